// Storage layout of the matrix and the solution of symmetric structures.
#pragma once

#include "shared/run.hpp"

namespace zuv::solver {

// Chooses how the matrix is stored (run.matpar) and builds the symmetry
// transform (run.smat); prints the storage lines.
void fblock(Run& run, int nrow, int ncol, long imax, long irngf, int ipsym);
// Factors the matrix in run.cmb.CM (or each symmetry mode); pivots in run.save.IP.
void factrs(Run& run, int np, int nrow);
// Solves nrh right-hand sides of length neq held in b (leading dimension neq).
void solves(Run& run, cplx* b, int neq, int nrh, int np, int n, int mp, int m);

}  // namespace zuv::solver
