// LU factorization of the matrices held in memory.
//
// DenseLU is one algorithm for one dense matrix in the transposed storage of
// the fill (system element (i, j) at a(j, i)), factored in place.  The
// factored form is the same for every algorithm: the upper factor and the
// multipliers of the unit lower factor in place of the matrix, the pivot
// rows in ip, the interchanges applied lazily (a column's multipliers stay
// where they stood when its step was taken), so any algorithm's factors can
// be solved by any algorithm's substitution.
//
// column_lu() is the column-by-column elimination (factr / solve), the
// reference; blocked_lu() the blocked elimination on level-3 BLAS, whose
// factors agree with it to rounding (and whose pivots are the same wherever
// no two candidates lie within rounding of each other); default_lu() the
// one the program uses: the column algorithm for orders below
// kBlockedFromOrder, the blocked one from there on.
#pragma once

#include <memory>
#include <vector>

#include "shared/matstore.hpp"

namespace zuv::solver {

class DenseLU {
public:
    virtual ~DenseLU() = default;
    // Factors the leading n x n part of a (leading dimension lda); pivots in
    // ip[0 .. n - 1].
    virtual void factor(int n, cplx* a, long lda, int* ip, Report& rpt) const = 0;
    // The same, counting the work done on `bar` (if not null) in the units
    // of factr_work; an algorithm that counts nothing just factors.
    virtual void factor(int n, cplx* a, long lda, int* ip, Report& rpt, const Progress::Task* bar) const {
        (void)bar;
        factor(n, a, lda, ip, rpt);
    }
    // Solves for nrh right-hand sides, column h of b at b + h ldb; work holds
    // n values (contents do not survive).
    virtual void solve(int n, const cplx* a, long lda, const int* ip, cplx* b, long ldb, int nrh,
                       cplx* work) const = 0;
};

const DenseLU& column_lu();
const DenseLU& blocked_lu();
const DenseLU& default_lu();

// The work grid of the blocked elimination: columns per panel (the inner
// dimension of the trailing update, and the strip of columns each piece of
// the update works on), and rows of M per tile of the update.
struct BlockedTiling {
    int panel, tile;
};
// The grid blocked_lu() takes for order n; it depends on the order alone.
BlockedTiling blocked_tiling(int n);
// The blocked elimination on a grid of one's choosing, whatever the order
// (the grid of large orders tried on small matrices).
std::unique_ptr<DenseLU> blocked_lu_on(const BlockedTiling& grid);

// The order from which default_lu() factors by blocks.  Below it the column
// algorithm is as fast, and keeps the factors of the smaller structures
// exactly as they have always been.
constexpr int kBlockedFromOrder = 768;

// The mode matrices of an in-memory store, each factored and solved by one
// dense algorithm.
class InMemoryLU final : public Factorization {
public:
    explicit InMemoryLU(const DenseLU& lu) : lu_(&lu) {}
    void factor(MatrixStore& store, int n, int nmat, int* ip, Report& rpt) override;
    void factor(MatrixStore& store, int n, int nmat, int* ip, Report& rpt, const Progress::Task* bar) override;
    void solve(const MatrixStore& store, int n, int m, const int* ip, cplx* b, long ldb, int nrh) override;
    std::unique_ptr<Factorization> fresh() const override { return std::make_unique<InMemoryLU>(*lu_); }

private:
    const DenseLU* lu_;
    std::vector<cplx> work_;
};

}  // namespace zuv::solver
