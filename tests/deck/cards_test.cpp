// The card reader: splitting deck lines into mnemonic, integers and reals,
// and the report written for a card that cannot be read.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deck/cards.hpp"
#include "shared/fatal.hpp"
#include "shared/report.hpp"

namespace {

using zuv::deck::Card;

enum class Kind { Geometry, Program };

// A card line that reads: the mnemonic and the values of every field.
struct Good {
    const char* name;
    std::string line;
    Kind kind;
    const char* code;
    std::array<int, 4> ints;
    std::array<double, 7> reals;
};

void PrintTo(const Good& g, std::ostream* os) { *os << g.name; }

Card read(const std::string& deck, Kind kind, std::ostream& report) {
    std::istringstream in(deck);
    zuv::Report rpt(report);
    return kind == Kind::Geometry ? zuv::deck::readgm(in, rpt) : zuv::deck::readmn(in, rpt);
}

std::string pad80(std::string s) {
    s.resize(80, ' ');
    return s;
}

const std::vector<Good>& good() {
    static const std::vector<Good> g = {
        {"excitation", "EX 0 1 1 0 1.0", Kind::Program, "EX", {0, 1, 1, 0}, {1.0}},
        {"wire", "GW 1 5 0 0 0 0 0 1 .001", Kind::Geometry, "GW", {1, 5}, {0, 0, 0, 0, 0, 1.0, 0.001}},
        {"comment_after_bang", "FR 0,1,0,0,146.0 ! first band", Kind::Program, "FR", {0, 1, 0, 0}, {146.0}},
        {"real_without_point", "LD 5 1 0 0 50", Kind::Program, "LD", {5, 1, 0, 0}, {50.0}},
        {"real_exponent_without_point", "LD 5 1 0 0 5E1", Kind::Program, "LD", {5, 1, 0, 0}, {50.0}},
        {"no_separator_after_mnemonic", "GW1 2", Kind::Geometry, "GW", {1, 2}, {}},
        {"lower_case", "rp 0 1 1 1000 90 0", Kind::Program, "RP", {0, 1, 1, 1000}, {90.0, 0.0}},
        {"no_fields", "XQ", Kind::Program, "XQ", {}, {}},
        {"integer_trailing_point", "PT 2.", Kind::Program, "PT", {2}, {}},
        {"consecutive_separators", "NT 1,,2", Kind::Program, "NT", {1, 2}, {}},
        // more of the same rules
        {"long_field_read_whole", "GW 1 2 0 0 0 0 0 -1.2345678901234567E-05 1.00000000000000000001",
         Kind::Geometry, "GW", {1, 2}, {0, 0, 0, 0, 0, -1.2345678901234567E-05, 1.0}},
        {"long_integer_field", "NT 0000000000000000000000042", Kind::Program, "NT", {42}, {}},
        {"fewer_fields_than_integers", "NT 3", Kind::Program, "NT", {3}, {}},
        {"signs_and_exponents", "GW -7 +3 -1.5E-3 +2.5E+2 1.E1 .5 -0 7e0 3", Kind::Geometry, "GW",
         {-7, 3}, {-1.5e-3, 250.0, 10.0, 0.5, -0.0, 7.0, 3.0}},
        {"ten_fields_on_a_program_card", "RP 0 1 2 3 4 5 6 7 8 9", Kind::Program, "RP", {0, 1, 2, 3},
         {4, 5, 6, 7, 8, 9}},
        {"32_bit_limits", "NT 2147483647 -2147483648", Kind::Program, "NT", {2147483647, -2147483648}, {}},
        {"windows_line_end", "EX 0 1 1 0 1.0\r", Kind::Program, "EX", {0, 1, 1, 0}, {1.0}},
        {"bang_ends_field", "FR 0 1 0 0 146.!5", Kind::Program, "FR", {0, 1, 0, 0}, {146.0}},
        {"bang_in_comment_only", "GE!1 2 3", Kind::Geometry, "GE", {}, {}},
        // the whole line is the card: a field in columns 78-82 is read whole,
        // and fields after column 80 count like the others
        {"field_across_column_80", "GW 1 2" + std::string(71, ' ') + "12345", Kind::Geometry, "GW", {1, 2},
         {12345.0}},
        {"radius_across_column_80", std::string("GW 1 9 0 0 -0.25 0 0 0.25") + std::string(77 - 25, ' ') + "2.5E-3",
         Kind::Geometry, "GW", {1, 9}, {0, 0, -0.25, 0, 0, 0.25, 2.5e-3}},
        {"beyond_column_80_read", pad80("GW 1 2") + "3 4 5 6 7 8 9", Kind::Geometry, "GW", {1, 2},
         {3, 4, 5, 6, 7, 8, 9}},
        // tabs separate fields as blanks do (editors and scripts write them)
        {"tabs_separate_fields", "EX	0	1,	2 	0	1.5", Kind::Program, "EX", {0, 1, 2, 0}, {1.5}},
        {"underflow_reads_as_zero", "GW 1 2 1E-400", Kind::Geometry, "GW", {1, 2}, {0.0}},
        {"twenty_characters", "GW 1 2 0.000000000000000125 12345678901234567890", Kind::Geometry, "GW",
         {1, 2}, {1.25e-16, 12345678901234567890.0}},
    };
    return g;
}

class GoodCard : public ::testing::TestWithParam<Good> {};

TEST_P(GoodCard, Reads) {
    const Good& g = GetParam();
    std::ostringstream report;
    const Card c = read(g.line + "\n", g.kind, report);
    EXPECT_EQ(c.code, g.code);
    EXPECT_EQ(c.ints, g.ints);
    for (int k = 0; k < 7; ++k) EXPECT_DOUBLE_EQ(c.reals[k], g.reals[k]) << "real " << k + 1;
    EXPECT_EQ(c.text.size(), 80u);
    EXPECT_EQ(report.str(), "");
}

INSTANTIATE_TEST_SUITE_P(Cards, GoodCard, ::testing::ValuesIn(good()),
                         [](const ::testing::TestParamInfo<Good>& i) { return std::string(i.param.name); });

// A card that stops the run: the first report line and the card text line.
struct Bad {
    const char* name;
    std::string line;
    Kind kind;
    const char* error;  // the error line, after the two empty lines
};

void PrintTo(const Bad& b, std::ostream* os) { *os << b.name; }

const char* kTooMany = " ***** CARD ERROR - TOO MANY FIELDS IN RECORD";
const char* kInt1 = " ***** CARD ERROR - INVALID NUMBER AT INTEGER POSITION 1";
const char* kInt2 = " ***** CARD ERROR - INVALID NUMBER AT INTEGER POSITION 2";
const char* kInt4 = " ***** CARD ERROR - INVALID NUMBER AT INTEGER POSITION 4";
const char* kReal1 = " ***** CARD ERROR - INVALID NUMBER AT REAL POSITION 1";
const char* kReal3 = " ***** CARD ERROR - INVALID NUMBER AT REAL POSITION 3";
const char* kReal7 = " ***** CARD ERROR - INVALID NUMBER AT REAL POSITION 7";

const std::vector<Bad>& bad() {
    static const std::vector<Bad> b = {
        {"integer_with_inner_point", "PT 2.5", Kind::Program, kInt1},
        {"too_many_fields", "GW 1 2 3 4 5 6 7 8 9 10", Kind::Geometry, kTooMany},
        {"too_many_fields_program", "RP 0 1 2 3 4 5 6 7 8 9 10", Kind::Program, kTooMany},
        {"too_many_fields_beyond_column_80", pad80("GW 1 2") + "3 4 5 6 7 8 9 10", Kind::Geometry, kTooMany},
        {"vertical_tab_is_no_separator", "EX 0\v1", Kind::Program, kInt1},
        {"integer_overflow", "NT 1 2147483648", Kind::Program, kInt2},
        {"integer_lone_sign", "NT 1 2 3 +", Kind::Program, kInt4},
        {"integer_lone_point", "NT .", Kind::Program, kInt1},
        {"integer_letters", "NT 1O", Kind::Program, kInt1},
        {"real_D_exponent", "LD 5 1 0 0 1.5D3", Kind::Program, kReal1},
        {"real_exponent_without_digits", "LD 5 1 0 0 1.5E", Kind::Program, kReal1},
        {"real_exponent_sign_only", "LD 5 1 0 0 1 2 1.5E+", Kind::Program, kReal3},
        {"real_lone_sign", "LD 5 1 0 0 +", Kind::Program, kReal1},
        {"real_no_mantissa", "LD 5 1 0 0 E5", Kind::Program, kReal1},
        {"real_two_points", "LD 5 1 0 0 1.2.3", Kind::Program, kReal1},
        {"real_overflow", "GW 1 2 1E400", Kind::Geometry, kReal1},
        {"real_infinity_word", "GW 1 2 INF", Kind::Geometry, kReal1},
        {"real_seventh_field", "GW 1 2 0 0 0 0 0 0 1.5X", Kind::Geometry, kReal7},
    };
    return b;
}

class BadCard : public ::testing::TestWithParam<Bad> {};

TEST_P(BadCard, ReportsAndStops) {
    const Bad& b = GetParam();
    std::ostringstream report;
    try {
        read(b.line + "\n", b.kind, report);
        FAIL() << "the card was accepted";
    } catch (const zuv::Fatal& f) {
        EXPECT_EQ(f.console(), "CARD ERROR");
    }
    std::string text = b.line;
    zuv::deck::upcase(text);
    EXPECT_EQ(report.str(), "\n\n" + std::string(b.error) + "\n ***** TEXT -->  " + pad80(text) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cards, BadCard, ::testing::ValuesIn(bad()),
                         [](const ::testing::TestParamInfo<Bad>& i) { return std::string(i.param.name); });

// The card text of the error report is the upper-cased card, cut at column 80.
TEST(CardError, TextIsTheUpperCasedCardCutAt80) {
    std::ostringstream report;
    const std::string line = "gw 1 2.5" + std::string(80, 'x');
    EXPECT_THROW(read(line + "\n", Kind::Geometry, report), zuv::Fatal);
    EXPECT_EQ(report.str(), "\n\n ***** CARD ERROR - INVALID NUMBER AT INTEGER POSITION 2\n"
                            " ***** TEXT -->  GW 1 2.5" + std::string(72, 'X') + "\n");
}

TEST(Cards, EndOfDeckGivesTheClosingCard) {
    std::ostringstream report;
    zuv::Report rpt(report);
    std::istringstream deck("GW 1 2 3\nGE\n");  // the last line without its line end reads too
    EXPECT_EQ(zuv::deck::readgm(deck, rpt).code, "GW");
    EXPECT_EQ(zuv::deck::readgm(deck, rpt).code, "GE");
    const Card geEnd = zuv::deck::readgm(deck, rpt);
    EXPECT_EQ(geEnd.code, "GE");
    EXPECT_EQ(geEnd.ints, (std::array<int, 4>{}));
    EXPECT_EQ(geEnd.reals, (std::array<double, 7>{}));

    std::istringstream control("XQ");
    EXPECT_EQ(zuv::deck::readmn(control, rpt).code, "XQ");
    const Card enEnd = zuv::deck::readmn(control, rpt);
    EXPECT_EQ(enEnd.code, "EN");

    std::istringstream empty;
    int ieof = 0;
    const Card none = zuv::deck::parsit(empty, rpt, 4, 6, ieof);
    EXPECT_LT(ieof, 0);
    EXPECT_EQ(none.text, std::string(80, ' '));
    EXPECT_EQ(report.str(), "");
}

TEST(Cards, UnreadableDeckStops) {
    std::ostringstream report;
    zuv::Report rpt(report);
    std::istringstream deck("GW 1 2\n");
    deck.setstate(std::ios::badbit);
    EXPECT_THROW(zuv::deck::readgm(deck, rpt), zuv::Fatal);
    EXPECT_EQ(report.str(), "\n\n ***** CARD ERROR - THE INPUT DECK COULD NOT BE READ\n");
}

TEST(Upcase, LowersCodesFrom96To127By32) {
    std::string s = "az AZ 09 `{|}~ \x7f";
    zuv::deck::upcase(s);
    EXPECT_EQ(s, "AZ AZ 09 @[\\]^ _");
    std::string utf8 = "\xc3\xa9t\xc3\xa9";  // "été": the multi-byte characters stay intact
    zuv::deck::upcase(utf8);
    EXPECT_EQ(utf8, "\xc3\xa9T\xc3\xa9");
}

}  // namespace

namespace {

// Lines are counted for the messages of a stop; a byte-order mark that an
// editor put at the start of the deck is not part of the first card; a line
// without end (a binary file, /dev/zero) is refused at the bound instead of
// filling the memory.
TEST(DeckLines, CountedMarkSkippedOverlongRefused) {
    std::ostringstream report;
    zuv::Report rpt(report);
    std::istringstream deck("\xEF\xBB\xBFGW 1 2\r\n\nex 0 1 1\n");
    zuv::deck::DeckPos pos;
    const Card gw = zuv::deck::readgm(deck, rpt, &pos);
    EXPECT_EQ(gw.code, "GW");
    EXPECT_EQ(gw.ints[1], 2);
    EXPECT_EQ(pos.line, 1);
    EXPECT_EQ(zuv::deck::readmn(deck, rpt, &pos).code, "  ");
    EXPECT_EQ(zuv::deck::readmn(deck, rpt, &pos).code, "EX");
    EXPECT_EQ(pos.line, 3);
    EXPECT_EQ(pos.code, "EX");
    EXPECT_EQ(zuv::deck::readmn(deck, rpt, &pos).code, "EN");
    EXPECT_EQ(pos.line, 3) << "the end of the deck is no line";
    EXPECT_TRUE(pos.code.empty());

    for (const char fill : {'1', '\0'}) {
        std::ostringstream rep2;
        zuv::Report r2(rep2);
        std::istringstream endless("GW 1 2\n" + std::string(zuv::deck::kMaxDeckLine + 5, fill));
        zuv::deck::DeckPos p2;
        zuv::deck::readgm(endless, r2, &p2);
        try {
            zuv::deck::readgm(endless, r2, &p2);
            ADD_FAILURE() << "an endless line was read";
        } catch (const zuv::Fatal& f) {
            EXPECT_EQ(f.console(), "CARD ERROR");
            EXPECT_NE(f.reason().find("LONGER THAN"), std::string::npos);
        }
        EXPECT_EQ(p2.line, 2);
        EXPECT_NE(rep2.str().find("DECK LINE       2 IS LONGER THAN"), std::string::npos) << rep2.str();
    }
    // a line exactly at the bound is still a card
    std::istringstream atBound("GW 1 2" + std::string(zuv::deck::kMaxDeckLine - 6, ' ') + "\n");
    EXPECT_EQ(zuv::deck::readgm(atBound, rpt).ints[1], 2);
}

}  // namespace

namespace {

// Every example card of the card reference reads as a card of its kind: a
// reference whose examples the program refuses would teach the wrong thing.
TEST(CardReference, ExampleCardsRead) {
    std::ifstream f(std::string(ZUV_SOURCE_DIR) + "/docs/cards.md");
    ASSERT_TRUE(f);
    const std::string geometry = " GW GC GA GH SP SM SC GX GR GS GM GF GE ";
    const std::string control = " FR LD GN GD EX NT TL PT PQ XQ RP NE NH KH EK PL WG NX EN CP SY ";
    // the code blocks; one that holds "..." sketches a deck and is no card
    // list, nor is one whose fence names a language (command lines, goal files)
    std::vector<std::string> lines;
    {
        std::vector<std::string> block;
        bool inBlock = false, sketch = false;
        for (std::string l; std::getline(f, l);) {
            if (l.rfind("```", 0) == 0) {
                if (inBlock && !sketch) lines.insert(lines.end(), block.begin(), block.end());
                inBlock = !inBlock;
                block.clear();
                sketch = inBlock && l.size() > 3;
                continue;
            }
            if (!inBlock) continue;
            sketch = sketch || l.find("...") != std::string::npos;
            block.push_back(l);
        }
    }
    int cards = 0;
    zuv::deck::Symbols symbols;  // the SY cards' symbols, for the cards after them
    for (const std::string& l : lines) {
        if (l.size() < 2) continue;
        const std::string code = " " + l.substr(0, 2) + " ";
        if (code == " CM " || code == " CE " || code == " SZ ") continue;
        const bool geo = geometry.find(code) != std::string::npos;
        ASSERT_TRUE(geo || control.find(code) != std::string::npos) << l;
        std::ostringstream report;
        zuv::Report rpt(report);
        std::istringstream in(l);
        EXPECT_NO_THROW(geo ? zuv::deck::readgm(in, rpt, nullptr, &symbols)
                            : zuv::deck::readmn(in, rpt, nullptr, &symbols))
            << l << report.str();
        ++cards;
    }
    EXPECT_GE(cards, 10) << "the examples were not found";
}

}  // namespace
