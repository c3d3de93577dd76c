// Near electric and magnetic fields.
#pragma once

#include "shared/run.hpp"

namespace zuv::fields {

void nfpat(Run& run);
void nefld(const Run& run, Eval& ctx, double x, double y, double z, cplx& ex, cplx& ey, cplx& ez);
void nhfld(const Run& run, Eval& ctx, double x, double y, double z, cplx& hx, cplx& hy, cplx& hz);
// The magnetic field as the curl of nefld by central differences (+-0.001
// wavelength); nhfld uses it over a Sommerfeld ground.
void nhfld_curl(const Run& run, Eval& ctx, double x, double y, double z, cplx& hx, cplx& hy,
                cplx& hz);

}  // namespace zuv::fields
