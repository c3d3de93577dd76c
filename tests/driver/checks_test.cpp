// Checks of the model: warnings on standard error for models the method
// cannot solve well, never a change of the report, and silence with --quiet.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "driver/checks.hpp"
#include "driver/entry.hpp"
#include "testutil.hpp"

namespace {

using Ran = zuv::test::RunOutcome;

// Both deck helpers, run and run_deck, take their options from here, so a run with checks and its
// quiet twin differ in the quiet flag alone.
zuv::Options quietly(bool quiet) {
    zuv::Options o;
    o.quiet = quiet;
    return o;
}

// Builds a full deck around the two fragments: the geometry goes between SZ and GE, the control
// cards between FR and XQ. Nothing is inserted between cards, so each fragment must end its last
// card with a newline. The single FR card fixes 299.8 MHz, which lets the geometry be read
// directly in wavelengths.
Ran run(const std::string& geometry, const std::string& control, bool quiet = false) {
    return zuv::test::run_deck_text("CE\nSZ 60 0\n" + geometry + "GE\nFR 0 1 0 0 299.8\n" + control + "XQ\nEN\n",
                                    quietly(quiet));
}

using zuv::test::untimed;

// One model and the message it should give. The figures in the messages follow from the geometry:
// 3 segments on a 0.5 m wire are 0.5 / 3 = 0.167 wavelengths each, the first is named and the rest
// are counted as "2 more". Changing a GW card therefore means working out its message again.
struct Case {
    const char* name;
    const char* geometry;
    const char* control;
    // Must not be null, since the test reads its first character to tell the two kinds of case
    // apart.
    const char* warning;  // a part of the warning expected, or "" for none
};

// A wavelength is 1 m at 299.8 MHz.
const Case kCases[] = {
    {"half-wave dipole of 21 segments", "GW 1 21 0 0 -.25 0 0 .25 .001\n", "EX 0 1 11 0 1\n", ""},
    {"segments of exactly a tenth of a wavelength", "GW 1 5 0 0 -.25 0 0 .25 .001\n", "EX 0 1 3 0 1\n", ""},
    {"segments of a sixth of a wavelength", "GW 1 3 0 0 -.25 0 0 .25 .001\n", "EX 0 1 2 0 1\n",
     "segment 1 (tag 1) at 299.8 MHz is 0.167 wavelengths long (and 2 more): longer than a tenth"},
    {"a segment of 0.8 wavelengths", "GW 1 1 0 0 -.4 0 0 .4 .001\n", "EX 0 1 1 0 1\n",
     "the results are meaningless"},
    {"segments shorter than their radius", "GW 1 9 0 0 -.005 0 0 .005 .01\n", "EX 0 1 5 0 1\n",
     "is only 0.111 radii long (and 8 more): shorter than twice its radius, the thin-wire approximation fails"},
    {"segments of 3 radii", "GW 1 21 0 0 -.25 0 0 .25 .0075\n", "EX 0 1 11 0 1\n",
     "the extended thin-wire kernel (EK card) is more accurate"},
    {"segments of 3 radii with the extended kernel", "GW 1 21 0 0 -.25 0 0 .25 .0075\n", "EK\nEX 0 1 11 0 1\n",
     ""},
    {"a radius of 0.03 wavelengths", "GW 1 7 0 0 -.35 0 0 .35 .03\n", "EX 0 1 4 0 1\n",
     "has a radius of 0.03 wavelengths (and 6 more): above a hundredth of a wavelength"},
    {"joined segments of 0.1 and 0.01 wavelengths", "GW 1 5 0 0 -.25 0 0 .25 .001\nGW 2 1 0 0 .25 0 0 .26 .001\n",
     "EX 0 1 3 0 1\n", "segments 5 and 6 (joined) differ in length by a factor of 10"},
    {"a negative resistance load", "GW 1 21 0 0 -.25 0 0 .25 .001\n", "EX 0 1 11 0 1\nLD 4 1 11 11 -50 0\n",
     "percent: above 100 percent, a network or load gives power"},
    // a load of more negative resistance than the dipole's radiation
    // resistance: the source takes power in, the efficiency is below 0
    {"a load of negative resistance beyond the radiation resistance", "GW 1 21 0 0 -.25 0 0 .25 .001\n",
     "EX 0 1 11 0 1\nLD 4 1 11 11 -100 0\n", "percent: below 0, the source takes power in"},
};

TEST(ModelChecks, WarnOnStandardErrorLeavingTheReportAlone) {
    for (const Case& c : kCases) {
        const Ran r = run(c.geometry, c.control);
        // A warning leaves the status at 0. An ASSERT ends the whole test, so the cases after a
        // failing one are not run.
        ASSERT_EQ(r.status, 0) << c.name << r.report;
        // Here the error stream must be completely empty, so a message from an unrelated check
        // fails the case too. The quiet run is skipped, as there is nothing to silence.
        if (*c.warning == '\0') {
            EXPECT_EQ(r.errors, "") << c.name;
            continue;
        }
        // The prefix is looked for separately because the expected parts are taken from the middle
        // of a message.
        EXPECT_NE(r.errors.find(std::string("zuv2d: warning: ")), std::string::npos) << c.name;
        EXPECT_NE(r.errors.find(c.warning), std::string::npos) << c.name << ":\n" << r.errors;
        // --quiet: no warning, and the same report (apart from the times)
        const Ran q = run(c.geometry, c.control, true);
        EXPECT_EQ(q.errors, "") << c.name;
        // Compared inside EXPECT_TRUE, so a failure prints the case name and not two whole
        // reports.
        EXPECT_TRUE(untimed(q.report) == untimed(r.report)) << c.name;
    }
}

// The wire has segments of 0.5 / 3 = 0.167 m. In the second sweep the wavelength is 2.998 m at 100
// MHz, giving 0.056 wavelengths, which is fine; at 200 MHz it is 1.499 m, giving 0.111, which is
// above a tenth. So 200 MHz is the first frequency to be named.
TEST(ModelChecks, OneWarningOfAKindPerStructure) {
    // Long segments at every frequency of a sweep; and long segments from
    // the second frequency on, where the frequencies of a sweep may be
    // computed side by side: said once each time, for the first frequency
    // that has them.
    const struct {
        const char* fr;
        const char* first;
    } sweeps[] = {{"FR 0 3 0 0 299.8 10\n", "at 299.8 MHz"}, {"FR 0 6 0 0 100 100\n", "at 200 MHz"}};
    for (const auto& s : sweeps) {
        // The deck is put together here because run() always writes its own FR card with one
        // frequency.
        std::istringstream in(std::string("CE\nSZ 10 0\nGW 1 3 0 0 -.25 0 0 .25 .001\nGE\n") + s.fr +
                              "EX 0 1 2 0 1\nXQ\nEN\n");
        std::ostringstream rep, con, err;
        ASSERT_EQ(zuv::driver::run_program(in, rep, con, err, zuv::driver::Routines{}, zuv::Options{}), 0);
        const std::string e = err.str();
        // Needed before the next check: find and rfind also agree when the text is absent, as both
        // then return npos.
        EXPECT_NE(e.find("longer than a tenth"), std::string::npos) << s.fr;
        EXPECT_EQ(e.find("longer than a tenth"), e.rfind("longer than a tenth")) << e;
        EXPECT_NE(e.find(s.first), std::string::npos) << e;
    }
}

// A radiated power below zero cannot come from a valid model (a solution
// whose structure loss exceeds its input).
TEST(ModelChecks, NegativeRadiatedPower) {
    // No deck is solved. The power budget is put straight into the results and check_power is
    // called alone, so the 299.8 MHz in the message is the frequency of a run that has read no FR
    // card.
    zuv::test::StringRun sr;
    std::ostringstream err;
    // Must be set before check_power, whose message is read back from this stream.
    sr.run.errors = &err;
    // The figures agree with each other: 1.0 mW input less 1.2 mW lost in the structure leaves
    // -0.2 mW radiated, an efficiency of -20 percent.
    sr.run.results.solution().power = zuv::results::PowerBudget{1.0e-3, -2.0e-4, 1.2e-3, 0.0, -20.0};
    zuv::driver::check_power(sr.run);
    EXPECT_NE(err.str().find("radiated power at 299.8 MHz is negative (-0.0002 W of 0.001 W input): the model is not valid"),
              std::string::npos)
        << err.str();
}

}  // namespace

namespace {

Ran run_deck(const std::string& body, bool quiet = false) {
    return zuv::test::run_deck_text("CE\nSZ 90 0\n" + body + "EN\n", quietly(quiet));
}

// A pair of decks that differ in the fault and in what its cure needs. Segments are numbered
// through the whole deck: with two crossing wires of 21 segments, the middle one of the second
// wire is 21 + 11 = 32.
struct Twin {
    const char* name;
    const char* faulty;  // the deck from the geometry on
    const char* sound;   // its twin without the fault
    // Distances are given in radii: axes 0.002 m apart with a radius of 0.001 m are "2 radii
    // apart".
    const char* said;    // a part of the warning or note for the faulty one
};

// A wavelength is 1 m at 299.8 MHz; the wires are 1 mm thick.
const Twin kTwins[] = {
    {"monopole standing on the ground without the image joined",
     "GW 1 21 0 0 0 0 0 .25 .001\nGE 0\nGN 1\nFR 0 1 0 0 299.8\nEX 0 1 1 0 1\nXQ\n",
     "GW 1 21 0 0 0 0 0 .25 .001\nGE 1\nGN 1\nFR 0 1 0 0 299.8\nEX 0 1 1 0 1\nXQ\n",
     "a wire end of segment 1 (tag 1, GW card on deck line 3) lies on the ground (within a radius of z = 0) but "
     "the GE card on deck line 4 (flag 0) does not join it to its image"},
    {"ground plane declared, no ground in the solution",
     "GW 1 21 0 0 0 0 0 .25 .001\nGE 1\nFR 0 1 0 0 299.8\nEX 0 1 1 0 1\nXQ\n",
     "GW 1 21 0 0 0 0 0 .25 .001\nGE 1\nGN 1\nFR 0 1 0 0 299.8\nEX 0 1 1 0 1\nXQ\n",
     "the GE card on deck line 4 (flag 1) declares a ground plane, but this solution has no ground"},
    {"ground plane declared, ground taken away by GN -1",
     "GW 1 21 0 0 0 0 0 .25 .001\nGE 1\nGN 1\nGN -1\nFR 0 1 0 0 299.8\nEX 0 1 1 0 1\nXQ\n",
     "GW 1 21 0 0 0 0 0 .25 .001\nGE 1\nGN -1\nGN 1\nFR 0 1 0 0 299.8\nEX 0 1 1 0 1\nXQ\n",
     "is tied to an image that is not there"},
    {"dipole through the ground",
     "GW 1 21 0 0 -.1 0 0 .4 .001\nGE 0\nGN 1\nFR 0 1 0 0 299.8\nEX 0 1 11 0 1\nXQ\n",
     "GW 1 21 0 0 .1 0 0 .6 .001\nGE 0\nGN 1\nFR 0 1 0 0 299.8\nEX 0 1 11 0 1\nXQ\n",
     "segment 1 (tag 1, GW card on deck line 3) reaches 0.1 m below the ground"},
    {"a GW card given twice",
     "GW 1 21 0 0 -.25 0 0 .25 .001\nGW 2 21 0 0 -.25 0 0 .25 .001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 11 0 1\nXQ\n",
     "GW 1 21 0 0 -.25 0 0 .25 .001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 11 0 1\nXQ\n",
     "GW card on deck line 4) lie on the same place (and 20 more pairs)"},
    {"wires 2 radii apart (20 radii in the twin)",
     "GW 1 21 0 0 -.25 0 0 .25 .001\nGW 2 21 .002 0 -.25 .002 0 .25 .001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 11 0 1\nXQ\n",
     "GW 1 21 0 0 -.25 0 0 .25 .001\nGW 2 21 .02 0 -.25 .02 0 .25 .001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 11 0 1\nXQ\n",
     "are 2 radii apart (axis to axis)"},
    {"wires crossing without a junction (with one in the twin)",
     "GW 1 21 0 0 -.25 0 0 .25 .001\nGW 2 21 -.25 0 0 .25 0 0 .001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 11 0 1\nXQ\n",
     "GW 1 10 0 0 -.25 0 0 0 .001\nGW 2 10 0 0 0 0 0 .25 .001\nGW 3 10 -.25 0 0 0 0 0 .001\nGW 4 10 0 0 0 .25 0 0 "
     ".001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 10 0 1\nXQ\n",
     "segment 11 (tag 1, GW card on deck line 3) and segment 32 (tag 2, GW card on deck line 4) cross away from "
     "their ends without a junction"},
    {"a wire ending on the side of another",
     "GW 1 21 0 0 -.25 0 0 .25 .001\nGW 2 10 0 0 0 .25 0 0 .001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 11 0 1\nXQ\n",
     "GW 1 10 0 0 -.25 0 0 0 .001\nGW 2 10 0 0 0 0 0 .25 .001\nGW 3 10 0 0 0 .25 0 0 .001\nGE 0\nFR 0 1 0 0 "
     "299.8\nEX 0 1 10 0 1\nXQ\n",
     "touch (an end of one on the other) away from their ends without a junction"},
    {"ends half a radius apart",
     "GW 1 10 0 0 -.25 0 0 -.0005 .001\nGW 2 10 0 0 0 0 0 .25 .001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 10 0 1\nXQ\n",
     "GW 1 10 0 0 -.25 0 0 0 .001\nGW 2 10 0 0 0 0 0 .25 .001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 10 0 1\nXQ\n",
     "the ends of segment 10 (tag 1, GW card on deck line 3) and segment 11 (tag 2, GW card on deck line 4) are "
     "0.5 radii apart but not joined"},
    {"segments too long, named with their card",
     "GW 1 9 0 0 0 0 0 .25 .001\nGW 2 3 1 0 -.25 1 0 .25 .001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 5 0 1\nXQ\n",
     "GW 1 9 0 0 0 0 0 .25 .001\nGW 2 9 1 0 -.25 1 0 .25 .001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 5 0 1\nXQ\n",
     "segment 10 (tag 2) at 299.8 MHz is 0.167 wavelengths long (and 2 more): longer than a tenth of a wavelength, "
     "the current is poorly resolved (use more segments); segment 10 comes from the GW card on deck line 4"},
    {"nothing excited", "GW 1 21 0 0 -.25 0 0 .25 .001\nGE 0\nFR 0 1 0 0 299.8\nXQ\nRP 0 3 1 1000 0 0 45 0\n",
     "GW 1 21 0 0 -.25 0 0 .25 .001\nGE 0\nFR 0 1 0 0 299.8\nEX 1 1 1 0 90 0 0\nXQ\nRP 0 3 1 1000 0 0 45 0\n",
     "zuv2d: note: nothing drives the structure"},
};

// A new pair needs a sound deck that passes every check, and a faulty one that sets off a single
// message.
TEST(ModelChecks, TheFaultyTwinIsWarnedTheSoundOneNot) {
    for (const Twin& t : kTwins) {
        const Ran sound = run_deck(t.sound);
        EXPECT_EQ(sound.status, 0) << t.name << sound.errors;
        // Guards against false alarms: the sound deck may not cause even a note.
        EXPECT_EQ(sound.errors, "") << t.name;
        const Ran faulty = run_deck(t.faulty);
        EXPECT_EQ(faulty.status, 0) << t.name << faulty.errors;
        // EXPECT, not ASSERT, so one failing pair does not hide the results of the pairs after it.
        EXPECT_NE(faulty.errors.find(t.said), std::string::npos) << t.name << ":\n" << faulty.errors;
        // said once, and the report is the one without the checks
        EXPECT_EQ(faulty.errors.find("zuv2d: "), faulty.errors.rfind("zuv2d: ")) << t.name << faulty.errors;
        // The faulty deck is run again in quiet mode, which must silence notes as well as
        // warnings: the pair with nothing excited gives a note.
        const Ran quiet = run_deck(t.faulty, true);
        EXPECT_EQ(quiet.errors, "") << t.name;
        EXPECT_TRUE(untimed(quiet.report) == untimed(faulty.report)) << t.name;
    }
}

}  // namespace
