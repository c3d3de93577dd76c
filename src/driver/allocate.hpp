// Sizing of every table of a structure from the SZ card.
#pragma once

#include "shared/run.hpp"

namespace zuv::driver {

// Creates the tables of the shared groups and of the driver's program state
// with capacity NDIM = szseg + 2 szpat and sets NDIM and IRESRV = NDIM x NDIM
// (a negative sum counts as 0: empty tables, and no negative capacity that
// later positions NDIM + 1 - p could be formed from).  Earlier tables are
// released.
// Sizes that the machine cannot hold end the run with a message on the
// console (Fatal).
void allocate(Run& run, int szseg, int szpat);

}  // namespace zuv::driver
