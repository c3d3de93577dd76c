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
// Results do not depend on the number of threads.  Every piece of work is
// one computation on a grid fixed by the matrix order alone (panels of
// columns, tiles of rows), each a BLAS call made inside the parallel region,
// where the library runs sequentially (shared/blas.hpp), and each tile of
// the trailing matrix gets its updates in step order.  Which thread computes
// a piece, and when, changes nothing in its arithmetic.
//
// The pieces form a graph that the team goes through by priority
// (PanelElimination, below): the factorization of a panel is the critical
// path, so it comes first, and its own larger updates are shared with the
// team; the next panel's columns are brought up to date before the rest of
// the trailing matrix, and a panel is factored while the updates of the
// previous steps go on (four work arrays take turns).
#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "shared/blas.hpp"
#include "shared/fatal.hpp"
#include "solver/factor.hpp"
#include "solver/lu.hpp"
#include "solver/panel.hpp"
#include "solver/pieces.hpp"

namespace zuv::solver {

namespace {

using std::size_t;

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

// Storage for complex values, left unwritten (a trivially copyable type needs
// no construction; pages are committed where the work first writes them).
class WorkArray {
public:
    WorkArray() = default;
    explicit WorkArray(size_t n) : p_(static_cast<cplx*>(std::malloc(n * sizeof(cplx)))) {
        if (p_ == nullptr && n > 0) throw std::bad_alloc();
    }
    cplx* get() const { return p_.get(); }

private:
    struct Free {
        void operator()(cplx* p) const { std::free(p); }
    };
    std::unique_ptr<cplx, Free> p_;
};

// One right-looking elimination of the store matrix M (the system matrix
// transposed: store column c holds row c of the system), as a graph of
// pieces of work run by the whole team.  The columns of M are cut into the
// panels of the grid; panel p is also the strip of columns p, the unit of
// the dependences.  The pieces:
//   factor k     panel k factored in its work array W (four alternate), its
//                larger updates shared with the team as `panel` pieces of
//                rows, then its pivots recorded;
//   u12 k, p     the interchanges of panel k and the block of U on strip p
//                (p > k), after strip p has had every update of step k - 1;
//   update k,p,r the update of strip p by panel k for one tile of rows of M,
//                after u12 k, p; on strip k + 1 the tile then goes on into
//                panel k + 1's W, so that factor k + 1 finds it there;
//   store k      panel k put back into the store (only panel k's own store
//                rows are written, W only read, so it runs beside the rest).
// factor k + 1 waits for strip k + 1 to be brought up to date by panel k, and
// for step k - 2 to be over (panel k + 4 will reuse W of panel k, whose
// strip is written into it from step k + 3 on).  The team takes the ready
// pieces by priority: a panel's pieces and its factorization before
// anything else, then the pieces that bring the next panel's strip up to
// date (together the critical path), then earlier steps before later ones,
// and within a step strips from the left.  Each piece is one fixed computation on a grid
// fixed by the order alone (every tile gets its updates in step order), so
// which thread runs it, and when, changes nothing in the arithmetic.
class PanelElimination {
public:
    // A panel's updates are shared with the team from this inner dimension
    // on (the others are mostly busy with pieces of their own, and take the
    // panel's pieces only as they finish them).
    static constexpr int kSplitFrom = 16;

    PanelElimination(int n, cplx* a, long lda, int* ip, const BlockedTiling& g, PanelProgress& progress,
                     const Progress::Task* bar)
        : n_(n), a_(a), lda_(lda), ip_(ip), g_(g), ldw_(n), panels_((n + g.panel - 1) / g.panel),
          progress_(progress), bar_(bar), strip_left_(kBuffers * static_cast<size_t>(panels_), 0),
          step_left_(kBuffers, 0), state_(static_cast<size_t>(panels_), State::Waiting) {
        for (auto& w : wbuf_) w = WorkArray(static_cast<size_t>(n) * g.panel);
        for (auto& p : pbuf_) p.assign(static_cast<size_t>(g.panel), 0);
        team_.push({Kind::Factor, 0, 0, 0});
    }

    // Run by every thread of the team until the elimination is over (or
    // stopped at a zero pivot or an interruption).
    void work();

    bool singular() const { return singular_; }
    // Every panel factored, unless the elimination was stopped.
    bool complete() const {
        return team_.stopped() ||
               std::all_of(state_.begin(), state_.end(), [](State f) { return f == State::Factored; });
    }
    const std::vector<PivotNote>& notes() const { return notes_; }

private:
    // Steps whose counts are kept (a factorization waits for the step three
    // before it), and work arrays: one more, since the update of a panel's
    // strip writes it into its work array while that panel's step is on.
    static constexpr int kBuffers = 3;
    static constexpr int kArrays = kBuffers + 1;
    enum class Kind : unsigned char { Factor, Solve, Update, Store };
    enum class State : unsigned char { Waiting, Made, Factored };  // a panel's factorization
    struct Piece {
        Kind kind;
        int k, p, r0;
    };
    // Priority order: factorizations first, then the pieces that bring the
    // next panel's strip up to date for its factorization (the rest of the
    // critical path), then by step, strip, kind, tile.
    struct Later {
        static bool critical(const Piece& x) { return x.p == x.k + 1; }
        bool operator()(const Piece& x, const Piece& y) const {
            const bool fx = x.kind == Kind::Factor, fy = y.kind == Kind::Factor;
            if (fx != fy) return fy;
            const bool cx = critical(x), cy = critical(y);
            if (cx != cy) return cy;
            if (x.k != y.k) return x.k > y.k;
            if (x.p != y.p) return x.p > y.p;
            if (x.kind != y.kind) return x.kind > y.kind;
            return x.r0 > y.r0;
        }
    };

    int start(int k) const { return k * g_.panel; }
    int width(int k) const { return std::min(g_.panel, n_ - k * g_.panel); }
    cplx& A(long r, long c) const { return a_[r + c * lda_]; }
    cplx* w(int k) { return wbuf_[k % kArrays].get(); }
    int* piv(int k) { return pbuf_[k % kArrays].data(); }
    int& strip_left(int k, int p) { return strip_left_[static_cast<size_t>(k % kBuffers) * panels_ + p]; }
    int tiles(int k) const { return (n_ - start(k) - width(k) + g_.tile - 1) / g_.tile; }

    bool run(const Piece& x);
    void finished(const Piece& x, bool ok);  // (holds the team's lock)
    void push(const Piece& x) { team_.push(x); }
    void try_factor(int k);  // (holds the team's lock)

    bool load_and_factor(int k);
    void solve_u12(int k, int c0, int c1);
    void update(int k, int c0, int c1, int r0, int r1);
    void store_panel(int k);
    void copy_to_work(int k, int r0, int r1);

    int n_;
    cplx* a_;
    long lda_;
    int* ip_;
    BlockedTiling g_;
    int ldw_, panels_;
    PanelProgress& progress_;
    const Progress::Task* bar_;
    WorkArray wbuf_[kArrays];
    std::vector<int> pbuf_[kArrays];
    std::vector<PivotNote> notes_;  // (written by the factorizations, one at a time)

    PieceTeam<Piece, Later> team_;
    std::vector<int> strip_left_;  // update tiles of (step, strip) still to finish
    std::vector<int> step_left_;   // pieces of a step still to finish
    std::vector<State> state_;     // of each panel
    bool singular_ = false;
};

void PanelElimination::work() {
    auto run = [this](const Piece& x) { return this->run(x); };
    auto done = [this](const Piece& x, bool ok) { finished(x, ok); };
    team_.work(run, done);
}

bool PanelElimination::run(const Piece& x) {
    const int p0 = start(x.p), p1 = p0 + width(x.p);
    switch (x.kind) {
        case Kind::Factor: return load_and_factor(x.k);
        case Kind::Solve: solve_u12(x.k, p0, p1); break;
        case Kind::Update: update(x.k, p0, p1, x.r0, std::min(n_, x.r0 + g_.tile)); break;
        case Kind::Store: store_panel(x.k); break;
    }
    return true;
}

// Factorization k + 1 may start once strip k + 1 has had its update by panel
// k (or, for the first panel, at once) and step k - 2, whose W it takes
// over, is over.
void PanelElimination::try_factor(int k) {
    if (k >= panels_ || state_[k] != State::Waiting) return;
    if (k >= 1 && strip_left(k - 1, k) != 0) return;
    if (k >= kBuffers && step_left_[k % kBuffers] != 0) return;
    if (k >= 1 && state_[k - 1] != State::Factored) return;
    state_[k] = State::Made;
    push({Kind::Factor, k, 0, 0});
}

void PanelElimination::finished(const Piece& x, bool ok) {
    const int k = x.k;
    switch (x.kind) {
        case Kind::Factor: {
            if (!ok || (bar_ != nullptr && bar_->interrupted())) {
                singular_ = !ok;
                team_.stop();
                break;
            }
            state_[k] = State::Factored;
            progress_.panel_done(start(k), width(k), k + 1 == panels_);
            // Step k: the block of U of every strip whose updates of step
            // k - 1 are all done (the others follow as they finish), and the
            // panel back into the store.
            step_left_[k % kBuffers] = 1;
            for (int p = k + 1; p < panels_; ++p) {
                strip_left(k, p) = tiles(k);
                step_left_[k % kBuffers] += 1 + tiles(k);
                if (k == 0 || strip_left(k - 1, p) == 0) push({Kind::Solve, k, p, 0});
            }
            push({Kind::Store, k, 0, 0});
            try_factor(k + 1);
            break;
        }
        case Kind::Solve:
            --step_left_[k % kBuffers];
            for (int r0 = start(k) + width(k); r0 < n_; r0 += g_.tile) push({Kind::Update, k, x.p, r0});
            break;
        case Kind::Update:
            --step_left_[k % kBuffers];
            if (--strip_left(k, x.p) == 0) {
                // Strip p is up to date with panel k: the next step may go on
                // with it.
                if (x.p == k + 1) try_factor(k + 1);
                else if (state_[k + 1] == State::Factored) push({Kind::Solve, k + 1, x.p, 0});
            }
            break;
        case Kind::Store:
            --step_left_[k % kBuffers];
            break;
    }
    if (x.kind != Kind::Factor && step_left_[k % kBuffers] == 0) try_factor(k + kBuffers);
}

// Copies panel k of M (rows k0..n-1, its columns) into W and factors it.
// Returns false at an exactly zero pivot.
bool PanelElimination::load_and_factor(int k) {
    const int k0 = start(k), kb = width(k), m = n_ - k0;
    cplx* wk = w(k);
    // (the later panels were copied by the last updates of their strips)
    auto load = [&](int i0, int i1) { copy_to_work(k, k0 + i0, k0 + i1); };
    if (k == 0) team_.team_rows(0, m, kPanelRows, load);
    auto rows = [this](int r0, int r1, auto& f) { team_.team_rows(r0, r1, kPanelRows, f); };
    const bool ok = factor_panel(wk, ldw_, m, 0, kb, kb, piv(k), k0, notes_, rows, kSplitFrom);
    for (int j = 0; j < kb; ++j) ip_[k0 + j] = k0 + piv(k)[j] + 1;
    return ok;
}

// Puts factored panel k back into the store, then undoes on each column's
// multipliers the interchanges of the panel's later steps (latest first).
void PanelElimination::store_panel(int k) {
    const int k0 = start(k), kb = width(k), m = n_ - k0;
    const cplx* wk = w(k);
    const int* pk = piv(k);
    for (int i = 0; i < m; ++i) {
        cplx* dst = &A(k0, k0 + i);
        for (int j = 0; j < kb; ++j) dst[j] = wk[i + static_cast<size_t>(j) * ldw_];
    }
    // (row r of the panel, column j: A(k0 + j, k0 + r))
    undo_later_interchanges(&A(k0, k0), lda_, 1, kb, pk);
}

// The panel's interchanges and U12 for store rows c0..c1-1 (columns c0..c1-1
// of M).
void PanelElimination::solve_u12(int k, int c0, int c1) {
    const int k0 = start(k), kb = width(k);
    const int* pk = piv(k);
    for (int j = 0; j < kb; ++j) {
        const int r1 = k0 + j, r2 = k0 + pk[j];
        if (r1 != r2)
            for (int c = c0; c < c1; ++c) std::swap(A(c, r1), A(c, r2));
    }
    trsm('R', 'L', 'T', 'U', c1 - c0, kb, w(k), ldw_, &A(c0, k0), static_cast<int>(lda_));
}

// Copies rows r0..r1-1 of M in panel k's columns into its work array, as
// ordinary columns.
void PanelElimination::copy_to_work(int k, int r0, int r1) {
    const int k0 = start(k), kb = width(k);
    cplx* wk = w(k);
    for (int r = r0; r < r1; ++r) {
        const cplx* src = &A(k0, r);
        cplx* dst = wk + (r - k0);
        for (int j = 0; j < kb; ++j) dst[static_cast<size_t>(j) * ldw_] = src[j];
    }
}

// The trailing update of one tile: store rows c0..c1-1 (columns of M), store
// columns r0..r1-1 (rows of M): A(c, r) -= sum_j U12(j, c) L21(r, j).  The
// next panel's tiles, which have then had their last update before it is
// factored, go on into its work array at once.
void PanelElimination::update(int k, int c0, int c1, int r0, int r1) {
    const int k0 = start(k), kb = width(k);
    gemm('N', 'T', c1 - c0, r1 - r0, kb, kMinusOne, &A(c0, k0), static_cast<int>(lda_), w(k) + (r0 - k0), ldw_,
         kOne, &A(c0, r0), static_cast<int>(lda_));
    if (c0 == start(k + 1)) copy_to_work(k + 1, r0, r1);
}

}  // namespace

void BlockedLU::factor(int n, cplx* a, long lda_, int* ip, Report& rpt, const Progress::Task* bar) const {
    if (n <= 0) return;
    blas_in_regions();
    PanelProgress progress(bar, n);
    PanelElimination e(n, a, lda_, ip, grid(n), progress, bar);
#pragma omp parallel num_threads(blas_team())
    e.work();
    if (!e.complete()) throw std::logic_error("the blocked factorization ended with panels left");

    if (bar != nullptr) bar->checkpoint();
    for (const PivotNote& p : e.notes()) rpt.put(R"L(" ", "PIVOT(", I3, ")=", 1P, E16.8)L", p.step, p.dmax);
    if (e.singular()) {
        rpt.put(R"L(" ERROR - THE MATRIX IS SINGULAR: PIVOT", I5, " IS EXACTLY ZERO")L", e.notes().back().step);
        throw Fatal{};
    }
}

}  // namespace

// Wider panels make the update more efficient (a larger inner dimension per
// call) and the critical path longer; the grid grows with the order, and
// depends on it alone, never on the number of threads, so neither does the
// arithmetic of any element.
BlockedTiling blocked_tiling(int n) {
    if (n < 1500) return {64, 128};
    if (n < 2500) return {96, 192};
    if (n < 5000) return {112, 224};
    return {128, 256};
}

const DenseLU& blocked_lu() {
    static const BlockedLU lu;
    return lu;
}

std::unique_ptr<DenseLU> blocked_lu_on(const BlockedTiling& grid) { return std::make_unique<BlockedLU>(grid); }

}  // namespace zuv::solver
