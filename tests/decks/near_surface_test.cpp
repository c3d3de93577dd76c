// Near fields of a solved dipole, through the whole program: on the wire
// surface the tangential electric field vanishes except across the feed gap
// (where it is the gap field -V/delta), and the magnetic field circles the
// wire with Ampere's H = I / (2 pi a).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "deck_util.hpp"

namespace {

// Half-wave dipole at 299.8 MHz (1 m wavelength), 21 segments, radius 1 mm,
// fed with 1 V on segment 11.
const std::string kDipole =
    "CM DIPOLE\nCE\nSZ 40 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE 0\nEX 0 1 11 0 1\n";
constexpr double kDelta = 0.5 / 21.0;
constexpr double kRadius = 0.001;

using zuv::test::near_lines;
using zuv::test::NearLine;

// Current magnitudes of the segment lines, in segment order.
std::vector<double> current_magnitudes(const std::string& report) {
    std::vector<double> out;
    const auto at = report.find("- - - CURRENT (AMPS) - - -");
    std::istringstream s(report.substr(at));
    std::string line;
    std::getline(s, line);
    std::getline(s, line);
    while (std::getline(s, line)) {
        std::istringstream ls(line);
        int seg, tag;
        double x, y, z, len, re, im, mag, ph;
        if (!(ls >> seg >> tag >> x >> y >> z >> len >> re >> im >> mag >> ph)) break;
        out.push_back(mag);
    }
    return out;
}

// One point on the surface (x = a) at the centre of every segment.
std::string surface_grid(const char* card) {
    std::ostringstream c;
    c.precision(12);
    c << card << " 0 1 1 21 " << kRadius << " 0 " << (-0.25 + 0.5 * kDelta) << " 0 0 " << kDelta << "\n";
    return c.str();
}

TEST(NearFieldDecks, TangentialElectricFieldVanishesOnTheWire) {
    ZUV_RUN_DECK(r, kDipole + surface_grid("NE") + "EN\n");
    const auto pts = near_lines(r.report, "- - - NEAR ELECTRIC FIELDS - - -");
    ASSERT_EQ(pts.size(), 21u);
    const double gap = 1.0 / kDelta;  // V / delta
    for (int i = 0; i < 21; ++i) {
        const NearLine& p = pts[i];
        EXPECT_NEAR(p.z, -0.25 + (i + 0.5) * kDelta, 6e-5);
        EXPECT_EQ(p.mag[1], 0.0) << "no field across the plane of the wire and the point";
        if (i == 10) {
            EXPECT_NEAR(p.mag[2], gap, 1e-3 * gap) << "the gap field";
            EXPECT_NEAR(std::abs(p.ph[2]), 180.0, 0.1);
        } else {
            EXPECT_LT(p.mag[2], 2e-5 * gap) << "segment " << i + 1;
            EXPECT_LT(p.mag[2], 2e-6 * p.mag[0]) << "segment " << i + 1;
        }
    }
}

TEST(NearFieldDecks, MagneticFieldOnTheWireIsItsCurrentOverTheCircumference) {
    ZUV_RUN_DECK(r, kDipole + surface_grid("NH") + "EN\n");
    const auto pts = near_lines(r.report, "- - - NEAR MAGNETIC FIELDS - - -");
    const auto cur = current_magnitudes(r.report);
    ASSERT_EQ(pts.size(), 21u);
    ASSERT_EQ(cur.size(), 21u);
    for (int i = 0; i < 21; ++i) {
        const NearLine& p = pts[i];
        EXPECT_LT(p.mag[0] + p.mag[2], 1e-6 * p.mag[1]) << "H circles the wire";
        EXPECT_NEAR(p.mag[1], cur[i] / (2.0 * M_PI * kRadius), 0.01 * p.mag[1]) << "segment " << i + 1;
    }
}

}  // namespace
