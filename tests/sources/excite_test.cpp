// The excitation vector: voltage sources, the incident plane wave in free
// space and with its reflection from perfect and finite ground (checked
// against the Fresnel coefficients), elliptic polarization, the short-dipole
// current source against its textbook fields, and the patch elements
// (magnetic field along the patch tangents).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "sources/excite.hpp"
#include "structure_fixture.hpp"

namespace zuv::sources {
namespace {

using test::Pat;
using test::Seg;

constexpr double PI = 3.14159265358979323846;
constexpr double DEG = PI / 180.0;
constexpr double K = 2.0 * PI;       // wavenumber, lengths in wavelengths
constexpr double ETA0 = 376.73;      // free-space impedance (the program's value)
const cplx J{0.0, 1.0};

void expect_close(cplx a, cplx b, double tol, const std::string& what) {
    EXPECT_LE(std::abs(a - b), tol * (std::abs(b) + 1e-30) + 1e-14) << what << ": " << a << " vs " << b;
}

TEST(Etmns, AppliedVoltageSources) {
    test::StringRun sr;
    zuv::Run& run = sr.run;
    test::build_structure(run, {{0, 0, 0, 0, 0, 1, 0.05, 0.001, 1},
                                {0, 0, 0.05, 0, 0, 1, 0.05, 0.001, 1},
                                {0, 0, 0.10, 0, 0, 1, 0.08, 0.001, 1}},
                          {{1, 1, 1, 1, 0, 0, 0, 1, 0, 0.01, 1.0f}}, 10.0);
    for (auto& v : run.crnt.CUR) v = cplx(9, 9);  // left over from an earlier solution
    run.vsorc.NSLPAPP = 4;
    Vsorc& vs = run.vsorc;
    vs.NAPPSRC = 3;
    vs.APPSEG(1) = 2, vs.APPVOLT(1) = 1.0;
    vs.APPSEG(2) = 3, vs.APPVOLT(2) = cplx(1, 0);
    vs.APPSEG(3) = 3, vs.APPVOLT(3) = cplx(4, -2);  // replaces the earlier source on segment 3
    etmns(run, 0, 0, 0, 0, 0, 0, 0);
    const Table<cplx>& e = run.crnt.CUR;
    EXPECT_EQ(e(1), cplx{});
    // 1 V over 0.05 wavelength of 10 m: -2 V/m
    EXPECT_NEAR(e(2).real(), -2.0, 1e-14);
    EXPECT_EQ(e(2).imag(), 0.0);
    expect_close(e(3), -cplx(4, -2) / 0.8, 1e-15, "last source wins");
    EXPECT_EQ(e(4), cplx{});  // patch elements cleared
    EXPECT_EQ(e(5), cplx{});
    EXPECT_EQ(run.vsorc.NSLPAPP, 0);
}

TEST(Etmns, SlopeSourcesAreRecordedAsApplied) {
    // Both kinds of voltage source act together; the applied slope-source
    // list is rebuilt by every call and matches the stored list.
    test::StringRun both, apponly;
    for (test::StringRun* sr : {&both, &apponly}) {
        std::vector<Seg> s;
        for (int i = 0; i < 4; ++i) s.push_back({0, 0, 0.1 * i, 0, 0, 1, 0.1, 0.001, 1});
        test::build_structure(sr->run, s);
        Vsorc& vs = sr->run.vsorc;
        vs.NAPPSRC = 1, vs.APPSEG(1) = 1, vs.APPVOLT(1) = 1.0;
    }
    Vsorc& vs = both.run.vsorc;
    vs.NSLPSRC = 2;
    vs.SLPSEG(1) = 3, vs.SLPVOLT(1) = cplx(1, 1);
    vs.SLPSEG(2) = 2, vs.SLPVOLT(2) = cplx(0, -2);
    for (int pass = 0; pass < 2; ++pass) {
        etmns(both.run, 0, 0, 0, 0, 0, 0, 5);
        ASSERT_EQ(vs.NSLPAPP, 2);
        EXPECT_EQ(vs.SLPAPPSEG(1), 3);
        EXPECT_EQ(vs.SLPAPPSEG(2), 2);
        EXPECT_EQ(vs.SLPAPPVOLT(1), cplx(1, 1));
        EXPECT_EQ(vs.SLPAPPVOLT(2), cplx(0, -2));
    }
    etmns(apponly.run, 0, 0, 0, 0, 0, 0, 0);
    // the slope sources add the field of their currents everywhere
    for (int i = 1; i <= 4; ++i) EXPECT_NE(both.run.crnt.CUR(i), apponly.run.crnt.CUR(i)) << i;
}

// Three segments along x, y, z at the given point, plus a patch.
void probe_structure(Run& run, double x, double y, double z) {
    test::build_structure(run, {{x, y, z, 1, 0, 0, 0.02, 0.001, 1},
                                {x, y, z, 0, 1, 0, 0.02, 0.001, 1},
                                {x, y, z, 0, 0, 1, 0.02, 0.001, 1}},
                          {{x, y, z, 1, 0, 0, 0, 1, 0, 0.01, 1.0f}, {x, y, z, 0, 0, 1, 1, 0, 0, 0.01, 1.0f}});
}

TEST(Etmns, PlaneWaveFromTheZenith) {
    // theta = phi = eta = 0: the wave travels down (-z), E along x, H along -y.
    for (double z : {0.0, 0.1, 0.37}) {
        test::StringRun sr;
        probe_structure(sr.run, 0.2, -0.4, z);
        etmns(sr.run, 0, 0, 0, 0, 0, 0, 1);
        const Table<cplx>& e = sr.run.crnt.CUR;
        const cplx f = std::exp(J * K * z);
        expect_close(e(1), -f, 1e-9, "x segment");
        EXPECT_LT(std::abs(e(2)), 1e-15);
        EXPECT_LT(std::abs(e(3)), 1e-15);
        // patch 1: t1 = x, t2 = y (elements 4: along t2, 5: along t1); H = -y exp(jkz) / eta
        expect_close(e(4), -f / ETA0, 1e-6, "H along t2");
        EXPECT_LT(std::abs(e(5)), 1e-15);
    }
}

TEST(Etmns, PlaneWaveOverPerfectGround) {
    const double th = 35 * DEG, ph = 20 * DEG, et = 60 * DEG;
    const double heights[] = {0.0, 0.23};
    for (double z : heights) {
        test::StringRun free, pec;
        probe_structure(free.run, 0.3, 0.1, z);
        probe_structure(pec.run, 0.3, 0.1, z);
        pec.run.gnd.NIMAGE = 2;
        pec.run.gnd.GNDTYPE = 1;
        etmns(free.run, th, ph, et, 0, 0, 0, 1);
        etmns(pec.run, th, ph, et, 0, 0, 0, 1);
        const Table<cplx>&ef = free.run.crnt.CUR, &eg = pec.run.crnt.CUR;
        if (z == 0.0) {
            // on the conductor: tangential E vanishes, normal E doubles;
            // tangential H doubles, normal H vanishes
            EXPECT_LT(std::abs(eg(1)), 1e-15);
            EXPECT_LT(std::abs(eg(2)), 1e-15);
            expect_close(eg(3), 2.0 * ef(3), 1e-14, "normal E");
            expect_close(eg(4), 2.0 * ef(4), 1e-14, "tangential H (y)");
            expect_close(eg(5), 2.0 * ef(5), 1e-14, "tangential H (x)");
            expect_close(eg(6), 2.0 * ef(6), 1e-14, "tangential H (x) of the upright patch");
            EXPECT_LT(std::abs(eg(7)), 1e-17);  // H along z
        } else {
            // above the ground: incident plus the image wave (tangential E reversed)
            const double wx = -std::sin(th) * std::cos(ph), wy = -std::sin(th) * std::sin(ph),
                         wz = -std::cos(th);
            const cplx fi = std::exp(-J * K * (wx * 0.3 + wy * 0.1 + wz * z));
            const cplx fr = std::exp(-J * K * (wx * 0.3 + wy * 0.1 - wz * z));
            expect_close(eg(1), ef(1) * (1.0 - fr / fi), 1e-9, "x segment");
            expect_close(eg(3), ef(3) * (1.0 + fr / fi), 1e-9, "z segment");
        }
    }
}

TEST(Etmns, PlaneWaveOverFiniteGroundFollowsFresnel) {
    const double eps = 4.0, th = 50 * DEG, ph = 30 * DEG;
    const double x = 0.1, y = -0.3, z = 0.2;
    const double ct = std::cos(th), st = std::sin(th);
    const double wx = -st * std::cos(ph), wy = -st * std::sin(ph), wz = -ct;
    const cplx fi = std::exp(-J * K * (wx * x + wy * y + wz * z));
    const cplx fr = std::exp(-J * K * (wx * x + wy * y - wz * z));
    const double root = std::sqrt(eps - st * st);
    const double gte = (ct - root) / (ct + root);              // E of a horizontally polarized wave
    const double gtm = (eps * ct - root) / (eps * ct + root);  // H of a vertically polarized wave
    auto run_wave = [&](double eta, test::StringRun& sr) {
        // a segment along the horizontal polarization direction and an upright one
        test::build_structure(sr.run, {{x, y, z, -std::sin(ph), std::cos(ph), 0, 0.02, 0.001, 1},
                                       {x, y, z, 0, 0, 1, 0.02, 0.001, 1}});
        sr.run.gnd.NIMAGE = 2;
        sr.run.gnd.GNDTYPE = 0;
        sr.run.gnd.ZSURF = 1.0 / std::sqrt(cplx(eps, 0.0));
        etmns(sr.run, th, ph, eta, 0, 0, 0, 1);
    };
    {
        test::StringRun sr;
        run_wave(90 * DEG, sr);  // E horizontal
        expect_close(sr.run.crnt.CUR(1), -(fi + gte * fr), 1e-9, "TE");
        EXPECT_LT(std::abs(sr.run.crnt.CUR(2)), 1e-15);
    }
    {
        test::StringRun sr;
        run_wave(0.0, sr);  // E in the plane of incidence, Pz = -sin(theta)
        expect_close(sr.run.crnt.CUR(2), st * (fi + gtm * fr), 1e-9, "TM vertical component");
    }
}

TEST(Etmns, EllipticWithAxialRatioZeroIsLinear) {
    for (int ground = 0; ground < 2; ++ground) {
        test::StringRun lin, right, left;
        for (test::StringRun* sr : {&lin, &right, &left}) {
            probe_structure(sr->run, 0.15, 0.05, 0.3);
            sr->run.gnd.NIMAGE = ground ? 2 : 1;
            sr->run.gnd.ZSURF = cplx(0.3, -0.1);
        }
        etmns(lin.run, 0.4, 1.1, 0.7, 0, 0, 0.0, 1);
        etmns(right.run, 0.4, 1.1, 0.7, 0, 0, 0.0, 2);
        etmns(left.run, 0.4, 1.1, 0.7, 0, 0, 0.0, 3);
        for (int i = 1; i <= 7; ++i) {
            EXPECT_EQ(right.run.crnt.CUR(i), lin.run.crnt.CUR(i)) << i;
            EXPECT_EQ(left.run.crnt.CUR(i), lin.run.crnt.CUR(i)) << i;
        }
    }
}

TEST(Etmns, EllipticHandsAreInQuadratureAndOpposite) {
    // From the zenith with E along x the second field component lies along y,
    // a quarter period out of phase, scaled by the axial ratio; the two hands
    // differ in the sign of that component only.
    test::StringRun r, l;
    probe_structure(r.run, 0, 0, 0.1);
    probe_structure(l.run, 0, 0, 0.1);
    etmns(r.run, 0, 0, 0, 0, 0, 0.5, 2);
    etmns(l.run, 0, 0, 0, 0, 0, 0.5, 3);
    const cplx ratio = r.run.crnt.CUR(2) / r.run.crnt.CUR(1);
    EXPECT_NEAR(std::abs(ratio), 0.5, 1e-12);
    EXPECT_NEAR(ratio.real(), 0.0, 1e-12);
    expect_close(l.run.crnt.CUR(1), r.run.crnt.CUR(1), 1e-15, "common component");
    expect_close(l.run.crnt.CUR(2), -r.run.crnt.CUR(2), 1e-15, "opposite hands");
}

// Field of a short dipole of moment il (wavelengths) along w at the origin,
// at point r: E = eta il / (4 pi) exp(-jkR) [2 (1/R^2 - j/(k R^3)) cos t r^
// + (jk/R + 1/R^2 - j/(k R^3)) sin t theta^],  H = il/(4 pi) exp(-jkR)
// (jk/R + 1/R^2) sin t phi^.
void dipole_fields(const double w[3], double il, const double r[3], cplx e[3], cplx h[3]) {
    const double rr = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    double rh[3] = {r[0] / rr, r[1] / rr, r[2] / rr};
    const double ct = rh[0] * w[0] + rh[1] * w[1] + rh[2] * w[2];
    const double st = std::sqrt(1.0 - ct * ct);
    double th[3], phv[3];
    for (int c = 0; c < 3; ++c) th[c] = (ct * rh[c] - w[c]) / st;
    phv[0] = w[1] * rh[2] - w[2] * rh[1];
    phv[1] = w[2] * rh[0] - w[0] * rh[2];
    phv[2] = w[0] * rh[1] - w[1] * rh[0];
    for (double& v : phv) v /= st;
    const cplx g = std::exp(-J * K * rr) * il / (4.0 * PI);
    const cplx er = ETA0 * g * 2.0 * (1.0 / (rr * rr) - J / (K * rr * rr * rr)) * ct;
    const cplx et = ETA0 * g * (J * K / rr + 1.0 / (rr * rr) - J / (K * rr * rr * rr)) * st;
    const cplx hp = g * (J * K / rr + 1.0 / (rr * rr)) * st;
    for (int c = 0; c < 3; ++c) {
        e[c] = er * rh[c] + et * th[c];
        h[c] = hp * phv[c];
    }
}

TEST(Etmns, CurrentSourceHasTheFieldsOfAShortDipole) {
    const double alpha = 30 * DEG, beta = 60 * DEG, il = 0.01;
    const double w[3] = {std::cos(alpha) * std::cos(beta), std::cos(alpha) * std::sin(beta), std::sin(alpha)};
    const double src[3] = {0.1, -0.2, 0.05};
    for (double dist : {0.08, 0.6, 3.0}) {
        const double pt[3] = {src[0] + dist * 0.48, src[1] + dist * 0.6, src[2] + dist * 0.64};
        const double seg[3] = {0.36, -0.48, 0.8};  // a unit vector
        test::StringRun sr;
        test::build_structure(sr.run, {{pt[0], pt[1], pt[2], seg[0], seg[1], seg[2], 0.02, 0.001, 1}},
                              {{pt[0], pt[1], pt[2], 0.8, 0, -0.6, 0, 1, 0, 0.01, -1.0f}});
        etmns(sr.run, src[0], src[1], src[2], alpha, beta, il, 4);
        const double r[3] = {pt[0] - src[0], pt[1] - src[1], pt[2] - src[2]};
        cplx e[3], h[3];
        dipole_fields(w, il, r, e, h);
        const Table<cplx>& v = sr.run.crnt.CUR;
        expect_close(v(1), -(e[0] * seg[0] + e[1] * seg[1] + e[2] * static_cast<double>(static_cast<float>(seg[2]))),
                     1e-5, "segment at " + std::to_string(dist));
        // patch (normal sign -1): element 2 along t2 = y, element 3 along t1
        expect_close(v(2), -h[1], 1e-8, "H along t2");  // 2 pi held to 10 digits
        expect_close(v(3), -(h[0] * 0.8 - h[2] * 0.6), 1e-8, "H along t1");
    }
}

TEST(Etmns, CurrentSourceOnTheAxisAndAtACentre) {
    // On the dipole axis only the radial field remains (the direction across
    // the axis is undefined there); at the source point the element is 0.
    const double il = 0.02, zr = 0.4;
    test::StringRun sr;
    test::build_structure(sr.run, {{0, 0, zr, 0, 0, 1, 0.02, 0.001, 1},
                                   {0, 0, 0, 1, 0, 0, 0.02, 0.001, 1},
                                   {0, 0, -zr, 1, 0, 0, 0.02, 0.001, 1}},
                          {{0, 0, 0, 1, 0, 0, 0, 1, 0, 0.01, 1.0f}});
    etmns(sr.run, 0, 0, 0, 90 * DEG, 0, il, 4);
    const Table<cplx>& v = sr.run.crnt.CUR;
    const cplx er = ETA0 * il / (2.0 * PI * zr * zr) * (1.0 - J / (K * zr)) * std::exp(-J * K * zr);
    expect_close(v(1), -er, 1e-5, "radial field on the axis");
    EXPECT_FALSE(std::isnan(v(1).real()));
    EXPECT_EQ(v(2), cplx{});                // coincident centre
    EXPECT_LT(std::abs(v(3)), 1e-12);       // on the axis, across it: no field
    EXPECT_EQ(v(4), cplx{});                // patch at the source point
    EXPECT_EQ(v(5), cplx{});
}

}  // namespace
}  // namespace zuv::sources
