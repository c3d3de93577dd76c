// Frequency records grouped by the deck's frequency.
#include "shared/frequency_groups.hpp"

#include <algorithm>
#include <utility>

#include "shared/numbers.hpp"

namespace zuv::results {

const Frequency& FrequencyGroup::solved() const {
    for (const Frequency* f : records)
        if (!f->solutions.empty()) return *f;
    // Needs at least one record, which frequency_groups ensures by adding one to every group it
    // creates.
    return *records.front();
}

std::vector<FrequencyGroup> frequency_groups(const Results& res) {
    std::vector<FrequencyGroup> groups;
    for (const Frequency& f : res.frequencies) {
        // Grouping on the rounded value lets recomputed frequencies that differ in their last bits
        // fall together.
        const double mhz = decimal12(f.mhz);
        FrequencyGroup* g = nullptr;
        for (FrequencyGroup& h : groups)
            if (h.structure == f.structure && h.mhz == mhz) g = &h;
        if (!g) g = &groups.emplace_back(FrequencyGroup{f.structure, mhz, {}});
        // The groups point into res, so it must outlive them.
        g->records.push_back(&f);
    }
    return groups;
}

std::vector<int> numbers_in_tag(const std::vector<SegmentCurrent>& segments) {
    std::vector<int> out;
    std::vector<std::pair<int, int>> count;  // tag, segments so far
    for (const auto& c : segments) {
        auto it = std::find_if(count.begin(), count.end(), [&](const auto& e) { return e.first == c.tag; });
        if (it == count.end()) it = count.insert(count.end(), {c.tag, 0});
        // Tags 1, 1, 2, 1 give 1, 2, 1, 3: a tag's count resumes when its segments are not
        // adjacent.
        out.push_back(++it->second);
    }
    return out;
}

}  // namespace zuv::results
