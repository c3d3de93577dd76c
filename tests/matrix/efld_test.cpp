// Field of one wire segment: efld against an independent high-accuracy
// quadrature of the field of the same current distribution (a filament on the
// segment axis, integrated element by element with the exact field of a
// Hertzian dipole), the lumped approximation against the exact kernel, the
// extended kernel against the thin-wire kernel and against the field of a
// tube of current, and the ground images.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

#include "matrix/efld.hpp"
#include "matrix/kernels.hpp"
#include "testutil.hpp"

namespace zuv::test {
namespace {

using matrix::efld;
using V3 = std::array<double, 3>;
using CV = std::array<cplx, 3>;

constexpr double K = 6.283185308;
// Wave impedance that goes with the field constant c = j eta / (8 pi^2) of the kernels.
const double ETA = 4.771341189 * 8.0 * 9.869604401089358;

// ---------------------------------------------------------------------------
// Reference: adaptive Gauss-Legendre quadrature of a vector of values.
using Vals = std::array<cplx, 6>;  // (ez, er) of the constant, sine, cosine current

Vals gl8(const std::function<Vals(double)>& f, double a, double b) {
    static const double x[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                0.9602898564975363};
    static const double w[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                0.1012285362903763};
    const double m = 0.5 * (a + b), h = 0.5 * (b - a);
    Vals s{};
    for (int i = 0; i < 4; ++i) {
        for (double sg : {-1.0, 1.0}) {
            const Vals v = f(m + sg * h * x[i]);
            for (int k = 0; k < 6; ++k) s[k] += w[i] * h * v[k];
        }
    }
    return s;
}

double vnorm(const Vals& v) {
    double n = 0;
    for (const cplx& c : v) n = std::max(n, std::abs(c));
    return n;
}

Vals adapt(const std::function<Vals(double)>& f, double a, double b, const Vals& whole, double tol,
           int depth) {
    const double m = 0.5 * (a + b);
    const Vals l = gl8(f, a, m), r = gl8(f, m, b);
    Vals sum;
    for (int k = 0; k < 6; ++k) sum[k] = l[k] + r[k];
    Vals diff;
    for (int k = 0; k < 6; ++k) diff[k] = sum[k] - whole[k];
    if (vnorm(diff) <= tol || depth > 45) return sum;
    const Vals L = adapt(f, a, m, l, 0.5 * tol, depth + 1);
    const Vals R = adapt(f, m, b, r, 0.5 * tol, depth + 1);
    for (int k = 0; k < 6; ++k) sum[k] = L[k] + R[k];
    return sum;
}

// Axial and radial field at (zp, rh) of a filament from -S/2 to S/2 on the z
// axis carrying 1, sin(k s) and cos(k s): the Hertzian-dipole field
//   E = eta/(4 pi) exp(-jkR) [ (A + B)(u.R^) R^ - B u ] ds,
//   A = 2/R^2 - 2j/(k R^3),  B = jk/R + 1/R^2 - j/(k R^3),
// integrated over the filament.
Vals filament(double S, double zp, double rh) {
    auto f = [&](double s) {
        const double dz = zp - s;
        const double R = std::sqrt(dz * dz + rh * rh);
        const cplx e = std::exp(cplx(0, -K * R)) * (ETA / (4.0 * M_PI));
        const cplx A = 2.0 / (R * R) - cplx(0, 2.0) / (K * R * R * R);
        const cplx B = cplx(0, K) / R + 1.0 / (R * R) - cplx(0, 1.0) / (K * R * R * R);
        const double cth = dz / R;
        const cplx ez = e * ((A + B) * cth * dz / R - B);
        const cplx er = e * ((A + B) * cth * rh / R);
        const double sn = std::sin(K * s), cs = std::cos(K * s);
        return Vals{ez, er, ez * sn, er * sn, ez * cs, er * cs};
    };
    const double h = 0.5 * S;
    // Split at the point nearest to the observation point, where the
    // integrand peaks.
    std::vector<double> cuts = {-h};
    if (zp > -h && zp < h) cuts.push_back(zp);
    cuts.push_back(h);
    Vals tot{};
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double a = cuts[i], b = cuts[i + 1];
        // Graded sub-intervals toward the peak keep the recursion shallow.
        std::vector<double> pts = {a};
        const double peak = (zp <= a) ? a : b;
        const double w = std::max(rh, 1e-6);
        for (double d = w; d < (b - a); d *= 4) pts.push_back(peak == a ? a + d : b - d);
        pts.push_back(b);
        std::sort(pts.begin(), pts.end());
        for (size_t k = 0; k + 1 < pts.size(); ++k) {
            const Vals g = gl8(f, pts[k], pts[k + 1]);
            const Vals r = adapt(f, pts[k], pts[k + 1], g, 1e-13 * std::max(1.0, vnorm(g)), 0);
            for (int m = 0; m < 6; ++m) tot[m] += r[m];
        }
    }
    return tot;
}

// ---------------------------------------------------------------------------
// The source segment and the frame around it.
struct Frame {
    V3 c, u, v1, v2;  // centre, axis, two unit vectors normal to the axis
};

Frame frame(V3 c, V3 u) {
    const double n = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& x : u) x /= n;
    V3 a = std::fabs(u[2]) < 0.9 ? V3{0, 0, 1} : V3{1, 0, 0};
    V3 v1 = {a[1] * u[2] - a[2] * u[1], a[2] * u[0] - a[0] * u[2], a[0] * u[1] - a[1] * u[0]};
    const double m = std::sqrt(v1[0] * v1[0] + v1[1] * v1[1] + v1[2] * v1[2]);
    for (double& x : v1) x /= m;
    V3 v2 = {u[1] * v1[2] - u[2] * v1[1], u[2] * v1[0] - u[0] * v1[2], u[0] * v1[1] - u[1] * v1[0]};
    return {c, u, v1, v2};
}

V3 at(const Frame& f, double zp, double rh, double phi) {
    V3 p;
    for (int i = 0; i < 3; ++i)
        p[i] = f.c[i] + zp * f.u[i] + rh * (std::cos(phi) * f.v1[i] + std::sin(phi) * f.v2[i]);
    return p;
}

void set_source(Eval& ctx, const Frame& f, double S, double radius) {
    Dataj& d = ctx.dataj;
    d.SRCLEN = S;
    d.SRCRAD = radius;
    d.SRCX = f.c[0], d.SRCY = f.c[1], d.SRCZ = f.c[2];
    d.SRCCX = f.u[0], d.SRCCY = f.u[1], d.SRCCZ = f.u[2];
    d.KHDIST = 1e10;
    d.EXTKERNEL = 0;
    d.ENDKIND1 = d.ENDKIND2 = 2;
}

struct Result {
    CV k, s, c;  // field vectors of the constant, sine, cosine current
};

Result field(Eval& ctx, const V3& p, double ai, int ij) {
    efld(ctx, p[0], p[1], p[2], ai, ij);
    const Dataj& d = ctx.dataj;
    return {{d.ECONX, d.ECONY, d.ECONZ}, {d.ESINX, d.ESINY, d.ESINZ}, {d.ECOSX, d.ECOSY, d.ECOSZ}};
}

double norm(const CV& v) { return std::sqrt(std::norm(v[0]) + std::norm(v[1]) + std::norm(v[2])); }
double dist(const CV& a, const CV& b) {
    return norm(CV{a[0] - b[0], a[1] - b[1], a[2] - b[2]});
}

struct Gnds {
    Gnd free, perfect;
    Gnds() {
        perfect.NIMAGE = 2;
        perfect.GNDTYPE = 1;
    }
};

Eval context(const Gnd& g) {
    Eval e;
    e.gnd = &g;
    return e;
}

// ---------------------------------------------------------------------------
struct RefCase {
    const char* name;
    double S, zp, rh, ai;
    int ij;
};

class EfldReference : public ::testing::TestWithParam<RefCase> {};

TEST_P(EfldReference, MatchesQuadratureOfDipoleField) {
    const RefCase c = GetParam();
    Gnds g;
    Eval ctx = context(g.free);
    const Frame f = frame({0.1, -0.2, 0.3}, {1, 2, 2});
    set_source(ctx, f, c.S, 0.001);
    const double phi = 0.7;
    const Result r = field(ctx, at(f, c.zp, c.rh, phi), c.ai, c.ij);
    const Vals ref = filament(c.S, c.zp, std::sqrt(c.rh * c.rh + c.ai * c.ai));
    // Expected vectors: axial part along u, radial part along the radial
    // direction (zero on the axis, where efld has none).
    V3 rad{};
    if (c.rh > 0)
        for (int i = 0; i < 3; ++i) rad[i] = std::cos(phi) * f.v1[i] + std::sin(phi) * f.v2[i];
    auto expect = [&](int m) {
        CV v;
        for (int i = 0; i < 3; ++i) v[i] = ref[2 * m] * f.u[i] + ref[2 * m + 1] * rad[i];
        return v;
    };
    const CV ek = expect(0), es = expect(1), ec = expect(2);
    // The sine and cosine fields are closed-form; the constant-current field
    // contains the Romberg integral (tolerance 1e-4 per step).
    EXPECT_LT(dist(r.k, ek), 3e-4 * norm(ek)) << c.name;
    EXPECT_LT(dist(r.s, es), 1e-7 * norm(es) + 1e-9) << c.name;
    EXPECT_LT(dist(r.c, ec), 1e-7 * norm(ec)) << c.name;
    EXPECT_TRUE(ctx.steplim.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Points, EfldReference,
    ::testing::Values(RefCase{"near, off axis", 0.1, 0.03, 0.02, 0.0, 1},
                      RefCase{"beyond the end, near the axis", 0.1, 0.2, 0.01, 0.0, 1},
                      RefCase{"on the axis beyond the end", 0.1, 0.3, 0.0, 0.0, 1},
                      RefCase{"far", 0.1, 1.5, 2.0, 0.0, 1},
                      RefCase{"close to a long segment", 0.2, 0.05, 0.003, 0.0, 1},
                      RefCase{"self term", 0.04, 0.0, 0.0, 0.001, 0},
                      RefCase{"own centre, not flagged self", 0.04, 0.0, 0.0, 0.001, 1},
                      RefCase{"collinear neighbour centre", 0.05, 0.05, 0.0, 0.001, 1}));

// Beyond KHDIST the segment is a current element at its centre.  Its error
// is the second moment of the current, S^2/12, times the second derivative
// of the field along the axis: at most about k^2 in the far zone and 20/r^2
// in the near zone (the 1/r^3 terms).
TEST(Efld, LumpedApproximationApproachesExactField) {
    Gnds g;
    Eval ctx = context(g.free);
    const double S = 0.05;
    const Frame f = frame({0, 0, 0.2}, {0.3, 0.1, 1});
    set_source(ctx, f, S, 0.001);
    double last = 1e9;
    for (double r : {0.15, 0.3, 0.6, 1.2, 2.4, 4.8}) {
        const V3 p = at(f, r * 0.5, r * std::sqrt(0.75), 1.1);  // 60 degrees off the axis
        ctx.dataj.KHDIST = 1e10;
        const Result exact = field(ctx, p, 0, 1);
        ctx.dataj.KHDIST = r * 0.999;
        const Result lumped = field(ctx, p, 0, 1);
        const double bound = S * S / 12.0 * (K * K + 20.0 / (r * r));
        const double ek = dist(lumped.k, exact.k) / norm(exact.k);
        const double ec = dist(lumped.c, exact.c) / norm(exact.c);
        EXPECT_LT(ek, bound) << r;
        EXPECT_LT(ec, bound) << r;
        EXPECT_EQ(norm(lumped.s), 0.0);
        if (r <= 0.6) {
            EXPECT_LT(ek, last) << r;  // the near-zone error falls with distance
        }
        last = ek;
    }
    // With KHDIST = 0 even the self term is lumped (r >= 0 always holds).
    ctx.dataj.KHDIST = 0.0;
    const Result self = field(ctx, f.c, 0.001, 0);
    EXPECT_GT(norm(self.k), 0.0);
    EXPECT_TRUE(std::isfinite(norm(self.k)));
}

// The current element's field is formed with the area factor 2 pi r^2 taken
// as 2 pi (r r): the matrix of far interactions is reproducible to the last
// bit only with one rounding of the products.  A segment along z at the
// origin and points in the x-z plane give r, cos and sin of the angle
// without further rounding; at these distances 2 pi (r r) and (2 pi r) r
// round differently.
TEST(Efld, LumpedElementFieldToTheLastBit) {
    Gnds g;
    Eval ctx = context(g.free);
    const double S = 0.05;
    set_source(ctx, frame({0, 0, 0}, {0, 0, 1}), S, 0.001);
    ctx.dataj.KHDIST = 0.0;
    const double eta = static_cast<double>(376.73f), pi = 3.141592654;
    int told = 0;
    for (auto [x, z] : {std::pair{1.3, 0.7}, {2.2, 2.2}, {1.49, -0.49}, {0.56, 1.34}, {4.26, -1.36}}) {
        const double r = std::sqrt(z * z + x * x);
        auto element = [&](double py) {
            const double rmag = K * r, cth = z / r, px = x / r;
            const cplx t(std::cos(rmag), -std::sin(rmag));
            const cplx tyk = eta * cth * t * cplx(1.0, -1.0 / rmag) / py;
            const cplx tzk = eta * px * t * cplx(1.0, rmag - 1.0 / rmag) / (2.0 * py);
            const cplx ezk = tyk * cth - tzk * px, erk = tyk * px + tzk * cth;
            const double m = std::sin(pi * S) / pi;
            return std::array<cplx, 4>{ezk * S, erk * S, ezk * m, erk * m};
        };
        const auto want = element(K * (r * r));
        told += want != element((K * r) * r);
        const Result f = field(ctx, {x, 0.0, z}, 0.0, 1);
        EXPECT_EQ(f.k[2], want[0]) << x << " " << z;
        EXPECT_EQ(f.k[0], want[1]) << x << " " << z;
        EXPECT_EQ(f.c[2], want[2]) << x << " " << z;
        EXPECT_EQ(f.c[0], want[3]) << x << " " << z;
    }
    EXPECT_GT(told, 0) << "no case tells the two roundings apart";
}

// The extended kernel differs from the thin-wire kernel by terms of order
// (radius / distance)^2: for a very thin wire they agree.
TEST(Efld, ExtendedKernelMatchesThinWireKernelForVeryThinWire) {
    const double b = 1e-7, S = 0.08;
    for (int kind1 : {0, 1, 2}) {
        for (int kind2 : {0, 1, 2}) {
            for (auto [zp, rh] : {std::pair{0.01, 0.005}, {0.06, 0.002}, {-0.2, 0.05}, {0.0, 1e-4}}) {
                Eval ctx;
                const matrix::Ksc t = matrix::eksc(ctx, S, zp, rh, K, 1);
                const matrix::Ksc x = matrix::ekscx(ctx, b, S, zp, rh, K, 1, kind1, kind2);
                const double scale = std::max({std::abs(t.ezk), std::abs(t.erk), std::abs(t.ezs),
                                               std::abs(t.ers), std::abs(t.ezc), std::abs(t.erc)});
                for (auto [a, e] : {std::pair{x.ezk, t.ezk}, {x.erk, t.erk}, {x.ezs, t.ezs},
                                     {x.ers, t.ers}, {x.ezc, t.ezc}, {x.erc, t.erc}}) {
                    EXPECT_LT(std::abs(a - e), 1e-6 * scale)
                        << kind1 << kind2 << " zp " << zp << " rh " << rh;
                }
            }
        }
    }
}

// For a fat wire the current lies on the surface: near the wire the field is
// the azimuthal average of filament fields at the distances from the points
// of the tube.  The extended kernel models that average (to the next order
// in radius^2); the thin-wire kernel puts the current on the axis.
TEST(Efld, ExtendedKernelApproximatesTubeOfCurrent) {
    const double b = 0.005, S = 0.1;
    for (auto [zp, rh] : {std::pair{0.01, 3 * b}, {0.03, 2 * b}, {-0.02, 4 * b}}) {
        Eval ctx;
        // Azimuthal average of the axial field of a filament at distance d(phi).
        cplx tk = 0, ts = 0, tc = 0;
        const int n = 256;
        for (int m = 0; m < n; ++m) {
            const double ph = (m + 0.5) * 2 * M_PI / n;
            const double d = std::sqrt(rh * rh + b * b - 2 * rh * b * std::cos(ph));
            const matrix::Ksc t = matrix::eksc(ctx, S, zp, d, K, 1);
            tk += t.ezk / double(n);
            ts += t.ezs / double(n);
            tc += t.ezc / double(n);
        }
        const matrix::Ksc thin = matrix::eksc(ctx, S, zp, rh, K, 1);
        const matrix::Ksc ext = matrix::ekscx(ctx, b, S, zp, rh, K, 1, 1, 1);
        EXPECT_LT(std::abs(ext.ezk - tk), 0.1 * std::abs(thin.ezk - tk)) << zp;
        EXPECT_LT(std::abs(ext.ezs - ts), 0.1 * std::abs(thin.ezs - ts)) << zp;
        EXPECT_LT(std::abs(ext.ezc - tc), 0.1 * std::abs(thin.ezc - tc)) << zp;
    }
}

// Inside the tube (rh < radius) the expansion changes form; the axial field
// is continuous across the surface.
TEST(Efld, ExtendedKernelAxialFieldContinuousAtWireSurface) {
    const double b = 0.002, S = 0.06;
    Eval ctx;
    for (double zp : {0.0, 0.015, 0.025}) {
        const matrix::Ksc in = matrix::ekscx(ctx, b, S, zp, b * (1 - 1e-9), K, 1, 1, 1);
        const matrix::Ksc out = matrix::ekscx(ctx, b, S, zp, b * (1 + 1e-9), K, 1, 1, 1);
        const double scale = std::abs(out.ezk) + std::abs(out.ezs) + std::abs(out.ezc);
        EXPECT_LE(std::abs(in.ezk - out.ezk), 1e-5 * scale) << zp;
        EXPECT_LE(std::abs(in.ezs - out.ezs), 1e-6 * scale) << zp;
        EXPECT_LE(std::abs(in.ezc - out.ezc), 1e-6 * scale) << zp;
    }
}

// ---------------------------------------------------------------------------
// Ground images.

struct GroundCase {
    V3 c, u;
    double S;
    V3 p;
    double ai;
    int ij;
};

std::vector<GroundCase> ground_cases() {
    return {
        {{0.1, -0.05, 0.3}, {0.6, 0, 0.8}, 0.05, {0.4, 0.2, 0.1}, 0, 1},
        {{0.0, 0.0, 0.2}, {0, 0, 1}, 0.1, {0.3, 0.0, 0.25}, 0, 1},     // vertical
        {{0.0, 0.0, 0.05}, {1, 0, 0}, 0.08, {0.0, 0.3, 0.02}, 0, 1},   // horizontal, low
        {{0.0, 0.0, 0.15}, {0.3, 0.4, 0.5}, 0.06, {0.0, 0.0, 0.15}, 0.001, 0},  // self term
        {{0.2, 0.1, 0.1}, {1, 1, 0}, 0.05, {0.2, 0.1, 0.6}, 0, 1},     // straight above
    };
}

// The field of a ground case's source at its observation point over gnd.
Result ground_field(const Gnd& gnd, const GroundCase& gc) {
    Eval e = context(gnd);
    set_source(e, frame(gc.c, gc.u), gc.S, 0.001);
    return field(e, gc.p, gc.ai, gc.ij);
}

// Over a perfect ground the field is that of the segment plus its mirror
// image: the mirrored segment with reversed horizontal and unchanged vertical
// current direction.  Measured along the image's own direction, the odd sine
// current changes sign.
TEST(EfldGround, PerfectGroundImageIsMirroredSegment) {
    Gnds g;
    for (const GroundCase& gc : ground_cases()) {
        Eval over = context(g.perfect), free = context(g.free);
        const Frame f = frame(gc.c, gc.u);
        set_source(over, f, gc.S, 0.001);
        const Result r = field(over, gc.p, gc.ai, gc.ij);
        set_source(free, f, gc.S, 0.001);
        const Result direct = field(free, gc.p, gc.ai, gc.ij);
        const Frame m = frame({f.c[0], f.c[1], -f.c[2]}, {-f.u[0], -f.u[1], f.u[2]});
        set_source(free, m, gc.S, 0.001);
        const Result image = field(free, gc.p, gc.ai, 1);
        CV ek, es, ec;
        for (int i = 0; i < 3; ++i) {
            ek[i] = direct.k[i] + image.k[i];
            es[i] = direct.s[i] - image.s[i];
            ec[i] = direct.c[i] + image.c[i];
        }
        EXPECT_LT(dist(r.k, ek), 1e-9 * norm(ek));
        EXPECT_LT(dist(r.s, es), 1e-9 * norm(es) + 1e-12);
        EXPECT_LT(dist(r.c, ec), 1e-9 * norm(ec));
    }
}

// Surface impedance of a ground with relative permittivity eps and
// conductivity sigma at 299.8 MHz (the normalised impedance 1/sqrt(eps_c)).
cplx zsurf(double eps, double sigma) {
    const double omega_eps0 = 2 * M_PI * 299.8e6 * 8.854e-12;
    return 1.0 / std::sqrt(cplx(eps, -sigma / omega_eps0));
}

// The Fresnel coefficients of a good conductor differ from those of a
// perfect one by about 2 Z / cos(theta) (Z the normalised surface impedance),
// so the field differs from the perfect-ground field by at most about that
// fraction of the image field, and the difference falls in proportion to Z.
TEST(EfldGround, HighlyConductingGroundApproachesPerfectGround) {
    Gnds g;
    for (const GroundCase& gc : ground_cases()) {
        const Frame f = frame(gc.c, gc.u);
        auto eval = [&](const Gnd& gnd) { return ground_field(gnd, gc); };
        const Result perfect = eval(g.perfect), direct = eval(g.free);
        const double img = dist(perfect.k, direct.k) + dist(perfect.s, direct.s) +
                           dist(perfect.c, direct.c);
        const double rx = gc.p[0] - f.c[0], ry = gc.p[1] - f.c[1], rz = gc.p[2] + f.c[2];
        const double cth = rz / std::sqrt(rx * rx + ry * ry + rz * rz);
        double last = 0, lastz = 0;
        for (double sigma : {1e6, 1e10}) {
            Gnd finite;
            finite.NIMAGE = 2;
            finite.GNDTYPE = 0;
            finite.ZSURF = zsurf(10, sigma);
            const Result r = eval(finite);
            const double diff = dist(r.k, perfect.k) + dist(r.s, perfect.s) + dist(r.c, perfect.c);
            const double z = std::abs(finite.ZSURF);
            EXPECT_LT(diff, 4.0 * z / cth * img) << sigma;
            if (last > 0) {
                EXPECT_NEAR(diff / last, z / lastz, 0.05 * z / lastz);
            }
            last = diff;
            lastz = z;
        }
    }
}

// A dense radial-wire screen makes a poor ground nearly perfect within its
// radius; outside it the screen changes nothing.
TEST(EfldGround, RadialScreenMakesPoorGroundNearlyPerfect) {
    Gnds g;
    Gnd poor;
    poor.NIMAGE = 2;
    poor.GNDTYPE = 0;
    poor.ZSURF = zsurf(4, 0.001);
    Gnd screened = poor;
    screened.NRADIAL = 10000;
    screened.SCRT1 = cplx(0.0, 2367.067 / screened.NRADIAL);
    screened.SCRT2 = screened.NRADIAL * 1e-7;
    screened.SCRLEN = 5.0;
    Gnd small = screened;
    small.SCRLEN = 1e-6;  // every specular point lies outside
    for (const GroundCase& gc : ground_cases()) {
        auto eval = [&](const Gnd& gnd) { return ground_field(gnd, gc); };
        const Result rp = eval(g.perfect), rn = eval(poor), rs = eval(screened), ro = eval(small);
        EXPECT_LT(dist(rs.k, rp.k), 0.1 * dist(rn.k, rp.k));
        EXPECT_LT(dist(rs.c, rp.c), 0.1 * dist(rn.c, rp.c));
        EXPECT_EQ(dist(ro.k, rn.k), 0.0);
        EXPECT_EQ(dist(ro.c, rn.c), 0.0);
    }
}

// What the four functions of the Sommerfeld grid mean: for a current
// element of unit moment, w = exp(-j 2 pi R)/R from its image, the
// correction of a vertical element is w (F1 rho^ + F2 z^), that of a
// horizontal one along h^ at azimuth phi from it w (F3 cos(phi) rho^ +
// F4 sin(phi) phi^ - F1 cos(phi) z^).  A short segment carries the constant
// current as an element of moment S, the cosine current alike and the sine
// current as nearly nothing; the correction is what efld adds to the
// quasi-static image (the perfect-ground pass with the same image ratio).
TEST(EfldGround, SommerfeldGridFunctionsAreTheFieldsOfAnElement) {
    const cplx F[4] = {{1.0, 2.0}, {-0.5, 0.3}, {0.7, -0.1}, {-0.2, 0.9}};
    Ggrid grid;
    test::grid_layout(grid, {10.0, -1.0});
    for (auto* g : {grid.GRID1.data(), grid.GRID2.data(), grid.GRID3.data()}) {
        const int n = g == grid.GRID1.data() ? 110 : g == grid.GRID2.data() ? 85 : 72;
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < n; ++i) g[k * n + i] = F[k];
    }
    Gnd som, quasi;
    som.NIMAGE = quasi.NIMAGE = 2;
    som.GNDTYPE = 2;
    quasi.GNDTYPE = 1;
    som.FRATIO = quasi.FRATIO = cplx(0.8, -0.05);
    const double S = 1e-3, h = 0.1;
    const V3 obs = {0.3, 0.2, 0.15};
    for (const V3 u : {V3{0, 0, 1}, V3{1, 0, 0}, V3{0.6, 0.8, 0}}) {
        Eval a = context(som), b = context(quasi);
        a.ggrid = &grid;
        set_source(a, frame({0, 0, h}, u), S, 1e-4);
        set_source(b, frame({0, 0, h}, u), S, 1e-4);
        const Result rs = field(a, obs, 0.0, 1), rq = field(b, obs, 0.0, 1);
        // the expected correction, from the element at the segment centre
        const double rho = std::hypot(obs[0], obs[1]), zs = obs[2] + h;
        const double R = std::hypot(rho, zs);
        const cplx w = std::exp(cplx(0.0, -matrix::kTwoPi * R)) / R;
        const V3 rhat = {obs[0] / rho, obs[1] / rho, 0}, phat = {-rhat[1], rhat[0], 0};
        CV want{};
        if (u[2] != 0) {
            for (int i = 0; i < 3; ++i) want[i] = w * F[0] * rhat[i];
            want[2] = w * F[1];
        } else {
            const double cphi = rhat[0] * u[0] + rhat[1] * u[1];
            const double sphi = rhat[1] * u[0] - rhat[0] * u[1];
            for (int i = 0; i < 2; ++i) want[i] = w * (F[2] * cphi * rhat[i] + F[3] * sphi * phat[i]);
            want[2] = -w * F[0] * cphi;
        }
        for (cplx& c : want) c *= S;
        const CV got = {rs.k[0] - rq.k[0], rs.k[1] - rq.k[1], rs.k[2] - rq.k[2]};
        EXPECT_LE(dist(got, want), 1e-5 * norm(want)) << u[0] << " " << u[2];
        const CV gotc = {rs.c[0] - rq.c[0], rs.c[1] - rq.c[1], rs.c[2] - rq.c[2]};
        EXPECT_LE(dist(gotc, want), 1e-5 * norm(want));
        const CV gots = {rs.s[0] - rq.s[0], rs.s[1] - rq.s[1], rs.s[2] - rq.s[2]};
        EXPECT_LE(norm(gots), 1e-4 * norm(want));
    }
}

// A point on the source axis inside its span (at a tiny observation radius)
// is a near-singular integrand: the Romberg step count reaches its limit, and
// the abscissae are noted for the caller instead of being written anywhere.
TEST(Efld, StepLimitIsNotedInContext) {
    Gnds g;
    Eval ctx = context(g.free);
    const Frame f = frame({0, 0, 0}, {0, 0, 1});
    set_source(ctx, f, 0.1, 1e-9);
    const Result r = field(ctx, {0, 0, 0.013}, 1e-9, 1);
    EXPECT_FALSE(ctx.steplim.empty());
    EXPECT_TRUE(std::isfinite(norm(r.k)));
    for (const StepLimit& n : ctx.steplim) {
        EXPECT_EQ(n.kind, StepLimit::kAxial);
        EXPECT_GE(n.z, -K * 0.05);
        EXPECT_LE(n.z, K * 0.05);
    }
}

}  // namespace
}  // namespace zuv::test
