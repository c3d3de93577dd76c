// The Sommerfeld grid file.
//
// The correction of the field over a lossy ground is interpolated from a
// grid of four complex functions made, for one complex dielectric constant,
// by the grid generator (ground/somgen.hpp, the program zuv2d-somgrid).  The
// file is one sequential binary record: a 4-byte length, the payload, and the
// same length again, all little-endian, so that a truncated or foreign file
// is recognised before any value is used.
//
// Beyond the framing, the region sizes are checked against the fixed shape
// of the grids (11 x 10, 17 x 5 and 9 x 8 points): the cubic interpolation
// reads a block of 4 x 4 points, so each region needs at least four points
// each way and no more than its array holds, and its steps must be positive.
// A file that breaks this could only be interpolated by reading outside the
// grid.
#include "ground/gridfile.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "shared/bytes.hpp"

namespace zuv::ground {

namespace {

using Bytes = LeReader;
using Out = LeWriter<std::string>;

bool read_length(std::istream& in, long& len) {
    unsigned char b[4];
    if (!in.read(reinterpret_cast<char*>(b), 4)) return false;
    Bytes r{b};
    len = r.i32();
    return true;
}

}  // namespace

bool read_grid(std::istream& in, Ggrid& grid, std::string& why) {
    long len = 0;
    if (!read_length(in, len)) {
        why = "THE FILE IS EMPTY OR SHORTER THAN ITS RECORD LENGTH";
        return false;
    }
    if (len != kGridPayload) {
        why = "THE RECORD HOLDS " + std::to_string(len) + " BYTES, A GRID RECORD " +
              std::to_string(kGridPayload);
        return false;
    }
    std::vector<unsigned char> buf(static_cast<std::size_t>(kGridPayload));
    long tail = 0;
    if (!in.read(reinterpret_cast<char*>(buf.data()), kGridPayload) || !read_length(in, tail)) {
        why = "THE FILE ENDS INSIDE THE GRID RECORD (TRUNCATED)";
        return false;
    }
    if (tail != len) {
        why = "THE RECORD LENGTHS BEFORE AND AFTER THE GRID DO NOT AGREE";
        return false;
    }

    Ggrid g;
    Bytes r{buf.data()};
    for (cplx& v : g.GRID1) v = r.c();
    for (cplx& v : g.GRID2) v = r.c();
    for (cplx& v : g.GRID3) v = r.c();
    g.GRIDEPS = r.c();
    for (auto* t : {&g.GRIDDX, &g.GRIDDY, &g.GRIDX0, &g.GRIDY0})
        for (int i = 1; i <= 3; ++i) (*t)(i) = r.f64();
    for (int i = 1; i <= 3; ++i) g.GRIDNX(i) = r.i32();
    for (int i = 1; i <= 3; ++i) g.GRIDNY(i) = r.i32();

    static constexpr int rowlen[3] = {11, 17, 9};
    static constexpr int rows[3] = {10, 5, 8};
    for (int i = 1; i <= 3; ++i) {
        const bool sizes = g.GRIDNX(i) >= 4 && g.GRIDNX(i) <= rowlen[i - 1] && g.GRIDNY(i) >= 4 &&
                           g.GRIDNY(i) <= rows[i - 1];
        const bool steps = std::isfinite(g.GRIDDX(i)) && g.GRIDDX(i) > 0.0 && std::isfinite(g.GRIDDY(i)) &&
                           g.GRIDDY(i) > 0.0 && std::isfinite(g.GRIDX0(i)) && std::isfinite(g.GRIDY0(i));
        if (!sizes || !steps) {
            why = "REGION " + std::to_string(i) + " OF THE GRID HAS SIZES OR STEPS THAT CANNOT BE INTERPOLATED";
            return false;
        }
    }
    if (!std::isfinite(g.GRIDEPS.real()) || !std::isfinite(g.GRIDEPS.imag())) {
        why = "THE DIELECTRIC CONSTANT OF THE GRID IS NOT A NUMBER";
        return false;
    }
    grid = g;
    return true;
}

bool write_grid(std::ostream& out, const Ggrid& g) {
    Out w;
    w.b.reserve(static_cast<std::size_t>(kGridPayload) + 8);
    w.i32(static_cast<int>(kGridPayload));
    for (const cplx& v : g.GRID1) w.c(v);
    for (const cplx& v : g.GRID2) w.c(v);
    for (const cplx& v : g.GRID3) w.c(v);
    w.c(g.GRIDEPS);
    for (const auto* t : {&g.GRIDDX, &g.GRIDDY, &g.GRIDX0, &g.GRIDY0})
        for (int i = 1; i <= 3; ++i) w.f64((*t)(i));
    for (int i = 1; i <= 3; ++i) w.i32(g.GRIDNX(i));
    for (int i = 1; i <= 3; ++i) w.i32(g.GRIDNY(i));
    w.i32(static_cast<int>(kGridPayload));
    out.write(w.b.data(), static_cast<std::streamsize>(w.b.size()));
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace zuv::ground
