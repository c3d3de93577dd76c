// Physical and mathematical constants of the program, defined once here.
//
// They keep the values the program has always computed with: pi and 2 pi to
// ten digits, the wave impedance and the speed of light in single
// precision.  A routine that needs pi to full double precision (the grid
// generator, the Bessel functions, the pictures) says so where it uses it.
#pragma once

#include <complex>

namespace zuv {

inline constexpr double kPi = 3.141592654;
inline constexpr double kTwoPi = 6.283185308;
inline constexpr double kFourPi = 12.566370616;
// pi to the full precision of a double, for the routines that need it (the
// Bessel functions of complex argument, the grid generator).
inline constexpr double kPiFull = 3.14159265358979323846;
inline constexpr double kDegToRad = 0.01745329252;  // pi / 180
inline constexpr double kRadToDeg = 57.29577951;    // 180 / pi

inline const double kLight = static_cast<double>(299.8f);         // speed of light, 10^6 m/s
inline const double kSigmaFactor = static_cast<double>(59.96f);   // 1 / (2 pi f eps0) at 1 m, in ohms
inline const double kEta = static_cast<double>(376.73f);          // free-space wave impedance, ohms

// The field constant of the wire and patch kernels with lengths in
// wavelengths (k = 2 pi): c = j eta / (8 pi^2), so that -c = -j eta / (4 pi k).
inline constexpr std::complex<double> kFieldConst{0.0, 4.771341189};

}  // namespace zuv
