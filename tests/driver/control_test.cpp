// The program control deck: what each card stores, and its errors.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "driver/entry.hpp"
#include "driver_fakes.hpp"
#include "testutil.hpp"

namespace fs = std::filesystem;
using zuv::cplx;
using zuv::Run;
using zuv::test::deck_with;
using zuv::test::FakeChain;
using zuv::test::occurrences;

namespace {

// Runs the structure of deck_with(cards) with the stand-ins and hands the
// run state to `check`.  Fatal errors propagate.
void run_cards(const std::string& cards, const std::function<void(const Run&, const FakeChain&)>& check,
               int sz = 20) {
    // deck_with puts CM, CE, SZ, one GW wire and GE before the cards, so the driver passes through
    // comments, sizing and geometry before it meets the first control card.
    zuv::test::StringRun sr(deck_with(cards, sz));
    FakeChain chain;
    chain.ntag2 = 3;  // segments 3, 4, 5 carry tag 2
    // The routines capture a pointer to chain, so chain must outlive this call, and ntag2 must be
    // set before it because the fake datagn reads it while tagging the segments.
    zuv::driver::structure(sr.run, chain.routines());
    // The check sees the state after the whole deck, EN included, not after one card. A row can
    // therefore test only what later cards leave in place.
    check(sr.run, chain);
}

// One row of the table: a deck fragment without its EN card, and the check made on the run state
// it leaves.
struct StoreCase {
    const char* name;
    const char* cards;
    std::function<void(const Run&, const FakeChain&)> check;
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of StoreCase. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

// Rows are independent, as run_cards builds a new run state for each. A row that needs an earlier
// card, such as an EX before an XQ, has to bring it along.
const StoreCase kStore[] = {
    {"initial values", "",
     [](const Run& r, const FakeChain&) {
         // This is 299.8 rounded to single precision and widened to double; comparing with the
         // double 299.8 would fail.
         EXPECT_EQ(r.save.FREQMHZ, 299.79998779296875);
         EXPECT_EQ(r.prog.NFREQ, 1);
         EXPECT_EQ(r.prog.RESUMEAT, 1);
         EXPECT_EQ(r.prog.LASTCARD, 1);
         EXPECT_EQ(r.prog.CURPRINT, -2);
         EXPECT_EQ(r.prog.CHGPRINT, -1);
         EXPECT_EQ(r.prog.KHDIST, 1.0);
         EXPECT_EQ(r.gnd.NIMAGE, 1);
         EXPECT_EQ(r.gnd.FARMODE, -1);
         EXPECT_EQ(r.fpat.NEARMODE, -1);
         // The fake geometry builds five segments and no patches, which gives five equations.
         EXPECT_EQ(r.prog.NEQ, 5);
         EXPECT_EQ(r.prog.NEQCELL, 5);
     }},
    {"FR single frequency", "FR 0 0 0 0 10\n",
     [](const Run& r, const FakeChain&) {
         // The card asks for 0 frequencies, and a count of 0 is stored as 1.
         EXPECT_EQ(r.prog.NFREQ, 1);
         EXPECT_EQ(r.save.FREQMHZ, 10.0);
         EXPECT_EQ(r.prog.RESUMEAT, 1);
         EXPECT_EQ(r.prog.LASTCARD, 1);
     }},
    {"FR multiplicative", "FR 1 5 0 0 100 2\n",
     [](const Run& r, const FakeChain&) {
         EXPECT_EQ(r.prog.FREQKIND, 1);
         EXPECT_EQ(r.prog.NFREQ, 5);
         EXPECT_EQ(r.prog.FREQSTEP, 2.0);
     }},
    {"two LD cards make two entries", "LD 0 1 2 0 10 1e-6 1e-12\nLD 4 2 1 3 0.1\n",
     [](const Run& r, const FakeChain&) {
         // Consecutive LD cards append: the first fills entry 1, the second entry 2.
         EXPECT_EQ(r.zload.NLDCARD, 2);
         EXPECT_EQ(r.prog.LDTAGF(1), 2);
         EXPECT_EQ(r.prog.LDTAGT(1), 2) << "last segment 0: the first";
         // The load values are floats, so the literal needs its f suffix; the double 1e-6 would
         // not compare equal.
         EXPECT_EQ(r.prog.ZLI(1), 1e-6f);
         EXPECT_EQ(r.prog.LDTYP(2), 4);
         EXPECT_EQ(r.prog.LDTAGT(2), 3);
         // 0.1 has no exact binary form, and its float and double roundings differ. Widening 0.1f
         // on the expected side pins the stored value to single precision.
         EXPECT_EQ(static_cast<double>(r.prog.ZLR(2)), static_cast<double>(0.1f)) << "single precision";
         EXPECT_EQ(r.prog.RESUMEAT, 1) << "FR not yet executed: still 1";
         EXPECT_EQ(r.prog.LASTCARD, 3);
     }},
    {"LD after EX starts a new list", "LD 0 1 1 1 5\nEX 0 1 1 0 1\nLD 0 1 2 2 7\n",
     [](const Run& r, const FakeChain&) {
         // The EX between the two LD cards closes the first list, so the 7 ohm load lands in entry
         // 1 in place of the 5 ohm one instead of becoming entry 2.
         EXPECT_EQ(r.zload.NLDCARD, 1);
         EXPECT_EQ(r.prog.ZLR(1), 7.0f);
     }},
    {"LD -1 first leaves no loads", "LD 0 1 1 1 5\nEX 0 1 1 0 1\nLD -1\n",
     [](const Run& r, const FakeChain&) { EXPECT_EQ(r.zload.NLDCARD, 0); }},
    {"EX of 0 V is a 1 V source", "EX 0 0 3 0 0 0\n",
     [](const Run& r, const FakeChain&) {
         EXPECT_EQ(r.vsorc.NAPPSRC, 1);
         // With tag 0 the third field is an absolute segment number, which the fake isegno returns
         // unchanged after its range check.
         EXPECT_EQ(r.vsorc.APPSEG(1), 3);
         EXPECT_EQ(r.vsorc.APPVOLT(1), cplx(1.0, 0.0));
         EXPECT_EQ(r.fpat.EXTYPE, 0);
         EXPECT_EQ(r.prog.LASTCARD, 5);
     }},
    {"EX I4 = 11: asymmetry and normalization by the maximum", "EX 0 2 1 11 2 3\n",
     [](const Run& r, const FakeChain&) {
         EXPECT_EQ(r.netcx.NETASYM, 1);
         EXPECT_EQ(r.prog.ZNORMKIND, 1);
         // Segments 1 and 2 carry tag 1 and 3 to 5 carry tag 2, so tag 2, segment 1 resolves to
         // absolute segment 3.
         EXPECT_EQ(r.vsorc.APPSEG(1), 3) << "first segment of tag 2";
         EXPECT_EQ(r.vsorc.APPVOLT(1), cplx(2.0, 3.0));
     }},
    {"EX I4 = 11 with F3 = 50: normalization by 50 ohms", "EX 0 1 1 11 1 0 50\n",
     [](const Run& r, const FakeChain&) {
         // The same I4 = 11 gave kind 1 in the row above; the nonzero F3 is what turns it into
         // kind 2 and supplies the value.
         EXPECT_EQ(r.prog.ZNORMKIND, 2);
         EXPECT_EQ(r.prog.ZNORMVAL, 50.0);
     }},
    {"EX 5 and 0 fill two lists", "EX 5 1 2 0 1\nEX 0 1 1 0 2\n",
     [](const Run& r, const FakeChain&) {
         // The two source types have separate counters, so the EX 0 that follows starts at its own
         // entry 1 and leaves the EX 5 source in place.
         EXPECT_EQ(r.vsorc.NSLPSRC, 1);
         EXPECT_EQ(r.vsorc.SLPSEG(1), 2);
         EXPECT_EQ(r.vsorc.NAPPSRC, 1);
         EXPECT_EQ(r.vsorc.APPVOLT(1), cplx(2.0, 0.0));
     }},
    {"EX plane wave", "EX 0 1 1 0 1\nEX 2 3 2 0 10 20 30 5 15 0.5\n",
     [](const Run& r, const FakeChain&) {
         // I2 and I3 give the 3 by 2 incidence angles, and F1 to F6 go to EXCIT1 to EXCIT6 in card
         // order.
         EXPECT_EQ(r.fpat.EXTYPE, 2);
         EXPECT_EQ(r.fpat.NEXCTH, 3);
         EXPECT_EQ(r.fpat.NEXCPH, 2);
         EXPECT_EQ(r.fpat.EXCIT1, 10.0);
         EXPECT_EQ(r.fpat.EXCIT5, 15.0);
         EXPECT_EQ(r.fpat.EXCIT6, 0.5);
         EXPECT_EQ(r.vsorc.NAPPSRC, 0) << "an incident field empties the source lists";
     }},
    {"TL with negative impedance is a crossed line; NT joins the list",
     "TL 0 1 0 5 -50 2\nNT 0 2 0 4 1 2 3 4 5 6\n",
     [](const Run& r, const FakeChain&) {
         EXPECT_EQ(r.netcx.NNETWK, 2);
         // The sign of the impedance moves into the type: -50 is stored as type 3 with a positive
         // 50.
         EXPECT_EQ(r.netcx.NETTYPE(1), 3);
         EXPECT_EQ(r.netcx.NETPAR1(1), 50.0);
         EXPECT_EQ(r.netcx.NETSEG2(1), 5);
         EXPECT_EQ(r.netcx.NETTYPE(2), 1);
         EXPECT_EQ(r.netcx.NETPAR6(2), 6.0);
     }},
    {"NT -1 first clears the networks", "TL 0 1 0 5 50\nEX 0 1 1 0 1\nNT 0 -1\n",
     [](const Run& r, const FakeChain&) { EXPECT_EQ(r.netcx.NNETWK, 0); }},
    {"PT ranges", "PT 0 2 3 5\nPQ 1 1 2 0\n",
     [](const Run& r, const FakeChain&) {
         // PT fills the CURP fields and PQ the CHGP fields. The PQ card has last segment 0, which
         // becomes its first segment, 2, as on an LD card.
         EXPECT_EQ(r.prog.CURPRINT, 0);
         EXPECT_EQ(r.prog.CURPTAG, 2);
         EXPECT_EQ(r.prog.CURPSEG1, 3);
         EXPECT_EQ(r.prog.CURPSEG2, 5);
         EXPECT_EQ(r.prog.CHGPRINT, 1);
         EXPECT_EQ(r.prog.CHGPSEG2, 2);
     }},
    {"PT with first segment 0 is all segments, PT -1 none", "PT 2 1 0 0\nPQ -1 0 0 0\n",
     [](const Run& r, const FakeChain&) {
         // First segment 0 overrides the kind on the card: PT 2 is stored as -2, the same value as
         // before any PT card.
         EXPECT_EQ(r.prog.CURPRINT, -2);
         EXPECT_EQ(r.prog.CHGPRINT, -1);
     }},
    {"RP counts and option digits", "RP 0 0 0 1000\n",
     [](const Run& r, const FakeChain&) {
         // Both angle counts are 0 on the card and become 1, so a pattern has at least one
         // direction.
         EXPECT_EQ(r.fpat.NTHETA, 1);
         EXPECT_EQ(r.fpat.NPHI, 1);
         EXPECT_EQ(r.fpat.AXISKIND, 1);
         EXPECT_EQ(r.fpat.AVGMODE, 0);
         EXPECT_EQ(r.prog.LASTCARD, 10);
     }},
    {"RP all digits", "RP 0 10 4 1521 0 0 10 90 1000 3\n",
     [](const Run& r, const FakeChain&) {
         // 1521 is read digit by digit: thousands 1 to AXISKIND, hundreds 5 to NORMTYPE, tens 2 to
         // GAINKIND and units 1 to AVGMODE. The tens digit is not copied: 2 is stored as 1.
         EXPECT_EQ(r.fpat.AVGMODE, 1);
         EXPECT_EQ(r.fpat.GAINKIND, 1);
         EXPECT_EQ(r.fpat.NORMTYPE, 5);
         EXPECT_EQ(r.fpat.AXISKIND, 1);
         EXPECT_EQ(r.fpat.RFIELD, 1000.0);
         EXPECT_EQ(r.fpat.GNORM, 3.0);
     }},
    {"RP mode 1 never averages", "RP 1 10 4 1\n",
     [](const Run& r, const FakeChain&) { EXPECT_EQ(r.fpat.AVGMODE, 0); }},
    {"XQ 3 asks for the standard pattern in both planes", "EX 0 1 1 0 1\nXQ 3\n",
     [](const Run& r, const FakeChain& c) {
         // 91 angles in steps of 1 degree span 90 degrees, and two phi values 90 degrees apart
         // give both planes, so a single rdpat call covers them.
         EXPECT_EQ(r.fpat.NTHETA, 91);
         EXPECT_EQ(r.fpat.NPHI, 2);
         EXPECT_EQ(r.fpat.DTHETA, 1.0);
         EXPECT_EQ(r.fpat.DPHI, 90.0);
         EXPECT_EQ(r.fpat.PHI0, 0.0);
         EXPECT_EQ(c.count("rdpat"), 1);
         EXPECT_EQ(r.prog.LASTCARD, 5) << "XQ with a pattern leaves LASTCARD";
     }},
    {"XQ 2: y-z plane", "EX 0 1 1 0 1\nXQ 2\n",
     [](const Run& r, const FakeChain&) {
         EXPECT_EQ(r.fpat.PHI0, 90.0);
         EXPECT_EQ(r.fpat.NPHI, 1);
     }},
    {"KH and EK", "KH 0 0 0 0 0.5\nEK 0\n",
     [](const Run& r, const FakeChain&) {
         EXPECT_EQ(r.prog.KHDIST, 0.5);
         EXPECT_EQ(r.prog.EXTKERNEL, 1);
         EXPECT_EQ(r.prog.LASTCARD, 1);
     }},
    {"EK -1 turns the extended kernel off", "EK 0\nEK -1\n",
     [](const Run& r, const FakeChain&) { EXPECT_EQ(r.prog.EXTKERNEL, 0); }},
    {"GN finite ground with a cliff", "GN 0 0 0 0 4 0.01 5 0.02 10 2\n",
     [](const Run& r, const FakeChain&) {
         // With I2 = 0 there are no radials, and F3 to F6 describe the second medium and the
         // cliff. The next row sets I2 = 8, and F3 and F4 then hold the screen length and wire
         // radius.
         EXPECT_EQ(r.gnd.NIMAGE, 2);
         EXPECT_EQ(r.gnd.GNDTYPE, 0);
         EXPECT_EQ(r.save.GNDEPS, 4.0);
         EXPECT_EQ(r.save.GNDSIG, 0.01);
         EXPECT_EQ(r.fpat.EPS2, 5.0);
         EXPECT_EQ(r.fpat.COND2, 0.02);
         EXPECT_EQ(r.fpat.CLIFFXM, 10.0);
         EXPECT_EQ(r.fpat.CLIFFZM, 2.0);
         EXPECT_EQ(r.prog.LASTCARD, 4);
     }},
    {"GN with radials; then GN -1 back to free space", "GN 0 8 0 0 4 0.01 10 0.001\n",
     [](const Run& r, const FakeChain&) {
         EXPECT_EQ(r.gnd.NRADIAL, 8);
         EXPECT_EQ(r.save.SCRLENM, 10.0);
         EXPECT_EQ(r.save.SCRRADM, 0.001);
     }},
    {"GN -1", "GN 1\nGN -1\n",
     [](const Run& r, const FakeChain&) {
         EXPECT_EQ(r.gnd.NIMAGE, 1);
         EXPECT_EQ(r.gnd.GNDTYPE, 0);
     }},
    {"GD", "GD 0 0 0 0 6 0.003 20 4\n",
     [](const Run& r, const FakeChain&) {
         // GD takes from F1 to F4 what GN takes from F3 to F6; checking the first and last of them
         // fixes the order.
         EXPECT_EQ(r.fpat.EPS2, 6.0);
         EXPECT_EQ(r.fpat.CLIFFZM, 4.0);
         EXPECT_EQ(r.prog.LASTCARD, 9);
     }},
    {"CP: two ports and one more", "CP 1 1 1 2\nCP 1 3\n",
     [](const Run& r, const FakeChain&) {
         EXPECT_EQ(r.yparm.NCPSEG, 3);
         // The port is kept as typed. Tag 1 has just two segments in this setup, so looking up its
         // segment 3 with the fake isegno would throw.
         EXPECT_EQ(r.yparm.CPSEG(3), 3);
         EXPECT_EQ(r.yparm.CPCOUNT, 0);
         EXPECT_EQ(r.prog.LASTCARD, 2);
     }},
    {"NE with one frequency executes at once", "EX 0 1 1 0 1\nNE 0 2 1 1 0 0 0 0.1\n",
     [](const Run& r, const FakeChain& c) {
         // No XQ is needed: with one frequency the NE card itself starts the calculation. NEARMODE
         // then returns to its initial -1, so the request is not repeated.
         EXPECT_EQ(c.count("nfpat"), 1);
         EXPECT_EQ(c.count("rdpat"), 0);
         EXPECT_EQ(r.fpat.NNEARX, 2);
         EXPECT_EQ(r.fpat.NEARDX, 0.1);
         EXPECT_EQ(r.fpat.NEARMODE, -1) << "used up";
     }},
};

class ControlStore : public ::testing::TestWithParam<StoreCase> {};

TEST_P(ControlStore, Stores) {
    const StoreCase& c = GetParam();
    // The checks sit in lambdas far from this test, so the trace adds the case name to their
    // failure messages.
    SCOPED_TRACE(c.name);
    // The conversion to std::string must come first, as two C strings cannot be added. A fatal
    // error in the driver leaves run_cards as an exception and fails the case.
    run_cards(std::string(c.cards) + "EN\n", c.check);
}

// GoogleTest accepts only letters, digits and underscores in test names, so the readable case
// names are converted: "GN -1" becomes "GN__1". Names differing only in punctuation would collide,
// and duplicates are rejected.
INSTANTIATE_TEST_SUITE_P(Cards, ControlStore, ::testing::ValuesIn(kStore),
                         [](const ::testing::TestParamInfo<StoreCase>& info) {
                             std::string n;
                             for (const char* c = info.param.name; *c; ++c)
                                 n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return n;
                         });

// ---- errors -----------------------------------------------------------

struct ErrorCase {
    const char* name;
    // A std::string rather than a pointer, because repeat() returns a temporary that the row has
    // to keep.
    std::string cards;
    const char* message;  // report text expected
};

std::string repeat(const std::string& card, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += card;
    return s;
}

TEST(ControlErrors, EndTheRunWithTheirMessage) {
    // The 25 loads are one more than the table holds: SZ 20 2 gives NDIM = 20 + 2 * 2 = 24. The
    // three CP cards add two ports apiece, which makes six. In the last row the message comes from
    // the fake isegno, so that row tests how the driver passes on a Fatal thrown by a routine.
    const ErrorCase cases[] = {
        {"load range reversed", "LD 0 1 4 2 10\n",
         "DATA FAULT ON LOADING CARD NO.=    1     ITAG STEP1=    4  IS GREATER THAN ITAG STEP2=    2"},
        {"more loads than NDIM", repeat("LD 0 1 1 1 10\n", 25), "NUMBER OF LOADING CARDS EXCEEDS STORAGE ALLOTTED"},
        {"radials with Sommerfeld", "GN 2 4 0 0 4 0.01 1 0.001\n",
         " RADIAL WIRE G. S. APPROXIMATION MAY NOT BE USED WITH SOMMERFELD GROUND OPTION"},
        {"31 voltage sources", repeat("EX 0 1 1 0 1\n", 31), "NUMBER OF EXCITATION CARDS EXCEEDS STORAGE ALLOTTED"},
        {"31 networks", repeat("NT 1 1 1 2 1\n", 31), "NUMBER OF NETWORK CARDS EXCEEDS STORAGE ALLOTTED"},
        {"six coupling ports", "CP 1 1 1 2\nCP 1 3 1 4\nCP 1 5 1 1\n",
         " NUMBER OF SEGMENTS IN COUPLING CALCULATION (CP) EXCEEDS LIMIT"},
        {"comment card after the geometry", "CM\n", "FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION"},
        {"unknown card", "ZZ 1\n", "FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION"},
        {"negative excitation type", "EX -1 1 1 0 1\n", "EXCITATION TYPE   -1 ON EX CARD IS NOT ONE OF THE TYPES 0 TO 5"},
        {"excitation type above 5", "EX 6 1 1 0 1\n", "EXCITATION TYPE    6 ON EX CARD IS NOT ONE OF THE TYPES 0 TO 5"},
        {"segment that does not exist", "EX 0 3 1 0 1\n", "NO SEGMENT HAS AN ITAG OF"},
    };
    for (const ErrorCase& c : cases) {
        // A new FakeRun per case, because its list of calls is not cleared between runs and would
        // carry over into the netwk count. Its ntag2 stays 0, so all five segments have tag 1.
        zuv::test::FakeRun fr;
        // Status 1 marks an error reported by the program; an internal failure such as
        // std::logic_error gives 2.
        EXPECT_EQ(fr.run(deck_with(c.cards + "EN\n")), 1) << c.name;
        EXPECT_NE(fr.report.find(c.message), std::string::npos) << c.name << "\n" << fr.report;
        EXPECT_EQ(fr.report.find("RUN TIME"), std::string::npos) << c.name << ": the run ended at the error";
        // No solution may have been started before the faulty card was refused.
        EXPECT_EQ(fr.chain.count("netwk"), 0) << c.name;
    }
}

TEST(ControlDeck, CardsAreNumberedAndEchoed) {
    zuv::test::FakeRun fr;
    ASSERT_EQ(fr.run(deck_with("FR 0 1 0 0 10.5\nGN 1\nEN\n")), 0);
    // Numbering starts after GE, so the geometry cards do not count. Fields left off the card are
    // echoed as zeros, as F2 is here.
    EXPECT_NE(fr.report.find(" ***** DATA CARD NO.  1   FR   0     1     0     0  1.05000E+01  0.00000E+00"),
              std::string::npos)
        << fr.report;
    EXPECT_NE(fr.report.find(" ***** DATA CARD NO.  2   GN   1     0     0     0  0.00000E+00"), std::string::npos);
    EXPECT_NE(fr.report.find(" ***** DATA CARD NO.  3   EN"), std::string::npos);
}

TEST(ControlDeck, SecondNearFieldCardWithSeveralFrequenciesWarns) {
    zuv::test::FakeRun fr;
    // With three frequencies NE and NH are stored and wait for XQ, unlike the single-frequency
    // case in kStore, so NH replaces NE before either has run.
    ASSERT_EQ(fr.run(deck_with("FR 0 3 0 0 10 5\nEX 0 1 1 0 1\nNE 0 1 1 1\nNH 0 2 1 1\nXQ\nEN\n")), 0);
    EXPECT_EQ(occurrences(fr.report, "WHEN MULTIPLE FREQUENCIES ARE REQUESTED, ONLY ONE NEAR FIELD CARD CAN BE USED -"),
              1);
    EXPECT_NE(fr.report.find("\n          LAST CARD READ IS USED"), std::string::npos);
    // Three frequencies times one remaining card; keeping both cards would give six calls.
    EXPECT_EQ(fr.chain.count("nfpat"), 3) << "the last card, once per frequency of the XQ";
}

// PL creates the plot file in the working directory; a second PL keeps it.
TEST(ControlDeck, PlotFile) {
    const fs::path dir = fs::temp_directory_path() / ("zuv_pl_" + std::to_string(::getpid()));
    // A file left by an earlier run with the same process id would make the first PL below fail,
    // since an existing plot file is refused.
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The working directory belongs to the whole process, so it is saved here and put back for the
    // tests that follow.
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    {
        // The block ends the first run state before the second run meets its file.
        zuv::test::StringRun sr(deck_with("PL 1 2 0 0\nPL 3 1 0 3\nEN\n"));
        FakeChain chain;
        zuv::driver::structure(sr.run, chain.routines());
        EXPECT_TRUE(fs::exists("PLTDAT.ZUV"));
        EXPECT_TRUE(sr.run.plot.file);
        // The second PL replaces the selections, 1 by 3 and 0 by 3, while the file opened by the
        // first stays in use.
        EXPECT_EQ(sr.run.plot.PLOTSEL1, 3);
        EXPECT_EQ(sr.run.plot.PLOTSEL4, 3);
    }
    {
        // the file exists now: a new run may not overwrite it
        zuv::test::FakeRun fr;
        EXPECT_EQ(fr.run(deck_with("PL 1 1 0 0\nEN\n")), 1);
        EXPECT_NE(fr.report.find("PLTDAT.ZUV"), std::string::npos) << fr.report;
    }
    // Leave the directory before removing it, so that the process is not left with a deleted
    // working directory.
    fs::current_path(old);
    fs::remove_all(dir);
}

}  // namespace
