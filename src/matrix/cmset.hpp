// Assembly of the interaction matrix.
#pragma once

#include "shared/run.hpp"

namespace zuv::matrix {

// Fills the matrix of the structure into cm (nrow rows, the transposed fill:
// column k holds equation k), block by block as run.matpar lays it out,
// subtracting the loads and combining symmetric cells into modes.
void cmset(Run& run, int nrow, cplx* cm, double khdist, int extkernel);

// Wire source segment j, wire observation segments i1..i2.
void cmww(Eval& ctx, const Run& run, int j, int i1, int i2, cplx* cm, int nr, cplx* cw, int nw,
          int itrp);

}  // namespace zuv::matrix
