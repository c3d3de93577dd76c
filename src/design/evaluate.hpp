// One design point: the deck run with some of its symbols set, and the
// figures a designer judges it by.
//
// Sweeps and the optimiser judge many variants of one deck.  Each variant is
// the same deck text with symbol overrides (as --set gives them), run through
// the program's in-process entry with its report, console and stop line
// kept in memory and no side files; what it computed comes back as the
// result records, from which the figures of every frequency are read with
// the same rules as the console summary.
#pragma once

#include <complex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shared/options.hpp"
#include "shared/results.hpp"

namespace zuv::design {

using Overrides = std::vector<std::pair<std::string, double>>;

struct Evaluation {
    int status = 0;          // the run's exit status (0: normal end)
    std::string stop;        // the stop line of a run that ended on an error
    results::Results results;
};

// Runs `deck` with `overrides` (and the symbols the options set) on the
// calling thread's share of threads.  Nothing is written to files: the
// options' side outputs are not made and plot records are discarded (a
// deck that writes an NGF file, WG, still writes it).
Evaluation evaluate(const std::string& deck, const Overrides& overrides, const Options& options);

// The figures of one frequency, as the summary shows them.
struct Figures {
    double mhz = 0.0;
    std::optional<std::complex<double>> z;  // input impedance of the first source, ohms
    std::optional<double> swr;              // at the reference impedance
    std::optional<double> gain, theta, phi; // largest gain (dB) and its direction (degrees)
    std::optional<double> frontToBack;      // dB, when the pattern gives one
    std::optional<double> efficiency;       // percent
};

// One entry per frequency with a source or a pattern, in the order computed.
std::vector<Figures> figures(const results::Results& res, double z0);

}  // namespace zuv::design
