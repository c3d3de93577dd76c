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

// A report without the lines that carry processor times (the matrix
// timing and the run time), which differ from run to run.
inline std::string untimed(const std::string& report) {
    std::istringstream in(report);
    std::string out;
    for (std::string l; std::getline(in, l);)
        if (l.find("FILL=") == std::string::npos && l.find("RUN TIME =") == std::string::npos) out += l + '\n';
    return out;
}

}  // namespace zuv::test
