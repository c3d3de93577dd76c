// The half-wave dipole: fill, factor and solve a 0.5 m dipole of radius 1 mm
// at 299.8 MHz (one wavelength is 1 m) driven by a 1 V source on its centre
// segment.  Its input impedance is the textbook result for a thin half-wave
// dipole: about 75-95 ohms resistive and 30-55 ohms inductive, and it
// converges as the segmentation is refined.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "matrix/basis.hpp"
#include "matrix/cmset.hpp"
#include "solver/lu.hpp"
#include "testutil.hpp"
#include "wires.hpp"

namespace zuv::test {
namespace {

cplx dipole_impedance(int nseg) {
    StringRun sr;
    zuv::Run& run = sr.run;
    build_wires(run, {{{0, 0, -0.25}, {0, 0, 0.25}, nseg, 0.001}});
    run.data.WAVELEN = 1.0;
    const int n = run.data.NSEG;
    in_memory_layout(run, n);
    std::vector<cplx> cm = filled_matrix(run, n, n);
    std::vector<int> ip(n);
    std::vector<cplx> d(n);
    solver::factr(n, cm.data(), ip.data(), n, d.data(), run.rpt);
    // Applied-field voltage source: the tangential field -V / length on the
    // source segment, zero elsewhere.
    const int src = (n + 1) / 2;
    const cplx v = 1.0;
    Table<cplx>& cur = run.crnt.CUR;
    for (int i = 1; i <= n; ++i) cur(i) = 0.0;
    cur(src) = -v / (run.data.SI(src) * run.data.WAVELEN);
    solver::solve(n, cm.data(), ip.data(), cur.data(), n, d.data());
    matrix::cabc(run, cur);
    return v / cur(src);
}

TEST(Dipole, HalfWaveImpedance) {
    const cplx z21 = dipole_impedance(21);
    EXPECT_GT(z21.real(), 75.0);
    EXPECT_LT(z21.real(), 95.0);
    EXPECT_GT(z21.imag(), 30.0);
    EXPECT_LT(z21.imag(), 55.0);
}

TEST(Dipole, ImpedanceConvergesWithSegmentation) {
    const cplx z11 = dipole_impedance(11), z21 = dipole_impedance(21), z41 = dipole_impedance(41);
    EXPECT_LT(std::abs(z41 - z21), std::abs(z21 - z11));
    EXPECT_LT(std::abs(z41 - z21), 0.05 * std::abs(z41));
}

}  // namespace
}  // namespace zuv::test
