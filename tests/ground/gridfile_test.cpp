// The grid file: the reader against a record built byte by byte, the
// writer against the reader, and the files the reader must refuse.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "ground/grid_bytes.hpp"
#include "ground/gridfile.hpp"

namespace {

using zuv::cplx;
using zuv::Ggrid;
using zuv::ground::kGridPayload;
using zuv::ground::read_grid;
using zuv::ground::write_grid;
using zuv::test::grid_record;
using zuv::test::put_d;

// The same factor 59.96f appears in the value ground_test.cpp expects from permittivity, here with
// conductivity times wavelength equal to 0.01.
const cplx kEps(10.0, -0.01 * static_cast<double>(59.96f));

// Offset in a framed record of the payload byte at `at`.
constexpr std::size_t framed(long at) { return 4 + static_cast<std::size_t>(at); }
// Payload offsets of GRIDEPS, the steps GRIDDX, and the sizes GRIDNX.
constexpr long kAtEps = (440 + 340 + 288) * 16;
// GRIDEPS takes 16 bytes, so the steps start at 17088 + 16 = 17104. Twelve doubles follow in
// groups of three, one per region: R steps at +0, theta steps at +24, first R at +48, first theta
// at +72.
constexpr long kAtDx = kAtEps + 16;
// 17104 + 96 = 17200. Six 4-byte integers end the payload, GRIDNX at +0 and GRIDNY at +12, which
// brings it to 17224 bytes.
constexpr long kAtNx = kAtEps + 16 + 12 * 8;

// The file the writer makes of the grid in `rec` (with its checksum record).
std::string written(const std::string& rec) {
    // The checks here are EXPECT, not ASSERT, because a fatal gtest assertion can only return from
    // a void function.
    std::istringstream in(rec);
    Ggrid g;
    std::string why;
    EXPECT_TRUE(read_grid(in, g, why)) << why;
    std::ostringstream out;
    EXPECT_TRUE(write_grid(out, g));
    return out.str();
}

// Overwrites one payload double in a copy of the record. Eight bytes replace eight, so the framing
// lengths stay right and a refusal has to come from the value itself.
std::string with_double(std::string rec, long at, double v) {
    std::string d;
    put_d(d, v);
    rec.replace(framed(at), 8, d);
    return rec;
}

}  // namespace

// The hand-built record carries no checksum record, and the reader has to accept it all the same.
TEST(GridFile, ReadsTheRecordLayout) {
    // 1068 complex values of 16 bytes, 16 for GRIDEPS, 12 doubles and 6 integers: 17088 + 16 + 96
    // + 24 = 17224.
    EXPECT_EQ(kGridPayload, 17224);
    std::istringstream good(grid_record(kEps));
    Ggrid g;
    std::string why;
    ASSERT_TRUE(read_grid(good, g, why)) << why;
    EXPECT_EQ(g.GRIDEPS, kEps);
    EXPECT_EQ(g.GRIDNX(2), 17);
    EXPECT_EQ(g.GRIDNY(3), 8);
    EXPECT_EQ(g.GRIDDX(3), 0.1);
    EXPECT_EQ(g.GRIDX0(2), 0.2);
    EXPECT_EQ(g.GRIDY0(3), 0.3491);
    // The three grids lie end to end, so the running number n is 1 here, 440 at the start of GRID2
    // and 440 + 340 + 287 = 1067 at the last value of GRID3.
    EXPECT_EQ(g.GRID1[1], cplx(0.001, -0.002));
    EXPECT_EQ(g.GRID2[0], cplx(0.001 * 440, -0.002 * 440));
    EXPECT_EQ(g.GRID3[287], cplx(0.001 * 1067, -0.002 * 1067));
}

// The bytes are compared with the hand-built record before they are read back, since a writer and
// a reader that shared a mistake would still agree with each other.
TEST(GridFile, WriteThenReadGivesTheSameGrid) {
    std::istringstream src(grid_record(kEps));
    Ggrid g;
    std::string why;
    ASSERT_TRUE(read_grid(src, g, why)) << why;
    // Values that only survive a bit-exact round trip.
    g.GRID1[7] = cplx(std::nextafter(1.0, 2.0), -std::numeric_limits<double>::denorm_min());
    g.GRID3[100] = cplx(1.0 / 3.0, -2.0 / 7.0);

    std::ostringstream out;
    ASSERT_TRUE(write_grid(out, g));
    const std::string bytes = out.str();
    // 17232 bytes of framed grid and 28 of framed checksum record.
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(zuv::ground::kGridFileBytes));
    // Same bytes as the hand-built record, apart from the two values changed.
    std::string expect = grid_record(kEps);
    {
        std::string v;
        put_d(v, g.GRID1[7].real());
        put_d(v, g.GRID1[7].imag());
        expect.replace(framed(7 * 16), 16, v);
        // put_d appends, so the first pair has to be cleared before the second is built.
        v.clear();
        put_d(v, g.GRID3[100].real());
        put_d(v, g.GRID3[100].imag());
        expect.replace(framed((440 + 340 + 100) * 16), 16, v);
    }
    const std::size_t record = static_cast<std::size_t>(kGridPayload) + 8;
    EXPECT_EQ(bytes.substr(0, record), expect);
    // then the checksum record, built here from zlib's CRC-32 of the payload
    const auto crc = ::crc32(0L, reinterpret_cast<const Bytef*>(expect.data() + 4), static_cast<uInt>(kGridPayload));
    std::string sum;
    // The length 20 counts the 8-byte tag, the 8-byte payload length and the 4-byte CRC.
    zuv::test::put_le(sum, 20, 4);
    sum += "ZUV2DSUM";
    zuv::test::put_le(sum, static_cast<std::uint64_t>(kGridPayload), 8);
    zuv::test::put_le(sum, crc, 4);
    zuv::test::put_le(sum, 20, 4);
    EXPECT_EQ(bytes.substr(record), sum);

    std::istringstream back(bytes);
    Ggrid h;
    ASSERT_TRUE(read_grid(back, h, why)) << why;
    EXPECT_EQ(h.GRID1, g.GRID1);
    EXPECT_EQ(h.GRID2, g.GRID2);
    EXPECT_EQ(h.GRID3, g.GRID3);
    EXPECT_EQ(h.GRIDEPS, g.GRIDEPS);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(h.GRIDDX(i), g.GRIDDX(i));
        EXPECT_EQ(h.GRIDDY(i), g.GRIDDY(i));
        EXPECT_EQ(h.GRIDX0(i), g.GRIDX0(i));
        EXPECT_EQ(h.GRIDY0(i), g.GRIDY0(i));
        EXPECT_EQ(h.GRIDNX(i), g.GRIDNX(i));
        EXPECT_EQ(h.GRIDNY(i), g.GRIDNY(i));
    }
}

TEST(GridFile, RefusesFilesThatAreNotAGrid) {
    const std::string rec = grid_record(kEps);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Bad {
        const char* name;
        std::string bytes;
        const char* why;
    } bad[] = {
        {"empty", "", "EMPTY"},
        {"truncated", rec.substr(0, 9000), "TRUNCATED"},
        {"no closing length", rec.substr(0, rec.size() - 2), "TRUNCATED"},
        {"other record length", grid_record(kEps, 17000), "THE RECORD HOLDS 17000 BYTES"},
        {"lengths disagree", [&] {
             // Only the low byte of the closing length changes, from 0x48 to 0x01, so it reads
             // 17153 against 17224 in front.
             std::string s = rec;
             s[s.size() - 4] = 1;
             return s;
         }(),
         "DO NOT AGREE"},
        {"region too large", [&] {
             std::string s = rec;
             s[framed(kAtNx)] = 12;  // GRIDNX(1) = 12 > 11
             return s;
         }(),
         "REGION 1"},
        {"region too small", [&] {
             std::string s = rec;
             // Past three GRIDNX and two GRIDNY entries. Three lines are one short of the four
             // that the cubic block in somgen_test.cpp takes.
             s[framed(kAtNx + 12 + 8)] = 3;  // GRIDNY(3) = 3
             return s;
         }(),
         "REGION 3"},
        {"zero step", with_double(rec, kAtDx + 8, 0.0), "REGION 2"},
        {"step not a number", with_double(rec, kAtDx, nan), "REGION 1"},
        {"dielectric constant not a number", with_double(rec, kAtEps + 8, nan), "NOT A NUMBER"},
        // the generator's layout: a theta step edited from 10 to 11.5 degrees
        {"edited step", with_double(rec, kAtDx + 24 + 16, 0.2), "REGION 3"},
        {"origin moved", with_double(rec, kAtDx + 48 + 8, 0.25), "REGION 2"},
        {"grid value not a number", with_double(rec, 5 * 16, nan), "NOT NUMBERS"},
        {"grid of zeros", [&] {
             // Clears the three grids but leaves GRIDEPS and the region layout valid, so that
             // nothing else gives cause for refusal.
             std::string s = rec;
             std::fill(s.begin() + 4, s.begin() + 4 + kAtEps, '\0');
             return s;
         }(),
         "ONLY ZEROS"},
        {"one bit of a grid value flipped under its checksum", [&] {
             // Flips bit 28 of the real part of GRID1[100], moving 0.1 by about 4e-9. The value
             // stays plausible, so only the checksum can show the change.
             std::string s = written(rec);
             s[framed(100 * 16 + 3)] ^= 0x10;
             return s;
         }(),
         "DOES NOT MATCH ITS CHECKSUM"},
        {"checksum record damaged", [&] {
             // The last four bytes are the closing length, so this one falls inside the stored CRC
             // while the grid itself is intact.
             std::string s = written(rec);
             s[s.size() - 6] ^= 0x01;
             return s;
         }(),
         "DOES NOT MATCH ITS CHECKSUM"},
        {"something else after the grid", rec + std::string("\x04\0\0\0abcd\x04\0\0\0", 12), "NOT ITS CHECKSUM"},
        {"more after the checksum", written(rec) + "x", "GOES ON AFTER THE CHECKSUM"},
    };
    for (const Bad& b : bad) {
        std::istringstream in(b.bytes);
        Ggrid h;
        std::string why;
        EXPECT_FALSE(read_grid(in, h, why)) << b.name;
        // Matching the reason as well as the refusal shows that each file fails for its own fault
        // and not for an earlier one.
        EXPECT_NE(why.find(b.why), std::string::npos) << b.name << ": " << why;
        // This holds even for faults that lie behind a complete payload, such as a bad checksum: a
        // refused file must not leave a filled grid.
        EXPECT_EQ(h.GRIDNX(1), 0) << b.name << ": left unread";
    }
}
