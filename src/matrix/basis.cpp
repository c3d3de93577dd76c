// PLACEHOLDER: replaced by the real implementation (owner replaces this whole file).
#include "matrix/basis.hpp"
#include <stdexcept>

namespace zuv::matrix {

void tbf(const Data&, Report&, Segj&, int, int) { throw std::logic_error("tbf: not built yet"); }
void sbf(const Data&, Report&, int, int, double&, double&, double&) { throw std::logic_error("sbf: not built yet"); }
void trio(const Data&, Report&, Segj&, int) { throw std::logic_error("trio: not built yet"); }
void cabc(Run&, Table<cplx>&) { throw std::logic_error("cabc: not built yet"); }

}  // namespace zuv::matrix
