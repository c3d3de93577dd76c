// The solution of a structure that starts from a stored NGF structure: the
// stored part keeps its factored matrix A; only the blocks that involve new
// unknowns are filled (B: old equations, new unknowns; C: new equations,
// old unknowns; D: new equations, new unknowns), and the system
//     A x1 + B x2 = e1,   C x1 + D x2 = e2
// is solved through the reduced matrix D' = D - C A^-1 B.
#pragma once

#include "shared/run.hpp"

namespace zuv::solver {

// The number of new unknowns of a structure read from an NGF file: new
// segments, two per new patch, one per old segment whose basis function
// reaches onto new geometry and two per old patch a new wire replaced.
int neq2_of(const Data& d);
// Chooses where B, C and D live (run.matpar: ICASX, the row and column
// blockings, the first places IB11, IC11, ID11, IX11 in the matrix store)
// and prints the new-unknowns line and, for file storage, the blockings.
void fbngf(Run& run, int neq, int neq2, long iresrv);
// Fills B, C and D (in the store or block by block onto scratch units 14,
// 15 and 12).
void cmngf(Run& run, double khdist, int extkernel);
// Forms A^-1 B and D' = D - C A^-1 B and factors D'.
void facgf(Run& run);
// Solves for the excitation xy (equation order of the whole structure),
// replaced by the solution.  With no new unknowns it is the solution with
// the stored factors alone.
void solgf(Run& run, cplx* xy);

}  // namespace zuv::solver
