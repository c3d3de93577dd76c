// How the OpenMP threads wait at the end of a parallel region, at a barrier
// or for tasks: the program's executables (zuv2d and its companions) let
// them sleep at once instead of spinning, unless the user has chosen.
//
// By default GNU OpenMP spins for about 3 ms before a waiting thread goes
// to sleep.  On a machine whose cores are taken by other work that spinning
// competes with the threads still computing: with a dozen busy processes
// on 15 cores a 2000-unknown factorization on all threads took longer than
// on one, and LAPACK's zgetrf on OpenMP OpenBLAS took many times longer.
// With passive waiting both are again faster on all threads than on one.
// On an idle machine spinning saves the wake-up of a sleeping thread (some
// microseconds per wait); a user who has the machine to himself can ask for
// it with OMP_WAIT_POLICY=active or a GOMP_SPINCOUNT of his choosing.
//
// The runtime reads its environment once, while the libraries are started,
// before main() (and before the C library itself has taken over the
// environment, so no hook run after it can change it): the executable sets
// the variable and starts itself again before any thread of its own exists
// -- zuv2d in its start-up hook (main.cpp: the same new start that sizes the
// thread pools), zuv2d-somgrid and zuv_speed first thing in main() through
// passive_openmp_waits.  Without /proc the exec fails and the program
// goes on with the runtime's default.
#pragma once

#include <unistd.h>

#include <cstdlib>

namespace zuv::startup {

inline void passive_openmp_waits(char** argv) {
    if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
    if (::setenv("OMP_WAIT_POLICY", "passive", 1) != 0) return;
    ::execv("/proc/self/exe", argv);
}

}  // namespace zuv::startup
