// A symmetric wire structure filled and solved through its symmetry modes
// must give the currents of the same structure filled and solved as one
// plain matrix.  This joins the fill's combination of the first cell's
// equations into modes with the solver's transforms, so a mismatch of
// conventions between the two (the sign of the rotation, the conjugate, the
// normalisation, the order of the cells) shows up here.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "driver/allocate.hpp"
#include "matrix/cmset.hpp"
#include "solver/symsol.hpp"
#include "testutil.hpp"

namespace zuv::solver {
namespace {

struct Point {
    double x, y, z;
};

// Cell c (0-based) of NCELL: rotation by c 2 pi / NCELL about z, or for
// plane symmetry the reflections picked by the bits of c (bit 0: x -> -x,
// bit 1: y -> -y, bit 2: z -> -z), the order in which doubling in one plane
// after the other numbers the cells.
Point place(Point p, int c, int ncell, bool planes) {
    if (planes) {
        if (c & 1) p.x = -p.x;
        if (c & 2) p.y = -p.y;
        if (c & 4) p.z = -p.z;
        return p;
    }
    const double a = 2.0 * M_PI * c / ncell, ca = std::cos(a), sa = std::sin(a);
    return {p.x * ca - p.y * sa, p.x * sa + p.y * ca, p.z};
}

// One bent wire per cell: two straight runs of 3 segments each, joined, off
// the axis and tilted so that no cell is symmetric by itself.
void build(Run& run, int ncell, bool planes, bool useSymmetry) {
    const Point corner[3] = {{0.12, 0.05, 0.02}, {0.20, 0.09, 0.11}, {0.16, 0.21, 0.25}};
    const int runs = 2, per = 3, nper = runs * per, nseg = ncell * nper;
    driver::allocate(run, nseg, 0);
    Data& d = run.data;
    d.NSEG = nseg;
    d.NPAT = d.NPATCELL = 0;
    d.NSEGCELL = useSymmetry ? nper : nseg;
    int i = 0;
    for (int c = 0; c < ncell; ++c)
        for (int r = 0; r < runs; ++r)
            for (int k = 0; k < per; ++k) {
                ++i;
                auto at = [&](double t) {
                    const Point a = corner[r], b = corner[r + 1];
                    return place({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)}, c,
                                 ncell, planes);
                };
                const Point p1 = at(double(k) / per), p2 = at(double(k + 1) / per);
                const double dx = p2.x - p1.x, dy = p2.y - p1.y, dz = p2.z - p1.z;
                const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
                d.X(i) = 0.5 * (p1.x + p2.x);
                d.Y(i) = 0.5 * (p1.y + p2.y);
                d.Z(i) = 0.5 * (p1.z + p2.z);
                d.X2(i) = p2.x;
                d.Y2(i) = p2.y;
                d.Z2(i) = p2.z;
                d.SI(i) = len;
                d.BI(i) = 0.002;
                d.CAB(i) = dx / len;
                d.SAB(i) = dy / len;
                run.angl.SALP(i) = static_cast<float>(dz / len);
                d.ITAG(i) = c + 1;
                const int pos = r * per + k;  // position along the cell's wire
                d.ICON1(i) = pos == 0 ? 0 : i - 1;
                d.ICON2(i) = pos == nper - 1 ? 0 : i + 1;
                d.ICONX(i) = 0;
            }
    const int ipsym = planes ? 1 : 0;
    fblock(run, d.NSEGCELL, nseg, d.IRESRV, 0, ipsym);
    matrix::cmset(run, 1.0, 0);
    factrs(run);
}

// Currents for a field of 1 on one segment of the second cell (which
// excites every mode) and a second, spread right-hand side.
std::vector<cplx> currents(int ncell, bool planes, bool useSymmetry) {
    test::StringRun sr;
    build(sr.run, ncell, planes, useSymmetry);
    const int n = sr.run.data.NSEG;
    std::vector<cplx> b(2 * n);
    b[6 + 2] = 1.0;
    for (int i = 0; i < n; ++i) b[n + i] = cplx(std::cos(0.7 * i), std::sin(0.3 * i));
    solves(sr.run, b.data(), n, 2, sr.run.data.NSEGCELL, n, 0, 0);
    return b;
}

TEST(SymmetricFill, ModesGiveTheCurrentsOfTheExplicitStructure) {
    struct Case {
        int ncell;
        bool planes;
    } cases[] = {{2, false}, {3, false}, {5, false}, {2, true}, {4, true}, {8, true}};
    for (const Case& c : cases) {
        const std::vector<cplx> sym = currents(c.ncell, c.planes, true);
        const std::vector<cplx> full = currents(c.ncell, c.planes, false);
        double scale = 0;
        for (cplx v : full) scale = std::max(scale, std::abs(v));
        ASSERT_GT(scale, 0.0);
        for (size_t i = 0; i < full.size(); ++i)
            EXPECT_NEAR(std::abs(sym[i] - full[i]) / scale, 0.0, 1e-9)
                << c.ncell << (c.planes ? " planes" : " rotation") << " entry " << i;
    }
}

}  // namespace
}  // namespace zuv::solver
