// Helpers shared by the tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "driver/entry.hpp"
#include "shared/run.hpp"

namespace zuv::test {

// A run on string streams: the deck text is read from `deck`, the report
// goes to `report`, console messages to `console`.
struct StringRun {
    std::istringstream deck;
    std::ostringstream report;
    std::ostringstream console;
    Run run;
    explicit StringRun(const std::string& deckText = {})
        : deck(deckText), run(deck, report, console) {}
};

// A whole deck run in process: its exit status, report, console and
// standard-error text.
struct RunOutcome {
    int status = 0;
    std::string report, console, errors;
};

inline RunOutcome run_deck_text(const std::string& deckText, const Options& options = {}) {
    std::istringstream in(deckText);
    std::ostringstream rep, con, err;
    RunOutcome r;
    r.status = driver::run_program(in, rep, con, err, driver::Routines{}, options);
    r.report = rep.str();
    r.console = con.str();
    r.errors = err.str();
    return r;
}

// The bytes of a file (empty when it cannot be read).
inline std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The last line a terminal shows after `bytes` were written to it: a
// carriage return goes back to the left margin, a line feed starts a new
// line, other characters overwrite; trailing blanks dropped.
inline std::string terminal_line(const std::string& bytes) {
    std::string line;
    std::size_t col = 0;
    for (char c : bytes) {
        if (c == '\r' || c == '\n') {
            col = 0;
            if (c == '\n') line.clear();
            continue;
        }
        if (col < line.size()) line[col] = c;
        else line.push_back(c);
        ++col;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// Gives `g` the usual three regions of a Sommerfeld grid (R from 0 to 0.2
// in steps of 0.02 at every elevation; beyond, R to 1 in steps of 0.05 below
// 20 degrees and of 0.1 above) for dielectric constant eps, leaving the
// grid values as they are.
inline void grid_layout(Ggrid& g, cplx eps) {
    g.GRIDEPS = eps;
    const double dx[3] = {0.02, 0.05, 0.1}, dy[3] = {0.175, 0.0875, 0.1745};
    const double x0[3] = {0.0, 0.2, 0.2}, y0[3] = {0.0, 0.0, 0.3491};
    const int nx[3] = {11, 17, 9}, ny[3] = {10, 5, 8};
    for (int r = 1; r <= 3; ++r) {
        g.GRIDDX(r) = dx[r - 1];
        g.GRIDDY(r) = dy[r - 1];
        g.GRIDX0(r) = x0[r - 1];
        g.GRIDY0(r) = y0[r - 1];
        g.GRIDNX(r) = nx[r - 1];
        g.GRIDNY(r) = ny[r - 1];
    }
}

// A report without the lines that carry processor times (the matrix
// timing, the run time, the factorization time of a matrix on scratch
// files), which differ from run to run.
inline std::string untimed(const std::string& report) {
    std::istringstream in(report);
    std::string out;
    for (std::string l; std::getline(in, l);)
        if (l.find("FILL=") == std::string::npos && l.find("RUN TIME =") == std::string::npos &&
            l.find("CP TIME TAKEN") == std::string::npos)
            out += l + '\n';
    return out;
}

}  // namespace zuv::test
