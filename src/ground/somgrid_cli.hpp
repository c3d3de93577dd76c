// zuv2d-somgrid: the program that writes the Sommerfeld grid file.
//
//   zuv2d-somgrid [--force] EPSR SIGMA FREQ_MHZ [FILE]
//
// computes the grid for the ground of relative dielectric constant EPSR and
// conductivity SIGMA (S/m) at FREQ_MHZ and writes it to FILE (SOM2D.ZUV in
// the working directory when not given).  An existing file is replaced only
// with --force.
#pragma once

#include <iosfwd>

namespace zuv::ground {

// The whole program; returns its exit status.  `out` receives the help text
// and the closing summary, `err` the error messages and, when `progress` is
// set, a progress line that is rewritten in place (for a terminal).
int somgrid_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progress);

}  // namespace zuv::ground
