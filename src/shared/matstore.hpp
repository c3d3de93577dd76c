// The interaction matrix store and the factorization that works on it.
//
// The matrix of a structure is held as column blocks: NEQ rows (the
// variables) by the columns that the fill computes (NEQCELL: all equations
// without symmetry, the first cell's with it), in blocks of BLKCOLS columns,
// the last one LASTCOLS wide.  One stored column is one equation (the
// transposed fill), its rows the coefficients of the variables.  After the
// symmetry combination, mode m's matrix of order NEQCELL lies in rows
// (m - 1) NEQCELL + 1 .. m NEQCELL of the columns.
//
// Where the blocks live is the store's business: MatrixStore is the one type
// every user of the matrix sees.  The storage planner (solver::fblock)
// chooses the layout and creates the store that holds it, once; the fill
// asks the store for a view of each block, writes it, and says when it is
// done; the factorization takes the whole store.  A store held in memory
// gives one view of the whole matrix; a store on scratch files moves the
// blocks to and from its files in block() and block_done().
//
// Factorization is the interface of the LU factorization and substitution of
// the mode matrices held in a store (the in-memory one is solver::InMemoryLU;
// other implementations keep blocks on files or spread them over processes).
#pragma once

#include <complex>
#include <memory>
#include <utility>
#include <vector>

#include "shared/progress.hpp"
#include "shared/report.hpp"

namespace zuv {

using cplx = std::complex<double>;

// Consecutive columns of the matrix: column c of the view (1-based) starts at
// a + (c - 1) ld and holds ld values, the rows of the matrix.
struct BlockView {
    cplx* a = nullptr;
    long ld = 0;
    int first = 1;  // index in the whole matrix of the view's first column
    int cols = 0;   // columns in the view

    cplx* col(int c) const { return a + static_cast<long>(c - 1) * ld; }
    cplx& operator()(long r, int c) const { return a[(r - 1) + static_cast<long>(c - 1) * ld]; }
};

// A note of the fill (a step-limited integration): its place in the order
// of a one-process fill, its value and its kind.
struct FillNote {
    long key = 0;
    double value = 0.0;
    int kind = 0;
};

class MatrixStore {
public:
    // nrow rows, ncol columns in blocks of blkcols columns.
    MatrixStore(int nrow, int ncol, int blkcols)
        : nrow_(nrow), ncol_(ncol), blkcols_(blkcols > 0 ? blkcols : 1),
          nblk_(ncol > 0 ? (ncol - 1) / blkcols_ + 1 : 0) {}
    virtual ~MatrixStore() = default;
    MatrixStore(const MatrixStore&) = delete;
    MatrixStore& operator=(const MatrixStore&) = delete;

    int rows() const { return nrow_; }
    int columns() const { return ncol_; }
    int blocks() const { return nblk_; }
    int block_width() const { return blkcols_; }
    // Columns of block b (1-based), and the index of its first column.
    int columns_in(int b) const { return b < nblk_ ? blkcols_ : ncol_ - (nblk_ - 1) * blkcols_; }
    int first_column(int b) const { return (b - 1) * blkcols_ + 1; }

    // The fill: the view into which block b is written.  Its contents are
    // undefined until the fill writes them (the fill sets every element).
    virtual BlockView block(int b) = 0;
    // The fill of block b is complete.
    virtual void block_done(int b) = 0;
    // The whole matrix as one view, for a store held in memory (the view of
    // a store that keeps its blocks elsewhere has a == nullptr).
    virtual BlockView whole() const = 0;
    // Complex elements the store holds in memory.
    virtual long held() const = 0;
    // An empty store of the same layout (for computing another frequency
    // beside this one).
    virtual std::unique_ptr<MatrixStore> fresh() const = 0;

    // A store spread over several processes: this process fills only the
    // blocks b for which fills(b) holds, and of their columns it keeps only
    // the rows r for which keeps_row(r) holds (the fill may leave the other
    // rows incomplete).
    virtual bool spread() const { return false; }
    virtual bool fills(int) const { return true; }
    virtual bool keeps_row(long) const { return true; }
    // The notes of a spread fill, each process passing its own: the first
    // process receives those of all, the others none.
    virtual void gather_notes(std::vector<FillNote>&) {}

private:
    int nrow_, ncol_, blkcols_, nblk_;
};

class Factorization {
public:
    virtual ~Factorization() = default;
    // Factors the nmat matrices of order n held in the store, matrix m
    // (0-based) in rows m n + 1 .. (m + 1) n of its n columns.  The pivots of
    // matrix m go to ip[m n .. (m + 1) n - 1].  A small pivot is reported
    // and the factorization goes on; an exactly zero one ends the run.
    virtual void factor(MatrixStore& store, int n, int nmat, int* ip, Report& rpt) = 0;
    // The same, counting the work done on `bar` (if not null) in the units
    // of solver::factr_work, nmat times factr_work(n) in all.  A
    // factorization that counts nothing just factors.
    virtual void factor(MatrixStore& store, int n, int nmat, int* ip, Report& rpt, const Progress::Task* bar) {
        (void)bar;
        factor(store, n, nmat, ip, rpt);
    }
    // Solves matrix m, factored by factor(), for nrh right-hand sides: column
    // h of b (n values, leading dimension ldb) holds a right-hand side on
    // entry and its solution on return.
    virtual void solve(const MatrixStore& store, int n, int m, const int* ip, cplx* b, long ldb,
                       int nrh) = 0;
    // A factorization of the same kind with work space of its own.
    virtual std::unique_ptr<Factorization> fresh() const = 0;
};

}  // namespace zuv
