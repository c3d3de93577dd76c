// Near electric and magnetic fields.
#pragma once

#include "shared/run.hpp"

namespace zuv::fields {

void nfpat(Run& run);
void nefld(const Run& run, Eval& ctx, double x, double y, double z, cplx& ex, cplx& ey, cplx& ez);
void nhfld(const Run& run, Eval& ctx, double x, double y, double z, cplx& hx, cplx& hy, cplx& hz);

}  // namespace zuv::fields
