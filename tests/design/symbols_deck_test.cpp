// Decks with symbols: the numbers they give, and the faults that stop them.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "deck/symbols.hpp"
#include "decks/deck_util.hpp"

namespace {

using zuv::test::run_deck_recorded;

// The report without the echo of symbols and expressions and without the
// timing lines, which are all that may differ between a deck with symbols
// and the same deck with the numbers written out.
std::string comparable(const std::string& report) {
    std::istringstream in(report);
    std::string out;
    const std::regex symbolValue("^ {15}[A-Z_][A-Z0-9_]* = .*");
    for (std::string line; std::getline(in, line);) {
        if (line.find("***** SYMBOLS") != std::string::npos || line.find("***** AS WRITTEN") != std::string::npos ||
            std::regex_match(line, symbolValue) || line.find("FILL=") != std::string::npos ||
            line.find("RUN TIME") != std::string::npos)
            continue;
        out += line + "\n";
    }
    return out;
}

std::string n(double v) { return zuv::deck::exact_number(v); }

// A two-element array with a load and a pattern: symbols in geometry and
// control cards, integer fields included, blank- and comma-separated.
std::string array_deck(bool symbols, double len = 0.47) {
    const double wl = 299.8 / 280.0, half = len * wl / 2, sp = 0.25 * wl;
    if (symbols)
        return "CM two dipoles\nCE\nSZ 40 0\n"
               "SY WL=299.8/280, K=" + n(len) + ", LEN=K*WL, SP=0.25*WL, NS=2*5+1\n"
               "GW 1 NS 0 0 -LEN/2 0 0 LEN/2 0.001\n"
               "GW 2, NS, SP, 0, -LEN / 2, SP, 0, LEN / 2, 0.001   ! blanks inside: commas\n"
               "GE 0\nSY MID=(NS+1)/2\n"
               "LD 4 2 MID MID 10*SQRT(4) 2^3\n"
               "FR 0 1 0 0 280\nEX 0 1 MID 0 1\nRP 0 1 4 0 90 0 0 90\nEN\n";
    return "CM two dipoles\nCE\nSZ 40 0\n"
           "GW 1 11 0 0 " + n(-half) + " 0 0 " + n(half) + " 0.001\n"
           "GW 2 11 " + n(sp) + " 0 " + n(-half) + " " + n(sp) + " 0 " + n(half) + " 0.001\n"
           "GE 0\nLD 4 2 6 6 20 8\nFR 0 1 0 0 280\nEX 0 1 6 0 1\nRP 0 1 4 0 90 0 0 90\nEN\n";
}

TEST(SymbolDecks, GiveTheReportOfTheSameDeckWithTheNumbersWrittenOut) {
    const auto sym = run_deck_recorded(array_deck(true));
    const auto num = run_deck_recorded(array_deck(false));
    ASSERT_EQ(sym.status, 0) << sym.errors;
    ASSERT_EQ(num.status, 0) << num.errors;
    EXPECT_TRUE(comparable(sym.report) == comparable(num.report));
    // the echo shows the card as written and the values used
    EXPECT_NE(sym.report.find("***** AS WRITTEN  GW 2, NS, SP, 0, -LEN / 2"), std::string::npos);
    EXPECT_NE(sym.report.find("               MID =  6.000000000E+00"), std::string::npos);
    ASSERT_EQ(sym.res.symbols.size(), 6u);
    EXPECT_EQ(sym.res.symbols.back().first, "MID");
}

TEST(SymbolDecks, SetOnTheCommandLineEqualsEditingTheCard) {
    zuv::Options set;
    set.symbols = {{"K", 0.49}, {"nowhere", 1.0}};
    const auto overridden = run_deck_recorded(array_deck(true, 0.47), set);
    const auto edited = run_deck_recorded(array_deck(true, 0.49));
    ASSERT_EQ(overridden.status, 0) << overridden.errors;
    EXPECT_TRUE(comparable(overridden.report) == comparable(edited.report));
    EXPECT_NE(overridden.report.find("(SET ON THE COMMAND LINE)"), std::string::npos);
    // a setting the deck never uses is named, not silently dropped
    EXPECT_NE(overridden.errors.find("--set NOWHERE: the deck defines no symbol NOWHERE"), std::string::npos)
        << overridden.errors;
    EXPECT_EQ(overridden.errors.find("--set K"), std::string::npos);
    const auto plain = run_deck_recorded(array_deck(true, 0.47));
    EXPECT_NE(comparable(plain.report), comparable(edited.report));  // the setting did change the design
}

struct Fault {
    const char* card;    // inserted after the first GW card
    const char* reason;  // in the stop line
    const char* where;   // deck line and card of the stop line
};

TEST(SymbolDecks, FaultsStopWithTheCardLineSymbolAndPosition) {
    const Fault faults[] = {
        {"SY A=1, B=A/(A-1)", "SYMBOL B: DIVISION BY ZERO", "deck line 5, card SY"},
        {"GW 3 5 0 0 0 0 0 WL 0.001", "UNDEFINED SYMBOL WL IN \"WL\" AT REAL POSITION 6 AT COLUMN 18",
         "deck line 5, card GW"},
        {"GW 3 5 0 0 0 0 0 SQRT(-L) 0.001", "NOT A FINITE NUMBER IN \"SQRT(-L)\" AT REAL POSITION 6",
         "deck line 5, card GW"},
        {"GW 3 L 0 0 0 0 0 1 0.001", "\"L\" IS NOT A WHOLE NUMBER (0.5) AT INTEGER POSITION 2",
         "deck line 5, card GW"},
        {"SY 2X=3", "INVALID SYMBOL NAME \"2X\" AT COLUMN 4", "deck line 5, card SY"},
        {"GW 3 5 0 0 0 0 0 1 0.001 L", "TOO MANY FIELDS", "deck line 5, card GW"},
    };
    for (const auto& f : faults) {
        const std::string deck = std::string("CM\nCE\nSZ 40 0\nSY L=0.5\n") + f.card +
                                 "\nGW 1 5 0 0 0 0 0 L 0.001\nGE 0\nFR 0 1 0 0 300\nEX 0 1 1 0 1\nXQ\nEN\n";
        const auto r = run_deck_recorded(deck);
        EXPECT_EQ(r.status, 1) << f.card;
        EXPECT_NE(r.errors.find(f.reason), std::string::npos) << f.card << "\n" << r.errors;
        EXPECT_NE(r.errors.find(f.where), std::string::npos) << f.card << "\n" << r.errors;
        EXPECT_NE(r.report.find(" ***** CARD ERROR - "), std::string::npos) << f.card;
    }
}

// Without an SY card nothing changes: an expression is an invalid number as
// it always was, and an SY card is read only by the reader that knows it.
TEST(SymbolDecks, ADeckWithoutSymbolsReadsAsBefore) {
    const auto r = run_deck_recorded("CM\nCE\nSZ 40 0\nGW 1 5 0 0 0 0 0 2*0.25 0.001\nGE 0\nEN\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.report.find("INVALID NUMBER AT REAL POSITION 6"), std::string::npos);
}

}  // namespace
