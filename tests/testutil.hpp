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

}  // namespace zuv::test
