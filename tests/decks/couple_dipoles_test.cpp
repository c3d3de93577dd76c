// Coupling between two identical half-wave dipoles side by side, through
// the whole program: the pair is symmetric (S21 = S12), and far apart the
// maximum coupling follows the radiation coupling of two dipoles,
//     G = |Z12|^2 / (4 R11 R22),  |Z12| = eta h_eff^2 / (2 lambda d),
// where the effective length h_eff = |Int I dz| / |I_feed| comes from the
// solved current of one dipole (lambda / pi for a sinusoidal current): the
// broadside field eta |Int I dz| / (2 lambda d) of one dipole, received by
// the other: 6 dB less for every doubling of the distance.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <sstream>
#include <string>

#include "deck_util.hpp"

using zuv::test::input_parameters;

namespace {

// Two parallel z-directed half-wave dipoles d metres apart (1 m wavelength),
// ports at the two feeds, excited one after the other.
std::string deck(double d, bool reversed = false) {
    std::ostringstream c;
    c << "CM TWO DIPOLES\nCE\nSZ 42 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\n"
      << "GW 2 21 " << d << " 0 -0.25 " << d << " 0 0.25 0.001\nGE 0\n";
    if (!reversed)
        c << "CP 1 11 2 11\nEX 0 1 11 0 1\nXQ\nEX 0 2 11 0 1\nXQ\nEN\n";
    else
        c << "CP 2 11 1 11\nEX 0 2 11 0 1\nXQ\nEX 0 1 11 0 1\nXQ\nEN\n";
    return c.str();
}

struct Isolation {
    int tag1 = 0, seg1 = 0, abs1 = 0, tag2 = 0, seg2 = 0, abs2 = 0;
    double db = 0;
    std::complex<double> zload, zin;
    std::string line;
};

bool isolation(const std::string& report, Isolation& o) {
    const auto at = report.find("- - - ISOLATION DATA - - -");
    if (at == std::string::npos) return false;
    std::istringstream s(report.substr(at));
    for (int k = 0; k < 6; ++k) std::getline(s, o.line);  // title, blank, three heads, the line
    double zr, zi, ir, ii;
    std::istringstream ls(o.line);
    if (!(ls >> o.tag1 >> o.seg1 >> o.abs1 >> o.tag2 >> o.seg2 >> o.abs2 >> o.db >> zr >> zi >> ir >> ii))
        return false;
    o.zload = {zr, zi};
    o.zin = {ir, ii};
    return true;
}

// |sum of I delta| / |I feed| over the 21 segments of the first dipole,
// from the first currents table (dipole 1 driven, dipole 2 shorted).
double effective_length(const std::string& report) {
    const auto at = report.find("- - - CURRENT (AMPS) - - -");
    std::istringstream s(report.substr(at));
    std::string line;
    std::getline(s, line);
    std::getline(s, line);
    std::complex<double> sum, feed;
    for (int k = 1; k <= 21 && std::getline(s, line); ++k) {
        std::istringstream ls(line);
        int seg, tag;
        double x, y, z, len, re, im;
        if (!(ls >> seg >> tag >> x >> y >> z >> len >> re >> im)) return 0.0;
        sum += std::complex<double>(re, im) * (0.5 / 21.0);
        if (seg == 11) feed = {re, im};
    }
    return std::abs(sum) / std::abs(feed);
}

TEST(CoupleDecks, IdenticalDipolesCoupleSymmetrically) {
    ZUV_RUN_DECK(fwd, deck(0.5));
    ZUV_RUN_DECK(rev, deck(0.5, true));
    Isolation a, b;
    ASSERT_TRUE(isolation(fwd.report, a)) << fwd.report;
    ASSERT_TRUE(isolation(rev.report, b)) << rev.report;
    EXPECT_EQ(a.tag1, 1);
    EXPECT_EQ(a.abs1, 11);
    EXPECT_EQ(a.tag2, 2);
    EXPECT_EQ(a.abs2, 32);
    // the same coupling and terminations from either side
    EXPECT_EQ(b.tag1, 2);
    EXPECT_EQ(b.abs1, 32);
    EXPECT_EQ(a.db, b.db);
    EXPECT_NEAR(std::abs(a.zload - b.zload), 0.0, 1e-5 * std::abs(a.zload));
    EXPECT_NEAR(std::abs(a.zin - b.zin), 0.0, 1e-5 * std::abs(a.zin));
    // a symmetric pair is matched by the same termination at both ends: the
    // load is the conjugate of the input impedance
    EXPECT_NEAR(std::abs(a.zload - std::conj(a.zin)), 0.0, 1e-4 * std::abs(a.zin));
    // half a wavelength apart the coupling is strong but below 0 dB
    EXPECT_LT(a.db, 0.0);
    EXPECT_GT(a.db, -20.0);
}

TEST(CoupleDecks, FarApartCouplingFallsAsTheInverseSquareOfTheDistance) {
    const double eta = 376.73;
    double last = 0.0;
    for (double d : {5.0, 10.0, 20.0}) {
        ZUV_RUN_DECK(r, deck(d));
        Isolation o;
        ASSERT_TRUE(isolation(r.report, o)) << r.report;
        const auto in = input_parameters(r.report);
        ASSERT_EQ(in.size(), 2u);
        const double r11 = in[0].z.real(), r22 = in[1].z.real();
        EXPECT_NEAR(r11, r22, 1e-4 * r11);
        const double heff = effective_length(r.report);
        EXPECT_NEAR(heff, 1.0 / M_PI, 0.1 / M_PI);  // near the sinusoidal value
        const double z12 = eta * heff * heff / (2.0 * d);
        const double g = z12 * z12 / (4.0 * r11 * r22);
        EXPECT_NEAR(o.db, 10.0 * std::log10(g), 0.1) << "d = " << d;
        if (d > 5.0) {
            EXPECT_NEAR(o.db - last, -6.02, 0.15) << "d = " << d;
        }
        last = o.db;
    }
}

}  // namespace
