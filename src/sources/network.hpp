// Networks and transmission lines, and the solution for the currents.
#pragma once

#include "shared/run.hpp"

namespace zuv::sources {

// Solves for the currents with the networks; sets ZINPUT, PWRIN, PWRNET and
// prints the network-connection and antenna-input reports.
void netwk(Run& run);

}  // namespace zuv::sources
