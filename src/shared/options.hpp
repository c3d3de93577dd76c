// Options of one run that come from the command line, not from the deck.
//
// The deck decides what is computed and what the report holds; these options
// only choose side outputs, resources and how the program talks on the
// console.  Without any option the program behaves exactly as a plain
// `zuv2d INPUT OUTPUT`, and no option ever changes the report itself unless
// its description says so.  The entry parses the command line into this
// record (driver/cmdline.*) and the run state holds a copy for the stages.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zuv {

struct Options {
    // file names given on the command line: none, INPUT, or INPUT OUTPUT
    // (once the entry has asked for names not given, the names in use)
    std::vector<std::string> files;
    // --quiet: no start-up banner, no console summary, no model warnings, no
    // progress line (prompts and error messages are still written)
    bool quiet = false;
    // --matrix-memory: the most memory, in bytes, the matrix store may take
    // (0: no cap).  Below what the SZ card asks for, the matrix goes to
    // scratch files in blocks and the report's storage lines say so.
    unsigned long long matrix_memory = 0;
    // --report-limit: the most bytes the report may take (0: no limit); a
    // run whose report passes it stops with a last line saying so
    unsigned long long report_limit = 8ULL << 30;
    // --touchstone FILE: the port parameters of every frequency as a
    // Touchstone file (the run then also solves the structure once per
    // voltage source for the mutual terms of a multi-source deck)
    std::string touchstone;
    // --z0 OHMS: reference impedance of the Touchstone file, the SWR and the
    // return loss
    double z0 = 50.0;
    // --csv DIR: tables of the results as CSV files in DIR
    std::string csvDir;
    // --plot DIR: SVG pictures of the results (pattern cuts, SWR and
    // impedance against frequency, Smith chart for z0) in DIR
    std::string plotDir;
    // --html FILE: the interactive HTML view of the run (empty: none)
    std::string html;
    // --distributed-lu: under mpirun with several ranks, the matrix of each
    // frequency is filled and factored spread over the ranks (ScaLAPACK);
    // the currents equal those of one process to rounding
    bool distributedLU = false;
    // --ground-grid=auto: over a Sommerfeld ground, compute the grid in
    // memory whenever the grid file is missing or was made for another
    // dielectric constant (at every frequency that needs one), with one
    // report line saying so; --ground-grid=file (the default) only reads the
    // file, and a missing or mismatched file ends the run
    bool groundGridAuto = false;
    // --ground-grid=wide: over a Sommerfeld ground, the correction is
    // computed in memory over the whole reach of the structure and its near
    // fields (ground/widegrid.hpp) for every dielectric constant met, and the
    // grid file is not read
    bool groundGridWide = false;
    // --set NAME=VALUE: replaces the definition of the deck symbol NAME (SY
    // cards) by VALUE wherever the deck defines it; in the order given
    std::vector<std::pair<std::string, double>> symbols;
    // --sweep NAME=START:STOP:COUNT (once or twice): run the deck over a grid
    // of symbol values and write one table of figures instead of a report
    struct SweepAxis {
        std::string name;  // upper case
        double start = 0.0, stop = 0.0;
        int count = 1;  // values from start to stop in equal steps (count 1: start alone)
        double value(int i) const { return count == 1 ? start : start + (stop - start) * i / (count - 1); }
    };
    std::vector<SweepAxis> sweeps;
    // --optimise GOALS: vary symbols within bounds toward the goals of the
    // file GOALS; the report is that of the best design
    std::string goals;
    // A run made as one point of a sweep or an optimisation: its plot
    // records are discarded (many runs of one deck at once cannot share the
    // plot file PLTDAT.ZUV; the report is unchanged)
    bool designPoint = false;
};

}  // namespace zuv
