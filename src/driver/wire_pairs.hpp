// Pairs of wire segments that the thin-wire model cannot tell apart, or
// cannot treat as separate thin wires.
//
// The model puts the current of a segment on its axis, uniform around the
// wire, and matches the field on the axis of every other segment.  That
// needs every pair of segments that are not joined at a shared end to stand
// clear of each other:
//  - two segments on the same place (a card given twice) give two equal
//    columns of the matrix: the solution is whatever the rounding makes it;
//  - two segments side by side along a common length closer than their
//    radii put one wire inside the other;
//  - parallel wires a few radii apart crowd their currents towards (or away
//    from) each other, which the uniform current cannot follow.  For two
//    parallel wires of radii a and b with axes D apart the exact inductance
//    and capacitance per length go with acosh((D^2 - a^2 - b^2) / (2 a b)),
//    the model's (filaments on the axes) with ln(D^2 / (a b)); the pair is
//    too close when these differ by more than kCrowding (2 percent: for two
//    equal wires, axes closer than about 5.6 radii);
//  - wires that cross or touch away from their ends share no current: only
//    segment ends are joined, so a crossing without a junction is two wires
//    passing through each other;
//  - a wire end within a radius of another end but not joined to it (the
//    ends are joined only when they meet to a thousandth of a segment) is
//    almost certainly a junction mistyped.
#pragma once

#include <functional>
#include <vector>

namespace zuv::driver {

struct Point {
    double x = 0.0, y = 0.0, z = 0.0;
};

// A straight segment of wire: its two ends and its radius.
struct WireSegment {
    Point end1, end2;
    double radius = 0.0;
};

enum class PairFault {
    None,
    Coincide,       // the same segment twice (ends equal, either way round)
    Overlap,        // side by side along a common length, axes within the radii
    Crowded,        // parallel, closer than the uniform-current model holds
    Cross,          // axes pass within the radii away from both segments' ends
    EndOnWire,      // an end of one touches the other away from its ends
    EndsApart,      // ends within a radius of each other, not joined
};

struct PairFinding {
    PairFault fault = PairFault::None;
    // Coincide, Overlap: the common length over the shorter segment;
    // Crowded: the spacing of the axes in radii of the thicker wire;
    // Cross, EndOnWire, EndsApart: the closest distance of the axes over
    // the sum of the radii (the other measure in radii of the thicker wire).
    double value = 0.0;
};

inline constexpr double kCrowding = 0.02;

// What is wrong with segments a and b, which are taken to be joined when an
// end of one meets an end of the other to a thousandth of the shorter one.
PairFinding classify_pair(const WireSegment& a, const WireSegment& b);

// The relative error of the filament model for parallel wires of radii a and
// b with axes d apart (infinite when the surfaces touch or cut).
double crowding_error(double d, double a, double b);

// Calls `visit(i, j, finding)` (1-based, i < j) for every pair of segments
// with a fault.  Pairs are looked for only among segments whose boxes, each
// widened by ten of its radii, overlap (a sweep along x), so a large
// structure costs little more than its segment count.
void find_faulty_pairs(const std::vector<WireSegment>& segments,
                       const std::function<void(int, int, const PairFinding&)>& visit);

}  // namespace zuv::driver
