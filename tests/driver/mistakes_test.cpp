// Ordinary mistakes in a deck: each one stops with the deck line and card
// that caused it and the reason, or, where the deck still runs, warns;
// the report keeps the system's own messages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "driver/entry.hpp"
#include "ground/gridfile.hpp"
#include "ground/somgen.hpp"
#include "shared/constants.hpp"
#include "shared/exit_status.hpp"
#include "testutil.hpp"

namespace fs = std::filesystem;

namespace {

using Ran = zuv::test::RunOutcome;

// The deck goes in as text and comes back as an exit status, the standard error text and the
// report, so the tests can compare the three separately.
Ran run(const std::string& deck) { return zuv::test::run_deck_text(deck); }

const std::string kOpen = "CE\nSZ 30 0\n";
const std::string kDipole = kOpen + "GW 1 21 0 0 -.25 0 0 .25 .001\nGE 0\n";

struct Mistake {
    const char* name;
    std::string deck;
    // Compared in full, so it must hold everything the run writes there, any earlier warning and
    // the final newline included.
    const char* stop;    // the expected line on standard error
    // An empty string is found at position 0 of any text, so such a row passes the report check
    // without testing anything.
    const char* report;  // a report line the stop keeps ("" none checked)
};

TEST(Mistakes, EachStopNamesTheLineTheCardAndTheCause) {
    // Segment numbers run on from wire to wire while tags come from the cards. With 5 segments on
    // the first wire, the first segment of a second wire tagged 7 is reported as segment 6, tag 7.
    // In the sweep row 10 MHz plus one step of -10 gives 0, so the second frequency is the one
    // named.
    const Mistake cases[] = {
        {"a frequency of 0 on the FR card", kDipole + "FR 0 1 0 0 0\nEX 0 1 11 0 1\nXQ\nEN\n",
         "zuv2d: deck line 5, card FR: THE FIRST FREQUENCY (F1) OF THE FR CARD IS 0 MHZ: A FREQUENCY MUST BE "
         "POSITIVE\n",
         "MHZ IS NOT A POSITIVE FREQUENCY - RUN STOPPED"},
        {"a sweep stepping below zero",
         kDipole + "FR 0 3 0 0 10 -10\nEX 0 1 11 0 1\nXQ\nEN\n",
         "zuv2d: deck line 5, card FR: FREQUENCY 2 OF THE SWEEP IS 0 MHZ: THE ADDED STEP (F2 = -10) OF THE FR "
         "CARD LEADS THERE FROM 10 MHZ; A FREQUENCY MUST BE POSITIVE\n",
         ""},
        {"no GE card", kOpen + "GW 1 21 0 0 -.25 0 0 .25 .001\nFR 0 1 0 0 299.8\nEX 0 1 11 0 1\nXQ\nEN\n",
         "zuv2d: deck line 4, card FR: GEOMETRY DATA CARD ERROR: FR IS A PROGRAM CONTROL CARD: THE GE CARD THAT "
         "ENDS THE GEOMETRY IS MISSING BEFORE IT\n",
         " GEOMETRY DATA CARD ERROR"},
        {"a GW card without its radius", kOpen + "GW 1 21 0 0 -.25 0 0 .25\nGE 0\nEN\n",
         "zuv2d: deck line 4, card GE: GEOMETRY DATA CARD ERROR: WIRE 1 (TAG 1, GW CARD ON DECK LINE 3) HAS A "
         "RADIUS OF 0, WHICH ASKS FOR A GC CARD (TAPERED WIRE) NEXT, NOT A GE CARD\n",
         " GEOMETRY DATA CARD ERROR"},
        {"a wire of no length", kOpen + "GW 1 21 0 0 .25 0 0 .25 .001\nGE 0\nEN\n",
         "zuv2d: deck line 4, card GE: SEGMENT DATA ERROR: SEGMENT 1 (TAG 1, GW CARD ON DECK LINE 3) HAS NO "
         "LENGTH: ITS TWO ENDS ARE ONE POINT\n",
         " SEGMENT DATA ERROR"},
        {"the second wire with a negative radius",
         kOpen + "GW 1 5 0 0 0 0 0 .25 .001\nGW 7 5 0 0 .5 0 0 .75 -.001\nGE 0\nEN\n",
         "zuv2d: deck line 5, card GE: SEGMENT DATA ERROR: SEGMENT 6 (TAG 7, GW CARD ON DECK LINE 4) HAS A RADIUS "
         "OF -0.001 M: A RADIUS MUST BE POSITIVE (ABOVE 1E-20 M)\n",
         " SEGMENT DATA ERROR"},
        {"a taper card with a zero radius", kOpen + "GW 3 5 0 0 0 0 0 1 0\nGC 0 0 1 0 .001\nGE 0\nEN\n",
         "zuv2d: deck line 4, card GC: GEOMETRY DATA CARD ERROR: THE GC CARD GIVES A RADIUS OF 0 FOR THE FIRST "
         "SEGMENT OF WIRE 1 (TAG 3, GW CARD ON DECK LINE 3)\n",
         " GEOMETRY DATA CARD ERROR"},
        {"a wire through the ground plane of GE 1",
         kOpen + "GW 1 5 0 0 0 0 0 .25 .001\nGW 2 21 1 0 -.25 1 0 .25 .001\nGE 1\nEN\n",
         "zuv2d: deck line 5, card GE: GEOMETRY DATA ERROR: SEGMENT 6 (TAG 2, GW CARD ON DECK LINE 4) EXTENDS BELOW "
         "THE GROUND PLANE (GE WITH A FLAG ABOVE 0 PUTS ONE AT Z = 0): THE STRUCTURE MUST STAND ABOVE IT\n",
         " GEOMETRY DATA ERROR-- SEGMENT    6 EXTENDS BELOW GROUND"},
        {"a misspelt control card", kDipole + "RF 0 1 0 0 299.8\nEN\n",
         "zuv2d: deck line 5, card RF: FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION: RF IS NO PROGRAM CONTROL "
         "CARD OF ZUV-2D (NEAREST: FR, RP?)\n",
         "FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION"},
        {"a misspelt geometry card", kOpen + "WG 1 21 0 0 -.25 0 0 .25 .001\nGE 0\nEN\n",
         "zuv2d: deck line 3, card WG: GEOMETRY DATA CARD ERROR: WG IS A PROGRAM CONTROL CARD: THE GE CARD THAT "
         "ENDS THE GEOMETRY IS MISSING BEFORE IT\n",
         " GEOMETRY DATA CARD ERROR"},
        {"a geometry card after GE", kDipole + "GW 2 21 1 0 -.25 1 0 .25 .001\nEN\n",
         "zuv2d: deck line 5, card GW: FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION: GW IS A GEOMETRY CARD: IT "
         "MUST COME BEFORE THE GE CARD THAT ENDS THE GEOMETRY\n",
         ""},
        {"a segment beyond the end of its tag", kDipole + "FR 0 1 0 0 299.8\nEX 0 1 25 0 1\nXQ\nEN\n",
         "zuv2d: deck line 6, card EX: SEGMENT 25 OF TAG 1 ASKED FOR BY THE EX CARD - THAT TAG HAS ONLY 21 "
         "SEGMENTS\n",
         "NO SEGMENT HAS AN ITAG OF     1"},
        {"a decimal comma that makes a field too many", kOpen + "GW 1 21 0 0 -.25 0 0 .25 0,001\nGE 0\nEN\n",
         "zuv2d: warning: deck line 3, card GW: \"0,001\" reads as two numbers: a comma separates fields, the "
         "decimal mark is a point\nzuv2d: deck line 3, card GW: TOO MANY FIELDS (10, AT MOST 9) - \"0,001\" IS TWO "
         "FIELDS: THE DECIMAL MARK IS A POINT, NOT A COMMA\n",
         " ***** CARD ERROR - TOO MANY FIELDS IN RECORD"},
    };
    // The checks are EXPECT, not ASSERT, so one failing row does not hide those after it, and the
    // row's name tells which deck failed.
    for (const Mistake& m : cases) {
        const Ran r = run(m.deck);
        EXPECT_EQ(r.status, zuv::kExitInput) << m.name;
        // Equality rather than a search also catches a second message or a wrong order, as in the
        // last row, where the warning must come before the stop.
        EXPECT_EQ(r.errors, m.stop) << m.name;
        EXPECT_NE(r.report.find(m.report), std::string::npos) << m.name;
    }
}

// A comma inside a number on a card of blank-separated fields is a slip
// that still reads (as two fields): a warning, and the run goes on; decks
// that separate their fields with commas, and commas between numbers that
// hold a point, are not warned.
TEST(Mistakes, ADecimalCommaIsWarned) {
    // The card reads as a frequency of 299 with a step of 8. With a count of 1 the step is never
    // taken, so the run ends normally, though not at the 299.8 MHz that was meant.
    const Ran comma = run(kDipole + "FR 0 1 0 0 299,8\nEX 0 1 11 0 1\nXQ\nEN\n");
    EXPECT_EQ(comma.status, 0);
    EXPECT_EQ(comma.errors, "zuv2d: warning: deck line 5, card FR: \"299,8\" reads as two numbers: a comma "
                            "separates fields, the decimal mark is a point\n");
    // In turn: commas between all the fields, a comma next to a number that already has its point,
    // and a comma followed by a blank.
    for (const char* sound : {"FR 0,1,0,0,299.8\n", "FR 0 1 0 0 299.8,0\n", "FR 0 1 0 0, 299.8\n"}) {
        const Ran r = run(kDipole + sound + "EX 0 1 11 0 1\nXQ\nEN\n");
        EXPECT_EQ(r.status, 0) << sound;
        EXPECT_EQ(r.errors, "") << sound;
    }
}

// The SZ card reads in either case, as every other card does.
TEST(Mistakes, ALowerCaseSzCardIsTheSzCard) {
    const Ran lower = run("CE\nsz 30 0\nGW 1 21 0 0 -.25 0 0 .25 .001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 11 0 1\nXQ\nEN\n");
    const Ran upper = run(kDipole + "FR 0 1 0 0 299.8\nEX 0 1 11 0 1\nXQ\nEN\n");
    EXPECT_EQ(lower.status, 0) << lower.errors;
    EXPECT_EQ(lower.errors, "");
    // Two reports that both broke off early could also be equal; this shows that the run got as
    // far as its results.
    EXPECT_NE(lower.report.find("ANTENNA INPUT PARAMETERS"), std::string::npos);
    // EXPECT_TRUE on the comparison keeps a failure from printing both whole reports.
    EXPECT_TRUE(zuv::test::untimed(lower.report) == zuv::test::untimed(upper.report));
}

// The Sommerfeld grid file, missing or made for another ground: the stop
// says which ground each is for, and both ways to a grid that fits.
class InTempDir : public ::testing::Test {
protected:
    // The grid file is looked up in the working directory, so each test moves the whole process
    // into an empty one of its own.
    void SetUp() override {
        home_ = fs::current_path();
        // The process number keeps test programs running side by side out of each other's
        // directory.
        dir_ = fs::temp_directory_path() / ("zuv_mistakes_" + std::to_string(::getpid()));
        // Clears what an interrupted run with the same process number may have left, since a stray
        // grid file would defeat the missing-file test. A directory that does not exist is no
        // error here.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override {
        // Leave before deleting: otherwise the process would stand in a removed directory, and
        // later relative paths would fail.
        fs::current_path(home_);
        fs::remove_all(dir_);
    }
    fs::path home_, dir_;
};

const std::string kOverGround =
    kOpen + "GW 1 11 0 0 1 0 0 1.5 .001\nGE 1\nGN 2 0 0 0 13 .005\nFR 0 1 0 0 13\nEX 0 1 6 0 1\nXQ\nEN\n";

TEST_F(InTempDir, AMissingGridFileNamesItsTwoCures) {
    const Ran r = run(kOverGround);
    EXPECT_EQ(r.status, zuv::kExitInput);
    EXPECT_EQ(r.errors, "zuv2d: deck line 8, card XQ: THE SOMMERFELD GROUND (GN 2) READS ITS GRID FROM SOM2D.ZUV IN "
                        "THE WORKING DIRECTORY, WHICH CANNOT BE OPENED: MAKE IT WITH zuv2d-somgrid 13 0.005 13, OR "
                        "RUN WITH --ground-grid=auto TO COMPUTE THE GRID IN MEMORY\n");
    EXPECT_NE(r.report.find(" ERROR OPENING SOMMERFELD GROUND FILE - SOM2D.ZUV"), std::string::npos);
}

TEST_F(InTempDir, AGridFileForAnotherFrequencyNamesBothGrounds) {
    // the grid of the same ground at 10 MHz
    zuv::Ggrid grid;
    const double lambda = zuv::kLight / 10.0;
    // The imaginary part grows with the wavelength, so at 10 MHz it is 1.3 times its value at the
    // deck's 13 MHz, while the real part is 13 for both. The frequency alone makes the grids
    // differ.
    zuv::ground::make_grid(zuv::cplx(13.0, -0.005 * zuv::kSigmaFactor * lambda), grid);
    {
        // The inner block closes the stream, so the grid is fully written out before the run opens
        // it.
        std::ofstream f(zuv::ground::kGridFileName, std::ios::binary);
        // ASSERT, because without a complete file the run would stop for a different reason and
        // the checks below would mislead.
        ASSERT_TRUE(zuv::ground::write_grid(f, grid));
    }
    const Ran r = run(kOverGround);
    EXPECT_EQ(r.status, zuv::kExitInput);
    EXPECT_EQ(r.errors, "zuv2d: deck line 5, card GN: SOM2D.ZUV WAS MADE FOR ANOTHER GROUND: RELATIVE DIELECTRIC "
                        "CONSTANT 13 WITH 0.005 S/M AT 10 MHZ; THE DECK ASKS FOR 13 WITH 0.005 S/M AT 13 MHZ: MAKE "
                        "ITS GRID WITH zuv2d-somgrid 13 0.005 13, OR RUN WITH --ground-grid=auto\n");
    EXPECT_NE(r.report.find(" COMPLEX DIELECTRIC CONSTANT FROM FILE IS"), std::string::npos);
}

}  // namespace
