// Small wire structures for the matrix tests, built straight into the
// segment table (lengths in wavelengths, as the fill sees them).
//
// Segment ends are joined as the connectivity pass does it: for each end the
// other segments are searched in the order i+1, ..., NSEG, 1, ..., i-1 and the
// first whose end 1 (index -k) or end 2 (index +k) coincides is taken, which
// closes the chain around a junction of three or more segments.  With
// `ground` an end at z = 0 is put on the ground plane (index i).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "driver/allocate.hpp"
#include "matrix/cmset.hpp"
#include "shared/run.hpp"
#include "solver/store.hpp"

namespace zuv::test {

using P3 = std::array<double, 3>;

struct Wire {
    P3 p1, p2;
    int nseg;
    double radius;
};

struct Ends {
    std::vector<P3> e1, e2;  // end points of each segment (1-based: index i - 1)
};

inline bool same_point(const P3& a, const P3& b, double tol) {
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]) <= tol;
}

// Allocates the tables (room for `npat` patches) and builds the wires.
inline Ends build_wires(Run& run, const std::vector<Wire>& wires, bool ground = false,
                        int npat = 0) {
    int nseg = 0;
    for (const Wire& w : wires) nseg += w.nseg;
    driver::allocate(run, nseg, npat);
    Data& d = run.data;
    Ends ends;
    int i = 0, tag = 0;
    for (const Wire& w : wires) {
        ++tag;
        for (int k = 0; k < w.nseg; ++k) {
            ++i;
            P3 a, b;
            for (int c = 0; c < 3; ++c) {
                a[c] = w.p1[c] + (w.p2[c] - w.p1[c]) * k / w.nseg;
                b[c] = w.p1[c] + (w.p2[c] - w.p1[c]) * (k + 1) / w.nseg;
            }
            ends.e1.push_back(a);
            ends.e2.push_back(b);
            const double dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
            const double len = std::sqrt(dx * dx + dy * dy + dz * dz);
            d.X(i) = 0.5 * (a[0] + b[0]);
            d.Y(i) = 0.5 * (a[1] + b[1]);
            d.Z(i) = 0.5 * (a[2] + b[2]);
            d.X2(i) = b[0];
            d.Y2(i) = b[1];
            d.Z2(i) = b[2];
            d.SI(i) = len;
            d.BI(i) = w.radius;
            d.CAB(i) = dx / len;
            d.SAB(i) = dy / len;
            run.angl.SALP(i) = dz / len;
            d.ITAG(i) = tag;
        }
    }
    d.NSEG = nseg;
    d.NPAT = 0;
    d.NSEGCELL = nseg;
    d.NPATCELL = 0;
    for (int s = 1; s <= nseg; ++s) {
        const double tol = 1.0e-3 * d.SI(s);
        for (int end = 1; end <= 2; ++end) {
            const P3& p = end == 1 ? ends.e1[s - 1] : ends.e2[s - 1];
            int icon = 0;
            if (ground && std::fabs(p[2]) <= tol) {
                icon = s;
            } else {
                for (int n = 1; n < nseg && icon == 0; ++n) {
                    const int k = (s - 1 + n) % nseg + 1;
                    // -k: the same end of k; +k: its other end.
                    if (same_point(p, ends.e1[k - 1], tol)) icon = end == 1 ? -k : k;
                    else if (same_point(p, ends.e2[k - 1], tol)) icon = end == 1 ? k : -k;
                }
            }
            (end == 1 ? d.ICON1(s) : d.ICON2(s)) = icon;
        }
    }
    run.prog.NEQ = nseg;
    return ends;
}

// Storage layout of a matrix held in memory without symmetry.
inline void in_memory_layout(Run& run, int neq) {
    Matpar& mp = run.matpar;
    mp.MATMODE = 1;
    mp.NBLK = 1;
    mp.BLKCOLS = neq;
    mp.LASTCOLS = neq;
    mp.NBLKSYM = 1;
    mp.SYMCOLS = neq;
    mp.LASTSYMCOLS = neq;
    mp.IMAT = static_cast<long>(neq) * neq;
}

// The matrix of the structure in run (neq rows, ncol filled columns, the
// layout in run.matpar), filled into a store whose elements were all set to
// `junk` first, so that the fill must set every one.
inline std::vector<cplx> filled_matrix(Run& run, int neq, int ncol, double khdist = 1.0, int extkernel = 0,
                                       cplx junk = cplx(7.0, 7.0)) {
    solver::MemoryStore store(neq, ncol, ncol);
    const long n = static_cast<long>(neq) * ncol;
    std::fill(store.data(), store.data() + n, junk);
    matrix::cmset(run, store, khdist, extkernel);
    return std::vector<cplx>(store.data(), store.data() + n);
}

}  // namespace zuv::test
