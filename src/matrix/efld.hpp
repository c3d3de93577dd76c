// Electric field of the source segment in ctx.dataj (unit constant, sine and
// cosine currents) at an observation point, with the ground image.
#pragma once

#include "shared/eval.hpp"

namespace zuv::matrix {

void efld(Eval& ctx, double xi, double yi, double zi, double ai, int ij);

}  // namespace zuv::matrix
