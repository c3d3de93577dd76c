// An independent evaluation of the Sommerfeld ground correction, for the
// tests of the grid generator.
//
// It shares nothing with the generator's numerics:
//  - the integrals run along the real axis, with lam = k sin(a) below the
//    branch point k (so that lam/gam dlam = -j lam da stays smooth) and
//    lam = k cosh(u) above it, and the tail is summed over half periods of
//    the Bessel function with Wynn's epsilon algorithm;
//  - Bessel functions of real argument from the standard library;
//  - adaptive 10-point Gauss-Legendre quadrature;
//  - only the potentials are integrated (Hertz vector and the divergence
//    potential W, each from its spectral weight written out as the boundary
//    conditions give it, with no simplification), and the fields are formed
//    from them by finite differences in the horizontal coordinates, so the
//    Bessel-function derivatives of the generator's integrands are checked
//    too.  Derivatives in z are taken in the integrand (a factor -gam each).
// It is slow and fine for a handful of points.
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <vector>

namespace zuv::test {

using rcplx = std::complex<double>;

class SommerfeldReference {
public:
    static constexpr double kK = 6.283185308;
    static constexpr double kPiR = 3.14159265358979323846;

    explicit SommerfeldReference(rcplx eps) : eps_(eps), fr_((eps - 1.0) / (eps + 1.0)) {}

    // The four grid functions at (R, theta), times R exp(+jkR), and the
    // vertical field of the horizontal element divided by cos(phi) (same
    // normalisation) as a fifth value.
    std::array<rcplx, 5> at(double r, double theta) const {
        const double rho = r * std::cos(theta), z = r * std::sin(theta);
        // A step small against the distance and the wavelength alike.
        const double h = std::min(r / 100.0, 0.005);
        // Potentials on a stencil in rho (values are even in rho).
        std::array<Pot, 5> p;
        for (int i = 0; i < 5; ++i) p[i] = potentials(std::abs(rho + (i - 2) * h), z);
        auto d1 = [&](auto f) {  // 4th-order first derivative in rho
            return (f(p[0]) - 8.0 * f(p[1]) + 8.0 * f(p[3]) - f(p[4])) / (12.0 * h);
        };
        auto d2 = [&](auto f) {  // 4th-order second derivative in rho
            return (-f(p[0]) + 16.0 * f(p[1]) - 30.0 * f(p[2]) + 16.0 * f(p[3]) - f(p[4])) / (12.0 * h * h);
        };
        const Pot& c = p[2];
        const rcplx kc(0.0, -4.771341189);  // -j eta / (4 pi k), the wire kernels' field constant
        const double k2 = kK * kK;
        // Vertical element: E = C (k^2 P z + grad dP/dz).
        const rcplx f1 = kc * d1([](const Pot& q) { return q.pz; });
        const rcplx f2 = kc * (k2 * c.p + c.pzz);
        // Horizontal element along x: E = C (k^2 U x + grad dW/dx), with U
        // and W functions of rho and z.  At phi = 0 the radial field is E_x;
        // at phi = 90 degrees the azimuthal one is -E_x, where
        // d2W/dx2 = W'/rho (taken on a stencil across the axis in x).
        const rcplx f3 = kc * (k2 * c.u + d2([](const Pot& q) { return q.w; }));
        std::array<Pot, 5> px;
        for (int i = 0; i < 5; ++i) px[i] = potentials(std::hypot((i - 2) * h, rho), z);
        const rcplx wxx = (-px[0].w + 16.0 * px[1].w - 30.0 * px[2].w + 16.0 * px[3].w - px[4].w) / (12.0 * h * h);
        const rcplx f4 = -kc * (k2 * px[2].u + wxx);
        // Vertical field of the horizontal element: C d/dx (k^2 V + dW/dz).
        const rcplx ezh = kc * d1([k2](const Pot& q) { return k2 * q.v + q.wz; });
        const rcplx norm = r * std::exp(rcplx(0.0, kK * r));
        return {f1 * norm, f2 * norm, f3 * norm, f4 * norm, ezh * norm};
    }

    // The field that the ground reflects, at obs, of a current element of
    // moment p (ampere wavelengths, a vector) at src above the ground: the
    // image that the wire-field routine adds (FRATIO times the element
    // mirrored in z = 0 with its vertical moment kept and its horizontal
    // moment reversed) plus the correction from this evaluation, with the
    // vertical field of the horizontal moment from its own potentials.
    std::array<rcplx, 3> reflected_field(const std::array<double, 3>& src, const std::array<rcplx, 3>& p,
                                         const std::array<double, 3>& obs) const {
        const std::array<double, 3> img{src[0], src[1], -src[2]};
        std::array<rcplx, 3> e = dipole_field({-p[0], -p[1], p[2]}, img, obs);
        for (rcplx& x : e) x *= fr_;
        const double dx = obs[0] - src[0], dy = obs[1] - src[1], z = obs[2] + src[2];
        const double rho = std::hypot(dx, dy), r = std::hypot(rho, z);
        const double ux = rho > 0.0 ? dx / rho : 1.0, uy = rho > 0.0 ? dy / rho : 0.0;  // rho-hat
        const std::array<rcplx, 5> f = at(r, std::atan2(z, rho));
        const rcplx w = std::exp(rcplx(0.0, -kK * r)) / r;
        // Vertical moment: E_rho = F1, E_z = F2.
        rcplx er = p[2] * f[0], ez = p[2] * f[1], ephi = 0.0;
        // Horizontal moment ph = p_rho rho-hat + p_phi phi-hat (phi-hat = z x rho-hat):
        // cos(phi) |ph| = p_rho and sin(phi) |ph| = -p_phi, with phi measured
        // from the moment to rho-hat.
        const rcplx prho = p[0] * ux + p[1] * uy, pphi = -p[0] * uy + p[1] * ux;
        er += prho * f[2];
        ephi += -pphi * f[3];
        ez += prho * f[4];
        e[0] += w * (er * ux - ephi * uy);
        e[1] += w * (er * uy + ephi * ux);
        e[2] += w * ez;
        return e;
    }

    // Free-space field at obs of a current element of moment p at src:
    // C exp(-jkr)/r [(k^2 - jk/r - 1/r^2) p + (-k^2 + 3jk/r + 3/r^2)(p.u) u].
    static std::array<rcplx, 3> dipole_field(const std::array<rcplx, 3>& p, const std::array<double, 3>& src,
                                             const std::array<double, 3>& obs) {
        const double d[3] = {obs[0] - src[0], obs[1] - src[1], obs[2] - src[2]};
        const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        const double u[3] = {d[0] / r, d[1] / r, d[2] / r};
        const rcplx jk(0.0, kK);
        const rcplx a = kK * kK - jk / r - 1.0 / (r * r);
        const rcplx b = -kK * kK + 3.0 * jk / r + 3.0 / (r * r);
        const rcplx pu = p[0] * u[0] + p[1] * u[1] + p[2] * u[2];
        const rcplx g = rcplx(0.0, -4.771341189) * std::exp(-jk * r) / r;
        return {g * (a * p[0] + b * pu * u[0]), g * (a * p[1] + b * pu * u[1]), g * (a * p[2] + b * pu * u[2])};
    }

private:
    struct Pot {
        rcplx p, pz, pzz;  // vertical element: Pi_z / C and its z derivatives
        rcplx u;           // horizontal: Pi_x / C, image included
        rcplx v;           // horizontal: Pi_z = C d/dx v
        rcplx w, wz;       // horizontal: div Pi = C d/dx w, and dw/dz
    };
    static constexpr int kN = 7;
    using Vec = std::array<rcplx, kN>;

    // Spectral weights times J0 exp(-gam z) at lam, gam given.
    Vec weights(double lam, rcplx gam, double rho, double z) const {
        const double k2 = kK * kK;
        const rcplx gam2 = std::sqrt(rcplx(lam * lam) - eps_ * k2);
        const rcplx rtm = (eps_ * gam - gam2) / (eps_ * gam + gam2);
        const rcplx rte = (gam - gam2) / (gam + gam2);
        // Coupling into Pi_z of the horizontal element, from continuity of
        // k^2 Pi_z and of div Pi at the interface.
        const rcplx f = (lam / gam) * (1.0 + rte) * (1.0 - 1.0 / eps_) / (gam + gam2 / eps_);
        const rcplx e = std::exp(-gam * z) * std::cyl_bessel_j(0.0, lam * rho);
        const rcplx pv = (rtm - fr_) * lam / gam * e;  // image subtracted
        const rcplx ux = rte * lam / gam * e;           // image added in closed form
        const rcplx vz = f * e;
        const rcplx ww = ((rte + fr_) * lam / gam - gam * f) * e;
        return {pv, -gam * pv, gam * gam * pv, ux, vz, ww, -gam * ww};
    }

    // Adaptive 10-point Gauss-Legendre of a vector function on [a, b].
    static Vec gl(const std::function<Vec(double)>& f, double a, double b) {
        static const double x[5] = {0.1488743389816312, 0.4333953941292472, 0.6794095682990244,
                                    0.8650633666889845, 0.9739065285171717};
        static const double wt[5] = {0.2955242247147529, 0.2692667193099963, 0.2190863625159820,
                                     0.1494513491505806, 0.0666713443086881};
        const double c = 0.5 * (a + b), h = 0.5 * (b - a);
        Vec s{};
        for (int i = 0; i < 5; ++i) {
            const Vec p = f(c - h * x[i]), q = f(c + h * x[i]);
            for (int j = 0; j < kN; ++j) s[j] += wt[i] * (p[j] + q[j]) * h;
        }
        return s;
    }
    static double norm(const Vec& v) {
        double m = 0.0;
        for (const rcplx& x : v) m = std::max(m, std::abs(x));
        return m;
    }
    // Global adaptive quadrature on [a, b], started from `pieces` equal
    // parts: the part whose halves disagree most with it is halved, until
    // the disagreements add up to less than rel times the integral.
    static Vec integrate(const std::function<Vec(double)>& f, double a, double b, double rel, int pieces) {
        struct Part {
            double a, b;
            Vec v;
            double err;
        };
        auto make = [&](double x0, double x1) {
            const double m = 0.5 * (x0 + x1);
            const Vec w = gl(f, x0, x1), l = gl(f, x0, m), r = gl(f, m, x1);
            Part p{x0, x1, {}, 0.0};
            Vec d{};
            for (int j = 0; j < kN; ++j) {
                p.v[j] = l[j] + r[j];
                d[j] = p.v[j] - w[j];
            }
            p.err = norm(d);
            return p;
        };
        std::vector<Part> parts;
        const double step = (b - a) / pieces;
        for (int i = 0; i < pieces; ++i) parts.push_back(make(a + i * step, a + (i + 1) * step));
        for (int iter = 0; iter < 3000; ++iter) {
            Vec s{};
            double err = 0.0;
            std::size_t worst = 0;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                for (int j = 0; j < kN; ++j) s[j] += parts[i].v[j];
                err += parts[i].err;
                if (parts[i].err > parts[worst].err) worst = i;
            }
            if (err <= rel * norm(s) + 1.0e-300) break;
            const Part w = parts[worst];
            const double m = 0.5 * (w.a + w.b);
            parts[worst] = make(w.a, m);
            parts.push_back(make(m, w.b));
        }
        Vec s{};
        for (const Part& p : parts)
            for (int j = 0; j < kN; ++j) s[j] += p.v[j];
        return s;
    }

    // Wynn's epsilon algorithm on the sequence of partial sums of one
    // component; returns the last diagonal estimate.
    static rcplx wynn(const std::vector<rcplx>& s) {
        const int n = static_cast<int>(s.size());
        std::vector<std::vector<rcplx>> e(n + 1, std::vector<rcplx>(n + 1));
        for (int i = 0; i < n; ++i) e[i][1] = s[i];
        for (int k = 2; k <= n; ++k)
            for (int i = 0; i + k - 1 < n; ++i) {
                const rcplx d = e[i + 1][k - 1] - e[i][k - 1];
                e[i][k] = (k >= 3 ? e[i + 1][k - 2] : rcplx(0.0)) + (std::abs(d) > 0.0 ? 1.0 / d : rcplx(1e300));
            }
        const int kk = (n % 2 == 1) ? n : n - 1;  // odd columns hold the estimates
        return e[0][kk];
    }

    Pot potentials(double rho, double z) const {
        const double k = kK;
        const double tol = 1.0e-11;
        // Below the branch point: lam = k sin a, gam = j k cos a.
        auto below = [&](double a) {
            const double lam = k * std::sin(a);
            Vec v = weights(lam, rcplx(0.0, k * std::cos(a)), rho, z);
            for (rcplx& x : v) x *= k * std::cos(a);
            return v;
        };
        Vec s = integrate(below, 0.0, 0.5 * kPiR, tol, 8);
        // Above it: lam = k cosh u, gam = k sinh u, up to lam1.
        const double lam1 = 4.0 * k + std::abs(std::sqrt(eps_)) * k;
        auto above = [&](double u) {
            const double lam = k * std::cosh(u);
            Vec v = weights(lam, rcplx(k * std::sinh(u), 0.0), rho, z);
            for (rcplx& x : v) x *= k * std::sinh(u);
            return v;
        };
        const Vec a = integrate(above, 0.0, std::acosh(2.0), tol, 8);
        for (int j = 0; j < kN; ++j) s[j] += a[j];
        auto plain = [&](double lam) { return weights(lam, std::sqrt(rcplx(lam * lam - k * k)), rho, z); };
        if (z > 1.0e-3) {
            // Above the ground exp(-gam z) ends the integral: beyond
            // lam = 2k + 34/z it is below 2e-15 of its start.
            const double lam2 = 2.0 * k + 34.0 / z;
            const Vec b = integrate(plain, 2.0 * k, lam2, tol, 8 + static_cast<int>((lam2 - 2.0 * k) * rho / kPiR));
            for (int j = 0; j < kN; ++j) s[j] += b[j];
            return finish(s, rho, z);
        }
        const int waves = 8 + static_cast<int>((lam1 - 2.0 * k) * rho / kPiR);
        const Vec b = integrate(plain, 2.0 * k, lam1, tol, waves);
        for (int j = 0; j < kN; ++j) s[j] += b[j];
        // Tail: half periods of the Bessel function (or decay lengths), summed
        // with Wynn's epsilon algorithm.
        double step = kPiR / std::max(rho, 1.0e-9);
        if (z > 0.0) step = std::min(step, 2.0 / z);
        std::vector<Vec> partial;
        Vec run{};
        double x0 = lam1;
        const int terms = 25;
        for (int i = 0; i < terms; ++i) {
            const Vec v = integrate(plain, x0, x0 + step, tol, 2);
            for (int j = 0; j < kN; ++j) run[j] += v[j];
            partial.push_back(run);
            x0 += step;
        }
        Vec t{};
        for (int j = 0; j < kN; ++j) {
            std::vector<rcplx> seq;
            for (const Vec& p : partial) seq.push_back(p[j]);
            // Once exp(-gam z) has decayed the partial sums have converged.
            t[j] = z * step * terms > 40.0 ? seq.back() : wynn(seq);
        }
        for (int j = 0; j < kN; ++j) s[j] += t[j];
        return finish(s, rho, z);
    }

    // The potentials from the integrals, the image's own potential added.
    Pot finish(const Vec& s, double rho, double z) const {
        const double k = kK;
        const double r = std::hypot(rho, z);
        Pot p;
        p.p = s[0];
        p.pz = s[1];
        p.pzz = s[2];
        p.u = s[3] + fr_ * std::exp(rcplx(0.0, -k * r)) / r;
        p.v = s[4];
        p.w = s[5];
        p.wz = s[6];
        return p;
    }

    rcplx eps_, fr_;
};

}  // namespace zuv::test
