// Far fields of hand-set currents against an independent radiation
// integral, in free space and over the ground models; the cliff and the
// radial screen against their plain-ground equivalents; gfld against the
// far field at large range.
#include <gtest/gtest.h>

#include "far_fixture.hpp"

namespace {

using namespace zuv::test::far;
using zuv::cplx;
using zuv::fields::ffld;
using zuv::fields::gfld;

// Three wires in general directions with all three current terms, a
// vertical one, and two patches.
void mixed_structure(Structure& s) {
    s.seg(1, {0.1, -0.2, 0.3}, {0.3, 0.5, 0.8}, 0.12, {1.0, 0.3}, {-0.2, 0.5}, {0.4, -0.1});
    s.seg(2, {-0.3, 0.1, 0.6}, {1.0, 0.0, 0.0}, 0.08, {0.2, -0.7}, {0.3, 0.1}, {-0.5, 0.2});
    s.seg(3, {0.0, 0.0, 0.25}, {0.0, 0.0, 1.0}, 0.2, {0.6, 0.6}, {0.1, -0.3}, {0.2, 0.2});
    s.seg(4, {0.2, 0.4, 0.15}, {-0.6, 0.2, -0.3}, 0.05, {-0.4, 0.1}, {0.0, 0.2}, {0.3, 0.0});
    s.patch(1, {0.3, 0.3, 0.4}, 0.01, {cplx(0.5, 0.2), cplx(-0.3, 0.1), cplx(0.0, 0.4)});
    s.patch(2, {-0.2, 0.25, 0.2}, 0.02, {cplx(-0.1, 0.6), cplx(0.2, 0.2), cplx(0.3, -0.2)});
}

struct Dir {
    double thet, phi;
};
// includes the axis of the vertical wire (theta 0, 180: series forms) and
// broadside to it (theta 90: omega = 0)
const Dir kDirs[] = {{0.0, 0.0},  {180.0, 0.0}, {90.0, 0.0},  {90.0, 123.0}, {33.0, 17.0},
                     {71.0, 250.0}, {128.0, 300.0}, {12.0, 95.0}, {55.0, 180.0}, {89.9, 45.0}};
const Dir kUpper[] = {{0.0, 0.0},   {90.0, 0.0},  {90.0, 123.0}, {33.0, 17.0},
                      {71.0, 250.0}, {12.0, 95.0}, {55.0, 180.0}, {89.9, 45.0}};
constexpr double kDeg = kPi / 180.0;

double peak(const zuv::Run& run, Ground g, cplx eps) {
    double m = 0.0;
    for (const Dir& d : kDirs) {
        cplx a, b;
        reference(run, d.thet * kDeg, d.phi * kDeg, g, eps, a, b);
        m = std::max({m, std::abs(a), std::abs(b)});
    }
    return m;
}

void expect_matches_reference(const zuv::Run& run, const Dir* dirs, std::size_t n, Ground g, cplx eps,
                              double tol) {
    const double scale = peak(run, g, eps);
    for (std::size_t k = 0; k < n; ++k) {
        const Dir& d = dirs[k];
        cplx eth, eph, rth, rph;
        ffld(run, d.thet * kDeg, d.phi * kDeg, eth, eph);
        reference(run, d.thet * kDeg, d.phi * kDeg, g, eps, rth, rph);
        EXPECT_LT(std::abs(eth - rth), tol * scale) << d.thet << " " << d.phi << " " << eth << " " << rth;
        EXPECT_LT(std::abs(eph - rph), tol * scale) << d.thet << " " << d.phi << " " << eph << " " << rph;
    }
}

TEST(Ffld, FreeSpaceMatchesRadiationIntegral) {
    Structure s(4, 2);
    mixed_structure(s);
    expect_matches_reference(s.run, kDirs, std::size(kDirs), Ground::none, 1.0, 2e-6);
}

TEST(Ffld, WiresOnlyAndPatchesOnlyAlsoMatch) {
    Structure wires(2, 0);
    wires.seg(1, {0.1, -0.2, 0.3}, {0.3, 0.5, 0.8}, 0.12, {1.0, 0.3}, {-0.2, 0.5}, {0.4, -0.1});
    wires.seg(2, {0.0, 0.0, 0.25}, {0.0, 0.0, 1.0}, 0.2, {0.6, 0.6}, {0.1, -0.3}, {0.2, 0.2});
    expect_matches_reference(wires.run, kDirs, std::size(kDirs), Ground::none, 1.0, 2e-6);
    Structure pats(0, 2);
    pats.patch(1, {0.3, 0.3, 0.4}, 0.01, {cplx(0.5, 0.2), cplx(-0.3, 0.1), cplx(0.0, 0.4)});
    pats.patch(2, {-0.2, 0.25, 0.2}, 0.02, {cplx(-0.1, 0.6), cplx(0.2, 0.2), cplx(0.3, -0.2)});
    expect_matches_reference(pats.run, kDirs, std::size(kDirs), Ground::none, 1.0, 2e-6);
}

TEST(Ffld, EmptyStructureGivesZeroField) {
    Structure s(0, 0);
    for (int g = 0; g < 2; ++g) {
        if (g == 1) s.finite_ground(cplx(10.0, -3.0));
        cplx eth{1.0, 1.0}, eph{1.0, 1.0};
        ffld(s.run, 0.7, 1.1, eth, eph);
        EXPECT_EQ(eth, cplx(0.0, 0.0));
        EXPECT_EQ(eph, cplx(0.0, 0.0));
    }
}

// Close to the axis of a segment (|h +- u| < 1e-7) and broadside to it
// (|omega| < 1e-7) the closed forms switch to their series; the field there
// stays as accurate as elsewhere.
TEST(Ffld, SeriesFormsNearAxisAndBroadside) {
    Structure s(1, 0);
    s.seg(1, {0.0, 0.0, 0.0}, {0.0, 0.0, 1.0}, 0.3, {1.0, 0.2}, {0.3, -0.4}, {0.5, 0.1});
    for (double t : {1e-4, 5e-4, 2e-3, kPi - 5e-4, kPi / 2, kPi / 2 + 5e-8, kPi / 2 + 1e-6}) {
        cplx eth, eph, rth, rph;
        ffld(s.run, t, 0.3, eth, eph);
        reference(s.run, t, 0.3, Ground::none, 1.0, rth, rph);
        EXPECT_LT(std::abs(eth - rth), 1e-7 * std::abs(rth)) << t;
        EXPECT_LT(std::abs(eph), 1e-12 * std::abs(rth)) << t;
    }
}

TEST(Ffld, GroundsMatchImageTheory) {
    struct Case {
        Ground g;
        cplx eps;
    } cases[] = {{Ground::perfect, 1.0}, {Ground::finite, {4.0, -0.5}}, {Ground::finite, {15.0, -60.0}},
                 {Ground::finite, {80.0, -4000.0}}};
    for (const Case& c : cases) {
        Structure s(4, 2);
        mixed_structure(s);
        if (c.g == Ground::perfect)
            s.perfect_ground();
        else
            s.finite_ground(c.eps);
        SCOPED_TRACE(c.eps.imag());
        expect_matches_reference(s.run, kUpper, std::size(kUpper), c.g, c.eps, 2e-6);
    }
}

TEST(Ffld, FiniteGroundApproachesPerfectGround) {
    Structure pec(4, 2), fin(4, 2);
    mixed_structure(pec);
    mixed_structure(fin);
    pec.perfect_ground();
    const double scale = peak(pec.run, Ground::perfect, 1.0);
    double last = 1e30;
    for (double sigma : {1e2, 1e4, 1e6, 1e8}) {
        fin.finite_ground(cplx(10.0, -sigma));
        double worst = 0.0;
        for (const Dir& d : kUpper) {
            // at grazing incidence every finite ground reflects the vertical
            // field with +1 instead of -1: the limit holds above the horizon
            if (d.thet > 89.0) continue;
            cplx a, b, c, e;
            ffld(pec.run, d.thet * kDeg, d.phi * kDeg, a, b);
            ffld(fin.run, d.thet * kDeg, d.phi * kDeg, c, e);
            worst = std::max({worst, std::abs(a - c), std::abs(b - e)});
        }
        // the difference goes as |u| = 1/sqrt|eps|: a factor 10 per step
        EXPECT_LT(worst, last * 0.2) << sigma;
        last = worst;
    }
    EXPECT_LT(last, 2e-3 * scale);
}

TEST(Ffld, HorizontalCurrentAtZeroHeightOverPerfectGroundRadiatesNothing) {
    Structure s(1, 1);
    s.seg(1, {0.1, 0.2, 0.0}, {1.0, 1.0, 0.0}, 0.2, {1.0, 0.5});
    s.patch(1, {-0.1, 0.1, 0.0}, 0.01, {cplx(1.0, 0.0), cplx(0.0, 1.0), cplx(0.0, 0.0)});
    s.perfect_ground();
    for (const Dir& d : kUpper) {
        cplx eth, eph;
        ffld(s.run, d.thet * kDeg, d.phi * kDeg, eth, eph);
        EXPECT_LT(std::abs(eth) + std::abs(eph), 1e-12) << d.thet << " " << d.phi;
    }
}

// --- cliff and radial screen -------------------------------------------------

void set_cliff(Structure& s, int mode, cplx eps1, cplx eps2, double cx, double cz) {
    s.finite_ground(eps1);
    s.run.gnd.FARMODE = mode;
    s.run.gnd.ZSURF2 = std::sqrt(1.0 / eps2);
    s.run.gnd.CLIFFX = cx;
    s.run.gnd.CLIFFZ = cz;
}

void wire_a(Structure& s, int i, Vec c) {
    s.seg(i, c, {0.2, 0.3, 0.9}, 0.1, {1.0, 0.3}, {-0.2, 0.5}, {0.4, -0.1});
}
void wire_b(Structure& s, int i, Vec c) {
    s.seg(i, c, {1.0, -0.4, 0.1}, 0.07, {0.2, -0.7}, {0.3, 0.1}, {-0.5, 0.2});
}
void wire_pair(Structure& s, Vec c1, Vec c2) {
    wire_a(s, 1, c1);
    wire_b(s, 2, c2);
}
const std::array<cplx, 3> kPatchCur{cplx(0.3, 0.1), cplx(0.0, 0.2), cplx(0.1, 0.0)};

// Everything beyond the cliff edge: the same as a plain ground of the second
// medium under the structure raised by the cliff height (up to the phase
// reference of the raised structure).
TEST(Ffld, CliffSecondMediumIsALowerGround) {
    const cplx e1{8.0, -2.0}, e2{25.0, -90.0};
    const double cz = 0.37;
    for (int mode : {2, 3}) {
        Structure cliff(2, 0), plain(2, 0);
        wire_pair(cliff, {0.1, 0.2, 0.3}, {-0.2, 0.1, 0.5});
        wire_pair(plain, {0.1, 0.2, 0.3 + cz}, {-0.2, 0.1, 0.5 + cz});
        set_cliff(cliff, mode, e1, e2, mode == 2 ? -1e9 : 0.0, cz);
        plain.finite_ground(e2);
        for (const Dir& d : kUpper) {
            cplx a, b, c, e;
            ffld(cliff.run, d.thet * kDeg, d.phi * kDeg, a, b);
            ffld(plain.run, d.thet * kDeg, d.phi * kDeg, c, e);
            const cplx shift = std::exp(-kJ * (2 * kPi * cz * std::cos(d.thet * kDeg)));
            EXPECT_LT(std::abs(a - c * shift), 1e-9 * std::abs(c) + 1e-12) << mode << " " << d.thet;
            EXPECT_LT(std::abs(b - e * shift), 1e-9 * std::abs(e) + 1e-12) << mode << " " << d.thet;
        }
    }
}

// A segment at x = -5, y = 30 reflects on the first medium for a straight
// edge at x = 10 but on the second for a circular edge of radius 10; a
// segment near the origin reflects on the first medium for both.  Patches
// ignore the cliff.
TEST(Ffld, CliffChoosesMediumPerSegment) {
    const cplx e1{8.0, -2.0}, e2{25.0, -90.0};
    const double cz = 0.2;
    const Dir dirs[] = {{10.0, 0.0}, {40.0, 60.0}, {55.0, 200.0}, {30.0, 300.0}};
    for (int mode : {2, 3}) {
        Structure cliff(2, 1);
        wire_pair(cliff, {0.0, 0.0, 0.4}, {-5.0, 30.0, 0.3});
        cliff.patch(1, {0.1, 0.0, 0.2}, 0.01, kPatchCur);
        set_cliff(cliff, mode, e1, e2, 10.0, cz);
        // expected: the first segment and the patch over medium 1, the second
        // segment over medium 1 (straight edge) or over the lowered medium 2
        // (circular edge)
        Structure near(1, 1), far(1, 0);
        wire_a(near, 1, {0.0, 0.0, 0.4});
        near.patch(1, {0.1, 0.0, 0.2}, 0.01, kPatchCur);
        near.finite_ground(e1);
        wire_b(far, 1, {-5.0, 30.0, mode == 2 ? 0.3 : 0.3 + cz});
        far.finite_ground(mode == 2 ? e1 : e2);
        for (const Dir& d : dirs) {
            const double t = d.thet * kDeg, p = d.phi * kDeg;
            cplx a, b, n1, n2, f1, f2;
            ffld(cliff.run, t, p, a, b);
            ffld(near.run, t, p, n1, n2);
            ffld(far.run, t, p, f1, f2);
            if (mode == 3) {
                const cplx shift = std::exp(-kJ * (2 * kPi * cz * std::cos(t)));
                f1 *= shift;
                f2 *= shift;
            }
            const double scale = std::abs(a) + std::abs(b);
            EXPECT_LT(std::abs(a - (n1 + f1)), 1e-9 * scale) << mode << " " << d.thet;
            EXPECT_LT(std::abs(b - (n2 + f2)), 1e-9 * scale) << mode << " " << d.thet;
        }
    }
}

// Normalized surface impedance of a radial screen of n wires of radius a at
// distance rho from the centre (spacing 2 pi rho/n), in parallel with the
// ground of normalized impedance zg: j (2 pi rho/n) ln(rho/(n a)).
cplx screen_impedance(double rho, int n, double a, cplx zg) {
    const double r = rho + n * a;
    const cplx zgrid = kJ * (2 * kPi * r / n) * std::log(r / (n * a));
    return zgrid * zg / (zgrid + zg);
}

void set_screen(Structure& s, int mode, cplx eps, int n, double len, double a) {
    s.finite_ground(eps);
    s.run.gnd.FARMODE = mode;
    s.run.gnd.NRADIAL = n;
    s.run.gnd.SCRLEN = len;
    s.run.gnd.SCRT1 = cplx(0.0, 2367.067 / n);
    s.run.gnd.SCRT2 = n * a;
}

TEST(Ffld, RadialScreenInsideAndOutside) {
    const cplx eps{6.0, -1.5};
    const int n = 60;
    const double a = 1e-3, len = 1.0, h = 0.5;
    Structure s(1, 0), plain(1, 0);
    s.seg(1, {0.0, 0.0, h}, {0.0, 0.0, 1.0}, 0.1, {1.0, 0.2});
    plain.seg(1, {0.0, 0.0, h}, {0.0, 0.0, 1.0}, 0.1, {1.0, 0.2});
    set_screen(s, 4, eps, n, len, a);
    for (double thd : {10.0, 30.0, 60.0, 75.0, 85.0}) {
        const double t = thd * kDeg, d = h * std::tan(t);
        const cplx zs = d <= len ? screen_impedance(d, n, a, std::sqrt(1.0 / eps)) : std::sqrt(1.0 / eps);
        plain.run.gnd.NIMAGE = 2;
        plain.run.gnd.GNDTYPE = 0;
        plain.run.gnd.ZSURF = zs;
        cplx a1, b1, a2, b2;
        ffld(s.run, t, 0.4, a1, b1);
        ffld(plain.run, t, 0.4, a2, b2);
        EXPECT_LT(std::abs(a1 - a2), 1e-5 * std::abs(a2)) << thd;
        EXPECT_LT(std::abs(b1 - b2), 1e-5 * std::abs(a2) + 1e-15) << thd;
    }
}

// Over a perfect ground a radial screen changes nothing.
TEST(Ffld, RadialScreenOverPerfectGroundIsIgnored) {
    Structure s(1, 0), plain(1, 0);
    s.seg(1, {0.0, 0.0, 0.5}, {0.0, 0.0, 1.0}, 0.1, {1.0, 0.2});
    plain.seg(1, {0.0, 0.0, 0.5}, {0.0, 0.0, 1.0}, 0.1, {1.0, 0.2});
    set_screen(s, 4, 1.0, 60, 1.0, 1e-3);
    s.run.gnd.GNDTYPE = 1;
    plain.perfect_ground();
    for (double thd : {10.0, 30.0, 60.0}) {
        cplx a1, b1, a2, b2;
        ffld(s.run, thd * kDeg, 0.4, a1, b1);
        ffld(plain.run, thd * kDeg, 0.4, a2, b2);
        EXPECT_EQ(a1, a2) << thd;
    }
}

// Wires of zero radius have an infinite grid impedance: the ground under
// them reflects alone (the limit of the parallel impedance).
TEST(Ffld, ScreenOfWiresWithoutRadiusIsTheGroundAlone) {
    const cplx eps{6.0, -1.5};
    Structure s(1, 0), plain(1, 0);
    s.seg(1, {0.0, 0.0, 0.5}, {0.3, 0.0, 1.0}, 0.1, {1.0, 0.2});
    plain.seg(1, {0.0, 0.0, 0.5}, {0.3, 0.0, 1.0}, 0.1, {1.0, 0.2});
    set_screen(s, 4, eps, 60, 1.0, 0.0);
    plain.finite_ground(eps);
    for (double thd : {10.0, 30.0, 60.0}) {
        cplx a1, b1, a2, b2;
        ffld(s.run, thd * kDeg, 0.4, a1, b1);
        ffld(plain.run, thd * kDeg, 0.4, a2, b2);
        EXPECT_LT(std::abs(a1 - a2), 1e-12 * std::abs(a2)) << thd;
        EXPECT_LT(std::abs(b1 - b2), 1e-12 * std::abs(a2)) << thd;
    }
}

// Outside the screen, mode 5 tests the straight cliff (x distance), mode 6
// the circular one; with no radial wires the screen is absent.
TEST(Ffld, ScreenWithCliffAndWithoutWires) {
    const cplx e1{6.0, -1.5}, e2{20.0, -40.0};
    const double t = 20.0 * kDeg, p = 0.3;
    struct Case {
        int mode, nrad;
        bool medium2;
    } cases[] = {{5, 30, false}, {6, 30, true}, {4, 0, false}, {6, 0, true}};
    for (const Case& c : cases) {
        Structure s(1, 0), ref(1, 0);
        s.seg(1, {-5.0, 30.0, 0.3}, {0.0, 0.0, 1.0}, 0.1, {1.0, 0.0});
        ref.seg(1, {-5.0, 30.0, c.medium2 ? 0.3 + 0.1 : 0.3}, {0.0, 0.0, 1.0}, 0.1, {1.0, 0.0});
        set_screen(s, c.mode, e1, c.nrad, c.nrad ? 2.0 : 40.0, 1e-3);
        s.run.gnd.ZSURF2 = std::sqrt(1.0 / e2);
        s.run.gnd.CLIFFX = 10.0;
        s.run.gnd.CLIFFZ = 0.1;
        ref.finite_ground(c.medium2 ? e2 : e1);
        cplx a1, b1, a2, b2;
        ffld(s.run, t, p, a1, b1);
        ffld(ref.run, t, p, a2, b2);
        if (c.medium2) a2 *= std::exp(-kJ * (2 * kPi * 0.1 * std::cos(t)));
        EXPECT_LT(std::abs(a1 - a2), 1e-9 * std::abs(a2)) << c.mode << " " << c.nrad;
        EXPECT_TRUE(std::isfinite(a1.real()) && std::isfinite(b1.real()));
    }
}

// --- gfld ----------------------------------------------------------------------

TEST(Gfld, SpaceWavePathIsTheFarFieldWithSphericalFactor) {
    Structure s(4, 2);
    mixed_structure(s);
    zuv::Gwav gw;
    struct Case {
        double rho, z, thet;
        int nimage, gndtype;
        cplx u;
    } cases[] = {
        {30.0, 40.0, std::atan(30.0 / 40.0), 1, 0, 1.0},
        {30.0, -40.0, kPi - std::atan(30.0 / 40.0), 1, 0, 1.0},  // free space below the plane
        {30.0, -40.0, 1.570796327, 2, 0, 0.6},                   // below the ground: grazing
        {50.0, 2.0, std::atan(25.0), 2, 0, cplx(0.6, 0.1)},       // |u| > 0.5: no surface wave
        {2.0e5, 1.0e3, std::atan(200.0), 2, 0, 0.2},              // beyond 1e5 wavelengths
        {50.0, 2.0, std::atan(25.0), 2, 1, 0.3},                  // perfect ground, stale u
    };
    for (const Case& c : cases) {
        s.run.gnd.NIMAGE = c.nimage;
        s.run.gnd.GNDTYPE = c.gndtype;
        s.run.gnd.ZSURF = c.u;
        cplx eth, eph, erd, fth, fph;
        gfld(s.run, gw, c.rho, 0.7, c.z, c.u, c.nimage, eth, eph, erd);
        ffld(s.run, c.thet, 0.7, fth, fph);
        const double r = std::sqrt(c.rho * c.rho + c.z * c.z);
        const cplx sph = std::exp(-kJ * (6.283185308 * r)) / r;
        EXPECT_LT(std::abs(eth - fth * sph), 1e-12 * std::abs(fth) / r) << c.rho << " " << c.z;
        EXPECT_LT(std::abs(eph - fph * sph), 1e-12 * std::abs(fph) / r + 1e-300) << c.rho << " " << c.z;
        EXPECT_EQ(erd, cplx(0.0, 0.0));
    }
}

// Far out and well above the horizon the surface wave has died away: the
// Norton fields reduce to direct plus Fresnel-reflected wave, which is the
// far field over the same ground, and they are transverse.
TEST(Gfld, NortonFieldsReduceToSpaceWaveFarAboveGround) {
    const cplx eps{15.0, -30.0};
    const Vec dirsv[] = {{0.0, 0.0, 1.0}, {1.0, 0.0, 0.0}, {0.3, -0.6, 0.5}};
    for (const Vec& dv : dirsv) {
        Structure s(1, 0);
        s.seg(1, {0.2, -0.1, 0.4}, dv, 0.1, {1.0, 0.3}, {0.2, -0.1}, {0.1, 0.4});
        s.finite_ground(eps);
        zuv::Gwav gw;
        for (double el : {20.0, 45.0, 70.0}) {
            const double r = 3.0e4, t = (90.0 - el) * kDeg, phi = 1.1;
            cplx eth, eph, erd, fth, fph;
            gfld(s.run, gw, r * std::sin(t), phi, r * std::cos(t), s.run.gnd.ZSURF, 2, eth, eph, erd);
            ffld(s.run, t, phi, fth, fph);
            const cplx sph = std::exp(-kJ * (6.283185308 * r)) / r;
            const double scale = (std::abs(fth) + std::abs(fph)) / r;
            EXPECT_LT(std::abs(eth - fth * sph), 1e-3 * scale) << el;
            EXPECT_LT(std::abs(eph - fph * sph), 1e-3 * scale) << el;
            EXPECT_LT(std::abs(erd), 1e-3 * scale) << el;
        }
    }
}

}  // namespace
