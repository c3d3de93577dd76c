# Several processes under mpirun: MPI for the ranks, ScaLAPACK (with BLACS)
# for the LU factorization of one matrix spread over them.  Both are found
# when installed (Debian: libopenmpi-dev, openmpi-bin,
# libscalapack-openmpi-dev); without them the program is built without
# ZUV_HAVE_MPI and always runs as one process.
option(ZUV_WITH_MPI "Use MPI and ScaLAPACK when they are installed" ON)
set(ZUV_MPI_READY OFF)
if(ZUV_WITH_MPI)
  find_package(MPI QUIET COMPONENTS CXX)
  find_library(ZUV_SCALAPACK_LIB NAMES scalapack-openmpi scalapack)
  if(MPI_CXX_FOUND AND ZUV_SCALAPACK_LIB)
    set(ZUV_MPI_READY ON)
    target_link_libraries(zuv PUBLIC MPI::MPI_CXX ${ZUV_SCALAPACK_LIB})
    target_compile_definitions(zuv PUBLIC ZUV_HAVE_MPI=1)
    message(STATUS "MPI ranks and the distributed LU: ${ZUV_SCALAPACK_LIB}")
  else()
    message(STATUS "MPI or ScaLAPACK not found: the program runs as one process")
  endif()
endif()
find_program(ZUV_MPIRUN NAMES mpirun mpiexec)
