// Matrices on scratch files: column blocks, their out-of-core LU
// factorization and substitution.
//
// A matrix too large for the matrix store is kept on scratch files as column
// blocks of SYMCOLS columns (the last holds LASTSYMCOLS meaningful ones; its
// record has the full width), NBLKSYM blocks per matrix, several matrices
// one after another on a file.  At most two blocks are in memory at a time,
// in the two halves of a buffer of 2 SYMCOLS nrow complex places.  The
// blocking is read from run.matpar.
//
// The matrix factored here is the stored matrix T itself (column = equation,
// row = variable); the system matrix is its transpose, M = T^T.  After facio
// and lunscr, P T = L U with L unit lower and U upper; then
// M = U^T L^T P and ltsolv solves M x = e by a forward pass over the blocks
// (U^T y = e), a backward pass over the blocks in reverse order (L^T z = y)
// and the permutation.
#pragma once

#include "shared/run.hpp"

namespace zuv::solver {

// Writes n complex values as one record on a scratch unit.
void blckot(Run& run, const cplx* a, int unit, long n);
// Reads nblks records from a scratch unit in turn into a (n complex values
// each, every read overwriting the one before).  At the end of the file the
// report gets the line "  EOF ON UNIT ..." with unit, nblks and neof; the
// run then ends, except that neof = 777 asks to be told instead: neof is set
// to 0 and the call returns.  neof numbers the call site in that line.
void blckin(Run& run, cplx* a, int unit, long n, int nblks, int& neof);

// Factors nop matrices of nrow rows whose blocks are on unit u1; the
// factored blocks go to u2 in order (u3 and u4, once work files, are not
// needed any more; u4 may be u1 when nop = 1).  a is the two-block buffer; piv(k-1) nrow + r (1-based)
// receives the pivot row of step r of matrix k.  Prints the factorization
// time.
// The work done is counted on `bar`, if given (nop times factr_work(nrow)
// in all, in shares of the block steps).
void facio(Run& run, cplx* a, int nrow, int nop, int* piv, int u1, int u2, int u3, int u4,
           const Progress::Task* bar = nullptr);
// Rewrites the factored blocks of u2 with their multipliers in the final
// row order, to u3 in forward order and to u4 in reverse order (matrix by
// matrix), and builds the permutation perm of each matrix.
void lunscr(Run& run, cplx* a, int nrow, int nop, int* perm, const int* piv, int u2, int u3, int u4);
// Solves one factored matrix for nrh right-hand sides (columns of b, leading
// dimension neq; rows 1..nrow are used), reading the next NBLKSYM forward
// blocks from uf and the next NBLKSYM reversed blocks from ub.
void ltsolv(Run& run, cplx* a, int nrow, const int* perm, cplx* b, int neq, int nrh, int uf, int ub);

}  // namespace zuv::solver
