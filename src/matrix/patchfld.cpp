// Field kernels of the surface patches.
//
// The patch equations of the matrix impose the magnetic-field boundary
// condition J = n x H at each patch centre, so a patch needs the magnetic
// field of every wire segment and of every other patch; the wire equations
// need the electric field of the patch currents.
//
// Wire source (hsfld).  On a straight filament of length s along the unit
// vector u the current I(z') gives, at radial distance rho and axial
// coordinate z, the purely azimuthal field
//     H_phi = 1/(4 pi) Int I(z') (1 + j k R) exp(-j k R) rho / R^3 dz'.
// For the constant current the integral is done numerically (hfk with the
// kernel gh); for the sine and cosine currents it has a closed form in the
// end-point values, because (d/dz')[exp(-jkR)/R] pairs with the sinusoids
// (hsflx).  The image over a ground plane is the same filament mirrored in
// z = 0: over perfect ground it is subtracted as it stands, over a finite
// ground each component of the image field is weighted by the Fresnel
// coefficient of its polarization.
//
// Patch source (hintg, unere).  A patch of area A carrying the unit surface
// current t is treated as the current element A t at its centre:
//     H = A (t x R) (1 + j k R) exp(-j k R) / (4 pi R^3),
//     E = -j eta k A exp(-j k R) / (4 pi R)
//         [ (1 - j/kR - 1/(kR)^2) t + (-1 + 3j/kR + 3/(kR)^2) (t.R^) R^ ].
// Where a wire ends on a patch, the current element model is too coarse near
// the connection point, and pcint integrates the field over a 10 x 10 grid of
// sub-cells of the divided patch with the bilinear weights of its four
// quarter currents and the radial current spreading from the wire.
//
// Units: lengths in wavelengths, k = 2 pi.  Every routine writes only the
// evaluation context it is given.
#include "matrix/patchfld.hpp"

#include <cmath>

#include "ground/ground.hpp"
#include "matrix/cmpatch.hpp"
#include "matrix/kernels.hpp"
#include "matrix/romberg.hpp"
#include "shared/fatal.hpp"

namespace zuv::matrix {

namespace {

constexpr cplx J1{0.0, 1.0};

cplx ghv(const Tmh& tmh, double zk) {
    double hr, hi;
    gh(tmh, zk, hr, hi);
    return {hr, hi};
}

// Weights a field vector by the reflection coefficients: the part along p
// gets cp, the rest (the other horizontal part and the vertical part) gets co.
void reflect(cplx& vx, cplx& vy, cplx& vz, const ground::Incidence& in, cplx co, cplx cp) {
    cplx gm = (vx * in.px + vy * in.py) * (cp - co);
    vx = gm * in.px + co * vx;
    vy = gm * in.py + co * vy;
    vz = co * vz;
}

// The image part of the fields f1, f2 of a patch's two currents, computed
// as the field of the image patch with the tangents' z components reversed
// (rx, ry, rz: observation point from the image centre).  Over perfect
// ground it is negated; otherwise each field is weighted by the reflection
// coefficients of its plane of incidence (no radial-screen modification for
// patches): the magnetic field's component across the plane of incidence
// takes -rv and the rest rh, the electric field's the other way round.  The
// cosine of incidence is taken with the distance rlen, or, for rlen < 0,
// with the distance from the horizontal and vertical offsets.
void patch_image(const Gnd& gnd, cplx f1[3], cplx f2[3], double rx, double ry, double rz,
                 double rlen, bool magnetic) {
    if (gnd.GNDTYPE == 1) {
        for (int c = 0; c < 3; ++c) {
            f1[c] = -f1[c];
            f2[c] = -f2[c];
        }
        return;
    }
    const cplx zs = gnd.ZSURF;
    const double h = std::sqrt(rx * rx + ry * ry);
    const ground::Incidence in =
        ground::incidence(rx, ry, rz, rlen < 0.0 ? std::sqrt(h * h + rz * rz) : rlen, zs);
    const ground::Fresnel f = ground::fresnel(zs, in.cth, in.root);
    const cplx rrh = f.rh;
    const cplx rrv = -f.rv;
    const cplx co = magnetic ? rrh : rrv, cp = magnetic ? rrv : rrh;
    reflect(f1[0], f1[1], f1[2], in, co, cp);
    reflect(f2[0], f2[1], f2[2], in, co, cp);
}

}  // namespace

void load_patch_source(Dataj& dj, const Data& data, int p) {
    const int k = data.NDIM + 1 - p;
    dj.SRCLEN = data.BI(k);
    dj.SRCX = data.X(k);
    dj.SRCY = data.Y(k);
    dj.SRCZ = data.Z(k);
    dj.SRCCX = data.T1X(k);
    dj.SRCCY = data.T1Y(k);
    dj.SRCCZ = data.T1Z(k);
    dj.SRCT2X = data.T2X(k);
    dj.SRCT2Y = data.T2Y(k);
    dj.SRCT2Z = data.T2Z(k);
}

void load_wire_source(Dataj& dj, const Data& data, const Angl& angl, int j) {
    dj.SRCLEN = data.SI(j);
    dj.SRCRAD = data.BI(j);
    dj.SRCX = data.X(j);
    dj.SRCY = data.Y(j);
    dj.SRCZ = data.Z(j);
    dj.SRCCX = data.CAB(j);
    dj.SRCCY = data.SAB(j);
    dj.SRCCZ = angl.SALP(j);
}

void StepNoteLines::put(const StepLimit& n) {
    switch (n.kind) {
    case StepLimit::kAxial:
        if (shown_[0]++ < kStepNotesKept) rpt_.put(R"(" STEP SIZE LIMITED AT Z=", F10.5)", n.z);
        else more_[0] += 1.0;
        break;
    case StepLimit::kGround:
        if (shown_[1]++ < kStepNotesKept) rpt_.put(R"(" ROM2 -- STEP SIZE LIMITED AT Z =", 1P, E12.5)", n.z);
        else more_[1] += 1.0;
        break;
    case StepLimit::kMoreAxial:
        more_[0] += n.z;
        break;
    case StepLimit::kMoreGround:
        more_[1] += n.z;
        break;
    case StepLimit::kGroundRange:
        finish();
        rpt_.put(R"(" ERROR - B LESS THAN A IN ROM2")");
        throw Fatal("ERROR - B LESS THAN A IN ROM2");
    case StepLimit::kRange:
        finish();
        rpt_.put(R"(" ERROR - INTEGRATION RANGE BEYOND THE RANGE OF THE NUMBERS AT Z =", 1P, E12.5)", n.z);
        throw Fatal("ERROR - AN INTEGRATION RANGE IS BEYOND THE RANGE OF THE NUMBERS");
    }
}

void StepNoteLines::finish() {
    if (more_[0] > 0.0)
        rpt_.put(R"L(" STEP SIZE LIMITED AT", I12, " FURTHER POINTS OF THIS CALCULATION (NOT LISTED)")L",
                 static_cast<long long>(more_[0]));
    if (more_[1] > 0.0)
        rpt_.put(R"L(" ROM2 -- STEP SIZE LIMITED AT", I12, " FURTHER POINTS OF THIS CALCULATION (NOT LISTED)")L",
                 static_cast<long long>(more_[1]));
    more_[0] = more_[1] = 0.0;
}

void put_step_notes(Eval& ctx, Report& rpt) {
    StepNotes notes;
    notes.swap(ctx.steplim);
    put_step_notes(rpt, notes, [](const StepLimit& n) { return n; });
}

// Magnetic field of the wire source segment (constant, sine and cosine
// currents) at (xi, yi, zi); ai widens the radial distance (0 at a patch).
void hsfld(Eval& ctx, double xi, double yi, double zi, double ai) {
    Dataj& dj = ctx.dataj;
    const Gnd& gnd = *ctx.gnd;
    cplx hk[3] = {}, hs[3] = {}, hc[3] = {};
    const double xij = xi - dj.SRCX, yij = yi - dj.SRCY;
    double rfl = -1.0;
    for (int ip = 1; ip <= gnd.NIMAGE; ++ip) {
        rfl = -rfl;
        const double salpr = dj.SRCCZ * rfl;
        const double zij = zi - rfl * dj.SRCZ;
        const double zp = xij * dj.SRCCX + yij * dj.SRCCY + zij * salpr;
        const double rhox = xij - dj.SRCCX * zp;
        const double rhoy = yij - dj.SRCCY * zp;
        const double rhoz = zij - salpr * zp;
        const double rh = std::sqrt(rhox * rhox + rhoy * rhoy + rhoz * rhoz + ai * ai);
        if (rh <= 1.0e-10) continue;  // on the axis of the source or of its image
        const double rx = rhox / rh, ry = rhoy / rh, rz = rhoz / rh;
        // azimuthal unit vector u x r
        const double phx = dj.SRCCY * rz - salpr * ry;
        const double phy = salpr * rx - dj.SRCCX * rz;
        const double phz = dj.SRCCX * ry - dj.SRCCY * rx;
        cplx hpk, hps, hpc;
        hsflx(ctx, dj.SRCLEN, rh, zp, hpk, hps, hpc);
        if (ip == 1) {
            const double ph[3] = {phx, phy, phz};
            for (int c = 0; c < 3; ++c) {
                hk[c] += hpk * ph[c];
                hs[c] += hps * ph[c];
                hc[c] += hpc * ph[c];
            }
            continue;
        }
        cplx q[3] = {phx, phy, phz};
        if (gnd.GNDTYPE != 1) {
            // reflection coefficients (also used for the Sommerfeld ground)
            const cplx zr = ground::specular_impedance(gnd, xi, yi, zi, dj.SRCX, dj.SRCY, dj.SRCZ);
            const ground::Incidence in =
                ground::incidence(xij, yij, zij, std::sqrt(rh * rh + zp * zp), zr);
            const ground::Fresnel f = ground::fresnel(zr, in.cth, in.root);
            const cplx rrh = -f.rh;
            const cplx rrv = f.rv;
            reflect(q[0], q[1], q[2], in, rrh, rrv);
        }
        for (int c = 0; c < 3; ++c) {
            hk[c] -= hpk * q[c];
            hs[c] -= hps * q[c];
            hc[c] -= hpc * q[c];
        }
    }
    dj.ECONX = hk[0]; dj.ECONY = hk[1]; dj.ECONZ = hk[2];
    dj.ESINX = hs[0]; dj.ESINY = hs[1]; dj.ESINZ = hs[2];
    dj.ECOSX = hc[0]; dj.ECOSY = hc[1]; dj.ECOSZ = hc[2];
}

void hsflx(Eval& ctx, double s, double rh, double zp, cplx& hpk, cplx& hps, cplx& hpc) {
    if (rh < 1.0e-10) {
        hpk = hps = hpc = cplx{};
        return;
    }
    double z, hss;
    if (zp >= 0.0) {
        z = zp;
        hss = 1.0;
    } else {
        z = -zp;
        hss = -1.0;
    }
    const double dh = 0.5 * s;
    const double z1 = z + dh;
    const double z2 = z - dh;
    const double rhz = z2 >= 1.0e-7 ? rh / z2 : 1.0;
    const double dk = kTwoPi * dh;
    const double cdk = std::cos(dk);
    const double sdk = std::sin(dk);
    double hkr, hki;
    hfk(ctx, -dk, dk, rh * kTwoPi, z * kTwoPi, hkr, hki);
    hpk = cplx{hkr, hki};
    if (rhz >= 0.001) {
        const double r1 = std::sqrt(rh * rh + z1 * z1);
        const double r2 = std::sqrt(rh * rh + z2 * z2);
        const cplx e1{std::cos(kTwoPi * r1), -std::sin(kTwoPi * r1)};
        const cplx e2{std::cos(kTwoPi * r2), -std::sin(kTwoPi * r2)};
        const cplx t1 = z1 * e1 / r1;
        const cplx t2 = z2 * e2 / r2;
        const cplx c = -J1 / (kFourPi * rh);
        hps = (cdk * (e2 - e1) - J1 * sdk * (t2 + t1)) * hss * c;
        hpc = (-sdk * (e2 + e1) - J1 * cdk * (t2 - t1)) * c;
        return;
    }
    // near the axis beyond the segment end: expansion in rh
    const cplx e1 = cplx{cdk, sdk} / (z2 * z2);
    const cplx e2 = cplx{cdk, -sdk} / (z1 * z1);
    const double t1 = kTwoPi * (1.0 / z1 - 1.0 / z2);
    const cplx t2 = cplx{std::cos(kTwoPi * z), -std::sin(kTwoPi * z)} * rh * 0.03978873577094479;
    hps = t2 * (t1 + (e1 + e2) * sdk) * hss;
    hpc = t2 * (-J1 * t1 + (e1 - e2) * cdk);
}

// Integral of the filament kernel gh over el1..el2 by the variable-step
// Romberg scheme of the wire kernels (romberg.hpp); steps that reach the step
// limit are noted in ctx.steplim.
void hfk(Eval& ctx, double el1, double el2, double rhk, double zpk, double& sgr, double& sgi) {
    ctx.tmh.THZK = zpk;
    ctx.tmh.THRK2 = rhk * rhk;
    const Tmh& tmh = ctx.tmh;
    double sr, si;
    romberg(el1, el2, [&tmh](double zk) { return ghv(tmh, zk); }, sr, si, ctx.steplim);
    sgr = sr * rhk * 0.5;
    sgi = si * rhk * 0.5;
}

void gh(const Tmh& tmh, double zk, double& hr, double& hi) {
    const double dz = zk - tmh.THZK;
    const double rs = dz * dz + tmh.THRK2;
    const double r = std::sqrt(rs);
    const double ckr = std::cos(r);
    const double skr = std::sin(r);
    const double rr3 = rs * r;
    hr = skr / rs + ckr / rr3;
    hi = ckr / rs - skr / rr3;
}

// Magnetic field at (xi, yi, zi) of the unit t1 and t2 currents of the patch
// source, with the image when a ground is present.
void hintg(Eval& ctx, double xi, double yi, double zi) {
    Dataj& dj = ctx.dataj;
    const Gnd& gnd = *ctx.gnd;
    cplx h1[3] = {}, h2[3] = {};
    const double rx = xi - dj.SRCX, ry = yi - dj.SRCY;
    double rfl = -1.0;
    for (int ip = 1; ip <= gnd.NIMAGE; ++ip) {
        rfl = -rfl;
        const double rz = zi - rfl * dj.SRCZ;
        const double rsq = rx * rx + ry * ry + rz * rz;
        if (rsq < 1.0e-20) continue;  // at the patch centre
        const double r = std::sqrt(rsq);
        const double rk = kTwoPi * r;
        const double cr = std::cos(rk), sr = std::sin(rk);
        const cplx g = -cplx{cr + rk * sr, rk * cr - sr} * dj.SRCLEN / (12.56637062 * rsq * r);
        const cplx px = g * rx, py = g * ry, pz = g * rz;
        const double t1x = dj.SRCCX, t1y = dj.SRCCY, t1z = rfl * dj.SRCCZ;
        const double t2x = dj.SRCT2X, t2y = dj.SRCT2Y, t2z = rfl * dj.SRCT2Z;
        cplx f1[3] = {py * t1z - pz * t1y, pz * t1x - px * t1z, px * t1y - py * t1x};
        cplx f2[3] = {py * t2z - pz * t2y, pz * t2x - px * t2z, px * t2y - py * t2x};
        if (ip == 2) patch_image(gnd, f1, f2, rx, ry, rz, r, true);
        for (int c = 0; c < 3; ++c) {
            h1[c] += f1[c];
            h2[c] += f2[c];
        }
    }
    dj.ECONX = h1[0]; dj.ECONY = h1[1]; dj.ECONZ = h1[2];
    dj.ESINX = h2[0]; dj.ESINY = h2[1]; dj.ESINZ = h2[2];
}

// Electric field at (xi, yi, zi) of the unit t1 and t2 currents of the patch
// source: the direct field for PGNDFLAG = 1, the image field for 2.
void unere(Eval& ctx, double xi, double yi, double zi) {
    Dataj& dj = ctx.dataj;
    const Gnd& gnd = *ctx.gnd;
    double zr = dj.SRCZ, t1z = dj.SRCCZ, t2z = dj.SRCT2Z;
    if (dj.PGNDFLAG == 2) {
        zr = -zr;
        t1z = -t1z;
        t2z = -t2z;
    }
    const double rx = xi - dj.SRCX, ry = yi - dj.SRCY, rz = zi - zr;
    const double r2 = rx * rx + ry * ry + rz * rz;
    if (r2 <= 1.0e-20) {
        dj.ECONX = dj.ECONY = dj.ECONZ = cplx{};
        dj.ESINX = dj.ESINY = dj.ESINZ = cplx{};
        return;
    }
    const double r = std::sqrt(r2);
    const double tt1 = -kTwoPi * r;
    const double tt2 = tt1 * tt1;
    const double rt = r2 * r;
    const cplx er = cplx{std::sin(tt1), -std::cos(tt1)} * 4.771341188 * dj.SRCLEN;
    const cplx q1 = cplx{tt2 - 1.0, tt1} * er / rt;
    const cplx q2 = cplx{3.0 - tt2, -3.0 * tt1} * er / (rt * r2);
    cplx e1[3], e2[3];
    {
        const cplx e = q2 * (dj.SRCCX * rx + dj.SRCCY * ry + t1z * rz);
        e1[0] = q1 * dj.SRCCX + e * rx;
        e1[1] = q1 * dj.SRCCY + e * ry;
        e1[2] = q1 * t1z + e * rz;
    }
    {
        const cplx e = q2 * (dj.SRCT2X * rx + dj.SRCT2Y * ry + t2z * rz);
        e2[0] = q1 * dj.SRCT2X + e * rx;
        e2[1] = q1 * dj.SRCT2Y + e * ry;
        e2[2] = q1 * t2z + e * rz;
    }
    if (dj.PGNDFLAG == 2) patch_image(gnd, e1, e2, rx, ry, rz, -1.0, false);
    dj.ECONX = e1[0]; dj.ECONY = e1[1]; dj.ECONZ = e1[2];
    dj.ESINX = e2[0]; dj.ESINY = e2[1]; dj.ESINZ = e2[2];
}

void pcint(Eval& ctx, double xi, double yi, double zi, double cx, double cy, double cz,
           Fixed<cplx, 9>& e) {
    constexpr int NINT = 10;
    Dataj& dj = ctx.dataj;
    const double d = std::sqrt(dj.SRCLEN) * 0.5;
    const double ds = 4.0 * d * 0.1;  // side of a sub-cell: a tenth of the divided patch
    const double gcon = 1.0 / dj.SRCLEN;
    const double fcon = 1.0 / (kFourPi * d);
    const double xxj = dj.SRCX, yyj = dj.SRCY, zzj = dj.SRCZ, area = dj.SRCLEN;
    const int gflag = dj.PGNDFLAG;
    dj.SRCLEN = ds * ds;
    dj.PGNDFLAG = 1;
    const double t1x = dj.SRCCX, t1y = dj.SRCCY, t1z = dj.SRCCZ;
    const double t2x = dj.SRCT2X, t2y = dj.SRCT2Y, t2z = dj.SRCT2Z;
    double s1 = d + ds * 0.5;
    double c0x = xxj + s1 * (t1x + t2x);
    double c0y = yyj + s1 * (t1y + t2y);
    double c0z = zzj + s1 * (t1z + t2z);
    s1 = s1 + d;
    const double s2x = s1;
    for (int n = 1; n <= 9; ++n) e(n) = cplx{};
    for (int i1 = 1; i1 <= NINT; ++i1) {
        s1 = s1 - ds;
        c0x = c0x - ds * t1x;
        c0y = c0y - ds * t1y;
        c0z = c0z - ds * t1z;
        double cxx = c0x, cyy = c0y, czz = c0z;
        double s2 = s2x;
        for (int i2 = 1; i2 <= NINT; ++i2) {
            s2 = s2 - ds;
            cxx = cxx - ds * t2x;
            cyy = cyy - ds * t2y;
            czz = czz - ds * t2z;
            dj.SRCX = cxx;
            dj.SRCY = cyy;
            dj.SRCZ = czz;
            unere(ctx, xi, yi, zi);
            const cplx ek = dj.ECONX * cx + dj.ECONY * cy + dj.ECONZ * cz;
            const cplx es = dj.ESINX * cx + dj.ESINY * cy + dj.ESINZ * cz;
            const double g1 = (d + s1) * (d + s2) * gcon;
            const double g2 = (d - s1) * (d + s2) * gcon;
            const double g3 = (d - s1) * (d - s2) * gcon;
            const double g4 = (d + s1) * (d - s2) * gcon;
            const double f = (s1 * s1 + s2 * s2) * kTwoPi;
            const double f1 = s1 / f - (g1 - g2 - g3 + g4) * fcon;
            const double f2 = s2 / f - (g1 + g2 - g3 - g4) * fcon;
            e(1) += ek * g1;
            e(2) += ek * g2;
            e(3) += ek * g3;
            e(4) += ek * g4;
            e(5) += es * g1;
            e(6) += es * g2;
            e(7) += es * g3;
            e(8) += es * g4;
            e(9) += ek * f1 + es * f2;
        }
    }
    dj.SRCX = xxj;
    dj.SRCY = yyj;
    dj.SRCZ = zzj;
    dj.SRCLEN = area;
    dj.PGNDFLAG = gflag;
}

}  // namespace zuv::matrix
