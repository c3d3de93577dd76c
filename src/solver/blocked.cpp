// Blocked right-looking LU factorization with partial pivoting on level-3
// BLAS.
//
// The system matrix M is held transposed (M(i, j) at a(j, i)), so the
// columns of M are the rows of the store.  Panel by panel (a fixed number
// of columns of M):
//   1. the panel, M(k0:n, k0:k1), is copied into a work array W laid out as
//      ordinary columns and factored there (recursively: halves of the
//      panel, the right half brought up to date by ZTRSM and ZGEMM), with
//      the pivot rule of the column-by-column algorithm: the largest squared
//      magnitude among the candidate rows, ties to the later row;
//   2. the panel's row interchanges are applied to the columns of M to the
//      right of the panel, and the block row of U is found by a triangular
//      solve, U12 = L11^-1 M12 (ZTRSM);
//   3. the trailing matrix is updated, M22 = M22 - L21 U12 (ZGEMM);
//   4. the factored panel goes back into the store.
// The interchanges of a panel are not applied to the columns left of it, and
// within the panel they are undone on the earlier columns' multipliers
// before it goes back: the factored form is exactly that of the column
// algorithm (interchanges applied lazily), so the same substitution serves.
//
// Results do not depend on the number of threads.  Every piece of work is a
// tile of a grid fixed by the matrix order alone (rows of the store for the
// interchanges and the triangular solve, square tiles of the trailing matrix
// for the update), and every tile is one BLAS call made inside the parallel
// region, where the library runs sequentially (shared/blas.hpp).  Which thread computes a tile
// changes nothing in its arithmetic.
//
// Look-ahead: the trailing update first brings the next panel's columns up
// to date; that panel is then copied and factored by one task while the
// other tasks update the rest of the trailing matrix.  Two work arrays
// alternate, so a panel is factored while the previous one is still read.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "shared/blas.hpp"
#include "shared/fatal.hpp"
#include "solver/factor.hpp"
#include "solver/lu.hpp"
#include "solver/pivot.hpp"

extern "C" {
void zgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const zuv::cplx* alpha, const zuv::cplx* a, const int* lda, const zuv::cplx* b,
            const int* ldb, const zuv::cplx* beta, zuv::cplx* c, const int* ldc);
void ztrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
            const int* n, const zuv::cplx* alpha, const zuv::cplx* a, const int* lda, zuv::cplx* b,
            const int* ldb);
}

namespace zuv::solver {

namespace {

using std::size_t;

// The grid of the work: the columns of M per panel (the inner dimension of
// the update), the side of a tile of the trailing update, and the rows of the
// store per tile of the interchanges and ZTRSM.  Narrower panels and smaller
// tiles keep all cores busy to the end on matrices of a few thousand
// unknowns, at some cost in BLAS efficiency per call; larger ones pay off
// from about 3000.  The grid depends on the order alone, never on the number
// of threads, so the arithmetic of every element does not either
// (blocked_tiling, below).
constexpr int kPanelSplitFrom = 12;   // inner dimension from which a panel update is tiled
constexpr int kPanelRowTile = 384;    // rows per tile of a panel update

const cplx kOne{1.0, 0.0}, kMinusOne{-1.0, 0.0};

void gemm(char ta, char tb, int m, int n, int k, const cplx& alpha, const cplx* a, int lda, const cplx* b,
          int ldb, const cplx& beta, cplx* c, int ldc) {
    if (m <= 0 || n <= 0 || k <= 0) return;
    zgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}

void trsm(char side, char uplo, char ta, char diag, int m, int n, const cplx* a, int lda, cplx* b, int ldb) {
    if (m <= 0 || n <= 0) return;
    ztrsm_(&side, &uplo, &ta, &diag, &m, &n, &kOne, a, &lda, b, &ldb);
}

// A pivot step met a small or a zero pivot: its step number (1-based, of
// the whole matrix) and squared magnitude, in the order met.
struct PivotNote {
    int step;
    double dmax;
};

// Factors the panel W (m rows, columns c0..c1-1 of its kb columns, leading
// dimension ldw): rows c0..m-1 of those columns are the candidates.  Row
// interchanges are applied to all kb columns of W.  piv[j] is the row (of W)
// chosen at step j.  Returns false at an exactly zero pivot (the step is
// noted and nothing further is done).
bool factor_panel(cplx* w, int ldw, int m, int c0, int c1, int kb, int* piv, int step0,
                  std::vector<PivotNote>& notes) {
    auto W = [&](int i, int j) -> cplx& { return w[i + static_cast<size_t>(j) * ldw]; };
    if (c1 - c0 == 1) {
        const int j = c0;
        cplx* col = &W(0, j);
        double dmax = 0.0;
        const int p = pivot_row(col, j, m, dmax);
        piv[j] = p;
        if (p != j)
            for (int c = 0; c < kb; ++c) std::swap(W(j, c), W(p, c));
        if (dmax < 1.0e-10) notes.push_back({step0 + j + 1, dmax});
        if (dmax == 0.0) return false;
        scale_by_pivot(col, j, m);
        return true;
    }
    const int mid = c0 + (c1 - c0) / 2;
    if (!factor_panel(w, ldw, m, c0, mid, kb, piv, step0, notes)) return false;
    // Right half: U12 = L11^-1 W12, then W22 = W22 - L21 U12, the latter by
    // tiles of rows given to other threads when the half is wide enough to
    // be worth it (the panel is on the critical path of the factorization).
    trsm('L', 'L', 'N', 'U', mid - c0, c1 - mid, &W(c0, c0), ldw, &W(c0, mid), ldw);
    const int rows = m - mid;
    if (mid - c0 >= kPanelSplitFrom && rows > kPanelRowTile) {
        for (int r0 = mid; r0 < m; r0 += kPanelRowTile) {
            const int nr = std::min(kPanelRowTile, m - r0);
#pragma omp task firstprivate(r0, nr)
            gemm('N', 'N', nr, c1 - mid, mid - c0, kMinusOne, &W(r0, c0), ldw, &W(c0, mid), ldw, kOne, &W(r0, mid),
                 ldw);
        }
#pragma omp taskwait
    } else {
        gemm('N', 'N', rows, c1 - mid, mid - c0, kMinusOne, &W(mid, c0), ldw, &W(c0, mid), ldw, kOne,
             &W(mid, mid), ldw);
    }
    return factor_panel(w, ldw, m, mid, c1, kb, piv, step0, notes);
}

class BlockedLU final : public DenseLU {
public:
    BlockedLU() = default;
    explicit BlockedLU(const BlockedTiling& grid) : grid_(grid), fixed_(true) {}
    void factor(int n, cplx* a, long lda, int* ip, Report& rpt) const override { factor(n, a, lda, ip, rpt, nullptr); }
    void factor(int n, cplx* a, long lda, int* ip, Report& rpt, const Progress::Task* bar) const override;
    // One right-hand side by the column algorithm's substitution; several
    // by blocks, on level-3 BLAS.
    void solve(int n, const cplx* a, long lda, const int* ip, cplx* b, long ldb, int nrh,
               cplx* work) const override {
        if (nrh < kBlockedSolveFrom) column_lu().solve(n, a, lda, ip, b, ldb, nrh, work);
        else solve_blocked(n, a, lda, ip, b, ldb, nrh);
    }

private:
    static constexpr int kBlockedSolveFrom = 2;
    BlockedTiling grid_{};
    bool fixed_ = false;
    BlockedTiling grid(int n) const { return fixed_ ? grid_ : blocked_tiling(n); }
    void solve_blocked(int n, const cplx* a, long lda, const int* ip, cplx* b, long ldb, int nrh) const;
};

// Substitution for nrh right-hand sides.  Forward, panel by panel as the
// factorization went: the panel's multipliers are copied out with the
// panel's own interchanges applied to them (the form they had when the
// trailing matrix was updated), the panel's interchanges are applied to the
// right-hand sides, then y1 = L11^-1 b1 (ZTRSM) and b2 = b2 - L21 y1 (ZGEMM).
// Backward, U x = y panel by panel from the last: x2 = U22^-1 y2 (ZTRSM on
// the upper factor, which the store holds as its lower triangle), then
// y1 = y1 - U12 x2 (ZGEMM).  The right-hand sides are split into groups of a
// fixed number of columns and the updates into tiles of a fixed number of
// rows; each piece is one BLAS call inside the parallel region, on a grid
// fixed by the order and the number of right-hand sides alone.
void BlockedLU::solve_blocked(int n, const cplx* a, long lda_, const int* ip, cplx* b, long ldb_, int nrh) const {
    if (n <= 0 || nrh <= 0) return;
    blas_in_regions();
    constexpr int kGroup = 32;     // right-hand sides per group
    constexpr int kSolveRows = 256;  // rows per tile of an update
    const int lda = static_cast<int>(lda_), ldb = static_cast<int>(ldb_);
    const int ngroup = (nrh + kGroup - 1) / kGroup;
    const int ldw = n;
    const int kPanel = grid(n).panel;
    std::vector<cplx> wbuf(static_cast<size_t>(ldw) * kPanel);
    cplx* w = wbuf.data();
    auto group = [&](int g, int& nh) {
        nh = std::min(kGroup, nrh - g * kGroup);
        return b + static_cast<size_t>(g) * kGroup * ldb_;
    };
#pragma omp parallel num_threads(blas_team())
    {
        for (int k0 = 0; k0 < n; k0 += kPanel) {
            const int kb = std::min(kPanel, n - k0), m = n - k0;
#pragma omp for schedule(static)
            for (int i = 0; i < m; ++i) {
                const cplx* src = a + k0 + static_cast<size_t>(k0 + i) * lda_;
                for (int j = 0; j < kb; ++j) w[i + static_cast<size_t>(j) * ldw] = src[j];
            }
#pragma omp single
            for (int s = 1; s < kb; ++s) {
                const int p = ip[k0 + s] - 1 - k0;
                if (p != s)
                    for (int j = 0; j < s; ++j)
                        std::swap(w[s + static_cast<size_t>(j) * ldw], w[p + static_cast<size_t>(j) * ldw]);
            }
#pragma omp for schedule(dynamic, 1)
            for (int g = 0; g < ngroup; ++g) {
                int nh;
                cplx* bg = group(g, nh);
                for (int h = 0; h < nh; ++h) {
                    cplx* bh = bg + static_cast<size_t>(h) * ldb_;
                    for (int j = 0; j < kb; ++j) std::swap(bh[k0 + j], bh[ip[k0 + j] - 1]);
                }
                trsm('L', 'L', 'N', 'U', kb, nh, w, ldw, bg + k0, ldb);
            }
            const int rows = m - kb, ntile = (rows + kSolveRows - 1) / kSolveRows;
#pragma omp for collapse(2) schedule(dynamic, 1)
            for (int g = 0; g < ngroup; ++g)
                for (int t = 0; t < ntile; ++t) {
                    int nh;
                    cplx* bg = group(g, nh);
                    const int r0 = kb + t * kSolveRows, nr = std::min(kSolveRows, m - r0);
                    gemm('N', 'N', nr, nh, kb, kMinusOne, w + r0, ldw, bg + k0, ldb, kOne, bg + k0 + r0, ldb);
                }
        }
        const int npanel = (n + kPanel - 1) / kPanel;
        for (int k = npanel - 1; k >= 0; --k) {
            const int p0 = k * kPanel, pb = std::min(kPanel, n - p0);
#pragma omp for schedule(dynamic, 1)
            for (int g = 0; g < ngroup; ++g) {
                int nh;
                cplx* bg = group(g, nh);
                trsm('L', 'L', 'T', 'N', pb, nh, a + p0 + static_cast<size_t>(p0) * lda_, lda, bg + p0, ldb);
            }
            // y(0:p0) -= U(0:p0, panel) x(panel); U(r, panel) is the store's
            // rows of the panel in column r.
            const int ntile = (p0 + kSolveRows - 1) / kSolveRows;
#pragma omp for collapse(2) schedule(dynamic, 1)
            for (int g = 0; g < ngroup; ++g)
                for (int t = 0; t < ntile; ++t) {
                    int nh;
                    cplx* bg = group(g, nh);
                    const int r0 = t * kSolveRows, nr = std::min(kSolveRows, p0 - r0);
                    gemm('T', 'N', nr, nh, pb, kMinusOne, a + p0 + static_cast<size_t>(r0) * lda_, lda, bg + p0, ldb,
                         kOne, bg + r0, ldb);
                }
        }
    }
}

namespace {

// The progress bar's share of each panel: the elimination step of column j
// updates the (n - j)^2 elements below and right of it, so a panel's share
// of the work is the sum of that over its columns; the bar counts the units
// of factr_work, scaled to those shares.
class PanelProgress {
public:
    PanelProgress(const Progress::Task* bar, int n) : bar_(bar), n_(n) {
        if (bar_ == nullptr) return;
        units_ = factr_work(n);
        for (int j = 0; j < n; ++j) weight_ += static_cast<double>(n - j) * (n - j);
    }
    void panel_done(int k0, int kb, bool last) {
        if (bar_ == nullptr) return;
        for (int j = k0; j < k0 + kb; ++j) done_ += static_cast<double>(n_ - j) * (n_ - j);
        const std::int64_t now = last ? units_ : static_cast<std::int64_t>(units_ * (done_ / weight_));
        bar_->advance(now - counted_);
        counted_ = now;
    }

private:
    const Progress::Task* bar_;
    int n_;
    std::int64_t units_ = 0, counted_ = 0;
    double weight_ = 0.0, done_ = 0.0;
};

// One right-looking elimination of the store matrix M (the system matrix
// transposed: store column c holds row c of the system) by panels of the
// grid: the state its steps share.  Panel k is copied into W (the buffer of
// its parity) as ordinary columns, factored there, and put back while the
// next panel's work goes on.
class PanelElimination {
public:
    PanelElimination(int n, cplx* a, long lda, int* ip, const BlockedTiling& g)
        : n_(n), a_(a), lda_(lda), ip_(ip), g_(g), ldw_(n),
          wbuf_{std::vector<cplx>(static_cast<size_t>(n) * g.panel), std::vector<cplx>(static_cast<size_t>(n) * g.panel)},
          pbuf_{std::vector<int>(g.panel), std::vector<int>(g.panel)} {}

    int panels() const { return (n_ + g_.panel - 1) / g_.panel; }
    int start(int k) const { return k * g_.panel; }
    int width(int k) const { return std::min(g_.panel, n_ - k * g_.panel); }
    bool singular() const { return singular_.load(std::memory_order_relaxed); }
    const std::vector<PivotNote>& notes() const { return notes_; }

    void load_and_factor(int k);
    void step(int k);
    void store_panel(int k);

private:
    cplx& A(long r, long c) const { return a_[r + c * lda_]; }
    void interchange_and_solve_u12(int k);
    void update(int k, int c0, int c1);

    int n_;
    cplx* a_;
    long lda_;
    int* ip_;
    BlockedTiling g_;
    int ldw_;
    std::vector<cplx> wbuf_[2];
    std::vector<int> pbuf_[2];
    std::vector<PivotNote> notes_;
    std::atomic<bool> singular_{false};
};

// Copies panel k of M (rows k0..n-1, its columns) into W and factors it.
void PanelElimination::load_and_factor(int k) {
    const int k0 = start(k), kb = width(k), m = n_ - k0;
    cplx* w = wbuf_[k % 2].data();
    for (int i = 0; i < m; ++i) {
        const cplx* src = &A(k0, k0 + i);
        for (int j = 0; j < kb; ++j) w[i + static_cast<size_t>(j) * ldw_] = src[j];
    }
    if (!factor_panel(w, ldw_, m, 0, kb, kb, pbuf_[k % 2].data(), k0, notes_))
        singular_.store(true, std::memory_order_relaxed);
    for (int j = 0; j < kb; ++j) ip_[k0 + j] = k0 + pbuf_[k % 2][j] + 1;
}

// Puts factored panel k back into the store, then undoes on each column's
// multipliers the interchanges of the panel's later steps (latest first).
// Only the panel's own rows of the store are written, and W is only read,
// so this runs beside the trailing update.
void PanelElimination::store_panel(int k) {
    const int k0 = start(k), kb = width(k), m = n_ - k0;
    const cplx* w = wbuf_[k % 2].data();
    const int* piv = pbuf_[k % 2].data();
    for (int i = 0; i < m; ++i) {
        cplx* dst = &A(k0, k0 + i);
        for (int j = 0; j < kb; ++j) dst[j] = w[i + static_cast<size_t>(j) * ldw_];
    }
    for (int s = kb - 1; s >= 1; --s)
        if (piv[s] != s)
            for (int j = 0; j < s; ++j) std::swap(A(k0 + j, k0 + s), A(k0 + j, k0 + piv[s]));
}

// The panel's interchanges and U12 by tiles of store rows (columns k1..n-1
// of M), one task a tile.
void PanelElimination::interchange_and_solve_u12(int k) {
    const int k0 = start(k), kb = width(k), k1 = k0 + kb;
    const cplx* w = wbuf_[k % 2].data();
    const int* piv = pbuf_[k % 2].data();
    for (int c0 = k1; c0 < n_; c0 += g_.rowtile) {
        const int c1 = std::min(n_, c0 + g_.rowtile);
#pragma omp task firstprivate(c0, c1)
        {
            for (int j = 0; j < kb; ++j) {
                const int r1 = k0 + j, r2 = k0 + piv[j];
                if (r1 != r2)
                    for (int c = c0; c < c1; ++c) std::swap(A(c, r1), A(c, r2));
            }
            trsm('R', 'L', 'T', 'U', c1 - c0, kb, w, ldw_, &A(c0, k0), static_cast<int>(lda_));
        }
    }
#pragma omp taskwait
}

// Trailing update of store rows c0..c1-1 (columns of M) by tiles of store
// columns r (rows of M): A(c, r) -= sum_j U12(j, c) L21(r, j), one task a tile.
void PanelElimination::update(int k, int c0, int c1) {
    const int k0 = start(k), kb = width(k), k1 = k0 + kb;
    const cplx* w = wbuf_[k % 2].data();
    const int lda = static_cast<int>(lda_);
    for (int r0 = k1; r0 < n_; r0 += g_.tile) {
        const int r1 = std::min(n_, r0 + g_.tile);
#pragma omp task firstprivate(c0, c1, r0, r1)
        gemm('N', 'T', c1 - c0, r1 - r0, kb, kMinusOne, &A(c0, k0), lda, w + (r0 - k0), ldw_, kOne, &A(c0, r0), lda);
    }
}

// The elimination step of panel k (panel k already factored in W): its
// interchanges and U12, the update of the next panel's rows first, then the
// next panel factored by one task (look-ahead) while the others finish the
// update, and panel k put back.
void PanelElimination::step(int k) {
    const int k1 = start(k) + width(k);
    if (k1 < n_) {
        interchange_and_solve_u12(k);
        const int kb2 = width(k + 1);
        update(k, k1, k1 + kb2);
#pragma omp taskwait
#pragma omp task
        load_and_factor(k + 1);
        for (int c0 = k1 + kb2; c0 < n_; c0 += g_.tile) update(k, c0, std::min(n_, c0 + g_.tile));
    }
#pragma omp task
    store_panel(k);
#pragma omp taskwait
}

}  // namespace

void BlockedLU::factor(int n, cplx* a, long lda_, int* ip, Report& rpt, const Progress::Task* bar) const {
    if (n <= 0) return;
    blas_in_regions();
    PanelElimination e(n, a, lda_, ip, grid(n));
    PanelProgress progress(bar, n);
#pragma omp parallel num_threads(blas_team())
#pragma omp single
    {
        e.load_and_factor(0);
        // (an interrupted run leaves the elimination between two panels)
        for (int k = 0; k < e.panels() && !e.singular() && !(bar && bar->interrupted()); ++k) {
            e.step(k);
            progress.panel_done(e.start(k), e.width(k), k + 1 == e.panels());
        }
    }

    if (bar != nullptr) bar->checkpoint();
    for (const PivotNote& p : e.notes()) rpt.put(R"L(" ", "PIVOT(", I3, ")=", 1P, E16.8)L", p.step, p.dmax);
    if (e.singular()) {
        rpt.put(R"L(" ERROR - THE MATRIX IS SINGULAR: PIVOT", I5, " IS EXACTLY ZERO")L", e.notes().back().step);
        throw Fatal{};
    }
}

}  // namespace

BlockedTiling blocked_tiling(int n) { return n < 3000 ? BlockedTiling{64, 128, 128} : BlockedTiling{80, 160, 320}; }

const DenseLU& blocked_lu() {
    static const BlockedLU lu;
    return lu;
}

std::unique_ptr<DenseLU> blocked_lu_on(const BlockedTiling& grid) { return std::make_unique<BlockedLU>(grid); }

}  // namespace zuv::solver
