// LU factorization and substitution: factors of a small system worked by
// hand, the pivot rule (ties to the later row), the small-pivot line, the
// singular case, residuals of a random system, and bitwise agreement of the
// cache-blocked, multi-threaded elimination with the plain column-by-column
// algorithm.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <vector>

#include "shared/fatal.hpp"
#include "solver/lu.hpp"
#include "testutil.hpp"

namespace zuv::solver {
namespace {

// A system matrix M held the way the fill leaves it: M(i, j) at a(j, i).
struct Stored {
    int n, ndim;
    std::vector<cplx> a;
    Stored(int n_, int ndim_) : n(n_), ndim(ndim_), a(static_cast<size_t>(ndim_) * ndim_) {}
    cplx& M(int i, int j) { return a[(j - 1) + static_cast<size_t>(i - 1) * ndim]; }
};

Stored random_system(int n, int ndim, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Stored s(n, ndim);
    for (auto& x : s.a) x = cplx(u(gen), u(gen));
    return s;
}

struct Factored {
    std::vector<int> ip;
    std::string report;
};

Factored factor(Stored& s) {
    test::StringRun sr;
    Factored f;
    f.ip.assign(s.n, 0);
    std::vector<cplx> d(2 * s.ndim);
    factr(s.n, s.a.data(), f.ip.data(), s.ndim, d.data(), sr.run.rpt);
    f.report = sr.report.str();
    return f;
}

std::vector<cplx> solved(const Stored& s, const Factored& f, std::vector<cplx> b) {
    std::vector<cplx> d(2 * s.ndim);
    solve(s.n, s.a.data(), f.ip.data(), b.data(), s.ndim, d.data());
    return b;
}

// Column-by-column elimination written out step by step, with its own
// working column: the reference for the arithmetic order.
void reference_factr(int n, cplx* a, int* ip, int ndim) {
    auto M = [&](int i, int j) -> cplx& { return a[(j - 1) + static_cast<size_t>(i - 1) * ndim]; };
    std::vector<cplx> d(n + 1);
    for (int r = 1; r <= n; ++r) {
        for (int k = 1; k <= n; ++k) d[k] = M(k, r);
        for (int j = 1; j < r; ++j) {
            int p = ip[j - 1];
            cplx t = d[p];
            M(j, r) = t;
            d[p] = d[j];
            for (int i = j + 1; i <= n; ++i) d[i] = d[i] - M(i, j) * t;
        }
        double dmax = std::norm(d[r]);
        ip[r - 1] = r;
        for (int i = r + 1; i <= n; ++i)
            if (std::norm(d[i]) >= dmax) {
                dmax = std::norm(d[i]);
                ip[r - 1] = i;
            }
        int p = ip[r - 1];
        M(r, r) = d[p];
        d[p] = d[r];
        if (r < n) {
            double den = M(r, r).real() * M(r, r).real() + M(r, r).imag() * M(r, r).imag();
            cplx q(M(r, r).real() / den, -M(r, r).imag() / den);
            for (int i = r + 1; i <= n; ++i) M(i, r) = d[i] * q;
        }
    }
}

TEST(Factr, SmallSystemFactorsAsWorkedByHand) {
    // M = [1 2 0; 3 1 1; 0 1 2], det = -11.  Step 1 pivots on row 2 (3 > 1);
    // the lazy interchange leaves the multiplier 1/3 of the old row 1 in
    // row 2 and 0 in row 3; step 2: 5/3 against 1 keeps row 2; step 3: 11/5.
    Stored s(3, 5);  // leading dimension larger than n
    const double m[3][3] = {{1, 2, 0}, {3, 1, 1}, {0, 1, 2}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) s.M(i, j) = m[i - 1][j - 1];
    Stored orig = s;
    Factored f = factor(s);
    EXPECT_EQ(f.ip, (std::vector<int>{2, 2, 3}));
    const double lu[3][3] = {{3, 1, 1}, {1.0 / 3, 5.0 / 3, -1.0 / 3}, {0, 3.0 / 5, 11.0 / 5}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) EXPECT_NEAR(std::abs(s.M(i, j) - lu[i - 1][j - 1]), 0.0, 1e-15) << i << "," << j;
    EXPECT_EQ(f.report, "");
    // The places outside the leading 3 x 3 part are untouched.
    for (int j = 1; j <= 5; ++j)
        for (int i = 4; i <= 5; ++i) EXPECT_EQ(s.a[(i - 1) + (j - 1) * 5], orig.a[(i - 1) + (j - 1) * 5]);

    // M x = b for x = (1, -1, 2) j-rotated: b = M x.
    std::vector<cplx> x = {cplx(1, 1), cplx(-1, 0), cplx(0, 2)}, b(3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) b[i] += m[i][j] * x[j];
    std::vector<cplx> got = solved(s, f, b);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::abs(got[i] - x[i]), 0.0, 1e-14);
    // A zero right-hand side gives exactly zero.
    for (cplx v : solved(s, f, std::vector<cplx>(3))) EXPECT_EQ(v, cplx(0.0));
}

TEST(Factr, OneByOne) {
    Stored s(1, 1);
    s.M(1, 1) = cplx(3, 4);
    Factored f = factor(s);
    EXPECT_EQ(f.ip, std::vector<int>{1});
    EXPECT_EQ(s.M(1, 1), cplx(3, 4));
    std::vector<cplx> x = solved(s, f, {cplx(25, 0)});
    EXPECT_NEAR(std::abs(x[0] - cplx(3, -4)), 0.0, 1e-15);
}

TEST(Factr, TiesGoToTheLaterRow) {
    // Column 1 holds 1, j and -1: equal squared magnitudes, row 3 wins
    // (pivot -1, multipliers -j and -1).  Column 2 reduced by step 1 holds
    // (1 - j) - (-j)(1) = 1 in row 2 and 0 - (-1)(1) = 1 in row 3 (where the
    // old row 1 went): again a tie, again the later row.
    Stored s(3, 3);
    const cplx m[3][3] = {{1, 0, 1}, {cplx(0, 1), cplx(1, -1), 0}, {-1, 1, 2}};
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) s.M(i, j) = m[i - 1][j - 1];
    Factored f = factor(s);
    EXPECT_EQ(f.ip, (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(s.M(1, 1), cplx(-1));
    EXPECT_EQ(s.M(2, 2), cplx(1));
    std::vector<cplx> x = {cplx(1, 2), cplx(-3, 0), cplx(0, 1)}, b(3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) b[i] += m[i][j] * x[j];
    std::vector<cplx> got = solved(s, f, b);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(std::abs(got[i] - x[i]), 0.0, 1e-14);
    // Purely imaginary against purely real of the same size.
    Stored t(2, 2);
    t.M(1, 1) = cplx(0, 2);
    t.M(2, 1) = cplx(2, 0);
    t.M(1, 2) = 1;
    EXPECT_EQ(factor(t).ip, (std::vector<int>{2, 2}));
}

TEST(Factr, SmallPivotIsReportedAndTheFactorizationGoesOn) {
    struct Case {
        double m11, m21, m12, m22;
        std::string line;
    } cases[] = {
        {1e-6, 0, 1, 1, " PIVOT(  1)=  1.00000000E-12\n"},     // first column small, zero below
        {1, 1, 1, 1 + 1e-7, " PIVOT(  2)=  1.00000000E-14\n"},  // nearly dependent rows
        {1e-4, 0, 1, 1, ""},                                    // 1e-8: above the threshold
    };
    for (const Case& c : cases) {
        Stored s(2, 2);
        s.M(1, 1) = c.m11;
        s.M(2, 1) = c.m21;
        s.M(1, 2) = c.m12;
        s.M(2, 2) = c.m22;
        Stored orig = s;
        Factored f = factor(s);
        EXPECT_EQ(f.report, c.line);
        // Still a valid factorization: M x = b is solved.
        std::vector<cplx> x = {cplx(2, -1), cplx(0.5, 3)}, b(2);
        for (int i = 1; i <= 2; ++i) b[i - 1] = orig.M(i, 1) * x[0] + orig.M(i, 2) * x[1];
        std::vector<cplx> got = solved(s, f, b);
        for (int i = 0; i < 2; ++i) EXPECT_NEAR(std::abs(got[i] - x[i]), 0.0, 1e-6);
    }
}

TEST(Factr, ExactlyZeroPivotStopsTheRun) {
    Stored s(3, 3);
    s.M(1, 1) = 1;
    s.M(2, 1) = 2;
    s.M(1, 2) = 2;
    s.M(2, 2) = 4;  // column 2 is twice column 1: step 2 meets an exact zero
    s.M(3, 3) = 1;
    test::StringRun sr;
    std::vector<int> ip(3);
    std::vector<cplx> d(6);
    EXPECT_THROW(factr(3, s.a.data(), ip.data(), 3, d.data(), sr.run.rpt), Fatal);
    EXPECT_EQ(sr.report.str(),
              " PIVOT(  2)=  0.00000000E+00\n"
              " ERROR - THE MATRIX IS SINGULAR: PIVOT    2 IS EXACTLY ZERO\n");
}

TEST(Factr, RandomSystemResidual) {
    const int n = 200, ndim = 211;
    Stored s = random_system(n, ndim, 7);
    Stored orig = s;
    std::vector<cplx> x(n), b(n);
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (auto& v : x) v = cplx(u(gen), u(gen));
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) b[i - 1] += orig.M(i, j) * x[j - 1];
    Factored f = factor(s);
    std::vector<cplx> got = solved(s, f, b);
    double err = 0, res = 0, bn = 0;
    for (int i = 1; i <= n; ++i) {
        cplx r = -b[i - 1];
        for (int j = 1; j <= n; ++j) r += orig.M(i, j) * got[j - 1];
        res = std::max(res, std::abs(r));
        bn = std::max(bn, std::abs(b[i - 1]));
        err = std::max(err, std::abs(got[i - 1] - x[i - 1]));
    }
    EXPECT_LT(res / bn, 1e-13);
    EXPECT_LT(err, 1e-10);
}

// The blocked elimination (panels, step groups, row tiles, threads) must give
// the same bits as the plain algorithm, for sizes that leave partial panels,
// groups and tiles, and for any number of threads.
TEST(Factr, BitwiseEqualToThePlainAlgorithmForAnyThreadCount) {
    struct Case {
        int n, ndim;
    } cases[] = {{5, 5}, {67, 70}, {333, 340}, {700, 700}};
    const int maxThreads = omp_get_max_threads();
    for (const Case& c : cases) {
        Stored ref = random_system(c.n, c.ndim, 100 + c.n);
        Stored orig = ref;
        std::vector<int> refIp(c.n);
        reference_factr(c.n, ref.a.data(), refIp.data(), c.ndim);
        for (int threads : {1, 3, maxThreads}) {
            omp_set_num_threads(threads);
            Stored s = orig;
            Factored f = factor(s);
            EXPECT_EQ(f.ip, refIp) << "n=" << c.n << " threads=" << threads;
            EXPECT_EQ(std::memcmp(s.a.data(), ref.a.data(), s.a.size() * sizeof(cplx)), 0)
                << "n=" << c.n << " threads=" << threads;
        }
        omp_set_num_threads(maxThreads);
    }
}

}  // namespace
}  // namespace zuv::solver
