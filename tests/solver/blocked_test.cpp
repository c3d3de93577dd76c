// The blocked factorization against the column-by-column algorithm: factors,
// pivots and solutions of random and structure matrices (orders that are not
// multiples of the panel, order 1; the work grid of small orders and that of
// large ones), the symmetry modes of a store, the small pivot line and the
// singular stop, and the same bits for any thread count.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/allocate.hpp"
#include "matrix/wires.hpp"
#include "shared/fatal.hpp"
#include "solver/factor.hpp"
#include "solver/symsol.hpp"
#include "testutil.hpp"

namespace zuv::solver {
namespace {

struct Factors {
    std::vector<cplx> a;
    std::vector<int> ip;
    std::string report;
    bool fatal = false;
};

// Factors the n x n matrix a (leading dimension lda) with one algorithm.
Factors factored(const DenseLU& lu, std::vector<cplx> a, int n, int lda) {
    test::StringRun sr;
    Factors f;
    f.ip.assign(static_cast<std::size_t>(n), 0);
    try {
        lu.factor(n, a.data(), lda, f.ip.data(), sr.run.rpt);
    } catch (const Fatal&) {
        f.fatal = true;
    }
    f.a = std::move(a);
    f.report = sr.report.str();
    return f;
}

std::vector<cplx> random_matrix(int n, int lda, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<cplx> a(static_cast<std::size_t>(lda) * n);
    for (auto& x : a) x = cplx(u(gen), u(gen));
    return a;
}

// Largest difference between the two factorizations over the leading n x n
// part, relative to the largest element of the reference factors.
double relative_difference(const Factors& f, const Factors& ref, int n, int lda) {
    double diff = 0.0, scale = 0.0;
    for (int c = 0; c < n; ++c)
        for (int r = 0; r < n; ++r) {
            const std::size_t k = static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * lda;
            diff = std::max(diff, std::abs(f.a[k] - ref.a[k]));
            scale = std::max(scale, std::abs(ref.a[k]));
        }
    return diff / scale;
}

// Solves with the column algorithm's substitution for two right-hand sides
// and returns the largest relative residual |M x - b| / |b| against the
// original matrix.
double residual(const std::vector<cplx>& orig, const Factors& f, int n, int lda) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<cplx> b(2 * static_cast<std::size_t>(n)), work(static_cast<std::size_t>(n));
    for (auto& v : b) v = cplx(u(gen), u(gen));
    std::vector<cplx> x = b;
    column_lu().solve(n, f.a.data(), lda, f.ip.data(), x.data(), n, 2, work.data());
    double worst = 0.0;
    for (int h = 0; h < 2; ++h) {
        double res = 0.0, bn = 0.0;
        for (int i = 0; i < n; ++i) {
            cplx s = -b[i + h * n];
            // System element (i, j) is stored at a(j, i).
            for (int j = 0; j < n; ++j) s += orig[j + static_cast<std::size_t>(i) * lda] * x[j + h * n];
            res = std::max(res, std::abs(s));
            bn = std::max(bn, std::abs(b[i + h * n]));
        }
        worst = std::max(worst, res / bn);
    }
    return worst;
}

// The blocked elimination on the grid it takes for small orders, on the one
// it takes for large orders (tried here on small matrices), and on panels so
// narrow that many steps are under way at once.
struct Grid {
    const char* name;
    const DenseLU* lu;
};
std::vector<Grid> grids() {
    static const std::unique_ptr<DenseLU> large = blocked_lu_on(blocked_tiling(1 << 20));
    static const std::unique_ptr<DenseLU> narrow = blocked_lu_on({8, 16});
    return {{"small-order grid", &blocked_lu()}, {"large-order grid", large.get()}, {"narrow-panel grid", narrow.get()}};
}

TEST(BlockedLU, AgreesWithTheColumnAlgorithmOnRandomMatrices) {
    struct Case {
        int n, lda;
    } cases[] = {{1, 1},     {2, 3},     {63, 63},   {64, 67},   {65, 65},   {79, 79},  {81, 90},
                 {129, 129}, {193, 200}, {300, 300}, {401, 401}, {771, 771}};
    for (const Grid& g : grids())
        for (const Case& c : cases) {
            const std::vector<cplx> a = random_matrix(c.n, c.lda, 40u + c.n);
            const Factors ref = factored(column_lu(), a, c.n, c.lda);
            const Factors blk = factored(*g.lu, a, c.n, c.lda);
            EXPECT_EQ(blk.ip, ref.ip) << g.name << " n=" << c.n;
            EXPECT_LT(relative_difference(blk, ref, c.n, c.lda), 1e-12) << g.name << " n=" << c.n;
            EXPECT_LT(residual(a, blk, c.n, c.lda), 1e-12) << g.name << " n=" << c.n;
            EXPECT_EQ(blk.report, "");
            // The places beyond the leading n x n part are not touched.
            for (int col = 0; col < c.n; ++col)
                for (int r = c.n; r < c.lda; ++r) {
                    const std::size_t k = static_cast<std::size_t>(r) + static_cast<std::size_t>(col) * c.lda;
                    ASSERT_EQ(blk.a[k], a[k]) << g.name;
                }
        }
    // Order 1: the element stays, the pivot is the row itself.
    const Factors one = factored(blocked_lu(), {cplx(3, 4)}, 1, 1);
    EXPECT_EQ(one.ip, std::vector<int>{1});
    EXPECT_EQ(one.a[0], cplx(3, 4));
}

// The matrix of a real structure (parallel and crossing wires, strongly
// varying magnitudes between near and far interactions).
TEST(BlockedLU, AgreesWithTheColumnAlgorithmOnAStructureMatrix) {
    test::StringRun sr;
    std::vector<test::Wire> wires;
    for (int w = 0; w < 11; ++w) wires.push_back({{0.37 * w, 0.0, -0.25}, {0.37 * w, 0.0, 0.25}, 25, 0.001});
    wires.push_back({{-0.2, 0.1, 0.05}, {3.9, 0.1, 0.05}, 34, 0.002});
    test::build_wires(sr.run, wires);
    const int n = sr.run.data.NSEG;  // 309
    test::in_memory_layout(sr.run, n);
    const std::vector<cplx> a = test::filled_matrix(sr.run, n, n);
    const Factors ref = factored(column_lu(), a, n, n);
    const Factors blk = factored(blocked_lu(), a, n, n);
    EXPECT_EQ(blk.ip, ref.ip);
    EXPECT_LT(relative_difference(blk, ref, n, n), 1e-12);
    EXPECT_LT(residual(a, blk, n, n), 1e-12);
}

// Each symmetry mode of a store is factored on its own; the blocked and the
// column factorization of the store agree mode by mode, and so do solutions.
TEST(BlockedLU, FactorsEachSymmetryModeOfTheStore) {
    const int neqcell = 150, ncell = 4, neq = neqcell * ncell;
    auto store_with_modes = [&](test::StringRun& sr) {
        driver::allocate(sr.run, neq, 0);
        fblock(sr.run, neqcell, neq, sr.run.data.IRESRV, 0, 0);
        EXPECT_EQ(sr.run.matpar.MATMODE, 2);
        const std::vector<cplx> a = random_matrix(neqcell, neq, 9);
        std::copy(a.begin(), a.end(), sr.run.cmb.store->whole().a);
        return a;
    };
    test::StringRun s1, s2;
    const std::vector<cplx> a = store_with_modes(s1);
    store_with_modes(s2);
    std::vector<int> ip1(neq), ip2(neq);
    InMemoryLU col(column_lu()), blk(blocked_lu());
    col.factor(*s1.run.cmb.store, neqcell, ncell, ip1.data(), s1.run.rpt);
    blk.factor(*s2.run.cmb.store, neqcell, ncell, ip2.data(), s2.run.rpt);
    EXPECT_EQ(ip1, ip2);
    const cplx* f1 = s1.run.cmb.store->whole().a;
    const cplx* f2 = s2.run.cmb.store->whole().a;
    for (int m = 0; m < ncell; ++m) {
        double diff = 0.0, scale = 0.0;
        for (int c = 0; c < neqcell; ++c)
            for (int r = m * neqcell; r < (m + 1) * neqcell; ++r) {
                const std::size_t k = static_cast<std::size_t>(r) + static_cast<std::size_t>(c) * neq;
                diff = std::max(diff, std::abs(f1[k] - f2[k]));
                scale = std::max(scale, std::abs(f1[k]));
            }
        EXPECT_LT(diff / scale, 1e-12) << "mode " << m + 1;
        std::vector<cplx> b1(neqcell), b2;
        for (int i = 0; i < neqcell; ++i) b1[i] = cplx(std::cos(0.1 * i), m);
        b2 = b1;
        col.solve(*s1.run.cmb.store, neqcell, m, ip1.data(), b1.data(), neqcell, 1);
        blk.solve(*s2.run.cmb.store, neqcell, m, ip2.data(), b2.data(), neqcell, 1);
        for (int i = 0; i < neqcell; ++i) EXPECT_LT(std::abs(b1[i] - b2[i]), 1e-11 * (1 + std::abs(b1[i])));
    }
    (void)a;
}

TEST(BlockedLU, SmallPivotLineAndSingularStop) {
    const int n = 250;
    // Diagonally dominant, so that no interchange happens; variable 150 is
    // scaled down by 1e-8 in every equation, so step 150's pivot (about
    // 500 1e-8) has a squared magnitude of about 2.5e-11, below 1e-10.
    std::vector<cplx> a = random_matrix(n, n, 3);
    for (int i = 0; i < n; ++i) a[i + static_cast<std::size_t>(i) * n] += cplx(2.0 * n, 0.0);
    std::vector<cplx> small = a;
    for (int e = 0; e < n; ++e) small[149 + static_cast<std::size_t>(e) * n] *= 1e-8;
    const Factors ref = factored(column_lu(), small, n, n);
    const Factors blk = factored(blocked_lu(), small, n, n);
    ASSERT_NE(ref.report.find(" PIVOT(150)="), std::string::npos) << ref.report;
    EXPECT_EQ(blk.report.substr(0, 14), ref.report.substr(0, 14));
    EXPECT_EQ(std::count(blk.report.begin(), blk.report.end(), '\n'), 1);
    EXPECT_FALSE(blk.fatal);

    // A variable that no equation involves: column 200 of M is zero, and step
    // 200 meets an exactly zero pivot.
    std::vector<cplx> sing = a;
    for (int e = 0; e < n; ++e) sing[199 + static_cast<std::size_t>(e) * n] = 0.0;
    const Factors rs = factored(column_lu(), sing, n, n);
    const Factors bs = factored(blocked_lu(), sing, n, n);
    EXPECT_TRUE(rs.fatal);
    EXPECT_TRUE(bs.fatal);
    EXPECT_EQ(bs.report,
              " PIVOT(200)=  0.00000000E+00\n"
              " ERROR - THE MATRIX IS SINGULAR: PIVOT  200 IS EXACTLY ZERO\n");
    EXPECT_EQ(bs.report, rs.report);
}

TEST(BlockedLU, SameBitsForAnyThreadCount) {
    const int n = 530, lda = 533;
    const std::vector<cplx> a = random_matrix(n, lda, 77);
    const int maxThreads = omp_get_max_threads();
    for (const Grid& g : grids()) {
        std::vector<Factors> runs;
        for (int threads : {1, 3, maxThreads}) {
            omp_set_num_threads(threads);
            runs.push_back(factored(*g.lu, a, n, lda));
        }
        omp_set_num_threads(maxThreads);
        for (std::size_t t = 1; t < runs.size(); ++t) {
            EXPECT_EQ(runs[t].ip, runs[0].ip) << g.name;
            EXPECT_EQ(std::memcmp(runs[t].a.data(), runs[0].a.data(), a.size() * sizeof(cplx)), 0)
                << g.name << " run " << t;
        }
    }
}

// Many right-hand sides at once (blocked substitution) against one at a time
// with the column algorithm's substitution, on the same factors; and the same
// bits for any thread count.  Orders of one element, of one panel exactly and
// of several panels and update tiles; groups of right-hand sides full and
// partial.
TEST(BlockedLU, ManyRightHandSidesAtOnce) {
    struct Case {
        int n, nrh;
    };
    for (const Grid& g : grids()) {
        for (const Case c : {Case{301, 37}, Case{1, 3}, Case{64, 2}, Case{80, 33}, Case{700, 70}}) {
            const int n = c.n, lda = n + 4, nrh = c.nrh, ldb = n + 2;
            const std::vector<cplx> a = random_matrix(n, lda, 21);
            const Factors f = factored(*g.lu, a, n, lda);
            std::mt19937 gen(8);
            std::uniform_real_distribution<double> u(-1.0, 1.0);
            std::vector<cplx> b(static_cast<std::size_t>(ldb) * nrh);
            for (auto& v : b) v = cplx(u(gen), u(gen));
            std::vector<cplx> one = b, work(n);
            column_lu().solve(n, f.a.data(), lda, f.ip.data(), one.data(), ldb, nrh, work.data());
            const int maxThreads = omp_get_max_threads();
            std::vector<std::vector<cplx>> many;
            for (int threads : {1, maxThreads}) {
                omp_set_num_threads(threads);
                many.push_back(b);
                g.lu->solve(n, f.a.data(), lda, f.ip.data(), many.back().data(), ldb, nrh, work.data());
            }
            omp_set_num_threads(maxThreads);
            for (int h = 0; h < nrh; ++h)
                for (int i = 0; i < ldb; ++i) {
                    const std::size_t k = static_cast<std::size_t>(i) + static_cast<std::size_t>(h) * ldb;
                    if (i < n)
                        ASSERT_LT(std::abs(many[0][k] - one[k]), 1e-11 * (1 + std::abs(one[k])))
                            << g.name << " n " << n << " rhs " << h << " row " << i;
                    else ASSERT_EQ(many[0][k], b[k]) << g.name << " n " << n;  // rows beyond n are not touched
                }
            EXPECT_EQ(std::memcmp(many[0].data(), many[1].data(), b.size() * sizeof(cplx)), 0) << g.name << " n " << n;
        }
    }
}

}  // namespace
}  // namespace zuv::solver
