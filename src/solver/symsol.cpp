// PLACEHOLDER: replaced by the real implementation (owner replaces this whole file).
#include "solver/symsol.hpp"
#include <stdexcept>

namespace zuv::solver {

void fblock(Run&, int, int, long, long, int) { throw std::logic_error("fblock: not built yet"); }
void factrs(Run&, int, int) { throw std::logic_error("factrs: not built yet"); }
void solves(Run&, cplx*, int, int, int, int, int, int) { throw std::logic_error("solves: not built yet"); }

}  // namespace zuv::solver
