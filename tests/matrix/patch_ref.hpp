// Reference fields for the patch tests, computed independently of the field
// kernels: the free-space fields of elementary currents (lengths in
// wavelengths, k = 2 pi, eta = 376.73) integrated with Gauss-Legendre
// quadrature.
//
// H of a current element I dl at R = r - r':
//     dH = I dl x R (1 + j k R) exp(-j k R) / (4 pi R^3)          (Biot-Savart)
// E of a current element, from the potentials with the scalar Green's
// function G = exp(-j k R) / (4 pi R):
//     E = -j k eta [ G J + (1/k^2) grad(J . grad G) ]
// where the second derivatives of G are taken by central differences, so the
// electric reference shares no closed form with the code under test.
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace zuv::patchref {

using cplx = std::complex<double>;
using V3 = std::array<double, 3>;
using C3 = std::array<cplx, 3>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kK = 2.0 * kPi;
constexpr double kEta = 376.7300109863281;

inline V3 add(V3 a, V3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline V3 sub(V3 a, V3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline V3 scale(V3 a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline double dot(V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline V3 cross(V3 a, V3 b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double norm(V3 a) { return std::sqrt(dot(a, a)); }
inline V3 unit(V3 a) { return scale(a, 1.0 / norm(a)); }

inline C3 cadd(C3 a, C3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline C3 cscale(C3 a, cplx s) { return {a[0] * s, a[1] * s, a[2] * s}; }
inline double cnorm(C3 a) {
    return std::sqrt(std::norm(a[0]) + std::norm(a[1]) + std::norm(a[2]));
}
inline double cdist(C3 a, C3 b) {
    return cnorm({a[0] - b[0], a[1] - b[1], a[2] - b[2]});
}
inline cplx cdot(C3 a, V3 u) { return a[0] * u[0] + a[1] * u[1] + a[2] * u[2]; }

// Gauss-Legendre nodes and weights on [-1, 1].
struct Gauss {
    std::vector<double> x, w;
    explicit Gauss(int n) : x(n), w(n) {
        for (int i = 0; i < n; ++i) {
            double z = std::cos(kPi * (i + 0.75) / (n + 0.5)), dp = 0.0;
            for (int it = 0; it < 100; ++it) {
                double p0 = 1.0, p1 = 0.0;
                for (int j = 1; j <= n; ++j) {
                    const double p2 = p1;
                    p1 = p0;
                    p0 = ((2.0 * j - 1.0) * z * p1 - (j - 1.0) * p2) / j;
                }
                dp = n * (z * p0 - p1) / (z * z - 1.0);
                const double dz = p0 / dp;
                z -= dz;
                if (std::fabs(dz) < 1e-15) break;
            }
            x[i] = z;
            w[i] = 2.0 / ((1.0 - z * z) * dp * dp);
        }
    }
};

// Composite Gauss-Legendre rule on [a, b] with `panels` panels.
inline void integrate1d(double a, double b, int panels, const std::function<void(double, double)>& f) {
    static const Gauss g(8);
    const double h = (b - a) / panels;
    for (int p = 0; p < panels; ++p) {
        const double c = a + (p + 0.5) * h;
        for (std::size_t i = 0; i < g.x.size(); ++i) f(c + 0.5 * h * g.x[i], 0.5 * h * g.w[i]);
    }
}

// Magnetic field at r of the current element J (vector, already times its
// length or area) at rs.
inline C3 h_element(V3 r, V3 rs, V3 j) {
    const V3 R = sub(r, rs);
    const double d = norm(R);
    const cplx f = (1.0 + cplx(0, 1) * kK * d) * std::exp(cplx(0, -kK * d)) / (4.0 * kPi * d * d * d);
    const V3 c = cross(j, R);
    return {f * c[0], f * c[1], f * c[2]};
}

inline cplx green(V3 R) {
    const double d = norm(R);
    return std::exp(cplx(0, -kK * d)) / (4.0 * kPi * d);
}

// Electric field at r of the current element J at rs, from the potentials.
inline C3 e_element(V3 r, V3 rs, V3 j) {
    const V3 R = sub(r, rs);
    const double h = 1.0e-4 * norm(R);
    C3 e{};
    const cplx g0 = green(R);
    for (int a = 0; a < 3; ++a) {
        cplx hess_j = 0.0;  // (grad grad G . J)_a
        for (int b = 0; b < 3; ++b) {
            V3 da{}, db{};
            da[a] = h;
            db[b] = h;
            const cplx d2 = (green(add(add(R, da), db)) - green(sub(add(R, da), db)) -
                             green(add(sub(R, da), db)) + green(sub(sub(R, da), db))) /
                            (4.0 * h * h);
            hess_j += d2 * j[b];
        }
        e[a] = cplx(0, -kK * kEta) * (g0 * j[a] + hess_j / (kK * kK));
    }
    return e;
}

// Field of a straight segment (centre c, unit direction u, length s) carrying
// the current cur(s') along u.
inline C3 wire_field(V3 r, V3 c, V3 u, double s, const std::function<cplx(double)>& cur,
                     bool electric = false, int panels = 2000) {
    C3 sum{};
    integrate1d(-0.5 * s, 0.5 * s, panels, [&](double sp, double w) {
        const V3 rs = add(c, scale(u, sp));
        const C3 el = electric ? e_element(r, rs, u) : h_element(r, rs, u);
        sum = cadd(sum, cscale(el, cur(sp) * w));
    });
    return sum;
}

// Field of a square (centre c, side a, edges along t1 and t2) carrying a
// surface current density weight(s1, s2) * j.
inline C3 square_field(V3 r, V3 c, V3 t1, V3 t2, double a, V3 j, bool electric,
                       const std::function<double(double, double)>& weight, int panels = 8) {
    C3 sum{};
    integrate1d(-0.5 * a, 0.5 * a, panels, [&](double s1, double w1) {
        integrate1d(-0.5 * a, 0.5 * a, panels, [&](double s2, double w2) {
            const V3 rs = add(c, add(scale(t1, s1), scale(t2, s2)));
            const C3 el = electric ? e_element(r, rs, j) : h_element(r, rs, j);
            sum = cadd(sum, cscale(el, weight(s1, s2) * w1 * w2));
        });
    });
    return sum;
}

// The image in the ground plane z = 0 of a point and of a current direction.
inline V3 mirror_point(V3 p) { return {p[0], p[1], -p[2]}; }
inline V3 mirror_current(V3 j) { return {-j[0], -j[1], j[2]}; }

}  // namespace zuv::patchref
