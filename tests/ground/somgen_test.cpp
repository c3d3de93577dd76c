// The Sommerfeld grid generator against an independent evaluation of the
// same physics (sommerfeld_reference.hpp), against its limits, and the grid
// it builds.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "ground/gridfile.hpp"
#include "ground/ground.hpp"
#include "ground/somgen.hpp"
#include "ground/sommerfeld_reference.hpp"

namespace {

using zuv::cplx;
using zuv::Ggrid;
using zuv::ground::make_grid;
using zuv::ground::permittivity;
using zuv::ground::sommerfeld_correction;
using zuv::ground::wavelength_of;

constexpr double kDeg = 3.14159265358979323846 / 180.0;

double biggest(const std::array<cplx, 4>& f) {
    double m = 0.0;
    for (const cplx& x : f) m = std::max(m, std::abs(x));
    return m;
}

struct RefCase {
    double epsr, sigma, mhz, r, theta_deg;
};

}  // namespace

// Points in all three regions of the grid (and beyond the first region's
// R = 0.2 in both elevation bands), on the ground (theta = 0) and above it,
// over a moderately lossy, an almost lossless and a sea-water ground.
TEST(SomgenReference, AgreesWithRealAxisQuadratureOfThePotentials) {
    const RefCase cases[] = {
        {10.0, 0.01, 10.0, 0.05, 0.0},   {10.0, 0.01, 10.0, 0.13, 40.0}, {10.0, 0.01, 10.0, 0.6, 15.0},
        {10.0, 0.01, 10.0, 0.75, 70.0},  {4.0, 0.001, 30.0, 0.35, 0.0},  {4.0, 0.001, 30.0, 0.95, 50.0},
        {80.0, 5.0, 3.0, 0.1, 3.0},      {80.0, 5.0, 3.0, 0.3, 60.0},
    };
    for (const RefCase& c : cases) {
        const cplx eps = permittivity(c.epsr, c.sigma, wavelength_of(c.mhz));
        const auto got = sommerfeld_correction(eps, c.r, c.theta_deg * kDeg);
        const auto ref = zuv::test::SommerfeldReference(eps).at(c.r, c.theta_deg * kDeg);
        const double scale = biggest(got);
        for (int k = 0; k < 4; ++k) {
            const double tol = 1.0e-5 * std::max(std::abs(ref[k]), 0.01 * scale);
            EXPECT_NEAR(std::abs(got[k] - ref[k]), 0.0, tol)
                << "function " << k + 1 << " eps " << eps << " R " << c.r << " theta " << c.theta_deg << " got "
                << got[k] << " reference " << ref[k];
        }
        // The vertical field of a horizontal element, computed from its own
        // potentials, is minus function 1 (what the interpolation relies on).
        EXPECT_NEAR(std::abs(ref[4] + got[0]), 0.0, 1.0e-5 * std::max(std::abs(got[0]), 0.01 * scale))
            << "eps " << eps << " R " << c.r << " theta " << c.theta_deg;
    }
}

namespace {

constexpr double kScale = 4.771341189 * 6.283185308 * 6.283185308;  // |C| k^2, the field scale of the grid

// Largest |value| of a grid over the points with R >= rmin.
double largest(const Ggrid& g, double rmin) {
    double m = 0.0;
    auto scan = [&](const cplx* a, int reg, int rowlen, int rows) {
        for (int k = 0; k < 4; ++k)
            for (int j = 0; j < g.GRIDNY(reg); ++j)
                for (int i = 0; i < g.GRIDNX(reg); ++i)
                    if (g.GRIDX0(reg) + i * g.GRIDDX(reg) >= rmin)
                        m = std::max(m, std::abs(a[i + rowlen * j + rowlen * rows * k]));
    };
    scan(g.GRID1.data(), 1, 11, 10);
    scan(g.GRID2.data(), 2, 17, 5);
    scan(g.GRID3.data(), 3, 9, 8);
    return m;
}

}  // namespace

// Over a ground of dielectric constant 1 there is nothing to reflect: the
// correction and the image both vanish, and near that limit the correction
// grows in proportion to eps - 1.
TEST(SomgenLimits, FreeSpace) {
    Ggrid g;
    make_grid(cplx(1.0, 0.0), g);
    EXPECT_EQ(largest(g, 0.0), 0.0);
    for (double th : {0.0, 0.4, 1.2})
        for (double r : {0.0, 0.07, 0.5}) {
            const auto a = sommerfeld_correction(cplx(1.0 + 1.0e-4, -1.0e-4), r, th);
            const auto b = sommerfeld_correction(cplx(1.0 + 2.0e-4, -2.0e-4), r, th);
            for (int k = 0; k < 4; ++k) {
                if (std::abs(a[k]) < 1.0e-9 * kScale) continue;  // E_rho straight above
                EXPECT_NEAR(std::abs(b[k] / a[k] - 2.0), 0.0, 1.0e-3) << "function " << k + 1 << " R " << r;
            }
        }
}

// Over a ground that conducts ever better the reflected field becomes the
// perfect image, which the wire-field routine already holds with FRATIO -> 1:
// the correction dies out like the surface impedance 1/sqrt(eps).
TEST(SomgenLimits, PerfectGround) {
    const cplx ea = permittivity(15.0, 1.0e3, wavelength_of(10.0));  // |eps| ~ 1.8e6
    const cplx eb = permittivity(15.0, 1.0e7, wavelength_of(10.0));  // |eps| ~ 1.8e10
    Ggrid a, b;
    EXPECT_LT(make_grid(ea, a, {}), 1.0e-6);
    EXPECT_LT(make_grid(eb, b, {}), 1.0e-6);
    const double la = largest(a, 0.0), lb = largest(b, 0.0);
    EXPECT_LT(lb, 1.0e-3 * kScale);
    const double expected = std::sqrt(std::abs(eb) / std::abs(ea));  // 100
    EXPECT_NEAR(la / lb, expected, 0.2 * expected);
}

// Beyond what any ground has (and for values out of range) the grid is
// that of a perfect conductor, never a value that is not a number.
TEST(SomgenLimits, ExtremeGroundsGiveFiniteGrids) {
    for (const cplx eps : {permittivity(1.0e300, 0.0, 30.0), permittivity(10.0, 1.0e300, 30.0),
                           permittivity(1.0e20, 1.0e20, 300.0), cplx(1.0e-300, 0.0), cplx(1.0e8, -1.0e8)}) {
        Ggrid g;
        make_grid(eps, g);
        for (const auto* a : {g.GRID1.data(), g.GRID2.data(), g.GRID3.data()})
            for (int i = 0; i < 4 * 72; ++i) ASSERT_TRUE(std::isfinite(std::abs(a[i]))) << eps;
    }
}

// At R = 0 the grid holds the limit of R times the correction; the
// integrals approach it in proportion to R.
TEST(SomgenLimits, NearTheImagePointTheIntegralsReachTheLimit) {
    for (const cplx eps : {permittivity(10.0, 0.01, wavelength_of(10.0)), permittivity(4.0, 0.001, wavelength_of(30.0))})
        for (double th : {0.0, 0.7, 1.5}) {
            const auto f0 = sommerfeld_correction(eps, 0.0, th);
            auto gap = [&](double r) {
                const auto f = sommerfeld_correction(eps, r, th);
                double m = 0.0;
                for (int k = 0; k < 4; ++k) m = std::max(m, std::abs(f[k] - f0[k]));
                return m / std::abs(f0[1]);
            };
            const double g5 = gap(1.0e-5), g6 = gap(1.0e-6);
            EXPECT_LT(g6, 1.0e-4) << "theta " << th;
            EXPECT_NEAR(g5 / g6, 10.0, 1.0) << "theta " << th;
        }
}

// The regions cover what the interpolation asks for: R from 0 to beyond the
// sqrt(0.95) wavelength where the asymptotic branch takes over (plus half a
// segment), theta from 0 to pi/2, with region 1 reaching the start of
// regions 2 and 3 and region 2 reaching the start of region 3; and each
// value sits where the interpolation looks for it.
TEST(SomgenGrid, RegionsCoverTheInterpolatedRangeAndHoldTheirPoints) {
    const cplx eps = permittivity(13.0, 0.005, wavelength_of(14.2));
    Ggrid g;
    EXPECT_LT(make_grid(eps, g, {}), 1.0e-6);  // the quadrature's own error estimate
    EXPECT_EQ(g.GRIDEPS, eps);
    auto last_x = [&](int r) { return g.GRIDX0(r) + (g.GRIDNX(r) - 1) * g.GRIDDX(r); };
    auto last_y = [&](int r) { return g.GRIDY0(r) + (g.GRIDNY(r) - 1) * g.GRIDDY(r); };
    const double half_pi = 1.5707963267948966;
    EXPECT_EQ(g.GRIDX0(1), 0.0);
    EXPECT_GE(last_x(1), g.GRIDX0(2) - 1e-12);
    EXPECT_LE(g.GRIDX0(3), g.GRIDX0(2));
    for (int r : {2, 3}) EXPECT_GE(last_x(r), 1.0 - 1e-12);
    EXPECT_EQ(g.GRIDY0(1), 0.0);
    EXPECT_EQ(g.GRIDY0(2), 0.0);
    EXPECT_GE(last_y(2), g.GRIDY0(3) - 1e-12);
    for (int r : {1, 3}) EXPECT_NEAR(last_y(r), half_pi, 1e-12);
    struct Node {
        int region, i, j, k;
    };
    for (const Node n : {Node{1, 3, 2, 1}, Node{1, 10, 9, 4}, Node{2, 7, 0, 2}, Node{2, 16, 4, 3}, Node{3, 4, 6, 1},
                         Node{3, 8, 7, 4}}) {
        const auto f = sommerfeld_correction(eps, g.GRIDX0(n.region) + n.i * g.GRIDDX(n.region),
                                             g.GRIDY0(n.region) + n.j * g.GRIDDY(n.region));
        const int rowlen = n.region == 1 ? 11 : n.region == 2 ? 17 : 9;
        const int rows = n.region == 1 ? 10 : n.region == 2 ? 5 : 8;
        const cplx* a = n.region == 1 ? g.GRID1.data() : n.region == 2 ? g.GRID2.data() : g.GRID3.data();
        EXPECT_EQ(a[n.i + rowlen * n.j + rowlen * rows * (n.k - 1)], f[n.k - 1]) << "region " << n.region;
    }
}

// The grid does not depend on the number of threads that computed it.
TEST(SomgenGrid, SameForOneAndManyThreads) {
    const cplx eps = permittivity(20.0, 0.03, wavelength_of(3.5));
    const int before = omp_get_max_threads();
    Ggrid one, many;
    omp_set_num_threads(1);
    make_grid(eps, one);
    omp_set_num_threads(4);
    make_grid(eps, many);
    omp_set_num_threads(before);
    std::ostringstream a, b;
    ASSERT_TRUE(zuv::ground::write_grid(a, one));
    ASSERT_TRUE(zuv::ground::write_grid(b, many));
    EXPECT_TRUE(a.str() == b.str());
}

// The reference's reflected field of an element over an almost perfectly
// conducting ground is the field of the perfect image (vertical moment kept,
// horizontal reversed), whatever the element's direction.
TEST(SomgenReference, ReflectedFieldOverAGoodConductorIsThePerfectImage) {
    using R = zuv::test::SommerfeldReference;
    const R ref(permittivity(10.0, 1.0e5, wavelength_of(300.0)));
    const std::array<double, 3> src{0.1, -0.05, 0.2};
    const std::array<zuv::test::rcplx, 3> p{0.6, -0.3, 0.74};
    for (const std::array<double, 3> obs : {std::array<double, 3>{0.4, 0.2, 0.05}, {-0.3, 0.5, 0.6}}) {
        const auto e = ref.reflected_field(src, p, obs);
        const auto want = R::dipole_field({-p[0], -p[1], p[2]}, {src[0], src[1], -src[2]}, obs);
        double scale = 0.0;
        for (const auto& x : want) scale = std::max(scale, std::abs(x));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::abs(e[i] - want[i]), 0.0, 2.0e-3 * scale) << i;
    }
}

// The regions are fine enough for the bicubic interpolation: the cubic
// through the 4 x 4 block of grid lines that the interpolation picks (the
// block starts at the line below the point, in steps of three lines, the
// last block of a region taking its last four lines) reproduces the
// directly computed functions over an ordinary soil to within 1 % of the
// largest of the four, everywhere from R = 0.005 to 0.975 (where the
// asymptotic branch takes over) and theta from 0 to pi/2.
TEST(SomgenGrid, BicubicInterpolationOfTheRegionsFollowsTheFunctions) {
    const cplx eps = permittivity(15.0, 0.005, wavelength_of(7.1));
    Ggrid g;
    make_grid(eps, g);
    auto interp = [&](double x, double y) {
        const int r = x <= g.GRIDX0(2) ? 1 : (y > g.GRIDY0(3) ? 3 : 2);
        const cplx* a = r == 1 ? g.GRID1.data() : r == 2 ? g.GRID2.data() : g.GRID3.data();
        const int rowlen = r == 1 ? 11 : r == 2 ? 17 : 9, rows = r == 1 ? 10 : r == 2 ? 5 : 8;
        const double sx0 = (x - g.GRIDX0(r)) / g.GRIDDX(r), sy0 = (y - g.GRIDY0(r)) / g.GRIDDY(r);
        auto start = [](double s, int n) { return std::min(std::max(static_cast<int>(s) / 3 * 3 + 1, 1), n - 3); };
        const int bx = start(sx0, g.GRIDNX(r)), by = start(sy0, g.GRIDNY(r));  // 0-based first line - 1
        auto lag = [](double s, int i) {  // Lagrange weight of node i (offsets -1, 0, 1, 2)
            double v = 1.0;
            for (int j = 0; j < 4; ++j)
                if (j != i) v *= (s - (j - 1)) / static_cast<double>(i - j);
            return v;
        };
        std::array<cplx, 4> f{};
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    f[k] += lag(sx0 - bx, i) * lag(sy0 - by, j) *
                            a[(bx - 1 + i) + rowlen * (by - 1 + j) + rowlen * rows * k];
        return f;
    };
    double worst = 0.0;
    for (double x = 0.005; x < 0.975; x += 0.0437)
        for (double y = 0.0; y <= 1.5708; y += 0.0731) {
            const auto want = sommerfeld_correction(eps, x, std::min(y, 1.5707963267948966));
            const auto got = interp(x, std::min(y, 1.5707963267948966));
            const double scale = biggest(want);
            for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(got[k] - want[k]) / scale);
        }
    EXPECT_LT(worst, 0.01);
}
