// Numbers in side files.
#include "shared/numbers.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zuv {

namespace {

// Plain notation for numbers a person reads as such, exponent form for the
// very large and very small.
template <typename T>
std::string shortest(T v) {
    char buf[64];
    const double a = std::fabs(static_cast<double>(v));
    // The range also keeps the fixed form within buf: 1e300 written out would need 301 digits.
    const bool plain = a == 0.0 || (a >= 1.0e-4 && a < 1.0e15);
    const auto r = plain ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                         : std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

double decimal12(double v) {
    if (!std::isfinite(v) || v == 0.0) return v;
    char buf[40];
    // One digit before the point and eleven after make 12 significant: 7.050000000000001 prints as
    // 7.05000000000e+00 and reads back as 7.05.
    std::snprintf(buf, sizeof buf, "%.11e", v);
    return std::strtod(buf, nullptr);
}

// Exact equality after rounding, with no tolerance; NaN equals nothing, itself included.
bool same_frequency(double a, double b) { return decimal12(a) == decimal12(b); }

std::string decimal_text(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    return shortest(decimal12(v));
}

std::string single_text(double v) {
    if (!std::isfinite(v)) return decimal_text(v);
    // The cast selects the float overload, which stops at the digits that tell floats apart.
    return shortest(static_cast<float>(v));
}

std::string shortest_text(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The floor -999.99f widens to about -999.98999, just above -999.99, so the threshold sits a
// little higher to catch it.
double clean_gain(double db) { return db <= -999.98 ? -999.99 : db; }

}  // namespace zuv
