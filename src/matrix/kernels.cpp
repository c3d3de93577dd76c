// Thin-wire and extended thin-wire kernels (see kernels.hpp for the physics).
#include "matrix/kernels.hpp"

#include <cmath>

#include "matrix/romberg.hpp"

namespace zuv::matrix {

namespace {

// End terms of a kernel at one end of the source: gz, gzp for the axial
// field, gr, grp for the radial field of the sine and cosine currents, grk,
// grkp for the constant current.
struct EndTerm {
    cplx gz, gzp, gr, grp, grk, grkp;
};

}  // namespace

void gx(double zz, double rh, double k, cplx& gz, cplx& gzp) {
    const double r2 = zz * zz + rh * rh;
    const double r = std::sqrt(r2);
    const double rk = k * r;
    gz = cplx(std::cos(rk), -std::sin(rk)) / r;
    gzp = -cplx(1.0, rk) * gz / r2;
}

Gxx gxx(double zz, double rh, double a, double a2, double k, int ira) {
    const double r2 = zz * zz + rh * rh;
    const double r = std::sqrt(r2);
    const double r4 = r2 * r2;
    const double rk = k * r;
    const double rk2 = rk * rk;
    const double rh2 = rh * rh;
    const double t1 = 0.25 * a2 * rh2 / r4;
    const double t2 = 0.5 * a2 / r2;
    const cplx c1(1.0, rk);
    const cplx c2 = 3.0 * c1 - rk2;
    const cplx c3 = cplx(6.0, rk) * rk2 - 15.0 * c1;
    Gxx g;
    cplx gz = cplx(std::cos(rk), -std::sin(rk)) / r;
    g.g2 = gz * (1.0 + t1 * c2);
    g.g1 = g.g2 - t2 * c1 * gz;
    gz = gz / r2;
    g.g2p = gz * (t1 * c3 - c1);
    g.gzp = t2 * c2 * gz;
    g.g1p = (g.g2p + g.gzp) * zz;
    if (ira == 1) {
        const double t = 0.5 * a;
        g.g2 = -t * c1 * gz;
        g.g2p = t * gz * c2 / r2;
        g.g3 = rh2 * g.g2p - a * gz * c1;
        g.g2p = g.g2p * zz;
        g.gzp = -zz * c1 * gz;
    } else {
        g.g3 = (g.g2p + 2.0 * g.gzp) * rh;
        g.gzp = -zz * c1 * gz;
        if (rh > 1.0e-10) {
            g.g2 = g.g2 / rh;
            g.g2p = g.g2p * zz / rh;
        } else {
            g.g2 = 0.0;
            g.g2p = 0.0;
        }
    }
    return g;
}

void gf(const Tmi& tmi, double zk, double& co, double& si) {
    const double zdk = zk - tmi.TMZK;
    const double rk = std::sqrt(tmi.TMRK2 + zdk * zdk);
    si = std::sin(rk) / rk;
    if (tmi.TMSELF != 0) {
        co = std::cos(rk) / rk;
        return;
    }
    // Self term: 1/rk is integrated in closed form, so the integrand is
    // (cos rk - 1)/rk, by its series where the difference would cancel.
    if (rk >= static_cast<double>(0.2f)) {
        co = (std::cos(rk) - 1.0) / rk;
        return;
    }
    const double rk2 = rk * rk;
    co = ((-0.00138888889 * rk2 + 0.0416666667) * rk2 - 0.5) * rk;
}

void intx(Eval& ctx, double el1, double el2, double b, int ij, double& sgr, double& sgi) {
    // The self term is symmetric about the observation point at the centre:
    // integrate one half.
    const double ze = (ij == 0) ? 0.0 : el2;
    const Tmi& tmi = ctx.tmi;
    romberg(
        el1, ze,
        [&tmi](double zk) {
            double co, si;
            gf(tmi, zk, co, si);
            return cplx(co, si);
        },
        sgr, sgi, ctx.steplim);
    if (ij == 0) {
        const double s = ze - el1;
        sgr = 2.0 * (sgr + std::log((std::sqrt(b * b + s * s) + s) / b));
        sgi = 2.0 * sgi;
    }
}

Ksc eksc(Eval& ctx, double s, double z, double rh, double k, int ij) {
    const cplx c = kFieldConst;
    ctx.tmi.TMSELF = ij;
    ctx.tmi.TMZK = k * z;
    const double rhk = k * rh;
    ctx.tmi.TMRK2 = rhk * rhk;
    const double sh = 0.5 * s;
    const double shk = k * sh;
    const double ss = std::sin(shk);
    const double cs = std::cos(shk);
    const double z2 = sh - z;
    const double z1 = -(sh + z);
    cplx gz1, gp1, gz2, gp2;
    gx(z1, rh, k, gz1, gp1);
    gx(z2, rh, k, gz2, gp2);
    cplx gzp1 = gp1 * z1;
    cplx gzp2 = gp2 * z2;
    Ksc f;
    f.ezs = c * ((gz2 - gz1) * cs * k - (gzp2 + gzp1) * ss);
    f.ezc = -c * ((gz2 + gz1) * ss * k + (gzp2 - gzp1) * cs);
    f.erk = c * (gp2 - gp1) * rh;
    double cint, sint;
    intx(ctx, -shk, shk, rhk, ij, cint, sint);
    f.ezk = -c * (gzp2 - gzp1 + k * k * cplx(cint, -sint));
    gzp1 = gzp1 * z1;
    gzp2 = gzp2 * z2;
    if (rh >= 1.0e-10) {
        f.ers = -c * ((gzp2 + gzp1 + gz2 + gz1) * ss - (z2 * gz2 - z1 * gz1) * cs * k) / rh;
        f.erc = -c * ((gzp2 - gzp1 + gz2 - gz1) * cs + (z2 * gz2 + z1 * gz1) * ss * k) / rh;
    } else {
        f.ers = 0.0;
        f.erc = 0.0;
    }
    return f;
}

Ksc ekscx(Eval& ctx, double b, double s, double z, double rh, double k, int ij, int end1,
          int end2) {
    const cplx c = kFieldConst;
    // Outside the tube the expansion is in (b/rho)^2, inside in (rh/b)^2.
    double rhoe, a;
    int ira;
    if (rh < b) {
        rhoe = b;
        a = rh;
        ira = 1;
    } else {
        rhoe = rh;
        a = b;
        ira = 0;
    }
    const double sh = 0.5 * s;
    ctx.tmi.TMSELF = ij;
    ctx.tmi.TMZK = k * z;
    const double rhk = k * rhoe;
    ctx.tmi.TMRK2 = rhk * rhk;
    const double shk = k * sh;
    const double ss = std::sin(shk);
    const double cs = std::cos(shk);
    const double z2 = sh - z;
    const double z1 = -(sh + z);
    const double a2 = a * a;

    auto end_term = [&](double zend, int kind) {
        EndTerm t;
        if (kind == 2) {
            // Ordinary thin-wire end term at the true radial distance.
            cplx grk;
            gx(zend, rh, k, t.gz, grk);
            t.gzp = grk * zend;
            // On the axis the radial direction is undefined and the radial
            // components are not used; keep them finite.
            if (rh > 1.0e-10) {
                t.gr = t.gz / rh;
                t.grp = t.gzp / rh;
            } else {
                t.gr = 0.0;
                t.grp = 0.0;
            }
            t.grk = grk * rh;
            t.grkp = 0.0;
        } else {
            const Gxx g = gxx(zend, rhoe, a, a2, k, ira);
            t = {g.g1, g.g1p, g.g2, g.g2p, g.g3, g.gzp};
        }
        return t;
    };
    const EndTerm e1 = end_term(z1, end1);
    const EndTerm e2 = end_term(z2, end2);

    Ksc f;
    f.ezs = c * ((e2.gz - e1.gz) * cs * k - (e2.gzp + e1.gzp) * ss);
    f.ezc = -c * ((e2.gz + e1.gz) * ss * k + (e2.gzp - e1.gzp) * cs);
    f.ers = -c * ((z2 * e2.grp + z1 * e1.grp + e2.gr + e1.gr) * ss -
                  (z2 * e2.gr - z1 * e1.gr) * cs * k);
    f.erc = -c * ((z2 * e2.grp - z1 * e1.grp + e2.gr - e1.gr) * cs +
                  (z2 * e2.gr + z1 * e1.gr) * ss * k);
    f.erk = c * (e2.grk - e1.grk);
    double cint, sint;
    intx(ctx, -shk, shk, rhk, ij, cint, sint);
    const double bk2 = 0.25 * (a * k) * (a * k);
    f.ezk = -c * (e2.gzp - e1.gzp + k * k * (1.0 - bk2) * cplx(cint, -sint) -
                  bk2 * (e2.grkp - e1.grkp));
    return f;
}

}  // namespace zuv::matrix
