// The plot data file.
//
// Selected results are written as plain records, one per line, values
// separated by blanks, for plotting by other tools: reals as decimal numbers
// with full double precision, complex values as a parenthesized pair
// "(re,im)" counted as one item.  Each writer tests the plot choices itself;
// `record` writes nothing when no plot file is open.
#pragma once

#include <complex>
#include <memory>
#include <ostream>
#include <string>

#include "shared/fatal.hpp"
#include "shared/side_files.hpp"

namespace zuv {

struct Plot {
    int PLOTSEL1 = 0, PLOTSEL2 = 0, PLOTSEL3 = 0, PLOTSEL4 = 0;
    std::unique_ptr<std::ostream> file;  // the plot file once created (owned)
    bool discard = false;  // a process that writes nothing: the file is a null stream

    Plot() = default;
    // A copy has the choices, not the file.
    Plot(const Plot& o)
        : PLOTSEL1(o.PLOTSEL1), PLOTSEL2(o.PLOTSEL2), PLOTSEL3(o.PLOTSEL3), PLOTSEL4(o.PLOTSEL4), discard(o.discard) {}
    Plot& operator=(Plot&&) = default;
};

class Report;

// The plot data file is kPlotFileName (shared/side_files.hpp), in the
// working directory.

// Creates the plot file unless it is already open in this run.  The file is
// never overwritten: when anything of that name exists already (a dangling
// symbolic link included), the message " ERROR - CANNOT CREATE PLOT FILE
// PLTDAT.ZUV - THE FILE EXISTS ALREADY" goes to the report and the run ends
// (Fatal).  The name is taken at once, by creating an empty file exclusively
// (so that of several runs in one directory exactly one gets it); the
// records go to a temporary file that replaces that empty one when the run
// ends (finish_plot_file), so that the file is never seen half-written.  A
// geometry section that asks for its segment records creates the file in the
// same way, so that later PL cards of the run find it open and only change
// the choices.
void open_plot_file(Plot& plot, Report& rpt);

// Gives the plot file its name with everything written to it, however the
// run ended.  Returns "" or why that failed (the empty file then stays).
std::string finish_plot_file(Plot& plot);

namespace plotdetail {
void put(std::string& line, double v);
void put(std::string& line, std::complex<double> v);
inline void put(std::string& line, int v) { put(line, static_cast<double>(v)); }
inline void put(std::string& line, float v) { put(line, static_cast<double>(v)); }
}  // namespace plotdetail

// Writes one record of reals and complex values (nothing when no plot file is
// open).
template <class... V>
void plot_record(Plot& plot, const V&... values) {
    std::string line;
    (plotdetail::put(line, values), ...);
    line += '\n';
    if (plot.file) {
        *plot.file << line;
        if (!*plot.file) throw WriteFailed("THE PLOT FILE PLTDAT.ZUV");
    }
}

}  // namespace zuv
