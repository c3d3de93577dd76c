// Norton ground-wave fields of a current element over a finite ground.
#pragma once

#include "shared/groups.hpp"

namespace zuv::ground {

void gwave(const Gwav& gw, cplx& erv, cplx& ezv, cplx& erh, cplx& ezh, cplx& eph);
cplx fbar(cplx p);

}  // namespace zuv::ground
