// PLACEHOLDER: replaced by the real implementation (owner replaces this whole file).
#include "geometry/geometry.hpp"
#include <stdexcept>

namespace zuv::geometry {

void datagn(Run&) { throw std::logic_error("datagn: not built yet"); }
int isegno(const Data&, Report&, int, int) { throw std::logic_error("isegno: not built yet"); }

}  // namespace zuv::geometry
