// Current expansion: the physical conditions every basis function must meet
// (Kirchhoff's law and the charge condition at junctions, vanishing at the
// far ends of its neighbours, the free-end condition with and without the end
// cap, continuity into the ground image), the agreement of the per-segment
// view (trio/sbf) with the per-function view (tbf), the current coefficients
// of a solution (cabc) and the connection errors.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "matrix/basis.hpp"
#include "shared/fatal.hpp"
#include "testutil.hpp"
#include "wires.hpp"

namespace zuv::test {
namespace {

using matrix::cabc;
using matrix::sbf;
using matrix::tbf;
using matrix::trio;

constexpr double TP = 6.283185308;
constexpr double PI = 3.141592654;

struct Part {
    double a, b, c;
    double value(double s) const { return a + b * std::sin(TP * s) + c * std::cos(TP * s); }
    double slope(double s) const { return TP * (b * std::cos(TP * s) - c * std::sin(TP * s)); }
};

double aj(const Data& d, int j) { return 1.0 / (std::log(1.0 / (PI * d.BI(j))) - 0.577215664); }

struct Structure {
    const char* name;
    std::vector<Wire> wires;
    bool ground;
    int patch_end1 = 0;  // segment whose end 1 is put on a patch (index 10001)
};

std::vector<Structure> structures() {
    return {
        {"free segment", {{{0, 0, 0}, {0, 0, 0.1}, 1, 0.001}}, false},
        {"straight chain", {{{0, 0, 0}, {0, 0, 0.3}, 3, 0.001}}, false},
        {"reversed middle",
         {{{0, 0, 0}, {0, 0, 0.1}, 1, 0.001},
          {{0, 0, 0.2}, {0, 0, 0.1}, 1, 0.002},
          {{0, 0, 0.2}, {0, 0, 0.3}, 1, 0.001}},
         false},
        {"bend, two radii",
         {{{0, 0, 0}, {0.2, 0, 0}, 2, 0.001}, {{0.2, 0, 0}, {0.2, 0.3, 0}, 3, 0.004}},
         false},
        {"three-wire junction",
         {{{0, 0, 0}, {0.2, 0, 0}, 2, 0.001},
          {{0, 0.15, 0}, {0, 0, 0}, 2, 0.003},
          {{0, 0, 0}, {0, 0, 0.25}, 2, 0.0005}},
         false},
        {"four-wire junction",
         {{{0, 0, 0}, {0.1, 0, 0}, 1, 0.001},
          {{0, 0.12, 0}, {0, 0, 0}, 1, 0.002},
          {{0, 0, 0}, {-0.08, 0, 0}, 1, 0.001},
          {{0, 0, 0.09}, {0, 0, 0}, 1, 0.0015}},
         false},
        {"monopole on ground", {{{0, 0, 0}, {0, 0, 0.25}, 3, 0.001}}, true},
        {"segment on ground", {{{0, 0, 0}, {0, 0.02, 0.08}, 1, 0.001}}, true},
        {"segment on patch", {{{0, 0, 0}, {0, 0.02, 0.08}, 1, 0.001}}, false, 1},
    };
}

struct Built {
    StringRun sr;
    Ends ends;
    explicit Built(const Structure& st) {
        ends = build_wires(sr.run, st.wires, st.ground);
        if (st.patch_end1 != 0) sr.run.data.ICON1(st.patch_end1) = 10001;
    }
    const Data& data() const { return sr.run.data; }
};

// Which end of segment c lies at point p: +1 end 2, -1 end 1, 0 neither.
int end_at(const Ends& ends, int c, const P3& p) {
    if (same_point(ends.e2[c - 1], p, 1e-9)) return 1;
    if (same_point(ends.e1[c - 1], p, 1e-9)) return -1;
    return 0;
}

class BasisConditions : public ::testing::TestWithParam<int> {};

TEST_P(BasisConditions, JunctionsFarEndsAndFreeEnds) {
    const Structure st = structures()[GetParam()];
    SCOPED_TRACE(st.name);
    Built b(st);
    const Data& d = b.data();
    for (int icap = 0; icap <= 1; ++icap) {
        for (int i = 1; i <= d.NSEG; ++i) {
            SCOPED_TRACE("basis " + std::to_string(i) + " icap " + std::to_string(icap));
            Segj sj;
            tbf(d, b.sr.run.rpt, sj, i, icap);
            ASSERT_GE(sj.BFN, 1);
            ASSERT_EQ(sj.BFSEG(sj.BFN), i);
            EXPECT_EQ(sj.BFA(sj.BFN), -1.0);
            const Part self{sj.BFA(sj.BFN), sj.BFB(sj.BFN), sj.BFC(sj.BFN)};
            const double hi = 0.5 * d.SI(i);
            for (int em : {-1, 1}) {
                const int icon = em < 0 ? d.ICON1(i) : d.ICON2(i);
                const double se = em * hi;  // s of this end on segment i
                if (icon == 0) {
                    // Free end: no current, or the current that charges the end cap.
                    double xxi = 0.0;
                    if (icap) {
                        const double q = PI * d.BI(i);
                        xxi = q * (1 - 0.5 * q * q) / (1 - q * q);
                    }
                    EXPECT_NEAR(self.value(se) + em * xxi / TP * self.slope(se), 0.0, 1e-12);
                    continue;
                }
                if (icon == i || icon > 10000) {
                    // Ground or patch end: the image part of the function (the
                    // entry for i itself other than the last) joins the self
                    // part continuously and ends at the image of the far end.
                    int k = 0;
                    for (int e = 1; e < sj.BFN; ++e)
                        if (sj.BFSEG(e) == i) k = e;
                    ASSERT_NE(k, 0);
                    const Part img{sj.BFA(k), sj.BFB(k), sj.BFC(k)};
                    EXPECT_NEAR(img.value(se), self.value(se), 1e-12);
                    EXPECT_NEAR(img.value(-se), 0.0, 1e-12);
                    EXPECT_NEAR(img.slope(se), -self.slope(se), 1e-9);
                    continue;
                }
                const P3 p = em < 0 ? b.ends.e1[i - 1] : b.ends.e2[i - 1];
                // Current into the junction from segment i and every neighbour there.
                double kirchhoff = em * self.value(se);
                const double charge = self.slope(se) / aj(d, i);
                int met = 0;
                for (int e = 1; e < sj.BFN; ++e) {
                    const int c = sj.BFSEG(e);
                    const int ce = c == i ? 0 : end_at(b.ends, c, p);
                    if (ce == 0) continue;
                    ++met;
                    const Part nb{sj.BFA(e), sj.BFB(e), sj.BFC(e)};
                    const double sc = ce * 0.5 * d.SI(c);
                    kirchhoff += ce * nb.value(sc);
                    EXPECT_NEAR(nb.slope(sc) / aj(d, c), charge, 1e-9 * std::fabs(charge) + 1e-12);
                    EXPECT_NEAR(nb.value(-sc), 0.0, 1e-12) << "far end of segment " << c;
                }
                EXPECT_GE(met, 1);
                EXPECT_NEAR(kirchhoff, 0.0, 1e-12);
            }
        }
    }
}

// trio(j) lists the part of every basis function on segment j; it must be the
// same as the parts that tbf(i) records on j (with the end cap, as sbf always
// applies it), summed where tbf records two parts on j (ground or patch end).
TEST_P(BasisConditions, TrioAgreesWithTbf) {
    const Structure st = structures()[GetParam()];
    SCOPED_TRACE(st.name);
    Built b(st);
    const Data& d = b.data();
    std::map<std::pair<int, int>, Part> parts;  // (basis i, segment j)
    for (int i = 1; i <= d.NSEG; ++i) {
        Segj sj;
        tbf(d, b.sr.run.rpt, sj, i, 1);
        for (int e = 1; e <= sj.BFN; ++e) {
            Part& p = parts[{i, sj.BFSEG(e)}];
            p.a += sj.BFA(e);
            p.b += sj.BFB(e);
            p.c += sj.BFC(e);
        }
    }
    int listed = 0;
    for (int j = 1; j <= d.NSEG; ++j) {
        Segj sj;
        trio(d, b.sr.run.rpt, sj, j);
        EXPECT_EQ(sj.BFSEG(sj.BFN), j);
        for (int e = 1; e <= sj.BFN; ++e) {
            const int i = sj.BFSEG(e);
            auto it = parts.find({i, j});
            ASSERT_NE(it, parts.end()) << "basis " << i << " on segment " << j;
            EXPECT_NEAR(sj.BFA(e), it->second.a, 1e-12);
            EXPECT_NEAR(sj.BFB(e), it->second.b, 1e-12);
            EXPECT_NEAR(sj.BFC(e), it->second.c, 1e-12);
            ++listed;
        }
    }
    EXPECT_EQ(listed, static_cast<int>(parts.size()));
}

INSTANTIATE_TEST_SUITE_P(Structures, BasisConditions,
                         ::testing::Range(0, static_cast<int>(structures().size())));

TEST(Basis, IsolatedSegmentAndGroundEntryCounts) {
    StringRun sr;
    build_wires(sr.run, {{{0, 0, 0}, {0, 0, 0.1}, 1, 0.001}});
    const Data& d = sr.run.data;
    Segj sj;
    tbf(d, sr.run.rpt, sj, 1, 0);
    ASSERT_EQ(sj.BFN, 1);
    EXPECT_EQ(sj.BFB(1), 0.0);
    EXPECT_NEAR(sj.BFC(1), 1.0 / std::cos(PI * 0.1), 1e-14);

    StringRun g;
    build_wires(g.run, {{{0, 0, 0}, {0, 0, 0.1}, 1, 0.001}}, true);
    tbf(g.run.data, g.run.rpt, sj, 1, 1);
    EXPECT_EQ(sj.BFN, 2);
    trio(g.run.data, g.run.rpt, sj, 1);
    EXPECT_EQ(sj.BFN, 1);  // the ground index is not a neighbour
}

TEST(Basis, PatchEndIsTreatedLikeGroundEnd) {
    StringRun g, p;
    const std::vector<Wire> w = {{{0, 0, 0}, {0, 0.02, 0.08}, 1, 0.001}};
    build_wires(g.run, w, true);
    build_wires(p.run, w, false);
    p.run.data.ICON1(1) = 10001;
    Segj a, b;
    tbf(g.run.data, g.run.rpt, a, 1, 1);
    tbf(p.run.data, p.run.rpt, b, 1, 1);
    ASSERT_EQ(a.BFN, b.BFN);
    for (int e = 1; e <= a.BFN; ++e) {
        EXPECT_EQ(a.BFA(e), b.BFA(e));
        EXPECT_EQ(a.BFB(e), b.BFB(e));
        EXPECT_EQ(a.BFC(e), b.BFC(e));
    }
}

// A star of n segments meeting at one point: basis function 1 has n - 1
// neighbours there.  29 fit the record, a 30th is a connection error.
std::vector<Wire> star(int n) {
    std::vector<Wire> w;
    for (int k = 0; k < n; ++k) {
        const double ph = TP * k / n, th = 0.3 + 0.05 * (k % 7);
        w.push_back({{0, 0, 0},
                     {0.1 * std::sin(th) * std::cos(ph), 0.1 * std::sin(th) * std::sin(ph),
                      0.1 * std::cos(th)},
                     1, 0.001});
    }
    return w;
}

TEST(Basis, JunctionOfThirtySegmentsFitsThirtyOneDoesNot) {
    StringRun ok;
    build_wires(ok.run, star(30));
    Segj sj;
    tbf(ok.run.data, ok.run.rpt, sj, 1, 1);
    EXPECT_EQ(sj.BFN, 30);
    trio(ok.run.data, ok.run.rpt, sj, 1);
    EXPECT_EQ(sj.BFN, 30);

    StringRun bad;
    build_wires(bad.run, star(31));
    EXPECT_THROW(tbf(bad.run.data, bad.run.rpt, sj, 1, 1), Fatal);
    EXPECT_EQ(bad.report.str(), " TBF - SEGMENT CONNECTION ERROR FOR SEGMENT    1\n");
}

TEST(Basis, BrokenChainIsAConnectionError) {
    // Three segments at a junction whose chain is broken: segment 2 points
    // back to nothing.
    struct Case {
        int which;  // 0 tbf, 1 sbf, 2 trio
        const char* text;
    };
    for (const Case& c : {Case{0, " TBF - SEGMENT CONNECTION ERROR FOR SEGMENT    1\n"},
                          Case{1, " SBF - SEGMENT CONNECTION ERROR FOR SEGMENT    1\n"},
                          Case{2, " TRIO - SEGMENT CONNENTION ERROR FOR SEGMENT    1\n"}}) {
        StringRun sr;
        build_wires(sr.run, {{{0, 0, 0}, {0.1, 0, 0}, 1, 0.001},
                             {{0, 0, 0}, {0, 0.1, 0}, 1, 0.001},
                             {{0, 0, 0}, {0, 0, 0.1}, 1, 0.001}});
        Data& d = sr.run.data;
        ASSERT_EQ(d.ICON1(1), -2);
        d.ICON1(2) = 0;
        Segj sj;
        double aa, bb, cc;
        if (c.which == 0) {
            EXPECT_THROW(tbf(d, sr.run.rpt, sj, 1, 1), Fatal);
        } else if (c.which == 1) {
            EXPECT_THROW(sbf(d, sr.run.rpt, 1, 1, aa, bb, cc), Fatal);
        } else {
            EXPECT_THROW(trio(d, sr.run.rpt, sj, 1), Fatal);
        }
        EXPECT_EQ(sr.report.str(), c.text);
    }
    // A patch code met inside a chain (not at its start) also breaks it.
    StringRun sr;
    build_wires(sr.run, {{{0, 0, 0}, {0, 0, 0.2}, 2, 0.001}});
    sr.run.data.ICON1(2) = 10001;
    Segj sj;
    EXPECT_THROW(trio(sr.run.data, sr.run.rpt, sj, 1), Fatal);
}

// The currents of a solution: cabc sums amplitude times basis function on
// every segment (via tbf); the same current at each segment centre follows
// from the parts listed by trio.
TEST(Cabc, SegmentCurrentsAndCoefficients) {
    StringRun sr;
    build_wires(sr.run, {{{0, 0, 0}, {0.2, 0, 0}, 2, 0.001},
                         {{0, 0.15, 0}, {0, 0, 0}, 2, 0.003},
                         {{0, 0, 0}, {0, 0, 0.25}, 3, 0.0005}});
    zuv::Run& run = sr.run;
    const Data& d = run.data;
    Table<cplx>& cur = run.crnt.CUR;
    std::vector<cplx> amp;
    for (int i = 1; i <= d.NSEG; ++i) {
        amp.emplace_back(std::cos(0.7 * i), std::sin(1.3 * i) - 0.2);
        cur(i) = amp.back();
    }
    cabc(run, cur);
    for (int j = 1; j <= d.NSEG; ++j) {
        Segj sj;
        trio(d, run.rpt, sj, j);
        cplx a = 0, bsum = 0, c = 0;
        for (int e = 1; e <= sj.BFN; ++e) {
            a += sj.BFA(e) * amp[sj.BFSEG(e) - 1];
            bsum += sj.BFB(e) * amp[sj.BFSEG(e) - 1];
            c += sj.BFC(e) * amp[sj.BFSEG(e) - 1];
        }
        EXPECT_NEAR(run.crnt.AIR(j), a.real(), 1e-12);
        EXPECT_NEAR(run.crnt.AII(j), a.imag(), 1e-12);
        EXPECT_NEAR(run.crnt.BIR(j), bsum.real(), 1e-12);
        EXPECT_NEAR(run.crnt.BII(j), bsum.imag(), 1e-12);
        EXPECT_NEAR(run.crnt.CIR(j), c.real(), 1e-12);
        EXPECT_NEAR(run.crnt.CII(j), c.imag(), 1e-12);
        EXPECT_NEAR(std::abs(cur(j) - (a + c)), 0.0, 1e-12);
    }
}

TEST(Cabc, SlopeSourceRestoresConnectionAndIsLinear) {
    auto solve_with = [](cplx v, std::vector<cplx>& out, int& icon) {
        StringRun sr;
        build_wires(sr.run, {{{0, 0, -0.25}, {0, 0, 0.25}, 5, 0.001}});
        zuv::Run& run = sr.run;
        run.data.WAVELEN = 1.0;
        for (int i = 1; i <= 5; ++i) run.crnt.CUR(i) = cplx(0.1 * i, 0.0);
        run.vsorc.NSLPSRC = 1;
        run.vsorc.SLPSEG(1) = 3;
        run.vsorc.SLPVOLT(1) = v;
        cabc(run, run.crnt.CUR);
        icon = run.data.ICON1(3);
        out.clear();
        for (int i = 1; i <= 5; ++i) out.push_back(run.crnt.CUR(i));
    };
    std::vector<cplx> c0, c1, c2;
    int icon;
    solve_with(0.0, c0, icon);
    solve_with(1.0, c1, icon);
    EXPECT_EQ(icon, 2);
    solve_with(cplx(0.0, 2.0), c2, icon);
    bool changed = false;
    for (int i = 0; i < 5; ++i) {
        const cplx d1 = c1[i] - c0[i], d2 = c2[i] - c0[i];
        EXPECT_NEAR(std::abs(d2 - cplx(0.0, 2.0) * d1), 0.0, 1e-12);
        changed = changed || std::abs(d1) > 1e-9;
    }
    EXPECT_TRUE(changed);
}

TEST(Cabc, PatchAmplitudesBecomeCartesianComponents) {
    StringRun sr;
    build_wires(sr.run, {{{0, 0, 0}, {0, 0, 0.1}, 1, 0.001}}, false, 2);
    zuv::Run& run = sr.run;
    Data& d = run.data;
    d.NPAT = 2;
    // Patch p at NDIM + 1 - p with orthonormal tangents.
    const double t1[2][3] = {{1, 0, 0}, {0, 0.6, 0.8}};
    const double t2[2][3] = {{0, 1, 0}, {0, -0.8, 0.6}};
    for (int p = 1; p <= 2; ++p) {
        const int k = d.NDIM + 1 - p;
        d.T1X(k) = t1[p - 1][0], d.T1Y(k) = t1[p - 1][1], d.T1Z(k) = t1[p - 1][2];
        d.T2X(k) = t2[p - 1][0], d.T2Y(k) = t2[p - 1][1], d.T2Z(k) = t2[p - 1][2];
    }
    Table<cplx>& cur = run.crnt.CUR;
    const cplx a1(1, 2), a2(3, -1), b1(-2, 0.5), b2(0.25, 4);
    cur(1) = 1.0;
    cur(2) = a1, cur(3) = a2, cur(4) = b1, cur(5) = b2;
    cabc(run, cur);
    const cplx expect[6] = {a1 * 1.0, a2 * 1.0, 0.0, b1 * 0.0, b1 * 0.6 - b2 * 0.8, b1 * 0.8 + b2 * 0.6};
    for (int m = 0; m < 6; ++m) EXPECT_NEAR(std::abs(cur(2 + m) - expect[m]), 0.0, 1e-15) << m;
}

}  // namespace
}  // namespace zuv::test
