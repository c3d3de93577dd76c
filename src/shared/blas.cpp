// The BLAS library found at run time and its threads.
//
// The library is the one whose zgemm_ the dynamic linker resolved (whatever
// build the system's alternatives or the library path put first).  OpenBLAS
// tells its threading model (openblas_get_parallel: 0 sequential, 1 its own
// pthreads, 2 OpenMP) and its thread count; the entry points are looked up
// by name, so that any BLAS that provides zgemm_ can stand in.
#include "shared/blas.hpp"

#include <dlfcn.h>
#include <omp.h>

#include <filesystem>

namespace zuv {

namespace {

using GetInt = int (*)();
using SetInt = void (*)(int);
using GetText = char* (*)();

struct Entry {
    BlasLibrary lib;
    GetInt get_threads = nullptr;
    SetInt set_threads = nullptr;
};

std::string real_path(const char* name) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::canonical(name, ec);
    return ec ? std::string(name) : p.string();
}

// The file of the loaded object that holds `addr`, and a handle on it that
// finds names in it and in what it depends on.
void* object_of(void* addr, std::string& file) {
    Dl_info info{};
    if (addr == nullptr || dladdr(addr, &info) == 0 || info.dli_fname == nullptr) return nullptr;
    file = real_path(info.dli_fname);
    return dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
}

Entry look_up() {
    Entry e;
    void* h = object_of(dlsym(RTLD_DEFAULT, "zgemm_"), e.lib.file);
    if (h == nullptr) return e;
    auto get_parallel = reinterpret_cast<GetInt>(dlsym(h, "openblas_get_parallel"));
    if (get_parallel != nullptr) {
        e.lib.openblas = true;
        object_of(reinterpret_cast<void*>(get_parallel), e.lib.file);
        if (auto config = reinterpret_cast<GetText>(dlsym(h, "openblas_get_config"))) e.lib.config = config();
        e.get_threads = reinterpret_cast<GetInt>(dlsym(h, "openblas_get_num_threads"));
        e.set_threads = reinterpret_cast<SetInt>(dlsym(h, "openblas_set_num_threads"));
        switch (get_parallel()) {
            case 0:
                e.lib.threading = BlasThreading::Sequential;
                // A single-threaded build takes concurrent calls only when
                // built to lock its buffers.
                e.lib.concurrent = e.lib.config.find("USE_LOCKING") != std::string::npos;
                break;
            case 1: e.lib.threading = BlasThreading::Pthreads; break;
            case 2: e.lib.threading = BlasThreading::OpenMP; break;
            default: break;
        }
    } else if (dlsym(h, "bli_info_get_version_str") == nullptr && dlsym(h, "MKL_Get_Version") == nullptr) {
        // Neither OpenBLAS nor another optimised library: the reference
        // implementation, which runs on the calling thread.
        e.lib.reference = true;
        e.lib.threading = BlasThreading::Sequential;
    }
    dlclose(h);
    return e;
}

const Entry& entry() {
    static const Entry e = look_up();
    return e;
}

}  // namespace

const BlasLibrary& blas_library() { return entry().lib; }

const char* threading_name(BlasThreading t) {
    switch (t) {
        case BlasThreading::Sequential: return "sequential";
        case BlasThreading::Pthreads: return "pthreads";
        case BlasThreading::OpenMP: return "OpenMP";
        case BlasThreading::Unknown: break;
    }
    return "unknown";
}

void blas_in_regions() {
    // The pthreads build would split every call over its own pool of
    // threads, from every thread of the region at once: it runs on one
    // thread from here on (calls made outside the regions get the pool back
    // through BlasOnAllThreads).  The OpenMP build needs nothing (it runs
    // sequentially inside an active region), nor does the serial one.
    static const bool done = [] {
        const Entry& e = entry();
        if (e.lib.threading == BlasThreading::Pthreads && e.set_threads != nullptr) e.set_threads(1);
        return true;
    }();
    (void)done;
}

int blas_team() { return entry().lib.concurrent ? omp_get_max_threads() : 1; }

int blas_threads_here() {
    const Entry& e = entry();
    switch (e.lib.threading) {
        case BlasThreading::Sequential: return 1;
        case BlasThreading::Pthreads: return e.get_threads != nullptr ? e.get_threads() : 0;
        // The OpenMP build's own rule: on the calling thread inside an
        // active region, else on its thread count.
        case BlasThreading::OpenMP:
            return omp_in_parallel() != 0 ? 1 : (e.get_threads != nullptr ? e.get_threads() : 0);
        case BlasThreading::Unknown: break;
    }
    return 0;
}

std::string blas_note() {
    const BlasLibrary& b = blas_library();
    if (b.reference)
        return " NOTE - THE BLAS LIBRARY IS THE REFERENCE IMPLEMENTATION (" + b.file +
               "): LARGE MATRICES WILL BE FACTORED SLOWLY";
    if (!b.concurrent)
        return " NOTE - THE BLAS LIBRARY (" + b.file +
               ") TAKES ONE CALL AT A TIME: LARGE MATRICES WILL BE FACTORED ON ONE THREAD";
    return {};
}

BlasOnAllThreads::BlasOnAllThreads(int threads) {
    const Entry& e = entry();
    blas_in_regions();
    if (e.lib.threading != BlasThreading::Pthreads || e.set_threads == nullptr || omp_get_level() > 0 || threads <= 1)
        return;
    e.set_threads(threads);
    raised_ = true;
}

BlasOnAllThreads::~BlasOnAllThreads() {
    if (raised_) entry().set_threads(1);
}

}  // namespace zuv
