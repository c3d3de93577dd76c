// The numerical Green's function (NGF) file "NGF2D.ZUV": a structure with
// its factored interaction matrix, stored by one run (WG card) so that a
// later run can start from it (GF card) and add new wires and patches
// without refilling or refactoring the stored part.
#pragma once

#include "shared/run.hpp"
#include "shared/side_files.hpp"

namespace zuv::ngf {

using ::zuv::kNgfFileName;  // "NGF2D.ZUV" (shared/side_files.hpp)

// Writes the NGF file from the current tables (geometry in wavelengths),
// the factored matrix (in memory or on the scratch files) and the run's
// ground, frequency and comments; prints the file line.
void gfout(Run& run);
// Reads the NGF file as the start of the geometry: the stored structure,
// its ground, frequency, loads and comments, the storage layout (IMAT
// non-zero from then on), SYMMAT, the pivots and the factored matrix (into
// the matrix store, or onto scratch unit 13).  Prints the summary box and,
// with a non-zero print flag, the table of segment ends.  A file that is
// missing, ends early, is framed otherwise or does not fit the tables of
// this run ends the run with a message before any table is changed.
void gfil(Run& run, int printFlag);

}  // namespace zuv::ngf
