// The Sommerfeld grid file.
//
// The correction of the field over a lossy ground is interpolated from a
// grid of four complex functions made, for one complex dielectric constant,
// by the grid generator (ground/somgen.hpp, the program zuv2d-somgrid).  The
// file is one sequential binary record: a 4-byte length, the payload, and the
// same length again, all little-endian, so that a truncated or foreign file
// is recognised before any value is used.
//
// What the reader checks, so that a damaged grid never gives an answer:
//   - the framing of the grid record (length before and after);
//   - the checksum record after it, when the file has one (files written
//     before it have none and still read): a CRC-32 of the whole payload,
//     which catches any changed byte;
//   - the layout of every region against the one the generator makes
//     (kGridRegions): the counts exactly, origins and steps to 0.5 % of a
//     step.  The interpolation reads blocks of 4 x 4 points in arrays of fixed
//     shape, so other counts could read outside the grid, and other origins
//     or steps would interpolate at the wrong distances;
//   - the values: finite, not all zero, and a finite dielectric constant.
// The dielectric constant itself is compared with the ground's by the
// execution sequence.
#include "ground/gridfile.hpp"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "shared/bytes.hpp"
#include "shared/checksum.hpp"
#include "shared/safefile.hpp"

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

// The layout of one region against the generator's: the counts exactly,
// origins and steps to a small part of a step (a file of rounded values
// still reads; an edited step does not).
bool region_fits(const Ggrid& g, int i) {
    const GridRegion& want = kGridRegions[i - 1];
    if (g.GRIDNX(i) != want.nx || g.GRIDNY(i) != want.ny) return false;
    auto near = [](double v, double ref, double step) { return std::isfinite(v) && std::fabs(v - ref) <= 5.0e-3 * step; };
    return near(g.GRIDDX(i), want.dx, want.dx) && near(g.GRIDDY(i), want.dy, want.dy) &&
           near(g.GRIDX0(i), want.x0, want.dx) && near(g.GRIDY0(i), want.y0, want.dy);
}

// The values of the grid: finite, and not all zero (the correction of a
// ground that differs from the air does not vanish everywhere).
std::string values_fault(const Ggrid& g) {
    bool any = false, finite = true;
    auto scan = [&](const auto& values) {
        for (const cplx& v : values) {
            finite = finite && std::isfinite(v.real()) && std::isfinite(v.imag());
            any = any || v != cplx{};
        }
    };
    scan(g.GRID1);
    scan(g.GRID2);
    scan(g.GRID3);
    if (!finite) return "THE GRID HOLDS VALUES THAT ARE NOT NUMBERS";
    if (!any && g.GRIDEPS != cplx(1.0, 0.0)) return "THE GRID HOLDS ONLY ZEROS";
    return {};
}

// After the grid record: nothing (a file written before the checksum), or
// the checksum record of the payload.
bool checksum_fits(std::istream& in, const std::vector<unsigned char>& payload, std::string& why) {
    long len = 0;
    if (!read_length(in, len)) return true;
    unsigned char rec[Checksum::kRecordBytes];
    long tail = 0;
    if (len != static_cast<long>(sizeof rec) || !in.read(reinterpret_cast<char*>(rec), sizeof rec) ||
        !read_length(in, tail) || tail != len || !Checksum::is_record(rec, sizeof rec)) {
        why = "THE GRID RECORD IS FOLLOWED BY SOMETHING THAT IS NOT ITS CHECKSUM RECORD";
        return false;
    }
    Checksum sum;
    sum.add(payload.data(), payload.size());
    if (!sum.matches(rec)) {
        why = "THE GRID DOES NOT MATCH ITS CHECKSUM (THE FILE IS DAMAGED)";
        return false;
    }
    if (in.peek() != std::char_traits<char>::eof()) {
        why = "THE FILE GOES ON AFTER THE CHECKSUM RECORD";
        return false;
    }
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
    if (!checksum_fits(in, buf, why)) return false;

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

    for (int i = 1; i <= 3; ++i)
        if (!region_fits(g, i)) {
            why = "REGION " + std::to_string(i) +
                  " OF THE GRID HAS SIZES OR STEPS THAT CANNOT BE INTERPOLATED (NOT THE GENERATOR'S LAYOUT)";
            return false;
        }
    if (!std::isfinite(g.GRIDEPS.real()) || !std::isfinite(g.GRIDEPS.imag())) {
        why = "THE DIELECTRIC CONSTANT OF THE GRID IS NOT A NUMBER";
        return false;
    }
    if (why = values_fault(g); !why.empty()) return false;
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
    Checksum sum;
    sum.add(w.b.data() + 4, static_cast<std::size_t>(kGridPayload));
    const std::string rec = sum.record();
    w.i32(static_cast<int>(rec.size()));
    w.text(rec);
    w.i32(static_cast<int>(rec.size()));
    out.write(w.b.data(), static_cast<std::streamsize>(w.b.size()));
    out.flush();
    return static_cast<bool>(out);
}

GridOpen load_grid_file(const std::string& path, std::string& bytes, std::string& why) {
    const int fd = open_regular_for_reading(path, why);
    if (fd < 0) return why == "IT DOES NOT EXIST" || why.rfind("IT CANNOT BE OPENED", 0) == 0 ? GridOpen::Missing
                                                                                               : GridOpen::Refused;
    // a grid file and its checksum; anything far larger is not one (and is not read whole)
    constexpr std::size_t kMost = 4 * static_cast<std::size_t>(kGridPayload);
    bytes.clear();
    char buf[1 << 14];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::string("IT CANNOT BE READ: ") + std::strerror(errno);
            ::close(fd);
            return GridOpen::Refused;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
        if (bytes.size() > kMost) {
            ::close(fd);
            why = "IT IS FAR LARGER THAN A GRID FILE";
            return GridOpen::Refused;
        }
    }
    ::close(fd);
    return GridOpen::Ok;
}

}  // namespace zuv::ground
