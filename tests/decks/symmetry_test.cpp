// Whole-deck physics checks of symmetric structures.
//
// A structure built as one cell and completed by reflection (GX) or rotation
// (GR) is solved mode by mode: only the first cell's equations are filled,
// the matrix is split into one small matrix per symmetry mode, and every
// excitation is transformed into modes and back.  None of that may change
// the answer.  So each case here builds the same structure twice: once with
// its symmetry card, once explicitly -- the mirrored copies written out as
// their own GW / SM cards, or the rotated copies made by GM, which copies
// without recording symmetry -- and both decks get the same asymmetric
// excitation (so that every mode carries current).  The currents on every
// segment, the patch surface currents, the source impedances and the input
// power of the two reports must agree to the digits the report prints.
//
// A second group runs whole decks with one thread and with several: the
// report text must be identical apart from the timing lines.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "driver/entry.hpp"

namespace {

using cplx = std::complex<double>;

struct V3 {
    double x, y, z;
};

// A straight wire (GW card).
struct Wire {
    int tag, nseg;
    V3 a, b;
    double radius;
};

// A parallelogram divided into n1 x n2 patches (SM + SC cards): corners 1, 2,
// 3; the normal points along (c2 - c1) x (c3 - c2).
struct Plate {
    int n1, n2;
    V3 c1, c2, c3;
};

struct Cell {
    std::vector<Wire> wires;
    std::vector<Plate> plates;
};

// ---------------------------------------------------------------- decks

std::string fmt(const char* f, auto... v) {
    char buf[128];
    std::snprintf(buf, sizeof buf, f, v...);
    return buf;
}

std::string cards(const Cell& c) {
    std::string s;
    for (const Wire& w : c.wires)
        s += fmt("GW %d %d %.7g %.7g %.7g %.7g %.7g %.7g %.7g\n", w.tag, w.nseg, w.a.x, w.a.y, w.a.z, w.b.x,
                 w.b.y, w.b.z, w.radius);
    for (const Plate& p : c.plates) {
        s += fmt("SM %d %d %.7g %.7g %.7g %.7g %.7g %.7g\n", p.n1, p.n2, p.c1.x, p.c1.y, p.c1.z, p.c2.x,
                 p.c2.y, p.c2.z);
        s += fmt("SC 0 0 %.7g %.7g %.7g\n", p.c3.x, p.c3.y, p.c3.z);
    }
    return s;
}

// The mirror image of a cell in the plane where coordinate `axis` (0 x, 1 y,
// 2 z) is 0, tags raised by `inc`.  A wire keeps its end order, so its
// reference direction is mirrored too (as the reflection card does).  A
// plate is given with its corners in reverse order: a mirror turns a
// right-handed corner sequence into a left-handed one, and the reversal keeps
// the normal pointing out of the body.
Cell mirrored(const Cell& c, int axis, int inc) {
    auto m = [axis](V3 p) {
        (axis == 0 ? p.x : axis == 1 ? p.y : p.z) *= -1.0;
        return p;
    };
    Cell r;
    for (Wire w : c.wires) {
        w.a = m(w.a);
        w.b = m(w.b);
        if (w.tag != 0) w.tag += inc;
        r.wires.push_back(w);
    }
    for (const Plate& p : c.plates) r.plates.push_back({p.n2, p.n1, m(p.c3), m(p.c2), m(p.c1)});
    return r;
}

// The explicit twin of `GX inc, ixyz`: all cells written out, in the order
// the reflections create them (z first, then y, then x; the tag increment
// doubles after the z and the y reflection).
std::string explicit_reflection(const Cell& first, int inc, int ixyz) {
    std::vector<Cell> cells{first};
    int t = inc;
    for (int axis : {2, 1, 0}) {
        const int digit = axis == 2 ? ixyz % 10 : axis == 1 ? ixyz / 10 % 10 : ixyz / 100;
        if (digit == 0) continue;
        const std::size_t n = cells.size();
        for (std::size_t k = 0; k < n; ++k) cells.push_back(mirrored(cells[k], axis, t));
        if (axis != 0) t *= 2;
    }
    std::string s;
    for (const Cell& c : cells) s += cards(c);
    return s;
}

// A deck at 299.8 MHz (a wavelength of 1 m); `ground` is the GE card's flag.
std::string deck(const std::string& title, const std::string& geometry, const std::string& control,
                 int ground = 0) {
    return "CM " + title + "\nCE\nSZ 400 130\n" + geometry + fmt("GE %d\n", ground) + "FR 0 1 0 0 299.8\n" +
           control + "EN\n";
}

std::string run_deck(const std::string& text) {
    std::istringstream in(text);
    std::ostringstream out, console;
    const int rc = zuv::driver::run_program(in, out, console);
    EXPECT_EQ(rc, 0) << console.str() << "\n" << out.str();
    return out.str();
}

// ---------------------------------------------------------------- report parsing

struct SegCurrent {
    int seg, tag;
    V3 c;
    cplx i;
};
struct PatchCurrent {
    V3 c;
    cplx j[3];  // Cartesian components, from the surface components and the tangents
};
struct SourceLine {
    int tag, seg;
    cplx z;
};
struct Solution {
    std::vector<SegCurrent> segs;
    std::vector<PatchCurrent> patches;
    std::vector<SourceLine> sources;
    double pin = 0;
};

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);) v.push_back(l);
    return v;
}

// The index of the first line at or after `from` that contains `key`.
std::size_t find_line(const std::vector<std::string>& ls, const std::string& key, std::size_t from = 0) {
    for (std::size_t k = from; k < ls.size(); ++k)
        if (ls[k].find(key) != std::string::npos) return k;
    return ls.size();
}

bool blank(const std::string& l) { return l.find_first_not_of(' ') == std::string::npos; }

double num(const std::string& l, std::size_t col, std::size_t width) {
    return std::stod(l.substr(col, width));
}

// The first solution of a report: currents, patch currents, sources, power.
Solution parse(const std::string& report) {
    const auto ls = lines_of(report);
    Solution s;

    // Tangent vectors of the patches, from the surface patch data (metres).
    std::vector<std::array<V3, 2>> tangents;
    if (std::size_t k = find_line(ls, "- - - SURFACE PATCH DATA - - -"); k < ls.size()) {
        for (k = find_line(ls, "  NO.", k) + 1; k < ls.size() && !blank(ls[k]); ++k) {
            std::istringstream f(ls[k]);
            double v[14];
            for (double& x : v) f >> x;
            tangents.push_back({V3{v[8], v[9], v[10]}, V3{v[11], v[12], v[13]}});
        }
    }

    // Antenna input parameters: 2(1X, I5), 1P, 9E12.5 (fields may touch).
    if (std::size_t k = find_line(ls, "- - - ANTENNA INPUT PARAMETERS - - -"); k < ls.size()) {
        for (k = find_line(ls, "   NO.   NO.", k) + 1; k < ls.size() && !blank(ls[k]); ++k) {
            const std::string& l = ls[k];
            s.sources.push_back({std::stoi(l.substr(1, 5)), std::stoi(l.substr(7, 5)),
                                 cplx(num(l, 12 + 4 * 12, 12), num(l, 12 + 5 * 12, 12))});
        }
    }

    // Segment currents: 1X, 2I5, 3F9.4, F9.5, 1X, 1P, 3E12.4, 0P, F9.3.
    if (std::size_t k = find_line(ls, "- - - CURRENTS AND LOCATION - - -"); k < ls.size()) {
        for (k = find_line(ls, "  NO.   NO.", k) + 1; k < ls.size() && !blank(ls[k]); ++k) {
            const std::string& l = ls[k];
            s.segs.push_back({std::stoi(l.substr(1, 5)), std::stoi(l.substr(6, 5)),
                              V3{num(l, 11, 9), num(l, 20, 9), num(l, 29, 9)},
                              cplx(num(l, 48, 12), num(l, 60, 12))});
        }
    }

    // Patch currents: "1X, I4, /, 1X, 3F7.3, 2(1P, E11.4, 0P, F8.2), 1P, 6E10.2".
    if (std::size_t k = find_line(ls, "- - - - SURFACE PATCH CURRENTS - - - -"); k < ls.size()) {
        k = find_line(ls, "REAL      IMAG.", k) + 1;
        for (std::size_t p = 0; k + 1 < ls.size() && !blank(ls[k]); k += 2, ++p) {
            std::istringstream f(ls[k + 1]);
            double x, y, z, m1, p1, m2, p2;
            f >> x >> y >> z >> m1 >> p1 >> m2 >> p2;
            const cplx j1 = std::polar(m1, p1 * M_PI / 180.0), j2 = std::polar(m2, p2 * M_PI / 180.0);
            const auto& t = tangents.at(p);
            s.patches.push_back(
                {V3{x, y, z},
                 {j1 * t[0].x + j2 * t[1].x, j1 * t[0].y + j2 * t[1].y, j1 * t[0].z + j2 * t[1].z}});
        }
    }

    if (std::size_t k = find_line(ls, "INPUT POWER   ="); k < ls.size())
        s.pin = std::stod(ls[k].substr(ls[k].find('=') + 1));
    return s;
}

double dist(V3 a, V3 b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z); }

// Segment currents agree segment by segment (both decks number the segments
// alike); the printed 5 digits allow a difference of about 5e-5 of the
// largest current, a symmetry fault gives differences of its own size.
void expect_same(const Solution& sym, const Solution& ex) {
    ASSERT_EQ(sym.segs.size(), ex.segs.size());
    double imax = 0;
    for (const auto& s : ex.segs) imax = std::max(imax, std::abs(s.i));
    for (std::size_t k = 0; k < sym.segs.size(); ++k) {
        const auto &a = sym.segs[k], &b = ex.segs[k];
        ASSERT_EQ(a.seg, b.seg);
        EXPECT_EQ(a.tag, b.tag) << "segment " << a.seg;
        EXPECT_LT(dist(a.c, b.c), 3e-4) << "segment " << a.seg << " is elsewhere in the two decks";
        EXPECT_LT(std::abs(a.i - b.i), 2e-4 * imax)
            << "segment " << a.seg << ": symmetric " << a.i << ", explicit " << b.i;
    }

    // Patches may be numbered differently: match them by their centres.
    ASSERT_EQ(sym.patches.size(), ex.patches.size());
    double jmax = 0;
    for (const auto& p : ex.patches)
        for (const cplx& j : p.j) jmax = std::max(jmax, std::abs(j));
    for (std::size_t k = 0; k < sym.patches.size(); ++k) {
        const auto& a = sym.patches[k];
        const auto it = std::find_if(ex.patches.begin(), ex.patches.end(),
                                     [&](const PatchCurrent& b) { return dist(a.c, b.c) < 2e-3; });
        ASSERT_NE(it, ex.patches.end()) << "patch " << k + 1 << " has no twin";
        for (int d = 0; d < 3; ++d)
            EXPECT_LT(std::abs(a.j[d] - it->j[d]), 1e-3 * jmax)
                << "patch " << k + 1 << " component " << d << ": symmetric " << a.j[d] << ", explicit "
                << it->j[d];
    }

    ASSERT_EQ(sym.sources.size(), ex.sources.size());
    for (std::size_t k = 0; k < sym.sources.size(); ++k) {
        EXPECT_EQ(sym.sources[k].seg, ex.sources[k].seg);
        EXPECT_LT(std::abs(sym.sources[k].z - ex.sources[k].z), 2e-5 * std::abs(ex.sources[k].z))
            << "input impedance at segment " << sym.sources[k].seg << ": symmetric " << sym.sources[k].z
            << ", explicit " << ex.sources[k].z;
    }
    EXPECT_NEAR(sym.pin, ex.pin, 2e-4 * std::abs(ex.pin));
}

// ---------------------------------------------------------------- structures

constexpr double kR = 0.001;  // wire radius

// A bent wire clear of the coordinate planes: a vertical leg and a slanted arm.
const Cell kBent{
    {{1, 5, {0.05, 0.08, -0.2}, {0.05, 0.08, 0.2}, kR}, {2, 4, {0.05, 0.08, 0.2}, {0.2, 0.12, 0.26}, kR}},
    {}};

// An L-shaped wire standing on the plane z = 0: reflected in z it joins its
// image there.
const Cell kStanding{
    {{1, 4, {0.05, 0.08, 0.0}, {0.05, 0.08, 0.2}, kR}, {2, 3, {0.05, 0.08, 0.2}, {0.2, 0.12, 0.26}, kR}}, {}};

// A radial arm from the z axis and a sloping leg: rotated copies meet on the
// axis in one junction.
const Cell kSpoke{
    {{1, 4, {0.0, 0.0, 0.25}, {0.2, 0.0, 0.25}, kR}, {2, 4, {0.2, 0.0, 0.25}, {0.24, 0.1, -0.05}, kR}}, {}};

// One eighth of the surface of a cube of side 0.2 centred at the origin (the
// three faces that meet in the first octant, each a 2 x 2 grid with outward
// normal), and a wire that stands on the centre of the top face's first
// patch, where the patch is split for the junction.
const Cell kBoxOctant{{{1, 4, {0.025, 0.025, 0.1}, {0.025, 0.025, 0.3}, kR}},
                      {{2, 2, {0.1, 0, 0}, {0.1, 0.1, 0}, {0.1, 0.1, 0.1}},
                       {2, 2, {0, 0.1, 0}, {0, 0.1, 0.1}, {0.1, 0.1, 0.1}},
                       {2, 2, {0, 0, 0.1}, {0.1, 0, 0.1}, {0.1, 0.1, 0.1}}}};

// One quarter of the same cube about the z axis: the face x = 0.1 in full and
// the first-quadrant quarters of the top and bottom faces; the wire as above.
const Cell kBoxQuarter{{{1, 4, {0.025, 0.025, 0.1}, {0.025, 0.025, 0.3}, kR}},
                       {{2, 2, {0.1, -0.1, -0.1}, {0.1, 0.1, -0.1}, {0.1, 0.1, 0.1}},
                        {2, 2, {0, 0, 0.1}, {0.1, 0, 0.1}, {0.1, 0.1, 0.1}},
                        {2, 2, {0, 0, -0.1}, {0, 0.1, -0.1}, {0.1, 0.1, -0.1}}}};

// ---------------------------------------------------------------- cases

struct SymCase {
    const char* name;
    const Cell* cell;
    int inc;
    int ixyz;   // GX digits, or 0 for rotation
    int ncell;  // GR cells (rotation only)
    const char* excitation;
    const char* symmetry_line;  // what the connectivity pass must report
    int ground = 0;             // GE flag
    const char* gn = "";        // GN card, with its newline
    const char* after = "";     // geometry cards after the symmetry card, in both decks
};

// Two sources of different strength on different cells (or a plane wave from
// an oblique direction): no symmetry mode is left unexcited.  (With four
// rotated cells the sources are not put on cells 1 and 3 only: that gives
// modes 2 and 4 the same excitation, and an exchange of the two would go
// unseen.)
const SymCase kCases[] = {
    {"one_plane_x", &kBent, 10, 100, 0, "EX 0 1 3 0 1 0\nEX 0 12 2 0 0.3 -0.5\n",
     "STRUCTURE HAS 1 PLANES OF SYMMETRY"},
    {"two_planes_xy", &kBent, 10, 110, 0, "EX 0 1 3 0 1 0\nEX 0 31 2 0 0.3 -0.5\n",
     "STRUCTURE HAS 2 PLANES OF SYMMETRY"},
    {"two_planes_yz", &kStanding, 10, 11, 0, "EX 0 1 2 0 1 0\nEX 0 21 3 0 0.3 -0.5\n",
     "STRUCTURE HAS 2 PLANES OF SYMMETRY"},
    {"three_planes", &kStanding, 10, 111, 0, "EX 0 1 2 0 1 0\nEX 0 62 1 0 0.3 -0.5\n",
     "STRUCTURE HAS 3 PLANES OF SYMMETRY"},
    {"three_planes_plane_wave", &kStanding, 10, 111, 0, "EX 1 1 1 0 35 20 15\n",
     "STRUCTURE HAS 3 PLANES OF SYMMETRY"},
    {"rotation_4", &kSpoke, 10, 0, 4, "EX 0 1 2 0 1 0\nEX 0 32 3 0 0.3 -0.5\n",
     "STRUCTURE HAS   4 FOLD ROTATIONAL SYMMETRY"},
    {"rotation_3", &kSpoke, 10, 0, 3, "EX 0 2 2 0 1 0\nEX 0 11 3 0 0.3 -0.5\n",
     "STRUCTURE HAS   3 FOLD ROTATIONAL SYMMETRY"},
    // A symmetric structure turned as a whole about the x and y axes keeps
    // its cells (symmetry flag 3 or -3): the planes are no longer coordinate
    // planes, but cell k is still the same image of cell 1.
    {"two_planes_turned", &kBent, 10, 110, 0, "EX 0 1 3 0 1 0\nEX 0 31 2 0 0.3 -0.5\n",
     "STRUCTURE HAS 2 PLANES OF SYMMETRY", 0, "", "GM 0 0 30 20 10 0.1 0 0 0\n"},
    {"rotation_4_turned", &kSpoke, 10, 0, 4, "EX 0 1 2 0 1 0\nEX 0 32 3 0 0.3 -0.5\n",
     "STRUCTURE HAS   4 FOLD ROTATIONAL SYMMETRY", 0, "", "GM 0 0 -25 40 0 0 0.1 0 0\n"},
    // Over ground the image fields enter every block of the matrix; the
    // legs end on the ground and are joined to their images.
    {"two_planes_perfect_ground", &kStanding, 10, 110, 0, "EX 0 1 2 0 1 0\nEX 0 31 3 0 0.3 -0.5\n",
     "STRUCTURE HAS 2 PLANES OF SYMMETRY", 1, "GN 1\n"},
    {"rotation_3_lossy_ground", &kStanding, 10, 0, 3, "EX 0 1 2 0 1 0\nEX 0 11 3 0 0.3 -0.5\n",
     "STRUCTURE HAS   3 FOLD ROTATIONAL SYMMETRY", 1, "GN 0 0 0 0 10 0.01\n"},
    {"box_three_planes", &kBoxOctant, 10, 111, 0, "EX 0 1 2 0 1 0\nEX 0 51 3 0 0.3 -0.5\n",
     "STRUCTURE HAS 3 PLANES OF SYMMETRY"},
    {"box_rotation_4", &kBoxQuarter, 10, 0, 4, "EX 0 1 2 0 1 0\nEX 0 11 3 0 0.3 -0.5\n",
     "STRUCTURE HAS   4 FOLD ROTATIONAL SYMMETRY"},
};

void PrintTo(const SymCase& c, std::ostream* os) { *os << c.name; }

std::string symmetric_geometry(const SymCase& c) {
    return cards(*c.cell) +
           (c.ixyz ? fmt("GX %d %03d\n", c.inc, c.ixyz) : fmt("GR %d %d\n", c.inc, c.ncell)) + c.after;
}

// The same structure without symmetry: mirrored cells written out, or the
// rotated copies made by GM (which records no symmetry).
std::string explicit_geometry(const SymCase& c) {
    if (c.ixyz) return explicit_reflection(*c.cell, c.inc, c.ixyz) + c.after;
    return cards(*c.cell) + fmt("GM %d %d 0 0 %.10g 0 0 0 0\n", c.inc, c.ncell - 1, 360.0 / c.ncell) +
           c.after;
}

class SymmetryTwin : public ::testing::TestWithParam<SymCase> {};

TEST_P(SymmetryTwin, SameCurrentsAsExplicitStructure) {
    const SymCase& c = GetParam();
    const std::string control = std::string(c.gn) + c.excitation + "XQ\n";
    const std::string sym = run_deck(deck("SYMMETRIC", symmetric_geometry(c), control, c.ground));
    const std::string ex = run_deck(deck("EXPLICIT", explicit_geometry(c), control, c.ground));

    // The first deck was solved with its symmetry, the second without.
    ASSERT_NE(sym.find(c.symmetry_line), std::string::npos) << sym;
    ASSERT_NE(ex.find("SYMMETRY FLAG=  0"), std::string::npos) << ex;
    EXPECT_EQ(ex.find(" PLANES OF SYMMETRY"), std::string::npos);
    EXPECT_EQ(ex.find(" FOLD ROTATIONAL SYMMETRY"), std::string::npos);

    const Solution a = parse(sym), b = parse(ex);
    ASSERT_FALSE(a.segs.empty()) << sym;
    EXPECT_EQ(a.patches.empty(), c.cell->plates.empty());
    EXPECT_EQ(a.sources.empty(), std::string(c.excitation).rfind("EX 1", 0) == 0);
    expect_same(a, b);
}

INSTANTIATE_TEST_SUITE_P(Decks, SymmetryTwin, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Loads on a symmetric structure.  The symmetric solution fills the
// equations of the first cell only, so a load that is not on every cell
// alike cannot be solved that way: the structure is then solved in full.
// Loads on the first cell alone stand for every cell (each copy carries
// them).  Either way the currents must be those of the structure built
// explicitly with the loads where they are meant to be.
struct LoadCase {
    const char* name;
    const Cell* cell;
    int inc, ixyz, ncell;
    const char* loadsSymmetric;  // LD cards of the symmetric deck
    const char* loadsExplicit;   // where they act in the explicit deck
    const char* excitation;
};

const LoadCase kLoadCases[] = {
    // a 50 + j200 ohm load on the leg of the second cell only
    {"one_copy_reflected", &kBent, 10, 100, 0, "LD 4 11 2 2 50 200\n", "LD 4 11 2 2 50 200\n",
     "EX 0 1 3 0 1 0\n"},
    {"one_copy_rotated", &kSpoke, 10, 0, 4, "LD 4 21 2 2 50 200\n", "LD 4 21 2 2 50 200\n",
     "EX 0 1 2 0 1 0\n"},
    // first cell and, differently, a later one (absolute segment numbers)
    {"first_and_other_differ", &kSpoke, 10, 0, 3, "LD 0 1 1 1 20 1E-8\nLD 4 0 12 12 0 -300\n",
     "LD 0 1 1 1 20 1E-8\nLD 4 0 12 12 0 -300\n", "EX 0 1 2 0 1 0\n"},
    // the first cell only: every copy carries the load
    {"first_cell_copied", &kSpoke, 10, 0, 4, "LD 0 2 1 1 100 0 1E-11\n",
     "LD 0 2 1 1 100 0 1E-11\nLD 0 12 1 1 100 0 1E-11\nLD 0 22 1 1 100 0 1E-11\nLD 0 32 1 1 100 0 1E-11\n",
     "EX 0 1 2 0 1 0\nEX 0 11 3 0 0.3 -0.5\n"},
    // patches and wires, a load on the wire of one copy
    {"box_one_copy", &kBoxQuarter, 10, 0, 4, "LD 4 11 2 2 75 -40\n", "LD 4 11 2 2 75 -40\n",
     "EX 0 1 2 0 1 0\n"},
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class SymmetricLoads : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SymmetricLoads, SameCurrentsAsExplicitStructure) {
    const LoadCase& c = GetParam();
    const SymCase geometry{c.name, c.cell, c.inc, c.ixyz, c.ncell, "", ""};
    const std::string sym = run_deck(deck("SYMMETRIC", symmetric_geometry(geometry),
                                          std::string(c.loadsSymmetric) + c.excitation + "XQ\n"));
    const std::string ex = run_deck(deck("EXPLICIT", explicit_geometry(geometry),
                                         std::string(c.loadsExplicit) + c.excitation + "XQ\n"));
    const Solution a = parse(sym), b = parse(ex);
    ASSERT_FALSE(a.segs.empty()) << sym;
    expect_same(a, b);
    // and the loads matter: without them the currents differ
    const Solution bare = parse(run_deck(deck("BARE", explicit_geometry(geometry), std::string(c.excitation) + "XQ\n")));
    double diff = 0, imax = 0;
    for (std::size_t k = 0; k < bare.segs.size(); ++k) {
        diff = std::max(diff, std::abs(bare.segs[k].i - b.segs[k].i));
        imax = std::max(imax, std::abs(b.segs[k].i));
    }
    EXPECT_GT(diff, 1e-2 * imax);
}

INSTANTIATE_TEST_SUITE_P(Decks, SymmetricLoads, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With a symmetric excitation -- the same source in every cell -- the current
// is itself symmetric: every segment of every cell carries the current of
// its original in the first cell (a mirrored wire has a mirrored reference
// direction, so the values are equal, not opposite).  Only the first mode is
// excited here; an error in its normalisation shows directly.
TEST(SymmetricExcitation, EveryCellCarriesTheFirstCellsCurrent) {
    // Tags of the cells of GX 10, 111: 1, 11, 21, 31, 41, 51, 61, 71 for the leg.
    std::string control;
    for (int t = 1; t <= 71; t += 10) control += fmt("EX 0 %d 2 0 1 0\n", t);
    const std::string rep =
        run_deck(deck("SYMMETRIC EXCITATION", cards(kStanding) + "GX 10 111\n", control + "XQ\n"));
    const Solution s = parse(rep);
    const std::size_t ncell = 8, per = s.segs.size() / ncell;
    ASSERT_EQ(per * ncell, s.segs.size());
    ASSERT_EQ(s.sources.size(), ncell);
    double imax = 0;
    for (const auto& g : s.segs) imax = std::max(imax, std::abs(g.i));
    for (std::size_t k = per; k < s.segs.size(); ++k)
        EXPECT_LT(std::abs(s.segs[k].i - s.segs[k % per].i), 2e-4 * imax) << "segment " << s.segs[k].seg;
    for (const auto& src : s.sources)
        EXPECT_LT(std::abs(src.z - s.sources[0].z), 2e-5 * std::abs(s.sources[0].z)) << "segment " << src.seg;
}

// ---------------------------------------------------------------- threads

// The report without the lines that carry processor times.
std::string without_timing(const std::string& report) {
    std::string out;
    for (const std::string& l : lines_of(report))
        if (l.find("FILL=") == std::string::npos && l.find("RUN TIME =") == std::string::npos)
            out += l + "\n";
    return out;
}

struct ThreadCase {
    const char* name;
    std::string deck;
};

// Large enough that the fill, the factorization and the pattern are shared
// out over the threads; each deck goes through currents, charges, near
// fields and an averaged radiation pattern.
std::vector<ThreadCase> thread_cases() {
    const std::string outputs =
        "PQ 0\nXQ\nNE 0 3 3 2 -0.4 -0.4 -0.45 0.4 0.4 0.9\nRP 0 19 13 1001 0 0 10 30\n";
    Cell big = kStanding;
    big.wires[0].nseg = 20;
    big.wires[1].nseg = 20;
    return {
        {"wires_320_segments",
         deck("WIRES", explicit_reflection(big, 10, 111), "EX 0 1 2 0 1 0\n" + outputs)},
        {"box_symmetric", deck("BOX", cards(kBoxOctant) + "GX 10 111\n", "EX 0 1 2 0 1 0\n" + outputs)},
        {"box_plane_wave",
         deck("BOX", explicit_reflection(kBoxOctant, 10, 111), "EX 1 2 2 0 35 20 15 10 30\n" + outputs)},
    };
}

void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.name; }

class ThreadCount : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(ThreadCount, SameReportWithOneAndManyThreads) {
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    const std::string one = run_deck(GetParam().deck);
    omp_set_num_threads(7);
    const std::string many = run_deck(GetParam().deck);
    omp_set_num_threads(saved);
    for (const char* section : {"- - - CHARGE DENSITIES - - -", "- - - NEAR ELECTRIC FIELDS - - -",
                                "- - - RADIATION PATTERNS - - -"})
        ASSERT_NE(one.find(section), std::string::npos) << section << "\n" << one;
    EXPECT_EQ(without_timing(one), without_timing(many));
}

INSTANTIATE_TEST_SUITE_P(Decks, ThreadCount, ::testing::ValuesIn(thread_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
