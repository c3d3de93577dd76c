// The card reader: one deck line split into its mnemonic and numeric fields.
//
// A card is one text line: a two-letter mnemonic in columns 1-2, then
// free-form fields separated by blanks, tabs or commas, and an optional
// comment after "!".  The whole line is read, however long (up to a bound
// that only a broken file reaches); the report shows its first 80 columns.  The first fields are integers, the rest reals;
// the number of each depends on the kind of card (geometry or program
// control).  A card that cannot be read writes its error lines to the report
// and ends the run (Fatal, console text "CARD ERROR").
#pragma once

#include <array>
#include <istream>
#include <string>
#include <string_view>

#include "deck/position.hpp"
#include "shared/report.hpp"

namespace zuv::deck {

struct Card {
    std::string code;              // the mnemonic (columns 1-2, upper case)
    std::array<int, 4> ints{};     // integer fields; those not given are 0
    std::array<double, 7> reals{}; // real fields; those not given are 0.0
    std::string text;              // the upper-cased line, padded or cut to 80 columns
};

// A number written with a decimal comma ("299,8") on a card whose fields
// are separated by blanks: the comma separates fields, so it reads as two
// numbers.  Returns that text, or an empty string.  `fields` is the card
// from column 3 on.
std::string decimal_comma(std::string_view fields);

// Upper case by character code: every ASCII code of 96 or more (a-z, and
// also ` { | } ~ DEL) is lowered by 32.  Bytes of 128 and above are not
// ASCII letters (in a UTF-8 deck they are parts of multi-byte characters)
// and are left as they are, so such text is never corrupted.
void upcase(std::string& s);

// The longest deck line read: a longer one is no card (a binary file, a
// device that never ends a line) and stops the run.
inline constexpr std::size_t kMaxDeckLine = 10000;

// Reads one deck line into `line` without its line end (LF or CR LF); a
// UTF-8 byte-order mark that opens the deck is dropped.  Returns false at
// the end of the deck.  `pos`, when given, counts the line.  A line longer
// than kMaxDeckLine, or a read error, writes its card error to the report
// and ends the run.
bool deck_line(std::istream& in, Report& rpt, std::string& line, DeckPos* pos = nullptr);

// Reads one card from `in` with `nint` integer fields (at most 4) and `nreal`
// real fields (at most 7).  At the end of the input `ieof` is set to -1 and
// the card is blank with all fields zero; otherwise `ieof` is 0.  `pos`,
// when given, records the line number and mnemonic.
Card parsit(std::istream& in, Report& rpt, int nint, int nreal, int& ieof, DeckPos* pos = nullptr);

// Geometry card: 2 integers, 7 reals; the end of the input reads as "GE".
Card readgm(std::istream& in, Report& rpt, DeckPos* pos = nullptr);

// Program control card: 4 integers, 6 reals; the end of the input reads as "EN".
Card readmn(std::istream& in, Report& rpt, DeckPos* pos = nullptr);

}  // namespace zuv::deck
