// Coupling between the ports of the CP cards.
#pragma once

#include "shared/run.hpp"

namespace zuv::fields {

void couple(Run& run);

}  // namespace zuv::fields
