// What the machine can give the run: a request for tables, a pattern grid or
// a near-field grid is refused with a message before it is taken, rather
// than ending in an allocation failure or a run that never ends.
#pragma once

#include <string>

namespace zuv {

// Bytes of memory this process can still take: the smallest of the memory
// the system reports as available (free plus reclaimable, not the physical
// memory, much of which other programs hold), the room left under a memory
// limit of the control group, and the address-space and data-size limits of
// the process.  Returns a negative value when none of them can be read.
double available_memory();

// How many threads the process can use.  Every thread costs address space
// whether it works or not: its stack, the memory arena the C library gives
// it, and the work buffer the BLAS library sets aside for it at start-up and
// for each thread that calls it (128 MiB).  Under an address-space limit
// (ulimit -v) threads beyond the room it leaves fail to start or to get
// their buffers, and the BLAS library then waits for them for ever; more
// threads than processors only share them.
struct ThreadBudget {
    int affinity = 1;        // processors of the affinity mask (what the libraries take by default)
    int processors = 1;      // processors the process may run on (affinity mask, cgroup CPU quota)
    int addressSpace = 0;    // threads the address-space limit has room for (0: no limit)
    int usable() const;      // the smaller of the two, at least 1
};

// Reads the budget from the system.  It uses only the C library (no
// streams), so it may run before the C++ run-time and the shared libraries
// are initialized: the program sizes the libraries' thread pools with it
// before they start.
ThreadBudget thread_budget();

// The address space taken by the program itself and by each thread, as the
// budget counts them.
inline constexpr double kBaseAddressSpace = 160.0 * 1048576.0;
inline constexpr double kThreadAddressSpace = 208.0 * 1048576.0;

// The threads a run uses for `asked` threads (OMP_NUM_THREADS, or the
// threads= of the Python module): at most the budget.  `note` receives,
// when fewer are used than asked, how many are used and why.
int threads_for(long long asked, const ThreadBudget& budget, std::string* note);

}  // namespace zuv
