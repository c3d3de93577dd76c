// Bessel functions of complex argument.
//
// |z| <= 12: the power series
//     J0 = sum (-z^2/4)^m / (m!)^2,   J1 / z = 1/2 sum (-z^2/4)^m / (m! (m+1)!),
// summed in extended precision: its largest term grows like exp(|z|), so at
// |z| = 12 about five of the nineteen digits cancel, leaving an absolute error
// near 1e-14.
//
// |z| > 12: the Hankel expansions
//     H_nu^(1,2)(z) = sqrt(2/(pi z)) exp(+-j w) sum (+-j)^m a_m(nu) / z^m,
//     w = z - nu pi/2 - pi/4,
//     a_m(nu) = (4 nu^2 - 1)(4 nu^2 - 9)...(4 nu^2 - (2m-1)^2) / (m! 8^m),
// summed up to the smallest term (near m = 2|z|, of relative size below
// exp(-2|z|)), valid for |arg z| < pi; J = (H^(1) + H^(2)) / 2.
#include "ground/cbessel.hpp"

#include <cmath>
#include <complex>

#include "shared/constants.hpp"

namespace zuv::ground {

namespace {

using lcplx = std::complex<long double>;

// Asymptotic sum sum_m (s j)^m a_m(nu) / z^m, s = +1 for the first and -1
// for the second kind, up to its smallest term.
cplx hankel_sum(cplx z, int kind, double nu) {
    const cplx step = (kind == 1 ? cplx(0.0, 1.0) : cplx(0.0, -1.0)) / (8.0 * z);
    cplx t(1.0, 0.0), s = t;
    double prev = 1.0;
    for (int m = 1; m <= 60; ++m) {
        const double odd = 2.0 * m - 1.0;
        const cplx next = t * ((4.0 * nu * nu - odd * odd) / m) * step;
        const double a = std::abs(next);
        if (a >= prev) break;  // the expansion has begun to diverge
        t = next;
        s += t;
        prev = a;
        if (a < 1.0e-17 * std::abs(s)) break;
    }
    return s;
}

}  // namespace

Hankel hankel(cplx z, int kind) {
    const cplx s0 = hankel_sum(z, kind, 0.0), s1 = hankel_sum(z, kind, 1.0);
    const cplx pre = std::sqrt(2.0 / (kPiFull * z));
    const double sgn = kind == 1 ? 1.0 : -1.0;
    const cplx w0 = z - 0.25 * kPiFull;
    const cplx w1 = z - 0.75 * kPiFull;
    Hankel h;
    h.h0 = pre * std::exp(cplx(0.0, sgn) * w0) * s0;
    h.h1 = pre * std::exp(cplx(0.0, sgn) * w1) * s1;
    h.h1z = h.h1 / z;
    return h;
}

BesselJ bessel_j(cplx z) {
    BesselJ b;
    if (std::abs(z) > kBesselSwitch) {
        const Hankel a = hankel(z, 1);
        const Hankel c = hankel(z, 2);
        b.j0 = 0.5 * (a.h0 + c.h0);
        b.j1 = 0.5 * (a.h1 + c.h1);
        b.j1z = b.j1 / z;
        return b;
    }
    const lcplx zl(z.real(), z.imag());
    const lcplx q = -zl * zl / 4.0L;
    lcplx t0 = 1.0L, t1 = 0.5L;
    lcplx s0 = t0, s1 = t1;
    for (int m = 1; m < 80; ++m) {
        t0 *= q / static_cast<long double>(m * m);
        t1 *= q / static_cast<long double>(m * (m + 1));
        s0 += t0;
        s1 += t1;
        if (m > 4 && std::abs(t0) < 1.0e-21L * (1.0L + std::abs(s0)) &&
            std::abs(t1) < 1.0e-21L * (1.0L + std::abs(s1)))
            break;
    }
    b.j0 = cplx(static_cast<double>(s0.real()), static_cast<double>(s0.imag()));
    b.j1z = cplx(static_cast<double>(s1.real()), static_cast<double>(s1.imag()));
    b.j1 = b.j1z * z;
    return b;
}

}  // namespace zuv::ground
