// PLACEHOLDER: replaced by the real implementation (owner replaces this whole file).
#include "matrix/cmset.hpp"
#include <stdexcept>

namespace zuv::matrix {

void cmset(Run&, int, cplx*, double, int) { throw std::logic_error("cmset: not built yet"); }
void cmww(Eval&, const Run&, int, int, int, cplx*, int, cplx*, int, int) { throw std::logic_error("cmww: not built yet"); }

}  // namespace zuv::matrix
