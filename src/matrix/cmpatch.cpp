// Patch parts of the interaction matrix.
//
// Each patch carries two unknowns, the surface-current amplitudes along its
// tangents t1 and t2, and contributes two equations, the components of the
// magnetic-field condition J = n x H at its centre.  With n = t1 x t2 (times
// the normal factor SALP) the t1 and t2 parts of J = n x H read
//     J1 = -t2 . H,   J2 = t1 . H,
// so the equation tested with t2 (the first of the patch) has the coefficient
// -t2 . H of every source and -1/2 for the patch's own t1 current (the jump of
// the tangential field across a current sheet), and the equation tested with
// t1 has -t1 . H and +1/2 for its own t2 current.  The incident field goes to
// the right-hand side with the same signs.
//
//   cmws  wire source, patch equations: the magnetic field of a segment's
//         constant, sine and cosine currents (hsfld), weighted by the
//         expansion coefficients of the basis functions on that segment.
//   cmsw  patch source, wire equations: the tangential electric field of the
//         patch currents at a segment centre (unere).  A segment that ends on
//         a patch uses the integrated field of the divided patch (pcint) for
//         the four quarter patches and adds the field of the current that
//         spreads from the wire end into the patch to the segment's own
//         basis function.
//   cmss  patch source, patch equations (hintg), with the self terms.
//
// Storage: row = variable and column = equation in the transposed fill
// (itrp = 1, the one the matrix fill uses), the other way round in the normal
// fill (itrp = 0); itrp = 2 splits the variables of cmws between two stores.
// The routines write only their evaluation context and the elements of their
// own equations, so several contexts can fill disjoint equations at once; the
// terms of every element are accumulated in a fixed order.
#include "matrix/cmpatch.hpp"

#include <cmath>
#include <sstream>

#include "matrix/basis.hpp"
#include "matrix/kernels.hpp"
#include "matrix/patchfld.hpp"

namespace zuv::matrix {

namespace {

// Element (variable var, equation k of the call) of a store with leading
// dimension ld, in the normal (itrp = 0) or a transposed fill.
cplx& elem(cplx* m, int ld, int itrp, long var, long k) {
    if (itrp == 0) return m[(k - 1) + (var - 1) * static_cast<long>(ld)];
    return m[(var - 1) + (k - 1) * static_cast<long>(ld)];
}

// The tangential field along (cx, cy, cz) of the three field vectors in the
// source record.
cplx dot_con(const Dataj& dj, double cx, double cy, double cz) {
    return dj.ECONX * cx + dj.ECONY * cy + dj.ECONZ * cz;
}
cplx dot_sin(const Dataj& dj, double cx, double cy, double cz) {
    return dj.ESINX * cx + dj.ESINY * cy + dj.ESINZ * cz;
}
cplx dot_cos(const Dataj& dj, double cx, double cy, double cz) {
    return dj.ECOSX * cx + dj.ECOSY * cy + dj.ECOSZ * cz;
}

// The field along segment i of the current that spreads from its end into
// the junction patch in the source record: pcint at the segment (all nine
// results left in em) and the radial part e(9), signed by the end that
// touches the patch (f = -1 end 1, +1 end 2), times the value at that end of
// the basis function with coefficients a, b, c on segment i.
cplx junction_field(Eval& ctx, const Run& run, int i, double f, double a, double b, double c,
                    Fixed<cplx, 9>& em) {
    const Data& data = run.data;
    pcint(ctx, data.X(i), data.Y(i), data.Z(i), data.CAB(i), data.SAB(i), run.angl.SALP(i), em);
    const double py = kPi * data.SI(i) * f;
    const double px = std::sin(py);
    const double pc = std::cos(py);
    const cplx ex = em(9) * f;
    return ex * (a + b * px + c * pc);
}

// The part on segment i of its own basis function, from sbf, which leaves the
// caller's expansion record alone.  Its connection errors cannot occur here:
// the fill expands every segment before any patch source is taken.
void own_basis(const Data& data, int i, double& aa, double& bb, double& cc) {
    std::ostringstream sink;
    Report quiet(sink);
    sbf(data, quiet, i, i, aa, bb, cc);
}

// cmsw for an old NGF segment j1 that ends on an old patch: adds the junction
// term to its own basis function (the last entry of the caller's expansion
// record), normal fill.
void cmsw_ngf(Eval& ctx, const Run& run, int j1, int i1, int i2, cplx* cw, int nrow) {
    const Data& data = run.data;
    if (j1 < i1 || j1 > i2) return;
    int ipch;
    double f;
    if (data.ICON1(j1) >= 10000) {
        ipch = data.ICON1(j1) - 10000;
        f = -1.0;
    } else if (data.ICON2(j1) >= 10000) {
        ipch = data.ICON2(j1) - 10000;
        f = 1.0;
    } else {
        return;
    }
    if (ipch > data.NPATNGF) return;
    const Segj& sj = ctx.segj;
    const int n = sj.BFN;
    if (n < 1) return;
    load_patch_source(ctx.dataj, data, ipch);
    ctx.dataj.PGNDFLAG = 1;
    Fixed<cplx, 9> em;
    elem(cw, nrow, 0, sj.BFSEG(n), j1 - i1 + 1) +=
        junction_field(ctx, run, j1, f, sj.BFA(n), sj.BFB(n), sj.BFC(n), em);
}

}  // namespace

void cmws(Eval& ctx, const Run& run, int j, int i1, int i2, cplx* cm, int nr, cplx* cw, int nw,
          int itrp) {
    const Data& data = run.data;
    const Angl& angl = run.angl;
    Dataj& dj = ctx.dataj;
    const Segj& sj = ctx.segj;
    load_wire_source(dj, data, angl, j);
    for (int i = i1; i <= i2; ++i) {
        const int k = i - i1 + 1;
        const int pos = data.NDIM + 1 - (i + 1) / 2;
        const bool odd = (i % 2) != 0;
        if (odd || i == i1) hsfld(ctx, data.X(pos), data.Y(pos), data.Z(pos), 0.0);
        double tx, ty, tz;
        if (odd) {
            tx = data.T2X(pos); ty = data.T2Y(pos); tz = data.T2Z(pos);
        } else {
            tx = data.T1X(pos); ty = data.T1Y(pos); tz = data.T1Z(pos);
        }
        const double salp = angl.SALP(pos);
        const cplx etk = -dot_con(dj, tx, ty, tz) * salp;
        const cplx ets = -dot_sin(dj, tx, ty, tz) * salp;
        const cplx etc = -dot_cos(dj, tx, ty, tz) * salp;
        for (int e = 1; e <= sj.BFN; ++e) {
            const cplx v = etk * sj.BFA(e) + ets * sj.BFB(e) + etc * sj.BFC(e);
            const int var = sj.BFSEG(e);
            if (itrp == 2 && var > nr)
                elem(cw, nw, itrp, var - nr, k) += v;
            else
                elem(cm, nr, itrp, var, k) += v;
        }
    }
}

void cmsw(Eval& ctx, const Run& run, int j1, int j2, int i1, int i2, cplx* cm, cplx* cw, int ncw,
          int nrow, int itrp) {
    if (itrp < 0) {
        cmsw_ngf(ctx, run, j1, i1, i2, cw, nrow);
        return;
    }
    const Data& data = run.data;
    const Angl& angl = run.angl;
    const int nimage = ctx.gnd->NIMAGE;
    Dataj& dj = ctx.dataj;
    Fixed<cplx, 9> em;
    for (int i = i1; i <= i2; ++i) {
        const int k = i - i1 + 1;
        int ipch = 0;
        double f = 0.0;
        if (data.ICON1(i) >= 10000) {
            ipch = data.ICON1(i) - 10000;
            f = -1.0;
        }
        if (data.ICON2(i) >= 10000) {
            ipch = data.ICON2(i) - 10000;
            f = 1.0;
        }
        const double ux = data.CAB(i), uy = data.SAB(i), uz = angl.SALP(i);
        // icgo steps through the four quarter patches of a junction patch,
        // which follow one another from ipch on; it starts afresh for every
        // segment, so a segment's elements do not depend on how the caller
        // splits the observation range.
        int icgo = 1;
        for (int p = j1; p <= j2; ++p) {
            const int jl = 2 * (p - j1 + 1);
            load_patch_source(dj, data, p);
            for (int ip = 1; ip <= nimage; ++ip) {
                dj.PGNDFLAG = ip;
                if (ip == 1 && (p == ipch || icgo != 1)) {
                    if (icgo == 1) {
                        double aa, bb, cc;
                        own_basis(data, i, aa, bb, cc);
                        const cplx add = junction_field(ctx, run, i, f, aa, bb, cc, em);
                        int il = i - ncw;
                        if (i <= data.NSEGCELL)
                            il = il + ((il - 1) / data.NSEGCELL) * 2 * data.NPATCELL;
                        if (i <= data.NSEGNGF)
                            il = (data.NSEG - data.NSEGNGF) + 2 * (data.NPAT - data.NPATNGF) +
                                 data.ICONX(i);
                        elem(cw, nrow, itrp, il, k) += add;
                    }
                    elem(cm, nrow, itrp, jl - 1, k) = em(icgo);
                    elem(cm, nrow, itrp, jl, k) = em(icgo + 4);
                    icgo = icgo == 4 ? 1 : icgo + 1;
                } else {
                    unere(ctx, data.X(i), data.Y(i), data.Z(i));
                    elem(cm, nrow, itrp, jl - 1, k) += dot_con(dj, ux, uy, uz);
                    elem(cm, nrow, itrp, jl, k) += dot_sin(dj, ux, uy, uz);
                }
            }
        }
    }
}

void cmss(Eval& ctx, const Run& run, int j1, int j2, int i1, int i2, cplx* cm, int nrow,
          int itrp) {
    const Data& data = run.data;
    const Angl& angl = run.angl;
    Dataj& dj = ctx.dataj;
    for (int q = (i1 + 1) / 2; q <= (i2 + 1) / 2; ++q) {
        const int pos = data.NDIM + 1 - q;
        const double salp = angl.SALP(pos);
        const double a1x = data.T1X(pos) * salp, a1y = data.T1Y(pos) * salp,
                     a1z = data.T1Z(pos) * salp;
        const double a2x = data.T2X(pos) * salp, a2y = data.T2Y(pos) * salp,
                     a2z = data.T2Z(pos) * salp;
        const int eq1 = 2 * q - 1;  // the equation tested with t2; eq1 + 1 with t1
        const bool first = eq1 >= i1;
        const bool second = eq1 < i2;
        const long k1 = eq1 - i1 + 1;
        for (int p = j1; p <= j2; ++p) {
            const int jj1 = 2 * (p - j1) + 1;  // t1 variable of p; jj1 + 1 its t2
            load_patch_source(dj, data, p);
            hintg(ctx, data.X(pos), data.Y(pos), data.Z(pos));
            cplx g11 = -dot_con(dj, a2x, a2y, a2z);
            const cplx g12 = -dot_sin(dj, a2x, a2y, a2z);
            const cplx g21 = -dot_con(dj, a1x, a1y, a1z);
            cplx g22 = -dot_sin(dj, a1x, a1y, a1z);
            if (p == q) {
                g11 -= 0.5;
                g22 += 0.5;
            }
            if (first) {
                elem(cm, nrow, itrp, jj1, k1) = g11;
                elem(cm, nrow, itrp, jj1 + 1, k1) = g12;
            }
            if (second) {
                elem(cm, nrow, itrp, jj1, k1 + 1) = g21;
                elem(cm, nrow, itrp, jj1 + 1, k1 + 1) = g22;
            }
        }
    }
}

}  // namespace zuv::matrix
