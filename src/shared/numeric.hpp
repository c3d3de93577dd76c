// Small numeric helpers used across the program.
#pragma once

#include <chrono>
#include <cmath>
#include <complex>

namespace zuv {

// Arc tangent of y/x in radians, 0 for (0, 0).
inline double atgn2(double y, double x) {
    if (x == 0.0 && y == 0.0) return 0.0;
    return std::atan2(y, x);
}

// Phase of z in degrees.
inline double cang(std::complex<double> z) { return atgn2(z.imag(), z.real()) * 57.29577951; }

// Decibels with a floor: -999.99 (held in single precision) below 1e-20.
inline double db10(double x) {
    if (x < 1.0e-20) return static_cast<double>(-999.99f);
    return 10.0 * std::log10(x);
}
inline double db20(double x) {
    if (x < 1.0e-20) return static_cast<double>(-999.99f);
    return 20.0 * std::log10(x);
}

// Magnitude of a complex value computed so that it neither overflows nor
// underflows: a sqrt(1 + (b/a)^2) with a the larger of |re|, |im|.
inline double cmag(std::complex<double> z) {
    double a = std::fabs(z.real()), b = std::fabs(z.imag());
    if (a == 0.0 && b == 0.0) return 0.0;
    if (b <= a) { double r = b / a; return a * std::sqrt(1.0 + r * r); }
    double r = a / b;
    return b * std::sqrt(1.0 + r * r);
}

// Time in seconds for the timing lines of the report.  It is elapsed wall
// clock time, taken at a resolution of 1/100 s: with the matrix fill spread
// over several cores, processor time summed over threads would misstate how
// long a stage took.
inline double second() {
    using namespace std::chrono;
    auto t = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<double>(t / 10) * 0.01;
}

}  // namespace zuv
