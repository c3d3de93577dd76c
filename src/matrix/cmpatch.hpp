// Surface-patch parts of the interaction matrix and the patch field kernels.
#pragma once

#include "shared/run.hpp"

namespace zuv::matrix {

// Wire source segment j, patch equations i1..i2 (counted from 1 after the
// wire equations).
void cmws(Eval& ctx, const Run& run, int j, int i1, int i2, cplx* cm, int nr, cplx* cw, int nw,
          int itrp);
// Source patches j1..j2, observation segments i1..i2.
void cmsw(Eval& ctx, const Run& run, int j1, int j2, int i1, int i2, cplx* cm, cplx* cw, int ncw,
          int nrow, int itrp);
// Source patches j1..j2, patch equations i1..i2.
void cmss(Eval& ctx, const Run& run, int j1, int j2, int i1, int i2, cplx* cm, int nrow, int itrp);

// Magnetic field of the wire source segment in ctx.dataj at a point.
void hsfld(Eval& ctx, double xi, double yi, double zi, double ai);
// Magnetic field of the patch source in ctx.dataj at a point (with image).
void hintg(Eval& ctx, double xi, double yi, double zi);
// Electric field of the patch source in ctx.dataj (pass by PGNDFLAG).
void unere(Eval& ctx, double xi, double yi, double zi);

}  // namespace zuv::matrix
