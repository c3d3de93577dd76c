// LU factorization of the matrices held in memory.
#include "solver/factor.hpp"

#include "solver/lu.hpp"

namespace zuv::solver {

namespace {

class ColumnLU final : public DenseLU {
public:
    void factor(int n, cplx* a, long lda, int* ip, Report& rpt) const override {
        factr(n, a, ip, static_cast<int>(lda), nullptr, rpt);
    }
    void solve(int n, const cplx* a, long lda, const int* ip, cplx* b, long ldb, int nrh,
               cplx* work) const override {
        // Right-hand sides are solved one after another, so the same n values of work serve each
        // of them in turn.
        for (int h = 0; h < nrh; ++h) solver::solve(n, a, ip, b + h * ldb, static_cast<int>(lda), work);
    }
};

// The column algorithm below kBlockedFromOrder, the blocked one from there.
class DefaultLU final : public DenseLU {
public:
    void factor(int n, cplx* a, long lda, int* ip, Report& rpt) const override {
        (n < kBlockedFromOrder ? column_lu() : blocked_lu()).factor(n, a, lda, ip, rpt);
    }
    // Applies the same order test as factor: 767 goes to the column algorithm, 768 to the blocked
    // one, which itself hands a single right-hand side back to column_lu().
    void solve(int n, const cplx* a, long lda, const int* ip, cplx* b, long ldb, int nrh,
               cplx* work) const override {
        (n < kBlockedFromOrder ? column_lu() : blocked_lu()).solve(n, a, lda, ip, b, ldb, nrh, work);
    }
};

}  // namespace

const DenseLU& column_lu() {
    static const ColumnLU lu;
    return lu;
}

const DenseLU& default_lu() {
    static const DefaultLU lu;
    return lu;
}

void InMemoryLU::factor(MatrixStore& store, int n, int nmat, int* ip, Report& rpt) {
    const BlockView all = store.whole();
    // The matrices share the store's columns and lie one below another: with n = 100, matrix 2
    // starts at row offset 200 and its pivots at ip + 200. The cast forms the offset in long,
    // beyond the range of int.
    for (int m = 0; m < nmat; ++m) lu_->factor(n, all.a + static_cast<long>(m) * n, all.ld, ip + static_cast<long>(m) * n, rpt);
}

void InMemoryLU::solve(const MatrixStore& store, int n, int m, const int* ip, cplx* b, long ldb, int nrh) {
    // The work array only grows and is shared by successive calls, so concurrent solves need an
    // object each, as fresh() provides.
    if (static_cast<long>(work_.size()) < n) work_.resize(static_cast<std::size_t>(n));
    const BlockView all = store.whole();
    lu_->solve(n, all.a + static_cast<long>(m) * n, all.ld, ip + static_cast<long>(m) * n, b, ldb, nrh, work_.data());
}

}  // namespace zuv::solver
