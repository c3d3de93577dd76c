// The results of a run as CSV tables.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "shared/results.hpp"

namespace zuv::output {

// Reflection at a reference impedance: |Gamma|, SWR (infinite for total
// reflection) and return loss in dB (positive; infinite for a match).
struct Mismatch {
    double gamma = 0.0, swr = 1.0, returnLoss = 0.0;
};
Mismatch mismatch(std::complex<double> z, double z0);

// Writes into directory `dir` (created when missing; files of the same
// names are replaced), each with a header row, SI units and angles in
// degrees.  Frequencies and grid angles are the deck's decimals (one record
// per frequency: a frequency computed twice gives the solutions of its
// first computation), coordinates of the structure have single-precision
// significance, the gain of a direction without field is -999.99, other
// numbers are the shortest text that reads back to the same value.
// Segments are named by tag and number within the tag, with the absolute
// number beside; the reference impedance z0 has a column of its own.
//   impedance.csv        every source of every solution: R, X, |Z|, SWR and return loss at z0
//   power.csv            the power budget of every solution that has one
//   currents.csv         the current of every segment of every solution
//   patch_currents.csv   the surface currents of every patch (structures with patches)
//   pattern_K.csv        radiation pattern K (K = 1, 2, ... in the order computed)
//   merit.csv            the figures of merit of every pattern K that has them
//   nearfield_K.csv      near-field grid K
//   coupling.csv         the isolation of every pair of CP ports
// Returns the paths written; throws std::runtime_error naming the file
// when one cannot be written, or would replace one of the files `keep` (the
// deck and the report of the run).
std::vector<std::filesystem::path> write_csv(const std::filesystem::path& dir, const results::Results& res,
                                             double z0, const std::vector<std::string>& keep = {});

// Writes a side output whole (a temporary file that takes the name when
// complete: never seen half-written, and of runs that write the same name at
// once the file is one run's).  It replaces only a regular file, and none of
// the files `keep` (the deck and the report of the run) nor the program's own
// side files NGF2D.ZUV, PLTDAT.ZUV and SOM2D.ZUV.  Throws std::runtime_error
// naming the file ("will not replace ..." or "cannot write ...").
void write_side_file(const std::filesystem::path& path, const std::string& bytes, const std::vector<std::string>& keep);

// Throws std::runtime_error when `path` is one of the files `keep` (the
// check a long computation makes before it starts; write_side_file checks
// again when it writes).
void refuse_to_replace(const std::filesystem::path& path, const std::vector<std::string>& keep);

}  // namespace zuv::output
