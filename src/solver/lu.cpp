// LU factorization with partial pivoting, and substitution.
//
// The moment-method matrix is dense, complex and not Hermitian, so it is
// factored by Gaussian elimination with partial pivoting: M = P L U with L
// unit lower triangular and U upper triangular, both held in place of M.
//
// The elimination is left-looking (column by column): column r of M is first
// brought up to date with every earlier elimination step, then its pivot is
// chosen among the rows r..n (largest squared magnitude, ties to the later
// row) and its multipliers are formed.  Row interchanges are applied lazily:
// the multipliers of earlier columns stay where they were computed, and the
// substitution replays the interchanges in the same order.
//
// Storage.  The fill writes the matrix transposed: element (i, j) of the
// system (equation i, variable j) is held at a(j, i), column-major with
// leading dimension ndim, so that one stored column is one equation.  The
// elimination wants the columns of M contiguous, so factr transposes the
// leading n x n part in place, works on contiguous columns, and transposes
// back.  The transposes are O(n^2) data moves and change no value.
//
// Arithmetic order.  Each element of column r receives the steps j = 1..r-1
// in increasing order, each step being d(i) = d(i) - M(i,j) t with the
// complex product formed as (ar tr - ai ti, ar ti + ai tr).  The loops below
// are arranged for the cache (several columns at once, several steps at
// once, rows in tiles, columns spread over threads) but every element sees
// exactly this sequence of roundings, so the factors are bitwise the same
// for any arrangement and any number of threads.
#include "solver/lu.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "shared/fatal.hpp"
#include "solver/pivot.hpp"

namespace zuv::solver {

namespace {

using std::size_t;

// Exchanges a(i, j) and a(j, i) for i, j < n, in square tiles so that both
// the row and the column side stay in cache.
void transpose_square(cplx* a, int n, size_t ndim) {
    constexpr int T = 32;
    for (int jb = 0; jb < n; jb += T) {
        const int je = std::min(jb + T, n);
        for (int ib = jb; ib < n; ib += T) {
            const int ie = std::min(ib + T, n);
            for (int j = jb; j < je; ++j)
                for (int i = (ib == jb ? j + 1 : ib); i < ie; ++i)
                    std::swap(a[i + j * ndim], a[j + i * ndim]);
        }
    }
}

// x(i) = x(i) - l1(i) t1 - l2(i) t2 - ... for i < len: the G elimination
// steps of one group applied in order to rows that no step of the group
// interchanges.  Complex values as (re, im) pairs of doubles.
template <int G>
inline void update_rows(double* __restrict x, const double* const* l, long len, const double* tr,
                        const double* ti) {
    for (long i = 0; i < len; ++i) {
        double xr = x[2 * i], xi = x[2 * i + 1];
        for (int g = 0; g < G; ++g) {
            const double lr = l[g][2 * i], li = l[g][2 * i + 1];
            xr = xr - (lr * tr[g] - li * ti[g]);
            xi = xi - (lr * ti[g] + li * tr[g]);
        }
        x[2 * i] = xr;
        x[2 * i + 1] = xi;
    }
}

}  // namespace

// The row pass is where the time goes; on x86-64 it is also compiled for
// AVX2 and the wider version is chosen at run time where the processor has
// it.  Both do the same IEEE operations on each element (no contraction into
// fused multiply-adds), so the results do not depend on the choice.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void update_rows_n(int g, double* x, const double* const* l, long len, const double* tr,
                   const double* ti) {
    switch (g) {
        case 4: update_rows<4>(x, l, len, tr, ti); break;
        case 3: update_rows<3>(x, l, len, tr, ti); break;
        case 2: update_rows<2>(x, l, len, tr, ti); break;
        default: update_rows<1>(x, l, len, tr, ti); break;
    }
}

namespace {

constexpr int kCols = 4;      // columns brought up to date together (reuse of the L columns)
constexpr int kSteps = 4;     // elimination steps applied in one pass over the rows
constexpr long kTile = 256;   // rows per tile (kSteps L segments of a tile stay in L1)
constexpr int kPanel = 128;   // columns of a panel; the panel's columns are independent
                              // of one another for all steps before the panel

// Applies the elimination steps jlo..jhi-1 (0-based) to the columns c0..c1-1
// of the working matrix A (column-major, the transposed store), exactly as
// the column-by-column algorithm does: for each step j in turn,
//   p = ip(j); t = A(p, c); A(p, c) = A(j, c); A(j, c) = t;
//   A(i, c) = A(i, c) - A(i, j) t  for i = j + 1..n - 1.
// Steps are taken kSteps at a time: the few rows that the group's
// interchanges touch (rows j of the group and their pivot rows) are run
// through the steps one by one, which yields the group's t values; every
// other row below the group then receives the group's updates in step order
// in one pass.  Both kinds of row see the same sequence of operations as in
// the one-step-at-a-time loop.
void apply_steps(cplx* a, int n, size_t ndim, const int* ip, int jlo, int jhi, int c0, int c1) {
    for (int cb = c0; cb < c1; cb += kCols) {
        const int nc = std::min(kCols, c1 - cb);
        for (int j0 = jlo; j0 < jhi; j0 += kSteps) {
            const int g = std::min(kSteps, jhi - j0);
            const int j1 = j0 + g;
            // Rows from j1 on that the group's interchanges touch (its pivot
            // rows); rows j0..j1-1 are the group's own rows.
            int special[kSteps];
            int ns = 0;
            for (int s = 0; s < g; ++s) {
                const int p = ip[j0 + s] - 1;
                if (p >= j1 && std::find(special, special + ns, p) == special + ns) special[ns++] = p;
            }
            double tr[kCols][kSteps], ti[kCols][kSteps];
            cplx saved[kCols][kSteps];
            for (int k = 0; k < nc; ++k) {
                cplx* col = a + static_cast<size_t>(cb + k) * ndim;
                // The group's steps on its own rows and on the interchanged rows.
                for (int s = 0; s < g; ++s) {
                    const int j = j0 + s;
                    const int p = ip[j] - 1;
                    const cplx t = col[p];
                    col[p] = col[j];
                    col[j] = t;
                    tr[k][s] = t.real();
                    ti[k][s] = t.imag();
                    const cplx* lj = a + static_cast<size_t>(j) * ndim;
                    auto step = [&](int i) {
                        const double lr = lj[i].real(), li = lj[i].imag();
                        col[i] = cplx(col[i].real() - (lr * t.real() - li * t.imag()),
                                      col[i].imag() - (lr * t.imag() + li * t.real()));
                    };
                    for (int i = j + 1; i < j1; ++i) step(i);
                    for (int q = 0; q < ns; ++q) step(special[q]);
                }
                for (int q = 0; q < ns; ++q) saved[k][q] = col[special[q]];
            }
            // All other rows below the group: the group's steps in one pass.
            const double* l[kSteps];
            for (int s = 0; s < g; ++s)
                l[s] = reinterpret_cast<const double*>(a + static_cast<size_t>(j0 + s) * ndim);
            for (long i0 = j1; i0 < n; i0 += kTile) {
                const long len = std::min<long>(kTile, n - i0);
                const double* lt[kSteps];
                for (int s = 0; s < g; ++s) lt[s] = l[s] + 2 * i0;
                for (int k = 0; k < nc; ++k) {
                    double* x = reinterpret_cast<double*>(a + static_cast<size_t>(cb + k) * ndim) + 2 * i0;
                    update_rows_n(g, x, lt, len, tr[k], ti[k]);
                }
            }
            // The pass also swept the interchanged rows; put back their values.
            for (int k = 0; k < nc; ++k) {
                cplx* col = a + static_cast<size_t>(cb + k) * ndim;
                for (int q = 0; q < ns; ++q) col[special[q]] = saved[k][q];
            }
        }
    }
}

}  // namespace

void factr(int n, cplx* a, int* ip, int ndim, cplx* /*d*/, Report& rpt) {
    // The working column d of the column-by-column algorithm is the column of
    // the transposed matrix itself: a value leaves d only into the place of
    // the factor that it becomes (the pivot and upper values at rows <= r,
    // the multipliers below), so the elimination runs in place.
    if (n <= 0) return;
    const size_t ld = static_cast<size_t>(ndim);
    transpose_square(a, n, ld);

    for (int r0 = 0; r0 < n; r0 += kPanel) {
        const int r1 = std::min(r0 + kPanel, n);
        // Every column of the panel receives the steps of all earlier panels;
        // the columns do not depend on one another for these steps.
        if (r0 > 0) {
            const int nchunks = (r1 - r0 + kCols - 1) / kCols;
#pragma omp parallel for schedule(dynamic, 1) if (static_cast<long>(n) * r0 >= 65536L)
            for (int ch = 0; ch < nchunks; ++ch) {
                const int c0 = r0 + ch * kCols;
                apply_steps(a, n, ld, ip, 0, r0, c0, std::min(c0 + kCols, r1));
            }
        }
        // Within the panel, column by column.
        for (int r = r0; r < r1; ++r) {
            cplx* col = a + static_cast<size_t>(r) * ld;
            apply_steps(a, n, ld, ip, r0, r, r, r + 1);

            // Pivot: the largest squared magnitude among rows r..n-1, ties to the later row.
            double dmax = 0.0;
            const int piv = pivot_row(col, r, n, dmax);
            ip[r] = piv + 1;
            std::swap(col[r], col[piv]);

            if (dmax == 0.0) {
                // The whole column below the diagonal is zero: the matrix is
                // singular and no factor exists.  Report and stop rather than
                // carry infinities into the currents.
                rpt.put(R"L(" ", "PIVOT(", I3, ")=", 1P, E16.8)L", r + 1, dmax);
                rpt.put(R"L(" ERROR - THE MATRIX IS SINGULAR: PIVOT", I5, " IS EXACTLY ZERO")L", r + 1);
                transpose_square(a, n, ld);
                throw Fatal{};
            }
            scale_by_pivot(col, r, n);
            if (dmax < 1.0e-10) rpt.put(R"L(" ", "PIVOT(", I3, ")=", 1P, E16.8)L", r + 1, dmax);
        }
    }
    transpose_square(a, n, ld);
}

void solve(int n, const cplx* a, const int* ip, cplx* b, int ndim, cplx* d) {
    // M(i, j) is held at a(j, i): row i of M is the stored column i.
    const size_t ld = static_cast<size_t>(ndim);
    // Forward: L y = P b, replaying the interchanges in the order of factr.
    for (int i = 0; i < n; ++i) {
        const int p = ip[i] - 1;
        const cplx y = b[p];
        b[p] = b[i];
        d[i] = y;
        const double yr = y.real(), yi = y.imag();
        for (int j = i + 1; j < n; ++j) {
            const cplx m = a[i + static_cast<size_t>(j) * ld];
            b[j] = cplx(b[j].real() - (m.real() * yr - m.imag() * yi),
                        b[j].imag() - (m.real() * yi + m.imag() * yr));
        }
    }
    // Backward: U x = y, one row of U (a contiguous stored column) at a time.
    for (int i = n - 1; i >= 0; --i) {
        const cplx* row = a + static_cast<size_t>(i) * ld;
        double sr = 0.0, si = 0.0;
        for (int j = i + 1; j < n; ++j) {
            const double mr = row[j].real(), mi = row[j].imag();
            const double br = b[j].real(), bi = b[j].imag();
            sr = sr + (mr * br - mi * bi);
            si = si + (mr * bi + mi * br);
        }
        const double wr = d[i].real() - sr, wi = d[i].imag() - si;
        const double pr = row[i].real(), pi = row[i].imag();
        const double den = pr * pr + pi * pi;
        // (w / pivot) as w times the conjugate of the pivot, over its squared magnitude.
        b[i] = cplx((wr * pr + wi * pi) / den, (wi * pr - wr * pi) / den);
    }
}

}  // namespace zuv::solver
