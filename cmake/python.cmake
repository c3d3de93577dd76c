# The Python package zuv2d: the compiled core `_core` and the pure-Python
# modules of python/zuv2d, assembled in <build>/python/zuv2d so that
# `PYTHONPATH=<build>/python python3 -c "import zuv2d"` works from the build
# tree, and installed by `cmake --install` into the interpreter's path.
#
# The interpreter is the system's (Debian's python3 with python3-numpy),
# unless Python_EXECUTABLE is given: an interpreter found first on PATH (a
# pyenv shim, say) often lacks numpy.
if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python_EXECUTABLE /usr/bin/python3)
endif()
set(PYBIND11_FINDPYTHON ON)
find_package(Python COMPONENTS Interpreter Development.Module)
find_package(pybind11 CONFIG QUIET)
if(NOT Python_FOUND OR NOT pybind11_FOUND)
  message(STATUS "Python module zuv2d not built: pybind11 or the Python headers are missing")
  return()
endif()
execute_process(COMMAND ${Python_EXECUTABLE} -c "import numpy" RESULT_VARIABLE ZUV_NUMPY_MISSING
                OUTPUT_QUIET ERROR_QUIET)
if(ZUV_NUMPY_MISSING)
  message(STATUS "Python module zuv2d not built: numpy is missing for ${Python_EXECUTABLE}")
  return()
endif()

set(ZUV_PY_DIR ${CMAKE_BINARY_DIR}/python/zuv2d)
# Where the build found numpy, for interpreters of the same version that
# lack it (a pyenv python3 ahead of Debian's on PATH).
execute_process(COMMAND ${Python_EXECUTABLE} -c "import numpy, os; print(os.path.dirname(os.path.dirname(numpy.__file__)))"
                OUTPUT_VARIABLE ZUV_NUMPY_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
file(WRITE ${ZUV_PY_DIR}/_build.py
     "# written by the build: the interpreter version and numpy of the build\n"
     "PYTHON_VERSION = (${Python_VERSION_MAJOR}, ${Python_VERSION_MINOR})\n"
     "NUMPY_DIR = \"${ZUV_NUMPY_DIR}\"\n")
pybind11_add_module(zuv_python_core MODULE NO_EXTRAS ${CMAKE_SOURCE_DIR}/src/python/module.cpp)
set_target_properties(zuv_python_core PROPERTIES OUTPUT_NAME _core LIBRARY_OUTPUT_DIRECTORY ${ZUV_PY_DIR})
target_link_libraries(zuv_python_core PRIVATE zuv)

file(GLOB ZUV_PY_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/python/zuv2d/*.py)
set(ZUV_PY_COPIES "")
foreach(src ${ZUV_PY_SOURCES})
  get_filename_component(name ${src} NAME)
  add_custom_command(OUTPUT ${ZUV_PY_DIR}/${name} COMMAND ${CMAKE_COMMAND} -E copy ${src} ${ZUV_PY_DIR}/${name}
                     DEPENDS ${src} VERBATIM)
  list(APPEND ZUV_PY_COPIES ${ZUV_PY_DIR}/${name})
endforeach()
add_custom_target(zuv_python ALL DEPENDS zuv_python_core ${ZUV_PY_COPIES})
set(ZUV_PYTHON_READY ON)

# Installed beside the interpreter's other packages under the install prefix
# (Debian's python3 searches <prefix>/lib/python3.N/dist-packages for
# /usr/local; other interpreters use site-packages).
if(Python_SITEARCH MATCHES "dist-packages")
  set(ZUV_PY_SUBDIR dist-packages)
else()
  set(ZUV_PY_SUBDIR site-packages)
endif()
set(ZUV_PYTHON_INSTALL_DIR "lib/python${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}/${ZUV_PY_SUBDIR}"
    CACHE STRING "Where cmake --install puts the Python package zuv2d (relative to the prefix)")
install(TARGETS zuv_python_core LIBRARY DESTINATION ${ZUV_PYTHON_INSTALL_DIR}/zuv2d)
install(FILES ${ZUV_PY_SOURCES} ${ZUV_PY_DIR}/_build.py DESTINATION ${ZUV_PYTHON_INSTALL_DIR}/zuv2d)

# The package's tests (pytest), run by CTest against the build tree.
if(ZUV_BUILD_TESTS)
  execute_process(COMMAND ${Python_EXECUTABLE} -c "import pytest" RESULT_VARIABLE ZUV_PYTEST_MISSING
                  OUTPUT_QUIET ERROR_QUIET)
  if(ZUV_PYTEST_MISSING)
    message(STATUS "Python tests not registered: pytest is missing for ${Python_EXECUTABLE}")
  else()
    add_test(NAME python.zuv2d
             COMMAND ${Python_EXECUTABLE} -m pytest -q -p no:cacheprovider ${CMAKE_SOURCE_DIR}/tests/python)
    set_tests_properties(python.zuv2d PROPERTIES
      ENVIRONMENT "PYTHONPATH=${CMAKE_BINARY_DIR}/python;ZUV_BINARY=$<TARGET_FILE:zuv2d>;ZUV_SOURCE_DIR=${CMAKE_SOURCE_DIR};ZUV_BUILD_DIR=${CMAKE_BINARY_DIR};ZUV_PYTHON_INSTALL_DIR=${ZUV_PYTHON_INSTALL_DIR}"
      WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  endif()
endif()
