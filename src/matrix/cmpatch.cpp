// PLACEHOLDER: replaced by the real implementation (owner replaces this whole file).
#include "matrix/cmpatch.hpp"
#include <stdexcept>

namespace zuv::matrix {

void cmws(Eval&, const Run&, int, int, int, cplx*, int, cplx*, int, int) { throw std::logic_error("cmws: not built yet"); }
void cmsw(Eval&, const Run&, int, int, int, int, cplx*, cplx*, int, int, int) { throw std::logic_error("cmsw: not built yet"); }
void cmss(Eval&, const Run&, int, int, int, int, cplx*, int, int) { throw std::logic_error("cmss: not built yet"); }
void hsfld(Eval&, double, double, double, double) { throw std::logic_error("hsfld: not built yet"); }
void hintg(Eval&, double, double, double) { throw std::logic_error("hintg: not built yet"); }
void unere(Eval&, double, double, double) { throw std::logic_error("unere: not built yet"); }

}  // namespace zuv::matrix
