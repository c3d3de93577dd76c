// The BLAS library the program runs on, and how many threads it uses.
//
// The blocked factorization, its substitution, the out-of-core block steps
// and the NGF update cut their work into tiles and make one BLAS call per
// tile inside the program's own OpenMP regions.  A BLAS that started
// threads of its own for such a call would put N x N threads on N cores
// (and, through its own thread count, make the arithmetic depend on it).
// Which OpenBLAS build is found at run time is up to the system (Debian's
// alternatives, LD_LIBRARY_PATH): the OpenMP build runs a call made in an
// active OpenMP region on the calling thread by itself; the pthreads build
// does not know of OpenMP and must be told to run on one thread; the serial
// build never starts threads, but neither does it lock its work buffers:
// two calls at once from two threads compute wrong numbers, so with it the
// regions that call the BLAS run on one thread (blas_team).
// blas_in_regions() tells the pthreads build, once, before any such call.  Calls made outside every region (ScaLAPACK, a benchmark's
// reference LAPACK) may use the whole machine for their span through
// BlasOnAllThreads.
#pragma once

#include <string>

namespace zuv {

enum class BlasThreading { Sequential, Pthreads, OpenMP, Unknown };

struct BlasLibrary {
    std::string file;           // the shared library that provides zgemm_
    std::string config;         // the library's own description (OpenBLAS), else empty
    BlasThreading threading = BlasThreading::Unknown;
    bool openblas = false;      // OpenBLAS, whose thread count can be asked and set
    bool reference = false;     // the unoptimised reference implementation
    bool concurrent = true;     // calls from several threads at once are safe
};

// What was found at run time (looked up once).
const BlasLibrary& blas_library();
// "sequential", "pthreads", "OpenMP" or "unknown".
const char* threading_name(BlasThreading t);

// Makes every BLAS call made inside one of the program's parallel regions
// run on its calling thread.  Done once per process; cheap to call again,
// from any thread.
void blas_in_regions();

// The threads for a parallel region whose threads call the BLAS: those of
// an ordinary region, or one where the library takes one call at a time.
int blas_team();

// The threads of its own the library would run a call made here on, as the
// library itself tells (1 inside the program's parallel regions once
// blas_in_regions() has been called); 0 when the library cannot be asked.
int blas_threads_here();

// One console line when the BLAS found at run time is the slow reference
// implementation or takes one call at a time, else empty.
std::string blas_note();

// For the span of a scope outside every parallel region, BLAS calls may use
// `threads` threads of the library's own (the pthreads build); elsewhere,
// and for the other builds, nothing changes.
class BlasOnAllThreads {
public:
    explicit BlasOnAllThreads(int threads);
    ~BlasOnAllThreads();
    BlasOnAllThreads(const BlasOnAllThreads&) = delete;
    BlasOnAllThreads& operator=(const BlasOnAllThreads&) = delete;

private:
    bool raised_ = false;
};

}  // namespace zuv
