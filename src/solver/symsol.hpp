// Storage layout of the matrix and the solution of symmetric structures.
#pragma once

#include "shared/run.hpp"

namespace zuv::solver {

// Chooses how the matrix is stored (run.matpar), creates the matrix store
// and the factorization for that layout (run.cmb) and builds the symmetry
// transform (run.smat); prints the storage lines.  nrow = NEQCELL (the
// equations filled), ncol = NEQ (the variables).
void fblock(Run& run, int nrow, int ncol, long imax, long irngf, int ipsym);
// Factors the matrix in the run's store, or each of its symmetry modes;
// pivots in run.save.IP.
void factrs(Run& run);
// Solves nrh right-hand sides of length neq held in b (leading dimension neq),
// in natural order (segments, then two values per patch); np, n, mp, m =
// NSEGCELL, NSEG, NPATCELL, NPAT.
//
// Both work through the store and factorization fblock created: in memory
// (MATMODE 1 and 2) or on scratch files (3, 4, 5).
void solves(Run& run, cplx* b, int neq, int nrh, int np, int n, int mp, int m);

}  // namespace zuv::solver
