// PLACEHOLDER: replaced by the real implementation (owner replaces this whole file).
#include "ground/gwave.hpp"
#include <stdexcept>

namespace zuv::ground {

void gwave(const Gwav&, cplx&, cplx&, cplx&, cplx&, cplx&) { throw std::logic_error("gwave: not built yet"); }
cplx fbar(cplx) { throw std::logic_error("fbar: not built yet"); }

}  // namespace zuv::ground
