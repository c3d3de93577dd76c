// Storage layout of the matrix and the solution of symmetric structures.
#pragma once

#include "shared/run.hpp"

namespace zuv::solver {

// Chooses how the matrix is stored (run.matpar) and builds the symmetry
// transform (run.smat); prints the storage lines.
void fblock(Run& run, int nrow, int ncol, long imax, long irngf, int ipsym);
// Factors the matrix in run.cmb.CM (or each symmetry mode); pivots in run.save.IP.
// np = NEQCELL, nrow = NEQ.
void factrs(Run& run, int np, int nrow);
// Solves nrh right-hand sides of length neq held in b (leading dimension neq),
// in natural order (segments, then two values per patch); np, n, mp, m =
// NSEGCELL, NSEG, NPATCELL, NPAT.
//
// In the scratch-file layouts (MATMODE 3, 4, 5) the factors are on files:
// f1 holds the factored mode matrices (MATMODE 4) or the forward blocks, f2
// the reversed blocks (MATMODE 3, 5); both are read from their start.
void solves(Run& run, cplx* b, int neq, int nrh, int np, int n, int mp, int m, int f1 = 13, int f2 = 14);

}  // namespace zuv::solver
