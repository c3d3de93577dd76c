// Validation on classic antennas whose behaviour is known from physics and
// the textbooks: a half-wave dipole over a perfect ground (the image as a
// second element of an array), a three-element Yagi-Uda, small loops, an
// axial-mode helix over a wire-mesh ground screen, a quarter-wave monopole
// over a lossy ground and over radial-wire screens, lumped and skin-effect
// loading, and a frequency sweep through the first resonance of a dipole.
// Every expected value comes from a closed form or a hand calculation
// (induced-EMF mutual impedance of sinusoidal currents, array factors,
// Fresnel reflection, the small-loop radiation resistance, circuit
// theory), with the tolerance an engineer accepts from a thin-wire
// moment-method model.  Each report is also read as a user reads it:
// sections present, no overflowed field, no NaN.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "deck_util.hpp"

using zuv::test::input_parameters;
using zuv::test::number_after;

namespace {

using cplx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

using zuv::test::fmt;

// One line of the radiation-pattern table: 1X, F7.2, F9.2, 3X, 3F8.2,
// F11.5, F9.2, 2X, A6, 2(E15.5, F9.2).
struct Lobe {
    double theta, phi, g1, g2, total, ratio, tilt;
    std::string sense;
    double etMag, etPh, epMag, epPh;
};

// The pattern lines of the n-th pattern table of a report.
std::vector<Lobe> pattern(const std::string& report, int n = 1) {
    std::size_t at = std::string::npos;
    for (int k = 0; k < n; ++k) {
        at = report.find("- - - RADIATION PATTERNS - - -", at == std::string::npos ? 0 : at + 1);
        if (at == std::string::npos) return {};
    }
    std::istringstream is(report.substr(at));
    std::string l;
    for (int k = 0; k < 5; ++k) std::getline(is, l);  // title, blank, three heads
    std::vector<Lobe> out;
    auto num = [&](std::size_t a, std::size_t w) { return std::stod(l.substr(a, w)); };
    while (std::getline(is, l) && l.size() == 120) {
        out.push_back({num(0, 8), num(8, 9), num(20, 8), num(28, 8), num(36, 8), num(44, 11), num(55, 9),
                       l.substr(66, 6), num(72, 15), num(87, 9), num(96, 15), num(111, 9)});
    }
    return out;
}

const Lobe& lobe(const std::vector<Lobe>& p, double theta, double phi) {
    for (const Lobe& x : p)
        if (std::fabs(x.theta - theta) < 1e-6 && std::fabs(x.phi - phi) < 1e-6) return x;
    ADD_FAILURE() << "no pattern line at theta " << theta << " phi " << phi;
    static const Lobe none{};
    return none;
}

cplx feed_impedance(const std::string& report) {
    const auto in = input_parameters(report);
    return in.empty() ? cplx(std::nan(""), 0.0) : in.front().z;
}

// A report as a user reads it: the named sections are there, no number
// overflowed its field (a run of asterisks), nothing is NaN or infinite, and every
// pattern line has the full width of its layout.
void expect_readable(const std::string& report, const std::vector<std::string>& sections) {
    for (const std::string& s : sections) EXPECT_NE(report.find(s), std::string::npos) << "missing " << s;
    EXPECT_NE(report.find("RUN TIME ="), std::string::npos);
    static const std::regex bad("(^|[^A-Za-z])([Nn][Aa][Nn]|[Ii][Nn][Ff])([^A-Za-z]|$)");
    std::istringstream is(report);
    int n = 0;
    for (std::string l; std::getline(is, l); ++n) {
        if (l.rfind(" ***** DATA CARD NO.", 0) == 0) continue;            // card echo
        if (l.find_first_not_of(" *") == std::string::npos) continue;  // banner rules
        EXPECT_EQ(l.find("**"), std::string::npos) << "overflowed field in line " << n << ": " << l;
        EXPECT_FALSE(std::regex_search(l, bad)) << "line " << n << ": " << l;
    }
}

// Induced-EMF mutual impedance of two half-wave dipoles parallel to z with
// sinusoidal currents, the second centred at lateral distance d and axial
// offset s (wavelengths): Z12 = -(1/I^2) * integral of Ez1 I2 along dipole
// 2, with the closed-form field of a half-wave dipole,
// Ez = -j 30 I (exp(-jkR1)/R1 + exp(-jkR2)/R2), R1, R2 from its two ends.
cplx mutual_impedance(double d, double s) {
    const double k = 2 * kPi, h = 0.25;
    const int n = 4000;  // Simpson panels
    cplx sum = 0.0;
    for (int i = 0; i <= n; ++i) {
        const double z = s - h + 2 * h * i / n;
        const double r1 = std::hypot(d, z - h), r2 = std::hypot(d, z + h);
        const cplx ez = cplx(0, -30) * (std::exp(cplx(0, -k * r1)) / r1 + std::exp(cplx(0, -k * r2)) / r2);
        const double w = (i == 0 || i == n) ? 1 : (i % 2 ? 4 : 2);
        sum += w * ez * std::cos(k * (z - s));
    }
    return -sum * (2 * h / n) / 3.0;
}

}  // namespace

// The closed form reproduces the textbook values (Carter): parallel
// half-wave dipoles half a wavelength apart, -12.5 - j29.9 ohms.
TEST(ValidationPhysics, InducedEmfMutualImpedance) {
    const cplx z = mutual_impedance(0.5, 0.0);
    EXPECT_NEAR(z.real(), -12.53, 0.02);
    EXPECT_NEAR(z.imag(), -29.93, 0.02);
    const cplx z1 = mutual_impedance(1.0, 0.0);
    EXPECT_NEAR(z1.real(), 4.01, 0.02);
    EXPECT_NEAR(z1.imag(), 17.74, 0.02);
}

// A half-wave dipole over a perfect ground is a two-element array with its
// image.  The input impedance moves away from the free-space value by the
// mutual impedance of the image (subtracted for a horizontal dipole, whose
// image current is reversed, added for a vertical one).  The currents of a
// thin wire are close to sinusoidal, so the induced-EMF value holds to
// about a tenth of its size.
TEST(ValidationDipoleOverGround, ImpedanceMovesByTheMutualImpedanceOfTheImage) {
    struct Case {
        bool vertical;
        double h;
    } cases[] = {{false, 0.25}, {false, 0.5}, {true, 0.5}, {true, 0.75}};
    auto deck = [](bool vertical, double h, bool ground) {
        const std::string wire = vertical ? fmt("GW 1 21 0 0 %.4f 0 0 %.4f 0.00001\n", h - 0.25, h + 0.25)
                                          : fmt("GW 1 21 -0.25 0 %.4f 0.25 0 %.4f 0.00001\n", h, h);
        return "CM THIN HALF-WAVE DIPOLE\nCE\nSZ 30 0\n" + wire + (ground ? "GE 0\nGN 1\n" : "GE 0\n") +
               "FR 0 1 0 0 299.8\nEX 0 1 11 0 1\nPT -1\nXQ\nEN\n";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vertical ? "vertical" : "horizontal") + " h=" + std::to_string(c.h));
        ZUV_RUN_DECK(free, deck(c.vertical, c.h, false));
        ZUV_RUN_DECK(over, deck(c.vertical, c.h, true));
        const cplx expected = c.vertical ? mutual_impedance(0.0, 2 * c.h) : -mutual_impedance(2 * c.h, 0.0);
        const cplx change = feed_impedance(over.report) - feed_impedance(free.report);
        EXPECT_LT(std::abs(change - expected), std::max(0.12 * std::abs(expected), 0.5))
            << "program " << change << " induced EMF " << expected;
        expect_readable(over.report, {"PERFECT GROUND", "ANTENNA INPUT PARAMETERS", "POWER BUDGET"});
    }
}

// The lobes of a horizontal dipole over a perfect ground, in the plane
// across the wire, follow the array factor 2 sin(2 pi h cos theta): at a
// quarter wavelength one lobe at the zenith; at half a wavelength a null at
// the zenith and the lobe at 30 degrees elevation.  The peak gain is the
// dipole directivity 1.64 times the array gain 4, times the ratio of the
// free-space resistance to the resistance with the image,
// 73.1 / (73.1 - R12(2h)): 7.48 dBi at h = 0.25 and 8.41 dBi at h = 0.5.
TEST(ValidationDipoleOverGround, LobesFollowTheArrayFactorOfTheImage) {
    struct Case {
        double h, peakTheta, peakGain;
    } cases[] = {{0.25, 0.0, 7.48}, {0.5, 60.0, 8.41}};
    for (const Case& c : cases) {
        SCOPED_TRACE("h=" + std::to_string(c.h));
        ZUV_RUN_DECK(r, fmt("CM HORIZONTAL DIPOLE OVER PERFECT GROUND\nCE\nSZ 30 0\n"
                            "GW 1 21 -0.25 0 %.4f 0.25 0 %.4f 0.00001\nGE 0\nGN 1\n"
                            "FR 0 1 0 0 299.8\nEX 0 1 11 0 1\nPT -1\nXQ\nRP 0 91 1 1000 0 90 1 0\n"
                            "RP 0 19 37 1002 0 0 5 10\nEN\n",
                            c.h, c.h));
        const auto p = pattern(r.report);
        ASSERT_EQ(p.size(), 91u);
        const Lobe& peak = *std::max_element(p.begin(), p.end(), [](const Lobe& a, const Lobe& b) {
            return a.total < b.total || (a.total == b.total && a.theta > b.theta);
        });
        EXPECT_NEAR(peak.theta, c.peakTheta, 1.0);
        EXPECT_NEAR(peak.total, c.peakGain, 0.25);
        const double afMax = std::sin(2 * kPi * c.h * std::cos(c.peakTheta * kDeg));
        for (const Lobe& x : p) {
            const double af = std::fabs(std::sin(2 * kPi * c.h * std::cos(x.theta * kDeg))) / afMax;
            if (af < 0.2) continue;  // near the nulls
            EXPECT_NEAR(x.total - peak.total, 20 * std::log10(af), 0.1) << "theta " << x.theta;
            EXPECT_EQ(x.sense, "LINEAR");
        }
        if (c.h == 0.5) {
            EXPECT_LT(lobe(p, 0.0, 90.0).total, peak.total - 40.0);  // zenith null
        }
        // all the input power goes into the upper half space: average gain 2
        EXPECT_NEAR(number_after(r.report, "AVERAGE POWER GAIN="), 2.0, 0.01);
        expect_readable(r.report, {"RADIATION PATTERNS", "AVERAGE POWER GAIN"});
    }
}

// A three-element Yagi-Uda (reflector 0.49, driven element 0.47, director
// 0.44 wavelength, spacings 0.2 wavelength): the beam points from the
// reflector towards the director with a gain of 7 to 9 dBi, the back lobe
// is more than 10 dB down, the driven element sees a low resistance (20 to
// 35 ohms), and the far field carries all of the input power.
TEST(ValidationYagi, ForwardGainAndFrontToBackRatio) {
    ZUV_RUN_DECK(r, "CM THREE-ELEMENT YAGI-UDA\nCE\nSZ 70 0\n"
                    "GW 1 21 -0.2 -0.245 0 -0.2 0.245 0 0.001\n"
                    "GW 2 21 0 -0.235 0 0 0.235 0 0.001\n"
                    "GW 3 21 0.2 -0.22 0 0.2 0.22 0 0.001\nGE 0\n"
                    "FR 0 1 0 0 299.8\nEX 0 2 11 0 1\nPT -1\nXQ\n"
                    "RP 0 1 73 1000 90 0 0 5\nRP 0 37 73 1002 0 0 5 5\nEN\n");
    const auto p = pattern(r.report);
    ASSERT_EQ(p.size(), 73u);
    const Lobe& front = lobe(p, 90.0, 0.0);
    double back = -1e9, best = -1e9;
    for (const Lobe& x : p) {
        best = std::max(best, x.total);
        if (x.phi >= 90.0 && x.phi <= 270.0) back = std::max(back, x.total);
        EXPECT_NEAR(x.total, lobe(p, 90.0, x.phi == 0.0 ? 0.0 : 360.0 - x.phi).total, 0.011);  // symmetric
    }
    EXPECT_EQ(front.total, best) << "beam towards the director";
    EXPECT_GE(front.total, 7.0);
    EXPECT_LE(front.total, 9.5);
    EXPECT_GT(front.total - back, 10.0) << "front-to-back ratio";
    const cplx z = feed_impedance(r.report);
    EXPECT_GT(z.real(), 20.0);
    EXPECT_LT(z.real(), 35.0);
    EXPECT_NEAR(number_after(r.report, "AVERAGE POWER GAIN="), 1.0, 0.01);
    expect_readable(r.report, {"RADIATION PATTERNS", "POWER BUDGET"});
}

// Small loops, circumference 0.1 wavelength, fed on every segment with the
// same voltage so that the current is uniform (a single gap would add the
// electric-dipole mode of the loop, which fills the axial null at about
// -14 dB).  A uniform small loop is a magnetic dipole: radiation
// resistance 31171 (A/lambda^2)^2 ohms, A the area enclosed by the wire
// (the inscribed polygon), directivity 1.5 (1.76 dBi) in the plane of the
// loop, 3 dB less at 45 degrees from it, and a null on its axis (y).
TEST(ValidationSmallLoop, RadiationResistanceAndAxialNull) {
    struct Case {
        const char* name;
        std::string geometry;
        int nseg;
        double area;
    };
    const double b = 0.1 / (2 * kPi);
    const double side = 0.025;
    std::string square;
    const double c[5][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    for (int k = 0; k < 4; ++k)
        square += fmt("GW 1 4 %.5f 0 %.5f %.5f 0 %.5f 0.0001\n", c[k][0] * side / 2, c[k][1] * side / 2,
                      c[k + 1][0] * side / 2, c[k + 1][1] * side / 2);
    const Case cases[] = {
        {"arc", fmt("GA 1 16 %.7f 0 360 0.0001\n", b), 16, 8 * b * b * std::sin(2 * kPi / 16)},
        {"square", square, 16, side * side},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        std::string deck = "CM SMALL LOOP, UNIFORM FEED\nCE\nSZ 20 0\n" + cs.geometry + "GE 0\nFR 0 1 0 0 299.8\n";
        for (int s = 1; s <= cs.nseg; ++s) deck += "EX 0 1 " + std::to_string(s) + " 0 1\n";
        deck += "PT -1\nXQ\nRP 0 1 3 1000 90 0 0 45\nEN\n";
        ZUV_RUN_DECK(r, deck);
        const auto in = input_parameters(r.report);
        ASSERT_EQ(in.size(), static_cast<std::size_t>(cs.nseg));
        cplx current = 0.0;
        double power = 0.0;
        for (const auto& l : in) {
            current += l.i / double(cs.nseg);
            power += l.power;
        }
        const double rrad = 2 * power / std::norm(current);
        const double theory = 31171.0 * cs.area * cs.area;
        EXPECT_NEAR(rrad, theory, 0.02 * theory) << "Rrad " << rrad;
        const auto p = pattern(r.report);
        ASSERT_EQ(p.size(), 3u);
        EXPECT_NEAR(lobe(p, 90, 0).total, 1.76, 0.03);
        EXPECT_NEAR(lobe(p, 90, 45).total, 1.76 - 3.01, 0.05);
        EXPECT_LT(lobe(p, 90, 90).total, -100.0);
        expect_readable(r.report, {"ANTENNA INPUT PARAMETERS", "RADIATION PATTERNS"});
    }
}

// The same loop fed at one gap: its input resistance is still that of the
// small loop to within the electric-dipole share (about a tenth), and the
// power found from the far field equals the input power.
TEST(ValidationSmallLoop, GapFedLoopConservesPower) {
    const double b = 0.1 / (2 * kPi);
    ZUV_RUN_DECK(r, fmt("CM SMALL LOOP, ONE GAP\nCE\nSZ 20 0\nGA 1 16 %.7f 0 360 0.0001\nGE 0\n"
                        "FR 0 1 0 0 299.8\nEX 0 1 1 0 1\nPT -1\nXQ\nRP 0 37 73 1002 0 0 5 5\nEN\n",
                        b));
    const double theory = 31171.0 * std::pow(8 * b * b * std::sin(2 * kPi / 16), 2);
    EXPECT_NEAR(feed_impedance(r.report).real(), theory, 0.15 * theory);
    EXPECT_NEAR(number_after(r.report, "AVERAGE POWER GAIN="), 1.0, 0.005);
}

// An axial-mode helix: circumference one wavelength, pitch angle 12.5
// degrees, 8 turns, fed by a short wire from a square wire-mesh ground
// screen about a wavelength across.  Along its axis it radiates circular
// polarization (Kraus: axial ratio (2N+1)/2N = 1.06 for N = 8) whose sense
// is that of the winding: a right-handed helix gives right-hand (IEEE)
// circular polarization, its mirror image the left hand.  The axial gain
// is of the order of 10 to 14 dBic, the back lobe well down, and the
// mirror-image helix has the same gains.  The printed axial ratio and
// sense agree with the split of the printed field into circular parts,
// E_R = (E_theta + j E_phi)/sqrt 2 and E_L = (E_theta - j E_phi)/sqrt 2.
TEST(ValidationHelix, AxialModeCircularPolarizationFollowsTheWinding) {
    const double a = 1.0 / (2 * kPi), pitch = std::tan(12.5 * kDeg);  // radius, turn spacing
    auto deck = [&](bool right, bool average) {
        // the mesh: 7 by 7 lines at a spacing equal to the helix radius, so
        // that the feed point (a, 0) or (0, a) is a node; four segments a cell
        std::string d = "CM AXIAL-MODE HELIX OVER A WIRE-MESH GROUND SCREEN\nCE\nSZ 470 0\n";
        d += fmt("GH 1 128 %.6f %.6f %.6f %.6f %.6f %.6f 0.005\n", pitch, (right ? 8 : -8) * pitch, a, a, a, a);
        d += "GM 0 0 0 0 0 0 0 0.075 1\n";
        d += right ? fmt("GW 2 3 %.6f 0 0 %.6f 0 0.075 0.005\n", a, a)
                   : fmt("GW 2 3 0 %.6f 0 0 %.6f 0.075 0.005\n", a, a);
        d += fmt("GW 3 24 %.6f %.6f 0 %.6f %.6f 0 0.004\n", -3 * a, -3 * a, 3 * a, -3 * a);
        d += fmt("GM 1 6 0 0 0 0 %.6f 0 3\n", a);
        d += fmt("GW 20 24 %.6f %.6f 0 %.6f %.6f 0 0.004\n", -3 * a, -3 * a, -3 * a, 3 * a);
        d += fmt("GM 1 6 0 0 0 %.6f 0 0 20\n", a);
        d += "GE 0\nFR 0 1 0 0 299.8\nEX 0 2 2 0 1\nPT -1\nXQ\nRP 0 2 4 1000 0 0 180 90\n";
        if (average) d += "RP 0 37 37 1002 0 0 5 10\n";
        return d + "EN\n";
    };
    ZUV_RUN_DECK(rh, deck(true, true));
    ZUV_RUN_DECK(lh, deck(false, false));
    EXPECT_NEAR(number_after(rh.report, "THE PITCH ANGLE IS"), 12.5, 0.001);
    const auto pr = pattern(rh.report), pl = pattern(lh.report);
    ASSERT_EQ(pr.size(), 8u);
    ASSERT_EQ(pl.size(), 8u);
    for (double phi : {0.0, 90.0, 180.0, 270.0}) {
        SCOPED_TRACE(phi);
        const Lobe &r = lobe(pr, 0, phi), &l = lobe(pl, 0, phi);
        EXPECT_EQ(r.sense, " RIGHT");
        EXPECT_EQ(l.sense, " LEFT ");
        EXPECT_GE(r.ratio, 0.85);
        EXPECT_LE(r.ratio, 1.0);
        EXPECT_GE(r.total, 10.0);
        EXPECT_LE(r.total, 14.5);
        EXPECT_GT(r.total - lobe(pr, 180, phi).total, 10.0) << "front-to-back ratio";
        EXPECT_NEAR(l.total, r.total, 0.02);
        EXPECT_NEAR(l.ratio, r.ratio, 2e-4);
        for (const Lobe* x : {&r, &l}) {
            const cplx et = std::polar(x->etMag, x->etPh * kDeg), ep = std::polar(x->epMag, x->epPh * kDeg);
            const double er = std::abs(et + cplx(0, 1) * ep), el = std::abs(et - cplx(0, 1) * ep);
            EXPECT_NEAR(x->ratio, std::fabs(er - el) / (er + el), 2e-3);
            EXPECT_EQ(x->sense, er > el ? " RIGHT" : " LEFT ");
        }
    }
    EXPECT_NEAR(number_after(rh.report, "AVERAGE POWER GAIN="), 1.0, 0.02);
    expect_readable(rh.report, {"RADIATION PATTERNS", "MULTIPLE WIRE JUNCTIONS", "POWER BUDGET"});
}

// A quarter-wave monopole (10 m wavelength) on a perfect ground radiates
// its strongest field along the ground, at 2.15 + 3.01 dBi.  Over a lossy
// ground (relative permittivity 10, 0.01 S/m) the reflected wave cancels
// the direct one at grazing incidence: a null at the horizon, and the
// elevation pattern of the direct wave plus its image weighted by the
// Fresnel coefficient for vertical polarization, with the lobe at about
// 27 degrees elevation.
TEST(ValidationMonopole, HorizonNullOverLossyGround) {
    const std::string head = "CM QUARTER-WAVE MONOPOLE\nCE\nSZ 20 0\nGW 1 10 0 0 0 0 0 2.5 0.01\nGE 1\n";
    const std::string tail = "FR 0 1 0 0 29.98\nEX 0 1 1 0 1\nPT -1\nXQ\nRP 0 91 1 1000 0 0 1 0\nEN\n";
    ZUV_RUN_DECK(pec, head + "GN 1\n" + tail);
    ZUV_RUN_DECK(lossy, head + "GN 0 0 0 0 10 0.01\n" + tail);
    const auto pp = pattern(pec.report), pl = pattern(lossy.report);
    ASSERT_EQ(pp.size(), 91u);
    ASSERT_EQ(pl.size(), 91u);
    EXPECT_NEAR(lobe(pp, 90, 0).total, 5.16, 0.1);
    for (const Lobe& x : pp) EXPECT_LE(x.total, lobe(pp, 90, 0).total);
    EXPECT_EQ(lobe(pl, 90, 0).total, -999.99);
    // direct wave plus Fresnel-weighted image of a sinusoidal quarter-wave current
    const cplx eps(10.0, -0.01 * 10.0 * 59.96);
    auto field = [&](double th) {
        const double ct = std::cos(th), st = std::sin(th), k = 2 * kPi;
        const cplx root = std::sqrt(eps - st * st);
        const cplx rv = (eps * ct - root) / (eps * ct + root);
        cplx sum = 0.0;
        const int n = 400;
        for (int i = 0; i < n; ++i) {
            const double z = (i + 0.5) * 0.25 / n;
            sum += std::sin(k * (0.25 - z)) * (std::exp(cplx(0, k * z * ct)) + rv * std::exp(cplx(0, -k * z * ct)));
        }
        return std::abs(sum) * st;
    };
    double best = 0, bestTheta = 0;
    for (int t = 0; t < 900; ++t)
        if (field(t * 0.1 * kDeg) > best) best = field(t * 0.1 * kDeg), bestTheta = t * 0.1;
    const Lobe& peak = *std::max_element(pl.begin(), pl.end(), [](const Lobe& a, const Lobe& b) { return a.total < b.total; });
    EXPECT_NEAR(peak.theta, bestTheta, 1.5);
    for (double t : {40.0, 60.0, 70.0, 80.0, 85.0, 89.0})
        EXPECT_NEAR(lobe(pl, t, 0).total - peak.total, 20 * std::log10(field(t * kDeg) / best), 0.15) << t;
    expect_readable(lossy.report, {"FINITE GROUND.  REFLECTION COEFFICIENT APPROXIMATION", "RADIATION PATTERNS"});
}

// A radial-wire ground screen (1 wavelength radials of 1 mm radius on the
// same lossy ground) approaches a perfect ground as the radials grow in
// number: the input impedance of a horizontal dipole a tenth of a
// wavelength above it, and the far-field gain of the monopole at 30 and
// 60 degrees elevation (specular points inside the screen), converge to
// their perfect-ground values.
TEST(ValidationMonopole, RadialScreenApproachesPerfectGround) {
    const std::string dip = "CM LOW HORIZONTAL DIPOLE\nCE\nSZ 30 0\nGW 1 21 -2.5 0 1 2.5 0 1 0.01\nGE 0\n";
    const std::string mono = "CM QUARTER-WAVE MONOPOLE\nCE\nSZ 20 0\nGW 1 10 0 0 0 0 0 2.5 0.01\nGE 1\n";
    auto run = [](int seg) { return "FR 0 1 0 0 29.98\nEX 0 1 " + std::to_string(seg) + " 0 1\nPT -1\nXQ\n"; };
    ZUV_RUN_DECK(dpec, dip + "GN 1\n" + run(11) + "EN\n");
    ZUV_RUN_DECK(mpec, mono + "GN 1\n" + run(1) + "RP 0 2 1 1000 30 0 30 0\nEN\n");
    const cplx zpec = feed_impedance(dpec.report);
    const auto gpec = pattern(mpec.report);
    ASSERT_EQ(gpec.size(), 2u);
    double lastZ = 1e9, lastG = 1e9;
    for (int n : {4, 16, 64, 256, 1024, 4096}) {
        SCOPED_TRACE(n);
        const std::string gn = "GN 0 " + std::to_string(n) + " 0 0 10 0.01 10 0.001\n";
        ZUV_RUN_DECK(d, dip + gn + run(11) + "EN\n");
        ZUV_RUN_DECK(m, mono + gn + run(1) + "RP 4 2 1 1000 30 0 30 0\nEN\n");
        const double dz = std::abs(feed_impedance(d.report) - zpec);
        const auto g = pattern(m.report);
        ASSERT_EQ(g.size(), 2u);
        const double dg = std::fabs(g[0].total - gpec[0].total) + std::fabs(g[1].total - gpec[1].total);
        EXPECT_LT(dz, lastZ);
        EXPECT_LE(dg, lastG);
        lastZ = dz;
        lastG = dg;
        if (n == 4) {
            EXPECT_GT(dz, 5.0);  // a sparse screen is far from a perfect ground
            EXPECT_GT(dg, 2.0);
            expect_readable(m.report, {"RADIAL WIRE GROUND SCREEN", "FAR FIELD GROUND PARAMETERS"});
        }
    }
    EXPECT_LT(lastZ, 0.05);
    EXPECT_LT(lastG, 0.05);
}

// A lumped load in series with the feed gap adds its impedance to the
// input impedance exactly (it sits in the same gap), and the efficiency is
// Rrad/(Rrad + R); the pattern averaged over the sphere then gives the
// efficiency as the average power gain.  A copper wire loses the power
// Rs/(2 pi b) x the integral of |I|^2/2 along the wire, with the surface
// resistance Rs = sqrt(pi f mu0 / sigma).
TEST(ValidationLoading, SeriesLoadAtTheFeedAndSkinEffect) {
    const std::string head = "CM LOADED DIPOLE\nCE\nSZ 30 0\nGW 1 21 -0.25 0 0 0.25 0 0 0.001\nGE 0\nFR 0 1 0 0 299.8\n";
    const std::string tail = "EX 0 1 11 0 1\nXQ\nRP 0 19 37 1002 0 0 10 10\nEN\n";
    ZUV_RUN_DECK(bare, head + tail);
    const cplx z0 = feed_impedance(bare.report);
    const double omega = 2 * kPi * 299.8e6;
    struct Case {
        const char* card;
        cplx added;
    } cases[] = {{"LD 0 1 11 11 50 0 0\n", {50.0, 0.0}},
                 {"LD 0 1 11 11 0 1.0E-7 0\n", {0.0, omega * 1e-7}},
                 {"LD 0 1 11 11 20 0 1.0E-11\n", {20.0, -1.0 / (omega * 1e-11)}},
                 {"LD 4 1 11 11 50 -30\n", {50.0, -30.0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        ZUV_RUN_DECK(r, head + c.card + tail);
        const cplx z = feed_impedance(r.report);
        EXPECT_NEAR(z.real(), z0.real() + c.added.real(), 2e-3 + 1e-5 * std::abs(z));
        EXPECT_NEAR(z.imag(), z0.imag() + c.added.imag(), 2e-3 + 1e-5 * std::abs(z));
        const double eff = z0.real() / z.real();
        EXPECT_NEAR(number_after(r.report, "EFFICIENCY    ="), 100 * eff, 0.01);
        EXPECT_NEAR(number_after(r.report, "AVERAGE POWER GAIN="), eff, 0.003);
        expect_readable(r.report, {"STRUCTURE IMPEDANCE LOADING", "POWER BUDGET", "AVERAGE POWER GAIN"});
    }
    // copper: the loss follows from the currents of the unloaded dipole
    ZUV_RUN_DECK(cu, head + "LD 5 1 0 0 5.8E7\n" + tail);
    const double rs = std::sqrt(kPi * 299.8e6 * 4e-7 * kPi / 5.8e7);
    double sumI2 = 0.0;
    {
        std::istringstream is(bare.report.substr(bare.report.find("CURRENTS AND LOCATION")));
        std::string l;
        for (int k = 0; k < 7; ++k) std::getline(is, l);
        for (int k = 0; k < 21 && std::getline(is, l); ++k) sumI2 += std::pow(std::stod(l.substr(72, 12)), 2) * std::stod(l.substr(38, 9));
    }
    const double loss = 0.5 * sumI2 * rs / (2 * kPi * 0.001);
    EXPECT_NEAR(number_after(cu.report, "STRUCTURE LOSS="), loss, 0.02 * loss);
    EXPECT_GT(feed_impedance(cu.report).real() - z0.real(), 0.1);
    EXPECT_LT(feed_impedance(cu.report).real() - z0.real(), 0.4);
}

// A dipole of fixed length (0.5 m, radius 1 mm) swept from 270 to 300 MHz:
// the reactance rises steadily with frequency and crosses zero where the
// dipole is about 0.475 wavelength long (the usual 2 to 5 per cent
// shortening of a wire of this thickness), with a resistance near 70 ohms
// at resonance.
TEST(ValidationSweep, DipoleResonance) {
    ZUV_RUN_DECK(r, "CM FREQUENCY SWEEP THROUGH THE DIPOLE RESONANCE\nCE\nSZ 30 0\n"
                    "GW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE 0\nFR 0 11 0 0 270 3\nEX 0 1 11 1 1\nPT -1\nXQ\nEN\n");
    const std::size_t at = r.report.find("- - - INPUT IMPEDANCE DATA - - -");
    ASSERT_NE(at, std::string::npos);
    std::istringstream is(r.report.substr(at));
    std::string l;
    for (int k = 0; k < 8; ++k) std::getline(is, l);
    std::vector<double> f, rr, x;
    while (std::getline(is, l) && l.size() > 60) {
        f.push_back(std::stod(l.substr(0, 12)));
        rr.push_back(std::stod(l.substr(14, 14)));
        x.push_back(std::stod(l.substr(28, 14)));
    }
    ASSERT_EQ(f.size(), 11u);
    int crossings = 0;
    double fres = 0, rres = 0;
    for (std::size_t k = 1; k < f.size(); ++k) {
        EXPECT_NEAR(f[k] - f[k - 1], 3.0, 1e-9);
        EXPECT_GT(x[k], x[k - 1]) << "reactance rises with frequency";
        if (x[k - 1] < 0 && x[k] >= 0) {
            ++crossings;
            const double t = -x[k - 1] / (x[k] - x[k - 1]);
            fres = f[k - 1] + t * (f[k] - f[k - 1]);
            rres = rr[k - 1] + t * (rr[k] - rr[k - 1]);
        }
    }
    ASSERT_EQ(crossings, 1);
    const double lengthInWavelengths = 0.5 * fres / 299.8;
    EXPECT_GT(lengthInWavelengths, 0.465);
    EXPECT_LT(lengthInWavelengths, 0.49);
    EXPECT_GT(rres, 65.0);
    EXPECT_LT(rres, 75.0);
    expect_readable(r.report, {"INPUT IMPEDANCE DATA", "ANTENNA INPUT PARAMETERS", "POWER BUDGET"});
}
