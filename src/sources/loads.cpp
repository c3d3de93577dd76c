// PLACEHOLDER: replaced by the real implementation (owner replaces this whole file).
#include "sources/loads.hpp"
#include <stdexcept>

namespace zuv::sources {

void load(Run&) { throw std::logic_error("load: not built yet"); }
cplx zint(double, double) { throw std::logic_error("zint: not built yet"); }

}  // namespace zuv::sources
