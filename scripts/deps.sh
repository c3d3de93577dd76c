#!/usr/bin/env bash
# Installs what the build needs when it is missing (Debian packages).
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || [ -d /usr/lib/*/cmake/GTest ] || need+=(libgtest-dev)
ls /usr/lib/*/cmake/benchmark >/dev/null 2>&1 || need+=(libbenchmark-dev)
[ -f /usr/share/cmake/CLI11/CLI11Config.cmake ] || need+=(libcli11-dev)
# The manual page of the card reference is made from docs/cards.md.
command -v lowdown >/dev/null || need+=(lowdown)
# zlib: the CRC-32 of the checksum record of the NGF and grid files.
[ -f /usr/include/zlib.h ] || need+=(zlib1g-dev)
# Expressions in deck fields and the optimiser of --optimise.
[ -f /usr/include/muParser.h ] || need+=(libmuparser-dev)
[ -f /usr/include/nlopt.hpp ] || need+=(libnlopt-cxx-dev)
# OpenBLAS: the OpenMP and the pthreads builds (the system selects one at
# run time, the pthreads build by default when both are there) and the serial
# one; the tests run the factorization under each, and a run on the
# reference BLAS (libblas3) must say so on the console.
dpkg -s libopenblas-openmp-dev >/dev/null 2>&1 || need+=(libopenblas-openmp-dev)
dpkg -s libopenblas-pthread-dev >/dev/null 2>&1 || need+=(libopenblas-pthread-dev)
dpkg -s libopenblas0-serial >/dev/null 2>&1 || need+=(libopenblas0-serial)
dpkg -s libblas3 >/dev/null 2>&1 || need+=(libblas3)
# The Python module: pybind11, the interpreter's headers, numpy; pytest for
# its tests, scipy for the optimiser example.
[ -f /usr/lib/cmake/pybind11/pybind11Config.cmake ] || need+=(pybind11-dev python3-pybind11)
ls /usr/include/python3*/Python.h >/dev/null 2>&1 || need+=(python3-dev)
/usr/bin/python3 -c "import numpy" 2>/dev/null || need+=(python3-numpy)
/usr/bin/python3 -c "import pytest" 2>/dev/null || need+=(python3-pytest)
/usr/bin/python3 -c "import scipy" 2>/dev/null || need+=(python3-scipy)
# For the tests of the SVG pictures: an XML parser, PNG decoding and a
# browser that renders them headless (chromium, below).
[ -f /usr/include/libxml2/libxml/parser.h ] || need+=(libxml2-dev)
[ -f /usr/include/png.h ] || need+=(libpng-dev)
# The HTML view: Node.js and npm bundle its scripts at build time; Chromium
# runs its test.
command -v npm >/dev/null || need+=(npm)
command -v chromium >/dev/null || need+=(chromium)
# Several processes: OpenMPI (mpirun for the tests) and ScaLAPACK.
command -v mpirun >/dev/null || need+=(openmpi-bin)
ls /usr/lib/*/openmpi/include/mpi.h >/dev/null 2>&1 || need+=(libopenmpi-dev)
ls /usr/lib/*/libscalapack-openmpi.so >/dev/null 2>&1 || need+=(libscalapack-openmpi-dev)
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need[@]}"
fi
# An independent Touchstone reader for the tests of the Touchstone writer
# (the test skips that check without it).
if ! /usr/bin/python3 -c 'import skrf' >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi
  $SUDO apt-get update -qq || true
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq python3-scikit-rf || echo "python3-scikit-rf not installed: one Touchstone check will be skipped"
fi
