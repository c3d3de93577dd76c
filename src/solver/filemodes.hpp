// Factorization and per-mode solution of a matrix stored on scratch files
// (MATMODE 3, 4 and 5).
#pragma once

#include "shared/run.hpp"

namespace zuv::solver {

// Factors the matrix whose filled blocks are on unit 11: without symmetry
// out of core (factors on units 13 and 14); with symmetry each mode matrix
// is first gathered from the filled blocks, then factored in memory one at
// a time (MATMODE 4, factors on unit 13) or out of core (MATMODE 5).
void factrs_on_files(Run& run, int np, int nrow);
// Solves each of the ncell mode matrices of neqcell rows for the nrh
// right-hand sides in b (already in mode form), with the factors on f1
// (and f2 for the reversed blocks).
void solve_modes_on_files(Run& run, cplx* b, int neq, int nrh, int neqcell, int ncell, int f1, int f2);

}  // namespace zuv::solver
