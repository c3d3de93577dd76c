// Messages on standard error that do not stop the run: notes on what the
// program did with the deck, and warnings from the checks of the model.
// The report never shows them (it stays what it is for the deck); --quiet
// silences them.
#pragma once

#include <string_view>

#include "shared/run.hpp"

namespace zuv::driver {

// "zuv2d: note: <text>"
void note(Run& run, std::string_view text);
// "zuv2d: warning: <text>"
void warn(Run& run, std::string_view text);

// Gives the warnings the card reader noticed on the cards read so far
// (deck::DeckPos::notices), once each.
void deck_notices(Run& run);

}  // namespace zuv::driver
