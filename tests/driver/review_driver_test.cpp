// Driver faults found in review: stale network matrices, source lists that
// outlive their structure, an execute card swallowed after GD, frequencies
// without a wavelength, and the selection of the charge-density table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "driver/entry.hpp"
#include "driver/report_solution.hpp"
#include "driver_fakes.hpp"
#include "testutil.hpp"

using zuv::test::deck_with;
using zuv::test::FakeChain;
using zuv::test::FakeRun;
using zuv::test::occurrences;

// A network entry added after a solution (XQ 1 leaves the list open)
// changes the network equations: the next solution must rebuild the
// network matrix instead of reusing the one of the shorter list.
TEST(ReviewDriver, EveryNetworkEntryInvalidatesTheNetworkMatrix) {
    for (const char* second : {"NT 1 3 1 4 0 1 0 0 0 1\n", "TL 1 3 1 4 50\n"}) {
        zuv::test::StringRun sr(deck_with("EX 0 1 3 0 1\nNT 1 1 1 2 0 1 0 0 0 1\nXQ 1\n" + std::string(second) +
                                          "XQ\nEN\n"));
        FakeChain chain;
        zuv::driver::Routines rt = chain.routines();
        std::vector<int> solved;  // NETSOLVED and NNETWK seen by each network solution
        const auto netwk = rt.netwk;
        rt.netwk = [&](zuv::Run& run) {
            solved.push_back(run.netcx.NETSOLVED * 100 + run.netcx.NNETWK);
            netwk(run);
        };
        zuv::driver::structure(sr.run, rt);
        EXPECT_EQ(solved, (std::vector<int>{1, 2})) << second;  // both unsolved: 0 x 100 + count
    }
}

// The source lists belong to their structure: after NX a deck that
// executes without an EX card has no sources (the old ones named segments
// that may not exist any more).
TEST(ReviewDriver, SourcesDoNotCarryOverToTheNextStructure) {
    FakeRun fr;
    std::vector<int> sources;
    zuv::driver::Routines rt = fr.chain.routines();
    const auto etmns = rt.etmns;
    rt.etmns = [&](zuv::Run& run, double a, double b, double c, double d, double e, double f, int t) {
        sources.push_back(run.vsorc.NAPPSRC * 100 + run.vsorc.NSLPSRC);
        etmns(run, a, b, c, d, e, f, t);
    };
    const std::string deck = deck_with("EX 0 1 5 0 1\nEX 5 1 4 0 1\nXQ\nNX\n") +
                             "CE SECOND\nSZ 20 0\nGW 1 5 0 0 -.25 0 0 .25 .001\nGE\nXQ\nEN\n";
    std::istringstream in(deck);
    std::ostringstream rep, con;
    ASSERT_EQ(zuv::driver::run_program(in, rep, con, rt), 0) << con.str();
    EXPECT_EQ(sources, (std::vector<int>{101, 0}));
}

// GD only stores the far-field ground: an XQ right after it is carried out.
// After a card that has executed (RP, XQ, NE with one frequency) it is not.
TEST(ReviewDriver, ExecuteCardAfterGdIsCarriedOut) {
    struct Case {
        const char* cards;
        int solutions;
    } cases[] = {
        {"GN 0 0 0 0 10 0.01\nEX 0 1 3 0 1\nGD 0 0 0 0 5 0.001 10 1\nXQ\n", 1},
        {"GN 0 0 0 0 10 0.01\nEX 0 1 3 0 1\nGD 0 0 0 0 5 0.001 10 1\nRP 0 5 1\nXQ\n", 1},
        {"EX 0 1 3 0 1\nXQ\nGD 0 0 0 0 5 0.001 10 1\nXQ\n", 1},
        {"EX 0 1 3 0 1\nNE 0 1 1 1\nXQ\n", 1},
    };
    for (const Case& c : cases) {
        FakeRun fr;
        ASSERT_EQ(fr.run(deck_with(std::string(c.cards) + "EN\n")), 0) << c.cards << fr.console;
        EXPECT_EQ(fr.chain.count("netwk"), c.solutions) << c.cards;
    }
}

// A frequency of zero or below, given on the FR card or reached by the
// stepping, stops the run with a message before anything is scaled by it.
TEST(ReviewDriver, NonPositiveFrequencyStopsTheRun) {
    struct Case {
        const char* fr;
        int done;  // frequencies solved before the stop
        const char* value;
    } cases[] = {
        {"FR 0 1 0 0 0\n", 0, "FREQUENCY= 0.00000E+00 MHZ IS NOT A POSITIVE FREQUENCY - RUN STOPPED"},
        {"FR 0 1 0 0 -10\n", 0, "FREQUENCY=-1.00000E+01 MHZ IS NOT A POSITIVE FREQUENCY - RUN STOPPED"},
        {"FR 0 4 0 0 10 -5\n", 2, "FREQUENCY= 0.00000E+00 MHZ IS NOT A POSITIVE FREQUENCY - RUN STOPPED"},
        {"FR 1 3 0 0 10 0\n", 1, "FREQUENCY= 0.00000E+00 MHZ IS NOT A POSITIVE FREQUENCY - RUN STOPPED"},
    };
    for (const Case& c : cases) {
        FakeRun fr;
        EXPECT_EQ(fr.run(deck_with(std::string(c.fr) + "EX 0 1 3 0 1\nXQ\nEN\n")), 1) << c.fr;
        EXPECT_EQ(fr.chain.count("cmset"), c.done) << c.fr;
        EXPECT_EQ(occurrences(fr.report, "- FREQUENCY -"), c.done) << c.fr;
        EXPECT_NE(fr.report.find(std::string("\n          ") + c.value), std::string::npos) << c.fr << fr.report;
        EXPECT_EQ(fr.report.find("RUN TIME"), std::string::npos);
    }
}

// PQ with a negative choice other than -2 and a segment range lists that
// range; only -2 (or a first segment of 0) lists every segment.  The table
// is printed whenever charges are asked for, also for a structure of
// patches only (then without lines).
TEST(ReviewDriver, ChargeTableSelection) {
    struct Case {
        const char* pq;
        std::vector<int> listed;
    } cases[] = {
        {"PQ -3 0 2 3\n", {2, 3}},
        {"PQ -3 0 0 0\n", {1, 2, 3, 4, 5}},
        {"PQ 0 2 1 1\n", {4}},
    };
    for (const Case& c : cases) {
        FakeRun fr;
        fr.chain.ntag2 = 2;  // segments 4 and 5 carry tag 2
        ASSERT_EQ(fr.run(deck_with(std::string(c.pq) + "PT -1\nEX 0 1 3 0 1\nXQ\nEN\n")), 0) << fr.console;
        const std::string& r = fr.report;
        const auto at = r.find("- - - CHARGE DENSITIES - - -");
        ASSERT_NE(at, std::string::npos) << c.pq;
        const std::string table = r.substr(at, r.find("POWER BUDGET", at) - at);
        for (int i = 1; i <= 5; ++i) {
            char head[16];
            std::snprintf(head, sizeof head, "\n %5d%5d ", i, i > 3 ? 2 : 1);
            const bool want = std::find(c.listed.begin(), c.listed.end(), i) != c.listed.end();
            EXPECT_EQ(occurrences(table, head), want ? 1 : 0) << c.pq << " segment " << i;
        }
    }

    FakeRun pat;  // patches only
    pat.chain.nseg = 0;
    pat.chain.npat = 1;
    ASSERT_EQ(pat.run("CE\nSZ 0 1\nGE\nPQ 0\nEX 1 1 1 0 0 0 0\nXQ\nEN\n"), 0) << pat.console;
    EXPECT_EQ(occurrences(pat.report, "- - - CHARGE DENSITIES - - -"), 1);
    EXPECT_EQ(occurrences(pat.report, "SURFACE PATCH CURRENTS"), 1);
    EXPECT_EQ(occurrences(pat.report, "CURRENTS AND LOCATION"), 0);
}

// A finite ground without its constants (dielectric constant and
// conductivity 0) has no surface impedance; the run stops with a message
// instead of filling the matrix with NaN.  A perfect ground needs none.
TEST(ReviewDriver, FiniteGroundWithoutConstantsStops) {
    FakeRun bad;
    EXPECT_EQ(bad.run(deck_with("GN 0\nEX 0 1 3 0 1\nXQ\nEN\n")), 1);
    EXPECT_NE(bad.report.find("\n ERROR - THE GROUND HAS A COMPLEX DIELECTRIC CONSTANT OF ZERO"), std::string::npos)
        << bad.report;
    EXPECT_EQ(bad.chain.count("cmset"), 0);

    FakeRun perfect;
    EXPECT_EQ(perfect.run(deck_with("GN 1\nEX 0 1 3 0 1\nXQ\nEN\n")), 0) << perfect.console;
    EXPECT_EQ(perfect.chain.count("cmset"), 1);
}
