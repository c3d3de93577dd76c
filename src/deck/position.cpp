#include "deck/position.hpp"

namespace zuv::deck {

std::string deck_reference(const DeckPos& pos) {
    if (pos.line == 0) return "before the first deck line";
    if (pos.code.empty()) return "at the end of the deck (after line " + std::to_string(pos.line) + ")";
    // the mnemonic as it stands, bytes that are not printable shown as '?'
    std::string code = pos.code;
    for (char& c : code)
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
    if (code.find_first_not_of(' ') == std::string::npos) code = "(blank)";
    return "deck line " + std::to_string(pos.line) + ", card " + code;
}

}  // namespace zuv::deck
