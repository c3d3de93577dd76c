// The geometry section: generators, patches, symmetry, connectivity and the
// report of the structure, each checked on a small deck against values
// worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/allocate.hpp"
#include "geometry/build.hpp"
#include "geometry/geometry.hpp"
#include "ngf/ngffile.hpp"
#include "shared/fatal.hpp"
#include "testutil.hpp"

namespace {

using zuv::Data;
using zuv::geometry::datagn;

// A geometry deck read into freshly sized tables.
struct Geo {
    std::unique_ptr<zuv::test::StringRun> sr;
    // The tables must be sized before any geometry routine writes to them, so the constructor does
    // it at once. A test may then run a whole deck through build(), or, with an empty deck, call
    // single routines such as wire, patch or conect on the tables directly. The two sizes are
    // parameters so that the error cases can make the tables too small for their deck.
    explicit Geo(const std::string& deck, int szseg = 60, int szpat = 30)
        : sr(std::make_unique<zuv::test::StringRun>(deck)) {
        zuv::driver::allocate(sr->run, szseg, szpat);
    }
    // run(), d() and a() hand out references into the object that sr owns, so they hold as long as
    // this Geo lives. A test can take d() before or after build() and sees the same tables.
    zuv::Run& run() { return sr->run; }
    Data& d() { return sr->run.data; }
    zuv::Angl& a() { return sr->run.angl; }
    // Reads the deck as far as its geometry section goes. gfil is handed in as the reader for a GF
    // card. On bad input zuv::Fatal leaves this call, but what was printed up to then stays in the
    // report, which is what the error tests look at afterwards.
    void build() { datagn(sr->run, zuv::ngf::gfil); }
    std::string report() const { return sr->report.str(); }
    // Splits the report afresh at each call, so lines printed since the last call are included.
    // The newline that ends the report adds no empty entry, and therefore back() is the last line
    // printed.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(report());
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    // Compares whole lines, leading blanks included. A field that moves by one column or is
    // printed with another number of decimals fails the test, which is how the report's layout is
    // held fixed.
    bool has_line(const std::string& line) const {
        for (const auto& l : lines())
            if (l == line) return true;
        return false;
    }
    // Patch p: position in the tables.
    int pp(int p) const { return sr->run.data.NDIM + 1 - p; }
};

// After GE: end 1 of segment i from its centre and end 2.
struct Ends {
    double x1, y1, z1, x2, y2, z2;
};
// The tables hold the centre and end 2, and end 1 is the reflection of end 2 in the centre. For
// the first segment of a wire cut into lengths of 0.2 along z, the centre is 0.1 and end 2 is 0.2,
// which gives 2 * 0.1 - 0.2 = 0.
Ends ends(const Data& d, int i) {
    return {2 * d.X(i) - d.X2(i), 2 * d.Y(i) - d.Y2(i), 2 * d.Z(i) - d.Z2(i), d.X2(i), d.Y2(i), d.Z2(i)};
}

// The order of the ends counts: a segment that lies in the right place but runs the other way
// fails. Callers widen the tolerance for arcs, helices and rotations, where the coordinates come
// out of sines and cosines.
void expect_ends(const Data& d, int i, Ends e, double tol = 1e-9) {
    const Ends g = ends(d, i);
    EXPECT_NEAR(g.x1, e.x1, tol) << "segment " << i;
    EXPECT_NEAR(g.y1, e.y1, tol) << "segment " << i;
    EXPECT_NEAR(g.z1, e.z1, tol) << "segment " << i;
    EXPECT_NEAR(g.x2, e.x2, tol) << "segment " << i;
    EXPECT_NEAR(g.y2, e.y2, tol) << "segment " << i;
    EXPECT_NEAR(g.z2, e.z2, tol) << "segment " << i;
}

// ---------------------------------------------------------------------------
// Wire generators

TEST(Wire, FiveSegmentsUniform) {
    Geo g("GW 1 5 0 0 0 0 0 1 .001\nGE\n");
    g.build();
    const Data& d = g.d();
    ASSERT_EQ(d.NSEG, 5);
    EXPECT_EQ(d.NSEGCELL, 5);
    EXPECT_EQ(d.SYMFLAG, 0);
    // With five segments on a length of 1 the centres lie at 0.1, 0.3, 0.5, 0.7 and 0.9. The wire
    // runs along z, so the x and y components of its direction, CAB and SAB, are 0 and the z
    // component, SALP, is 1.
    for (int i = 1; i <= 5; ++i) {
        EXPECT_NEAR(d.Z(i), 0.2 * i - 0.1, 1e-12);
        EXPECT_NEAR(d.SI(i), 0.2, 1e-12);
        EXPECT_NEAR(d.CAB(i), 0.0, 1e-15);
        EXPECT_NEAR(d.SAB(i), 0.0, 1e-15);
        EXPECT_EQ(g.a().SALP(i), 1.0f);
        EXPECT_EQ(d.BI(i), 0.001);
        EXPECT_EQ(d.ITAG(i), 1);
        // interior ends join end 2 of i to end 1 of i + 1; outer ends free
        EXPECT_EQ(d.ICON1(i), i == 1 ? 0 : i - 1);
        EXPECT_EQ(d.ICON2(i), i == 5 ? 0 : i + 1);
    }
    EXPECT_EQ(d.Z2(5), 1.0);  // the card's end point exactly
    // the wire line, the segment lines, the totals: column for column
    EXPECT_TRUE(g.has_line("     1    0.00000    0.00000    0.00000     0.00000    0.00000    1.00000"
                           "    0.00100      5        1     5       1"));
    // The last four columns are the segment joined at end 1, the segment itself, the one joined at
    // end 2, and the tag. Here "0 1 2 1" means a free end 1, segment 1, a join to segment 2, and
    // tag 1.
    EXPECT_TRUE(g.has_line("     1   0.00000   0.00000   0.10000   0.20000   90.00000   0.00000   0.00100"
                           "     0    1    2      1"));
    EXPECT_TRUE(g.has_line("     5   0.00000   0.00000   0.90000   0.20000   90.00000   0.00000   0.00100"
                           "     4    5    0      1"));
    EXPECT_TRUE(g.has_line("   TOTAL SEGMENTS USED=    5     NO. SEG. IN A SYMMETRIC CELL=    5     SYMMETRY FLAG=  0"));
    EXPECT_TRUE(g.has_line("  NONE"));  // two-end junctions are not listed
    EXPECT_EQ(g.report().find("PLANES OF SYMMETRY"), std::string::npos);
}

TEST(Wire, GradedLengthsOneTwoFour) {
    // length 7 in 3 segments with ratio 2: 1, 2, 4; radii 0.01 to 0.04, ratio 2
    Geo g("GW 3 3 0 0 0 7 0 0 0\nGC 0 0 2.0 0.01 0.04\nGE\n");
    // The zero radius on the GW card makes the section expect a GC card next, which supplies the
    // length ratio and the radii of the first and last segment. The first length follows from the
    // geometric sum: 7 / (1 + 2 + 4) = 1.
    g.build();
    const Data& d = g.d();
    ASSERT_EQ(d.NSEG, 3);
    // Centres follow from the running sum of the lengths: 0 + 1/2 = 0.5, 1 + 2/2 = 2 and 3 + 4/2 =
    // 5. Three segments have two steps between radii, so the radius ratio is the square root of
    // 0.04 / 0.01, which is 2.
    const double len[3] = {1, 2, 4}, ctr[3] = {0.5, 2, 5}, rad[3] = {0.01, 0.02, 0.04};
    for (int i = 1; i <= 3; ++i) {
        EXPECT_NEAR(d.SI(i), len[i - 1], 1e-12);
        EXPECT_NEAR(d.X(i), ctr[i - 1], 1e-12);
        EXPECT_NEAR(d.BI(i), rad[i - 1], 1e-15);
        EXPECT_NEAR(d.CAB(i), 1.0, 1e-15);
        EXPECT_EQ(d.ITAG(i), 3);
    }
    // Compared without a tolerance: the last end has to be the end point from the card, not the
    // sum of rounded segment lengths.
    EXPECT_EQ(d.X2(3), 7.0);
    EXPECT_TRUE(g.has_line("         ABOVE WIRE IS TAPERED.  SEG. LENGTH RATIO =  2.00000"));
    EXPECT_TRUE(g.has_line(std::string(33, ' ') + "RADIUS FROM  0.01000 TO  0.04000"));
}

TEST(Wire, TaperOfEqualLengths) {
    // ratio 1: equal lengths; radii 0.01 * 2^(k/4)
    Geo g("GW 1 5 0 0 0 0 0 1 0\nGC 0 0 1.0 0.01 0.02\nGE\n");
    // The closed form of a geometric sum, (1 - r^n) / (1 - r), is zero over zero at ratio 1, so
    // equal lengths need a path of their own. The radii are still graded over the four steps
    // between five segments: the third is 0.01 * sqrt(2), the fifth 0.02.
    g.build();
    for (int i = 1; i <= 5; ++i) {
        EXPECT_NEAR(g.d().SI(i), 0.2, 1e-12);
        EXPECT_NEAR(g.d().BI(i), 0.01 * std::pow(2.0, (i - 1) / 4.0), 1e-14);
    }
}

TEST(Wire, RatioWithinMillionthIsUniform) {
    Geo g("GW 1 4 0 0 0 0 0 1 0\nGC 0 0 1.0000005 0.01 0.01\nGE\n");
    // The ratio differs from 1 by 5e-7. Were it used as a true grading, the first segment would be
    // about 1.9e-7 shorter than 0.25, far outside the tolerance of 1e-12, so the test does tell
    // the two paths apart.
    g.build();
    for (int i = 1; i <= 4; ++i) EXPECT_NEAR(g.d().SI(i), 0.25, 1e-12);
}

TEST(Arc, ClosedSquareLoop) {
    Geo g("GA 2 4 1.0 0 360 .01\nGE\n");
    // Four segments over 360 degrees give 90 degrees each, in the xz plane. The segments are
    // chords between points on the circle, so each is sqrt(2) long and not the quarter arc of
    // 1.5708.
    g.build();
    const Data& d = g.d();
    ASSERT_EQ(d.NSEG, 4);
    // corners (1,0,0), (0,0,1), (-1,0,0), (0,0,-1), back to (1,0,0)
    expect_ends(d, 1, {1, 0, 0, 0, 0, 1}, 1e-8);
    expect_ends(d, 2, {0, 0, 1, -1, 0, 0}, 1e-8);
    expect_ends(d, 3, {-1, 0, 0, 0, 0, -1}, 1e-8);
    expect_ends(d, 4, {0, 0, -1, 1, 0, 0}, 1e-8);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_NEAR(d.SI(i), std::sqrt(2.0), 1e-8);
        EXPECT_EQ(d.ITAG(i), 2);
    }
    // the loop is closed: the last end meets the first
    EXPECT_EQ(d.ICON1(1), 4);
    EXPECT_EQ(d.ICON2(4), 1);
    EXPECT_TRUE(g.has_line("     1  ARC RADIUS =  1.00000  FROM   0.000 TO 360.000 DEGREES"
                           "               0.01000      4        1     4       2"));
}

TEST(Helix, CircularHelixAndPitch) {
    // radius 1, two turns per metre: a quarter turn per segment
    Geo g("GH 1 8 0.5 1.0 1 0 1 0 .001\nGE\n");
    // A spacing of 0.5 between turns and a length of 1.0 make two turns. Eight segments give four
    // per turn, each rising by 1/8 = 0.125. The chord is sqrt(1 + 1 + 0.125^2), about 1.4197.
    g.build();
    const Data& d = g.d();
    ASSERT_EQ(d.NSEG, 8);
    expect_ends(d, 1, {1, 0, 0, 0, 1, 0.125}, 1e-6);
    expect_ends(d, 2, {0, 1, 0.125, -1, 0, 0.25}, 1e-6);
    EXPECT_NEAR(d.Z2(8), 1.0, 1e-12);
    for (int i = 1; i <= 8; ++i) EXPECT_NEAR(d.SI(i), std::sqrt(2.0 + 0.125 * 0.125), 1e-6);
    EXPECT_EQ(d.ICON2(1), 2);
    // pitch atan(S / (2 pi a)) = 4.5499 degrees, wire per turn sqrt((2 pi a)^2 + S^2)
    EXPECT_TRUE(g.has_line("     THE PITCH ANGLE IS    4.5499"));
    EXPECT_TRUE(g.has_line("     THE LENGTH OF WIRE/TURN IS    6.3030"));
    EXPECT_TRUE(g.has_line("     HELIX STRUCTURE-   AXIAL SPACING BETWEEN TURNS =   0.500 TOTAL AXIAL LENGTH =   1.000"));
}

TEST(Helix, EllipticTurnLength) {
    // semi-axes 1 (x) and 2 (y): effective diameter sqrt((4^2 + 2^2) / 2)
    Geo g("GH 1 8 1.0 1.0 1 2 1 2 .001\nGE\n");
    g.build();
    // The perimeter of the ellipse is taken as pi times the effective diameter, 3.14159 * 3.1623 =
    // 9.9346. With a spacing of 1 that gives a pitch angle of about 5.75 degrees and a turn of
    // about 9.985. The expected lines are formatted with the width and decimals of the report, so
    // that they can be compared whole.
    const double dia = std::sqrt(10.0), per = 3.14159265358979 * dia;
    char line[80];
    std::snprintf(line, sizeof line, "     THE PITCH ANGLE IS%10.4f", std::atan(1.0 / per) * 180 / 3.14159265358979);
    EXPECT_TRUE(g.has_line(line)) << g.report();
    std::snprintf(line, sizeof line, "     THE LENGTH OF WIRE/TURN IS%10.4f", std::hypot(per, 1.0));
    EXPECT_TRUE(g.has_line(line));
    // the ellipse: x = cos, y = 2 sin of the turn angle
    expect_ends(g.d(), 1, {1, 0, 0, std::cos(0.125 * 6.2831852), 2 * std::sin(0.125 * 6.2831852), 0.125}, 1e-9);
}

TEST(Helix, SpiralKeepsZeroStartRadius) {
    // A1 = 1, A2 = 2, B1 = 0, B2 = 0: B2 becomes 2, B1 stays 0
    Geo g("GH 1 10 0.25 1.0 1 0 2 0 .001\nGE\n");
    g.build();
    const Data& d = g.d();
    ASSERT_EQ(d.NSEG, 10);
    // This is 2 pi cut to eight digits, and the short value matters. At 0.4 of a turn the full 2
    // pi would shift the end by some 1e-8, well outside the tolerance of 1e-12 used below.
    const double tp1 = 6.2831852;
    // The first of ten segments ends at z = 0.1. With 0.25 between turns that is 0.4 of a turn, an
    // angle of 2.513 radians. Both radii grow linearly over the axial length of 1, which gives 1.1
    // and 0.2 there.
    const double z = 0.1, ang = tp1 * z / 0.25;
    // end 2 of segment 1 at z = 0.1: radii 1 + 0.1 along x, 0 + 0.2 along y
    expect_ends(d, 1, {1, 0, 0, 1.1 * std::cos(ang), 0.2 * std::sin(ang), 0.1}, 1e-12);
    // the cone: apex |HL| A1 / (A2 - A1) below z = 0, half-angle atan(2 / 2)
    EXPECT_TRUE(g.has_line("     THE CONE ANGLE OF THE SPIRAL IS    0.7854"));
}

TEST(Helix, NegativeLengthSwapsWinding) {
    Geo g("GH 1 8 0.5 -1.0 1 0 1 0 .001\nGE\n");
    // The sign of the length selects the sense of winding and does not turn the helix downwards: z
    // still runs from 0 to 1. Exchanging x and y moves the start from (1, 0) to (0, 1) and
    // reverses the handedness.
    g.build();
    // same z range, x and y exchanged
    expect_ends(g.d(), 1, {0, 1, 0, 1, 0, 0.125}, 1e-6);
    EXPECT_NEAR(g.d().Z2(8), 1.0, 1e-12);
}

TEST(Generators, NoSegmentsOnlyResetSymmetry) {
    Geo g("GW 1 1 0 0 0.1 0 0 1 .001\nGX 1 001\nGW 2 0 0 0 0 1 1 1 .001\nGE\n");
    // After the GX card the structure has two segments in cells of one. The GW card with zero
    // segments adds nothing, yet it still ends the symmetry, so the cell grows back to both
    // segments and the flag returns to 0.
    g.build();
    EXPECT_EQ(g.d().NSEG, 2);
    EXPECT_EQ(g.d().NSEGCELL, 2);
    EXPECT_EQ(g.d().SYMFLAG, 0);
}

// ---------------------------------------------------------------------------
// Patches

struct PatchCase {
    const char* name;
    std::string deck;
    // The centre, the area and the unit normal expected for the patch.
    double cx, cy, cz, area, nx, ny, nz;
    // The first tangent. The second is not listed because the normal and t1 fix it; the test
    // checks it by its length, by its right angle to t1 and by the cross product.
    double t1x, t1y, t1z;
};
// GoogleTest finds this overload through the namespace of the type and uses it to print the
// parameter. Without it, a failing case would be shown as raw bytes instead of by its name.
void PrintTo(const PatchCase& c, std::ostream* os) { *os << c.name; }

class PatchShape : public ::testing::TestWithParam<PatchCase> {};

TEST_P(PatchShape, CentreAreaNormal) {
    const PatchCase& c = GetParam();
    Geo g(c.deck + "GE\n");
    g.build();
    ASSERT_EQ(g.d().NPAT, 1);
    const Data& d = g.d();
    // Patches fill the shared tables from the top down while segments fill them from 1 up, so
    // patch 1 is at index NDIM and patch 2 at NDIM - 1.
    const int j = g.pp(1);
    EXPECT_NEAR(d.X(j), c.cx, 1e-12);
    EXPECT_NEAR(d.Y(j), c.cy, 1e-12);
    EXPECT_NEAR(d.Z(j), c.cz, 1e-12);
    // BI has two meanings: in a segment's entry it is the radius, in a patch's entry the area.
    EXPECT_NEAR(d.BI(j), c.area, 1e-12);
    EXPECT_NEAR(d.T1X(j), c.t1x, 1e-9);
    EXPECT_NEAR(d.T1Y(j), c.t1y, 1e-9);
    EXPECT_NEAR(d.T1Z(j), c.t1z, 1e-9);
    // t1, t2 orthonormal and t1 x t2 the normal
    const double t2x = d.T2X(j), t2y = d.T2Y(j), t2z = d.T2Z(j);
    EXPECT_NEAR(t2x * t2x + t2y * t2y + t2z * t2z, 1.0, 1e-12);
    EXPECT_NEAR(t2x * d.T1X(j) + t2y * d.T1Y(j) + t2z * d.T1Z(j), 0.0, 1e-12);
    EXPECT_NEAR(d.T1Y(j) * t2z - d.T1Z(j) * t2y, c.nx, 1e-9);
    EXPECT_NEAR(d.T1Z(j) * t2x - d.T1X(j) * t2z, c.ny, 1e-9);
    EXPECT_NEAR(d.T1X(j) * t2y - d.T1Y(j) * t2x, c.nz, 1e-9);
    // For a patch, SALP is the sign that goes with t1 x t2. It is 1 for a patch as read and
    // becomes -1 for a mirrored copy, as the mirror test below checks.
    EXPECT_EQ(g.a().SALP(j), 1.0f);
    EXPECT_TRUE(g.report().find("- - - SURFACE PATCH DATA - - -") != std::string::npos);
}

// The second integer of the SP card picks the shape: 0 arbitrary, 1 rectangle, 2 triangle, 3
// quadrilateral. An arbitrary patch gives its normal by two angles: 90 and 0 point along +z, 0 and
// 0 along +x. For the others the order of the corners decides: the clockwise rectangle goes first
// along +y, so t1 is +y and the normal is -z. The quadrilateral's centre is weighted by area: x =
// (1 * 1 + 0.5 * 1/3) / 1.5 = 7/9.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PatchShape,
    ::testing::Values(
        PatchCase{"arbitrary_up", "SP 0 0 1 2 3 90 0 0.5\n", 1, 2, 3, 0.5, 0, 0, 1, 1, 0, 0},
        PatchCase{"arbitrary_along_x", "SP 0 0 0 0 0 0 0 2\n", 0, 0, 0, 2, 1, 0, 0, 0, 1, 0},
        PatchCase{"rectangle", "SP 0 1 0 0 0 1 0 0\nSC 0 0 1 1 0\n", 0.5, 0.5, 0, 1, 0, 0, 1, 1, 0, 0},
        PatchCase{"rectangle_clockwise", "SP 0 1 0 0 0 0 1 0\nSC 0 0 1 1 0\n", 0.5, 0.5, 0, 1, 0, 0, -1, 0, 1, 0},
        PatchCase{"triangle", "SP 0 2 0 0 0 1 0 0\nSC 0 0 1 1 0\n", 2.0 / 3, 1.0 / 3, 0, 0.5, 0, 0, 1, 1, 0, 0},
        // trapezoid: triangles of area 1 (centroid (1, 1/3)) and 1/2 (centroid (1/3, 2/3))
        PatchCase{"quadrilateral", "SP 0 3 0 0 0 2 0 0\nSC 0 0 1 1 0 0 1 0\n", 7.0 / 9, 4.0 / 9, 0, 1.5, 0, 0, 1,
                  1, 0, 0},
        // a square in the plane x = 2 seen from +x
        PatchCase{"rectangle_vertical", "SP 0 1 2 0 0 2 1 0\nSC 0 0 2 1 1\n", 2, 0.5, 0.5, 1, 1, 0, 0, 0, 1, 0}));

TEST(Patch, RectangleDataLine) {
    Geo g("SP 0 1 0 0 0 1 0 0\nSC 0 0 1 1 0\nGE\n");
    g.build();
    // The R after the number stands on a rectangle's line, which holds corners 1 and 2. The line
    // after it holds corner 3 from the SC card and corner 4, which is worked out as P1 + P3 - P2 =
    // (0, 0, 0) + (1, 1, 0) - (1, 0, 0) = (0, 1, 0).
    EXPECT_TRUE(g.has_line("     1R   0.00000    0.00000    0.00000     1.00000    0.00000    0.00000"));
    EXPECT_TRUE(g.has_line("          1.00000    1.00000    0.00000     0.00000    1.00000    0.00000"));
    // After the patch number come the centre, the normal, the area, and then the two tangents t1
    // and t2.
    EXPECT_TRUE(g.has_line("    1   0.50000   0.50000   0.00000   0.0000  0.0000  1.0000   1.00000"
                           "   1.0000  0.0000  0.0000   0.0000  1.0000  0.0000"));
    EXPECT_TRUE(g.has_line("   TOTAL PATCHES USED=    1      NO. PATCHES IN A SYMMETRIC CELL=    1"));
    EXPECT_EQ(g.report().find("SEGMENTATION DATA"), std::string::npos);
}

TEST(Patch, SurfaceTwoByThree) {
    Geo g("SM 2 3 0 0 0 2 0 0\nSC 0 0 2 3 0\nGE\n");
    g.build();
    const Data& d = g.d();
    // The surface measures 2 by 3 and is cut into 2 by 3 patches, so each has area 1. The SM card
    // counts as six patches in the tables although the report shows it as one data line.
    ASSERT_EQ(d.NPAT, 6);
    EXPECT_EQ(d.NPATCELL, 6);
    // numbered row by row along P1P2
    const double cx[6] = {0.5, 1.5, 0.5, 1.5, 0.5, 1.5}, cy[6] = {0.5, 0.5, 1.5, 1.5, 2.5, 2.5};
    for (int p = 1; p <= 6; ++p) {
        const int j = g.pp(p);
        EXPECT_NEAR(d.X(j), cx[p - 1], 1e-12) << p;
        EXPECT_NEAR(d.Y(j), cy[p - 1], 1e-12) << p;
        EXPECT_NEAR(d.BI(j), 1.0, 1e-12) << p;
        EXPECT_NEAR(d.T1X(j), 1.0, 1e-12);
        EXPECT_NEAR(d.T2Y(j), 1.0, 1e-12);
    }
    EXPECT_TRUE(g.has_line("     1R   0.00000    0.00000    0.00000     2.00000    0.00000    0.00000"
                           "     SURFACE -   2 BY  3 PATCHES"));
}

TEST(Patch, StripOfContinuations) {
    Geo g("SP 0 1 0 0 0 1 0 0\nSC 0 0 1 1 0\nSC 0 1 1 2 0\nSC 0 1 1 3 0\nGE\n");
    g.build();
    const Data& d = g.d();
    // The SP card and its first SC card make one patch together. Each later SC card adds a patch
    // by giving one new corner, the fourth being worked out, so three SC cards end in three
    // patches and not four.
    ASSERT_EQ(d.NPAT, 3);
    for (int p = 1; p <= 3; ++p) {
        const int j = g.pp(p);
        EXPECT_NEAR(d.X(j), 0.5, 1e-12);
        EXPECT_NEAR(d.Y(j), p - 0.5, 1e-12);
        EXPECT_NEAR(d.BI(j), 1.0, 1e-12);
        // each starts from corners 4 and 3 of the one before, so runs the same way
        EXPECT_NEAR(d.T1X(j), 1.0, 1e-12);
        EXPECT_NEAR(d.T1X(j) * d.T2Y(j) - d.T1Y(j) * d.T2X(j), 1.0, 1e-12);  // normal +z
    }
    // second patch: corners (0,1,0), (1,1,0) from the first, then (1,2,0), (0,2,0)
    EXPECT_TRUE(g.has_line("     2R   0.00000    1.00000    0.00000     1.00000    1.00000    0.00000"));
    EXPECT_TRUE(g.has_line("          1.00000    2.00000    0.00000     0.00000    2.00000    0.00000"));
}

TEST(Patch, WireEndAtCentreSplitsPatch) {
    // patch 2 is touched; patch 3 moves up to number 6
    Geo g("SP 0 1 2 0 0 3 0 0\nSC 0 0 3 1 0\n"
          "SP 0 1 0 0 0 1 0 0\nSC 0 0 1 1 0\n"
          "SP 0 0 5 5 5 90 0 0.1\n"
          "GW 1 4 0.5 0.5 0 0.5 0.5 1 .001\nGE\n");
    g.build();
    const Data& d = g.d();
    // The split replaces one patch by four: 3 - 1 + 4 = 6. The quarters take numbers 2 to 5, and
    // the patch that followed is pushed from 3 to 6 with its data unchanged.
    ASSERT_EQ(d.NPAT, 6);
    EXPECT_EQ(d.NPATCELL, 6);
    // A wire end on a patch is recorded as 10000 plus the patch number. Here it names patch 2, the
    // first of the four quarters.
    EXPECT_EQ(d.ICON1(1), 10002);
    EXPECT_EQ(d.ICON2(4), 0);
    // The quarters' centres lie 0.25 from the old centre (0.5, 0.5) in x and in y, going round
    // from the corner where both are larger. Their order is part of what is checked, as is the
    // area of 1/4 for each.
    const double qx[4] = {0.75, 0.25, 0.25, 0.75}, qy[4] = {0.75, 0.75, 0.25, 0.25};
    for (int k = 0; k < 4; ++k) {
        const int j = g.pp(2 + k);
        EXPECT_NEAR(d.X(j), qx[k], 1e-12);
        EXPECT_NEAR(d.Y(j), qy[k], 1e-12);
        EXPECT_NEAR(d.BI(j), 0.25, 1e-12);
    }
    EXPECT_NEAR(d.X(g.pp(1)), 2.5, 1e-12);
    EXPECT_NEAR(d.Z(g.pp(6)), 5.0, 1e-12);
    EXPECT_NEAR(d.BI(g.pp(6)), 0.1, 1e-12);
    EXPECT_TRUE(g.has_line("     1   0.50000   0.50000   0.12500   0.25000   90.00000   0.00000   0.00100"
                           " 10002    1    2      1"));
}

TEST(Patch, SplitOfStoredPatchAppendsFour) {
    Geo g("");
    Data& d = g.d();
    zuv::geometry::patch(d, g.a(), g.run().rpt, 0, 2, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {});
    // This marks patch 1 as one that came from a stored file, and it must be set before subph is
    // called. Such a patch keeps its slot and gets 10000 as its Z, and the four quarters go behind
    // it: 1 + 4 = 5 patches, where the split of a new patch would leave 4.
    d.NPATNGF = 1;
    zuv::geometry::subph(d, g.a(), g.run().rpt, 1, 1);
    EXPECT_EQ(d.NPAT, 5);
    EXPECT_EQ(d.NPATCELL, 5);
    EXPECT_EQ(d.Z(g.pp(1)), 10000.0);
    EXPECT_NEAR(d.X(g.pp(2)), 0.75, 1e-12);
    EXPECT_NEAR(d.Y(g.pp(4)), 0.25, 1e-12);
    EXPECT_NEAR(d.Z(g.pp(5)), 1.0, 1e-12);
    EXPECT_NEAR(d.BI(g.pp(5)), 0.25, 1e-12);
}

TEST(Patch, ScaleFactorScalesAreaBySquare) {
    Geo g("SP 0 1 0 0 0 1 0 0\nSC 0 0 1 1 0\nGW 1 1 0 0 1 0 0 2 .001\nGS 0 0 2.0\nGE\n");
    // The factor 2 applies to coordinates, lengths and radii, while a patch's area takes its
    // square. The wire from z = 1 to 2 has its centre moved from 1.5 to 3, its length goes from 1
    // to 2 and its radius from 0.001 to 0.002; the area goes from 1 to 4.
    g.build();
    const Data& d = g.d();
    EXPECT_NEAR(d.X(g.pp(1)), 1.0, 1e-12);
    EXPECT_NEAR(d.BI(g.pp(1)), 4.0, 1e-12);
    EXPECT_NEAR(d.Z(1), 3.0, 1e-12);
    EXPECT_NEAR(d.SI(1), 2.0, 1e-12);
    EXPECT_NEAR(d.BI(1), 0.002, 1e-15);
    EXPECT_TRUE(g.has_line("      STRUCTURE SCALED BY FACTOR   2.00000"));
}

// ---------------------------------------------------------------------------
// Symmetry

struct SymCase {
    const char* name;
    std::string deck;
    // The expected symflag is 0 without symmetry, 1 for reflection in x and y alone, 2 when z
    // takes part, -1 for rotation, and 6 for the z reflection after the whole structure is turned
    // about x.
    int nseg, nsegcell, npat, npatcell, symflag;
    const char* line;  // symmetry line, or "" for none
    // The tags of the segments from number 1 on. An empty list leaves the tags unchecked, as in
    // the case that has patches but no segments.
    std::vector<int> tags;
};
void PrintTo(const SymCase& c, std::ostream* os) { *os << c.name; }

class Symmetry : public ::testing::TestWithParam<SymCase> {};

TEST_P(Symmetry, FlagsCellsAndReport) {
    const SymCase& c = GetParam();
    Geo g(c.deck);
    g.build();
    const Data& d = g.d();
    EXPECT_EQ(d.NSEG, c.nseg);
    EXPECT_EQ(d.NSEGCELL, c.nsegcell);
    EXPECT_EQ(d.NPAT, c.npat);
    EXPECT_EQ(d.NPATCELL, c.npatcell);
    EXPECT_EQ(d.SYMFLAG, c.symflag);
    if (*c.line) {
        EXPECT_TRUE(g.has_line(c.line)) << g.report();
    } else {
        EXPECT_EQ(g.report().find("PLANES OF SYMMETRY"), std::string::npos);
        EXPECT_EQ(g.report().find("FOLD ROTATIONAL SYMMETRY"), std::string::npos);
    }
    for (std::size_t i = 0; i < c.tags.size(); ++i) EXPECT_EQ(d.ITAG(static_cast<int>(i) + 1), c.tags[i]);
}

// This wire, from (1, 1, 1) to (2, 3, 4), touches none of the coordinate planes. It may therefore
// be reflected along any axis, and each image is distinct.
const char* kSeg = "GW 1 1 1 1 1 2 3 4 .001\n";
// The three digits of GX choose x, y and z. Images are made along z first, then y, then x, and the
// tag increment doubles each time, so one segment with increment 1 gets tags 1 to 8; tag 0 stays
// 0. In gx_wire_on_patch, two segments and a patch become four and two, then both patches are
// split: 8 patches, 4 to a cell. Over ground a z reflection doubles the cell, so y and z together
// leave 4 segments in cells of 2.
INSTANTIATE_TEST_SUITE_P(
    Cards, Symmetry,
    ::testing::Values(
        SymCase{"gx_z", "GW 1 1 0 0 0.1 0 0 1 .001\nGX 1 001\nGE\n", 2, 1, 0, 0, 2,
                " STRUCTURE HAS 1 PLANES OF SYMMETRY", {1, 2}},
        SymCase{"gx_xy", std::string(kSeg) + "GX 1 110\nGE\n", 4, 1, 0, 0, 1, " STRUCTURE HAS 2 PLANES OF SYMMETRY",
                {1, 2, 3, 4}},
        SymCase{"gx_xyz", std::string(kSeg) + "GX 1 111\nGE\n", 8, 1, 0, 0, 2, " STRUCTURE HAS 3 PLANES OF SYMMETRY",
                {1, 2, 3, 4, 5, 6, 7, 8}},
        SymCase{"gx_untagged_copies", "GW 0 1 1 1 1 2 3 4 .001\nGX 5 011\nGE\n", 4, 1, 0, 0, 2,
                " STRUCTURE HAS 2 PLANES OF SYMMETRY", {0, 0, 0, 0}},
        SymCase{"gx_zero", std::string(kSeg) + "GX 1 0\nGE\n", 1, 1, 0, 0, 0, "", {1}},
        // over ground a cell and its z image are one cell
        SymCase{"gx_yz_ground", std::string(kSeg) + "GX 1 011\nGE -1\n", 4, 2, 0, 0, 2,
                " STRUCTURE HAS 1 PLANES OF SYMMETRY", {1, 2, 3, 4}},
        SymCase{"gx_z_ground_none_left", std::string(kSeg) + "GX 1 001\nGE -1\n", 2, 2, 0, 0, 0, "", {1, 2}},
        SymCase{"gx_patches", "SP 0 0 1 1 1 90 0 .1\nGX 0 111\nGE\n", 0, 0, 8, 1, 2,
                " STRUCTURE HAS 3 PLANES OF SYMMETRY", {}},
        // a wire end on a patch splits it; the split of the mirror patch leaves the cell as it is
        SymCase{"gx_wire_on_patch", "SP 0 0 .5 .5 .5 90 0 .04\nGW 1 2 .5 .5 .5 .5 .5 1.5 .001\nGX 1 001\nGE\n", 4,
                2, 8, 4, 2, " STRUCTURE HAS 1 PLANES OF SYMMETRY", {1, 1, 2, 2}},
        SymCase{"gr_4", "GW 1 1 1 0 0 2 0 0 .001\nGR 1 4\nGE\n", 4, 1, 0, 0, -1,
                " STRUCTURE HAS   4 FOLD ROTATIONAL SYMMETRY", {1, 2, 3, 4}},
        SymCase{"gr_with_patch", "GW 1 1 1 0 0 2 0 0 .001\nSP 0 0 3 0 0 0 0 .1\nGR 1 3\nGE\n", 3, 1, 3, 1, -1,
                " STRUCTURE HAS   3 FOLD ROTATIONAL SYMMETRY", {1, 2, 3}},
        // a symmetric structure turned as a whole keeps its cells ...
        SymCase{"gm_turn_in_place", "GW 1 1 0 0 0.1 0 0 1 .001\nGX 1 001\nGM 0 0 90 0 0 0 0 0 0\nGE\n", 2, 1, 0, 0,
                6, " STRUCTURE HAS 1 PLANES OF SYMMETRY", {1, 2}},
        // ... but not over ground
        SymCase{"gm_turn_in_place_ground", "GW 1 1 0 0 0.1 0 0 1 .001\nGX 1 001\nGM 0 0 90 0 0 0 0 0.5 0\nGE -1\n", 2,
                2, 0, 0, 0, "", {1, 2}},
        SymCase{"gm_copy_drops_symmetry", "GW 1 1 0 0 0.1 0 0 1 .001\nGX 1 001\nGM 2 1 90 0 0 0 0 0 0\nGE\n", 4, 4,
                0, 0, 0, "", {1, 2, 3, 4}},
        SymCase{"gm_translate_in_place_keeps", std::string(kSeg) + "GX 1 110\nGM 0 0 0 0 0 0 0 1 0\nGE\n", 4, 1, 0, 0,
                1, " STRUCTURE HAS 2 PLANES OF SYMMETRY", {1, 2, 3, 4}}));

TEST(Symmetry, ReflectedCopiesAndLines) {
    Geo g("GW 1 1 .5 .5 0.1 .5 .5 1 .001\nGX 1 001\nGW 1 1 1 1 1 2 3 4 .001\nGX 1 110\nGE\n");
    // The segments number 1, then 2 after the z reflection, 3 with the new wire, 6 after the y
    // reflection and 12 after the x reflection. The second GX card treats the three segments
    // before it as its cell, whatever symmetry they had among themselves.
    g.build();
    const Data& d = g.d();
    ASSERT_EQ(d.NSEG, 12);
    // first cell: the wire from 0.1 to 1, its z image, the second wire
    expect_ends(d, 1, {.5, .5, 0.1, .5, .5, 1});
    expect_ends(d, 2, {.5, .5, -0.1, .5, .5, -1});
    expect_ends(d, 3, {1, 1, 1, 2, 3, 4});
    // y image of the cell, then x images of both
    expect_ends(d, 6, {1, -1, 1, 2, -3, 4});
    expect_ends(d, 9, {-1, 1, 1, -2, 3, 4});
    expect_ends(d, 12, {-1, -1, 1, -2, -3, 4});
    // The cell has tags 1, 2, 1. The y images add 1, giving 2, 3, 2 for segments 4 to 6. The x
    // images add 2 to all six, so segment 9 gets 1 + 2 = 3 and segment 12 gets 2 + 2 = 4.
    EXPECT_EQ(d.ITAG(4), 2);
    EXPECT_EQ(d.ITAG(6), 2);
    EXPECT_EQ(d.ITAG(9), 3);
    EXPECT_EQ(d.ITAG(12), 4);
    EXPECT_TRUE(g.has_line("      STRUCTURE REFLECTED ALONG THE AXES X Y  .  TAGS INCREMENTED BY    1"));
    EXPECT_TRUE(g.has_line("      STRUCTURE REFLECTED ALONG THE AXES     Z.  TAGS INCREMENTED BY    1"));
}

TEST(Symmetry, RotatedCellsAndPatchNormal) {
    Geo g("GW 1 1 1 0 0 2 0 0 .001\nSP 0 0 3 0 0 0 0 .1\nGR 1 4\nGE\n");
    // Four cells stand 90 degrees apart, each turned from +x towards +y. The second wire therefore
    // lies on the +y axis, and the second patch is at (0, 3, 0) with its normal turned from +x to
    // +y. The cross product below is the y component of that normal.
    g.build();
    const Data& d = g.d();
    expect_ends(d, 2, {0, 1, 0, 0, 2, 0}, 1e-8);
    expect_ends(d, 3, {-1, 0, 0, -2, 0, 0}, 1e-8);
    expect_ends(d, 4, {0, -1, 0, 0, -2, 0}, 1e-8);
    // the patch normal turns with its patch
    const int j = g.pp(2);
    EXPECT_NEAR(d.Y(j), 3.0, 1e-8);
    EXPECT_NEAR(d.T1Z(j) * d.T2X(j) - d.T1X(j) * d.T2Z(j), 1.0, 1e-8);
    EXPECT_TRUE(g.has_line("      STRUCTURE ROTATED ABOUT Z-AXIS  4 TIMES.  LABELS INCREMENTED BY    1"));
}

TEST(Symmetry, MirroredPatchNormalIsMirrorImage) {
    Geo g("SP 0 0 1 2 3 30 40 .1\nGX 0 100\nGE\n");
    g.build();
    const Data& d = g.d();
    // Gives the normal with its sign. Reflecting both tangents reverses handedness, so their cross
    // product points opposite to the mirrored normal. The factor SALP = -1 of the copy puts this
    // right; leaving it out would turn the normal of patch 2 round.
    auto normal = [&](int p) {
        const int j = g.pp(p);
        const double s = g.a().SALP(j);
        return std::vector<double>{(d.T1Y(j) * d.T2Z(j) - d.T1Z(j) * d.T2Y(j)) * s,
                                   (d.T1Z(j) * d.T2X(j) - d.T1X(j) * d.T2Z(j)) * s,
                                   (d.T1X(j) * d.T2Y(j) - d.T1Y(j) * d.T2X(j)) * s};
    };
    const auto n1 = normal(1), n2 = normal(2);
    EXPECT_EQ(g.a().SALP(g.pp(2)), -1.0f);
    // For a reflection along x, the x component of the normal changes sign and the other two stay
    // the same.
    EXPECT_NEAR(n2[0], -n1[0], 1e-12);
    EXPECT_NEAR(n2[1], n1[1], 1e-12);
    EXPECT_NEAR(n2[2], n1[2], 1e-12);
    EXPECT_NEAR(d.X(g.pp(2)), -1.0, 1e-12);
}

TEST(Move, TranslatedCopiesAndTags) {
    Geo g("GW 1 1 0 0 0 0 0 1 .001\nGM 1 2 0 0 0 1 0 0 0\nGE\n");
    g.build();
    // Each copy is made from the one before it, so the shift and the tag increment add up: copies
    // at x = 1 and x = 2 with tags 2 and 3. The copies are plain segments, which leaves all three
    // in a single cell.
    const Data& d = g.d();
    ASSERT_EQ(d.NSEG, 3);
    expect_ends(d, 2, {1, 0, 0, 1, 0, 1});
    expect_ends(d, 3, {2, 0, 0, 2, 0, 1});
    EXPECT_EQ(d.ITAG(2), 2);
    EXPECT_EQ(d.ITAG(3), 3);
    EXPECT_EQ(d.NSEGCELL, 3);
    EXPECT_TRUE(g.has_line("      THE STRUCTURE HAS BEEN MOVED, MOVE DATA CARD IS -"));
    EXPECT_TRUE(g.has_line("        1    2   0.00000   0.00000   0.00000   1.00000   0.00000   0.00000   0.00000"));
}

TEST(Move, RotationOrderXThenYThenZ) {
    // (0, 0, 1) turned 90 degrees about x goes to (0, -1, 0), then about z to (1, 0, 0)
    Geo g("GW 0 1 0 0 0.5 0 0 1 .001\nGM 0 0 90 0 90 0 0 0 0\nGE\n");
    // The order shows in the result. Turning about z first would leave a wire on the z axis where
    // it is, and the turn about x would then put its end at (0, -1, 0) instead of (1, 0, 0).
    g.build();
    expect_ends(g.d(), 1, {0.5, 0, 0, 1, 0, 0}, 1e-9);
}

TEST(Move, FirstTagRoundsToNearest) {
    const char* wires = "GW 1 1 0 0 0 0 0 1 .001\nGW 2 1 1 0 0 1 0 1 .001\nGW 3 1 2 0 0 2 0 1 .001\n";
    // The last number on the GM card names the tag from which the move starts. 2.4 becomes tag 2,
    // so wires 2 and 3 rise by 5; 2.6 becomes tag 3, so wire 3 rises alone. Cutting off the
    // decimals would give tag 2 both times.
    for (double f7 : {2.4, 2.6}) {
        Geo g(std::string(wires) + "GM 0 0 0 0 0 0 0 5 " + std::to_string(f7) + "\nGE\n");
        g.build();
        const Data& d = g.d();
        EXPECT_NEAR(d.Z(1), 0.5, 1e-12);
        EXPECT_NEAR(d.Z(2), f7 < 2.5 ? 5.5 : 0.5, 1e-12) << f7;
        EXPECT_NEAR(d.Z(3), 5.5, 1e-12);
    }
}

// ---------------------------------------------------------------------------
// Connectivity

TEST(Conect, EndToEndWithinAndBeyondTolerance) {
    // tolerance 0.001 of the length (1), measured as |dx| + |dy| + |dz|
    struct {
        double off;
        bool joined;
    } cases[] = {{0.0004, true}, {0.00055, false}};  // sums 0.0008 and 0.0011 (Euclidean both < 0.001)
    for (const auto& c : cases) {
        std::ostringstream deck;
        deck << "GW 1 1 0 0 0 0 0 1 .001\nGW 2 1 " << c.off << ' ' << c.off << " 1 " << c.off << ' ' << c.off
             << " 2 .001\nGE\n";
        Geo g(deck.str());
        g.build();
        const Data& d = g.d();
        // Zero means a free end. The number of the other segment has a plus sign when an end 2
        // meets an end 1, and a minus sign when two like ends meet.
        EXPECT_EQ(d.ICON2(1), c.joined ? 2 : 0) << c.off;
        EXPECT_EQ(d.ICON1(2), c.joined ? 1 : 0) << c.off;
        if (c.joined) {
            // both ends moved to the average point
            EXPECT_NEAR(d.X2(1), c.off / 2, 1e-15);
            EXPECT_NEAR(2 * d.X(2) - d.X2(2), c.off / 2, 1e-15);
        } else {
            // Ends that are not joined must stay exactly where the card put them.
            EXPECT_EQ(d.X2(1), 0.0);
        }
    }
}

TEST(Conect, ThreeWiresAtOnePoint) {
    Geo g("GW 1 1 0 0 0 1 0 0 .001\nGW 2 1 .0003 0 0 0 1 0 .001\nGW 3 1 0 .0003 0 0 0 1 .001\nGE\n");
    g.build();
    const Data& d = g.d();
    // At a junction of several wires each end points to the next and the last points back to the
    // first, so the entries form a ring: 1 to 2, 2 to 3, 3 to 1. They are negative because end 1
    // meets end 1 throughout.
    EXPECT_EQ(d.ICON1(1), -2);
    EXPECT_EQ(d.ICON1(2), -3);
    EXPECT_EQ(d.ICON1(3), -1);
    for (int i = 1; i <= 3; ++i) {
        const Ends e = ends(d, i);
        // The common point is the mean of the three ends: x = (0 + 0.0003 + 0) / 3 = 0.0001, and
        // the same for y.
        EXPECT_NEAR(e.x1, 0.0001, 1e-15);
        EXPECT_NEAR(e.y1, 0.0001, 1e-15);
        EXPECT_NEAR(e.z1, 0.0, 1e-15);
    }
    EXPECT_TRUE(g.has_line("         - MULTIPLE WIRE JUNCTIONS -"));
    EXPECT_TRUE(g.has_line("     1        -1   -2   -3"));
    EXPECT_EQ(g.report().find("  NONE"), std::string::npos);
}

TEST(Conect, ThirtyEndsSpanTwoLines) {
    std::ostringstream deck;
    // The far ends lie on a unit circle 0.2 radian apart. The last angle is 30 * 0.2 = 6.0, short
    // of a full turn of 6.283, so no two far ends meet and the origin is the one junction.
    for (int k = 1; k <= 30; ++k) {
        const double a = 0.2 * k;
        deck << "GW " << k << " 1 0 0 0 " << std::cos(a) << ' ' << std::sin(a) << " 1 .001\n";
    }
    deck << "GE\n";
    Geo g(deck.str());
    g.build();
    // A report line has the junction number and blanks in its first 11 columns, then up to 20 ends
    // of 5 columns each. The other ten ends go on a second line that starts with 11 blanks.
    std::string first = "     1     ", second(11, ' ');
    for (int k = 1; k <= 30; ++k) {
        char f[8];
        std::snprintf(f, sizeof f, "%5d", -k);
        (k <= 20 ? first : second) += f;
    }
    const auto l = g.lines();
    bool found = false;
    // Written as i + 1 < size because size - 1 would wrap round to a huge number if the report
    // were empty.
    for (std::size_t i = 0; i + 1 < l.size(); ++i)
        if (l[i] == first && l[i + 1] == second) found = true;
    EXPECT_TRUE(found) << g.report();
}

TEST(Conect, MonopoleOnGround) {
    for (int ignd : {1, -1}) {
        // length 1: an end within 0.001 of the ground counts as on it
        Geo g("GW 1 1 0 0 -0.0005 0 0 0.9995 .001\nGE " + std::to_string(ignd) + "\n");
        g.build();
        const Data& d = g.d();
        EXPECT_TRUE(g.has_line("   GROUND PLANE SPECIFIED."));
        const bool image = g.has_line("   WHERE WIRE ENDS TOUCH GROUND, CURRENT WILL BE INTERPOLATED TO IMAGE IN GROUND PLANE.");
        if (ignd > 0) {
            EXPECT_TRUE(image);
            // An end on the ground is recorded as joined to its own segment number, which stands
            // for its image. With a negative GE value the ground is still announced, but the end
            // stays free and is not moved.
            EXPECT_EQ(d.ICON1(1), 1);
            EXPECT_EQ(2 * d.Z(1) - d.Z2(1), 0.0);  // moved onto the ground
        } else {
            EXPECT_FALSE(image);
            EXPECT_EQ(d.ICON1(1), 0);
            EXPECT_NEAR(2 * d.Z(1) - d.Z2(1), -0.0005, 1e-15);
        }
        EXPECT_EQ(d.ICON2(1), 0);
    }
}

TEST(Conect, StoredSegmentTouchingNewOneIsListed) {
    Geo g("");
    Data& d = g.d();
    zuv::geometry::wire(d, g.run().rpt, {0, 0, 0}, {0, 0, 1}, .001, 1, 1, 2, 1);
    zuv::geometry::wire(d, g.run().rpt, {0, 0, 1}, {0, 0, 2}, .001, 1, 1, 1, 2);
    // The first two segments now count as read from a stored file, and the third as new. This has
    // to be set before conect runs, since conect lists the stored segments that a new one touches.
    d.NSEGNGF = 2;
    zuv::geometry::conect(d, g.a(), g.run().rpt, 0);
    EXPECT_EQ(d.NCONSEG, 1);
    EXPECT_EQ(d.CONSEG(1), 2);
    // CONSEG lists the stored segments that touch new ones, and ICONX leads back from a segment to
    // its place in that list, with 0 for none. Segment 2 ends at z = 1 where segment 3 begins, so
    // it is entry 1.
    EXPECT_EQ(d.ICONX(2), 1);
    EXPECT_EQ(d.ICONX(1), 0);
}

TEST(Isegno, LookupByTag) {
    Geo g("GW 7 2 0 0 0 0 0 1 .001\nGW 5 2 1 0 0 1 0 1 .001\nGW 6 4 2 0 0 2 0 1 .001\nGW 5 1 3 0 0 3 0 1 .001\nGE\n");
    g.build();
    // With tag 0 the second number is the segment number itself. Otherwise it counts the segments
    // of that tag in table order, even when they are not adjacent: tag 5 has segments 3, 4 and 9,
    // so its third is 9.
    zuv::Report& r = g.run().rpt;
    EXPECT_EQ(zuv::geometry::isegno(g.d(), r, 0, 7), 7);
    EXPECT_EQ(zuv::geometry::isegno(g.d(), r, 5, 1), 3);
    EXPECT_EQ(zuv::geometry::isegno(g.d(), r, 5, 2), 4);
    EXPECT_EQ(zuv::geometry::isegno(g.d(), r, 5, 3), 9);
    EXPECT_THROW(zuv::geometry::isegno(g.d(), r, 5, 0), zuv::Fatal);
    EXPECT_EQ(g.lines().back(),
              "    CHECK DATA, PARAMETER SPECIFYING SEGMENT POSITION IN A GROUP OF EQUAL TAGS MUST NOT BE ZERO");
    EXPECT_THROW(zuv::geometry::isegno(g.d(), r, 5, 4), zuv::Fatal);
    // the message, and what was asked of a tag that has three segments
    const auto l = g.lines();
    EXPECT_EQ(l[l.size() - 2], "          NO SEGMENT HAS AN ITAG OF     5");
    EXPECT_EQ(l.back(), "          SEGMENT     4 OF TAG     5 WAS ASKED FOR - THAT TAG HAS     3 SEGMENTS");
}

// ---------------------------------------------------------------------------
// The section as a whole

TEST(Datagn, OnlyGe) {
    Geo g("GE\n");
    g.build();
    EXPECT_TRUE(g.has_line(std::string(33, ' ') + "- - - STRUCTURE SPECIFICATION - - -"));
    EXPECT_TRUE(g.has_line(std::string(37, ' ') + "BEFORE STRUCTURE INPUT IS ENDED"));
    EXPECT_TRUE(g.has_line("  WIRE" + std::string(79, ' ') + "NO. OF    FIRST  LAST     TAG"));
    EXPECT_TRUE(g.has_line("   TOTAL SEGMENTS USED=    0     NO. SEG. IN A SYMMETRIC CELL=    0     SYMMETRY FLAG=  0"));
    EXPECT_EQ(g.report().find("SEGMENTATION DATA"), std::string::npos);
    EXPECT_EQ(g.report().find("MULTIPLE WIRE"), std::string::npos);
}

TEST(Datagn, EndOfDeckActsAsGe) {
    Geo g("GW 1 2 0 0 0 0 0 1 .001\n");
    g.build();
    EXPECT_EQ(g.d().NSEG, 2);
    EXPECT_NEAR(g.d().SI(1), 0.5, 1e-12);
    EXPECT_TRUE(g.report().find("SEGMENTATION DATA") != std::string::npos);
}

TEST(Datagn, GeometryPlotRecords) {
    Geo g("GW 1 2 0 0 0 0 0 1 .001\nGE 0 1\n");
    auto file = std::make_unique<std::ostringstream>();
    // Ownership passes to the run two lines below, so a plain pointer is kept here to read the
    // text after build(). It stays valid because g lives to the end of the test.
    std::ostringstream* plot = file.get();
    g.run().plot.file = std::move(file);  // a plot file already open in this run
    g.build();
    EXPECT_EQ(g.run().plot.PLOTSEL1, 1);
    EXPECT_EQ(g.run().plot.PLOTSEL2, 1);
    std::istringstream in(plot->str());
    std::vector<std::vector<double>> recs;
    // The records are read back as numbers, so the test fixes the number and order of the columns
    // and their values but not their spacing.
    for (std::string l; std::getline(in, l);) {
        std::istringstream ls(l);
        std::vector<double> v;
        for (double x; ls >> x;) v.push_back(x);
        recs.push_back(v);
    }
    ASSERT_EQ(recs.size(), 2u);
    // X, Y, Z, length, alpha, beta, radius, I-, I, I+
    const double want[2][10] = {{0, 0, 0.25, 0.5, 90, 0, 0.001, 0, 1, 2}, {0, 0, 0.75, 0.5, 90, 0, 0.001, 1, 2, 0}};
    for (int r = 0; r < 2; ++r) {
        ASSERT_EQ(recs[r].size(), 10u);
        for (int k = 0; k < 10; ++k) EXPECT_NEAR(recs[r][k], want[r][k], 1e-7) << r << ' ' << k;
    }
}

// Every error of the section: the deck, the table sizes and the last lines
// of the report.
struct ErrorCase {
    const char* name;
    std::string deck;
    std::vector<std::string> tail;
    // Small or negative sizes leave too little room in the tables for the deck, which is how the
    // dimension limit is reached with short input.
    int szseg = 60;
};
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class GeometryError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(GeometryError, MessageAndEnd) {
    const ErrorCase& c = GetParam();
    Geo g(c.deck, c.szseg, 10);
    EXPECT_THROW(g.build(), zuv::Fatal);
    const auto l = g.lines();
    // Must come before the loop, which subtracts the tail's length from the number of lines. With
    // a shorter report that unsigned subtraction would wrap round and index far outside the
    // vector.
    ASSERT_GE(l.size(), c.tail.size());
    for (std::size_t k = 0; k < c.tail.size(); ++k)
        EXPECT_EQ(l[l.size() - c.tail.size() + k], c.tail[k]) << g.report();
}

const std::string kCardErr = " GEOMETRY DATA CARD ERROR";
const std::string kPatchErr = " PATCH DATA ERROR";
const std::string kRectCorners = "          1.00000    1.00000    0.00000     0.00000    1.00000    0.00000";

// Each tail also shows how far the section got before it stopped, since lines already printed stay
// in the report. In split_needs_room four patches and a wire take 5 entries, and splitting the
// touched patch needs 3 more. In lies_in_ground_last the faulty segment is the last one, so a
// check that ended one segment early would miss it. The function at the end gives each test the
// name of its case, so the names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Decks, GeometryError,
    ::testing::Values(
        ErrorCase{"too_many_segments", "GW 1 21 0 0 0 0 0 1 .001\nGE\n",
                  {" NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS DIMENSION LIMIT."}, 0},
        ErrorCase{"split_needs_room", "SM 2 2 0 0 0 1 0 0\nSC 0 0 1 1 0\nGW 1 1 .25 .25 0 .25 .25 1 .001\nGE\n",
                  {" NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS DIMENSION LIMIT."}, -13},
        ErrorCase{"unknown_card", "XY 1 2 3.5\n",
                  {kCardErr, " XY  1    2   3.50000   0.00000   0.00000   0.00000   0.00000   0.00000   0.00000"}},
        ErrorCase{"lone_gc", "GC 0 0 1.0 .01 .02\n",
                  {kCardErr, " GC  0    0   1.00000   0.01000   0.02000   0.00000   0.00000   0.00000   0.00000"}},
        ErrorCase{"gc_missing", "GW 1 5 0 0 0 0 0 1 0\nGE\n",
                  {"     1    0.00000    0.00000    0.00000     0.00000    0.00000    1.00000    0.00000      5        1"
                   "     5       1",
                   kCardErr}},
        ErrorCase{"gc_zero_radius", "GW 1 5 0 0 0 0 0 1 0\nGC 0 0 1 0 .02\n",
                  {"         ABOVE WIRE IS TAPERED.  SEG. LENGTH RATIO =  1.00000",
                   std::string(33, ' ') + "RADIUS FROM  0.00000 TO  0.02000", kCardErr}},
        ErrorCase{"gf_not_first", "GW 1 1 0 0 0 0 0 1 .001\nGF\n", {" ERROR - GF MUST BE FIRST GEOMETRY DATA CARD"}},
        ErrorCase{"gf_file_missing", "GF 0\nGE\n",
                  {"", " ERROR - N.G.F. FILE NGF2D.ZUV: THE FILE CANNOT BE OPENED: IT DOES NOT EXIST"}},
        ErrorCase{"sp_i1", "SP 1 1 0 0 0 1 0 0\nSC 0 0 1 1 0\n",
                  {"  NO.        X1         Y1         Z1          X2         Y2         Z2      RADIUS   SEG.     SEG."
                   "   SEG.     NO.",
                   kPatchErr}},
        ErrorCase{"sp_negative_shape", "SP 0 -1 0 0 0 1 0 0\n", {kPatchErr}},
        ErrorCase{"sm_zero", "SM 0 2 0 0 0 1 0 0\nSC 0 0 1 1 0\n",
                  {"     1R   0.00000    0.00000    0.00000     1.00000    0.00000    0.00000     SURFACE -   0 BY  2 "
                   "PATCHES",
                   kPatchErr}},
        ErrorCase{"completion_not_sc", "SP 0 1 0 0 0 1 0 0\nGW 1 1 1 1 0 0 1 0\n", {kRectCorners, kPatchErr}},
        ErrorCase{"sc_alone", "SC 0 1 1 1 0\n", {kPatchErr}},
        ErrorCase{"sc_after_arbitrary", "SP 0 0 0 0 0 90 0 1\nSC 0 1 1 1 0\n", {kPatchErr}},
        ErrorCase{"sc_after_triangle", "SP 0 2 0 0 0 1 0 0\nSC 0 0 1 1 0\nSC 0 1 1 2 0\n", {kPatchErr}},
        ErrorCase{"sc_after_wire", "SP 0 1 0 0 0 1 0 0\nSC 0 0 1 1 0\nGW 1 1 5 5 5 6 6 6 .001\nSC 0 1 1 2 0\n",
                  {kPatchErr}},
        ErrorCase{"sc_i1", "SP 0 1 0 0 0 1 0 0\nSC 0 0 1 1 0\nSC 1 1 1 2 0\n", {kPatchErr}},
        ErrorCase{"sc_triangle", "SP 0 1 0 0 0 1 0 0\nSC 0 0 1 1 0\nSC 0 2 1 2 0\n", {kPatchErr}},
        ErrorCase{"zero_length", "GW 1 1 0 0 0 0 0 0 .001\nGE\n",
                  {"     1   0.00000   0.00000   0.00000   0.00000    0.00000   0.00000   0.00100     0    1    0      1",
                   " SEGMENT DATA ERROR"}},
        ErrorCase{"zero_radius", "GA 1 4 1 0 90 0\nGE\n", {" SEGMENT DATA ERROR"}},
        ErrorCase{"arc_over_360", "GA 1 4 1 0 360.00001 .01\n", {" ERROR -- ARC ANGLE EXCEEDS 360. DEGREES"}},
        ErrorCase{"quad_not_planar", "SP 0 3 0 0 0 1 0 0\nSC 0 0 1 1 0 0 1 0.03\n",
                  {"          1.00000    1.00000    0.00000     0.00000    1.00000    0.03000",
                   " ERROR -- CORNERS OF QUADRILATERAL PATCH DO NOT LIE IN A PLANE"}},
        ErrorCase{"segment_in_plane", "GW 1 1 0 0 0 1 0 0 .001\nGX 0 001\n",
                  {"      STRUCTURE REFLECTED ALONG THE AXES     Z.  TAGS INCREMENTED BY    0",
                   " GEOMETRY DATA ERROR--SEGMENT    1 LIES IN PLANE OF SYMMETRY"}},
        ErrorCase{"segment_crosses_plane", "GW 1 1 1 1 1 1 1 2 .001\nGW 1 1 0 0 -0.5 0 0 0.5 .001\nGX 0 001\n",
                  {" GEOMETRY DATA ERROR--SEGMENT    2 LIES IN PLANE OF SYMMETRY"}},
        ErrorCase{"patch_in_plane", "SP 0 0 0 1 1 0 0 1\nGX 0 100\n",
                  {" GEOMETRY DATA ERROR--PATCH   1 LIES IN PLANE OF SYMMETRY"}},
        ErrorCase{"gr_no_cells", "GW 1 1 1 0 0 2 0 0 .001\nGR 1 0\n",
                  {"      STRUCTURE ROTATED ABOUT Z-AXIS  0 TIMES.  LABELS INCREMENTED BY    1", kCardErr,
                   " GR  1    0   0.00000   0.00000   0.00000   0.00000   0.00000   0.00000   0.00000"}},
        ErrorCase{"gm_unknown_tag", "GW 1 1 0 0 0 0 0 1 .001\nGM 0 0 0 0 0 1 0 0 9\n",
                  {"", "", "", "          NO SEGMENT HAS AN ITAG OF     9",
                   "          THE GM CARD ASKS FOR SEGMENT     1 OF TAG     9 - THAT TAG HAS     0 SEGMENTS"}},
        ErrorCase{"gm_copies_need_room", "GW 1 5 0 0 0 0 0 1 .001\nGM 1 4 0 0 0 1 0 0 0\n",
                  {" NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS DIMENSION LIMIT."}, 0},
        ErrorCase{"below_ground", "GW 1 1 0 0 -0.001 1 0 -0.001 .001\nGE 1\n",
                  {" GEOMETRY DATA ERROR-- SEGMENT    1 EXTENDS BELOW GROUND"}},
        ErrorCase{"lies_in_ground", "GW 1 1 0 0 0 1 0 0 .001\nGE 1\n",
                  {" GEOMETRY DATA ERROR--SEGMENT    1 LIES IN GROUND PLANE."}},
        ErrorCase{"lies_in_ground_last", "GW 1 1 0 0 .5 1 0 .5 .001\nGW 1 1 0 0 0 1 0 0 .001\nGE 1\n",
                  {" GEOMETRY DATA ERROR--SEGMENT    2 LIES IN GROUND PLANE."}}),
    [](const ::testing::TestParamInfo<ErrorCase>& i) { return std::string(i.param.name); });

// The cases above that need a deck longer than a literal.
TEST(GeometryErrorDeck, ThirtyOneWiresAtOnePoint) {
    std::ostringstream deck;
    // One wire more than in the 30-end test above, which passes: 30 ends at one point are accepted
    // and the 31st is refused. The far ends are still distinct, because 31 * 0.2 = 6.2 is below
    // 6.283.
    for (int k = 1; k <= 31; ++k) {
        const double a = 0.2 * k;
        deck << "GW " << k << " 1 0 0 0 " << std::cos(a) << ' ' << std::sin(a) << " 1 .001\n";
    }
    deck << "GE\n";
    Geo g(deck.str());
    EXPECT_THROW(g.build(), zuv::Fatal);
    EXPECT_EQ(g.lines().back(), " CONNECT - SEGMENT CONNECTION ERROR FOR SEGMENT   31");
}

// ---------------------------------------------------------------------------
// Degenerate geometry: no direction, no normal, or a vanishing distance in a
// formula must end in the system's own message, or print the physical limit,
// and never put NaN into the report or the tables.

// A graded wire of no length: its segments all lie at the end point (so their
// ends all meet there: end 1 of 1 touches end 1 of 2, end 2 of 1 end 1 of 2)
// and the section ends as for any zero-length segment, with zeros in the line.
TEST(Degenerate, GradedWireOfNoLengthIsRejectedWithoutNaN) {
    Geo g("GW 1 3 1 2 3 1 2 3 0\nGC 0 0 2.0 0.01 0.02\nGE\n");
    EXPECT_THROW(g.build(), zuv::Fatal);
    const auto l = g.lines();
    ASSERT_GE(l.size(), 2u);
    // A direction found as difference over length would be zero over zero here. The line has to
    // show zeros for the length and both angles, and it is printed before the error so that the
    // reader can see which segment is meant.
    EXPECT_EQ(l[l.size() - 2],
              "     1   1.00000   2.00000   3.00000   0.00000    0.00000   0.00000   0.01000    -2    1    2      1");
    EXPECT_EQ(l.back(), " SEGMENT DATA ERROR");
    EXPECT_EQ(g.report().find("NaN"), std::string::npos);
}

// The cone half-angle of a spiral is atan((A2 - A1) / |HL|); a spiral that
// closes to a point at the top (A2 = 0) is the limit of narrowing spirals.
TEST(Degenerate, ConeAngleOfSpiralClosingToAPoint) {
    // This angle is printed in radians, unlike the pitch angle of a helix, which is in degrees.
    // With A1 = 1 and |HL| = 1 it is atan(A2 - 1): atan(-0.5) = -0.4636 and atan(-1) = -0.7854. At
    // A2 = 1e-9 the printed digits already equal those of the closed spiral, so the limit has no
    // jump.
    struct {
        double a2;
        const char* line;
    } cases[] = {
        {0.5, "     THE CONE ANGLE OF THE SPIRAL IS   -0.4636"},   // atan(-0.5)
        {1e-9, "     THE CONE ANGLE OF THE SPIRAL IS   -0.7854"},  // nearly closed
        {0.0, "     THE CONE ANGLE OF THE SPIRAL IS   -0.7854"},   // closed: atan(-1)
    };
    for (const auto& c : cases) {
        std::ostringstream deck;
        deck << "GH 1 4 0.5 1.0 1 0 " << c.a2 << " 0 .001\nGE\n";
        Geo g(deck.str());
        g.build();
        EXPECT_TRUE(g.has_line(c.line)) << c.a2 << "\n" << g.report();
        // the last end is on the axis at the top when the spiral closes
        if (c.a2 == 0.0) {
            // B2 is 0 on the card and takes the value of A2, which is 0 as well. Both radii vanish
            // at the top, so x and y are 0 whatever the turn angle.
            EXPECT_NEAR(std::hypot(g.d().X2(4), g.d().Y2(4)), 0.0, 1e-12);
        }
    }
}

// Corners that span no surface give a patch with no normal: bad patch data.
TEST(Degenerate, CornersSpanningNoSurfaceAreRejected) {
    // A normal is a cross product divided by its length, which is zero over zero for corners on a
    // line. The quadrilateral does span some area, but its first three corners do not, and that is
    // enough to refuse it. In the strip, the new corner (0, 1, 0) falls on the first corner taken
    // over from the patch before, so again nothing is spanned.
    const char* decks[] = {
        "SP 0 1 0 0 0 1 0 0\nSC 0 0 2 0 0\nGE\n",                // rectangle on a line
        "SP 0 1 0 0 0 0 0 0\nSC 0 0 1 1 0\nGE\n",                // side 1-2 of no length
        "SP 0 2 0 0 0 1 1 1\nSC 0 0 2 2 2\nGE\n",                // triangle on a line
        "SP 0 3 0 0 0 1 0 0\nSC 0 0 2 0 0 0 1 0\nGE\n",          // quadrilateral, first three on a line
        "SM 2 2 0 0 0 1 0 0\nSC 0 0 1 0 0\nGE\n",                // surface with P3 = P2
        "SP 0 1 0 0 0 1 0 0\nSC 0 0 1 1 0\nSC 0 1 0 1 0\nGE\n",  // strip patch folded back on its edge
    };
    for (const char* deck : decks) {
        // A new Geo for each deck keeps the tables and the report of one refused deck out of the
        // next, so the last line is from this deck alone.
        Geo g(deck);
        EXPECT_THROW(g.build(), zuv::Fatal) << deck;
        EXPECT_EQ(g.lines().back(), " PATCH DATA ERROR") << deck;
        EXPECT_EQ(g.report().find("NaN"), std::string::npos) << deck;
    }
}

}  // namespace
