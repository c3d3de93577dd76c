// The limits used here are the usual rules of thin-wire moment methods:
//  - the current on a segment is a constant, a sine and a cosine term, which
//    follows the standing wave well up to a segment of about a tenth of a
//    wavelength; beyond half a wavelength it cannot follow it at all;
//  - the thin-wire kernel puts the current on the axis and the match point
//    on the surface, which needs a segment several radii long (about 8);
//    the extended kernel keeps the current on the surface and holds down to
//    about 2 radii; below that no thin-wire model holds;
//  - the current is taken to flow only along the wire, which needs a
//    circumference small against the wavelength;
//  - the expansion of the current across a junction assumes neighbouring
//    segments of comparable length.
#include "driver/checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/warnings.hpp"

namespace zuv::driver {

namespace {

enum Kind : unsigned {
    kLong = 1u << 0,
    kVeryLong = 1u << 1,
    kStubby = 1u << 2,
    kExtended = 1u << 3,
    kThick = 1u << 4,
    kJump = 1u << 5,
    kNegativeRadiation = 1u << 6,
    kActive = 1u << 7,
    kNegativeEfficiency = 1u << 8,
};

constexpr double kLongSegment = 0.1;      // wavelengths
constexpr double kVeryLongSegment = 0.5;  // wavelengths
constexpr double kThinWireLimit = 2.0;    // segment length / radius
constexpr double kExtendedKernelGain = 8.0;
constexpr double kThickRadius = 0.01;     // wavelengths
constexpr double kLengthJump = 5.0;
constexpr double kSlack = 1.001;

std::string fmt(const char* f, auto... v) {
    char buf[400];
    std::snprintf(buf, sizeof buf, f, v...);
    return buf;
}

void once(Run& run, unsigned kind, const std::string& text) {
    if ((run.prog.warned & kind) != 0) return;
    if (run.prog.deferWarnings) {
        run.prog.warned |= kind;
        run.prog.deferredWarnings.emplace_back(kind, text);
        return;
    }
    warn_once(run, kind, text);
}

// The worst segment by some measure, and how many pass a limit.
struct Worst {
    int seg = 0, count = 0;
    double value = 0.0;
    void take(int i, double v, bool larger) {
        ++count;
        if (seg == 0 || (larger ? v > value : v < value)) {
            seg = i;
            value = v;
        }
    }
};

std::string where(const Run& run, int i) {
    return fmt("segment %d (tag %d) at %.6g MHz", i, run.data.ITAG(i), run.save.FREQMHZ);
}

std::string others(int count) { return count > 1 ? fmt(" (and %d more)", count - 1) : std::string(); }

}  // namespace

void warn_once(Run& run, unsigned kind, const std::string& text) {
    if ((run.prog.warned & kind) != 0) return;
    run.prog.warned |= kind;
    warn(run, text);
}

void check_segments(Run& run) {
    const Data& d = run.data;
    Worst veryLong, lng, stubby, extended, thick, jump;
    int jumpOther = 0;
    for (int i = 1; i <= d.NSEG; ++i) {
        const double len = d.SI(i), a = d.BI(i);
        // (a limit met to the rounding of the geometry is no reason to warn)
        if (len > kVeryLongSegment * kSlack) veryLong.take(i, len, true);
        else if (len > kLongSegment * kSlack) lng.take(i, len, true);
        if (a > 0.0) {
            const double ratio = len / a;
            if (ratio < kThinWireLimit) stubby.take(i, ratio, false);
            else if (ratio < kExtendedKernelGain && run.prog.EXTKERNEL == 0) extended.take(i, ratio, false);
        }
        if (a > kThickRadius) thick.take(i, a, true);
        for (const int c : {d.ICON1(i), d.ICON2(i)}) {
            const int j = std::abs(c);
            if (c == 0 || j == i || j > d.NSEG) continue;  // free end, ground, patch
            const double r = std::max(len, d.SI(j)) / std::min(len, d.SI(j));
            if (r > kLengthJump * kSlack && i < j) {
                if (jump.seg == 0 || r > jump.value) jumpOther = j;
                jump.take(i, r, true);
            }
        }
    }
    // the worst segment of each finding, the value named by `what`
    const struct {
        unsigned kind;
        const Worst& worst;
        const char* what;
        const char* why;
    } findings[] = {
        {kVeryLong, veryLong, " is %.3g wavelengths long",
         ": far longer than a tenth of a wavelength, the results are meaningless"},
        {kLong, lng, " is %.3g wavelengths long",
         ": longer than a tenth of a wavelength, the current is poorly resolved (use more segments)"},
        {kStubby, stubby, " is only %.3g radii long",
         ": shorter than twice its radius, the thin-wire approximation fails (also with the extended kernel, EK)"},
        {kExtended, extended, " is only %.3g radii long",
         ": the extended thin-wire kernel (EK card) is more accurate for segments under 8 radii"},
        {kThick, thick, " has a radius of %.3g wavelengths",
         ": above a hundredth of a wavelength the thin-wire model no longer holds"},
    };
    for (const auto& f : findings)
        if (f.worst.seg != 0)
            once(run, f.kind, where(run, f.worst.seg) + fmt(f.what, f.worst.value) + others(f.worst.count) + f.why);
    if (jump.seg != 0)
        once(run, kJump,
             fmt("segments %d and %d (joined) differ in length by a factor of %.3g", jump.seg, jumpOther,
                 jump.value) +
                 others(jump.count) + ": more than 5 between neighbours makes the currents at the junction inaccurate");
}

void check_power(Run& run) {
    const auto& power = run.results.solution().power;
    if (!power || !(power->input != 0.0)) return;
    const double tol = 1.0e-6 * std::fabs(power->input);
    if (power->radiated < -tol)
        once(run, kNegativeRadiation,
             fmt("the radiated power at %.6g MHz is negative (%.4g W of %.4g W input): the model is not valid",
                 run.save.FREQMHZ, power->radiated, power->input));
    if (power->efficiency > 100.0 * (1.0 + 1.0e-6))
        once(run, kActive,
             fmt("the efficiency at %.6g MHz is %.6g percent: above 100 percent, a network or load gives power "
                 "(an active or negative-resistance element)",
                 run.save.FREQMHZ, power->efficiency));
    // A structure that radiates while its source takes power in: the power
    // comes from a load or network of negative resistance.  (A negative
    // radiated power is said above, and gives a negative efficiency too.)
    if (power->efficiency < -1.0e-4 && power->radiated >= -tol)
        once(run, kNegativeEfficiency,
             fmt("the efficiency at %.6g MHz is %.6g percent: below 0, the source takes power in (%.4g W) while "
                 "the structure radiates; a network or load gives power (an active or negative-resistance element)",
                 run.save.FREQMHZ, power->efficiency, power->input));
}

}  // namespace zuv::driver
