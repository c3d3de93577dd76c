// The radiation pattern report: gains and directivity of elementary
// radiators, the power balance of the average gain, polarization against the
// rotation of the real field vector, the report lines and tables, plot
// records and the near-ground mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include <omp.h>

#include "far_fixture.hpp"
#include "shared/fatal.hpp"
#include "shared/numeric.hpp"

namespace {

using namespace zuv::test::far;
using zuv::cplx;
using zuv::fields::ffld;
using zuv::fields::rdpat;

constexpr double kDeg = kPi / 180.0;

struct Request {
    int mode = 0;
    double th0 = 0, dth = 0;
    int nth = 1;
    double ph0 = 0, dph = 0;
    int nph = 1;
    int avg = 0, gain = 0, norm = 0, axis = 0;
    double rfield = 0, gnorm = 0;
};

std::string run_pattern(Structure& s, const Request& r) {
    zuv::Fpat& f = s.run.fpat;
    s.run.gnd.FARMODE = r.mode;
    f.THETA0 = r.th0;
    f.DTHETA = r.dth;
    f.NTHETA = r.nth;
    f.PHI0 = r.ph0;
    f.DPHI = r.dph;
    f.NPHI = r.nph;
    f.AVGMODE = r.avg;
    f.GAINKIND = r.gain;
    f.NORMTYPE = r.norm;
    f.AXISKIND = r.axis;
    f.RFIELD = r.rfield;
    f.GNORM = r.gnorm;
    s.sr.report.str("");
    rdpat(s.run);
    return s.sr.report.str();
}

std::string rtrim(std::string l) {
    while (!l.empty() && l.back() == ' ') l.pop_back();
    return l;
}

struct PatLine {
    double thet, phi, g1, g2, gt, ratio, tilt;
    std::string sense;
    double mt, pt, mp, pp;
    std::string text;
};

// Expected fields, formatted by the C library: Fw.d, 1P Ew.d, nX.
std::string F(double v, int w, int d) {
    char b[64];
    std::snprintf(b, sizeof b, "%*.*f", w, d, v);
    return b;
}
std::string E(double v, int w, int d) {
    char b[64];
    std::snprintf(b, sizeof b, "%*.*E", w, d, v);
    return b;
}
std::string X(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

double num(const std::string& l, std::size_t a, std::size_t b) { return std::strtod(l.substr(a, b - a).c_str(), nullptr); }

// Pattern lines: 1X, F7.2, F9.2, 3X, 3F8.2, F11.5, F9.2, 2X, A6, 2(1P, E15.5, 0P, F9.2)
std::vector<PatLine> pattern_lines(const std::string& report) {
    std::vector<PatLine> out;
    for (const std::string& l : lines_of(report)) {
        if (l.size() != 120) continue;
        const std::string head = l.substr(0, 8);
        char* end = nullptr;
        std::strtod(head.c_str(), &end);
        if (end == head.c_str()) continue;
        out.push_back(PatLine{num(l, 0, 8), num(l, 8, 17), num(l, 20, 28), num(l, 28, 36), num(l, 36, 44),
                              num(l, 44, 55), num(l, 55, 64), l.substr(66, 6), num(l, 72, 87), num(l, 87, 96),
                              num(l, 96, 111), num(l, 111, 120), l});
    }
    return out;
}

// The value after a label in the report, e.g. "AVERAGE POWER GAIN=".
double value_after(const std::string& report, const std::string& label) {
    const std::size_t at = report.find(label);
    if (at == std::string::npos) return std::nan("");
    return std::strtod(report.c_str() + at + label.size(), nullptr);
}

void short_dipole(Structure& s, double len, Vec dir = {0, 0, 1}, Vec c = {0, 0, 0}) {
    s.seg(1, c, dir, len, {1.0, 0.0});
}

// --- gains -----------------------------------------------------------------------

TEST(Rdpat, ShortDipoleDirectivityAndDoughnut) {
    Structure s(1, 0);
    short_dipole(s, 0.001);
    s.run.fpat.PINPUT = radiated_power(s.run, Ground::none);
    const auto lines = pattern_lines(run_pattern(s, {.th0 = 0, .dth = 30, .nth = 7}));
    ASSERT_EQ(lines.size(), 7u);
    for (const PatLine& p : lines) {
        const double st = std::sin(p.thet * kDeg);
        if (p.thet == 0.0 || p.thet == 180.0) {
            EXPECT_EQ(p.gt, -999.99) << p.thet;  // zeros on the axis
            EXPECT_EQ(p.sense, "      ");
        } else {
            EXPECT_NEAR(p.gt, 10.0 * std::log10(1.5 * st * st), 0.006) << p.thet;
            EXPECT_EQ(p.sense, "LINEAR");
            EXPECT_EQ(p.g1, p.gt);
            EXPECT_EQ(p.g2, -999.99);
        }
    }
    EXPECT_EQ(lines[3].gt, 1.76);  // 10 log10(1.5)
}

// Three wires in general directions and a patch, with the input power their
// radiated power (3 segments, 1 patch).
void lossless_mixture(Structure& s) {
    s.seg(1, {0.1, -0.2, 0.3}, {0.3, 0.5, 0.8}, 0.12, {1.0, 0.3}, {-0.2, 0.5}, {0.4, -0.1});
    s.seg(2, {-0.3, 0.1, 0.6}, {1.0, 0.0, 0.0}, 0.08, {0.2, -0.7}, {0.3, 0.1}, {-0.5, 0.2});
    s.seg(3, {0.0, 0.0, 0.25}, {0.0, 0.0, 1.0}, 0.2, {0.6, 0.6}, {0.1, -0.3}, {0.2, 0.2});
    s.patch(1, {0.3, 0.3, 0.4}, 0.01, {cplx(0.5, 0.2), cplx(-0.3, 0.1), cplx(0.0, 0.4)});
    s.run.fpat.PINPUT = radiated_power(s.run, Ground::none);
}

// The average gain over the sphere of a lossless structure whose input
// power is its radiated power is 1.
TEST(Rdpat, AverageGainOverSphereIsOne) {
    Structure s(3, 1);
    lossless_mixture(s);
    for (int avg : {1, 2}) {
        const std::string rep = run_pattern(s, {.th0 = 0, .dth = 1, .nth = 181, .ph0 = 0, .dph = 5, .nph = 73, .avg = avg});
        EXPECT_NEAR(value_after(rep, "AVERAGE POWER GAIN="), 1.0, 1e-3);
        EXPECT_EQ(value_after(rep, "SOLID ANGLE USED IN AVERAGING=("), 4.0);
        EXPECT_EQ(pattern_lines(rep).size(), avg == 1 ? 181u * 73u : 0u);
    }
}

// A short monopole on a perfect ground radiates all its power into the
// upper half-space: average gain 2 over the hemisphere, directivity 3.
TEST(Rdpat, MonopoleOverPerfectGround) {
    Structure s(1, 0);
    short_dipole(s, 0.001, {0, 0, 1}, {0, 0, 0.0005});
    s.perfect_ground();
    s.run.fpat.PINPUT = radiated_power(s.run, Ground::perfect);
    std::string rep = run_pattern(s, {.th0 = 0, .dth = 1, .nth = 91, .ph0 = 0, .dph = 10, .nph = 37, .avg = 1});
    EXPECT_NEAR(value_after(rep, "AVERAGE POWER GAIN="), 2.0, 2e-3);
    EXPECT_EQ(value_after(rep, "SOLID ANGLE USED IN AVERAGING=("), 2.0);
    const auto lines = pattern_lines(rep);
    EXPECT_EQ(lines[90].thet, 90.0);
    EXPECT_EQ(lines[90].gt, 4.77);  // 10 log10(3)

    // Below the horizon nothing is evaluated; over the whole sphere the
    // average is the radiated over the input power, 1, plus what the cell of
    // the horizon row adds below it (gain 3 over 90..92.5 degrees).
    rep = run_pattern(s, {.th0 = 0, .dth = 5, .nth = 37, .ph0 = 0, .dph = 10, .nph = 37, .avg = 1});
    const auto all = pattern_lines(rep);
    EXPECT_EQ(all.size(), 19u * 37u);
    for (const PatLine& p : all) EXPECT_LE(p.thet, 90.0);
    const double horizon = 3.0 * (std::cos(kPi / 2) - std::cos(92.5 * kDeg)) / 2.0;
    EXPECT_NEAR(value_after(rep, "AVERAGE POWER GAIN="), 1.0 + horizon, 3e-3);
    EXPECT_EQ(value_after(rep, "SOLID ANGLE USED IN AVERAGING=("), 4.0);
}

TEST(Rdpat, DirectiveGainExcludesLosses) {
    Structure s(1, 0);
    short_dipole(s, 0.001);
    s.run.fpat.PINPUT = radiated_power(s.run, Ground::none) * 2.0;
    s.run.fpat.PSTRLOSS = 0.3 * s.run.fpat.PINPUT;
    s.run.fpat.PNETLOSS = 0.2 * s.run.fpat.PINPUT;
    const Request r{.th0 = 90, .dth = 90, .nth = 2, .ph0 = 0, .dph = 180, .nph = 2, .avg = 1};
    const std::string pw = run_pattern(s, r);
    Request rd = r;
    rd.gain = 1;
    const std::string dg = run_pattern(s, rd);
    EXPECT_NE(dg.find("- DIRECTIVE GAINS -"), std::string::npos);
    EXPECT_NE(pw.find("    - POWER GAINS -"), std::string::npos);
    EXPECT_EQ(pattern_lines(pw)[0].gt, -1.25);  // half of the input power radiated: 1.5 / 2
    EXPECT_EQ(pattern_lines(dg)[0].gt, 1.76);
    // the average stays relative to the input power
    EXPECT_EQ(value_after(pw, "AVERAGE POWER GAIN="), value_after(dg, "AVERAGE POWER GAIN="));
}

// Gains of a structure excited by a current element are relative to the
// power the element radiates; a structure that is the same element has the
// directivity 1.5 at any wavelength.  A plane wave gives the cross section
// per square wavelength, relative to the incident field (1 + ratio^2).
TEST(Rdpat, GainNormalizationOfIncidentFieldExcitations) {
    const double wl = 2.0, len = 0.001;
    Structure s(1, 0, wl);
    short_dipole(s, len);
    s.run.fpat.EXTYPE = 4;
    s.run.fpat.EXCIT6 = 1.0 * wl * len * wl;  // moment: current (WAVELEN x AIR) times length in metres
    auto lines = pattern_lines(run_pattern(s, {.th0 = 90, .nth = 1}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].gt, 1.76);
    EXPECT_NEAR(s.run.fpat.PINPUT, 394.51 * std::pow(wl * len * wl, 2) / (wl * wl), 1e-9);

    cplx eth, eph;
    ffld(s.run, 90 * kDeg, 0.0, eth, eph);
    for (auto [type, ratio] : {std::pair{1, 0.0}, {2, 1.0}, {3, 0.5}}) {
        s.run.fpat.EXTYPE = type;
        s.run.fpat.EXCIT6 = ratio;
        lines = pattern_lines(run_pattern(s, {.th0 = 90, .nth = 1}));
        const double sigma = 4 * kPi * std::norm(eth) / (1 + ratio * ratio);
        EXPECT_NEAR(lines[0].gt, 10 * std::log10(sigma), 0.006) << type;
    }
}

// --- polarization ---------------------------------------------------------------

// The real field (E_theta, E_phi) over one period: axial ratio, tilt of the
// major axis from theta-hat (degrees, in (-90, 90]) and whether it turns
// right-handed about the direction of propagation r-hat (theta-hat x phi-hat).
struct Sampled {
    double ratio, tilt;
    bool right;
};
Sampled sample(cplx eth, cplx eph) {
    double mx = -1, mn = 1e300, tilt = 0;
    const int n = 36000;
    for (int k = 0; k < n; ++k) {
        const double wt = 2 * kPi * k / n;
        const cplx rot = std::exp(kJ * wt);
        const double a = (eth * rot).real(), b = (eph * rot).real();
        const double m = std::hypot(a, b);
        if (m > mx) {
            mx = m;
            tilt = std::atan2(b, a) / kDeg;
        }
        mn = std::min(mn, m);
    }
    if (tilt <= -90) tilt += 180;
    if (tilt > 90) tilt -= 180;
    // quarter period later: Re(j E) = -Im(E)
    const double cross = eth.real() * (-eph.imag()) - eph.real() * (-eth.imag());
    return {mn / mx, tilt, cross > 0};
}

void crossed_pair(Structure& s, cplx ix, cplx iy, cplx iz = 0.0) {
    s.seg(1, {0, 0, 0}, {1, 0, 0}, 0.001, ix);
    s.seg(2, {0, 0, 0}, {0, 1, 0}, 0.001, iy);
    s.seg(3, {0, 0, 0}, {0, 0, 1}, 0.001, iz);
}

// Two crossed short dipoles fed in quadrature, the y current lagging the x
// current by 90 degrees: the current turns from +x to +y, which radiates a
// right-hand circular wave towards +z and a left-hand one towards -z
// (exp(+jwt), IEEE sense).  In the plane of the pair the field is linear.
TEST(Rdpat, CircularPolarizationOfCrossedDipolesInQuadrature) {
    Structure s(3, 0);
    crossed_pair(s, 1.0, cplx(0.0, -1.0));
    s.run.fpat.PINPUT = 1.0;
    const auto lines = pattern_lines(run_pattern(s, {.th0 = 0, .dth = 90, .nth = 3}));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].sense, " RIGHT");
    EXPECT_EQ(lines[0].ratio, 1.0);
    EXPECT_NEAR(lines[0].g1, lines[0].gt - 3.01, 0.011);
    EXPECT_EQ(lines[0].g1, lines[0].g2);
    EXPECT_EQ(lines[2].sense, " LEFT ");
    EXPECT_EQ(lines[2].ratio, 1.0);
    EXPECT_EQ(lines[1].sense, "LINEAR");
    EXPECT_EQ(lines[1].ratio, 0.0);
    EXPECT_EQ(std::fabs(lines[1].tilt), 90.0);  // only the y dipole radiates along x: phi-hat
}

TEST(Rdpat, PolarizationEllipseMatchesRotatingFieldVector) {
    Structure s(3, 0);
    crossed_pair(s, 1.0, std::polar(0.5, -60 * kDeg), std::polar(0.3, 20 * kDeg));
    s.run.fpat.PINPUT = 1.0;
    for (int axis : {0, 1}) {
        const auto lines =
            pattern_lines(run_pattern(s, {.th0 = 10, .dth = 20, .nth = 9, .ph0 = 0, .dph = 45, .nph = 8, .axis = axis}));
        ASSERT_EQ(lines.size(), 72u);
        const double kpw = 2 * kPi / (static_cast<double>(376.73f) * 1.0);
        int right = 0, left = 0;
        for (const PatLine& p : lines) {
            cplx eth, eph;
            ffld(s.run, p.thet * kDeg, p.phi * kDeg, eth, eph);
            const Sampled ref = sample(eth, eph);
            EXPECT_NEAR(p.ratio, ref.ratio, 2e-5) << p.text;
            if (ref.ratio < 0.95) {
                EXPECT_NEAR(p.tilt, ref.tilt, 0.02) << p.text;
            }
            EXPECT_EQ(p.sense, ref.right ? " RIGHT" : " LEFT ") << p.text;
            (ref.right ? right : left)++;
            if (axis == 1) {
                EXPECT_NEAR(p.g1, 10 * std::log10(kpw * std::norm(eth)), 0.006) << p.text;
                EXPECT_NEAR(p.g2, 10 * std::log10(kpw * std::norm(eph)), 0.006) << p.text;
            } else {
                // the axes of the ellipse share the total power
                const double maj = std::pow(10.0, p.g1 / 10), mn = std::pow(10.0, p.g2 / 10);
                EXPECT_NEAR((maj + mn) / std::pow(10.0, p.gt / 10), 1.0, 0.003) << p.text;
                EXPECT_NEAR(std::sqrt(mn / maj), p.ratio, 0.002) << p.text;
            }
        }
        EXPECT_GT(right, 0);
        EXPECT_GT(left, 0);
    }
}

// --- report lines -----------------------------------------------------------------

TEST(Rdpat, ReportLinesOfAShortDipole) {
    Structure s(1, 0);
    short_dipole(s, 0.01);
    s.run.fpat.PINPUT = 0.01;
    const auto text = lines_of(run_pattern(s, {.th0 = 0, .dth = 90, .nth = 2}));
    // E_theta broadside = 29.97922085 x 2 pi x 0.01 (held constants)
    const double mt = 29.97922085 * 2 * 3.141592654 * 0.01;
    const double g = 10 * std::log10(2 * 3.141592654 / (0.01 * static_cast<double>(376.73f)) * mt * mt);
    const std::vector<std::string> expect = {
        "",
        "",
        "",
        X(48) + "- - - RADIATION PATTERNS - - -",
        "",
        X(2) + "- - ANGLES - -" + X(7) + "    - POWER " + "GAINS -" + X(7) + "- - - POLARIZATION - - -" + X(4) +
            "- - - E(THETA) - - -" + X(4) + "- - - E(PHI) - - -",
        X(2) + "THETA" + X(5) + "PHI" + X(7) + " MAJOR" + X(2) + " MINOR" + X(3) + "TOTAL" + X(6) + "AXIAL" + X(5) +
            "TILT" + X(3) + "SENSE" + X(5) + "MAGNITUDE" + X(4) + "PHASE " + X(5) + "MAGNITUDE" + X(4) + "PHASE",
        std::string(" DEGREES  DEGREES ") + X(6) + "DB" + X(6) + "DB" + X(6) + "DB" + X(8) + "RATIO" + X(5) + "DEG." + X(8) + X(6) +
            "VOLTS/M" + X(4) + "DEGREES" + X(6) + "VOLTS/M" + X(4) + "DEGREES",
        std::string(" ") + F(0, 7, 2) + F(0, 9, 2) + X(3) + F(-999.99, 8, 2) + F(-999.99, 8, 2) + F(-999.99, 8, 2) + F(0, 11, 5) +
            F(0, 9, 2) + X(2) + X(6) + E(0, 15, 5) + F(0, 9, 2) + E(0, 15, 5) + F(0, 9, 2),
        std::string(" ") + F(90, 7, 2) + F(0, 9, 2) + X(3) + F(g, 8, 2) + F(-999.99, 8, 2) + F(g, 8, 2) + F(0, 11, 5) + F(0, 9, 2) +
            X(2) + "LINEAR" + E(mt, 15, 5) + F(90, 9, 2) + E(0, 15, 5) + F(0, 9, 2),
    };
    EXPECT_EQ(F(g, 8, 2), "    7.72");
    EXPECT_EQ(E(mt, 15, 5), "    1.88365E+00");
    ASSERT_EQ(text.size(), expect.size());
    for (std::size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(rtrim(text[i]), expect[i]) << i;
}

TEST(Rdpat, RangeLineAndFieldAtRange) {
    Structure s(1, 0);
    short_dipole(s, 0.01);
    s.run.fpat.PINPUT = 0.01;
    const std::string rep = run_pattern(s, {.th0 = 90, .nth = 1, .rfield = 2.5});
    const auto text = lines_of(rep);
    ASSERT_GE(text.size(), 7u);
    EXPECT_EQ(text[4], std::string(54, ' ') + "RANGE= 2.500000E+00 METERS");
    EXPECT_EQ(text[5], std::string(54, ' ') + "EXP(-JKR)/R= 4.00000E-01 AT PHASE-180.00 DEGREES");
    EXPECT_EQ(rtrim(text[6]), "");
    const auto lines = pattern_lines(rep);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text.substr(72), "    7.53460E-01   -90.00    0.00000E+00  -180.00");
}

TEST(Rdpat, GroundParameterBlocks) {
    Structure s(1, 0, 2.0);
    short_dipole(s, 0.01, {0, 0, 1}, {0, 0, 0.1});
    s.finite_ground(cplx(10.0, -1.0));
    s.run.fpat.PINPUT = 1.0;
    s.run.gnd.NRADIAL = 4;
    s.run.save.SCRLENM = 10.0;
    s.run.save.SCRRADM = 0.001;
    s.run.fpat.CLIFFXM = 20.0;
    s.run.fpat.CLIFFZM = 5.0;
    s.run.fpat.EPS2 = 15.0;
    s.run.fpat.COND2 = 0.01;
    const std::string pad(40, ' ');
    const std::vector<std::string> title = {"", "", "", std::string(31, ' ') + "- - - FAR FIELD GROUND PARAMETERS - - -",
                                            "", ""};
    const std::vector<std::string> screen = {pad + "RADIAL WIRE GROUND SCREEN", pad + "    4 WIRES",
                                             pad + "WIRE LENGTH=   10.00 METERS", pad + "WIRE RADIUS= 1.000E-03 METERS"};
    auto cliff = [&](const char* word) {
        return std::vector<std::string>{pad + word + " CLIFF",
                                        pad + "EDGE DISTANCE=    20.00 METERS",
                                        pad + "HEIGHT=    5.00 METERS",
                                        pad + "SECOND MEDIUM -",
                                        pad + "RELATIVE DIELECTRIC CONST.= 15.000",
                                        pad + "CONDUCTIVITY= 1.000E-02 MHOS"};
    };
    struct Case {
        int mode;
        std::vector<std::string> block;
    } cases[] = {{3, cliff(" CIRCL")}, {4, screen}, {5, screen}, {7, screen}, {9, screen}};
    const auto linear = cliff("LINEAR");
    cases[2].block.insert(cases[2].block.end(), linear.begin(), linear.end());
    for (Case& c : cases) {
        s.run.gnd.CLIFFX = s.run.gnd.CLIFFZ = 0.0;
        s.run.gnd.ZSURF2 = cplx(1.0, 0.0);
        std::vector<std::string> expect = title;
        expect.insert(expect.end(), c.block.begin(), c.block.end());
        const auto text = lines_of(run_pattern(s, {.mode = c.mode, .th0 = 45, .nth = 1}));
        ASSERT_GE(text.size(), expect.size());
        for (std::size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(rtrim(text[i]), expect[i]) << c.mode << " " << i;
        EXPECT_EQ(text[expect.size() + 3], std::string(48, ' ') + "- - - RADIATION PATTERNS - - -");
        if (c.mode == 3 || c.mode == 5) {
            EXPECT_DOUBLE_EQ(s.run.gnd.CLIFFX, 10.0);
            EXPECT_DOUBLE_EQ(s.run.gnd.CLIFFZ, 2.5);
            const cplx z2 = s.run.gnd.ZSURF2;
            const cplx eps2 = 1.0 / (z2 * z2);
            EXPECT_NEAR(eps2.real(), 15.0, 1e-9);
            EXPECT_NEAR(eps2.imag(), -0.01 * 2.0 * 59.96, 1e-6);
        } else {
            // the screen alone (4), or a mode beyond the cliff models: no
            // cliff block, the cliff values untouched
            EXPECT_EQ(s.run.gnd.CLIFFX, 0.0) << c.mode;
            EXPECT_EQ(s.run.gnd.CLIFFZ, 0.0) << c.mode;
            EXPECT_EQ(s.run.gnd.ZSURF2, cplx(1.0, 0.0)) << c.mode;
        }
    }
}

// --- normalized gain table -------------------------------------------------------

// The gain store holds 4 NDIM values: tables of two segments' room.
void with_store_of_eight(Structure& s) { s.run.data.NSEG = 1; }

TEST(Rdpat, NormalizedTableOfSevenEntries) {
    Structure s(2, 0);
    with_store_of_eight(s);
    short_dipole(s, 0.01);
    s.run.fpat.PINPUT = 0.01;
    for (double gnorm : {0.0, 10.0}) {
        const auto text = lines_of(run_pattern(s, {.th0 = 0, .dth = 15, .nth = 7, .norm = 5, .gnorm = gnorm}));
        auto at = std::find(text.begin(), text.end(), std::string(37, ' ') + "- - - - NORMALIZED GAIN - - - -");
        ASSERT_NE(at, text.end());
        const std::size_t i = static_cast<std::size_t>(at - text.begin());
        ASSERT_EQ(text.size(), i + 11);
        EXPECT_EQ(rtrim(text[i + 2]), std::string(37, ' ') + "      TOTAL GAIN");
        EXPECT_EQ(text[i + 3], std::string(38, ' ') + (gnorm == 0.0 ? "NORMALIZATION FACTOR =     7.72 DB"
                                                                    : "NORMALIZATION FACTOR =    10.00 DB"));
        EXPECT_EQ(rtrim(text[i + 5]),
                  "    - - ANGLES - -      GAIN           - - ANGLES - -      GAIN           - - ANGLES - -      GAIN");
        EXPECT_EQ(rtrim(text[i + 6]),
                  "    THETA     PHI        DB            THETA     PHI        DB            THETA     PHI        DB");
        EXPECT_EQ(rtrim(text[i + 7]),
                  "   DEGREES  DEGREES                   DEGREES  DEGREES                   DEGREES  DEGREES");
        if (gnorm == 0.0) {
            // entries (1, 4, 6), (2, 5, 7), (3): 20 log10(sin theta) below the maximum
            auto entry = [](double th, double g) { return std::string(" ") + F(th, 9, 2) + F(0, 9, 2) + " " + F(g, 9, 2); };
            auto db = [](double th) { return 20 * std::log10(std::sin(th * 0.01745329252)); };
            const double g0 = static_cast<double>(-999.99f) - 7.721500699670686;
            EXPECT_EQ(rtrim(text[i + 8]), entry(0, g0) + X(6) + entry(45, db(45)) + X(6) + entry(75, db(75)));
            EXPECT_EQ(rtrim(text[i + 9]), entry(15, db(15)) + X(6) + entry(60, db(60)) + X(6) + entry(90, 0.0));
            EXPECT_EQ(rtrim(text[i + 10]), entry(30, db(30)));
            EXPECT_EQ(entry(0, g0), "      0.00     0.00  -1007.71");
        } else {
            EXPECT_EQ(rtrim(text[i + 9]).substr(0, 29), "     15.00     0.00    -14.02");
        }
    }
}

// Over a ground the directions below the horizon are not evaluated; the
// table lists the stored gains with their own directions.
TEST(Rdpat, NormalizedTableOverGroundShowsTheEvaluatedDirections) {
    Structure s(2, 0);
    with_store_of_eight(s);
    short_dipole(s, 0.01, {1, 0, 1}, {0, 0, 0.3});
    s.perfect_ground();
    s.run.fpat.PINPUT = 0.01;
    const std::string rep = run_pattern(s, {.th0 = 0, .dth = 30, .nth = 7, .ph0 = 0, .dph = 90, .nph = 2, .norm = 1});
    const auto lines = pattern_lines(rep);
    ASSERT_EQ(lines.size(), 8u);
    double gmax = -1e9;
    for (const PatLine& p : lines) gmax = std::max(gmax, p.g1);
    const auto text = lines_of(rep);
    auto at = std::find(text.begin(), text.end(), std::string(37, ' ') + "- - - - NORMALIZED GAIN - - - -");
    ASSERT_NE(at, text.end());
    std::set<std::pair<double, double>> seen;
    for (auto it = at + 8; it != text.end(); ++it) {
        for (std::size_t c = 0; c + 29 <= it->size(); c += 35) {
            const double th = num(*it, c + 1, c + 10), ph = num(*it, c + 10, c + 19), g = num(*it, c + 20, c + 29);
            seen.insert({th, ph});
            const auto match = std::find_if(lines.begin(), lines.end(),
                                            [&](const PatLine& p) { return p.thet == th && p.phi == ph; });
            ASSERT_NE(match, lines.end()) << th << " " << ph;
            EXPECT_NEAR(g, match->g1 - gmax, 0.011) << th << " " << ph;
        }
    }
    EXPECT_EQ(seen.size(), 8u);
}

// Only the first 4 NDIM gains are kept for the table.
TEST(Rdpat, NormalizedTableKeepsTheFirstFourNdimGains) {
    Structure s(1, 0);
    short_dipole(s, 0.01);
    s.run.fpat.PINPUT = 0.01;
    const auto text = lines_of(run_pattern(s, {.th0 = 0, .dth = 15, .nth = 7, .norm = 5}));
    auto at = std::find(text.begin(), text.end(), std::string(37, ' ') + "- - - - NORMALIZED GAIN - - - -");
    ASSERT_NE(at, text.end());
    const std::size_t i = static_cast<std::size_t>(at - text.begin());
    ASSERT_EQ(text.size(), i + 10);  // entries (1, 3, 4), (2)
    EXPECT_EQ(text[i + 3], std::string(38, ' ') + "NORMALIZATION FACTOR =     4.71 DB");  // best of 0..45 degrees
    EXPECT_EQ(rtrim(text[i + 9]).substr(0, 20), "     15.00     0.00 ");
}

// For a full grid an entry of the table stands for the direction of its place
// in the grid, theta0 + dtheta ((e - 1) mod ntheta) and phi0 + dphi ((e - 1)
// div ntheta), one product each.  Eleven steps of 0.005 degrees: 11 x 0.005
// is the double just above 0.055 and prints 0.06 at two decimals, while the
// pattern line, the running sum of the steps, lies just below and prints
// 0.05.  The table's entries go down the columns: with 12 entries the 12th
// is the last of four rows, third column; with 24, rows of 8.
TEST(Rdpat, NormalizedTableAnglesFromThePlaceInTheGrid) {
    struct Case {
        Request r;
        std::size_t line;   // pattern line of the last direction
        bool phiSteps;      // the fine step is in phi
    } cases[] = {{{.th0 = 0, .dth = 0.005, .nth = 12, .norm = 1}, 11, false},
                 {{.th0 = 20, .dth = 40, .nth = 2, .ph0 = 0, .dph = 0.005, .nph = 12, .norm = 1}, 23, true}};
    for (const Case& c : cases) {
        Structure s(6, 0);
        s.run.data.NSEG = 1;  // room for 4 NDIM = 24 gains
        short_dipole(s, 0.01, {1, 0, 1});
        s.run.fpat.PINPUT = 0.01;
        const std::string rep = run_pattern(s, c.r);
        const auto lines = pattern_lines(rep);
        ASSERT_EQ(lines.size(), c.line + 1);
        EXPECT_EQ(lines[c.line].text.substr(c.phiSteps ? 8 : 0, c.phiSteps ? 9 : 8),
                  c.phiSteps ? "     0.05" : "    0.05");
        const auto text = lines_of(rep);
        auto at = std::find(text.begin(), text.end(), std::string(37, ' ') + "- - - - NORMALIZED GAIN - - - -");
        ASSERT_NE(at, text.end());
        const std::size_t rows = (c.line + 1) / 3, first = static_cast<std::size_t>(at - text.begin()) + 8;
        ASSERT_EQ(text.size(), first + rows);
        const std::string& last = text[first + rows - 1];
        ASSERT_GE(last.size(), 70u + 29u);
        // third column group: 1X, 2F9.2 at column 70
        EXPECT_EQ(last.substr(71, 18), c.phiSteps ? "    60.00     0.06" : "     0.06     0.00");
        // the entry above: theta 0.05 (ten steps), or the other theta of the last phi
        EXPECT_EQ(text[first + rows - 2].substr(71, 18), c.phiSteps ? "    20.00     0.06" : "     0.05     0.00");
    }
}

// --- plot records ------------------------------------------------------------------

TEST(Rdpat, PlotRecordsFollowThePrintedLines) {
    Structure s(1, 0);
    short_dipole(s, 0.01);
    s.run.fpat.PINPUT = 0.01;
    struct Case {
        int sel1, sel2, sel3, sel4, avg;
        std::size_t records;
    } cases[] = {{3, 1, 1, 3, 0, 12}, {3, 2, 2, 1, 1, 12}, {3, 1, 0, 2, 0, 6}, {3, 1, 1, 3, 2, 0},
                 {3, 3, 1, 3, 0, 0}, {1, 1, 1, 3, 0, 0}};
    for (const Case& c : cases) {
        auto* file = new std::ostringstream;
        s.run.plot.file.reset(file);
        s.run.plot.PLOTSEL1 = c.sel1;
        s.run.plot.PLOTSEL2 = c.sel2;
        s.run.plot.PLOTSEL3 = c.sel3;
        s.run.plot.PLOTSEL4 = c.sel4;
        const auto lines =
            pattern_lines(run_pattern(s, {.th0 = 30, .dth = 30, .nth = 3, .ph0 = 10, .dph = 20, .nph = 2, .avg = c.avg}));
        const auto recs = lines_of(file->str());
        ASSERT_EQ(recs.size(), c.records) << c.sel2 << c.sel3 << c.sel4 << c.avg;
        if (c.records == 0) continue;
        const std::size_t per = c.sel3 ? 2 : 1;
        for (std::size_t k = 0; k < recs.size(); ++k) {
            const PatLine& p = lines[k / per];
            std::istringstream is(recs[k]);
            double a, v1, v2 = 0;
            is >> a >> v1;
            const bool field = c.sel3 && k % per == 0;
            if (field) is >> v2;
            EXPECT_EQ(a, c.sel2 == 1 ? p.thet : p.phi);
            if (field) {
                EXPECT_NEAR(v1, c.sel3 == 1 ? p.mt : p.mp, 1e-5 * std::abs(v1) + 1e-300);
                EXPECT_NEAR(v2, c.sel3 == 1 ? p.pt : p.pp, 0.005);
            } else {
                EXPECT_NEAR(v1, c.sel4 == 1 ? p.g1 : c.sel4 == 2 ? p.g2 : p.gt, 0.005);
            }
        }
    }
}

// The fields of the grid are computed in parallel; the report is the same
// for any number of threads.
TEST(Rdpat, ReportDoesNotDependOnThreadCount) {
    Structure s(3, 0);
    crossed_pair(s, 1.0, std::polar(0.5, -60 * kDeg), std::polar(0.3, 20 * kDeg));
    s.finite_ground(cplx(12.0, -7.0));
    s.run.fpat.PINPUT = 1.0;
    const Request r{.th0 = 0, .dth = 3, .nth = 31, .ph0 = 0, .dph = 15, .nph = 25, .avg = 1, .norm = 5};
    const int before = omp_get_max_threads();
    omp_set_num_threads(1);
    const std::string one = run_pattern(s, r);
    omp_set_num_threads(4);
    const std::string four = run_pattern(s, r);
    omp_set_num_threads(before);
    EXPECT_EQ(one, four);
}

// --- undefined values -----------------------------------------------------------

bool has_nan(const std::string& rep) { return rep.find("NaN") != std::string::npos || rep.find("nan") != std::string::npos; }

// A cliff whose second medium has neither dielectric constant nor
// conductivity (what a ground card leaves when it names no cliff medium) has
// no reflection.  Over a ground the run stops, after the cliff block, at the
// first direction whose specular point falls beyond the edge; directions
// that reflect before the edge, or on the radial screen, are computed as
// they stand.  In free space the cliff is never used; a conductor without a
// dielectric constant is a medium.  The dipole stands at height 0.1 (in
// wavelengths), the edge at 0.1: its specular point lies 0.1 tan(theta) out
// along phi, beyond the edge from 45 degrees at phi = 0, but not at phi = 90
// (along the straight edge) or 180 (away from it) short of grazing; the
// screen reaches 0.5.
TEST(Rdpat, CliffWithoutSecondMediumStopsWhereItReflects) {
    struct Case {
        bool ground;
        double cond2;
        int mode;
        Request r;
        const char* stop;  // the direction in the message, or none
    } cases[] = {
        {true, 0.0, 2, {.th0 = 0, .dth = 30, .nth = 4, .ph0 = 0, .dph = 90, .nph = 2}, "THETA=  60.00 PHI=   0.00"},
        {true, 0.0, 6, {.th0 = 0, .dth = 30, .nth = 4, .ph0 = 0, .dph = 90, .nph = 2}, "THETA=  90.00 PHI=   0.00"},
        {true, 0.0, 3, {.th0 = 0, .dth = 15, .nth = 5, .ph0 = 90, .dph = 90, .nph = 3}, "THETA=  45.00 PHI=  90.00"},
        {true, 0.0, 2, {.th0 = 0, .dth = 30, .nth = 2, .ph0 = 0, .dph = 90, .nph = 3}, nullptr},
        {true, 0.0, 6, {.th0 = 0, .dth = 30, .nth = 3, .ph0 = 0, .dph = 90, .nph = 4}, nullptr},
        {true, 0.0, 2, {.th0 = 0, .dth = 20, .nth = 4, .ph0 = 90, .dph = 90, .nph = 2}, nullptr},
        {false, 0.0, 2, {.th0 = 0, .dth = 30, .nth = 4, .ph0 = 0, .dph = 90, .nph = 2}, nullptr},
        {false, 0.0, 6, {.th0 = 0, .dth = 30, .nth = 4, .ph0 = 0, .dph = 90, .nph = 2}, nullptr},
        {true, 0.01, 2, {.th0 = 0, .dth = 30, .nth = 4, .ph0 = 0, .dph = 90, .nph = 2}, nullptr},
        {true, 0.01, 6, {.th0 = 0, .dth = 30, .nth = 4, .ph0 = 0, .dph = 90, .nph = 2}, nullptr},
    };
    for (const Case& c : cases) {
        Request r = c.r;
        r.mode = c.mode;
        const std::string what = std::to_string(c.mode) + (c.ground ? " ground " : " free ") +
                                 std::to_string(c.cond2) + " phi0 " + std::to_string(r.ph0) + " nth " +
                                 std::to_string(r.nth);
        Structure s(1, 0, 2.0);
        short_dipole(s, 0.01, {0, 0, 1}, {0, 0, 0.1});
        if (c.ground) s.finite_ground(cplx(10.0, -1.0));
        s.run.fpat.PINPUT = 1.0;
        s.run.gnd.NRADIAL = 4;
        s.run.gnd.SCRLEN = 0.5;
        s.run.gnd.SCRT1 = cplx(0.0, 2367.067 / 4);
        s.run.gnd.SCRT2 = 4 * 0.0005;
        s.run.fpat.CLIFFXM = 0.2;
        s.run.fpat.EPS2 = 0.0;
        s.run.fpat.COND2 = c.cond2;
        if (c.stop != nullptr) {
            EXPECT_THROW(run_pattern(s, r), zuv::Fatal) << what;
            const auto text = lines_of(s.sr.report.str());
            ASSERT_GE(text.size(), 4u);
            EXPECT_EQ(rtrim(text[text.size() - 4]), std::string(40, ' ') + "CONDUCTIVITY= 0.000E+00 MHOS") << what;
            EXPECT_EQ(text[text.size() - 2],
                      " ERROR - SECOND MEDIUM OF THE CLIFF NOT DEFINED: DIELECTRIC CONSTANT AND CONDUCTIVITY ARE BOTH ZERO")
                << what;
            EXPECT_EQ(text.back(), std::string(9, ' ') + "THE IMAGE OF SEGMENT    1 REFLECTS BEYOND THE CLIFF EDGE AT " +
                                       c.stop + " DEGREES")
                << what;
        } else {
            const std::string rep = run_pattern(s, r);
            EXPECT_FALSE(has_nan(rep)) << what;
            const auto lines = pattern_lines(rep);
            EXPECT_EQ(lines.size(), static_cast<std::size_t>(r.nth * r.nph)) << what;
            if (c.cond2 != 0.0) continue;
            // the second medium plays no part: any other gives the same pattern
            s.run.fpat.EPS2 = 4.0;
            const auto other = pattern_lines(run_pattern(s, r));
            ASSERT_EQ(other.size(), lines.size()) << what;
            for (std::size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(other[k].text, lines[k].text) << what << " " << k;
        }
    }
}

// The average is weighted by the solid angle of the cells around the grid
// points.  A grid without theta or without phi extent covers no solid angle
// and has no average: a message replaces the line.
TEST(Rdpat, AverageOverAGridWithoutExtent) {
    Structure s(1, 0);
    short_dipole(s, 0.01, {1, 0, 1});
    s.run.fpat.PINPUT = 0.01;
    const Request cases[] = {{.th0 = 10, .dth = 20, .nth = 3, .ph0 = 30, .dph = 0, .nph = 3, .avg = 1},
                             {.th0 = 40, .dth = 0, .nth = 3, .ph0 = 0, .dph = 45, .nph = 3, .avg = 1}};
    for (const Request& r : cases) {
        const std::string rep = run_pattern(s, r);
        EXPECT_FALSE(has_nan(rep));
        EXPECT_EQ(pattern_lines(rep).size(), 9u);
        const auto text = lines_of(rep);
        ASSERT_GE(text.size(), 4u);
        EXPECT_EQ(text[text.size() - 3], "   AVERAGE POWER GAIN NOT DEFINED - SOLID ANGLE USED IN AVERAGING IS ZERO");
        EXPECT_EQ(text.back(), "");
        EXPECT_EQ(rep.find("AVERAGE POWER GAIN="), std::string::npos);
    }
}

// A theta range through a pole covers both sides of it: theta from -180 to
// 180 over half the phi circle is the whole sphere (average 1 for a lossless
// structure); theta from -90 to 90 over half the phi circle is the upper
// half-space, where a monopole on a perfect ground puts all its power
// (average 2).  The band between the end cones alone would be no solid angle.
TEST(Rdpat, AverageOverThetaRangesThroughThePoles) {
    {
        Structure s(3, 1);
        lossless_mixture(s);
        const std::string rep =
            run_pattern(s, {.th0 = -180, .dth = 2, .nth = 181, .ph0 = 0, .dph = 2.5, .nph = 73, .avg = 2});
        EXPECT_NEAR(value_after(rep, "AVERAGE POWER GAIN="), 1.0, 5e-4);
        EXPECT_EQ(value_after(rep, "SOLID ANGLE USED IN AVERAGING=("), 4.0);
    }
    {
        Structure s(1, 0);
        short_dipole(s, 0.001, {0, 0, 1}, {0, 0, 0.0005});
        s.perfect_ground();
        s.run.fpat.PINPUT = radiated_power(s.run, Ground::perfect);
        const std::string rep =
            run_pattern(s, {.th0 = -90, .dth = 1, .nth = 181, .ph0 = 0, .dph = 10, .nph = 19, .avg = 2});
        EXPECT_NEAR(value_after(rep, "AVERAGE POWER GAIN="), 2.0, 2e-3);
        EXPECT_EQ(value_after(rep, "SOLID ANGLE USED IN AVERAGING=("), 2.0);
    }
}

// Without excitation there are no currents, no field and no input power:
// every gain is the floor and the average is zero.
TEST(Rdpat, NoExcitationGivesNoGain) {
    Structure s(1, 0);
    s.seg(1, {0, 0, 0}, {0, 0, 1}, 0.01, 0.0);
    s.run.fpat.PINPUT = 0.0;
    for (int gain : {0, 1}) {
        const std::string rep = run_pattern(
            s, {.th0 = 0, .dth = 45, .nth = 3, .ph0 = 0, .dph = 90, .nph = 2, .avg = 1, .gain = gain, .norm = 5});
        EXPECT_FALSE(has_nan(rep));
        const auto lines = pattern_lines(rep);
        ASSERT_EQ(lines.size(), 6u);
        for (const PatLine& p : lines) {
            EXPECT_EQ(p.g1, -999.99);
            EXPECT_EQ(p.g2, -999.99);
            EXPECT_EQ(p.gt, -999.99);
        }
        EXPECT_EQ(value_after(rep, "AVERAGE POWER GAIN="), 0.0);
    }
}

// --- mode 1: fields near the ground -------------------------------------------------

TEST(Rdpat, NearGroundModeLines) {
    Structure s(1, 0);
    short_dipole(s, 0.01);
    const auto text = lines_of(run_pattern(s, {.mode = 1, .th0 = 0, .dth = 5, .nth = 2, .norm = 5, .rfield = 4.0}));
    const std::vector<std::string> expect = {
        "", "", "",
        X(28) + " - - - RADIATED FIELDS NEAR GROUND - - -",
        "",
        X(8) + "- - - LOCATION - - -" + X(10) + "- - E(THETA) - -" + X(8) + "- - E(PHI) - -" + X(8) + "- - E(RADIAL) - -",
        X(7) + "RHO" + X(6) + "PHI" + X(9) + "Z" + X(12) + "MAG" + X(6) + "PHASE" + X(9) + "MAG" + X(6) + "PHASE" + X(9) +
            "MAG" + X(6) + "PHASE",
        X(5) + "METERS" + X(3) + "DEGREES" + X(4) + "METERS" + X(8) + "VOLTS/M" + X(3) + "DEGREES" + X(6) + "VOLTS/M" +
            X(3) + "DEGREES" + X(6) + "VOLTS/M" + X(3) + "DEGREES",
        "",
        // E_theta = 1.88365 / 4 at phase 90 (the range phase is a multiple of 2 pi)
        X(3) + F(4, 9, 2) + X(2) + F(0, 7, 2) + X(2) + F(0, 9, 2) + X(1) + X(3) + E(0.4709125, 11, 4) + X(2) +
            F(90, 7, 2) + X(3) + E(0, 11, 4) + X(2) + F(0, 7, 2) + X(3) + E(0, 11, 4) + X(2) + F(0, 7, 2),
    };
    ASSERT_EQ(text.size(), expect.size() + 1);  // no normalized table in this mode
    for (std::size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(rtrim(text[i]), expect[i]) << i;
}

// Over a ground mode 1 evaluates every height (no horizon limit) with the
// Norton fields of gfld.
TEST(Rdpat, NearGroundModeUsesGroundWaveFields) {
    Structure s(1, 0);
    short_dipole(s, 0.01, {0, 0, 1}, {0, 0, 0.1});
    s.finite_ground(cplx(15.0, -30.0));
    const std::string rep = run_pattern(s, {.mode = 1, .th0 = 0, .dth = 50, .nth = 3, .ph0 = 0, .dph = 0, .nph = 1, .rfield = 200.0});
    const auto text = lines_of(rep);
    ASSERT_EQ(text.size(), 12u);
    zuv::Gwav gw;
    for (int k = 0; k < 3; ++k) {
        cplx eth, eph, erd;
        zuv::fields::gfld(s.run, gw, 200.0, 0.0, 50.0 * k, s.run.gnd.ZSURF, 2, eth, eph, erd);
        const std::string& l = text[9 + static_cast<std::size_t>(k)];
        EXPECT_EQ(num(l, 21, 32), 50.0 * k);
        EXPECT_NEAR(num(l, 33, 47), std::abs(eth), 1e-4 * std::abs(eth)) << l;
        EXPECT_NEAR(num(l, 79, 93), std::abs(erd), 1e-4 * std::abs(erd) + 1e-30) << l;
    }
}

}  // namespace
