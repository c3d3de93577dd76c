// Current expansion on the wire segments: each basis function is a constant,
// a sine and a cosine term on its own segment and on the segments met at its
// two ends, chosen so that current and charge are continuous at junctions.
#pragma once

#include "shared/run.hpp"

namespace zuv::matrix {

void tbf(const Data& data, Report& rpt, Segj& segj, int i, int icap);
void sbf(const Data& data, Report& rpt, int i, int is, double& aa, double& bb, double& cc);
void trio(const Data& data, Report& rpt, Segj& segj, int j);
// Turns the solved amplitudes in cur into the current coefficients AIR..CII
// and rewrites cur with the segment currents and patch current components.
void cabc(Run& run, Table<cplx>& cur);

}  // namespace zuv::matrix
