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

// The line a one-line terminal shows after `bytes` were written to it: a
// carriage return goes back to the left margin, other characters overwrite;
// trailing blanks dropped.
inline std::string terminal_line(const std::string& bytes) {
    std::string line;
    std::size_t col = 0;
    for (char c : bytes) {
        if (c == '\r') {
            col = 0;
            continue;
        }
        if (col < line.size()) line[col] = c;
        else line.push_back(c);
        ++col;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

}  // namespace zuv::test
