// PLACEHOLDER: replaced by the real implementation (owner replaces this whole file).
#include "solver/lu.hpp"
#include <stdexcept>

namespace zuv::solver {

void factr(int, cplx*, int*, int, cplx*, Report&) { throw std::logic_error("factr: not built yet"); }
void solve(int, const cplx*, const int*, cplx*, int, cplx*) { throw std::logic_error("solve: not built yet"); }

}  // namespace zuv::solver
