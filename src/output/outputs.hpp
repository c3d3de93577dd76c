// What a run gives besides its report: the side files the command line asks
// for and the console summary, all read from the result records.
#pragma once

#include <iosfwd>
#include <string>

#include "shared/options.hpp"
#include "shared/results.hpp"

namespace zuv::output {

// The largest gain of the patterns of one frequency computed for a source
// (not cross sections, not the fields near the ground); nullptr when none.
const results::PatternPoint* max_gain(const results::Frequency& f);

// What the summary shows of one frequency: the first source of the first
// solution that has one (and how many sources it has), its power budget,
// and the largest gain.  Pointers into `f`, nullptr for what is missing.
struct SummaryRow {
    const results::Port* port = nullptr;
    const results::PowerBudget* power = nullptr;
    int sources = 0;
    const results::PatternPoint* gain = nullptr;
};
SummaryRow summary_row(const results::Frequency& f);

// One line per frequency that has a source or a pattern: frequency, input
// impedance and SWR at z0 of the first source, maximum gain and its
// direction, efficiency.  Nothing when the run computed none of these.
void summary(std::ostream& out, const results::Results& res, double z0);

// After a normal end of the run: the Touchstone file and the CSV tables the
// options ask for, then the summary unless quiet.  Notes go to `console`; a
// file that cannot be made gives a line "zuv2d: reason" on `errors`.
// Returns the exit status: normal, kExitWrite when a file could not be
// written, kExitInput when the run has no port data for a Touchstone file.
int finish_run(const results::Results& res, const Options& opts, std::ostream& console, std::ostream& errors);

}  // namespace zuv::output
