// Every card the program knows, by section of the deck, and the nearest
// known mnemonics of a card it does not know (the hint of an unknown card).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::deck {

// SY (symbols) reads anywhere after SZ: Section::Anywhere.
enum class Section { Opening, Geometry, Control, Anywhere };

struct Mnemonic {
    const char* code;
    Section section;
};

// CM CE SZ open a structure; the geometry cards run up to GE; the program
// control cards follow.
std::span<const Mnemonic> mnemonics();

// The section a mnemonic belongs to, or false when the program has no such card.
bool section_of(std::string_view code, Section& section);

// The known mnemonics of `section` nearest to `code`: those one letter
// away (a letter changed, or the two letters swapped), in the order of the
// table; empty when none is that near.
std::vector<std::string> nearest_mnemonics(std::string_view code, Section section);

// The reason of a stop on a card the section does not take: what the card
// is ("FR IS A PROGRAM CONTROL CARD: ...", "RF IS NO CARD OF ZUV-2D ...")
// and the nearest mnemonics.
std::string unknown_card_reason(std::string_view code, Section section);

}  // namespace zuv::deck
