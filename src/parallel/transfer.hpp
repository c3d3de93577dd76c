// What one frequency computed on one rank, as bytes for another rank of the
// same program: its report text, console and error lines, plot records,
// result records and the entries of the impedance table.  Both ends run the
// same build, so plain values travel as their bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "shared/results.hpp"

namespace zuv::parallel {

struct FrequencyOutput {
    bool failed = false;  // the frequency stopped (the receiver computes it again to stop as it did)
    std::string report, console, errors, plot;
    long long reportLines = 0;  // text lines of the report and the last of them
    std::string lastText;
    long long nonfinite = 0;  // non-finite values the report printed
    std::vector<results::Frequency> frequencies;
    std::vector<std::string> warnings;
    std::vector<std::pair<unsigned, std::string>> deferredWarnings;  // the model checks', said on delivery
    std::vector<double> impedances;  // the frequency's four entries of the impedance table
    double znormval = 0.0;
};

std::string pack(const FrequencyOutput& out);
FrequencyOutput unpack(const std::string& bytes);

}  // namespace zuv::parallel
