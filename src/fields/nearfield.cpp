// PLACEHOLDER: replaced by the real implementation (owner replaces this whole file).
#include "fields/nearfield.hpp"
#include <stdexcept>

namespace zuv::fields {

void nfpat(Run&) { throw std::logic_error("nfpat: not built yet"); }
void nefld(const Run&, Eval&, double, double, double, cplx&, cplx&, cplx&) { throw std::logic_error("nefld: not built yet"); }
void nhfld(const Run&, Eval&, double, double, double, cplx&, cplx&, cplx&) { throw std::logic_error("nhfld: not built yet"); }

}  // namespace zuv::fields
