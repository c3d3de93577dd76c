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
//    segments of comparable length;
//  - wires are separate thin wires only when they stand clear of each other
//    (driver/wire_pairs.hpp says how clear, and why);
//  - over a ground the image of the structure is part of the model: a wire
//    end on the ground plane carries its current into its image only when
//    the GE card joins it (flag 1), a joined end with no ground has no image
//    to go to, and a wire below z = 0 sits inside the ground the model puts
//    there.
#include "driver/checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/warnings.hpp"
#include "driver/wire_pairs.hpp"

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
    kGroundEnd = 1u << 9,
    kNoGround = 1u << 10,
    kBelowGround = 1u << 11,
    kOverlap = 1u << 12,
    kCrowded = 1u << 13,
    kCross = 1u << 14,
    kLooseEnd = 1u << 15,
    kNothingSolved = 1u << 16,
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

// "segment 5 (tag 1, GW card on deck line 3)": a segment with the card that
// made it, so that the deck line to mend is named.
const CardAt* card_of(const Run& run, int i) {
    const auto& cards = run.prog.segmentCard;
    if (i < 1 || static_cast<std::size_t>(i) > cards.size() || cards[static_cast<std::size_t>(i) - 1].line == 0)
        return nullptr;
    return &cards[static_cast<std::size_t>(i) - 1];
}

std::string segment_card(const Run& run, int i) {
    const std::string seg = fmt("segment %d (tag %d", i, run.data.ITAG(i));
    const CardAt* at = card_of(run, i);
    return at == nullptr ? seg + ")" : seg + fmt(", %s card on deck line %ld)", at->code.c_str(), at->line);
}

// "; segment 5 comes from the GW card on deck line 3", or nothing when the
// card is not known.
std::string made_by(const Run& run, int i) {
    const CardAt* at = card_of(run, i);
    return at == nullptr ? std::string()
                         : fmt("; segment %d comes from the %s card on deck line %ld", i, at->code.c_str(), at->line);
}

// The GE card as the deck gives it: "the GE card on deck line 4", or the end
// of the deck, which stands for a GE card with no fields.
std::string ge_card(const Run& run) {
    if (run.prog.geCard.line == 0) return "the end of the geometry (no GE card, so flag 0)";
    return fmt("the GE card on deck line %ld (flag %d)", run.prog.geCard.line, run.prog.geFlag);
}

// The ends of segment i from its centre, length and direction (after GE).
std::pair<Point, Point> segment_ends(const Data& d, const Angl& an, int i) {
    const double h = 0.5 * d.SI(i);
    const double cz = an.SALP(i);
    const Point c{d.X(i), d.Y(i), d.Z(i)};
    return {{c.x - h * d.CAB(i), c.y - h * d.SAB(i), c.z - h * cz}, {c.x + h * d.CAB(i), c.y + h * d.SAB(i), c.z + h * cz}};
}

// The pair of segments worst by some measure, and how many pairs there are.
struct WorstPair {
    int a = 0, b = 0, count = 0;
    double value = 0.0;
    PairFault fault = PairFault::None;
    void take(int i, int j, const PairFinding& f, bool larger) {
        ++count;
        if (a == 0 || (larger ? f.value > value : f.value < value)) {
            a = i;
            b = j;
            value = f.value;
            fault = f.fault;
        }
    }
};

// Segments joined to each other, or both joined to one segment between
// them: their closeness is the wire's own shape, not a fault.
class Neighbours {
public:
    explicit Neighbours(const Data& d) : next_(static_cast<std::size_t>(d.NSEG) + 1) {
        for (int i = 1; i <= d.NSEG; ++i)
            for (const int c : {d.ICON1(i), d.ICON2(i)}) {
                const int j = std::abs(c);
                if (c == 0 || j == i || j > d.NSEG) continue;
                next_[static_cast<std::size_t>(i)].push_back(j);
                next_[static_cast<std::size_t>(j)].push_back(i);
            }
    }
    bool near(int i, int j) const {
        for (const int k : next_[static_cast<std::size_t>(i)]) {
            if (k == j) return true;
            for (const int m : next_[static_cast<std::size_t>(k)])
                if (m == j) return true;
        }
        return false;
    }

private:
    std::vector<std::vector<int>> next_;
};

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
            once(run, f.kind,
                 where(run, f.worst.seg) + fmt(f.what, f.worst.value) + others(f.worst.count) + f.why +
                     made_by(run, f.worst.seg));
    if (jump.seg != 0)
        once(run, kJump,
             fmt("segments %d and %d (joined) differ in length by a factor of %.3g", jump.seg, jumpOther,
                 jump.value) +
                 others(jump.count) + ": more than 5 between neighbours makes the currents at the junction inaccurate" +
                 made_by(run, jump.seg) + made_by(run, jumpOther));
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

namespace zuv::driver {

namespace {

std::string pair_names(const Run& run, const WorstPair& w) {
    return segment_card(run, w.a) + " and " + segment_card(run, w.b);
}

std::string other_pairs(int count) { return count > 1 ? fmt(" (and %d more pairs)", count - 1) : std::string(); }

void say_pairs(Run& run, const WorstPair& overlap, const WorstPair& crowded, const WorstPair& cross,
               const WorstPair& loose) {
    // each finding: its worst pair, what is wrong with it, and why that matters
    const struct {
        unsigned kind;
        const WorstPair& worst;
        const char* lead;
        std::string what;
        const char* why;
    } findings[] = {
        {kOverlap, overlap, "the wires of ",
         overlap.fault == PairFault::Coincide
             ? std::string(" lie on the same place")
             : fmt(" lie one in the other (axes closer than the sum of the radii) along %.3g percent of the "
                   "shorter one",
                   100.0 * overlap.value),
         ": two wires in one place (a card given twice?) make their equations alike, the solution is rounding "
         "noise"},
        {kCrowded, crowded, "the parallel wires of ", fmt(" are %.3g radii apart (axis to axis)", crowded.value),
         ": closer than about 5.6 radii the current crowds to one side of each wire, which the thin-wire model (a "
         "current uniform around the wire) cannot follow; couplings and losses are wrong"},
        {kCross, cross, "the wires of ",
         std::string(cross.fault == PairFault::Cross ? " cross" : " touch (an end of one on the other)") +
             " away from their ends without a junction",
         ": only segment ends are joined, so no current passes between them (end both wires' segments at the "
         "meeting point)"},
        {kLooseEnd, loose, "the ends of ", fmt(" are %.3g radii apart but not joined", loose.value),
         ": ends are joined only where they meet to a thousandth of a segment length"},
    };
    for (const auto& f : findings)
        if (f.worst.a != 0)
            once(run, f.kind, f.lead + pair_names(run, f.worst) + f.what + other_pairs(f.worst.count) + f.why);
}

}  // namespace

void check_geometry(Run& run) {
    const Data& d = run.data;
    if (d.NSEG < 2) return;
    std::vector<WireSegment> segs;
    segs.reserve(static_cast<std::size_t>(d.NSEG));
    for (int i = 1; i <= d.NSEG; ++i) {
        const auto [e1, e2] = segment_ends(d, run.angl, i);
        segs.push_back({e1, e2, d.BI(i)});
    }
    const Neighbours joined(d);
    WorstPair overlap, crowded, cross, loose;
    find_faulty_pairs(segs, [&](int i, int j, const PairFinding& f) {
        switch (f.fault) {
        case PairFault::Coincide:
        case PairFault::Overlap: overlap.take(i, j, f, true); break;
        case PairFault::Crowded:
            if (!joined.near(i, j)) crowded.take(i, j, f, false);
            break;
        case PairFault::Cross:
        case PairFault::EndOnWire:
            if (!joined.near(i, j)) cross.take(i, j, f, false);
            break;
        case PairFault::EndsApart:
            if (!joined.near(i, j)) loose.take(i, j, f, false);
            break;
        case PairFault::None: break;
        }
    });
    say_pairs(run, overlap, crowded, cross, loose);
}

void check_ground(Run& run) {
    const Data& d = run.data;
    const bool ground = run.gnd.NIMAGE == 2;
    Worst loose, below;
    int tied = 0;
    for (int i = 1; i <= d.NSEG; ++i) {
        const auto [e1, e2] = segment_ends(d, run.angl, i);
        const double a = d.BI(i);
        const int icon[2] = {d.ICON1(i), d.ICON2(i)};
        const double z[2] = {e1.z, e2.z};
        for (int k = 0; k < 2; ++k) {
            if (icon[k] == i && tied == 0) tied = i;
            if (!ground) continue;
            // (an end joined to another wire there is a wire through the ground, said below)
            if (std::fabs(z[k]) <= a && icon[k] == 0) loose.take(i, std::fabs(z[k]) / a, false);
            if (z[k] < -a) below.take(i, z[k] * d.WAVELEN, false);
        }
    }
    if (loose.seg != 0)
        once(run, kGroundEnd,
             "a wire end of " + segment_card(run, loose.seg) + " lies on the ground (within a radius of z = 0)" +
                 others(loose.count) + " but " + ge_card(run) +
                 " does not join it to its image: the current is forced to zero there; give GE 1");
    if (below.seg != 0)
        once(run, kBelowGround,
             segment_card(run, below.seg) + fmt(" reaches %.4g m below the ground", -below.value) +
                 others(below.count) + ": the ground models take the structure to stand above z = 0");
    if (!ground && run.prog.geFlag != 0) {
        std::string tie = tied != 0 ? "; the wire end of " + segment_card(run, tied) +
                                          " at z = 0 is tied to an image that is not there"
                                    : std::string();
        once(run, kNoGround,
             ge_card(run) + " declares a ground plane, but this solution has no ground (no GN card, or GN -1)" + tie);
    }
}

void check_excitation(Run& run) {
    const Vsorc& v = run.vsorc;
    const int type = run.fpat.EXTYPE;
    if (v.NAPPSRC > 0 || v.NSLPSRC > 0 || (type >= 1 && type <= 4)) return;
    if ((run.prog.warned & kNothingSolved) != 0) return;
    run.prog.warned |= kNothingSolved;
    note(run, "nothing drives the structure: no EX card (voltage source, current source or incident wave) comes "
              "before this execution, so every current and field it reports is zero");
}

}  // namespace zuv::driver
