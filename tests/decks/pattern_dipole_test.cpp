// Radiation patterns of whole decks: the half-wave dipole, the quarter-wave
// monopole on a perfect ground, and a horizontal dipole over grounds of
// growing conductivity.  The expected values are those of antenna theory.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "deck_util.hpp"
#include "pattern_util.hpp"

using zuv::test::count_of;
using zuv::test::number_after;
using zuv::test::pattern::at;
using zuv::test::pattern::gains;
using zuv::test::pattern::Gain;

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

// A thin half-wave dipole: directivity 1.64 (2.15 dBi), the pattern of a
// sinusoidal current, 20 log10(cos(pi/2 cos theta)/sin theta) below the
// maximum (up to the small departure of the true current from a sinusoid),
// the same in every phi plane, and all the input power radiated.
TEST(PatternDecks, HalfWaveDipole) {
    ZUV_RUN_DECK(r, "CM THIN HALF-WAVE DIPOLE\nCE\nSZ 50 0\nGW 1 41 0 0 -0.25 0 0 0.25 0.00001\nGE 0\n"
                    "FR 0 1 0 0 299.8\nEX 0 1 21 0 1\nXQ\nRP 0 91 13 1001 0 0 2 30\nEN\n");
    const auto g = gains(r.report);
    ASSERT_EQ(g.size(), 91u * 13u);
    const Gain* top = at(g, 90.0);
    ASSERT_NE(top, nullptr);
    EXPECT_NEAR(top->total, 2.15, 0.03);
    for (double t : {30.0, 50.0, 70.0}) {
        const double c = std::cos(kPi / 2 * std::cos(t * kPi / 180)) / std::sin(t * kPi / 180);
        EXPECT_NEAR(at(g, t)->total - top->total, 20 * std::log10(c), 0.08) << t;
    }
    for (const Gain& x : g) {
        const Gain* mirror = at(g, 180.0 - x.thet, x.phi);
        ASSERT_NE(mirror, nullptr);
        EXPECT_EQ(x.total, mirror->total);
        EXPECT_EQ(x.total, at(g, x.thet, 0.0)->total);  // no phi dependence
        EXPECT_EQ(x.hor, -999.99);
        if (x.thet != 0.0 && x.thet != 180.0) {
            EXPECT_EQ(x.sense, "LINEAR");
        }
    }
    EXPECT_NEAR(number_after(r.report, "AVERAGE POWER GAIN="), 1.0, 2e-3);
    EXPECT_EQ(number_after(r.report, "SOLID ANGLE USED IN AVERAGING=("), 4.0);
}

// The quarter-wave monopole on a perfect ground is the upper half of the
// dipole: 3 dB more gain, and all of its power in the upper hemisphere.
TEST(PatternDecks, QuarterWaveMonopoleOnPerfectGround) {
    ZUV_RUN_DECK(r, "CM MONOPOLE\nCE\nSZ 30 0\nGW 1 21 0 0 0 0 0 0.25 0.00001\nGE 1\nGN 1\n"
                    "FR 0 1 0 0 299.8\nEX 0 1 1 0 1\nXQ\nRP 0 91 13 1001 0 0 1 30\nEN\n");
    const auto g = gains(r.report);
    ASSERT_EQ(g.size(), 91u * 13u);
    EXPECT_NEAR(at(g, 90.0)->total, 2.15 + 3.01, 0.03);
    EXPECT_NEAR(number_after(r.report, "AVERAGE POWER GAIN="), 2.0, 4e-3);
    EXPECT_EQ(number_after(r.report, "SOLID ANGLE USED IN AVERAGING=("), 2.0);
}

// A horizontal half-wave dipole a quarter wavelength above a ground of
// growing conductivity approaches the pattern over a perfect ground; over
// an ordinary ground the pattern is clearly different.
TEST(PatternDecks, HorizontalDipoleOverConductingGroundApproachesPerfectGround) {
    const std::string geo = "CM HORIZONTAL DIPOLE\nCE\nSZ 30 0\nGW 1 21 -0.24 0 0.25 0.24 0 0.25 0.0001\nGE 1\n";
    const std::string run = "FR 0 1 0 0 299.8\nEX 0 1 11 0 1\nXQ\nRP 0 9 2 1000 0 0 10 90\nEN\n";
    ZUV_RUN_DECK(pec, geo + "GN 1\n" + run);
    ZUV_RUN_DECK(good, geo + "GN 0 0 0 0 10 1.0E5\n" + run);
    ZUV_RUN_DECK(poor, geo + "GN 0 0 0 0 4 0.001\n" + run);
    const auto gp = gains(pec.report), gg = gains(good.report), gl = gains(poor.report);
    ASSERT_EQ(gp.size(), 18u);
    ASSERT_EQ(gg.size(), 18u);
    ASSERT_EQ(gl.size(), 18u);
    double worstPoor = 0.0;
    for (std::size_t k = 0; k < gp.size(); ++k) {
        if (gp[k].total < -20.0) continue;  // near the nulls along the ground
        EXPECT_NEAR(gg[k].total, gp[k].total, 0.05) << gp[k].thet << " " << gp[k].phi;
        worstPoor = std::max(worstPoor, std::fabs(gl[k].total - gp[k].total));
    }
    EXPECT_GT(worstPoor, 1.0);
    EXPECT_EQ(count_of(good.report, "FINITE GROUND.  REFLECTION COEFFICIENT APPROXIMATION"), 1);
}
