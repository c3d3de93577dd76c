/*
 * Reads the limits Linux sets on this process and boils them down to a byte count and a thread
 * count. For memory, each readable source is folded into a running minimum, with a negative value
 * standing for "nothing known yet". For threads, thread_budget gathers the processor and
 * address-space bounds, and threads_for cuts a request down to them. Nothing is cached, so a later
 * call sees changed limits.
 */
#include "shared/resources.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <fstream>
#include <string>

namespace zuv {

namespace {

// A number from the first line of a small system file ("max" reads as none).
bool read_number(const char* path, double& v) {
    std::ifstream f(path);
    std::string s;
    // A file that can't be opened fails here too, so it counts as no limit, and v keeps its old
    // value.
    if (!(f >> s) || s == "max") return false;
    try {
        v = std::stod(s);
    } catch (...) {
        return false;
    }
    return true;
}

// The first line of a small system file into buf (empty when unreadable),
// by the plain system calls.
void first_line(const char* path, char* buf, std::size_t size) {
    buf[0] = '\0';
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    const ssize_t n = ::read(fd, buf, size - 1);
    ::close(fd);
    buf[n > 0 ? n : 0] = '\0';
}

// Processors of the cgroup CPU quota ("QUOTA PERIOD", "max" for none),
// rounded up; 0 when there is none.
int quota_processors() {
    char buf[128];
    first_line("/sys/fs/cgroup/cpu.max", buf, sizeof buf);
    char* end = nullptr;
    // Parsing stops after the quota, so end marks where the period begins.
    const double quota = std::strtod(buf, &end);
    if (end == buf) return 0;  // "max", or no such file
    const double period = std::strtod(end, nullptr);
    if (!(quota > 0.0) || !(period > 0.0)) return 0;
    const double n = quota / period;
    // "150000 100000" gives 1.5, then 2.499999, cut to 2; an exact 2.0 stays 2. Huge ratios are
    // caught before the cast, which would be undefined for them.
    return n >= INT_MAX ? INT_MAX : static_cast<int>(n + 0.999999);
}

// A negative v is ignored, while zero counts as a real limit.
void take(double& best, double v) {
    if (v >= 0.0 && (best < 0.0 || v < best)) best = v;
}

}  // namespace

double available_memory() {
    double best = -1.0;
    {
        std::ifstream f("/proc/meminfo");
        std::string key, unit;
        double kb = 0;
        while (f >> key >> kb >> unit)
            if (key == "MemAvailable:") {
                take(best, kb * 1024.0);
                break;
            }
    }
    if (best < 0.0) {
        const long pages = sysconf(_SC_AVPHYS_PAGES), psize = sysconf(_SC_PAGE_SIZE);
        if (pages > 0 && psize > 0) take(best, static_cast<double>(pages) * static_cast<double>(psize));
    }
    double limit = 0, used = 0;
    if (read_number("/sys/fs/cgroup/memory.max", limit)) {
        if (!read_number("/sys/fs/cgroup/memory.current", used)) used = 0;
        // Usage above the limit must become 0, since take would drop a negative value and lose
        // this limit.
        take(best, std::max(0.0, limit - used));
    }
    for (const int which : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit rl{};
        if (getrlimit(which, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) take(best, static_cast<double>(rl.rlim_cur));
    }
    return best;
}

int ThreadBudget::usable() const {
    int n = std::max(1, processors);
    if (addressSpace > 0) n = std::min(n, addressSpace);
    return std::max(1, n);
}

ThreadBudget thread_budget() {
    ThreadBudget b;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        b.processors = std::max(1, CPU_COUNT(&set));
    } else {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        b.processors = online < 1 ? 1 : online > INT_MAX ? INT_MAX : static_cast<int>(online);
    }
    // Saved before the quota lowers processors.
    b.affinity = b.processors;
    if (const int q = quota_processors(); q > 0) b.processors = std::min(b.processors, q);
    rlimit rl{};
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) {
        // A 1 GiB limit gives (1024 - 160) / 208 = 4.15, so 4 threads. Too little room gives 1,
        // because 0 would mean no limit.
        const double room = (static_cast<double>(rl.rlim_cur) - kBaseAddressSpace) / kThreadAddressSpace;
        b.addressSpace = room < 1.0 ? 1 : room >= INT_MAX ? INT_MAX : static_cast<int>(room);
    }
    return b;
}

// Requests below 1 become 1. The note is left untouched unless the request is cut; when both
// bounds are equal, it names the processors.
int threads_for(long long asked, const ThreadBudget& budget, std::string* note) {
    const int usable = budget.usable();
    if (asked <= usable) return asked < 1 ? 1 : static_cast<int>(asked);
    if (note != nullptr) {
        *note = std::to_string(usable) + " threads used: ";
        if (budget.addressSpace > 0 && budget.addressSpace < budget.processors)
            *note += "the address-space limit (ulimit -v) leaves room for " + std::to_string(budget.addressSpace);
        else
            *note += "the process may run on " + std::to_string(budget.processors) + " processors";
    }
    return usable;
}

}  // namespace zuv
