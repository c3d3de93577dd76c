// Norton's ground-wave fields of a current element over a lossy ground.
//
// A current element above a finite ground radiates a direct wave, a wave
// reflected with the Fresnel coefficient of the vertical (rv) or horizontal
// (rh) polarization, and a surface wave that travels along the interface.
// Norton's formulas, written here for an observation point far enough from
// the element that only the 1/R and 1/R^2 terms (through t3 and t4) matter,
// give all three: the space wave from rv and rh, and the surface wave from
// the factor (1 - rv) F(w) (respectively (1 + rh) G(vv)), where F is the
// Sommerfeld attenuation function of the numerical distance w.  The
// ground enters only through u = 1/sqrt(eps_c) and u^2.
//
// The phase of each path is supplied by the caller inside GWXX1 / GWXX2
// (current moment times the phase of the element position); these routines
// add no exp(-jkR) factor of their own.
#include "ground/gwave.hpp"
#include "shared/constants.hpp"

#include <cmath>

namespace zuv::ground {

namespace {

const cplx kKn{0.0, static_cast<double>(-188.367f)};  // -j eta/2
constexpr cplx kJ{0.0, 1.0};

}  // namespace

void gwave(const Gwav& gw, cplx& erv, cplx& ezv, cplx& erh, cplx& ezh, cplx& eph) {
    const cplx u = gw.GWU, u2 = gw.GWU2;

    // Elevation of the direct (1) and image (2) path: sine s, cosine c.
    double sppp = gw.GWZMH / gw.GWR1;
    double sppp2 = sppp * sppp;
    double cppp2 = 1.0 - sppp2;
    if (cppp2 < 1.0e-20) cppp2 = 1.0e-20;
    double cppp = std::sqrt(cppp2);

    double spp = gw.GWZPH / gw.GWR2;
    double spp2 = spp * spp;
    double cpp2 = 1.0 - spp2;
    if (cpp2 < 1.0e-20) cpp2 = 1.0e-20;
    double cpp = std::sqrt(cpp2);

    // -jkR of both paths and the near-field corrections (1 - 1/(-jkR))/(-jkR).
    const cplx rk1 = -kJ * (kTwoPi * gw.GWR1);
    const cplx rk2 = -kJ * (kTwoPi * gw.GWR2);
    const cplx t1 = 1.0 - u2 * cpp2;
    const cplx t2 = std::sqrt(t1);
    const cplx t3 = (1.0 - 1.0 / rk1) / rk1;
    const cplx t4 = (1.0 - 1.0 / rk2) / rk2;

    // Vertical polarization: Fresnel coefficient and surface-wave factor F(w).
    const cplx p1 = rk2 * u2 * t1 / (2.0 * cpp2);
    const cplx rv = (spp - u * t2) / (spp + u * t2);
    const cplx omr = 1.0 - rv;
    const cplx w = 4.0 * p1 / (omr * omr);
    const cplx f = fbar(w);

    // Horizontal polarization: Fresnel coefficient and G(v).
    const cplx q1 = rk2 * t1 / (2.0 * u2 * cpp2);
    const cplx rh = (t2 - u * spp) / (t2 + u * spp);
    const cplx v = 4.0 * q1 / ((1.0 + rh) * (1.0 + rh));
    const cplx g = fbar(v);

    const cplx xr1 = gw.GWXX1 / gw.GWR1;
    const cplx xr2 = gw.GWXX2 / gw.GWR2;

    // Vertical element: vertical field.
    {
        cplx a1 = cppp2 * xr1;
        cplx a2 = rv * cpp2 * xr2;
        cplx a3 = omr * cpp2 * f * xr2;
        cplx a4 = u * t2 * spp * 2.0 * xr2 / rk2;
        cplx a5 = xr1 * t3 * (1.0 - 3.0 * sppp2);
        cplx a6 = xr2 * t4 * (1.0 - 3.0 * spp2);
        ezv = (a1 + a2 + a3 - a4 - a5 - a6) * kKn;
    }
    // Vertical element: radial field; horizontal element: vertical field.
    {
        cplx a1 = sppp * cppp * xr1;
        cplx a2 = rv * spp * cpp * xr2;
        cplx a3 = cpp * omr * u * t2 * f * xr2;
        cplx a4 = spp * cpp * omr * xr2 / rk2;
        cplx a5 = 3.0 * sppp * cppp * t3 * xr1;
        cplx a6 = cpp * u * t2 * omr * xr2 / rk2 * 0.5;
        cplx a7 = 3.0 * spp * cpp * t4 * xr2;
        erv = -(a1 + a2 - a3 + a4 - a5 + a6 - a7) * kKn;
        ezh = -(a1 - a2 + a3 - a4 - a5 - a6 + a7) * kKn;
    }
    // The two surface-wave corrections shared by the horizontal element.
    const cplx corr = 1.0 - u2 * (1.0 + rv) - u2 * omr * f;
    const cplx tail = f * (u2 * t1 - spp2 - 1.0 / rk2) + 1.0 / rk2;
    // Horizontal element: radial field.
    {
        cplx a1 = sppp2 * xr1;
        cplx a2 = rv * spp2 * xr2;
        cplx a4 = u2 * t1 * omr * f * xr2;
        cplx a5 = t3 * (1.0 - 3.0 * cppp2) * xr1;
        cplx a6 = t4 * (1.0 - 3.0 * cpp2) * corr * xr2;
        cplx a7 = u2 * cpp2 * omr * (1.0 - 1.0 / rk2) * tail * xr2;
        erh = (a1 - a2 - a4 - a5 + a6 + a7) * kKn;
    }
    // Horizontal element: azimuthal field.
    {
        cplx a1 = xr1;
        cplx a2 = rh * xr2;
        cplx a3 = (rh + 1.0) * g * xr2;
        cplx a4 = t3 * xr1;
        cplx a5 = t4 * corr * xr2;
        cplx a6 = 0.5 * u2 * omr * tail * xr2 / rk2;
        eph = -(a1 - a2 + a3 - a4 + a5 + a6) * kKn;
    }
}

// Sommerfeld attenuation function F(p) = 1 - j sqrt(pi p) exp(-p) erfc(j sqrt(p)),
// written with z = j sqrt(p) as 1 - sqrt(pi) z exp(z^2) erfc(z).  Small |z|:
// the power series of erf; large |z|: the asymptotic series of
// sqrt(pi) z exp(z^2) erfc(z) ~ 1 - 1/(2z^2) + 3/(2z^2)^2 - ..., which needs
// the term 2 sqrt(pi) z exp(z^2) when Re z < 0 (erfc(z) = 2 - erfc(-z)).
cplx fbar(cplx p) {
    constexpr double kTosp = 1.128379167;  // 2/sqrt(pi)
    constexpr double kSp = 1.772453851;    // sqrt(pi)
    constexpr double kAccs = 1.0e-12;

    cplx z = kJ * std::sqrt(p);
    if (std::abs(z) <= 3.0) {
        const cplx zs = z * z;
        cplx sum = z;
        cplx pow = z;
        for (int i = 1; i <= 100; ++i) {
            pow = -pow * zs / static_cast<double>(i);
            cplx term = pow / (2.0 * i + 1.0);
            sum += term;
            if (std::norm(term) / std::norm(sum) < kAccs) break;
        }
        return 1.0 - (1.0 - sum * kTosp) * z * std::exp(zs) * kSp;
    }

    bool minus = false;
    if (z.real() < 0.0) {
        minus = true;
        z = -z;
    }
    const cplx zs = 0.5 / (z * z);
    cplx sum{0.0, 0.0};
    cplx term{1.0, 0.0};
    for (int i = 1; i <= 6; ++i) {
        term = -term * (2.0 * i - 1.0) * zs;
        sum += term;
    }
    if (minus) sum -= 3.544907702 * z * std::exp(z * z);
    return -sum;
}

}  // namespace zuv::ground
