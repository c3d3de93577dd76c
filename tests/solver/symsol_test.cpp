// Storage layout decisions, the symmetry transforms, and the symmetric
// solution checked against the direct solution of the full matrix: a
// block-circulant matrix (rotation about the z axis) and a matrix whose
// blocks follow the cell reflections (planes) are solved once through their
// modes and once as plain dense systems.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

#include "driver/allocate.hpp"
#include "shared/fatal.hpp"
#include "solver/symsol.hpp"
#include "testutil.hpp"

namespace zuv::solver {
namespace {

const char* kFile(int nblk, int cols, int last, char* buf) {
    std::snprintf(buf, 200, "\n\n MATRIX FILE STORAGE -  NO. BLOCKS=%5d COLUMNS PER BLOCK=%5d COLUMNS IN LAST BLOCK=%5d\n",
                  nblk, cols, last);
    return buf;
}

TEST(Fblock, LayoutDecisionsAndReportLines) {
    char b1[200], b2[200];
    struct Case {
        int nrow, ncol;
        long imax, irngf;
        int ipsym;
        bool fatal;
        int matmode, nblk, blkcols, lastcols, nblksym, symcols, lastsymcols;
        long imat;
        std::string text;
    } cases[] = {
        // in memory, no symmetry; exactly filling the store
        {10, 10, 100, 0, 0, false, 1, 1, 10, 10, -1, -1, -1, 100, ""},
        // in memory, 4 rotational cells
        {10, 40, 400, 0, 0, false, 2, 1, 10, 10, -1, -1, -1, 400, ""},
        // on file, no symmetry: two blocks of 5 (half the store each)
        {10, 10, 100, 30, 0, false, 3, 2, 5, 5, 2, 5, 5, 50, kFile(2, 5, 5, b1)},
        // on file, no symmetry, limited by the reserve: last block of one column
        {10, 10, 70, 0, 0, false, 3, 4, 3, 1, 4, 3, 1, 30, kFile(4, 3, 1, b2)},
        // on file, symmetric, mode matrices in memory
        {10, 40, 400, 100, 0, false, 4, 1, 10, 10, 1, 10, 10, 100,
         std::string(kFile(1, 10, 10, b1)) + " SUBMATRICIES FIT IN CORE\n"},
        // on file, symmetric, mode matrices partitioned too
        {10, 40, 300, 250, 1, false, 5, 2, 7, 3, 2, 5, 5, 50,
         std::string(kFile(2, 7, 3, b1)) +
             " SUBMATRIX PARTITIONING -  NO. BLOCKS=    2 COLUMNS PER BLOCK=    5 COLUMNS IN LAST BLOCK=    5\n"},
        // no room for one column block
        {10, 10, 15, 0, 0, true, 0, 0, 0, 0, 0, 0, 0, 0, " ERROR - INSUFFICIENT STORAGE FOR MATRIX   10   10\n"},
        {10, 40, 30, 0, 0, true, 0, 0, 0, 0, 0, 0, 0, 0, " ERROR - INSUFFICIENT STORAGE FOR MATRIX   10   40\n"},
        // the filled blocks fit, the mode partitions do not
        {10, 40, 45, 40, 0, true, 0, 0, 0, 0, 0, 0, 0, 0,
         std::string(kFile(10, 1, 1, b2)) + " ERROR - INSUFFICIENT STORAGE FOR MATRIX   10   40\n"},
        // variables not a whole number of cells
        {10, 35, 1000, 0, 0, true, 0, 0, 0, 0, 0, 0, 0, 0, " SYMMETRY ERROR - NROW,NCOL=   10   35\n"},
        // more cells than the transform holds
        {1, 17, 1000, 0, 0, true, 0, 0, 0, 0, 0, 0, 0, 0, " SYMMETRY ERROR - NROW,NCOL=    1   17\n"},
        // plane symmetry needs 2, 4 or 8 cells; the run ends without a line
        {10, 30, 1000, 0, 1, true, 0, 0, 0, 0, 0, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        test::StringRun sr;
        sr.run.matpar.NBLKSYM = sr.run.matpar.SYMCOLS = sr.run.matpar.LASTSYMCOLS = -1;
        const std::string what = std::to_string(c.nrow) + "x" + std::to_string(c.ncol) + " imax " +
                                 std::to_string(c.imax) + " irngf " + std::to_string(c.irngf);
        if (c.fatal) {
            EXPECT_THROW(fblock(sr.run, c.nrow, c.ncol, c.imax, c.irngf, c.ipsym), Fatal) << what;
        } else {
            fblock(sr.run, c.nrow, c.ncol, c.imax, c.irngf, c.ipsym);
            const Matpar& m = sr.run.matpar;
            EXPECT_EQ(m.MATMODE, c.matmode) << what;
            EXPECT_EQ(m.NBLK, c.nblk) << what;
            EXPECT_EQ(m.BLKCOLS, c.blkcols) << what;
            EXPECT_EQ(m.LASTCOLS, c.lastcols) << what;
            EXPECT_EQ(m.NBLKSYM, c.nblksym) << what;
            EXPECT_EQ(m.SYMCOLS, c.symcols) << what;
            EXPECT_EQ(m.LASTSYMCOLS, c.lastsymcols) << what;
            EXPECT_EQ(m.IMAT, c.imat) << what;
        }
        EXPECT_EQ(sr.report.str(), c.text) << what;
    }
}

// SYMMAT(m, c) for the entries fblock leaves implicit (row 1, column 1).
cplx sym(const Smat& s, int m, int c) { return (m == 1 || c == 1) ? cplx(1.0) : s(m, c); }

// The store holds what the layout uses: the variables by the equations that
// are filled (one cell's with symmetry), not the capacity of the SZ card; the
// scratch-file layouts get no store in memory.
TEST(Fblock, TheStoreHoldsOnlyTheLayout) {
    struct Case {
        int nrow, ncol;
        long imax;
        long held;
        bool onFile;
    } cases[] = {
        {10, 10, 1600, 100, false},  // in memory, no symmetry, in a store sized for 40 x 40
        {10, 40, 1600, 400, false},  // four cells: 40 variables by the first cell's 10 equations
        // on file: the buffer of two blocks of 2 columns for the factorization
        {10, 10, 50, 40, true},
        // on file, symmetric: a filled block of 7 columns of 40 (the mode matrices of 10 x 10
        // are factored in the same buffer)
        {10, 40, 300, 280, true},
    };
    for (const Case& c : cases) {
        test::StringRun sr;
        fblock(sr.run, c.nrow, c.ncol, c.imax, 0, 0);
        ASSERT_NE(sr.run.cmb.store, nullptr);
        EXPECT_EQ(sr.run.cmb.store->held(), c.held) << c.imax;
        EXPECT_LE(sr.run.cmb.store->held(), c.imax);
        if (!c.onFile) {
            EXPECT_EQ(sr.run.cmb.store->held(), sr.run.matpar.IMAT);
        }
        EXPECT_EQ(sr.run.cmb.store->whole().a == nullptr, c.onFile);
        EXPECT_EQ(sr.run.cmb.store->rows(), c.ncol);
        EXPECT_EQ(sr.run.cmb.store->columns(), c.nrow);
        EXPECT_NE(sr.run.cmb.lu, nullptr);
    }
}

TEST(Fblock, SymmetryTransforms) {
    {
        test::StringRun sr;
        fblock(sr.run, 3, 6, 1000, 0, 0);  // two rotational cells: a half turn
        EXPECT_NEAR(sr.run.smat(2, 2).real(), -1.0, 1e-15);
        EXPECT_NEAR(sr.run.smat(2, 2).imag(), 0.0, 1e-10);
    }
    {
        test::StringRun sr;
        fblock(sr.run, 3, 12, 1000, 0, 1);  // two symmetry planes
        const double rows[3][4] = {{1, -1, 1, -1}, {1, 1, -1, -1}, {1, -1, -1, 1}};
        for (int m = 2; m <= 4; ++m)
            for (int c = 1; c <= 4; ++c) EXPECT_EQ(sr.run.smat(m, c), cplx(rows[m - 2][c - 1])) << m << c;
    }
    // Rotation: SYMMAT(m, c) = exp(j 2 pi (m-1)(c-1)/N), so the rows are
    // orthogonal with norm N (the solution divides by N on the way in).
    // Planes: Walsh-Hadamard signs (-1)^popcount((m-1) & (c-1)).
    struct Case {
        int ncell, ipsym;
    } cases[] = {{2, 0}, {3, 0}, {5, 0}, {8, 0}, {16, 0}, {2, 1}, {4, 1}, {8, 1}};
    for (const Case& c : cases) {
        test::StringRun sr;
        fblock(sr.run, 2, 2 * c.ncell, 1000, 0, c.ipsym);
        const Smat& s = sr.run.smat;
        for (int m = 1; m <= c.ncell; ++m) {
            for (int k = 1; k <= c.ncell; ++k) {
                cplx want = c.ipsym > 0
                                ? cplx(__builtin_popcount((m - 1) & (k - 1)) % 2 ? -1.0 : 1.0)
                                : std::polar(1.0, 2 * M_PI * (m - 1) * (k - 1) / c.ncell);
                EXPECT_NEAR(std::abs(sym(s, m, k) - want), 0.0, 1e-9) << c.ncell << " " << m << " " << k;
                cplx dot = 0;
                for (int q = 1; q <= c.ncell; ++q) dot += sym(s, m, q) * std::conj(sym(s, k, q));
                EXPECT_NEAR(std::abs(dot - (m == k ? double(c.ncell) : 0.0)), 0.0, 1e-9);
            }
        }
    }
}

// Plain Gaussian elimination on a row-major full matrix: the explicit twin.
std::vector<cplx> dense_solve(std::vector<cplx> a, std::vector<cplx> b, int n) {
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i)
            if (std::abs(a[i * n + k]) > std::abs(a[p * n + k])) p = i;
        for (int j = 0; j < n; ++j) std::swap(a[k * n + j], a[p * n + j]);
        std::swap(b[k], b[p]);
        for (int i = k + 1; i < n; ++i) {
            cplx f = a[i * n + k] / a[k * n + k];
            for (int j = k; j < n; ++j) a[i * n + j] -= f * a[k * n + j];
            b[i] -= f * b[k];
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        cplx s = b[i];
        for (int j = i + 1; j < n; ++j) s -= a[i * n + j] * b[j];
        b[i] = s / a[i * n + i];
    }
    return b;
}

struct SymCase {
    int ncell, ipsym, np, mp, nrh;
    long imax = 0;    // matrix store, 0: room for the whole matrix
    int matmode = 0;  // the storage mode that store must give (0: in memory)
};

class Solves : public ::testing::TestWithParam<SymCase> {};

// NCELL cells of np segments and mp patches.  The full matrix (equation,
// variable), with the variables numbered cell by cell, is made of blocks
// B(k) of size neqcell: block (c, c') = B((c' - c) mod NCELL) for rotation,
// B((c - 1) xor (c' - 1)) for planes.  The fill computes the first cell's
// equations only, stored transposed (variable, equation), and combines them
// into modes with SYMMAT; factrs and solves must then reproduce the direct
// solution of the full system in natural order (all segments, then all
// patch values).
TEST_P(Solves, SymmetricSolutionEqualsTheDirectSolution) {
    const SymCase c = GetParam();
    const int neqcell = c.np + 2 * c.mp, neq = c.ncell * neqcell;
    const int n = c.ncell * c.np, m = c.ncell * c.mp;
    std::mt19937 gen(1000 * c.ncell + 10 * c.np + c.mp + c.ipsym);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::vector<cplx>> blocks(c.ncell, std::vector<cplx>(neqcell * neqcell));
    for (int k = 0; k < c.ncell; ++k)
        for (int i = 0; i < neqcell; ++i)
            for (int j = 0; j < neqcell; ++j)
                blocks[k][i * neqcell + j] = cplx(u(gen), u(gen)) + (k == 0 && i == j ? cplx(2.0 * c.ncell, 1.0) : 0.0);
    auto block_of = [&](int cobs, int csrc) {  // 0-based cells
        return c.ipsym > 0 ? (cobs ^ csrc) : ((csrc - cobs) % c.ncell + c.ncell) % c.ncell;
    };
    // Full matrix in cell order: F(eq, var).
    auto F = [&](int eq, int var) {
        int ce = eq / neqcell, cv = var / neqcell;
        return blocks[block_of(ce, cv)][(eq % neqcell) * neqcell + var % neqcell];
    };
    // Natural order index of cell-order index q.
    auto natural = [&](int q) {
        int cell = q / neqcell, r = q % neqcell;
        return r < c.np ? cell * c.np + r : n + cell * 2 * c.mp + (r - c.np);
    };

    test::StringRun sr;
    zuv::Run& run = sr.run;
    driver::allocate(run, neq, 0);
    fblock(run, neqcell, neq, c.imax > 0 ? c.imax : run.data.IRESRV, 0, c.ipsym);
    ASSERT_EQ(run.matpar.MATMODE, c.matmode ? c.matmode : c.ncell > 1 ? 2 : 1);
    const bool onFile = run.matpar.MATMODE >= 3;

    // The first cell's equations, transposed, then combined into modes
    // (in a copy of their own when the store holds only a block of them).
    std::vector<cplx> whole(onFile ? static_cast<size_t>(neq) * neqcell : 0);
    MatView<cplx> cm(onFile ? whole.data() : run.cmb.store->whole().a, neq);
    for (int k = 1; k <= neqcell; ++k)
        for (int r = 1; r <= neq; ++r) cm(r, k) = F(k - 1, r - 1);
    for (int k = 1; k <= neqcell; ++k)
        for (int r = 1; r <= neqcell; ++r) {
            cplx d[16];
            for (int mm = 1; mm <= c.ncell; ++mm) d[mm - 1] = cm(r + (mm - 1) * neqcell, k);
            cplx sum = d[0];
            for (int mm = 2; mm <= c.ncell; ++mm) sum += d[mm - 1];
            cm(r, k) = sum;
            for (int mo = 2; mo <= c.ncell; ++mo) {
                cplx s = d[0];
                for (int mm = 2; mm <= c.ncell; ++mm) s += d[mm - 1] * run.smat(mo, mm);
                cm(r + (mo - 1) * neqcell, k) = s;
            }
        }
    if (onFile) {
        // the column blocks of the fill, through the store on scratch files
        MatrixStore& store = *run.cmb.store;
        for (int b = 1; b <= store.blocks(); ++b) {
            const BlockView v = store.block(b);
            std::copy_n(cm.col(v.first), static_cast<long>(neq) * v.cols, v.a);
            store.block_done(b);
        }
    }
    sr.report.str("");
    factrs(run);
    const bool outOfCore = run.matpar.MATMODE == 3 || run.matpar.MATMODE == 5;
    EXPECT_EQ(sr.report.str().find(" CP TIME TAKEN FOR FACTORIZATION = ") == 0, outOfCore) << sr.report.str();

    // Full matrix in natural order, and right-hand sides.
    std::vector<cplx> full(neq * neq);
    for (int i = 0; i < neq; ++i)
        for (int j = 0; j < neq; ++j) full[natural(i) * neq + natural(j)] = F(i, j);
    std::vector<cplx> b(neq * c.nrh);
    for (auto& v : b) v = cplx(u(gen), u(gen));
    std::vector<cplx> x = b;
    solves(run, x.data(), neq, c.nrh, c.np, n, c.mp, m);
    // Plane transforms are exact (+-1); the rotation transform is built from
    // 2 pi held as 6.2831853072, 2e-11 above the true value, so the modes
    // decouple only to about 1e-11.
    const double tol = c.ipsym > 0 || c.ncell == 1 ? 1e-12 : 1e-10;
    for (int h = 0; h < c.nrh; ++h) {
        std::vector<cplx> rhs(b.begin() + h * neq, b.begin() + (h + 1) * neq);
        std::vector<cplx> want = dense_solve(full, rhs, neq);
        for (int i = 0; i < neq; ++i)
            EXPECT_NEAR(std::abs(x[h * neq + i] - want[i]), 0.0, tol * (1 + std::abs(want[i])))
                << "rhs " << h << " unknown " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Symmetry, Solves,
                         ::testing::Values(SymCase{1, 0, 4, 2, 1},    // no symmetry: one plain solve
                                           SymCase{2, 0, 3, 2, 2},    // half turn, segments and patches
                                           SymCase{3, 0, 3, 2, 2},    // complex transform
                                           SymCase{6, 0, 2, 1, 1},
                                           SymCase{4, 0, 5, 0, 2},    // segments only: no reordering
                                           SymCase{5, 0, 0, 2, 1},    // patches only: no reordering
                                           SymCase{2, 1, 3, 1, 1},    // one plane
                                           SymCase{4, 1, 2, 2, 2},    // two planes
                                           SymCase{8, 1, 3, 1, 1},    // three planes
                                           // on scratch files: seven blocks, the last of two columns
                                           SymCase{1, 0, 20, 3, 2, 225, 3},
                                           // modes in memory one at a time, filled in blocks 3, 3, 1
                                           SymCase{4, 0, 5, 1, 2, 100, 4},
                                           SymCase{2, 1, 6, 2, 1, 100, 4},
                                           // modes themselves in blocks: rotation, and planes with
                                           // a last block of one column
                                           SymCase{3, 0, 8, 2, 2, 100, 5},
                                           SymCase{2, 1, 9, 1, 1, 60, 5}));


}  // namespace
}  // namespace zuv::solver
