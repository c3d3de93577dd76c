// The structure builders behind the geometry cards.
//
// The geometry section is built in metres, card by card, into the segment
// table (segment i at position i, growing upwards) and the patch table
// (patch p at position NDIM + 1 - p, growing downwards) of the group `data`,
// with the z direction cosine of a segment or the normal sign of a patch in
// `angl.SALP`.  While cards are being read a segment is held by its two end
// points (end 1 in X, Y, Z; end 2 in X2, Y2, Z2); the GE card turns them into
// centre, length and direction after the connectivity pass.
//
// Every builder keeps NSEG + NPAT <= NDIM: a card that would need more room
// writes the dimension message and ends the run before anything is written
// beyond the tables.  Every builder that adds new geometry resets the
// symmetry description to "no symmetry"; only the reflection and rotation
// cards (reflc) and a move of the whole structure in place (move) keep or
// declare symmetry.
#pragma once

#include <functional>
#include <string>

#include "shared/constants.hpp"
#include "shared/groups.hpp"
#include "shared/report.hpp"

namespace zuv::geometry {

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

// Degrees to radians and radians to degrees, as the geometry cards use them.

// --- access to the tables ---------------------------------------------------

// Array position of patch p.
inline int patch_pos(const Data& d, int p) { return d.NDIM + 1 - p; }

inline Vec3 end1(const Data& d, int i) { return {d.X(i), d.Y(i), d.Z(i)}; }
inline Vec3 end2(const Data& d, int i) { return {d.X2(i), d.Y2(i), d.Z2(i)}; }
inline void set_end1(Data& d, int i, const Vec3& p) { d.X(i) = p.x; d.Y(i) = p.y; d.Z(i) = p.z; }
inline void set_end2(Data& d, int i, const Vec3& p) { d.X2(i) = p.x; d.Y2(i) = p.y; d.Z2(i) = p.z; }

// Position-addressed patch record: centre, area, tangents, normal sign.
struct PatchRec {
    Vec3 c, t1, t2;
    double area = 0.0;
    float salp = 1.0f;
};
PatchRec get_patch(const Data& d, const Angl& a, int pos);
void set_patch(Data& d, Angl& a, int pos, const PatchRec& r);

// Sum of the absolute coordinate differences: the separation measure of the
// connectivity tests.
double sepsum(const Vec3& a, const Vec3& b);

// --- errors -----------------------------------------------------------------

// " NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS DIMENSION LIMIT.",
// then the run ends.
[[noreturn]] void dimension_error(Report& rpt);
// Ends the run with the dimension message unless nseg segments and npat
// patches fit in the tables.
void need_room(const Data& d, Report& rpt, long long nseg, long long npat);

// --- wire generators ----------------------------------------------------------

// Straight wire from e1 to e2 in ns segments of tag itg.  Each segment is rdel
// times as long as the one before it and its radius rrad times as large (both
// 1 for a uniform wire); the first segment has radius rad.
void wire(Data& d, Report& rpt, const Vec3& e1, const Vec3& e2, double rad, double rdel,
          double rrad, int ns, int itg);

// Circular arc of radius rada in the x-z plane about the origin, from angle
// ang1 to ang2 (degrees, from the x axis towards the z axis), ns segments of
// wire radius rad.
void arc(Data& d, Report& rpt, int itg, int ns, double rada, double ang1, double ang2, double rad);

// Helix or conical spiral along the z axis from z = 0 to z = |hl| with turn
// spacing s; radii a1 (along x), b1 (along y) at z = 0 and a2, b2 at the top.
// A zero b1 (constant cross-section) or b2 (spiral) is replaced by a1 or a2
// in the caller's storage.  Prints the cone angle or the pitch lines.
void helix(Data& d, Report& rpt, double s, double hl, double a1, double& b1, double a2, double& b2,
           double rad, int ns, int itg);

// --- surface patches ----------------------------------------------------------

// One patch (nx = 0, shape ny: 1 arbitrary, 2 rectangle, 3 triangle,
// 4 quadrilateral) or a parallelogram surface of nx by ny patches (nx > 0).
// Shape 1: p1 is the centre, p2 = (elevation, azimuth of the normal in
// radians, area); p3, p4 unused.  Other shapes: p1..p4 are the corners.
void patch(Data& d, Angl& a, Report& rpt, int nx, int ny, const Vec3& p1, const Vec3& p2,
           const Vec3& p3, const Vec3& p4);

// Splits patch nx into four quarter patches.  ny <= 0: in place (the four
// take the numbers nx .. nx + 3, later patches move up by three); ny > 0: an
// old patch of a stored structure is copied into four new patches at the end
// and its centre z is set to 10000 to mark it replaced.
void subph(Data& d, Angl& a, Report& rpt, int nx, int ny);

// --- transformations and symmetry ----------------------------------------------

// ix < 0: rotational symmetry, nop cells about the z axis.  ix >= 0:
// reflection in the planes x = 0 (ix), y = 0 (iy), z = 0 (iz) (each 0 or 1);
// nop = 0 reflects nothing.  Copies get their tags raised by itx (0 stays 0).
void reflc(Data& d, Angl& a, Report& rpt, int ix, int iy, int iz, int itx, int nop);

// Rotates (about x by rox, then y by roy, then z by roz, radians) and
// translates by (xs, ys, zs) the new segments from the first with tag its on,
// and all new patches; nrpt = 0 moves them in place, otherwise nrpt copies
// are made, each from the previous one, with tags raised by itgi.
void move(Data& d, Angl& a, Report& rpt, double rox, double roy, double roz, double xs, double ys,
          double zs, int its, int nrpt, int itgi);

// --- connectivity ------------------------------------------------------------

// Joins segment ends to each other, to the ground plane (ignd > 0) and to
// patches, moves junction ends to their average point and prints the totals,
// the symmetry and the multiple-junction table.
// `name`, when given, names segment i in the reason of a stop (with the
// card that made it); without it a segment is named by number and tag.
void conect(Data& d, Angl& a, Report& rpt, int ignd, const std::function<std::string(int)>& name = {});

}  // namespace zuv::geometry
