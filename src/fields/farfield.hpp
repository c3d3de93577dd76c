// Far fields and the radiation pattern report.
#pragma once

#include "shared/run.hpp"

namespace zuv::fields {

// Far field in direction (thet, phi) (radians), without exp(-jkR)/R.
void ffld(const Run& run, double thet, double phi, cplx& eth, cplx& eph);
// Radiation pattern report for the request in run.fpat.
void rdpat(Run& run);

}  // namespace zuv::fields
