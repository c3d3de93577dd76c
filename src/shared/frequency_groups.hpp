// The frequencies and segments of a run as a person counts them.
#pragma once

#include <vector>

#include "shared/results.hpp"

namespace zuv::results {

// The records of one structure at one frequency of the deck.  A frequency
// computed again (a sweep, then a pattern card at one of its frequencies)
// has several records, whose frequencies may differ in their last bits.
struct FrequencyGroup {
    int structure = 1;
    double mhz = 0.0;  // the deck's decimal (decimal12)
    std::vector<const Frequency*> records;  // in the order computed
    // The record whose solutions stand for the frequency: the first with a
    // solution (the first record when none has one).
    const Frequency& solved() const;
};

// The groups of a run, in the order their frequencies were first computed.
std::vector<FrequencyGroup> frequency_groups(const Results& res);

// The number of each segment within its tag, as the deck counts it, from a
// list of every segment in order (a solution's currents).
std::vector<int> numbers_in_tag(const std::vector<SegmentCurrent>& segments);

}  // namespace zuv::results
