// LU factorization with partial pivoting, and substitution.
#pragma once

#include <complex>

#include "shared/report.hpp"

namespace zuv::solver {

using cplx = std::complex<double>;

// Factors the leading n x n part of a (leading dimension ndim, the
// transposed storage of the matrix fill) in place; ip(1..n) receives the
// pivots.  A pivot of squared magnitude below 1e-10 is reported and the
// factorization goes on; an exactly zero pivot (singular matrix) is reported
// and ends the run (Fatal).  The elimination works in place, so the work
// vector d is not touched.  Parallel over columns for large n; the factors
// are the same for any number of threads.
void factr(int n, cplx* a, int* ip, int ndim, cplx* d, Report& rpt);
// Solves with the factors of factr; b holds the right-hand side on entry and
// the solution on return.  d is a work vector of n entries (its contents
// do not survive).
void solve(int n, const cplx* a, const int* ip, cplx* b, int ndim, cplx* d);

// x(i) = x(i) - l_1(i) t_1 - ... - l_g(i) t_g for i < len (g <= 4 steps, in
// that order, complex values as pairs of doubles): the row pass of the
// eliminations, with the same roundings on every processor.
void update_rows_n(int g, double* x, const double* const* l, long len, const double* tr, const double* ti);

}  // namespace zuv::solver
