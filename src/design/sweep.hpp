// Parameter sweeps: the deck run over a grid of symbol values.
//
// One or two symbols (--sweep NAME=START:STOP:COUNT) span a grid; every
// point is an independent run of the deck with those values set, so the
// points run side by side, one per core, each on one thread (a run's own
// parallel stages then see one thread; the numbers of a run do not depend
// on how many threads it has).  The table lists every point and frequency
// in grid order (the first symbol slowest) whatever order they finished in.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "design/evaluate.hpp"

namespace zuv::parallel {
class Context;
}

namespace zuv::design {

struct SweepPoint {
    std::vector<double> values;  // one per swept symbol
    Evaluation run;
    std::vector<Figures> figures;
};

// Runs every point of the grid of `options.sweeps`.
std::vector<SweepPoint> run_sweep(const std::string& deck, const Options& options);

// The same over the MPI ranks of `par`: every rank runs its share (point i
// on rank i mod size, side by side on its threads) and the first receives
// the figures of the others' points.  The first rank returns every point
// (the records of the results only for its own, of which point 1 is one);
// the others return none.
std::vector<SweepPoint> run_sweep(const std::string& deck, const Options& options, parallel::Context& par);

// The table: one row per point and frequency (a point without figures, or
// whose run stopped, has one row with its values alone), numbers as the
// shortest text that reads back to the same double, empty cells for what
// the run did not compute.
void write_sweep_csv(std::ostream& out, const std::vector<Options::SweepAxis>& axes,
                     const std::vector<SweepPoint>& points);

// SVG pictures of SWR, gain and impedance against the first swept symbol
// (one curve per frequency; for a grid, one per value of the second symbol
// at the first frequency).  Returns the names written in `dir`.
// No picture replaces one of the files `keep` (the deck and the table).
std::vector<std::string> write_sweep_plots(const std::string& dir, const std::vector<Options::SweepAxis>& axes,
                                           const std::vector<SweepPoint>& points, double z0,
                                           const std::vector<std::string>& keep);

}  // namespace zuv::design
