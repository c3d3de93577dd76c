// Whole decks through the whole program: which report sections appear for
// the sequences of execute cards, and physics that the driver's bookkeeping
// must not spoil (power balance, impedance of a monopole over ground).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "deck_util.hpp"

using zuv::test::count_of;
using zuv::test::input_parameters;
using zuv::test::number_after;

namespace {

// A half-wave dipole at 299.8 MHz (1 m wavelength): 0.5 m, 21 segments.
const std::string kDipole =
    "CM HALF-WAVE DIPOLE\nCE\nSZ 40 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE 0\n";

// The current of segment `seg` in the n-th current table (NaN if not listed):
// columns 49-60 and 61-72 of its line.
std::complex<double> segment_current(const std::string& report, int n, int seg) {
    std::size_t at = 0;
    for (int k = 0; k < n; ++k) {
        at = report.find("CURRENTS AND LOCATION", at + 1);
        if (at == std::string::npos) return {std::nan(""), 0};
    }
    const std::size_t end = report.find("POWER BUDGET", at);
    char head[16];
    std::snprintf(head, sizeof head, "\n %5d%5d ", seg, 1);
    const std::size_t l = report.find(head, at);
    if (l == std::string::npos || l > end) return {std::nan(""), 0};
    return {std::stod(report.substr(l + 1 + 48, 12)), std::stod(report.substr(l + 1 + 60, 12))};
}

}  // namespace

TEST(Decks, TwoFrequencies) {
    ZUV_RUN_DECK(r, kDipole + "FR 0 2 0 0 290 10\nEX 0 1 11 0 1\nXQ\nEN\n");
    EXPECT_EQ(count_of(r.report, "- - - - - - FREQUENCY - - - - - -"), 2);
    for (const char* s : {"THIS STRUCTURE IS NOT LOADED", "FREE SPACE", "MATRIX TIMING", "ANTENNA INPUT PARAMETERS",
                          "CURRENTS AND LOCATION", "POWER BUDGET"})
        EXPECT_EQ(count_of(r.report, s), 2) << s;
    const auto in = input_parameters(r.report);
    ASSERT_EQ(in.size(), 2u);
    // near resonance the reactance changes sign between 290 and 300 MHz
    // for this length, and rises with frequency
    EXPECT_LT(in[0].z.imag(), in[1].z.imag());
    EXPECT_EQ(in[0].seg, 11);
}

TEST(Decks, PatternAfterTheCurrentsIsOnlyThePattern) {
    ZUV_RUN_DECK(r, kDipole + "EX 0 1 11 0 1\nXQ\nRP 0 19 1 1000 0 0 5 0\nEN\n");
    EXPECT_EQ(count_of(r.report, "MATRIX TIMING"), 1);
    EXPECT_EQ(count_of(r.report, "CURRENTS AND LOCATION"), 1);
    EXPECT_EQ(count_of(r.report, "RADIATION PATTERNS"), 1);
    EXPECT_LT(r.report.find("CURRENTS AND LOCATION"), r.report.find("RADIATION PATTERNS"));
}

TEST(Decks, NewSourceReusesTheMatrixAndAgreesWithReciprocity) {
    // The mutual impedance of two segments from either side: exciting
    // segment 6 and reading the current on 16 equals the reverse.
    ZUV_RUN_DECK(r, kDipole + "EX 0 1 11 0 1\nXQ\nEX 0 1 6 0 1\nPT 0 1 16 16\nXQ\nEX 0 1 16 0 1\nPT 0 1 6 6\nXQ\nEN\n");
    EXPECT_EQ(count_of(r.report, "MATRIX TIMING"), 1);
    EXPECT_EQ(count_of(r.report, "ANTENNA INPUT PARAMETERS"), 3);
    const auto in = input_parameters(r.report);
    ASSERT_EQ(in.size(), 3u);
    EXPECT_EQ(in[1].seg, 6);
    EXPECT_EQ(in[2].seg, 16);
    // by symmetry of the dipole the two drive points see the same impedance
    EXPECT_NEAR(std::abs(in[1].z - in[2].z), 0.0, 1e-3 * std::abs(in[1].z));
    // reciprocity: the current on 16 driven at 6 is the current on 6 driven at 16
    const std::complex<double> i16 = segment_current(r.report, 2, 16), i6 = segment_current(r.report, 3, 6);
    EXPECT_GT(std::abs(i16), 0.0);
    EXPECT_NEAR(std::abs(i16 - i6), 0.0, 1e-3 * std::abs(i16));
    EXPECT_TRUE(std::isnan(segment_current(r.report, 2, 15).real())) << "PT lists segment 16 only";
}

TEST(Decks, NewLoadsRefillAndThePowerBalances) {
    ZUV_RUN_DECK(r, kDipole + "EX 0 1 11 0 1\nXQ\nLD 4 1 1 21 10\nXQ\nEN\n");
    EXPECT_EQ(count_of(r.report, "- - - - - - FREQUENCY - - - - - -"), 1) << "no new scaling";
    EXPECT_EQ(count_of(r.report, "MATRIX TIMING"), 2);
    EXPECT_EQ(count_of(r.report, "THIS STRUCTURE IS NOT LOADED"), 1);
    const double pin = number_after(r.report, "INPUT POWER   =", 2);
    const double prad = number_after(r.report, "RADIATED POWER=", 2);
    const double loss = number_after(r.report, "STRUCTURE LOSS=", 2);
    EXPECT_GT(loss, 0.0) << "10 ohms per segment dissipate";
    EXPECT_NEAR(prad + loss, pin, 1e-4 * pin);
    EXPECT_EQ(number_after(r.report, "STRUCTURE LOSS=", 1), 0.0);
    // the input power is 1/2 Re(V conj I) of the source
    const auto in = input_parameters(r.report);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_NEAR(in[1].power, 0.5 * (in[1].v * std::conj(in[1].i)).real(), 1e-5 * in[1].power);
    EXPECT_NEAR(in[1].power, pin, 1e-4 * pin);
}

TEST(Decks, PlaneWaveSweepOrder) {
    ZUV_RUN_DECK(r, kDipole + "EX 1 3 2 0 30 0 0 30 90\nXQ\nEN\n");
    EXPECT_EQ(count_of(r.report, "PLANE WAVE"), 6);
    EXPECT_EQ(count_of(r.report, "CURRENTS AND LOCATION"), 6);
    EXPECT_EQ(count_of(r.report, "MATRIX TIMING"), 1);
    EXPECT_EQ(count_of(r.report, "POWER BUDGET"), 0);
    // theta fastest
    std::size_t at = 0;
    for (const char* dir : {"THETA=  30.00 DEG,  PHI=   0.00", "THETA=  60.00 DEG,  PHI=   0.00",
                            "THETA=  90.00 DEG,  PHI=   0.00", "THETA=  30.00 DEG,  PHI=  90.00",
                            "THETA=  60.00 DEG,  PHI=  90.00", "THETA=  90.00 DEG,  PHI=  90.00"}) {
        at = r.report.find(dir, at);
        EXPECT_NE(at, std::string::npos) << dir;
    }
}

TEST(Decks, MonopoleOverPerfectGroundHasHalfTheDipoleImpedance) {
    // Image theory: a quarter-wave monopole on a perfect ground plane is half
    // of the half-wave dipole, fed at its base with half the voltage for the
    // same current, so its input impedance is half that of the dipole.  The
    // two structures run in one deck (NX).
    const std::string deck = kDipole + "EX 0 1 11 0 1\nXQ\nNX\n" +
                             "CM MONOPOLE\nCE\nSZ 40 0\nGW 1 10 0 0 0 0 0 0.25 0.001\nGE 1\nGN 1\n"
                             "EX 0 1 1 0 1\nXQ\nEN\n";
    ZUV_RUN_DECK(r, deck);
    EXPECT_EQ(count_of(r.report, "KORVALIS (ZUV-2D)"), 2);
    EXPECT_EQ(count_of(r.report, "PERFECT GROUND"), 1);
    const auto in = input_parameters(r.report);
    ASSERT_EQ(in.size(), 2u);
    // The segments are not quite the same (0.5/21 against 0.25/10 m), so
    // agreement is to a few percent.
    EXPECT_NEAR(std::abs(in[1].z - in[0].z / 2.0), 0.0, 0.03 * std::abs(in[0].z) / 2);
}

TEST(Decks, PlotRecordsOfTheCurrents) {
    const auto dir = std::filesystem::temp_directory_path() / ("zuv_deck_pl_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    const zuv::test::DeckRun r = zuv::test::run_deck(kDipole + "PL 1 2 0 0\nEX 0 1 11 0 1\nXQ\nEN\n");
    std::ifstream f("PLTDAT.ZUV");
    std::string line;
    int n = 0;
    double mag11 = 0;
    while (std::getline(f, line)) {
        ++n;
        std::istringstream s(line);
        double mag = 0, ph = 0;
        EXPECT_TRUE(s >> mag >> ph) << line;
        if (n == 11) mag11 = mag;
    }
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
    if (r.console.find("not built yet") != std::string::npos) GTEST_SKIP() << r.console;
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(n, 21) << "one record per printed segment";
    const auto in = input_parameters(r.report);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_NEAR(mag11, std::abs(in[0].i), 1e-5 * mag11) << "the feed current";
}
