// Where the reading of the deck stands, and how a stop names that place.
#pragma once

#include <string>
#include <vector>

namespace zuv::deck {

// The number of the last line read (1-based, 0 before the first), the
// mnemonic of the card on it (empty at the end of the deck), and how many
// text lines the report held when it was read.  A stop names the line and
// the card on the console.
struct DeckPos {
    long line = 0;
    std::string code;
    long long reportLines = 0;
    // What the reader noticed on the cards read that is no error but likely
    // a slip (a decimal comma), for the program to give as warnings.
    std::vector<std::string> notices;
};

// The place in the deck as a stop names it: "before the first deck line",
// "at the end of the deck (after line N)" or "deck line N, card XX" (bytes
// of the mnemonic that are not printable shown as '?', a blank one as
// "(blank)").
std::string deck_reference(const DeckPos& pos);

}  // namespace zuv::deck
