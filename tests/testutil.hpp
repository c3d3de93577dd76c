// Helpers shared by the tests.
#pragma once

#include <sstream>
#include <string>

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
