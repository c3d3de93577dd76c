// The Sommerfeld grid file "SOM2D.ZUV": reading and writing its one record.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "shared/groups.hpp"

namespace zuv::ground {

inline constexpr const char* kGridFileName = "SOM2D.ZUV";

// Payload of the grid record in bytes: three complex grids, the dielectric
// constant, the steps and origins of the three regions and their sizes.
inline constexpr long kGridPayload = (11 * 10 * 4 + 17 * 5 * 4 + 9 * 8 * 4 + 1) * 16 + 12 * 8 + 6 * 4;

// Reads the one record of a grid file (a 4-byte little-endian length, the
// payload, the length again) into `grid`.  Returns false, with the reason
// in `why`, for a file that is short, framed otherwise, or whose region
// sizes and steps could not be interpolated in; `grid` is then unchanged.
bool read_grid(std::istream& in, Ggrid& grid, std::string& why);

// Writes `grid` as one record of the same framing.  Returns false when the
// stream fails.
bool write_grid(std::ostream& out, const Ggrid& grid);

}  // namespace zuv::ground
