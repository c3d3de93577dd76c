// Physical constants that several subsystems form ground and frequency
// values with, held (as the program always held them) in single precision.
#pragma once

namespace zuv {

inline const double kLight = static_cast<double>(299.8f);         // speed of light, 10^6 m/s
inline const double kSigmaFactor = static_cast<double>(59.96f);   // 1 / (2 pi f eps0) at 1 m, in ohms

}  // namespace zuv
