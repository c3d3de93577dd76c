// The speed of light as the program forms wavelengths with it, held (as the
// program always held it) in single precision.
#pragma once

namespace zuv {

inline const double kLight = static_cast<double>(299.8f);  // speed of light, 10^6 m/s

}  // namespace zuv
