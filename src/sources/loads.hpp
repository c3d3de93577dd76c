// Impedance loading of segments.
#pragma once

#include "shared/run.hpp"

namespace zuv::sources {

// Fills run.zload.ZARRAY from the load list of run.prog and prints the loading table.
void load(Run& run);
// Internal impedance per wavelength of a round wire.
cplx zint(double sigl, double rolam);

}  // namespace zuv::sources
