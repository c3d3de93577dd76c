// PLACEHOLDER: replaced by the real implementation (owner replaces this whole file).
#include "sources/excite.hpp"
#include <stdexcept>

namespace zuv::sources {

void etmns(Run&, double, double, double, double, double, double, int) { throw std::logic_error("etmns: not built yet"); }
void qdsrc(Run&, Eval&, int, cplx, Table<cplx>&) { throw std::logic_error("qdsrc: not built yet"); }

}  // namespace zuv::sources
