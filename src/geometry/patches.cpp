// Surface patches.
//
// A closed conducting surface is modelled by small flat patches, each
// carrying a surface current with two components along orthonormal tangents
// t1, t2; the unit normal is SALP (t1 x t2).  A patch is described only by
// its centre, area and tangents, so any flat shape will do; the corner forms
// (rectangle, triangle, quadrilateral) are converted to that description
// here.  The corner order fixes the orientation: the normal is along
// (P2 - P1) x (P3 - P2), outward for corners given counter-clockwise seen
// from outside.
//
// Where a wire ends on a patch the surface current near the junction varies
// too fast for one patch, so that patch is split into four quarters (subph)
// and the wire is joined to the first of them.
#include <cmath>

#include "geometry/build.hpp"
#include "shared/fatal.hpp"

namespace zuv::geometry {

namespace {

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double norm(const Vec3& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

}  // namespace

void patch(Data& d, Angl& a, Report& rpt, int nx, int ny, const Vec3& p1, const Vec3& p2,
           const Vec3& p3, const Vec3& p4) {
    const long long count = nx > 0 ? static_cast<long long>(nx) * (ny > 0 ? ny : 0) : 1;
    need_room(d, rpt, d.NSEG, static_cast<long long>(d.NPAT) + (count > 0 ? count : 1));

    d.NPAT += 1;
    int mi = patch_pos(d, d.NPAT);
    const int shape = nx > 0 ? 2 : ny;

    PatchRec r;
    Vec3 n;
    Vec3 s1, s2;
    if (shape == 1) {
        // arbitrary shape: centre, normal direction by elevation and azimuth, area
        r.c = p1;
        r.area = p2.z;
        n = {std::cos(p2.x) * std::cos(p2.y), std::cos(p2.x) * std::sin(p2.y), std::sin(p2.x)};
        const double h = std::sqrt(n.x * n.x + n.y * n.y);
        if (h < 1.0e-6) {
            r.t1 = {1.0, 0.0, 0.0};
        } else {
            r.t1 = {-n.y / h, n.x / h, 0.0};
        }
    } else {
        s1 = {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
        s2 = {p3.x - p2.x, p3.y - p2.y, p3.z - p2.z};
        if (nx > 0) {
            s1 = {s1.x / nx, s1.y / nx, s1.z / nx};
            s2 = {s2.x / ny, s2.y / ny, s2.z / ny};
        }
        const Vec3 m = cross(s1, s2);
        const double area = norm(m);
        // Corners on one line (or a side of no length) span no surface: there
        // is no normal and no tangent, and every later use of the patch would
        // be NaN.  Such a card is bad patch data.
        if (!(area > 0.0)) {
            rpt.put(R"(" PATCH DATA ERROR")");
            throw Fatal{};
        }
        n = {m.x / area, m.y / area, m.z / area};
        const double l1 = norm(s1);
        r.t1 = {s1.x / l1, s1.y / l1, s1.z / l1};
        if (shape == 2) {
            r.c = {(s1.x + s2.x) * 0.5 + p1.x, (s1.y + s2.y) * 0.5 + p1.y, (s1.z + s2.z) * 0.5 + p1.z};
            r.area = area;
        } else if (shape == 4) {
            // two triangles P1P2P3 and P1P3P4, centroids weighted by area
            const Vec3 u{p3.x - p1.x, p3.y - p1.y, p3.z - p1.z};
            const Vec3 v{p4.x - p1.x, p4.y - p1.y, p4.z - p1.z};
            const Vec3 m2 = cross(u, v);
            const double b = norm(m2);
            const double w = 1.0 / ((b + area) * 3.0);
            r.c = {((p1.x + p3.x + p4.x) * b + (p1.x + p2.x + p3.x) * area) * w,
                   ((p1.y + p3.y + p4.y) * b + (p1.y + p2.y + p3.y) * area) * w,
                   ((p1.z + p3.z + p4.z) * b + (p1.z + p2.z + p3.z) * area) * w};
            r.area = (b + area) * 0.5;
            // the two triangles must share one plane
            const double cosn = (m2.x * n.x + m2.y * n.y + m2.z * n.z) / b;
            if (!(cosn > 0.9998000264167786)) {
                rpt.put(R"(" ERROR -- CORNERS OF QUADRILATERAL PATCH DO NOT LIE IN A PLANE")");
                throw Fatal{};
            }
        } else {
            // triangle (and any other shape code)
            r.c = {(p1.x + p2.x + p3.x) * 0.3333333333333333, (p1.y + p2.y + p3.y) * 0.3333333333333333,
                   (p1.z + p2.z + p3.z) * 0.3333333333333333};
            r.area = area * 0.5;
        }
    }
    r.t2 = {n.y * r.t1.z - n.z * r.t1.y, n.z * r.t1.x - n.x * r.t1.z, n.x * r.t1.y - n.y * r.t1.x};
    r.salp = 1.0f;
    set_patch(d, a, mi, r);

    if (nx > 0) {
        // the parallelogram divided into nx by ny equal patches, row by row
        // along P1P2; r holds the first small patch
        d.NPAT += nx * ny - 1;
        Vec3 b{r.c.x - s1.x - s2.x, r.c.y - s1.y - s2.y, r.c.z - s1.z - s2.z};
        for (int iy = 1; iy <= ny; ++iy) {
            b = {b.x + s2.x, b.y + s2.y, b.z + s2.z};
            for (int ix = 1; ix <= nx; ++ix) {
                const double xt = ix;
                PatchRec q = r;
                q.c = {b.x + xt * s1.x, b.y + xt * s1.y, b.z + xt * s1.z};
                set_patch(d, a, mi, q);
                --mi;
            }
        }
    }
    d.SYMFLAG = 0;
    d.NSEGCELL = d.NSEG;
    d.NPATCELL = d.NPAT;
}

void subph(Data& d, Angl& a, Report& rpt, int nx, int ny) {
    const bool inPlace = ny <= 0;
    need_room(d, rpt, d.NSEG, static_cast<long long>(d.NPAT) + (inPlace ? 3 : 4));
    if (inPlace && nx < d.NPAT) {
        // free the numbers nx + 1 .. nx + 3 for three of the quarters
        for (int q = d.NPAT; q >= nx + 1; --q) {
            const int from = patch_pos(d, q);
            set_patch(d, a, from - 3, get_patch(d, a, from));
        }
    }
    const int mi = patch_pos(d, nx);
    const PatchRec old = get_patch(d, a, mi);
    const double a4 = 0.25 * old.area;
    const double off = 0.5 * std::sqrt(a4);

    int first;
    if (inPlace) {
        first = nx;
    } else {
        d.NPAT += 1;
        d.NPATCELL += 1;
        first = d.NPAT;
    }
    const double sgn1[4] = {1.0, -1.0, -1.0, 1.0};
    const double sgn2[4] = {1.0, 1.0, -1.0, -1.0};
    for (int k = 0; k < 4; ++k) {
        const double u = sgn1[k] * off, v = sgn2[k] * off;
        PatchRec q = old;
        q.c = {old.c.x + u * old.t1.x + v * old.t2.x, old.c.y + u * old.t1.y + v * old.t2.y,
               old.c.z + u * old.t1.z + v * old.t2.z};
        q.area = a4;
        set_patch(d, a, patch_pos(d, first + k), q);
    }
    d.NPAT += 3;
    if (nx <= d.NPATCELL) d.NPATCELL += 3;
    if (!inPlace) d.Z(mi) = 10000.0;
}

}  // namespace zuv::geometry
