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

// The power budget just reported: a negative radiated power (the model is
// not valid) or an efficiency above 100 percent (an active network or load).
void check_power(Run& run);

// Gives the warning `text` of kind `kind` unless that kind was given before
// in this structure.
void warn_once(Run& run, unsigned kind, const std::string& text);

}  // namespace zuv::driver
