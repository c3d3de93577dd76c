// PLACEHOLDER: replaced by the real implementation (owner replaces this whole file).
#include "sources/network.hpp"
#include <stdexcept>

namespace zuv::sources {

void netwk(Run&) { throw std::logic_error("netwk: not built yet"); }

}  // namespace zuv::sources
