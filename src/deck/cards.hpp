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
#include "deck/symbols.hpp"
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
//
// With `symbols` given, an SY card defines symbols (deck/symbol_cards.cpp)
// and is not returned: the next card is read in its place.  Once any symbol
// is defined, a card whose fields are not all plain numbers is read as
// expressions of them.  Without symbols every card reads as above.
Card parsit(std::istream& in, Report& rpt, int nint, int nreal, int& ieof, DeckPos* pos = nullptr,
            Symbols* symbols = nullptr);

// Geometry card: 2 integers, 7 reals; the end of the input reads as "GE".
Card readgm(std::istream& in, Report& rpt, DeckPos* pos = nullptr, Symbols* symbols = nullptr);

// Program control card: 4 integers, 6 reals; the end of the input reads as "EN".
Card readmn(std::istream& in, Report& rpt, DeckPos* pos = nullptr, Symbols* symbols = nullptr);

// Pieces of the reader shared with the reading of symbol cards and
// expression fields (deck/symbol_cards.cpp).

// Writes the card text after the error lines and ends the run ("CARD ERROR").
[[noreturn]] void card_error(Report& rpt, const std::string& text, std::string reason);
// The error of a card with more than `allowed` fields.
[[noreturn]] void too_many_fields(Report& rpt, const std::string& text, int nf, int allowed);
// A field read as a plain number by the rules above.
bool plain_int(std::string_view field, int& v);
bool plain_real(std::string_view field, double& v);

// Defines the symbols of the SY card `line` (upper-cased) and echoes it
// with the values; a fault is a card error naming the symbol and column.
void define_symbols(const std::string& line, Symbols& symbols, Report& rpt);
// Reads the fields of `line` as expressions into `card`.
void expression_fields(const std::string& line, const Symbols& symbols, int nint, int nreal, Card& card,
                       Report& rpt);

}  // namespace zuv::deck
