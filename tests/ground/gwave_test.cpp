// Norton ground-wave kernel and the Sommerfeld attenuation function, checked
// against independent references: F(p) by direct quadrature of its integral
// form, and the fields of a current element over an almost perfect ground
// against the exact fields of the element and its image.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "ground/gwave.hpp"

namespace {

using zuv::cplx;
using zuv::ground::fbar;
using zuv::ground::gwave;

constexpr double kPi = 3.14159265358979323846;
const cplx kJ{0.0, 1.0};

// F(p) = 1 - sqrt(pi) z exp(z^2) erfc(z), z = j sqrt(p), evaluated through
// exp(z^2) erfc(z) = (2/sqrt(pi)) int_0^inf exp(-t^2 - 2 z t) dt, which holds
// for every complex z; composite 8-point Gauss-Legendre quadrature.
cplx fbar_reference(cplx p) {
    const cplx z = kJ * std::sqrt(p);
    static const double xg[8] = {-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                                 -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                                 0.7966664774136267,  0.9602898564975363};
    static const double wg[8] = {0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                                 0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                                 0.2223810344533745, 0.1012285362903763};
    const double tmax = 12.0 + 2.0 * std::abs(z);
    const int panels = 2000;
    const double h = tmax / panels;
    cplx sum{0.0, 0.0};
    for (int k = 0; k < panels; ++k) {
        const double a = k * h;
        for (int g = 0; g < 8; ++g) {
            const double t = a + 0.5 * h * (xg[g] + 1.0);
            sum += 0.5 * h * wg[g] * std::exp(-t * t - 2.0 * z * t);
        }
    }
    return 1.0 - 2.0 * z * sum;
}

// p with z = j sqrt(p) = |z| exp(j a):  p = -z^2.
cplx p_of_z(double mag, double argDeg) {
    const cplx z = std::polar(mag, argDeg * kPi / 180.0);
    return -z * z;
}

// The series stops when a term falls below 1e-6 of the sum and the
// asymptotic series has six terms, so F is accurate to about 1e-7 for small
// |z|, to a few 1e-5 .. 1e-4 on either side of the switch at |z| = 3 and
// better again far out.
TEST(Fbar, MatchesIntegralFormBothSidesOfTheSwitch) {
    struct Case {
        double mag, arg, tol;
    } cases[] = {
        {0.01, 10.0, 1e-10}, {0.5, 45.0, 1e-7}, {1.0, 80.0, 1e-7}, {1.5, 120.0, 1e-6},
        {2.0, 20.0, 3e-5},   {2.9, 60.0, 1e-6}, {3.0, 30.0, 2e-4}, {3.5, 40.0, 2e-4},
        {4.0, 100.0, 1e-4},  {5.0, 75.0, 1e-6}, {6.0, 130.0, 1e-4}, {8.0, 10.0, 1e-8},
    };
    for (const Case& c : cases) {
        const cplx p = p_of_z(c.mag, c.arg);
        const cplx f = fbar(p), ref = fbar_reference(p);
        EXPECT_LT(std::abs(f - ref), c.tol) << "|z|=" << c.mag << " arg=" << c.arg << " F=" << f << " ref=" << ref;
    }
}

TEST(Fbar, KnownLimits) {
    // Small numerical distance: F = 1 - j sqrt(pi p) + O(p).
    for (double mag : {1e-8, 1e-6, 1e-4}) {
        const cplx p = std::polar(mag, -1.2);
        const cplx f = fbar(p);
        EXPECT_LT(std::abs(f - (1.0 - kJ * std::sqrt(kPi * p))), 3.0 * mag) << mag;
    }
    EXPECT_EQ(fbar(cplx{0.0, 0.0}), cplx(1.0, 0.0));
    // Large numerical distance: F = -1/(2p) - 3/(4p^2) - 15/(8p^3) ...
    for (double mag : {1e3, 1e5}) {
        const cplx p = std::polar(mag, -0.7);
        const cplx asym = -1.0 / (2.0 * p) - 3.0 / (4.0 * p * p) - 15.0 / (8.0 * p * p * p);
        EXPECT_LT(std::abs(fbar(p) - asym), 1e-7 * std::abs(asym)) << mag;
    }
}

TEST(Fbar, ContinuousAcrossSeriesAsymptoticSwitch) {
    for (double arg : {5.0, 35.0, 65.0, 89.0}) {
        const cplx below = fbar(p_of_z(3.0, arg));
        const cplx above = fbar(p_of_z(3.0 + 1e-9, arg));
        EXPECT_LT(std::abs(below - above), 5e-4) << arg;
    }
}

// Exact field of a current element of moment p (lengths in wavelengths,
// time dependence exp(jwt)) at distance vector rv, with the constant eta/2
// of the ground-wave formulas.
struct V3 {
    cplx x, y, z;
};
V3 dipole(const double r[3], const double p[3]) {
    const double R = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    const double n[3] = {r[0] / R, r[1] / R, r[2] / R};
    const double pn = p[0] * n[0] + p[1] * n[1] + p[2] * n[2];
    const cplx a = 1.0 / (kJ * 2.0 * kPi * R);
    const cplx c = kJ * static_cast<double>(188.367f) * std::exp(-kJ * 2.0 * kPi * R) / R;
    V3 e;
    cplx* out[3] = {&e.x, &e.y, &e.z};
    for (int i = 0; i < 3; ++i)
        *out[i] = c * (-(p[i] - pn * n[i]) * (1.0 + a + a * a) + 2.0 * pn * n[i] * (a + a * a));
    return e;
}

// Over an almost perfectly conducting ground (u -> 0) Norton's fields are
// those of the element plus its perfect image: vertical moment kept,
// horizontal moment reversed.  The exact phase of each path is handed in
// through the moment factors.
TEST(Gwave, PerfectGroundLimitIsTheExactImageField) {
    const cplx u = std::sqrt(1.0 / cplx(80.0, -2.0e12));
    struct Case {
        double rho, z, h;
    } cases[] = {{3.0, 1.0, 0.5}, {10.0, 4.0, 0.25}, {2.0, 2.5, 1.2}, {25.0, 0.3, 0.1}};
    for (const Case& c : cases) {
        const double src[3] = {0.0, 0.0, c.h};
        auto setup = [&](const double obs[3]) {
            zuv::Gwav gw;
            gw.GWU = u;
            gw.GWU2 = u * u;
            const double d1[3] = {obs[0], obs[1], obs[2] - c.h};
            const double d2[3] = {obs[0], obs[1], obs[2] + c.h};
            gw.GWR1 = std::sqrt(d1[0] * d1[0] + d1[1] * d1[1] + d1[2] * d1[2]);
            gw.GWR2 = std::sqrt(d2[0] * d2[0] + d2[1] * d2[1] + d2[2] * d2[2]);
            gw.GWZMH = obs[2] - c.h;
            gw.GWZPH = obs[2] + c.h;
            gw.GWXX1 = std::exp(-kJ * 2.0 * kPi * gw.GWR1);
            gw.GWXX2 = std::exp(-kJ * 2.0 * kPi * gw.GWR2);
            return gw;
        };
        auto field = [&](const double obs[3], const double p[3], const double pimg[3]) {
            const double d1[3] = {obs[0] - src[0], obs[1] - src[1], obs[2] - src[2]};
            const double d2[3] = {obs[0], obs[1], obs[2] + c.h};
            V3 a = dipole(d1, p), b = dipole(d2, pimg);
            return V3{a.x + b.x, a.y + b.y, a.z + b.z};
        };
        cplx erv, ezv, erh, ezh, eph;
        // observer along +x: radial = x
        const double obsx[3] = {c.rho, 0.0, c.z};
        gwave(setup(obsx), erv, ezv, erh, ezh, eph);
        const double pz[3] = {0, 0, 1}, px[3] = {1, 0, 0}, mpx[3] = {-1, 0, 0};
        V3 ev = field(obsx, pz, pz);
        V3 eh = field(obsx, px, mpx);
        const double scale = std::abs(ev.z) + std::abs(ev.x) + std::abs(eh.x) + std::abs(eh.z);
        EXPECT_LT(std::abs(erv - ev.x), 1e-4 * scale) << c.rho << " " << c.z;
        EXPECT_LT(std::abs(ezv - ev.z), 1e-4 * scale) << c.rho << " " << c.z;
        EXPECT_LT(std::abs(erh - eh.x), 1e-4 * scale) << c.rho << " " << c.z;
        EXPECT_LT(std::abs(ezh - eh.z), 1e-4 * scale) << c.rho << " " << c.z;
        // observer along +y of an x-directed element: azimuthal = -x
        const double obsy[3] = {0.0, c.rho, c.z};
        gwave(setup(obsy), erv, ezv, erh, ezh, eph);
        V3 ep = field(obsy, px, mpx);
        EXPECT_LT(std::abs(eph - (-ep.x)), 1e-4 * (std::abs(ep.x) + scale)) << c.rho << " " << c.z;
    }
}

zuv::Gwav grazing(cplx epsc, double r) {
    zuv::Gwav gw;
    gw.GWU = std::sqrt(1.0 / epsc);
    gw.GWU2 = gw.GWU * gw.GWU;
    gw.GWR1 = gw.GWR2 = r;
    gw.GWZMH = gw.GWZPH = 0.0;
    gw.GWXX1 = gw.GWXX2 = 1.0;
    return gw;
}

// A vertical element on the surface of a highly conducting ground, at
// small numerical distance: the field along the surface is twice the field
// in free space (the surface wave makes up for the grazing reflection
// coefficient of -1).
TEST(Gwave, GrazingFieldOverSeaDoubles) {
    const cplx epsc{80.0, -4.0 * 3000.0 * 59.96};  // sea water at 100 kHz
    for (double r : {1.0, 2.0}) {
        cplx erv, ezv, erh, ezh, eph;
        gwave(grazing(epsc, r), erv, ezv, erh, ezh, eph);
        const double obs[3] = {r, 0.0, 0.0}, p[3] = {0, 0, 1};
        const V3 free = dipole(obs, p);
        const cplx expect = 2.0 * free.z * std::exp(kJ * 2.0 * kPi * r);  // moments carry no phase here
        EXPECT_LT(std::abs(ezv - expect), 0.01 * std::abs(expect)) << r;
    }
}

// At large numerical distance along a lossy surface the space wave cancels
// and the surface wave decays as 1/R^2.
TEST(Gwave, SurfaceWaveDecaysAsInverseSquareFarOut) {
    const cplx epsc{10.0, -10.0};
    cplx a[5], b[5];
    gwave(grazing(epsc, 1000.0), a[0], a[1], a[2], a[3], a[4]);
    gwave(grazing(epsc, 2000.0), b[0], b[1], b[2], b[3], b[4]);
    // vertical field of the vertical element and azimuthal field of the horizontal one
    EXPECT_NEAR(std::abs(b[1]) / std::abs(a[1]), 0.25, 0.01);
    EXPECT_NEAR(std::abs(b[4]) / std::abs(a[4]), 0.25, 0.01);
}

// A source straight below the observation point (c1q at its floor) and a
// call with only the image path (moment of the direct path zero) stay finite,
// and then nothing depends on the direct-path geometry.
TEST(Gwave, DegenerateGeometriesStayFinite) {
    zuv::Gwav gw = grazing(cplx(15.0, -3.0), 5.0);
    gw.GWZMH = gw.GWR1;  // directly above the source
    gw.GWZPH = 4.0;
    cplx e1[5];
    gwave(gw, e1[0], e1[1], e1[2], e1[3], e1[4]);
    for (const cplx& v : e1) EXPECT_TRUE(std::isfinite(v.real()) && std::isfinite(v.imag()));

    gw.GWXX1 = 0.0;
    gw.GWR1 = 1.0;
    gw.GWZMH = 1.0;
    cplx e2[5], e3[5];
    gwave(gw, e2[0], e2[1], e2[2], e2[3], e2[4]);
    gw.GWR1 = 3.0;
    gw.GWZMH = -2.0;
    gwave(gw, e3[0], e3[1], e3[2], e3[3], e3[4]);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(std::isfinite(e2[i].real()) && std::isfinite(e2[i].imag()));
        EXPECT_EQ(e2[i], e3[i]) << i;
    }
}

}  // namespace
