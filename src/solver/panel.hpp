// The factorization of a tall panel with partial pivoting, shared by the
// blocked elimination in memory and the one on scratch files, and the
// level-3 BLAS calls both make.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "shared/matstore.hpp"
#include "solver/pivot.hpp"

extern "C" {
void zgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const zuv::cplx* alpha, const zuv::cplx* a, const int* lda, const zuv::cplx* b, const int* ldb,
            const zuv::cplx* beta, zuv::cplx* c, const int* ldc);
void ztrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m, const int* n,
            const zuv::cplx* alpha, const zuv::cplx* a, const int* lda, zuv::cplx* b, const int* ldb);
}

namespace zuv::solver {

inline const cplx kOne{1.0, 0.0}, kMinusOne{-1.0, 0.0};

// C = alpha op(A) op(B) + beta C; nothing for an empty product.
inline void gemm(char ta, char tb, int m, int n, int k, const cplx& alpha, const cplx* a, int lda, const cplx* b,
                 int ldb, const cplx& beta, cplx* c, int ldc) {
    if (m <= 0 || n <= 0 || k <= 0) return;
    zgemm_(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}

// B = op(A)^-1 B (side 'L') or B op(A)^-1 (side 'R'), A triangular.
inline void trsm(char side, char uplo, char ta, char diag, int m, int n, const cplx* a, int lda, cplx* b, int ldb) {
    if (m <= 0 || n <= 0) return;
    ztrsm_(&side, &uplo, &ta, &diag, &m, &n, &kOne, a, &lda, b, &ldb);
}

// A panel's own updates are shared with other threads by pieces of this
// many rows (the panel is the critical path).
constexpr int kPanelRows = 256;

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
// noted and nothing further is done).  The update of the right half's rows
// goes through `rows(r0, r1, f)`, which calls f on pieces of the row range
// r0..r1-1 (on other threads, if it will) for halves of at least `split`
// columns; the recursion's halves are fixed by the panel's width alone.
template <class Rows>
bool factor_panel(cplx* w, int ldw, int m, int c0, int c1, int kb, int* piv, int step0,
                  std::vector<PivotNote>& notes, Rows& rows, int split) {
    auto W = [&](int i, int j) -> cplx& { return w[i + static_cast<std::size_t>(j) * ldw]; };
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
    if (!factor_panel(w, ldw, m, c0, mid, kb, piv, step0, notes, rows, split)) return false;
    // Right half: U12 = L11^-1 W12, then W22 = W22 - L21 U12.
    trsm('L', 'L', 'N', 'U', mid - c0, c1 - mid, &W(c0, c0), ldw, &W(c0, mid), ldw);
    auto update = [&](int r0, int r1) {
        gemm('N', 'N', r1 - r0, c1 - mid, mid - c0, kMinusOne, &W(r0, c0), ldw, &W(c0, mid), ldw, kOne, &W(r0, mid),
             ldw);
    };
    if (mid - c0 >= split) rows(mid, m, update);
    else update(mid, m);
    return factor_panel(w, ldw, m, mid, c1, kb, piv, step0, notes, rows, split);
}

// Brings a factored panel of w columns into the lazy form: the
// interchanges of its later steps undone on each column's multipliers
// (latest first).  Element (row r, column j) of the panel, counted from its
// first step, is at p[r * rs + j * cs]; piv[s] is step s's pivot row, in the
// same count.
inline void undo_later_interchanges(cplx* p, long rs, long cs, int w, const int* piv) {
    for (int s = w - 1; s >= 1; --s)
        if (piv[s] != s)
            for (int j = 0; j < s; ++j) std::swap(p[s * rs + j * cs], p[piv[s] * rs + j * cs]);
}

}  // namespace zuv::solver
