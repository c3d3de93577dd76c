// The excitation vector: the right-hand side of the moment-method equations.
//
// Each wire equation states that the total tangential electric field at the
// centre of a segment vanishes, so the right-hand side of wire equation i is
// minus the impressed field along the segment.  Each pair of patch equations
// states the magnetic-field condition J = n x H at the patch centre, so its
// right-hand side is the impressed magnetic field along the two tangents,
// signed by the patch normal.  Lengths are in wavelengths (k = 2 pi).
//
// Sources:
//  - applied-field voltage source: the voltage drop V over segment i is an
//    impressed field V / length on that segment only;
//  - current-slope-discontinuity source (qdsrc): a voltage V across a gap at
//    the first end of a segment drives a known jump in the slope of the
//    current there; the field of that current (the source segment's basis
//    function with its first end made free, scaled to the amplitude the gap
//    voltage gives) is the impressed field everywhere;
//  - incident plane wave, linear or elliptic, with the wave reflected by the
//    ground (perfect, or Fresnel coefficients of a finite ground);
//  - elementary current source: the near and far field of a short dipole in
//    free space.
#include "sources/excite.hpp"

#include <cmath>

#include "ground/ground.hpp"
#include "matrix/basis.hpp"
#include "matrix/cmpatch.hpp"
#include "matrix/cmset.hpp"
#include "matrix/efld.hpp"
#include "matrix/patchfld.hpp"
#include "shared/constants.hpp"
#include "shared/fatal.hpp"

namespace zuv::sources {

namespace {

constexpr double RETA = 0.002654420938;  // 1 / free-space impedance

struct CVec {
    cplx x, y, z;
};

cplx dot(const CVec& c, double ux, double uy, double uz) { return c.x * ux + c.y * uy + c.z * uz; }

// exp(-j 2 pi w.r), the phase of a plane wave travelling along w; the image
// wave travels along w mirrored in z = 0.
cplx phase(double wx, double wy, double wz, double x, double y, double z, bool image) {
    const double a = -kTwoPi * (wx * x + wy * y + (image ? -(wz * z) : wz * z));
    return cplx{std::cos(a), std::sin(a)};
}

// Incident plane wave, types 1 (linear) to 3 (left-hand elliptic).
void plane_wave(Run& run, double theta, double phi, double eta, double axial, int ipr) {
    const Data& d = run.data;
    const Angl& a = run.angl;
    const Gnd& g = run.gnd;
    Table<cplx>& e = run.crnt.CUR;
    const int n = d.NSEG, m = d.NPAT;

    const double ct = std::cos(theta), st = std::sin(theta);
    const double cp = std::cos(phi), sp = std::sin(phi);
    const double ce = std::cos(eta), se = std::sin(eta);
    // polarization (E), propagation direction and Q = W x P (direction of H)
    const double px = ct * cp * ce - sp * se, py = ct * sp * ce + cp * se, pz = -st * ce;
    const double wx = -st * cp, wy = -st * sp, wz = -ct;
    const double qx = wy * pz - wz * py, qy = wz * px - wx * pz, qz = wx * py - wy * px;

    const bool ground = g.NIMAGE != 1;
    cplx rh{-1.0, 0.0}, rv{-1.0, 0.0};
    if (ground && g.GNDTYPE != 1) {
        const ground::Fresnel f = ground::fresnel(g.ZSURF, ct, st * st);
        rh = f.rh;
        rv = -f.rv;  // for the electric field
    }

    // Complex field directions: linear polarization has t = 0; an elliptic
    // wave adds the field along Q a quarter period out of phase, scaled by
    // the axial ratio: E along P + t Q, H along W x (P + t Q) = Q - t P.
    cplx t{};
    if (ipr == 2) t = cplx{0.0, -axial};
    if (ipr == 3) t = cplx{0.0, axial};
    const CVec ec{px + t * qx, py + t * qy, pz + t * qz};
    const CVec hc{qx - t * px, qy - t * py, qz - t * pz};

    // Reflected wave: the horizontal component keeps RH, the rest of the
    // field RV, with the vertical component mirrored.
    CVec er{}, hr{};
    if (ground) {
        const cplx te = (ec.y * cp - ec.x * sp) * (rh - rv);
        er = {rv * ec.x - te * sp, rv * ec.y + te * cp, -rv * ec.z};
        const cplx th = (hc.y * cp - hc.x * sp) * (rv - rh);
        hr = {-(rh * hc.x - th * sp), -(rh * hc.y + th * cp), rh * hc.z};
    }

    for (int i = 1; i <= n; ++i) {
        const double salp = a.SALP(i);
        e(i) = -dot(ec, d.CAB(i), d.SAB(i), salp) * phase(wx, wy, wz, d.X(i), d.Y(i), d.Z(i), false);
        if (ground)
            e(i) = e(i) - dot(er, d.CAB(i), d.SAB(i), salp) *
                              phase(wx, wy, wz, d.X(i), d.Y(i), d.Z(i), true);
    }
    for (int p = 1; p <= m; ++p) {
        const int k = d.NDIM + 1 - p;
        const int i1 = n + 2 * p - 1, i2 = n + 2 * p;
        const double salp = a.SALP(k);
        const cplx gi = phase(wx, wy, wz, d.X(k), d.Y(k), d.Z(k), false) * salp * RETA;
        e(i2) = dot(hc, d.T1X(k), d.T1Y(k), d.T1Z(k)) * gi;
        e(i1) = dot(hc, d.T2X(k), d.T2Y(k), d.T2Z(k)) * gi;
        if (ground) {
            const cplx gr = phase(wx, wy, wz, d.X(k), d.Y(k), d.Z(k), true) * salp * RETA;
            e(i2) = e(i2) + dot(hr, d.T1X(k), d.T1Y(k), d.T1Z(k)) * gr;
            e(i1) = e(i1) + dot(hr, d.T2X(k), d.T2Y(k), d.T2Z(k)) * gr;
        }
    }
}

// Elementary current source (short dipole of moment p6 wavelengths) at
// (x0, y0, z0), axis at elevation alpha and azimuth beta; free space only.
void current_source(Run& run, double x0, double y0, double z0, double alpha, double beta,
                    double moment) {
    const Data& d = run.data;
    const Angl& a = run.angl;
    Table<cplx>& e = run.crnt.CUR;
    const int n = d.NSEG, m = d.NPAT;

    const double wx = std::cos(alpha) * std::cos(beta), wy = std::cos(alpha) * std::sin(beta),
                 wz = std::sin(alpha);
    // eta / (2 pi) and 1 / (4 pi), times the moment
    const double ds = static_cast<double>(59.958f) * moment;
    const double dsh = moment * 0.07957747153555701;
    const cplx J{0.0, 1.0};

    for (int s = 1; s <= n + m; ++s) {
        const bool wire = s <= n;
        const int p = s - n;
        const int k = wire ? s : d.NDIM + 1 - p;
        const int i1 = n + 2 * p - 1, i2 = n + 2 * p;
        const double dx = d.X(k) - x0, dy = d.Y(k) - y0, dz = d.Z(k) - z0;
        const double rs = dx * dx + dy * dy + dz * dz;
        if (rs < 1.0e-30) {
            if (wire) {
                e(s) = cplx{};
            } else {
                e(i1) = cplx{};
                e(i2) = cplx{};
            }
            continue;
        }
        const double r = std::sqrt(rs);
        const double ux = dx / r, uy = dy / r, uz = dz / r;
        const double cth = ux * wx + uy * wy + uz * wz;
        // (on the dipole axis rounding can push cth^2 just above 1)
        const double sth = std::sqrt(std::fmax(0.0, 1.0 - cth * cth));
        // unit vector away from the dipole axis in the plane of axis and point
        double qx = ux - cth * wx, qy = uy - cth * wy, qz = uz - cth * wz;
        const double qn = std::sqrt(qx * qx + qy * qy + qz * qz);
        if (qn >= 1.0e-30) {
            qx /= qn;
            qy /= qn;
            qz /= qn;
        } else {
            qx = 1.0;
            qy = 0.0;
            qz = 0.0;
        }
        const cplx t1 = std::exp(-J * (kTwoPi * r));
        if (wire) {
            // radial and theta components of E, then along the axis and along q
            const cplx t2 = (1.0 - J / (r * kTwoPi)) / rs;
            const cplx er = ds * t1 * t2 * cth;
            const cplx et = 0.5 * ds * t1 * (J * kTwoPi / r + t2) * sth;
            const cplx ezh = er * cth - et * sth;
            const cplx erh = er * sth + et * cth;
            const CVec c{ezh * wx + erh * qx, ezh * wy + erh * qy, ezh * wz + erh * qz};
            e(s) = -dot(c, d.CAB(k), d.SAB(k), a.SALP(k));
        } else {
            // H is azimuthal: along W x q
            const double vx = wy * qz - wz * qy, vy = wz * qx - wx * qz, vz = wx * qy - wy * qx;
            const cplx t2 = dsh * t1 * (1.0 / r + J * kTwoPi) / r * sth * static_cast<double>(a.SALP(k));
            const CVec c{t2 * vx, t2 * vy, t2 * vz};
            e(i2) = dot(c, d.T1X(k), d.T1Y(k), d.T1Z(k));
            e(i1) = dot(c, d.T2X(k), d.T2Y(k), d.T2Z(k));
        }
    }
}

}  // namespace

void etmns(Run& run, double p1, double p2, double p3, double p4, double p5, double p6, int ipr) {
    Data& d = run.data;
    Vsorc& vs = run.vsorc;
    Table<cplx>& e = run.crnt.CUR;
    vs.NSLPAPP = 0;

    if (ipr <= 0 || ipr == 5) {
        const int neq = d.NSEG + 2 * d.NPAT;
        for (int i = 1; i <= neq; ++i) e(i) = cplx{};
        for (int s = 1; s <= vs.NAPPSRC; ++s) {
            const int i = vs.APPSEG(s);
            e(i) = -vs.APPVOLT(s) / (d.SI(i) * d.WAVELEN);
        }
        if (vs.NSLPSRC > 0) {
            Eval ctx = run.eval();
            ctx.dataj.KHDIST = run.prog.KHDIST;
            ctx.dataj.EXTKERNEL = run.prog.EXTKERNEL;
            for (int s = 1; s <= vs.NSLPSRC; ++s) qdsrc(run, ctx, vs.SLPSEG(s), vs.SLPVOLT(s), e);
        }
        return;
    }
    if (ipr <= 3) {
        plane_wave(run, p1, p2, p3, p6, ipr);
        return;
    }
    // Type 4 (and, as stored by the card reader, any type above 5).
    current_source(run, p1, p2, p3, p4, p5, p6);
}

void qdsrc(Run& run, Eval& ctx, int is, cplx v, Table<cplx>& e) {
    Data& d = run.data;
    const Angl& a = run.angl;
    Vsorc& vs = run.vsorc;
    const int n = d.NSEG, m = d.NPAT;

    // The basis function of the source segment with its first end free: the
    // gap at that end carries the slope discontinuity.
    const int icon = d.ICON1(is);
    d.ICON1(is) = 0;
    try {
        matrix::tbf(d, run.rpt, ctx.segj, is, 0);
    } catch (...) {
        d.ICON1(is) = icon;
        throw;
    }
    d.ICON1(is) = icon;
    const Segj bf = ctx.segj;  // the field routines may use the record

    // Current amplitude that the gap voltage drives (thin-wire end
    // admittance of the gap, -j / (60 (ln(2h/a) - 1))).  The gap charge
    // 2 pi eps V / (ln(2h/a) - 1) is a quasi-static thin-wire estimate: the
    // discretized solution answers it as if the constant were about 1.28
    // rather than 1, so it sees a gap voltage smaller than V by roughly
    // 0.3 / ln(2h/a) (the input impedance comes out high by that fraction
    // and grows as the segments are refined at a fixed radius).  It needs the
    // segment to be longer than e times its radius: at 2h = e a it is
    // infinite and below that it changes sign (a negative input resistance).
    // Such a source is refused rather than reported with a meaningless or
    // infinite current.
    const double h = d.SI(is) * 0.5;
    const double gaplog = std::log(2.0 * h / d.BI(is)) - 1.0;
    if (!(gaplog > 0.0)) {
        run.rpt.put("/, \" ERROR - CURRENT SLOPE DISCONTINUITY SOURCE ON SEGMENT\", I5, \" IS UNDEFINED\", /, "
                    "10X, \"SEGMENT LENGTH/RADIUS =\", 1P, E11.4, \" DOES NOT EXCEED E = 2.7183\"",
                    is, d.SI(is) / d.BI(is));
        throw Fatal{};
    }
    const double denom = gaplog *
                         (bf.BFB(bf.BFN) * std::cos(kTwoPi * h) + bf.BFC(bf.BFN) * std::sin(kTwoPi * h)) *
                         d.WAVELEN;
    const cplx curd = cplx{0.0, -0.01666666667} * v / denom;

    vs.NSLPAPP += 1;
    vs.SLPAPPSEG(vs.NSLPAPP) = is;
    vs.SLPAPPVOLT(vs.NSLPAPP) = v;

    const bool loaded = run.zload.NLDCARD > 0 || run.zload.NLDNGF > 0;
    Dataj& dj = ctx.dataj;
    for (int q = 1; q <= bf.BFN; ++q) {
        const int j = bf.BFSEG(q);
        const double fa = bf.BFA(q), fb = bf.BFB(q), fc = bf.BFC(q);
        matrix::load_wire_source(dj, d, a, j);
        if (dj.EXTKERNEL != 0) matrix::set_end_kinds(dj, d, a, j);
        for (int i = 1; i <= n; ++i) {
            matrix::efld(ctx, d.X(i), d.Y(i), d.Z(i), d.BI(i), i - j);
            const double ux = d.CAB(i), uy = d.SAB(i), uz = a.SALP(i);
            const cplx etk = dj.ECONX * ux + dj.ECONY * uy + dj.ECONZ * uz;
            const cplx ets = dj.ESINX * ux + dj.ESINY * uy + dj.ESINZ * uz;
            const cplx etc = dj.ECOSX * ux + dj.ECOSY * uy + dj.ECOSZ * uz;
            e(i) = e(i) - (etk * fa + ets * fb + etc * fc) * curd;
        }
        for (int p = 1; p <= m; ++p) {
            const int k = d.NDIM + 1 - p;
            matrix::hsfld(ctx, d.X(k), d.Y(k), d.Z(k), 0.0);
            const double salp = a.SALP(k);
            auto along = [&](double tx, double ty, double tz) {
                const cplx etk = dj.ECONX * tx + dj.ECONY * ty + dj.ECONZ * tz;
                const cplx ets = dj.ESINX * tx + dj.ESINY * ty + dj.ESINZ * tz;
                const cplx etc = dj.ECOSX * tx + dj.ECOSY * ty + dj.ECOSZ * tz;
                return (etk * fa + ets * fb + etc * fc) * curd * salp;
            };
            e(n + 2 * p - 1) += along(d.T2X(k), d.T2Y(k), d.T2Z(k));
            e(n + 2 * p) += along(d.T1X(k), d.T1Y(k), d.T1Z(k));
        }
        // The load of segment j sees the source current at its centre.
        if (loaded) e(j) += run.zload.ZARRAY(j) * curd * (fa + fc);
    }
    matrix::put_step_notes(ctx, run.rpt);
}

}  // namespace zuv::sources
