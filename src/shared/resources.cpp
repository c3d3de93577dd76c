/*
 * Estimates the bytes this process can still obtain by folding every readable source into a
 * running minimum, so an unreadable source leaves the figure unchanged.
 */
#include "shared/resources.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace zuv {

namespace {

// A number from the first line of a small system file ("max" reads as none).
bool read_number(const char* path, double& v) {
    std::ifstream f(path);
    std::string s;
    if (!(f >> s) || s == "max") return false;
    try {
        v = std::stod(s);
    } catch (...) {
        return false;
    }
    return true;
}

// A negative best means no figure yet: from -1, 8e9 is taken, 4e9 then lowers it, and 6e9 changes
// nothing.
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
    // Reached only without a MemAvailable figure; free pages leave out reclaimable cache, so this
    // estimate runs lower.
    if (best < 0.0) {
        const long pages = sysconf(_SC_AVPHYS_PAGES), psize = sysconf(_SC_PAGE_SIZE);
        if (pages > 0 && psize > 0) take(best, static_cast<double>(pages) * static_cast<double>(psize));
    }
    double limit = 0, used = 0;
    if (read_number("/sys/fs/cgroup/memory.max", limit)) {
        if (!read_number("/sys/fs/cgroup/memory.current", used)) used = 0;
        // Usage may exceed the limit; unclamped, the negative difference would be ignored by take
        // instead of reporting zero room.
        take(best, std::max(0.0, limit - used));
    }
    for (const int which : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit rl{};
        if (getrlimit(which, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) take(best, static_cast<double>(rl.rlim_cur));
    }
    return best;
}

}  // namespace zuv
