// The pictures of a run (--plot DIR), made from its result records.
//
// For each structure of the deck with voltage sources:
//   swr.svg        SWR at z0 against frequency,
//   impedance.svg  input resistance and reactance against frequency,
//   smith.svg      the input impedance sweep on the Smith chart,
// one set per source segment when there are several ("-p1", "-p2" and so on
// after the name, in the order the sources first appear), and with "s2-" and
// so on before the name for the second and later structures.  The sweep takes every frequency computed
// for the structure, in increasing order; a frequency computed twice (a
// pattern card after a sweep) is drawn once, as first computed.
//
// For each radiation pattern (RP card, each frequency), polar cuts of the
// total gain: the cut the card asks for when it varies only theta or only
// phi; for a grid over both, the vertical plane and the cone of constant
// theta through the direction of maximum gain (for a wire antenna, its E-
// and H-plane, so named in the subtitle when the field there is clearly
// along theta or along phi).  A vertical cut at phi also takes the points at
// phi + 180 degrees, drawn on the other side.  Named pattern-K-FMHz-vertical-phiA.svg
// or pattern-K-FMHz-conical-thetaA.svg, K counting the patterns of the run.
// Patterns of the fields near the ground and cuts of fewer than three
// directions are not drawn.
#pragma once

#include <string>
#include <vector>

#include "output/svg_plot.hpp"
#include "shared/results.hpp"

namespace zuv::output {

// A picture to be written: its file name (no directory) and its document.
struct Picture {
    std::string name, svg;
};

// The pictures of a run, with SWR and the Smith chart for reference
// impedance z0 (ohms).
std::vector<Picture> pictures(const results::Results& res, double z0);

// The polar cuts of one pattern, each with the part of its file name that
// tells the cut ("vertical-phi0", "conical-theta90").
struct Cut {
    PolarCut cut;
    std::string tag;
};
std::vector<Cut> pattern_cuts(const results::Pattern& pat, double mhz);

// Writes the pictures into `dir` (created if needed; files of the same names
// are replaced) and returns the file names written; throws
// std::runtime_error naming the file that could not be written, or that
// would replace one of the files `keep` (the deck and the report of the run).
std::vector<std::string> write_plots(const std::string& dir, const results::Results& res, double z0,
                                     const std::vector<std::string>& keep = {});

}  // namespace zuv::output
