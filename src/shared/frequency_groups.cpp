// Frequency records grouped by the deck's frequency.
#include "shared/frequency_groups.hpp"

#include "shared/numbers.hpp"

namespace zuv::results {

const Frequency& FrequencyGroup::solved() const {
    for (const Frequency* f : records)
        if (!f->solutions.empty()) return *f;
    return *records.front();
}

std::vector<FrequencyGroup> frequency_groups(const Results& res) {
    std::vector<FrequencyGroup> groups;
    for (const Frequency& f : res.frequencies) {
        const double mhz = decimal12(f.mhz);
        FrequencyGroup* g = nullptr;
        for (FrequencyGroup& h : groups)
            if (h.structure == f.structure && h.mhz == mhz) g = &h;
        if (!g) g = &groups.emplace_back(FrequencyGroup{f.structure, mhz, {}});
        g->records.push_back(&f);
    }
    return groups;
}

}  // namespace zuv::results
