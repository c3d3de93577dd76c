// The figures of merit of a pattern, as the side outputs name them (they
// are computed from the result records in shared/merit.hpp).
#pragma once

#include "shared/merit.hpp"

namespace zuv::output {

using results::best_figures;
using results::figures_of_merit;
using results::Merit;

}  // namespace zuv::output
