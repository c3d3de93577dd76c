// Record access and the capacity check shared by the structure builders.
#include <cmath>

#include "geometry/build.hpp"
#include "shared/fatal.hpp"

namespace zuv::geometry {

// Takes an array position from patch_pos, not a patch number; positions fall by one as patch
// numbers rise.
PatchRec get_patch(const Data& d, const Angl& a, int pos) {
    PatchRec r;
    r.c = {d.X(pos), d.Y(pos), d.Z(pos)};
    r.t1 = {d.T1X(pos), d.T1Y(pos), d.T1Z(pos)};
    r.t2 = {d.T2X(pos), d.T2Y(pos), d.T2Z(pos)};
    // BI is shared: it holds the area for a patch but the radius for a wire segment.
    r.area = d.BI(pos);
    r.salp = a.SALP(pos);
    return r;
}

void set_patch(Data& d, Angl& a, int pos, const PatchRec& r) {
    d.X(pos) = r.c.x;
    d.Y(pos) = r.c.y;
    d.Z(pos) = r.c.z;
    d.T1X(pos) = r.t1.x;
    d.T1Y(pos) = r.t1.y;
    d.T1Z(pos) = r.t1.z;
    d.T2X(pos) = r.t2.x;
    d.T2Y(pos) = r.t2.y;
    d.T2Z(pos) = r.t2.z;
    d.BI(pos) = r.area;
    a.SALP(pos) = r.salp;
}

// Sum of the coordinate differences, not the straight distance: offsets of 1, 1, 1 give 3, not
// 1.73.
double sepsum(const Vec3& a, const Vec3& b) {
    return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z);
}

void dimension_error(Report& rpt) {
    rpt.put(R"(" NUMBER OF WIRE SEGMENTS AND SURFACE PATCHES EXCEEDS DIMENSION LIMIT.")");
    throw Fatal{};
}

// Takes the totals after the addition, not the increments, so callers must ask before they write.
// Segments and patches share NDIM places, and exactly NDIM still fits.
void need_room(const Data& d, Report& rpt, long long nseg, long long npat) {
    if (nseg + npat > d.NDIM) dimension_error(rpt);
}

}  // namespace zuv::geometry
