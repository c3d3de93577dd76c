// The Sommerfeld correction tabulated over a structure's reach: the field a
// lossy ground reflects, as the wire-field routine forms it from the table
// (the quasi-static image plus the correction integrated along a very short
// segment), against an independent evaluation of the Sommerfeld integrals
// (sommerfeld_reference.hpp), from a twentieth of a wavelength to fifty;
// and what the table is made of.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "ground/ground.hpp"
#include "ground/somgen.hpp"
#include "ground/sommerfeld.hpp"
#include "ground/sommerfeld_reference.hpp"
#include "ground/widegrid.hpp"

namespace zuv::ground {
namespace {

using Field = std::array<cplx, 3>;
constexpr double kDeg = 3.14159265358979323846 / 180.0;

double norm(const Field& e) { return std::sqrt(std::norm(e[0]) + std::norm(e[1]) + std::norm(e[2])); }

struct Soil {
    const char* name;
    double epsr, sigma;
};
// At 7.1 MHz: average soil (eps 13 - j 12.7), wet ground (30 - j 76) and
// sea water (80 - j 10^4).
constexpr Soil kSoils[] = {{"lossy soil", 13.0, 0.005}, {"wet ground", 30.0, 0.03}, {"sea water", 80.0, 4.0}};

cplx eps_of(const Soil& s) { return permittivity(s.epsr, s.sigma, wavelength_of(7.1)); }

// The reflected field at obs of a current element of moment dir (unit
// vector, 1 A x 1 wavelength) at src, as the wire kernels form it over the
// tabulated ground: FRATIO times the mirrored element, plus the correction
// of a segment of length len integrated along it, divided by len.
Field reflected_from_table(const WideGrid& table, const std::array<double, 3>& src,
                           const std::array<double, 3>& dir, const std::array<double, 3>& obs) {
    Gnd gnd;
    gnd.GNDTYPE = 2;
    gnd.NIMAGE = 2;
    gnd.FRATIO = (table.eps - 1.0) / (table.eps + 1.0);
    Eval ctx;
    ctx.gnd = &gnd;
    ctx.wgrid = &table;
    ctx.gwav.GWU = 1.0 / std::sqrt(table.eps);  // for Norton's fields beyond the reach
    ctx.gwav.GWU2 = ctx.gwav.GWU * ctx.gwav.GWU;
    const double len = 1.0e-4;
    Dataj& dj = ctx.dataj;
    dj.SRCLEN = len;
    dj.SRCX = src[0];
    dj.SRCY = src[1];
    dj.SRCZ = src[2];
    dj.SRCCX = dir[0];
    dj.SRCCY = dir[1];
    dj.SRCCZ = dir[2];
    Nine e;
    correction(ctx, obs[0], obs[1], obs[2], 0.0, 0.0, e);
    EXPECT_TRUE(ctx.steplim.empty());
    using Ref = test::SommerfeldReference;
    const Field img = Ref::dipole_field({-dir[0], -dir[1], dir[2]}, {src[0], src[1], -src[2]}, obs);
    Field out;
    for (int c = 0; c < 3; ++c) out[c] = gnd.FRATIO * img[c] + e[c] / len;
    return out;
}

struct FieldCase {
    int soil;
    double r, theta_deg, phi_deg;  // from the image of the source
    int moment;                    // 0 vertical, 1 horizontal (x), 2 oblique
};

// From a twentieth of a wavelength to fifty, along the ground and high
// above it, each ground with each kind of element.
const FieldCase kFieldCases[] = {
    {0, 0.05, 60.0, 20.0, 0}, {0, 0.3, 8.0, 70.0, 1},  {0, 1.1, 30.0, 35.0, 2},  {0, 3.0, 4.0, 0.0, 0},
    {0, 12.0, 1.5, 50.0, 1},  {0, 50.0, 6.0, 30.0, 2}, {0, 50.0, 45.0, 90.0, 1}, {1, 0.08, 10.0, 40.0, 2},
    {1, 0.6, 2.0, 0.0, 0},    {1, 2.0, 70.0, 80.0, 1}, {1, 7.0, 12.0, 10.0, 2},  {1, 30.0, 3.0, 60.0, 1},
    {1, 50.0, 20.0, 45.0, 0}, {2, 0.05, 5.0, 30.0, 1}, {2, 0.4, 40.0, 60.0, 2},  {2, 1.5, 1.0, 10.0, 0},
    {2, 5.0, 25.0, 75.0, 1},  {2, 20.0, 2.0, 40.0, 2}, {2, 50.0, 8.0, 0.0, 0},
};

std::array<double, 3> moment_of(int m) {
    if (m == 0) return {0.0, 0.0, 1.0};
    if (m == 1) return {1.0, 0.0, 0.0};
    return {0.48, -0.36, 0.8};
}

const WideGrid& table_of(int soil) {
    static std::map<int, std::shared_ptr<const WideGrid>> held;
    auto& t = held[soil];
    if (!t) t = make_wide_grid(eps_of(kSoils[soil]), 55.0);
    return *t;
}

TEST(WideGrid, ReflectedFieldOfCurrentElementsMatchesTheSommerfeldIntegrals) {
    for (int s = 0; s < 3; ++s) table_of(s);  // made before the parallel part
    constexpr int n = static_cast<int>(std::size(kFieldCases));
    std::vector<Field> got(n), want(n);
#pragma omp parallel for schedule(dynamic, 1)
    for (int i = 0; i < n; ++i) {
        const FieldCase& c = kFieldCases[i];
        const double th = c.theta_deg * kDeg, ph = c.phi_deg * kDeg;
        // The element 0.15 wavelength high, or halfway up to the image
        // height of the point.
        const double zsum = c.r * std::sin(th);
        const double zs = std::min(0.15, 0.5 * zsum), zo = zsum - zs;
        const std::array<double, 3> src{0.2, -0.1, zs};
        const std::array<double, 3> obs{src[0] + c.r * std::cos(th) * std::cos(ph),
                                        src[1] + c.r * std::cos(th) * std::sin(ph), zo};
        const auto dir = moment_of(c.moment);
        got[i] = reflected_from_table(table_of(c.soil), src, dir, obs);
        const test::SommerfeldReference ref(eps_of(kSoils[c.soil]));
        want[i] = ref.reflected_field(src, {dir[0], dir[1], dir[2]}, obs);
    }
    for (int i = 0; i < n; ++i) {
        const FieldCase& c = kFieldCases[i];
        const Field d{got[i][0] - want[i][0], got[i][1] - want[i][1], got[i][2] - want[i][2]};
        EXPECT_LT(norm(d), 1.0e-3 * norm(want[i]))
            << kSoils[c.soil].name << " R " << c.r << " theta " << c.theta_deg << " phi " << c.phi_deg
            << " moment " << c.moment << ": relative error " << norm(d) / norm(want[i]);
    }
}

// Where Norton's formulas took over from the grid of the file (beyond about
// one wavelength), they are several percent off at a few wavelengths; the
// table is what makes the difference there, so this is also the fault it
// removes.
TEST(WideGrid, NortonFieldsAreWhatTheTableReplacesAtAFewWavelengths) {
    const WideGrid& t = table_of(0);
    WideGrid none = t;
    none.reach = 0.0;  // covers nothing: every distance goes to Norton
    // half a wavelength high, 1.5 wavelengths away (R = 1.8)
    const std::array<double, 3> src{0.0, 0.0, 0.5}, dir{1.0, 0.0, 0.0}, obs{1.2, 0.9, 0.5};
    const Field a = reflected_from_table(t, src, dir, obs);
    const Field b = reflected_from_table(none, src, dir, obs);
    const Field d{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    EXPECT_GT(norm(d), 0.01 * norm(a));
}

// The table holds what the grid generator computes at its own points, and
// between them the interpolation follows the correction closely on every
// scale of distance.
TEST(WideGrid, InterpolatesTheCorrectionBetweenItsLines) {
    const cplx eps = eps_of(kSoils[1]);
    const WideGrid& t = table_of(1);
    const double scale = 4.771341189 * 39.4784176 * std::abs((eps - 1.0) / (eps + 1.0));
    struct P {
        double r, th;
    };
    for (const P p : {P{0.1, 0.3}, P{0.77, 0.05}, P{4.2, 1.2}, P{33.0, 0.004}, P{54.0, 0.6}}) {
        cplx f[4];
        t.at(p.r, p.th, f);
        const auto e = sommerfeld_correction(eps, p.r, p.th);
        for (int k = 0; k < 4; ++k)
            EXPECT_LT(std::abs(f[k] - e[k]), 5.0e-4 * scale) << "R " << p.r << " theta " << p.th << " function " << k + 1;
    }
}

TEST(WideGrid, ReachFollowsTheStructureAndItsObservationPoints) {
    Data d;
    d.NSEG = 2;
    d.NDIM = 2;
    for (Table<double>* t : {&d.X, &d.Y, &d.Z, &d.SI, &d.BI}) t->resize(2);
    // two segments 3 wavelengths apart, 0.4 and 0.1 high: the long one
    // thin, the short one thick (the margin is half the one plus the
    // radius of the other)
    d.X(1) = 0.0, d.Y(1) = 0.0, d.Z(1) = 0.4, d.SI(1) = 0.3, d.BI(1) = 0.001;
    d.X(2) = 3.0, d.Y(2) = 0.0, d.Z(2) = 0.1, d.SI(2) = 0.1, d.BI(2) = 0.004;
    EXPECT_NEAR(structure_reach(d, {}), std::hypot(3.0, 0.8) + 0.154, 1e-12);
    EXPECT_NEAR(structure_reach(d, {{0.0, 4.0, 2.0}}), std::sqrt(9.0 + 16.0 + 16.0) + 0.154, 1e-12);
    EXPECT_EQ(structure_reach(d, {{1000.0, 0.0, 0.0}}), kWideReachMax);
    // A table is kept while it serves, and made anew for more reach or
    // another ground.
    const auto t = make_wide_grid(eps_of(kSoils[0]), 2.0);
    EXPECT_EQ(wide_grid_for(t, t->eps, 1.5), t);
    EXPECT_NE(wide_grid_for(t, t->eps, 3.0), t);
    EXPECT_GE(wide_grid_for(t, t->eps, 3.0)->reach, 3.0);
    EXPECT_NE(wide_grid_for(t, eps_of(kSoils[1]), 1.5), t);
}

// The grid of the file's layout filled from the table (what the NGF file
// keeps in this mode) agrees with the grid the generator computes.
TEST(WideGrid, FillsTheGridOfTheFileLayout) {
    const cplx eps = eps_of(kSoils[0]);
    Ggrid a, b;
    make_grid(eps, a);
    grid_from_table(*make_wide_grid(eps, 1.0), b);
    EXPECT_EQ(b.GRIDEPS, eps);
    double big = 0.0, diff = 0.0;
    for (std::size_t i = 0; i < a.GRID2.size(); ++i) {
        big = std::max(big, std::abs(a.GRID2[i]));
        diff = std::max(diff, std::abs(a.GRID2[i] - b.GRID2[i]));
    }
    for (std::size_t i = 0; i < a.GRID3.size(); ++i) diff = std::max(diff, std::abs(a.GRID3[i] - b.GRID3[i]));
    for (int r = 1; r <= 3; ++r) {
        EXPECT_EQ(a.GRIDNX(r), b.GRIDNX(r));
        EXPECT_EQ(a.GRIDDY(r), b.GRIDDY(r));
    }
    EXPECT_LT(diff, 1.0e-3 * big);
}

}  // namespace
}  // namespace zuv::ground
