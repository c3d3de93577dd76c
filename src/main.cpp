// zuv2d: the program.  Everything happens in the driver's entry (through
// the design entry, which takes the sweeps and optimisations); a failure
// that escapes it still ends with a message and a status, never a crash.
// Started by mpirun the program is one of several ranks (parallel/context.hpp).
//
// The process always ends: main ends it itself (std::_Exit, after every
// stream is flushed and every file closed), so that no library's exit
// handler can keep it waiting; and a library that ends the program on its
// own (the OpenMP run-time when it cannot start a thread, the BLAS library
// when it cannot get its buffers) meets the exit handler below, which names
// the cause and ends the process with the status for it.
#include <alloca.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>

#include "design/entry.hpp"
#include "parallel/context.hpp"
#include "shared/exit_status.hpp"
#include "shared/resources.hpp"
#include "shared/safefile.hpp"

namespace {

// Runs before any shared library is initialized (an executable's
// .preinit_array comes first).  The OpenMP run-time and the BLAS library
// size their thread pools, and the BLAS library its per-thread buffers,
// at load time from OMP_NUM_THREADS, or from the processors of the
// affinity mask when it is not set: more than the process has room for,
// and the BLAS library never gets past its start-up (more than the
// processors only share them).  When the environment asks for more than
// the thread budget, or leaves the libraries to take more, the program
// starts itself again at once with OMP_NUM_THREADS set to the budget and
// the count asked in ZUV2D_THREADS_ASKED (which the entry's note reports;
// its presence also keeps the new start from doing the same again).  Here
// nothing is initialized yet, the C library's environment included: only
// the environment handed in and plain system calls are used.
bool starts_with(const char* s, const char* prefix, const char** rest) {
    const std::size_t n = std::strlen(prefix);
    if (std::strncmp(s, prefix, n) != 0) return false;
    *rest = s + n;
    return true;
}

// "NAME=" followed by the decimal digits of v, into buf.
void variable(char* buf, std::size_t size, const char* name, long long v) {
    char digits[24];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0 && k < 23);
    std::size_t at = 0;
    for (; *name != '\0' && at + 1 < size; ++name) buf[at++] = *name;
    while (k > 0 && at + 1 < size) buf[at++] = digits[--k];
    buf[at] = '\0';
}

void size_thread_pools(int, char** argv, char** envp) {
    if (envp == nullptr || argv == nullptr) return;
    const char* asked = nullptr;
    const char* rest = nullptr;
    int count = 0;
    bool waitChosen = false, blasWaitChosen = false;
    for (char** e = envp; *e != nullptr; ++e, ++count) {
        if (starts_with(*e, "ZUV2D_THREADS_ASKED=", &rest)) return;  // started again already
        if (starts_with(*e, "OMP_NUM_THREADS=", &rest)) asked = rest;
        if (starts_with(*e, "OMP_WAIT_POLICY=", &rest) || starts_with(*e, "GOMP_SPINCOUNT=", &rest)) waitChosen = true;
        if (starts_with(*e, "OPENBLAS_THREAD_TIMEOUT=", &rest) || starts_with(*e, "GOTO_THREAD_TIMEOUT=", &rest))
            blasWaitChosen = true;
    }
    long long n = 0;  // the first level of a list such as "8,2"
    for (const char* c = asked; c != nullptr && *c >= '0' && *c <= '9' && n < (1LL << 40); ++c) n = 10 * n + (*c - '0');
    const zuv::ThreadBudget budget = zuv::thread_budget();
    const int usable = budget.usable();
    const bool cut = n > 0 ? n > usable : usable < budget.affinity;
    // Threads that wait sleep instead of spinning unless the user chose
    // (the rule of shared/waits.hpp, which the companion programs call from
    // main): set here, so that one new start does both.  The same for the
    // pthreads build of OpenBLAS, whose own threads (started with the
    // library, used only by calls made outside the program's parallel
    // regions) otherwise spin for about 2^28 processor cycles after they
    // start and after each call before they sleep: the shortest wait it
    // takes, 2^4 cycles.  (The other builds do not read the variable.)
    if (!cut && waitChosen && blasWaitChosen) return;
    char omp[48], mark[64], wait[] = "OMP_WAIT_POLICY=passive", blasWait[] = "OPENBLAS_THREAD_TIMEOUT=4";
    variable(omp, sizeof omp, "OMP_NUM_THREADS=", usable);
    variable(mark, sizeof mark, "ZUV2D_THREADS_ASKED=", n);
    char** env = static_cast<char**>(alloca(sizeof(char*) * (static_cast<std::size_t>(count) + 5)));
    int k = 0;
    for (char** e = envp; *e != nullptr; ++e)
        if (!cut || !starts_with(*e, "OMP_NUM_THREADS=", &rest)) env[k++] = *e;
    if (cut) {
        env[k++] = omp;
        env[k++] = mark;
    }
    if (!waitChosen) env[k++] = wait;
    if (!blasWaitChosen) env[k++] = blasWait;
    env[k] = nullptr;
    ::execve("/proc/self/exe", argv, env);  // on failure the program goes on as it is
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const kSizeThreadPools)(int, char**, char**) = size_thread_pools;

// Only a library ends the program through exit(): main never does.
void stopped_by_a_library() {
    static const char kLine[] =
        "zuv2d: the run stopped: a library ended the program (a thread could not be started or memory could not "
        "be had; its message is above)\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, kLine, sizeof kLine - 1);
    ::_exit(zuv::kExitResources);
}

[[noreturn]] void end(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit must make the write fail (and the run say so), not
    // kill the program with SIGXFSZ before it can.
    std::signal(SIGXFSZ, SIG_IGN);
    // An interrupted run leaves none of its temporary files behind.
    zuv::install_temp_cleanup();
    std::atexit(stopped_by_a_library);
    std::unique_ptr<zuv::parallel::Context> par;
    try {
        par = zuv::parallel::Context::start(argc, argv);
        const int status = zuv::design::main_entry(argc, argv, std::cin, std::cout, *par);
        par.reset();
        end(status);
    } catch (const std::exception& e) {
        std::cout << std::flush;
        const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
        std::cerr << " ERROR - THE PROGRAM STOPPED ON " << (memory ? "A LACK OF MEMORY: " : "AN INTERNAL FAILURE: ")
                  << e.what() << '\n';
        if (par) {
            // The other ranks learn of it at their next step together.
            int peer = 0;
            std::string why;
            par->leave(false, e.what(), peer, why);
        }
        par.reset();
        end(memory ? zuv::kExitResources : zuv::kExitInternal);
    }
}
