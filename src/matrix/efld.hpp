// Electric field of the source segment in ctx.dataj (unit constant, sine and
// cosine currents) at an observation point, with the ground image.
// ij = 0 exactly for the self term.  KHDIST, EXTKERNEL and the end kinds of
// the source record must be set.  Integrations that reach their step limit are
// noted in ctx.steplim; the caller writes them to the report
// (put_step_notes, patchfld.hpp).
#pragma once

#include "shared/eval.hpp"

namespace zuv::matrix {

void efld(Eval& ctx, double xi, double yi, double zi, double ai, int ij);

}  // namespace zuv::matrix
