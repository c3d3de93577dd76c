// Checks of the model: conditions under which the method's approximations
// fail or the answer cannot be physical, said on standard error as warnings
// (the report is not changed; --quiet silences them).  Each kind of warning
// is given once per structure, for the worst case met.
#pragma once

#include <string>

#include "shared/run.hpp"

namespace zuv::driver {

// The segments at the current frequency (lengths and radii in wavelengths):
// segments longer than a tenth of a wavelength (far longer: the results are
// meaningless), shorter than twice their radius (the thin-wire approximation
// fails) or short enough that the extended kernel is the better one, radii
// that are no longer small against the wavelength, and joined segments
// whose lengths differ by more than a factor of five.
void check_segments(Run& run);

// The wires of the structure as the geometry section left it (in metres,
// after GE): segments on the same place or overlapping, parallel wires
// closer than the thin-wire model holds, wires that cross or touch away
// from their ends, and ends within a radius of each other that are not
// joined (driver/wire_pairs.hpp gives the limits).  Each warning names the
// worst pair with the cards that made them.
void check_geometry(Run& run);

// The structure against the ground of the solution (after the scaling to a
// frequency): wire ends on the ground plane that the GE card does not join
// to their images, a GE card that declares a ground plane while the
// solution has none, and wires below the ground.
void check_ground(Run& run);

// An execution with nothing to drive the structure (no source, no incident
// wave): one note on the console.
void check_excitation(Run& run);

// The power budget just reported: a negative radiated power (the model is
// not valid) or an efficiency above 100 percent (an active network or load).
void check_power(Run& run);

// Gives the warning `text` of kind `kind` unless that kind was given before
// in this structure.
void warn_once(Run& run, unsigned kind, const std::string& text);

}  // namespace zuv::driver
