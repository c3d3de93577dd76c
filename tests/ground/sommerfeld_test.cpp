// Interpolation in the Sommerfeld grid and the integral of the correction
// along a segment: bicubic exactness, the choice of region and block at
// their edges, independence from the points evaluated before, and the
// Romberg integral against Gauss-Legendre quadrature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "ground/sommerfeld.hpp"
#include "matrix/patchfld.hpp"
#include "shared/fatal.hpp"
#include "testutil.hpp"

namespace zuv::ground {
namespace {

// A bicubic in (R, theta) with complex coefficients, different for each
// function k and region r.
cplx bicubic(int r, int k, double x, double y) {
    cplx s{0.0, 0.0};
    for (int m = 0; m <= 3; ++m)
        for (int n = 0; n <= 3; ++n) {
            const cplx a(std::sin(1.0 + m + 4 * n + 16 * k + 64 * r), std::cos(2.0 + 3 * m - n + k * r));
            s += a * std::pow(x, m) * std::pow(y, n);
        }
    return s;
}

// The usual grid layout, each region holding its own bicubic.
Ggrid bicubic_grid() {
    Ggrid g;
    test::grid_layout(g, {10.0, -1.0});
    cplx* data[3] = {g.GRID1.data(), g.GRID2.data(), g.GRID3.data()};
    const int rowlen[3] = {11, 17, 9}, funlen[3] = {110, 85, 72};
    for (int r = 1; r <= 3; ++r)
        for (int k = 1; k <= 4; ++k)
            for (int j = 1; j <= g.GRIDNY(r); ++j)
                for (int i = 1; i <= g.GRIDNX(r); ++i) {
                    const double x = g.GRIDX0(r) + (i - 1) * g.GRIDDX(r);
                    const double y = g.GRIDY0(r) + (j - 1) * g.GRIDDY(r);
                    data[r - 1][(i - 1) + (j - 1) * rowlen[r - 1] + (k - 1) * funlen[r - 1]] =
                        bicubic(r, k, x, y);
                }
    return g;
}

int region_of(const Ggrid& g, double x, double y) {
    if (x <= g.GRIDX0(2)) return 1;
    return y > g.GRIDY0(3) ? 3 : 2;
}

TEST(Intrp, ReproducesTheBicubicOfEachRegion) {
    const Ggrid g = bicubic_grid();
    Intrp st;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> ux(0.0, 0.99), uy(0.0, 1.5707963);
    std::vector<std::pair<double, double>> pts;
    for (int n = 0; n < 400; ++n) pts.push_back({ux(rng), uy(rng)});
    // the edges: region boundaries, the last block of each region (clamped
    // block start), the origin and the far corner
    for (double y : {0.0, 0.3, g.GRIDY0(3), 1.5707963}) {
        pts.push_back({g.GRIDX0(2), y});
        pts.push_back({g.GRIDX0(2) + 1e-9, y});
        pts.push_back({0.199, y});
        pts.push_back({0.99, y});
    }
    pts.push_back({0.0, 0.0});
    for (const auto& [x, y] : pts) {
        cplx f[4];
        intrp(g, st, x, y, f);
        const int r = region_of(g, x, y);
        for (int k = 1; k <= 4; ++k) {
            const cplx want = bicubic(r, k, x, y);
            // exact but for the 1/6 that the interpolation holds to ten digits
            EXPECT_LE(std::abs(f[k - 1] - want), 1e-8 * std::max(1.0, std::abs(want)))
                << "x " << x << " y " << y << " region " << r << " k " << k;
        }
    }
}

// A point exactly on the first R of region 2 belongs to region 1; a point
// exactly on the first theta of region 3 (beyond region 1) to region 2.
TEST(Intrp, PointsOnTheRegionEdgesBelongToTheLowerRegion) {
    const Ggrid g = bicubic_grid();
    struct Case {
        double x, y;
        int region;
    };
    const Case cases[] = {{g.GRIDX0(2), 0.1, 1},         {g.GRIDX0(2), 1.2, 1},
                          {0.5, g.GRIDY0(3), 2},         {0.5, std::nextafter(g.GRIDY0(3), 2.0), 3},
                          {std::nextafter(g.GRIDX0(2), 1.0), 0.1, 2}};
    for (const Case& c : cases) {
        Intrp st;
        cplx f[4];
        intrp(g, st, c.x, c.y, f);
        EXPECT_EQ(st.rcur, c.region) << c.x << " " << c.y;
        EXPECT_LE(std::abs(f[0] - bicubic(c.region, 1, c.x, c.y)), 1e-8 * std::abs(f[0]));
    }
}

// The value at a point does not depend on what was interpolated before with
// the same state (the parallel fill relies on it): any order of the same
// points gives bit for bit the values of a fresh state at each point.
TEST(Intrp, ValuesDoNotDependOnThePointsBefore) {
    Ggrid g = bicubic_grid();
    // values that are not a bicubic, so that every block differs
    for (cplx& v : g.GRID2) v = v * std::exp(cplx(0.0, std::abs(v)));
    for (cplx& v : g.GRID3) v = std::sqrt(v);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> ux(0.0, 0.99), uy(0.0, 1.5707963);
    std::vector<std::pair<double, double>> pts;
    for (int n = 0; n < 300; ++n) pts.push_back({ux(rng), uy(rng)});
    // neighbours across region and block edges, in both directions
    for (double d : {-1e-7, 1e-7}) {
        pts.push_back({g.GRIDX0(2) + d, 0.2});
        pts.push_back({0.5, g.GRIDY0(3) + d});
        pts.push_back({0.2 + 0.15 + d, 0.1});
        pts.push_back({0.06 + d, 1.05 + d});
    }
    std::vector<std::array<cplx, 4>> fresh(pts.size());
    for (std::size_t n = 0; n < pts.size(); ++n) {
        Intrp st;
        intrp(g, st, pts[n].first, pts[n].second, fresh[n].data());
    }
    std::vector<std::size_t> order(pts.size());
    for (std::size_t n = 0; n < order.size(); ++n) order[n] = n;
    for (int pass = 0; pass < 3; ++pass) {
        if (pass == 1) std::sort(order.begin(), order.end(), [&](auto a, auto b) { return pts[a] < pts[b]; });
        if (pass == 2) std::shuffle(order.begin(), order.end(), rng);
        Intrp st;
        for (std::size_t n : order) {
            cplx f[4];
            intrp(g, st, pts[n].first, pts[n].second, f);
            for (int k = 0; k < 4; ++k) ASSERT_EQ(f[k], fresh[n][k]) << "pass " << pass << " point " << n;
        }
    }
}

// A context over a Sommerfeld ground with the bicubic grid and a source
// segment of length S through `c` along `u`.
struct Som {
    Gnd gnd;
    Ggrid grid = bicubic_grid();
    Eval ctx;
    Som(std::array<double, 3> c, std::array<double, 3> u, double S) {
        gnd.NIMAGE = 2;
        gnd.GNDTYPE = 2;
        gnd.FRATIO = cplx(0.8, -0.1);
        ctx.gnd = &gnd;
        ctx.ggrid = &grid;
        Dataj& d = ctx.dataj;
        d.SRCLEN = S;
        d.SRCX = c[0];
        d.SRCY = c[1];
        d.SRCZ = c[2];
        d.SRCCX = u[0];
        d.SRCCY = u[1];
        d.SRCCZ = u[2];
        const double hs = std::hypot(u[0], u[1]);
        ctx.incom.SRCHS = hs;
        ctx.incom.SRCHX = hs > 0 ? u[0] / hs : 1.0;
        ctx.incom.SRCHY = hs > 0 ? u[1] / hs : 0.0;
        ctx.incom.SOMMODE = 1;
    }
};

// Gauss-Legendre quadrature of sflds over [a, b] in n panels of 8 points.
Nine gauss(Eval& ctx, double a, double b, int n) {
    static const double xg[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                 0.9602898564975363};
    static const double wg[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                 0.1012285362903763};
    Nine s{};
    const double h = (b - a) / n;
    for (int p = 0; p < n; ++p) {
        const double mid = a + (p + 0.5) * h;
        for (int q = 0; q < 4; ++q)
            for (double sg : {-1.0, 1.0}) {
                Nine e;
                sflds(ctx, mid + sg * 0.5 * h * xg[q], e);
                for (int i = 0; i < 9; ++i) s[i] += 0.5 * h * wg[q] * e[i];
            }
    }
    return s;
}

double mag(const Nine& v, int from) {
    return std::sqrt(std::norm(v[from]) + std::norm(v[from + 1]) + std::norm(v[from + 2]));
}

TEST(Rom2, IntegralOfTheCorrectionAlongTheSegment) {
    struct Case {
        std::array<double, 3> c, u, obs;
        double S;
    };
    const Case cases[] = {
        {{0.0, 0.0, 0.05}, {0.0, 0.0, 1.0}, {0.12, 0.03, 0.02}, 0.08},   // vertical, region 1
        {{0.0, 0.0, 0.1}, {0.6, 0.8, 0.0}, {0.45, 0.1, 0.05}, 0.1},      // horizontal, region 2
        {{0.1, 0.0, 0.3}, {0.6, 0.0, 0.8}, {0.2, 0.1, 0.45}, 0.1},       // slanted, region 3
    };
    for (const Case& c : cases) {
        Som s(c.c, c.u, c.S);
        s.ctx.incom.OBSX = c.obs[0];
        s.ctx.incom.OBSY = c.obs[1];
        s.ctx.incom.OBSZ = c.obs[2];
        Nine got;
        rom2(s.ctx, -0.5 * c.S, 0.5 * c.S, 0.0, got);
        const Nine want = gauss(s.ctx, -0.5 * c.S, 0.5 * c.S, 16);
        for (int v = 0; v < 9; v += 3) {
            Nine d;
            for (int i = 0; i < 9; ++i) d[i] = got[i] - want[i];
            // the integrator refines each step to 1e-4 relative
            EXPECT_LE(mag(d, v), 1e-4 * mag(want, 0)) << "vector " << v / 3;
        }
        EXPECT_TRUE(s.ctx.steplim.empty());
    }
}

TEST(Rom2, EmptyAndReversedRanges) {
    Som s({0, 0, 0.1}, {0, 0, 1}, 0.1);
    s.ctx.incom.OBSX = 0.2;
    Nine e;
    rom2(s.ctx, 0.03, 0.03, 0.0, e);
    for (const cplx& v : e) EXPECT_EQ(v, cplx(0.0, 0.0));
    EXPECT_TRUE(s.ctx.steplim.empty());
    // A reversed range integrates nothing and leaves a note that ends the
    // run with its line when the caller writes the notes.
    rom2(s.ctx, 0.05, -0.05, 0.0, e);
    for (const cplx& v : e) EXPECT_EQ(v, cplx(0.0, 0.0));
    ASSERT_EQ(s.ctx.steplim.size(), 1u);
    std::ostringstream out;
    Report rpt(out);
    EXPECT_THROW(matrix::put_step_notes(s.ctx, rpt), Fatal);
    EXPECT_EQ(out.str(), " ERROR - B LESS THAN A IN ROM2\n");
}

}  // namespace
}  // namespace zuv::ground
