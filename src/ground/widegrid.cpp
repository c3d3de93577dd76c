// The Sommerfeld ground correction tabulated over the reach of a structure
// (see widegrid.hpp).
//
// Interpolation.  The value at (xi, eta) is the tensor product of the
// quintic Lagrange polynomials through six lines in each coordinate: the
// lines -2 .. 3 around the interval holding the point, pulled inwards at the
// edges of the table so that the six lines always exist.  Against the cubic
// through four lines, it needs about half the lines in each coordinate for
// the same accuracy, and the points are what the table costs.  A point is
// interpolated from its own 36 nodes only, so the value does not depend on
// the points evaluated before it (any order, any thread).
//
// The first distance line.  The correction goes over into its finite limit
// at R = 0 within about 1/|k2| of the image point, k2 the wavenumber of the
// ground; over a good conductor that is far below the first step, and the
// limit is a spike that the interpolation would spread over the first
// steps.  The
// first line then holds the cubic continuation of the next four instead,
// which is what the correction looks like on the scale of the table.
#include "ground/widegrid.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ground/somgen.hpp"
#include "shared/constants.hpp"

namespace zuv::ground {

namespace {

constexpr double kHalfPi = 1.570796326794896619;
constexpr double kK = kTwoPi;  // wavenumber of the air, per wavelength
// Accuracy of each point's quadrature: far below what the interpolation
// between the points keeps (about 1e-4 of the field's scale).
constexpr double kPointTol = 1.0e-6;
// Lines of the interpolation in each coordinate, and how many of them lie
// below the interval that holds the point.
constexpr int kOrder = 6;
constexpr int kLow = kOrder / 2 - 1;

// Lagrange weights of the kOrder lines -kLow .. kOrder - 1 - kLow at
// offset t from line 0.
void lagrange(double t, double w[kOrder]) {
    for (int a = 0; a < kOrder; ++a) {
        double num = 1.0, den = 1.0;
        for (int b = 0; b < kOrder; ++b)
            if (b != a) {
                num *= t - (b - kLow);
                den *= a - b;
            }
        w[a] = num / den;
    }
}

// First line of the stencil of coordinate s (in steps) among n lines, and
// the offset of s from the stencil's line kLow.
int stencil(double s, int n, double& t) {
    int b = static_cast<int>(std::floor(s)) - kLow;
    b = std::clamp(b, 0, n - kOrder);
    t = s - (b + kLow);
    return b;
}

// Elevation scale: the grazing band of the surface wave, |1/sqrt(eps)|,
// kept between 0.02 and 0.25 rad.
double elevation_scale(cplx eps) { return std::clamp(1.0 / std::sqrt(std::abs(eps)), 0.02, 0.25); }

// The lateral wave.  Along the ground the correction carries the lateral
// wave of the ground, exp(-j k2 R) against the exp(-j k R) divided out: a
// ripple of period 1 / (Re sqrt(eps) - 1) wavelengths that dies out as
// exp(-Im k2 R).  Out to where it has fallen by e^3.5 (rlat, at most 5
// wavelengths: over a ground of very little loss it is followed that far
// only) the lines are at least six to its period: the term c atan(R / rlat)
// of xi, whose slope c / rlat holds there and fades beyond.
void lateral_wave(cplx eps, double& c, double& rlat) {
    const cplx n = std::sqrt(eps);
    const double decay = kK * std::fabs(n.imag());
    rlat = decay > 0.0 ? std::min(3.5 / decay, 5.0) : 5.0;
    c = n.real() > 1.0 ? 6.0 * (n.real() - 1.0) * rlat : 0.0;
}

// R of the line at xi, by bisection (xi grows with R).
double distance_at(const WideGrid& g, double xi) {
    double lo = 0.0, hi = g.reach;
    for (int it = 0; it < 200 && hi - lo > 1.0e-15 * hi; ++it) {
        const double mid = 0.5 * (lo + hi);
        (g.xi(mid) < xi ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

}  // namespace

void WideGrid::at(double r, double theta, cplx out[4]) const {
    double tx, ty;
    const int bx = stencil(xi(r) / dxi, nx, tx);
    const int by = stencil(std::asinh(std::max(theta, 0.0) / th0) / etan / deta, ny, ty);
    double wx[kOrder], wy[kOrder];
    lagrange(tx, wx);
    lagrange(ty, wy);
    cplx acc[4] = {};
    for (int b = 0; b < kOrder; ++b) {
        cplx row[4] = {};
        const cplx* p = f.data() + ((static_cast<std::size_t>(by + b) * nx) + bx) * 4;
        for (int a = 0; a < kOrder; ++a)
            for (int k = 0; k < 4; ++k) row[k] += wx[a] * p[a * 4 + k];
        for (int k = 0; k < 4; ++k) acc[k] += wy[b] * row[k];
    }
    for (int k = 0; k < 4; ++k) out[k] = acc[k];
}

std::shared_ptr<const WideGrid> make_wide_grid(cplx eps, double reach) {
    return make_wide_grid(eps, reach, WideLayout{});
}

std::shared_ptr<const WideGrid> make_wide_grid(cplx eps, double reach, const WideLayout& layout) {
    auto g = std::make_shared<WideGrid>();
    g->eps = eps;
    g->reach = std::max(reach, 1.0);
    g->r0 = layout.r0;
    g->a = 1.0 / layout.dxi;
    lateral_wave(eps, g->c, g->rlat);
    g->th0 = layout.th0 > 0.0 ? layout.th0 : elevation_scale(eps);
    g->etan = std::asinh(kHalfPi / g->th0);
    const double ximax = g->xi(g->reach);
    g->nx = std::max(kOrder, static_cast<int>(std::ceil(ximax)) + 1);
    g->dxi = ximax / (g->nx - 1);
    std::vector<double> rline(g->nx);
    for (int i = 0; i < g->nx; ++i) rline[i] = i == 0 ? 0.0 : distance_at(*g, i * g->dxi);
    g->ny = std::max(kOrder, layout.ny);
    g->deta = 1.0 / (g->ny - 1);
    const int nx = g->nx, ny = g->ny;
    g->f.assign(static_cast<std::size_t>(nx) * ny * 4, cplx(0.0, 0.0));
    const bool limit_at_zero = std::abs(kK * std::sqrt(eps)) * rline[1] < 2.0;
    const int n = nx * ny;
#pragma omp parallel for schedule(dynamic, 1)
    for (int p = 0; p < n; ++p) {
        const int i = p % nx, j = p / nx;
        if (i == 0 && !limit_at_zero) continue;  // filled below
        const double r = rline[i];
        const double th = std::min(kHalfPi, g->th0 * std::sinh(j * g->deta * g->etan));
        double err = 0.0;
        const std::array<cplx, 4> v = sommerfeld_correction(eps, r, th, kPointTol, err);
        for (int k = 0; k < 4; ++k) g->f[static_cast<std::size_t>(p) * 4 + k] = v[k];
    }
    if (!limit_at_zero)
        for (int j = 0; j < ny; ++j)
            for (int k = 0; k < 4; ++k) {
                auto v = [&](int i) { return g->f[(static_cast<std::size_t>(j) * nx + i) * 4 + k]; };
                g->f[static_cast<std::size_t>(j) * nx * 4 + k] = 4.0 * v(1) - 6.0 * v(2) + 4.0 * v(3) - v(4);
            }
    return g;
}

double structure_reach(const Data& d, const std::vector<std::array<double, 3>>& points) {
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    double half = 0.0, radius = 0.0;  // longest half segment, thickest wire
    auto take = [&](double x, double y, double z) {
        const double p[3] = {x, y, z};
        for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], p[c]);
            hi[c] = std::max(hi[c], p[c]);
        }
    };
    for (int i = 1; i <= d.NSEG; ++i) {
        take(d.X(i), d.Y(i), d.Z(i));
        half = std::max(half, 0.5 * d.SI(i));
        radius = std::max(radius, d.BI(i));
    }
    for (int p = 1; p <= d.NPAT; ++p) {
        const int k = d.NDIM + 1 - p;
        take(d.X(k), d.Y(k), d.Z(k));
        half = std::max(half, std::sqrt(std::fabs(d.BI(k))));
    }
    for (const auto& q : points) take(q[0], q[1], q[2]);
    if (lo[0] > hi[0]) return 0.0;
    const double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = 2.0 * std::max(hi[2], 0.0);
    return std::min(std::sqrt(dx * dx + dy * dy + dz * dz) + half + radius, kWideReachMax);
}

std::shared_ptr<const WideGrid> wide_grid_for(const std::shared_ptr<const WideGrid>& held, cplx eps, double reach) {
    if (held && held->eps == eps && held->covers(reach)) return held;
    return make_wide_grid(eps, reach);
}

void grid_from_table(const WideGrid& table, Ggrid& grid) {
    make_grid_from(table.eps, grid, [&table](double r, double th) {
        std::array<cplx, 4> v;
        table.at(r, th, v.data());
        return v;
    });
}

}  // namespace zuv::ground
