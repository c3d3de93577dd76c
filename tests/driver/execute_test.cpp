// The execution sequence: which stages run for which cards, in which order,
// and what is printed between them (checked with stand-in routines).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/entry.hpp"
#include "driver_fakes.hpp"
#include "ground/grid_bytes.hpp"
#include "testutil.hpp"

namespace fs = std::filesystem;
using zuv::test::deck_with;
using zuv::test::FakeChain;
using zuv::test::FakeRun;
using zuv::test::grid_record;
using zuv::test::occurrences;

namespace {

// The calls of the computing routines, isegno left out.
std::vector<std::string> stages(const FakeChain& c) {
    std::vector<std::string> v;
    for (const auto& s : c.calls)
        if (s != "isegno" && s != "datagn") v.push_back(s.rfind("etmns", 0) == 0 ? "etmns" : s);
    return v;
}

using Calls = std::vector<std::string>;

}  // namespace

TEST(Execute, TwoFrequenciesEachWithTheirOwnSections) {
    FakeRun fr;
    ASSERT_EQ(fr.run(deck_with("FR 0 2 0 0 10 5\nEX 0 1 3 0 1\nXQ\nEN\n")), 0) << fr.console;
    EXPECT_EQ(stages(fr.chain), (Calls{"fblock", "cmset", "factrs", "etmns", "netwk", "cmset", "factrs", "etmns",
                                       "netwk"}));
    const std::string& r = fr.report;
    EXPECT_EQ(occurrences(r, "- - - - - - FREQUENCY - - - - - -"), 2);
    EXPECT_NE(r.find("FREQUENCY= 1.0000E+01 MHZ"), std::string::npos) << r;
    EXPECT_NE(r.find("FREQUENCY= 1.5000E+01 MHZ"), std::string::npos);
    EXPECT_NE(r.find("WAVELENGTH= 2.9980E+01 METERS"), std::string::npos);
    for (const char* s : {"THIS STRUCTURE IS NOT LOADED", "FREE SPACE", "- - - MATRIX TIMING - - -",
                          "CURRENTS AND LOCATION", "- - - POWER BUDGET - - -",
                          "APPROXIMATE INTEGRATION EMPLOYED FOR SEGMENTS MORE THAN   1.000 WAVELENGTHS APART"})
        EXPECT_EQ(occurrences(r, s), 2) << s;
    // each frequency in order: header, loading, environment, timing, currents
    const auto f2 = r.find("FREQUENCY= 1.5000E+01");
    EXPECT_LT(r.find("POWER BUDGET"), f2);
    EXPECT_LT(f2, r.rfind("MATRIX TIMING"));
    EXPECT_EQ(occurrences(r, "\n                        FILL="), 2);
}

TEST(Execute, FrequencySteppingLinearAndMultiplicative) {
    struct Case {
        const char* fr;
        std::vector<const char*> heads;
    } cases[] = {
        {"FR 0 3 0 0 100 25\n", {"1.0000E+02", "1.2500E+02", "1.5000E+02"}},
        {"FR 1 4 0 0 10 2\n", {"1.0000E+01", "2.0000E+01", "4.0000E+01", "8.0000E+01"}},
        {"FR 7 2 0 0 10 3\n", {"1.0000E+01", "1.3000E+01"}},  // any other kind steps linearly
    };
    for (const Case& c : cases) {
        FakeRun fr;
        ASSERT_EQ(fr.run(deck_with(std::string(c.fr) + "EX 0 1 1 0 1\nXQ\nEN\n")), 0);
        std::size_t at = 0;
        for (const char* h : c.heads) {
            at = fr.report.find(std::string("FREQUENCY= ") + h + " MHZ", at);
            EXPECT_NE(at, std::string::npos) << c.fr << h;
        }
        EXPECT_EQ(occurrences(fr.report, "- FREQUENCY -"), static_cast<int>(c.heads.size()));
    }
}

TEST(Execute, GeometryIsScaledFromTheSavedMetres) {
    zuv::test::StringRun sr(deck_with("FR 1 3 0 0 299.8 2\nEX 0 1 1 0 1\nXQ\nEN\n"));
    FakeChain chain;
    zuv::driver::structure(sr.run, chain.routines());
    const zuv::Run& r = sr.run;
    // last frequency 4 x 299.8 MHz: 4 wavelengths per metre
    const double s = r.save.FREQMHZ / static_cast<double>(299.8f);
    EXPECT_NEAR(s, 4.0, 1e-6);
    for (int i = 1; i <= r.data.NSEG; ++i) {
        const double zm = -0.25 + (i - 0.5) * 0.1;
        EXPECT_EQ(r.data.Z(i), static_cast<double>(static_cast<float>(zm)) * s) << i;
        EXPECT_EQ(r.data.SI(i), static_cast<double>(0.1f) * s);
        EXPECT_EQ(r.data.BI(i), static_cast<double>(1.0e-3f) * s);
    }
    EXPECT_EQ(r.prog.NFREQ, 1) << "after a sweep the last frequency is kept";
    EXPECT_EQ(r.prog.KFREQ, 1);
}


// A patch area scales by the square of the factor, formed once: area x
// (s x s), the same product as every other area in wavelengths.  At
// 123.4 MHz the saved 0.01 square metre rounds differently as
// (area x s) x s, so the test tells the two apart.
TEST(Execute, PatchAreasAreScaledByTheSquaredFactor) {
    zuv::test::StringRun sr(deck_with("FR 0 1 0 0 123.4\nEX 0 1 1 0 1\nXQ\nEN\n"));
    FakeChain chain;
    chain.npat = 2;
    zuv::driver::structure(sr.run, chain.routines());
    const zuv::Run& r = sr.run;
    const double s = r.save.FREQMHZ / static_cast<double>(299.8f);
    const double a = static_cast<double>(0.01f);
    ASSERT_NE(a * s * s, a * (s * s)) << "the case does not tell the two roundings apart";
    for (int p = 1; p <= r.data.NPAT; ++p) {
        const int k = r.data.NDIM + 1 - p;
        EXPECT_EQ(r.data.BI(k), a * (s * s)) << p;
        EXPECT_EQ(r.data.X(k), static_cast<double>(static_cast<float>(0.1 * p)) * s) << p;
    }
}
TEST(Execute, PatternAfterTheCurrentsDoesNotSolveAgain) {
    FakeRun fr;
    ASSERT_EQ(fr.run(deck_with("EX 0 1 3 0 1\nXQ\nRP 0 19 1 1000 0 0 5 0\nXQ\nEN\n")), 0);
    EXPECT_EQ(stages(fr.chain), (Calls{"fblock", "cmset", "factrs", "etmns", "netwk", "rdpat"}));
    EXPECT_EQ(occurrences(fr.report, "CURRENTS AND LOCATION"), 1);
    EXPECT_EQ(occurrences(fr.report, "- FREQUENCY -"), 1);
}

TEST(Execute, NewSourceReusesTheFactoredMatrix) {
    FakeRun fr;
    ASSERT_EQ(fr.run(deck_with("EX 0 1 3 0 1\nXQ\nEX 0 1 2 0 1\nXQ\nEN\n")), 0);
    EXPECT_EQ(stages(fr.chain),
              (Calls{"fblock", "cmset", "factrs", "etmns", "netwk", "etmns", "netwk"}));
    EXPECT_EQ(occurrences(fr.report, "MATRIX TIMING"), 1);
    EXPECT_EQ(occurrences(fr.report, "CURRENTS AND LOCATION"), 2);
}

TEST(Execute, NewLoadsRefillWithoutRescaling) {
    FakeRun fr;
    ASSERT_EQ(fr.run(deck_with("EX 0 1 3 0 1\nXQ\nLD 0 1 1 5 10\nXQ\nEN\n")), 0);
    EXPECT_EQ(stages(fr.chain), (Calls{"fblock", "cmset", "factrs", "etmns", "netwk", "load", "cmset", "factrs",
                                       "etmns", "netwk"}));
    EXPECT_EQ(occurrences(fr.report, "- FREQUENCY -"), 1) << "no new frequency header";
    EXPECT_EQ(occurrences(fr.report, "STRUCTURE IMPEDANCE LOADING"), 2);
    EXPECT_EQ(occurrences(fr.report, "THIS STRUCTURE IS NOT LOADED"), 1);
}

// WG before a solution fills and factors (with half the store kept for the
// later NGF solution), writes the file and goes back to the card loop
// without an excitation; after a solution it only writes the file.
TEST(Execute, NgfFileIsWrittenOnceTheMatrixIsFactored) {
    FakeRun fr;
    ASSERT_EQ(fr.run(deck_with("WG\nEX 0 1 3 0 1\nXQ\nWG\nEN\n")), 0);
    EXPECT_EQ(stages(fr.chain), (Calls{"fblock", "cmset", "factrs", "gfout", "etmns", "netwk", "gfout"}));
    EXPECT_EQ(occurrences(fr.report, "MATRIX TIMING"), 1);
    EXPECT_EQ(occurrences(fr.report, "CURRENTS AND LOCATION"), 1);
}

TEST(Execute, CardAfterAPatternXqIsStillSolved) {
    // XQ 1 leaves LASTCARD at 5, so the second EX joins the list; the list
    // has changed and must be solved again.
    zuv::test::StringRun sr(deck_with("EX 0 1 3 0 1\nXQ 1\nEX 0 1 2 0 1\nXQ\nEN\n"));
    FakeChain chain;
    zuv::driver::structure(sr.run, chain.routines());
    EXPECT_EQ(chain.count("netwk"), 2);
    EXPECT_EQ(sr.run.vsorc.NAPPSRC, 2);
}

TEST(Execute, NearFieldsAndPatternsByStage) {
    struct Case {
        const char* cards;
        Calls calls;
    } cases[] = {
        // NE after the currents: near fields only
        {"EX 0 1 3 0 1\nXQ\nNE 0 1 1 1\n", {"fblock", "cmset", "factrs", "etmns", "netwk", "nfpat"}},
        // RP, then RP again at stage 5: only the pattern
        {"EX 0 1 3 0 1\nRP 0 10 1\nRP 0 5 1\n",
         {"fblock", "cmset", "factrs", "etmns", "netwk", "rdpat", "rdpat"}},
        // XQ after RP does nothing
        {"EX 0 1 3 0 1\nRP 0 10 1\nXQ\n", {"fblock", "cmset", "factrs", "etmns", "netwk", "rdpat"}},
        // NE then XQ with one frequency: the NE has executed already
        {"EX 0 1 3 0 1\nNE 0 1 1 1\nXQ\n", {"fblock", "cmset", "factrs", "etmns", "netwk", "nfpat"}},
        // several frequencies: NE and RP wait for XQ, then run per frequency
        {"FR 0 2 0 0 10 1\nEX 0 1 3 0 1\nNE 0 1 1 1\nRP 0 10 1\nXQ\n",
         {"fblock", "cmset", "factrs", "etmns", "netwk", "nfpat", "rdpat", "cmset", "factrs", "etmns", "netwk",
          "nfpat", "rdpat"}},
        // coupling ports: couple after each solution
        {"CP 1 1 1 5\nEX 0 1 3 0 1\nXQ\n", {"fblock", "cmset", "factrs", "etmns", "netwk", "couple"}},
        // a new ground refills; KH too
        {"EX 0 1 3 0 1\nXQ\nGN 1\nXQ\nKH 0 0 0 0 0.1\nXQ\n",
         {"fblock", "cmset", "factrs", "etmns", "netwk", "cmset", "factrs", "etmns", "netwk", "cmset", "factrs",
          "etmns", "netwk"}},
    };
    for (const Case& c : cases) {
        FakeRun fr;
        ASSERT_EQ(fr.run(deck_with(std::string(c.cards) + "EN\n")), 0) << c.cards << fr.console;
        EXPECT_EQ(stages(fr.chain), c.calls) << c.cards;
    }
}

TEST(Execute, PlaneWaveSweepThetaFastest) {
    FakeRun fr;
    ASSERT_EQ(fr.run(deck_with("NT 1 1 1 5 0 1 0 0 0 1\nEX 1 3 2 0 10 30 0 20 45 0\nXQ\nEN\n")), 0) << fr.console;
    std::vector<double> theta;
    for (const auto& c : fr.chain.calls)
        if (c.rfind("etmns", 0) == 0) theta.push_back(std::stod(c.substr(8)) / 0.01745329252);
    ASSERT_EQ(theta.size(), 6u);
    const double expect[] = {10, 30, 50, 10, 30, 50};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(theta[i], expect[i], 1e-9) << i;
    EXPECT_EQ(fr.chain.count("etmns 1"), 6);
    EXPECT_EQ(fr.chain.count("cmset"), 1);
    EXPECT_EQ(occurrences(fr.report, "- - - NETWORK DATA - - -"), 1) << "first direction only";
    EXPECT_EQ(occurrences(fr.report, "PLANE WAVE"), 6);
    EXPECT_NE(fr.report.find("THETA=  50.00 DEG,  PHI=  75.00 DEG,  ETA=   0.00 DEG,  TYPE -LINEAR=  AXIAL RATIO= 0.000"),
              std::string::npos)
        << fr.report;
    EXPECT_EQ(occurrences(fr.report, "POWER BUDGET"), 0) << "no budget for a plane wave";

    // The card values are restored after the sweep.
    zuv::test::StringRun sr(deck_with("EX 1 3 2 0 10 30 0 20 45 0\nXQ\nEN\n"));
    FakeChain chain;
    zuv::driver::structure(sr.run, chain.routines());
    EXPECT_EQ(sr.run.fpat.EXCIT1, 10.0);
    EXPECT_EQ(sr.run.fpat.EXCIT2, 30.0);
}

TEST(Execute, ReceivingPatternOfASweep) {
    FakeRun fr;
    ASSERT_EQ(fr.run(deck_with("PT 2 1 2 2\nEX 1 3 2 0 0 0 0 30 90 0\nXQ\nEN\n")), 0) << fr.console;
    const std::string& r = fr.report;
    EXPECT_EQ(occurrences(r, "RECEIVING PATTERN PARAMETERS"), 1);
    EXPECT_EQ(occurrences(r, "PLANE WAVE"), 0) << "the excitation lines are left out";
    EXPECT_EQ(occurrences(r, "- - - EXCITATION - - -"), 0);
    // current (1e-3 - 2e-3 j) per wavelength at 1 m: |I| = 2.2361E-03, phase -63.43
    EXPECT_NE(r.find("\n            60.00     90.00     2.2361E-03    -63.43        2"), std::string::npos) << r;
    EXPECT_EQ(occurrences(r, "2.2361E-03    -63.43        2"), 6);
    EXPECT_NE(r.find("NORMALIZED RECEIVING PATTERN"), std::string::npos);
    EXPECT_NE(r.find("NORMALIZATION FACTOR= 2.2361E-03"), std::string::npos);
    EXPECT_NE(r.find("SEGMENT NO.=    2"), std::string::npos);
    EXPECT_NE(r.find("\n                      60.00     90.00       0.00     1.0000E+00"), std::string::npos);
    EXPECT_EQ(occurrences(r, "0.00     1.0000E+00"), 6);
}

TEST(Execute, ReceivingPatternIsCutAt200Directions) {
    FakeRun fr;
    ASSERT_EQ(fr.run(deck_with("PT 3 1 2 2\nEX 1 12 20 0 0 0 0 5 5 0\nXQ\nEN\n")), 0);
    EXPECT_EQ(fr.chain.count("etmns"), 240);
    EXPECT_EQ(occurrences(fr.report, "RECEIVING PATTERN STORAGE TOO SMALL,ARRAY TRUNCATED"), 1);
    EXPECT_EQ(occurrences(fr.report, "0.00     1.0000E+00"), 200);
    EXPECT_EQ(occurrences(fr.report, "RECEIVING PATTERN PARAMETERS"), 0) << "PT 3 prints no lines";
}

TEST(Execute, InputImpedanceTable) {
    FakeRun fr;
    // linear sweep 10, 12, 14 MHz; normalization by the largest magnitude
    ASSERT_EQ(fr.run(deck_with("FR 0 3 0 0 10 2\nEX 0 1 3 1 1\nXQ\nEN\n")), 0);
    const std::string& r = fr.report;
    EXPECT_EQ(occurrences(r, "- - - INPUT IMPEDANCE DATA - - -"), 1);
    EXPECT_NE(r.find("SOURCE SEGMENT NO.   3"), std::string::npos);
    // the impedances are 73+42.5j times 1, 1.1, 1.2; the largest is the last
    const double zmax = std::hypot(73.0, 42.5) * 1.2;
    char buf[40];
    std::snprintf(buf, sizeof buf, "NORMALIZATION FACTOR=%12.5E", zmax);
    EXPECT_NE(r.find(buf), std::string::npos) << buf << "\n" << r;
    EXPECT_NE(r.find("\n      10.000     7.30000E+01   4.25000E+01"), std::string::npos) << r;
    EXPECT_NE(r.find("\n      12.000"), std::string::npos);
    const auto last = r.find("\n      14.000");
    ASSERT_NE(last, std::string::npos);
    EXPECT_NE(r.substr(last, 130).find("1.00000E+00"), std::string::npos) << "largest |Z| normalizes to 1";
    // a single frequency has no table
    FakeRun one;
    ASSERT_EQ(one.run(deck_with("EX 0 1 3 1 1\nXQ\nEN\n")), 0);
    EXPECT_EQ(occurrences(one.report, "INPUT IMPEDANCE DATA"), 0);
}

TEST(Execute, InputImpedanceTableHoldsFortyFrequencies) {
    FakeRun fr;
    ASSERT_EQ(fr.run(deck_with("FR 1 45 0 0 1 1.01\nEX 0 1 3 1 1 0 50\nXQ\nEN\n")), 0);
    EXPECT_EQ(occurrences(fr.report, "STORAGE FOR IMPEDANCE NORMALIZATION TOO SMALL, ARRAY TRUNCATED"), 1);
    EXPECT_EQ(occurrences(fr.report, "- FREQUENCY -"), 45);
    const auto head = fr.report.find("INPUT IMPEDANCE DATA");
    ASSERT_NE(head, std::string::npos);
    EXPECT_NE(fr.report.find("NORMALIZATION FACTOR= 5.00000E+01", head), std::string::npos);
    // rows: first frequency 1.000, then multiplied by 1.01 each row
    EXPECT_NE(fr.report.find("\n       1.000 ", head), std::string::npos);
    EXPECT_NE(fr.report.find("\n       1.474 ", head), std::string::npos) << "1.01^39";
    EXPECT_EQ(fr.report.find("\n       1.489 ", head), std::string::npos) << "no 41st row";
}

TEST(Execute, GroundEnvironments) {
    struct Case {
        const char* gn;
        std::vector<const char*> lines;
    } cases[] = {
        {"GN 1\n", {"\n                                          PERFECT GROUND\n"}},
        {"GN 0 0 0 0 10 0.01\n",
         {"FINITE GROUND.  REFLECTION COEFFICIENT APPROXIMATION", "RELATIVE DIELECTRIC CONST.= 10.000",
          "CONDUCTIVITY= 1.000E-02 MHOS/METER"}},
        {"GN 0 12 0 0 10 0.01 5 0.001\n",
         {"RADIAL WIRE GROUND SCREEN", "\n                                           12 WIRES",
          "WIRE LENGTH=    5.00 METERS", "WIRE RADIUS= 1.000E-03 METERS", "MEDIUM UNDER SCREEN -",
          "FINITE GROUND.  REFLECTION COEFFICIENT APPROXIMATION"}},
    };
    for (const Case& c : cases) {
        FakeRun fr;
        ASSERT_EQ(fr.run(deck_with(std::string(c.gn) + "EX 0 1 3 0 1\nXQ\nEN\n")), 0);
        for (const char* l : c.lines) EXPECT_NE(fr.report.find(l), std::string::npos) << c.gn << l << fr.report;
        EXPECT_EQ(fr.report.find("FREE SPACE"), std::string::npos);
    }
}

TEST(Execute, GroundConstantsPerFrequency) {
    // A negative conductivity is minus the imaginary part of the dielectric
    // constant at the first frequency (1 m wavelength): 10 - 5j.  At twice
    // the frequency the conductivity, now held, gives 10 - 2.5j.
    zuv::test::StringRun sr(deck_with("FR 0 2 0 0 299.8 299.8\nGN 0 0 0 0 10 -5\nEX 0 1 3 0 1\nXQ\nEN\n"));
    FakeChain chain;
    zuv::driver::structure(sr.run, chain.routines());
    const std::string r = sr.report.str();
    const auto f1 = r.find("COMPLEX DIELECTRIC CONSTANT=");
    ASSERT_NE(f1, std::string::npos);
    EXPECT_EQ(r.substr(f1, 52), "COMPLEX DIELECTRIC CONSTANT= 1.00000E+01-5.00000E+00");
    const auto f2 = r.find("COMPLEX DIELECTRIC CONSTANT=", f1 + 1);
    ASSERT_NE(f2, std::string::npos);
    EXPECT_EQ(r.substr(f2, 52), "COMPLEX DIELECTRIC CONSTANT= 1.00000E+01-2.50000E+00");
    const zuv::Run& run = sr.run;
    EXPECT_NEAR(run.save.GNDSIG, 5.0 / static_cast<double>(59.96f), 1e-8);
    // surface impedance of the last frequency: 1 / sqrt(10 - 2.5j)
    const zuv::cplx zs = 1.0 / std::sqrt(zuv::cplx(10.0, -2.5));
    EXPECT_NEAR(std::abs(run.gnd.ZSURF - zs), 0.0, 1e-7);
    EXPECT_NEAR(std::abs(run.gwav.GWU2 - zs * zs), 0.0, 1e-7);
}

// ---- the Sommerfeld grid file ------------------------------------------

namespace {

struct InDir {
    fs::path dir, old;
    InDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("zuv_som_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        old = fs::current_path();
        fs::current_path(dir);
    }
    ~InDir() {
        fs::current_path(old);
        fs::remove_all(dir);
    }
};

// GN 2 at 1 m wavelength: eps = 10 - j (0.01 x 59.96)
const std::string kSommerfeldDeck = deck_with("GN 2 0 0 0 10 0.01\nEX 0 1 3 0 1\nXQ\nEN\n");
const zuv::cplx kEps(10.0, -0.01 * static_cast<double>(59.96f));

}  // namespace

TEST(Sommerfeld, MissingFile) {
    InDir in;
    FakeRun fr;
    EXPECT_EQ(fr.run(kSommerfeldDeck), 1);
    EXPECT_NE(fr.report.find("\n ERROR OPENING SOMMERFELD GROUND FILE - SOM2D.ZUV"), std::string::npos)
        << fr.report;
    EXPECT_EQ(fr.chain.count("cmset"), 0);
}

TEST(Sommerfeld, GridForAnotherGround) {
    InDir in;
    std::ofstream("SOM2D.ZUV", std::ios::binary) << grid_record(zuv::cplx(4.0, -1.0));
    FakeRun fr;
    EXPECT_EQ(fr.run(kSommerfeldDeck), 1);
    EXPECT_NE(fr.report.find("\n ERROR IN GROUND PARAMETERS -\n COMPLEX DIELECTRIC CONSTANT FROM FILE IS 4.00000E+00-1.00000E+00\n"
                             "                                REQUESTED 1.00000E+01-5.99600E-01"),
              std::string::npos)
        << fr.report;
}

TEST(Sommerfeld, TruncatedFile) {
    InDir in;
    std::ofstream("SOM2D.ZUV", std::ios::binary) << grid_record(kEps).substr(0, 5000);
    FakeRun fr;
    EXPECT_EQ(fr.run(kSommerfeldDeck), 1);
    EXPECT_NE(fr.report.find(" ERROR READING SOMMERFELD GROUND FILE - SOM2D.ZUV\n THE FILE ENDS INSIDE"),
              std::string::npos)
        << fr.report;
}

// A grid file name that stands for no file: a directory is named as one,
// and a FIFO (which would hold the run for ever in open()) is refused
// without waiting for a writer.  The run is bounded: should the open block,
// a writer opened here lets it go on, and the test fails.
TEST(Sommerfeld, GridNameThatIsNoFile) {
    const struct {
        const char* what;
        void (*make)();
        const char* message;
    } cases[] = {
        {"directory", [] { fs::create_directory("SOM2D.ZUV"); }, "SOM2D.ZUV: IT IS A DIRECTORY, NOT A FILE"},
        {"fifo", [] { ASSERT_EQ(::mkfifo("SOM2D.ZUV", 0600), 0); }, "SOM2D.ZUV: IT IS NOT A REGULAR FILE"},
    };
    for (const auto& c : cases) {
        InDir in;
        c.make();
        FakeRun fr;
        auto run = std::async(std::launch::async, [&] { return fr.run(kSommerfeldDeck); });
        if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << c.what << ": the run waits on the grid file";
            const int w = ::open("SOM2D.ZUV", O_WRONLY | O_NONBLOCK);
            if (w >= 0) ::close(w);
        }
        EXPECT_EQ(run.get(), 1) << c.what;
        EXPECT_NE(fr.report.find(" ERROR READING SOMMERFELD GROUND FILE - SOM2D.ZUV\n " + std::string(c.message)),
                  std::string::npos)
            << c.what << "\n" << fr.report;
        EXPECT_EQ(fr.chain.count("cmset"), 0) << c.what;
    }
}

// With --ground-grid=auto a grid is computed in memory where the file is
// missing or made for another dielectric constant, once per frequency that
// needs one, with one line in the ground section each time; a grid file
// that fits is used as it is, and a damaged one still ends the run.
TEST(Sommerfeld, GridsInMemoryWhenAsked) {
    struct Case {
        const char* what;
        bool automatic;
        std::string file;  // contents of SOM2D.ZUV, none when empty
        std::string cards;
        int status, grids;
        std::vector<std::string> reasons;
    };
    const std::string sweep = "GN 2 0 0 0 10 0.01\nFR 0 3 0 0 299.8 100\nEX 0 1 3 0 1\nXQ\nEN\n";
    const std::string lossless = "GN 2 0 0 0 10 0\nFR 0 3 0 0 299.8 100\nEX 0 1 3 0 1\nXQ\nEN\n";
    const std::string single = "GN 2 0 0 0 10 0.01\nEX 0 1 3 0 1\nXQ\nEN\n";
    const char* missing = "SOM2D.ZUV NOT FOUND";
    const char* another = "GRID HELD IS FOR ANOTHER DIELECTRIC CONSTANT";
    const Case cases[] = {
        {"no file, sweep over a conducting ground", true, "", sweep, 0, 3, {missing, another, another}},
        {"no file, sweep over a lossless ground", true, "", lossless, 0, 1, {missing}},
        {"fitting file", true, grid_record(kEps), single, 0, 0, {}},
        {"file for another ground", true, grid_record(zuv::cplx(4.0, -1.0)), single, 0, 1, {another}},
        {"fitting file, then a sweep", true, grid_record(kEps), sweep, 0, 2, {another, another}},
        {"damaged file", true, grid_record(kEps).substr(0, 5000), single, 1, 0, {}},
        {"no file, without the option", false, "", single, 1, 0, {}},
    };
    InDir in;
    for (const Case& c : cases) {
        std::filesystem::remove("SOM2D.ZUV");
        if (!c.file.empty()) std::ofstream("SOM2D.ZUV", std::ios::binary) << c.file;
        FakeRun fr;
        fr.options.groundGridAuto = c.automatic;
        EXPECT_EQ(fr.run(deck_with(c.cards)), c.status) << c.what << "\n" << fr.report;
        EXPECT_EQ(fr.chain.count("make_grid"), c.grids) << c.what;
        std::vector<std::string> reasons;
        const std::string tag = "SOMMERFELD GRID COMPUTED IN MEMORY - ";
        for (auto at = fr.report.find(tag); at != std::string::npos; at = fr.report.find(tag, at + 1)) {
            EXPECT_EQ(fr.report.substr(at - 41, 41), "\n" + std::string(40, ' ')) << c.what;
            const auto end = fr.report.find('\n', at);
            reasons.push_back(fr.report.substr(at + tag.size(), end - at - tag.size()));
        }
        EXPECT_EQ(reasons, c.reasons) << c.what;
        if (c.status == 0) {
            // the grid computed is the one for the ground at that frequency
            EXPECT_EQ(occurrences(fr.report, "FINITE GROUND.  SOMMERFELD SOLUTION"), c.cards == single ? 1 : 3);
            EXPECT_EQ(fr.report.find("ERROR"), std::string::npos) << c.what;
        }
    }
}

TEST(Sommerfeld, MatchingGridIsAcceptedAndTheMatrixFilled) {
    // A grid within the tolerance of the requested constant passes its
    // checks, and the run goes on to fill and solve over it.
    InDir in;
    std::ofstream("SOM2D.ZUV", std::ios::binary) << grid_record(kEps * zuv::cplx(1.0 + 5e-4, 0.0));
    FakeRun fr;
    EXPECT_EQ(fr.run(deck_with("GN 2 0 0 0 10 0.01\nEX 0 1 3 0 1\nXQ\nEN\n")), 0) << fr.report;
    const std::string& r = fr.report;
    EXPECT_NE(r.find("FINITE GROUND.  SOMMERFELD SOLUTION"), std::string::npos) << r;
    EXPECT_NE(r.find("COMPLEX DIELECTRIC CONSTANT= 1.00000E+01-5.99600E-01"), std::string::npos);
    EXPECT_EQ(fr.chain.count("cmset"), 1);
    EXPECT_EQ(fr.chain.count("netwk"), 1);
}

TEST(Execute, RunTimeAtTheEnd) {
    FakeRun fr;
    ASSERT_EQ(fr.run(deck_with("EN\n")), 0);
    const auto at = fr.report.find("\n RUN TIME =");
    ASSERT_NE(at, std::string::npos);
    const double t = std::stod(fr.report.substr(at + 12, 10));
    EXPECT_GE(t, 0.0);
    EXPECT_LT(t, 60.0);
}

TEST(Execute, ReportIsFlushedAfterEveryFrequency) {
    // A stream that remembers how much text it held at every flush.
    struct Recorder : std::stringbuf {
        std::vector<std::size_t> flushedAt;
        int sync() override {
            flushedAt.push_back(str().size());
            return 0;
        }
    } buf;
    std::ostream report(&buf);
    std::istringstream deck(deck_with("FR 0 3 0 0 10 5\nEX 0 1 3 0 1\nXQ\nEN\n"));
    std::ostringstream console;
    FakeChain chain;
    ASSERT_EQ(zuv::driver::run_program(deck, report, console, chain.routines()), 0);
    const std::string r = buf.str();
    // the end of each frequency's power budget is on disk before the next frequency starts
    std::size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        at = r.find(" PERCENT\n", at + 1);
        ASSERT_NE(at, std::string::npos);
        const std::size_t next = r.find("- FREQUENCY -", at);
        bool flushed = false;
        for (std::size_t f : buf.flushedAt) flushed = flushed || (f > at && (next == std::string::npos || f < next));
        EXPECT_TRUE(flushed) << "frequency " << k + 1;
    }
    // and the geometry section before the control cards
    const std::size_t card1 = r.find("***** DATA CARD NO.  1");
    EXPECT_TRUE(std::any_of(buf.flushedAt.begin(), buf.flushedAt.end(), [&](std::size_t f) { return f < card1; }));
}
