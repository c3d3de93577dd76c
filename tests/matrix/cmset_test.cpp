// Matrix assembly: every element against an independent assembly from the
// basis functions (tbf) and the segment fields (efld), the load term, the
// combination of a symmetric structure into modes, the same bits for any
// number of threads, the report lines of the fill and its refusals.
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "matrix/basis.hpp"
#include "matrix/cmset.hpp"
#include "matrix/efld.hpp"
#include "shared/fatal.hpp"
#include "solver/filemodes.hpp"
#include "testutil.hpp"
#include "wires.hpp"

namespace zuv::test {
namespace {

using matrix::cmset;

// A structure with a free dipole, a bent wire with a three-wire junction and
// wires of several radii.
std::vector<Wire> mixed_structure() {
    return {{{0.0, 0.0, -0.25}, {0.0, 0.0, 0.25}, 9, 0.001},
            {{0.3, 0.0, 0.0}, {0.5, 0.0, 0.0}, 4, 0.002},
            {{0.5, 0.0, 0.0}, {0.5, 0.25, 0.1}, 5, 0.0015},
            {{0.5, 0.0, 0.0}, {0.55, -0.1, 0.3}, 6, 0.001},
            {{0.3, 0.0, 0.0}, {0.2, 0.2, 0.0}, 4, 0.003}};
}

// A structure over a perfect ground: monopoles on the ground and a
// horizontal wire above it.
std::vector<Wire> ground_structure() {
    return {{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.25}, 6, 0.001},
            {{0.0, 0.0, 0.25}, {0.3, 0.0, 0.25}, 6, 0.001},
            {{0.3, 0.0, 0.25}, {0.3, 0.0, 0.0}, 6, 0.001},
            {{-0.2, 0.1, 0.0}, {-0.2, 0.1, 0.2}, 5, 0.002},
            {{-0.3, -0.3, 0.1}, {0.1, -0.3, 0.12}, 7, 0.001}};
}

struct Filled {
    StringRun sr;
    std::vector<cplx> cm;
    int neq = 0;
};

void fill(Filled& f, double khdist = 1.0, int extkernel = 0) {
    zuv::Run& run = f.sr.run;
    f.neq = run.data.NSEG;
    in_memory_layout(run, f.neq);
    f.cm = filled_matrix(run, f.neq, f.neq, khdist, extkernel);  // not zero first: cmset must clear
}

void perfect_ground(Run& run) {
    run.gnd.NIMAGE = 2;
    run.gnd.GNDTYPE = 1;
}

// Element (r, k) is the tangential field at the centre of segment k of basis
// function r: the sum over the segments that r covers of the field of its
// part there.  Assembled here from tbf (with the end cap, as the fill's
// expansion uses it) and efld, independently of trio.
TEST(Cmset, ElementsAreFieldsOfBasisFunctions) {
    for (int ground = 0; ground <= 1; ++ground) {
        Filled f;
        build_wires(f.sr.run, ground ? ground_structure() : mixed_structure(), ground == 1);
        if (ground) perfect_ground(f.sr.run);
        fill(f);
        zuv::Run& run = f.sr.run;
        const Data& d = run.data;
        Eval ctx = run.eval();
        ctx.dataj.KHDIST = 1.0;
        for (int r = 1; r <= d.NSEG; ++r) {
            Segj sj;
            matrix::tbf(d, run.rpt, sj, r, 1);
            for (int k = 1; k <= d.NSEG; ++k) {
                cplx sum = 0;
                for (int e = 1; e <= sj.BFN; ++e) {
                    const int c = sj.BFSEG(e);
                    Dataj& dj = ctx.dataj;
                    dj.SRCLEN = d.SI(c), dj.SRCRAD = d.BI(c);
                    dj.SRCX = d.X(c), dj.SRCY = d.Y(c), dj.SRCZ = d.Z(c);
                    dj.SRCCX = d.CAB(c), dj.SRCCY = d.SAB(c), dj.SRCCZ = run.angl.SALP(c);
                    matrix::efld(ctx, d.X(k), d.Y(k), d.Z(k), d.BI(k), k - c);
                    const double u[3] = {d.CAB(k), d.SAB(k), run.angl.SALP(k)};
                    const cplx ek = dj.ECONX * u[0] + dj.ECONY * u[1] + dj.ECONZ * u[2];
                    const cplx es = dj.ESINX * u[0] + dj.ESINY * u[1] + dj.ESINZ * u[2];
                    const cplx ec = dj.ECOSX * u[0] + dj.ECOSY * u[1] + dj.ECOSZ * u[2];
                    sum += ek * sj.BFA(e) + es * sj.BFB(e) + ec * sj.BFC(e);
                }
                const cplx got = f.cm[(r - 1) + static_cast<size_t>(k - 1) * f.neq];
                EXPECT_LT(std::abs(got - sum), 1e-10 * std::abs(sum) + 1e-9)
                    << "ground " << ground << " r " << r << " k " << k;
            }
        }
    }
}

// A load Z on segment j adds -Z I_r(centre of j) to equation j for every basis
// function r that reaches segment j, and changes nothing else.
TEST(Cmset, LoadsSubtractFromTheirOwnEquation) {
    Filled plain, loaded;
    build_wires(plain.sr.run, mixed_structure());
    build_wires(loaded.sr.run, mixed_structure());
    zuv::Run& run = loaded.sr.run;
    const Data& d = run.data;
    run.zload.NLDCARD = 1;
    for (int j = 1; j <= d.NSEG; ++j) run.zload.ZARRAY(j) = (j % 3 == 0) ? cplx(5.0 * j, -2.0) : 0.0;
    run.zload.ZARRAY(1) = cplx(0.0, 300.0);
    fill(plain);
    fill(loaded);
    for (int r = 1; r <= d.NSEG; ++r) {
        Segj sj;
        matrix::tbf(d, run.rpt, sj, r, 1);
        for (int k = 1; k <= d.NSEG; ++k) {
            double value = 0;  // basis function r at the centre of segment k
            for (int e = 1; e <= sj.BFN; ++e)
                if (sj.BFSEG(e) == k) value += sj.BFA(e) + sj.BFC(e);
            const size_t at = (r - 1) + static_cast<size_t>(k - 1) * d.NSEG;
            const cplx diff = loaded.cm[at] - plain.cm[at];
            const cplx want = -value * run.zload.ZARRAY(k);
            if (want == 0.0) {
                EXPECT_EQ(diff, cplx(0.0)) << r << " " << k;
            } else {
                EXPECT_LT(std::abs(diff - want), 1e-9 * std::abs(want) + 1e-9) << r << " " << k;
            }
        }
    }
}

// Two cells related by a half turn about the z axis.  The full matrix is
// block-circulant, and the symmetric fill forms only cell 1's equations and
// combines each column into the two modes: the sum and the difference of the
// cell blocks.
TEST(Cmset, SymmetricCellsCombineIntoModes) {
    const Wire w{{0.15, 0.02, -0.2}, {0.2, 0.05, 0.22}, 5, 0.001};
    const Wire v{{-0.15, -0.02, -0.2}, {-0.2, -0.05, 0.22}, 5, 0.001};
    Filled full, sym;
    build_wires(full.sr.run, {w, v});
    build_wires(sym.sr.run, {w, v});
    fill(full);
    const int n = 5, neq = 10;
    for (int r = 1; r <= n; ++r)
        for (int k = 1; k <= n; ++k) {
            const cplx a = full.cm[(r - 1) + (k - 1) * neq];
            const cplx b = full.cm[(r + n - 1) + (k + n - 1) * neq];
            EXPECT_LT(std::abs(a - b), 1e-9 * std::abs(a));
        }

    zuv::Run& run = sym.sr.run;
    run.data.NSEGCELL = n;
    Matpar& mp = run.matpar;
    mp.MATMODE = 2;
    mp.NBLK = 1;
    mp.BLKCOLS = mp.LASTCOLS = n;
    mp.IMAT = n * neq;
    const double phi = 6.2831853072 / 2;
    run.smat(2, 2) = cplx(std::cos(phi), std::sin(phi));
    sym.cm = filled_matrix(run, neq, n, 1.0, 0, cplx(3.0, 3.0));
    for (int k = 1; k <= n; ++k)
        for (int r = 1; r <= n; ++r) {
            const cplx d1 = full.cm[(r - 1) + (k - 1) * neq], d2 = full.cm[(r + n - 1) + (k - 1) * neq];
            const cplx m1 = sym.cm[(r - 1) + (k - 1) * neq], m2 = sym.cm[(r + n - 1) + (k - 1) * neq];
            EXPECT_LT(std::abs(m1 - (d1 + d2)), 1e-12 * std::abs(d1 + d2) + 1e-12);
            EXPECT_LT(std::abs(m2 - (d1 + d2 * run.smat(2, 2))), 1e-12 * std::abs(d1 - d2) + 1e-12);
        }
}

// The fill runs on all cores: one thread and many give the same bits, for
// every kernel, with ground and loads.
TEST(Cmset, SameBitsForAnyNumberOfThreads) {
    struct Variant {
        bool ground;
        double khdist;
        int ext;
    };
    const int saved = omp_get_max_threads();
    for (const Variant& var : {Variant{false, 1.0, 0}, Variant{true, 1.0, 1}, Variant{false, 0.3, 1}}) {
        std::vector<std::vector<cplx>> results;
        for (int threads : {1, 3, 8}) {
            omp_set_num_threads(threads);
            Filled f;
            build_wires(f.sr.run, var.ground ? ground_structure() : mixed_structure(), var.ground);
            if (var.ground) perfect_ground(f.sr.run);
            f.sr.run.zload.NLDCARD = 1;
            for (int j = 1; j <= f.sr.run.data.NSEG; j += 4) f.sr.run.zload.ZARRAY(j) = cplx(1.0 * j, 2.0);
            fill(f, var.khdist, var.ext);
            results.push_back(f.cm);
        }
        for (size_t t = 1; t < results.size(); ++t) {
            ASSERT_EQ(results[t].size(), results[0].size());
            EXPECT_EQ(std::memcmp(results[t].data(), results[0].data(), results[0].size() * sizeof(cplx)), 0)
                << "ground " << var.ground << " ext " << var.ext;
        }
    }
    omp_set_num_threads(saved);
}

// Wires with surface patches: the patch routines fill their rows and columns
// inside the same parallel fill, with the same bits for any thread count.
TEST(Cmset, WiresAndPatchesSameBitsForAnyNumberOfThreads) {
    const int saved = omp_get_max_threads();
    std::vector<std::vector<cplx>> results;
    for (int threads : {1, 4, 8}) {
        omp_set_num_threads(threads);
        StringRun sr;
        zuv::Run& run = sr.run;
        const int npat = 3;
        build_wires(run, mixed_structure(), false, npat);
        Data& d = run.data;
        d.NPAT = d.NPATCELL = npat;
        for (int p = 1; p <= npat; ++p) {
            const int k = d.NDIM + 1 - p;
            d.X(k) = 0.1 * p, d.Y(k) = -0.2, d.Z(k) = 0.35;
            d.BI(k) = 0.01;
            d.T1X(k) = 1, d.T1Y(k) = 0, d.T1Z(k) = 0;
            d.T2X(k) = 0, d.T2Y(k) = 1, d.T2Z(k) = 0;
            run.angl.SALP(k) = 1.0f;
        }
        const int neq = d.NSEG + 2 * npat;
        in_memory_layout(run, neq);
        const std::vector<cplx> cm = filled_matrix(run, neq, neq, 1.0, 0, cplx(9.0, 9.0));
        for (const cplx& c : cm) ASSERT_TRUE(std::isfinite(c.real()) && std::isfinite(c.imag()));
        // The patch-patch diagonal carries the -1/2 and +1/2 self terms.
        for (int p = 1; p <= npat; ++p) {
            const int r = d.NSEG + 2 * p - 1;
            EXPECT_NEAR(cm[(r - 1) + static_cast<size_t>(r - 1) * neq].real(), -0.5, 1e-12);
            EXPECT_NEAR(cm[r + static_cast<size_t>(r) * neq].real(), 0.5, 1e-12);
        }
        results.push_back(cm);
    }
    omp_set_num_threads(saved);
    for (size_t t = 1; t < results.size(); ++t)
        EXPECT_EQ(std::memcmp(results[t].data(), results[0].data(), results[0].size() * sizeof(cplx)), 0);
}

// Two thin wires crossing so that the centre of one lies on the axis of the
// other: the integration there reaches its step limit.  The report lines
// come after the fill, in the same order for any number of threads.
TEST(Cmset, StepLimitLinesAreReportedInFillOrder) {
    const int saved = omp_get_max_threads();
    std::vector<std::string> reports;
    for (int threads : {1, 8}) {
        omp_set_num_threads(threads);
        Filled f;
        build_wires(f.sr.run, {{{0, 0, -0.1}, {0, 0, 0.1}, 2, 1e-9},
                               {{-0.1, 0, 0.063}, {0.1, 0, 0.063}, 3, 1e-9},
                               {{0.3, 0, -0.1}, {0.3, 0, 0.1}, 3, 0.001}});
        fill(f);
        reports.push_back(f.sr.report.str());
    }
    omp_set_num_threads(saved);
    EXPECT_NE(reports[0].find(" STEP SIZE LIMITED AT Z="), std::string::npos);
    EXPECT_EQ(reports[0], reports[1]);
}

// Filled in column blocks for the scratch files (last block shorter), the
// records on unit 11 hold exactly the columns of the matrix filled in memory,
// each record of full block width.
TEST(Cmset, FileStorageWritesTheColumnsBlockByBlock) {
    Filled whole;
    build_wires(whole.sr.run, mixed_structure());
    fill(whole);
    Filled f;
    build_wires(f.sr.run, mixed_structure());
    zuv::Run& run = f.sr.run;
    const int n = run.data.NSEG;
    in_memory_layout(run, n);
    Matpar& mp = run.matpar;
    mp.MATMODE = 3;
    const int W = 8;  // the last block is shorter
    mp.BLKCOLS = W;
    mp.NBLK = (n - 1) / W + 1;
    mp.LASTCOLS = n - (mp.NBLK - 1) * W;
    ASSERT_LT(mp.LASTCOLS, W);
    solver::FileStore store(run, n, n, W, 2L * W * n);
    cmset(run, store, 1.0, 0);
    RecordFile& u = run.scratch.unit(11);
    u.rewind();
    std::vector<cplx> rec(static_cast<long>(W) * n);
    for (int b = 1; b <= mp.NBLK; ++b) {
        std::size_t len = 0;
        ASSERT_EQ(u.read(rec.data(), rec.size() * sizeof(cplx), len), RecordFile::Status::Ok);
        EXPECT_EQ(len, rec.size() * sizeof(cplx));
        const int w = b == mp.NBLK ? mp.LASTCOLS : W;
        for (int c = 0; c < w; ++c)
            for (int r = 0; r < n; ++r)
                ASSERT_EQ(rec[r + c * n], whole.cm[r + ((b - 1) * W + c) * static_cast<size_t>(n)])
                    << "block " << b << " column " << c + 1 << " row " << r + 1;
    }
    std::size_t len = 0;
    EXPECT_EQ(u.read(rec.data(), 0, len), RecordFile::Status::End);
}

// An exception inside the parallel region reaches the caller (here the
// missing Sommerfeld correction).
// A fault met inside the parallel fill (here a Sommerfeld ground whose grid
// was never read) reaches the caller after the fill.
TEST(Cmset, ErrorsInsideTheFillReachTheCaller) {
    Filled f;
    build_wires(f.sr.run, mixed_structure());
    f.sr.run.gnd.NIMAGE = 2;
    f.sr.run.gnd.GNDTYPE = 2;
    EXPECT_THROW(fill(f), std::logic_error);
}

TEST(Cmset, ConnectionErrorIsReportedBeforeTheFill) {
    Filled f;
    build_wires(f.sr.run, mixed_structure());
    zuv::Run& run = f.sr.run;
    // Break the chain 13 -> 14 -> 19 -> 13 at the three-wire junction.
    ASSERT_EQ(run.data.ICON2(13), 14);
    ASSERT_EQ(run.data.ICON1(14), -19);
    run.data.ICON1(14) = 0;
    EXPECT_THROW(fill(f), Fatal);
    EXPECT_EQ(f.sr.report.str(), " SBF - SEGMENT CONNECTION ERROR FOR SEGMENT   13\n");
}

// End kinds of the extended kernel: a free end, a continuation into a
// collinear segment of the same radius, a bend, a change of radius, a
// junction of three, the ground under a vertical and under a slanted
// segment, and an end on a patch.
TEST(Cmset, EndKindsOfTheExtendedKernel) {
    StringRun sr;
    build_wires(sr.run, {{{0, 0, 0}, {0, 0, 0.2}, 2, 0.001},       // 1, 2: ground, continuation, free
                         {{0.3, 0, 0}, {0.4, 0, 0.1}, 1, 0.001},   // 3: slanted on ground
                         {{0.4, 0, 0.1}, {0.5, 0, 0.1}, 1, 0.001}, // 4: bend at 3
                         {{0.5, 0, 0.1}, {0.6, 0, 0.1}, 1, 0.002}, // 5: radius change at 4
                         {{0.6, 0, 0.1}, {0.7, 0, 0.1}, 1, 0.002},
                         {{0.6, 0, 0.1}, {0.6, 0.1, 0.1}, 1, 0.002}},  // 6, 7: junction of 3
                true);
    Data& d = sr.run.data;
    Dataj dj;
    auto kinds = [&](int j) {
        matrix::set_end_kinds(dj, d, sr.run.angl, j);
        return std::pair{dj.ENDKIND1, dj.ENDKIND2};
    };
    EXPECT_EQ(kinds(1), std::pair(0, 0));  // vertical on ground; collinear same radius
    EXPECT_EQ(kinds(2), std::pair(0, 1));
    EXPECT_EQ(kinds(3), std::pair(2, 2));  // slanted on ground; bend
    EXPECT_EQ(kinds(4), std::pair(2, 2));  // bend; radius change
    EXPECT_EQ(kinds(5), std::pair(2, 2));  // radius change; junction of three
    d.ICON2(2) = 10001;
    EXPECT_EQ(kinds(2), std::pair(0, 2));
}

}  // namespace
}  // namespace zuv::test
