// The Sommerfeld grid file "SOM2D.ZUV": reading and writing its grid record.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "shared/groups.hpp"
#include "shared/side_files.hpp"

namespace zuv::ground {

using ::zuv::kGridFileName;  // "SOM2D.ZUV" (shared/side_files.hpp)

// Payload of the grid record in bytes: three complex grids, the dielectric
// constant, the steps and origins of the three regions and their sizes.
inline constexpr long kGridPayload = (11 * 10 * 4 + 17 * 5 * 4 + 9 * 8 * 4 + 1) * 16 + 12 * 8 + 6 * 4;
// Bytes of a grid file as written: the framed grid record, then the framed
// 20-byte checksum record.
inline constexpr long kGridFileBytes = kGridPayload + 8 + 20 + 8;

// The layout of every grid the generator makes: the points of each region
// (R and theta counts, the array sizes), its first R and R step in
// wavelengths, its first theta and theta step in radians.
struct GridRegion {
    int nx, ny;
    double x0, dx, y0, dy;
};
inline constexpr double kGridPi = 3.14159265358979323846;
inline constexpr GridRegion kGridRegions[3] = {
    {11, 10, 0.0, 0.02, 0.0, kGridPi / 18.0},
    {17, 5, 0.2, 0.05, 0.0, kGridPi / 36.0},
    {9, 8, 0.2, 0.1, kGridPi / 9.0, kGridPi / 18.0},
};
inline constexpr int kGridRowLength[3] = {11, 17, 9};  // values per row of each region's array
inline constexpr int kGridRows[3] = {10, 5, 8};        // rows of each region's array

// Reads the grid record of a grid file (a 4-byte little-endian length, the
// payload, the length again) into `grid`, and the checksum record after it
// when there is one (shared/checksum.hpp; files written before it have
// none).  Returns false, with the reason in `why`, for a file that is
// short, framed otherwise, whose checksum does not match, whose values are
// not finite, or whose region layout is not the generator's; `grid` is then
// unchanged.
bool read_grid(std::istream& in, Ggrid& grid, std::string& why);

// Writes `grid` as its record and the checksum record.  Returns false when
// the stream fails.
bool write_grid(std::ostream& out, const Ggrid& grid);

// The whole grid file `path`, opened without blocking on a FIFO or device:
// Ok with its bytes, Missing when it does not exist or cannot be opened,
// Refused (with the reason in `why`) when it is no regular file or far larger
// than a grid file.
enum class GridOpen { Ok, Missing, Refused };
GridOpen load_grid_file(const std::string& path, std::string& bytes, std::string& why);

}  // namespace zuv::ground
