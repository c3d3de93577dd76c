// Patch parts of the interaction matrix: placement of the elements in the
// fill modes, the self terms of the patch-patch block, the wire-patch
// elements against independently integrated fields, and the bookkeeping of a
// wire that ends on a patch.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "matrix/basis.hpp"
#include "matrix/cmpatch.hpp"
#include "matrix/patchfld.hpp"
#include "patch_ref.hpp"
#include "testutil.hpp"

namespace zuv::matrix {
namespace {

using namespace zuv::patchref;

// A structure built directly in the tables (lengths in wavelengths).
struct Structure {
    test::StringRun sr;
    zuv::Run& run = sr.run;
    Data& data = run.data;
    Eval ctx;
    Structure(int nseg, int npat) {
        data.NDIM = nseg + 2 * npat;
        data.NSEG = data.NSEGCELL = nseg;
        data.NPAT = data.NPATCELL = npat;
        const int n = data.NDIM;
        for (auto* t : {&data.X, &data.Y, &data.Z, &data.SI, &data.BI, &data.X2, &data.Y2, &data.Z2,
                        &data.CAB, &data.SAB, &data.T1X, &data.T1Y, &data.T1Z, &data.T2X, &data.T2Y,
                        &data.T2Z})
            t->resize(n);
        data.ICON1.resize(n);
        data.ICON2.resize(n);
        data.ICONX.resize(n);
        data.ITAG.resize(n);
        run.angl.SALP.resize(n);
        ctx = run.eval();
    }
    void segment(int i, V3 c, V3 u, double len, int icon1 = 0, int icon2 = 0) {
        data.X(i) = c[0]; data.Y(i) = c[1]; data.Z(i) = c[2];
        data.CAB(i) = u[0]; data.SAB(i) = u[1]; run.angl.SALP(i) = u[2];
        data.SI(i) = len;
        data.BI(i) = 0.001;
        data.ICON1(i) = icon1;
        data.ICON2(i) = icon2;
    }
    void patch(int p, V3 c, V3 t1, V3 t2, double area) {
        const int k = data.NDIM + 1 - p;
        data.X(k) = c[0]; data.Y(k) = c[1]; data.Z(k) = c[2];
        data.T1X(k) = t1[0]; data.T1Y(k) = t1[1]; data.T1Z(k) = t1[2];
        data.T2X(k) = t2[0]; data.T2Y(k) = t2[1]; data.T2Z(k) = t2[2];
        data.BI(k) = area;
        run.angl.SALP(k) = 1.0f;
    }
    V3 centre(int k) const { return {data.X(k), data.Y(k), data.Z(k)}; }
    V3 t1(int p) const {
        const int k = data.NDIM + 1 - p;
        return {data.T1X(k), data.T1Y(k), data.T1Z(k)};
    }
    V3 t2(int p) const {
        const int k = data.NDIM + 1 - p;
        return {data.T2X(k), data.T2Y(k), data.T2Z(k)};
    }
    V3 pcentre(int p) const { return centre(data.NDIM + 1 - p); }
    double area(int p) const { return data.BI(data.NDIM + 1 - p); }
};

// Column-major store with 1-based access.
struct Store {
    int rows, cols;
    std::vector<cplx> v;
    Store(int r, int c, cplx init = 0.0) : rows(r), cols(c), v(static_cast<std::size_t>(r) * c, init) {}
    cplx& operator()(int i, int j) { return v[(i - 1) + static_cast<std::size_t>(j - 1) * rows]; }
    cplx* data() { return v.data(); }
};

const V3 kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};

// Two patches: a horizontal one and a tilted one.
void two_patches(Structure& s) {
    s.patch(1, {0, 0, 0.1}, kX, kY, 0.01);
    const V3 t1 = unit({1, 0, 1});
    s.patch(2, {0.3, 0.1, 0.15}, t1, kY, 0.02);
}

// Expected cmss column entries from the textbook field of a current element:
// equation 2q-1 tests with -t2 of q, equation 2q with -t1 of q; the patch's
// own currents add -1/2 (t1 current, first equation) and +1/2 (t2 current,
// second equation).
cplx expected_ss(const Structure& s, int q, bool first, int p, bool t2cur, bool ground) {
    const V3 r = s.pcentre(q);
    const V3 c = s.pcentre(p);
    const V3 j = scale(t2cur ? s.t2(p) : s.t1(p), s.area(p));
    C3 h{};
    if (p != q) h = h_element(r, c, j);
    if (ground) h = cadd(h, h_element(r, mirror_point(c), mirror_current(j)));
    const V3 test = first ? s.t2(q) : s.t1(q);
    cplx g = -cdot(h, test);
    if (p == q && first && !t2cur) g -= 0.5;
    if (p == q && !first && t2cur) g += 0.5;
    return g;
}

TEST(PatchMatrix, PatchPatchBlockHasSelfTermsAndElementFields) {
    for (int ground = 0; ground < 2; ++ground) {
        Structure s(0, 2);
        two_patches(s);
        if (ground) {
            s.run.gnd.NIMAGE = 2;
            s.run.gnd.GNDTYPE = 1;
        }
        Store cm(4, 4);
        cmss(s.ctx, s.run, 1, 2, 1, 4, cm.data(), 4, 1);
        for (int q = 1; q <= 2; ++q)
            for (int e = 0; e < 2; ++e)
                for (int p = 1; p <= 2; ++p)
                    for (int c = 0; c < 2; ++c) {
                        const cplx want = expected_ss(s, q, e == 0, p, c == 1, ground != 0);
                        const cplx got = cm(2 * p - 1 + c, 2 * q - 1 + e);
                        EXPECT_NEAR(std::abs(got - want), 0.0, 1e-9 * (1.0 + std::abs(want)))
                            << "ground " << ground << " q " << q << " eq " << e << " p " << p
                            << " current " << c;
                    }
        if (!ground) {
            // free space: the diagonal block of a patch is exactly the jump term
            EXPECT_EQ(cm(1, 1), cplx(-0.5));
            EXPECT_EQ(cm(2, 2), cplx(0.5));
            EXPECT_EQ(cm(1, 2), cplx(0.0));
            EXPECT_EQ(cm(2, 1), cplx(0.0));
        }
    }
}

TEST(PatchMatrix, PatchPatchFillModesAndPartialRanges) {
    Structure s(0, 2);
    two_patches(s);
    Store full(4, 4), normal(4, 4);
    cmss(s.ctx, s.run, 1, 2, 1, 4, full.data(), 4, 1);
    cmss(s.ctx, s.run, 1, 2, 1, 4, normal.data(), 4, 0);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 4; ++c) EXPECT_EQ(normal(c, r), full(r, c));
    // equations 2..3 only: the second equation of patch 1 and the first of
    // patch 2, in columns 1 and 2; nothing else is touched
    const cplx mark{7.0, -7.0};
    Store part(4, 3, mark);
    cmss(s.ctx, s.run, 1, 2, 2, 3, part.data(), 4, 1);
    for (int r = 1; r <= 4; ++r) {
        EXPECT_EQ(part(r, 1), full(r, 2));
        EXPECT_EQ(part(r, 2), full(r, 3));
        EXPECT_EQ(part(r, 3), mark);
    }
    // the sources of one cell written from an offset row: patch 2 alone
    Store one(4, 4, mark);
    cmss(s.ctx, s.run, 2, 2, 1, 4, one.data() + 2, 4, 1);
    for (int c = 1; c <= 4; ++c) {
        EXPECT_EQ(one(1, c), mark);
        EXPECT_EQ(one(2, c), mark);
        EXPECT_EQ(one(3, c), full(3, c));
        EXPECT_EQ(one(4, c), full(4, c));
    }
}

// One segment (table index 1) and one patch; the expansion record holds two
// made-up entries so that both rows and all three current terms show.
struct WirePatch : Structure {
    const V3 wc{0.05, -0.02, 0.12};
    const V3 wu = unit({1, 1, 2});
    static constexpr double len = 0.08;
    WirePatch() : Structure(1, 1) {
        segment(1, wc, wu, len);
        patch(1, {0.2, 0.1, 0.05}, unit({1, -1, 0}), unit({1, 1, 1}), 0.01);
        // make t2 orthogonal to t1
        const int k = data.NDIM;
        const V3 t2 = unit(cross(cross(t1(1), unit({0.2, 0.1, 1})), t1(1)));
        data.T2X(k) = t2[0]; data.T2Y(k) = t2[1]; data.T2Z(k) = t2[2];
        Segj& sj = ctx.segj;
        sj.BFN = 2;
        sj.BFSEG(1) = 1; sj.BFA(1) = 0.7; sj.BFB(1) = -1.3; sj.BFC(1) = 0.4;
        sj.BFSEG(2) = 3; sj.BFA(2) = -0.2; sj.BFB(2) = 0.9; sj.BFC(2) = 1.1;
    }
    // -t . H of the current A + B sin + C cos of entry e at the patch centre
    cplx expected(int e, bool t2test) const {
        const Segj& sj = ctx.segj;
        const double a = sj.BFA(e), b = sj.BFB(e), c = sj.BFC(e);
        const C3 h = wire_field(pcentre(1), wc, wu, len, [&](double sp) {
            return cplx(a + b * std::sin(kK * sp) + c * std::cos(kK * sp));
        });
        return -cdot(h, t2test ? t2(1) : t1(1));
    }
};

TEST(PatchMatrix, WirePatchElementsAreTheTangentialMagneticField) {
    WirePatch s;
    Store cm(3, 2);
    cmws(s.ctx, s.run, 1, 1, 2, cm.data(), 3, cm.data(), 3, 1);
    for (int e = 1; e <= 2; ++e) {
        const int row = s.ctx.segj.BFSEG(e);
        for (int col = 1; col <= 2; ++col) {
            const cplx want = s.expected(e, col == 1);
            EXPECT_NEAR(std::abs(cm(row, col) - want), 0.0, 2e-4 * std::abs(want)) << e << col;
        }
    }
    EXPECT_EQ(cm(2, 1), cplx(0.0));  // no basis function at row 2
    // An even first equation computes its own field.
    Store even(3, 1);
    s.ctx.dataj.ECONX = s.ctx.dataj.ESINX = s.ctx.dataj.ECOSX = cplx(1e6);
    cmws(s.ctx, s.run, 1, 2, 2, even.data(), 3, even.data(), 3, 1);
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(even(r, 1), cm(r, 2));
    // Normal fill is the transpose; split storage sends rows above nr to cw.
    Store normal(2, 3), lower(2, 2), upper(1, 2);
    cmws(s.ctx, s.run, 1, 1, 2, normal.data(), 2, normal.data(), 2, 0);
    cmws(s.ctx, s.run, 1, 1, 2, lower.data(), 2, upper.data(), 1, 2);
    for (int col = 1; col <= 2; ++col) {
        for (int r = 1; r <= 3; ++r) EXPECT_EQ(normal(col, r), cm(r, col));
        EXPECT_EQ(lower(1, col), cm(1, col));
        EXPECT_EQ(lower(2, col), cm(2, col));
        EXPECT_EQ(upper(1, col), cm(3, col));
    }
}

// A segment away from the patches: the tangential electric field of each
// patch current at the segment centre, with the image over perfect ground.
TEST(PatchMatrix, PatchWireElementsAreTheTangentialElectricField) {
    for (int ground = 0; ground < 2; ++ground) {
        Structure s(1, 2);
        const V3 u = unit({0.3, -1, 0.5});
        s.segment(1, {0.1, 0.2, 0.3}, u, 0.05);
        two_patches(s);
        if (ground) {
            s.run.gnd.NIMAGE = 2;
            s.run.gnd.GNDTYPE = 1;
        }
        Store cm(5, 1);
        cmsw(s.ctx, s.run, 1, 2, 1, 1, cm.data() + 1, cm.data(), 0, 5, 1);
        EXPECT_EQ(cm(1, 1), cplx(0.0));
        const V3 r = s.centre(1);
        for (int p = 1; p <= 2; ++p)
            for (int c = 0; c < 2; ++c) {
                const V3 j = scale(c ? s.t2(p) : s.t1(p), s.area(p));
                C3 e = e_element(r, s.pcentre(p), j);
                if (ground) e = cadd(e, e_element(r, mirror_point(s.pcentre(p)), mirror_current(j)));
                const cplx want = cdot(e, u);
                EXPECT_NEAR(std::abs(cm(1 + 2 * p - 1 + c, 1) - want), 0.0, 1e-6 * std::abs(want))
                    << "ground " << ground << " patch " << p << " current " << c;
            }
    }
}

// A wire standing on the centre of a divided patch (four quarters, the
// first of them the junction patch), and a second wire elsewhere.
struct Junction : Structure {
    static constexpr double d = 0.05;  // half the side of a quarter
    Junction() : Structure(2, 4) {
        segment(1, {0, 0, 0.05}, kZ, 0.1, 10001, 0);
        segment(2, {0.3, -0.2, 0.25}, unit({1, 2, 0.5}), 0.1);
        const double a[4] = {1, -1, -1, 1}, b[4] = {1, 1, -1, -1};
        for (int q = 0; q < 4; ++q) patch(q + 1, {a[q] * d, b[q] * d, 0}, kX, kY, 4 * d * d);
    }
};

TEST(PatchMatrix, WireOnAPatchUsesTheIntegratedQuarterCurrents) {
    Junction s;
    const int nrow = s.data.NDIM;
    const cplx mark{3.0, 4.0};
    Store cm(nrow, 2, mark);
    cmsw(s.ctx, s.run, 1, 4, 1, 2, cm.data() + 2, cm.data(), 0, nrow, 1);

    // By the symmetry of the quarters about the wire, the t1 currents give
    // (v, -v, -v, v) and the t2 currents (v, v, -v, -v); the prefilled values
    // are overwritten.
    const cplx v = cm(3, 1);
    EXPECT_GT(std::abs(v), 0.0);
    const double sg1[4] = {1, -1, -1, 1}, sg2[4] = {1, 1, -1, -1};
    for (int q = 0; q < 4; ++q) {
        EXPECT_NEAR(std::abs(cm(3 + 2 * q, 1) - sg1[q] * v), 0.0, 1e-9 * std::abs(v)) << q;
        EXPECT_NEAR(std::abs(cm(4 + 2 * q, 1) - sg2[q] * v), 0.0, 1e-9 * std::abs(v)) << q;
    }
    EXPECT_EQ(cm(2, 1), mark);  // the other segment's basis function is not touched

    // The radial current adds its field, times the basis function at end 1,
    // to the segment's own variable.
    load_patch_source(s.ctx.dataj, s.data, 1);
    Fixed<cplx, 9> e;
    pcint(s.ctx, 0, 0, 0.05, 0, 0, 1, e);
    double aa, bb, cc;
    std::ostringstream sink;
    Report quiet(sink);
    sbf(s.data, quiet, 1, 1, aa, bb, cc);
    const double end1 = -kK * 0.05;  // 2 pi s at s = -len/2
    const cplx junction = -e(9) * (aa + bb * std::sin(end1) + cc * std::cos(end1));
    EXPECT_NEAR(std::abs(cm(1, 1) - (mark + junction)), 0.0, 1e-9 * std::abs(junction));
    for (int q = 0; q < 4; ++q) {
        EXPECT_EQ(cm(3 + 2 * q, 1), e(q + 1));
        EXPECT_EQ(cm(4 + 2 * q, 1), e(q + 5));
    }

    // The second segment sees the point-current fields, the same whether it
    // is filled with the first or alone.
    Store alone(nrow, 1, mark);
    cmsw(s.ctx, s.run, 1, 4, 2, 2, alone.data() + 2, alone.data(), 0, nrow, 1);
    for (int r = 1; r <= nrow; ++r) EXPECT_EQ(alone(r, 1), cm(r, 2)) << r;
    const V3 r2 = s.centre(2);
    const V3 u2 = unit({1, 2, 0.5});
    const cplx want = cdot(e_element(r2, s.pcentre(3), scale(kY, s.area(3))), u2);
    EXPECT_NEAR(std::abs(cm(8, 2) - (mark + want)), 0.0, 1e-6 * std::abs(want));
}

TEST(PatchMatrix, NgfJunctionTermGoesToTheOwnBasisFunction) {
    Junction s;
    s.data.NPATNGF = 4;
    Segj& sj = s.ctx.segj;
    sj.BFN = 2;
    sj.BFSEG(1) = 2; sj.BFA(1) = 0.5; sj.BFB(1) = 0.1; sj.BFC(1) = 0.2;
    sj.BFSEG(2) = 3; sj.BFA(2) = -1.0; sj.BFB(2) = 0.3; sj.BFC(2) = 1.2;
    Store cw(2, 4);
    cmsw(s.ctx, s.run, 1, 1, 1, 2, cw.data(), cw.data(), 0, 2, -1);
    load_patch_source(s.ctx.dataj, s.data, 1);
    Fixed<cplx, 9> e;
    pcint(s.ctx, 0, 0, 0.05, 0, 0, 1, e);
    const double end1 = -kK * 0.05;
    const cplx want = -e(9) * (-1.0 + 0.3 * std::sin(end1) + 1.2 * std::cos(end1));
    EXPECT_NEAR(std::abs(cw(1, 3) - want), 0.0, 1e-9 * std::abs(want));
    int nonzero = 0;
    for (cplx x : cw.v) nonzero += x != cplx(0.0);
    EXPECT_EQ(nonzero, 1);

    // Nothing when the segment lies outside the range, touches no patch, or
    // its patch is not an old one.
    Store none(2, 4);
    cmsw(s.ctx, s.run, 1, 1, 2, 2, none.data(), none.data(), 0, 2, -1);
    cmsw(s.ctx, s.run, 2, 1, 1, 2, none.data(), none.data(), 0, 2, -1);
    s.data.NPATNGF = 0;
    cmsw(s.ctx, s.run, 1, 1, 1, 2, none.data(), none.data(), 0, 2, -1);
    for (cplx x : none.v) EXPECT_EQ(x, cplx(0.0));
}

}  // namespace
}  // namespace zuv::matrix
