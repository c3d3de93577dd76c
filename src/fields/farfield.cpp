// PLACEHOLDER: replaced by the real implementation (owner replaces this whole file).
#include "fields/farfield.hpp"
#include <stdexcept>

namespace zuv::fields {

void ffld(const Run&, double, double, cplx&, cplx&) { throw std::logic_error("ffld: not built yet"); }
void rdpat(Run&) { throw std::logic_error("rdpat: not built yet"); }

}  // namespace zuv::fields
