// PLACEHOLDER: replaced by the real implementation (owner replaces this whole file).
#include "fields/couple.hpp"
#include <stdexcept>

namespace zuv::fields {

void couple(Run&) { throw std::logic_error("couple: not built yet"); }

}  // namespace zuv::fields
