// A grid-file record built byte by byte, independently of the grid writer,
// so that tests of the reader and of the program check the file layout
// itself: a 4-byte little-endian length, the payload, the length again.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

#include "ground/gridfile.hpp"

namespace zuv::test {

inline void put_le(std::string& s, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
inline void put_d(std::string& s, double v) { put_le(s, std::bit_cast<std::uint64_t>(v), 8); }

// A grid record made for dielectric constant eps, with valid regions; the
// n-th complex grid value (0-based over GRID1, GRID2, GRID3) is
// (0.001 n, -0.002 n).  `framed` is the length written around the payload.
inline std::string grid_record(cplx eps, long framed = ground::kGridPayload) {
    std::string p;
    for (int i = 0; i < 440 + 340 + 288; ++i) {
        put_d(p, 0.001 * i);
        put_d(p, -0.002 * i);
    }
    put_d(p, eps.real());
    put_d(p, eps.imag());
    for (double v : {0.02, 0.05, 0.1}) put_d(p, v);        // R steps
    for (double v : {0.175, 0.0875, 0.1745}) put_d(p, v);  // theta steps
    for (double v : {0.0, 0.2, 0.2}) put_d(p, v);          // first R
    for (double v : {0.0, 0.0, 0.3491}) put_d(p, v);       // first theta
    for (int v : {11, 17, 9}) put_le(p, static_cast<std::uint32_t>(v), 4);
    for (int v : {10, 5, 8}) put_le(p, static_cast<std::uint32_t>(v), 4);
    std::string s;
    put_le(s, static_cast<std::uint32_t>(framed), 4);
    s += p;
    put_le(s, static_cast<std::uint32_t>(framed), 4);
    return s;
}

}  // namespace zuv::test
