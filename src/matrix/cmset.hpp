// Assembly of the interaction matrix.
#pragma once

#include "shared/run.hpp"

namespace zuv::matrix {

// Fills the matrix of the structure into the store (the transposed fill:
// column k holds equation k, its rows the variables), block by block,
// subtracting the loads and combining symmetric cells into modes as
// run.matpar says.
void cmset(Run& run, MatrixStore& store, double khdist, int extkernel);
// The same into the run's own store (run.cmb.store).
void cmset(Run& run, double khdist, int extkernel);

// Sets ENDKIND1, ENDKIND2 of the source record for wire source segment j: how
// the extended thin-wire kernel treats each end (0 continues into a collinear
// segment of the same radius or into the image of a vertical segment on the
// ground, 1 free, 2 any other end: ordinary thin-wire end term).
void set_end_kinds(Dataj& dj, const Data& data, const Angl& angl, int j);

// Makes `from` the expansion record of a context.  Only the BFN entries in
// use are copied (the rest of the record is never read), which keeps the
// cost of a parallel fill task, one such copy per source, well below that of
// its field evaluations.
void use_basis(Segj& to, const Segj& from);

// Wire source segment j, wire observation segments i1..i2.
void cmww(Eval& ctx, const Run& run, int j, int i1, int i2, cplx* cm, int nr, cplx* cw, int nw,
          int itrp);

}  // namespace zuv::matrix
