// Bessel and Hankel functions of complex argument against the integral
// representations J_n(z) = (1/pi) Int_0^pi cos(n t - z sin t) dt (trapezoid
// rule, exact to rounding for these periodic integrands), the library's
// real-argument functions, and the Wronskian of the Hankel functions.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "ground/cbessel.hpp"

namespace {

using zuv::cplx;
using zuv::ground::bessel_j;
using zuv::ground::hankel;

constexpr double kPi = 3.14159265358979323846;

cplx j_integral(int n, cplx z) {
    const int m = 400;
    cplx s = 0.5 * (std::cos(cplx(0.0)) + std::cos(cplx(n * kPi)));
    for (int i = 1; i < m; ++i) {
        const double t = kPi * i / m;
        s += std::cos(n * t - z * std::sin(t));
    }
    return s / static_cast<double>(m);
}

}  // namespace

TEST(ComplexBessel, SeriesAndAsymptoticAgreeWithTheIntegrals) {
    // On both sides of the switch between series and expansion, and along
    // the paths the generator uses (small positive or negative imaginary
    // parts, large moduli).
    for (const cplx z : {cplx(0.3, 0.0), cplx(3.0, 1.0), cplx(11.9, 0.5), cplx(12.1, 0.5), cplx(8.0, -3.0),
                         cplx(25.0, 1.0), cplx(40.0, -0.2), cplx(13.0, 6.0)}) {
        const auto b = bessel_j(z);
        const cplx j0 = j_integral(0, z), j1 = j_integral(1, z);
        const double scale = std::cosh(z.imag());  // |J_n| grows like exp(|Im z|)
        EXPECT_NEAR(std::abs(b.j0 - j0), 0.0, 1e-12 * scale) << z;
        EXPECT_NEAR(std::abs(b.j1 - j1), 0.0, 1e-12 * scale) << z;
        EXPECT_NEAR(std::abs(b.j1z - j1 / z), 0.0, 1e-12 * scale / std::abs(z)) << z;
    }
    EXPECT_NEAR(std::abs(bessel_j(cplx(1e-9, 0.0)).j1z - 0.5), 0.0, 1e-15);
    for (double x : {0.5, 5.0, 11.99, 12.01, 30.0, 200.0}) {
        EXPECT_NEAR(bessel_j(cplx(x, 0.0)).j0.real(), std::cyl_bessel_j(0.0, x), 1e-12) << x;
        EXPECT_NEAR(bessel_j(cplx(x, 0.0)).j1.real(), std::cyl_bessel_j(1.0, x), 1e-12) << x;
    }
}

// H0^(1) H1^(2) - H1^(1) H0^(2) = 4 j / (pi z), and H^(1) ~ exp(j z) decays
// where the generator uses it (Im z > 0), H^(2) where Im z < 0.
TEST(ComplexBessel, HankelWronskian) {
    for (const cplx z : {cplx(12.0, 0.0), cplx(15.0, 30.0), cplx(20.0, -8.0), cplx(300.0, 50.0)}) {
        const auto a = hankel(z, 1), b = hankel(z, 2);
        const cplx w = a.h0 * b.h1 - a.h1 * b.h0;
        const cplx want = cplx(0.0, 4.0) / (kPi * z);
        EXPECT_NEAR(std::abs(w / want - 1.0), 0.0, 1e-10) << z;
        EXPECT_NEAR(std::abs(a.h1z * z - a.h1), 0.0, 1e-14 * std::abs(a.h1)) << z;
    }
}
