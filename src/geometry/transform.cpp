// Transformations of the structure and its symmetry.
//
// A structure made of congruent cells (mirror images in coordinate planes, or
// copies rotated about the z axis) has an interaction matrix of block form
// that the solver can reduce cell by cell.  The reflection and rotation cards
// build such a structure from its first cell and record the symmetry:
//   SYMFLAG  0 none, -1 rotation about z, 1 planes x = 0 and/or y = 0,
//            2 planes including z = 0, times 3 after the whole symmetric
//            structure has been turned about the x or y axis,
// with NSEGCELL, NPATCELL the segments and patches of the first cell.  Cells
// follow one another in the numbering as blocks of the cell size.  The
// z reflection is always made first, so that a ground plane (which removes
// that symmetry) merges each cell with its z image by doubling the cell.
//
// Only the new part of the structure is transformed: the segments after
// NSEGNGF and the patches after NPATNGF.
#include <climits>
#include <cmath>

#include "geometry/build.hpp"
#include "geometry/geometry.hpp"
#include "shared/constants.hpp"
#include "shared/fatal.hpp"

namespace zuv::geometry {

namespace {

[[noreturn]] void segment_in_plane(Report& rpt, int i) {
    rpt.put(R"(" GEOMETRY DATA ERROR--SEGMENT", I5, " LIES IN PLANE OF SYMMETRY")", i);
    throw Fatal{};
}

[[noreturn]] void patch_in_plane(Report& rpt, int q) {
    rpt.put(R"(" GEOMETRY DATA ERROR--PATCH", I4, " LIES IN PLANE OF SYMMETRY")", q);
    throw Fatal{};
}

// The tag of a copy: tag 0 stays untagged, any other is raised by the
// increment.  A tag raised beyond the range of tag numbers is refused.
int raised_tag(Report& rpt, int tag, long long inc) {
    if (tag == 0) return 0;
    const long long t = tag + inc;
    if (t < INT_MIN || t > INT_MAX) {
        rpt.put(R"(" GEOMETRY DATA ERROR--TAG", I11, " RAISED BY", I11, " IS BEYOND THE RANGE OF TAG NUMBERS")", tag,
                inc);
        throw Fatal{};
    }
    return static_cast<int>(t);
}

// Coordinate w of a point: 0 x, 1 y, 2 z.
double& coord(Vec3& p, int w) { return w == 0 ? p.x : (w == 1 ? p.y : p.z); }

// Mirror image of the new segments and patches in the plane w = 0; the
// copies follow the originals as the next cell.
void reflect(Data& d, Angl& a, Report& rpt, int w, long long itx) {
    if (d.NSEG >= d.NSEGNGF + 1) {
        const int nnew = d.NSEG - d.NSEGNGF;
        need_room(d, rpt, static_cast<long long>(d.NSEG) + nnew, d.NPAT);
        for (int i = d.NSEGNGF + 1; i <= d.NSEG; ++i) {
            Vec3 p1 = end1(d, i), p2 = end2(d, i);
            const double e1 = coord(p1, w), e2 = coord(p2, w);
            // a segment may touch the plane but not lie in it or cross it
            if (std::fabs(e1) + std::fabs(e2) <= 1.0e-5 || e1 * e2 < -1.0e-6) segment_in_plane(rpt, i);
            const int k = i + nnew;
            coord(p1, w) = -e1;
            coord(p2, w) = -e2;
            set_end1(d, k, p1);
            set_end2(d, k, p2);
            d.BI(k) = d.BI(i);
            d.ITAG(k) = raised_tag(rpt, d.ITAG(i), itx);
        }
        d.NSEG = 2 * d.NSEG - d.NSEGNGF;
    }
    if (d.NPAT >= d.NPATNGF + 1) {
        const int nnew = d.NPAT - d.NPATNGF;
        need_room(d, rpt, d.NSEG, static_cast<long long>(d.NPAT) + nnew);
        for (int q = d.NPATNGF + 1; q <= d.NPAT; ++q) {
            PatchRec r = get_patch(d, a, patch_pos(d, q));
            if (std::fabs(coord(r.c, w)) <= 1.0e-10) patch_in_plane(rpt, q);
            coord(r.c, w) = -coord(r.c, w);
            coord(r.t1, w) = -coord(r.t1, w);
            coord(r.t2, w) = -coord(r.t2, w);
            // the mirrored tangents span a left-handed pair: flip the normal sign
            r.salp = -r.salp;
            set_patch(d, a, patch_pos(d, q + nnew), r);
        }
        d.NPAT = 2 * d.NPAT - d.NPATNGF;
    }
}

// nop cells about the z axis, each made from the one before.
void rotate_cells(Data& d, Angl& a, Report& rpt, int itx, int nop) {
    d.SYMFLAG = -1;
    const double ang = kTwoPi / nop;
    const double c = std::cos(ang), s = std::sin(ang);
    const long long nsegNew = static_cast<long long>(d.NSEG - d.NSEGNGF) * nop + d.NSEGNGF;
    const long long npatNew = static_cast<long long>(d.NPAT - d.NPATNGF) * nop + d.NPATNGF;
    need_room(d, rpt, d.NSEG >= d.NSEGNGF + 1 ? nsegNew : d.NSEG,
              d.NPAT >= d.NPATNGF + 1 ? npatNew : d.NPAT);
    if (d.NSEG >= d.NSEGNGF + 1) {
        const int n2 = static_cast<int>(nsegNew);
        for (int i = d.NSEG + 1; i <= n2; ++i) {
            const int k = i - d.NSEG + d.NSEGNGF;
            const Vec3 p1 = end1(d, k), p2 = end2(d, k);
            set_end1(d, i, {c * p1.x - s * p1.y, s * p1.x + c * p1.y, p1.z});
            set_end2(d, i, {c * p2.x - s * p2.y, s * p2.x + c * p2.y, p2.z});
            d.BI(i) = d.BI(k);
            d.ITAG(i) = raised_tag(rpt, d.ITAG(k), itx);
        }
        d.NSEG = n2;
    }
    if (d.NPAT >= d.NPATNGF + 1) {
        const int m2 = static_cast<int>(npatNew);
        for (int q = d.NPATCELL + 1; q <= m2; ++q) {
            PatchRec r = get_patch(d, a, patch_pos(d, q - d.NPATCELL + d.NPATNGF));
            auto turn = [c, s](Vec3& v) { v = {c * v.x - s * v.y, s * v.x + c * v.y, v.z}; };
            turn(r.c);
            turn(r.t1);
            turn(r.t2);
            set_patch(d, a, patch_pos(d, q), r);
        }
        d.NPAT = m2;
    }
}

}  // namespace

void reflc(Data& d, Angl& a, Report& rpt, int ix, int iy, int iz, int itx, int nop) {
    d.NSEGCELL = d.NSEG;
    d.NPATCELL = d.NPAT;
    d.SYMFLAG = 0;
    if (ix < 0) {
        rotate_cells(d, a, rpt, itx, nop);
        return;
    }
    if (nop == 0) return;
    d.SYMFLAG = 1;
    long long inc = itx;  // doubled after the z and y reflections
    if (iz == 1) {
        d.SYMFLAG = 2;
        reflect(d, a, rpt, 2, inc);
        if (d.NSEG >= d.NSEGNGF + 1) inc *= 2;
    }
    if (iy == 1) {
        reflect(d, a, rpt, 1, inc);
        if (d.NSEG >= d.NSEGNGF + 1) inc *= 2;
    }
    if (ix == 1) reflect(d, a, rpt, 0, inc);
}

void move(Data& d, Angl& a, Report& rpt, double rox, double roy, double roz, double xs, double ys,
          double zs, int its, int nrpt, int itgi) {
    if (std::fabs(rox) + std::fabs(roy) > 1.0e-10) d.SYMFLAG *= 3;
    const double sps = std::sin(rox), cps = std::cos(rox);
    const double sth = std::sin(roy), cth = std::cos(roy);
    const double sph = std::sin(roz), cph = std::cos(roz);
    // R = Rz(roz) Ry(roy) Rx(rox)
    const double xx = cph * cth, xy = cph * sth * sps - sph * cps, xz = cph * sth * cps + sph * sps;
    const double yx = sph * cth, yy = sph * sth * sps + cph * cps, yz = sph * sth * cps - cph * sps;
    const double zx = -sth, zy = cth * sps, zz = cth * cps;
    auto turn = [&](const Vec3& p) {
        return Vec3{xx * p.x + xy * p.y + xz * p.z, yx * p.x + yy * p.y + yz * p.z,
                    zx * p.x + zy * p.y + zz * p.z};
    };
    auto place = [&](const Vec3& p) {
        const Vec3 r = turn(p);
        return Vec3{r.x + xs, r.y + ys, r.z + zs};
    };
    const int nr = nrpt == 0 ? 1 : nrpt;
    int firstSeg = 1;

    if (d.NSEG >= d.NSEGNGF + 1) {
        int first = isegno(d, rpt, its, 1, "GM");
        if (first < d.NSEGNGF + 1) first = d.NSEGNGF + 1;
        firstSeg = first;
        int k = nrpt == 0 ? first - 1 : d.NSEG;
        for (int rep = 1; rep <= nr; ++rep) {
            if (nrpt != 0)
                need_room(d, rpt, static_cast<long long>(d.NSEG) + (d.NSEG - first + 1), d.NPAT);
            for (int i = first; i <= d.NSEG; ++i) {
                ++k;
                const Vec3 p1 = place(end1(d, i)), p2 = place(end2(d, i));
                set_end1(d, k, p1);
                set_end2(d, k, p2);
                d.BI(k) = d.BI(i);
                d.ITAG(k) = raised_tag(rpt, d.ITAG(i), itgi);
            }
            first = d.NSEG + 1;
            d.NSEG = k;
        }
    }
    if (d.NPAT >= d.NPATNGF + 1) {
        int first = d.NPATNGF + 1;
        int k = nrpt == 0 ? d.NPATNGF : d.NPAT;
        for (int rep = 1; rep <= nr; ++rep) {
            if (nrpt != 0)
                need_room(d, rpt, d.NSEG, static_cast<long long>(d.NPAT) + (d.NPAT - first + 1));
            for (int q = first; q <= d.NPAT; ++q) {
                ++k;
                PatchRec r = get_patch(d, a, patch_pos(d, q));
                r.c = place(r.c);
                r.t1 = turn(r.t1);
                r.t2 = turn(r.t2);
                set_patch(d, a, patch_pos(d, k), r);
            }
            first = d.NPAT + 1;
            d.NPAT = k;
        }
    }
    if (!(nrpt == 0 && firstSeg == 1)) {
        d.NSEGCELL = d.NSEG;
        d.NPATCELL = d.NPAT;
        d.SYMFLAG = 0;
    }
}

}  // namespace zuv::geometry
