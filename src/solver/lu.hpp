// LU factorization with partial pivoting, and substitution.
#pragma once

#include <complex>

#include "shared/report.hpp"

namespace zuv::solver {

using cplx = std::complex<double>;

// Factors the leading n x n part of a (leading dimension ndim, the
// transposed storage of the matrix fill) in place; ip(1..n) receives the
// pivots.  d is a work vector of n entries.
void factr(int n, cplx* a, int* ip, int ndim, cplx* d, Report& rpt);
// Solves with the factors of factr; b holds the right-hand side on entry and
// the solution on return.  d is a work vector of n entries.
void solve(int n, const cplx* a, const int* ip, cplx* b, int ndim, cplx* d);

}  // namespace zuv::solver
