// PLACEHOLDER: replaced by the real implementation (owner replaces this whole file).
#include "matrix/efld.hpp"
#include <stdexcept>

namespace zuv::matrix {

void efld(Eval&, double, double, double, double, int) { throw std::logic_error("efld: not built yet"); }

}  // namespace zuv::matrix
