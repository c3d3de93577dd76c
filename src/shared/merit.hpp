// The figures antenna people read off a radiation pattern: the maximum gain
// and where it points, front-to-back and front-to-rear ratios, half-power
// beamwidths in the two principal cuts, and the fraction of the input power
// that reaches the far field.
//
// Every side output (console summary, CSV, HTML view, Python results) and
// the sweeps read them from here, so the figures are computed in one place.
// They are derived from the result records alone.
#pragma once

#include <optional>

#include "shared/results.hpp"

namespace zuv::results {

struct Merit {
    // The largest total gain of the pattern (dB: power gain, or directive
    // gain when the pattern asked for it) and its direction in degrees,
    // theta in [0, 180], phi in [0, 360).  Of directions whose gains differ
    // by less than a millionth of a dB the first in grid order is taken, so
    // a round pattern does not flip between phi 0 and 360.
    double gain = 0.0, theta = 0.0, phi = 0.0;
    // Front-to-back: the maximum gain less the gain in the opposite
    // direction, when the pattern holds that direction.  In free space the
    // opposite of the maximum is its antipode; over a ground it is the
    // direction at the same elevation on the other side (phi + 180), the
    // antipode being under the ground.
    std::optional<double> frontToBack;  // dB
    // Front-to-rear: the maximum gain less the largest gain over the rear
    // half, the directions behind the plane through the origin across the
    // front (across the maximum's direction in free space, across its
    // horizontal bearing over a ground).
    std::optional<double> frontToRear;  // dB
    // Half-power beamwidths through the maximum: across phi at the maximum's
    // theta (the azimuth cut), and across theta in the plane of phi and
    // phi + 180 (the elevation cut), each when the cut falls below half
    // power on both sides of the maximum within the pattern.  Degrees of
    // phi and of theta respectively; the half-power points are interpolated
    // linearly in dB between grid points.
    std::optional<double> beamwidthAzimuth, beamwidthElevation;
    // Radiation efficiency: the power reaching the far field as a fraction
    // of the input power, when the pattern covers the whole sphere (the
    // upper half over a ground) at steps of at most 15 degrees and the
    // solution has a power budget.  In free space it equals the structure
    // efficiency; over a lossy ground it is lower by the power the ground
    // absorbs (the surface wave included).
    std::optional<double> radiationEfficiency;  // fraction, 0 to 1
};

// The figures of one pattern.  `power` is the budget of the solution the
// pattern was computed from (null when it has none: no efficiency then);
// `overGround` tells whether the structure stands over a ground.  None for
// fields near the ground, bistatic cross sections, or a pattern without a
// field in any direction.
std::optional<Merit> figures_of_merit(const Pattern& pattern, const PowerBudget* power, bool overGround);

// The same for pattern `pattern` of frequency record `f`, with the budget
// and ground of that frequency's solution.
std::optional<Merit> figures_of_merit(const Frequency& f, const Pattern& pattern);

// The figures of the pattern of `f` with the largest gain (the one a
// summary shows), or none when `f` has no pattern with figures.
std::optional<Merit> best_figures(const Frequency& f);

}  // namespace zuv::results
