// Electric field of one wire segment, with its image in the ground.
//
// The source segment in ctx.dataj carries three unit current distributions
// (constant, sin 2 pi s, cos 2 pi s, s from the segment centre).  In the
// segment's own cylindrical frame the field of each has an axial and a radial
// component (kernels.hpp); efld turns them into Cartesian vectors.  The
// observation radius ai is added in quadrature to the radial distance: the
// field is taken on the surface of the observation wire, which also keeps the
// self term finite.
//
// Beyond KHDIST the segment is replaced by a current element at its centre,
// carrying the integral of each current over the segment (S for the constant,
// sin(pi S)/pi for the cosine, 0 for the odd sine current), with the exact
// near-and-far field of a Hertzian dipole:
//     E_r     = eta cos(th) exp(-jkr) / (2 pi r^2) (1 - j/(kr)),
//     E_theta = eta sin(th) exp(-jkr) / (4 pi r^2) (1 + j (kr - 1/(kr))).
//
// Ground (ctx.gnd).  With a ground present the segment's mirror image in
// z = 0 is evaluated as a second segment (never as a self term).  Over a
// perfect ground the image is subtracted as it stands, which amounts to the
// mirrored segment with reversed horizontal and unchanged vertical current.
// Over a finite ground (reflection-coefficient approximation) each image
// vector is first weighted by the Fresnel coefficients of the ground's
// normalised surface impedance at the angle of incidence of the specular ray:
// the component along the horizontal normal of the plane of incidence by the
// horizontal-polarisation coefficient, the rest by the vertical one.  A
// radial-wire ground screen changes the surface impedance within the screen
// radius, as the parallel combination of the ground's and the screen's.
#include "matrix/efld.hpp"

#include <cmath>

#include "ground/ground.hpp"
#include "ground/sommerfeld.hpp"
#include "matrix/kernels.hpp"

namespace zuv::matrix {

namespace {

struct Vec {
    cplx x, y, z;
};

// The three field vectors of one pass: constant, sine, cosine current.
struct Fields {
    Vec k, s, c;
};

// Field of the current element that replaces the segment at distance r:
// axial and radial components of the unit constant current (times S) and the
// cosine current (times its integral); the sine current gives none.
Ksc lumped(double s, double zp, double rh, double r) {
    const double rmag = kTwoPi * r;
    const double cth = zp / r;
    const double px = rh / r;
    const cplx t(std::cos(rmag), -std::sin(rmag));
    const double py = kTwoPi * (r * r);
    const cplx tyk = kEta * cth * t * cplx(1.0, -1.0 / rmag) / py;
    const cplx tzk = kEta * px * t * cplx(1.0, rmag - 1.0 / rmag) / (2.0 * py);
    Ksc f;
    f.ezk = tyk * cth - tzk * px;
    f.erk = tyk * px + tzk * cth;
    const double m = std::sin(kPi * s) / kPi;
    f.ezc = f.ezk * m;
    f.erc = f.erk * m;
    f.ezk = f.ezk * s;
    f.erk = f.erk * s;
    f.ezs = 0.0;
    f.ers = 0.0;
    return f;
}

// Weights the image vector v by the reflection coefficients: the part along
// (px, py, 0) by refs + refps, the rest by refs.
void reflect(Vec& v, double px, double py, cplx refs, cplx refps) {
    const cplx e = px * v.x + py * v.y;
    v.x = refs * v.x + refps * px * e;
    v.y = refs * v.y + refps * py * e;
    v.z = refs * v.z;
}

// Reflection-coefficient treatment of the image pass.  (xij, yij, zij) is the
// observation point relative to the image centre and r its distance.  The
// component along the normal p of the plane of incidence is the horizontally
// polarised part (weight rh), the rest the vertically polarised one (rv).
void reflect_image(const Gnd& g, const Dataj& dj, double xi, double yi, double zi, double xij,
                   double yij, double zij, double r, Fields& img) {
    const cplx zr = ground::specular_impedance(g, xi, yi, zi, dj.SRCX, dj.SRCY, dj.SRCZ);
    const ground::Incidence in = ground::incidence(xij, yij, zij, r, zr);
    const ground::Fresnel f = ground::fresnel(zr, in.cth, in.root);
    const cplx refs = f.rv;
    const cplx refps = -f.rh - refs;
    reflect(img.k, in.px, in.py, refs, refps);
    reflect(img.s, in.px, in.py, refs, refps);
    reflect(img.c, in.px, in.py, refs, refps);
}

}  // namespace

void efld(Eval& ctx, double xi, double yi, double zi, double ai, int ij) {
    Dataj& dj = ctx.dataj;
    const Gnd& g = *ctx.gnd;
    const double xij = xi - dj.SRCX;
    const double yij = yi - dj.SRCY;
    int ijx = ij;
    double rfl = -1.0;
    Fields res{};
    for (int ip = 1; ip <= g.NIMAGE; ++ip) {
        if (ip == 2) ijx = 1;  // the image is never a self term
        rfl = -rfl;
        const double salpr = dj.SRCCZ * rfl;
        const double zij = zi - rfl * dj.SRCZ;
        // Axial coordinate and radial vector of the observation point.
        const double zp = xij * dj.SRCCX + yij * dj.SRCCY + zij * salpr;
        double rhox = xij - dj.SRCCX * zp;
        double rhoy = yij - dj.SRCCY * zp;
        double rhoz = zij - salpr * zp;
        const double rh = std::sqrt(rhox * rhox + rhoy * rhoy + rhoz * rhoz + ai * ai);
        if (rh > 1.0e-10) {
            rhox /= rh;
            rhoy /= rh;
            rhoz /= rh;
        } else {
            rhox = 0.0;
            rhoy = 0.0;
            rhoz = 0.0;
        }
        const double r = std::sqrt(zp * zp + rh * rh);
        Ksc f;
        if (r >= dj.KHDIST) {
            f = lumped(dj.SRCLEN, zp, rh, r);
        } else if (dj.EXTKERNEL == 1) {
            f = ekscx(ctx, dj.SRCRAD, dj.SRCLEN, zp, rh, kTwoPi, ijx, dj.ENDKIND1, dj.ENDKIND2);
        } else {
            f = eksc(ctx, dj.SRCLEN, zp, rh, kTwoPi, ijx);
        }
        auto vec = [&](cplx ez, cplx er) {
            return Vec{ez * dj.SRCCX + er * rhox, ez * dj.SRCCY + er * rhoy, ez * salpr + er * rhoz};
        };
        Fields p{vec(f.ezk, f.erk), vec(f.ezs, f.ers), vec(f.ezc, f.erc)};
        if (ip == 1) {
            res = p;
            continue;
        }
        if (g.GNDTYPE == 0) reflect_image(g, dj, xi, yi, zi, xij, yij, zij, r, p);
        auto sub = [&](Vec& a, const Vec& b) {
            a.x -= g.FRATIO * b.x;
            a.y -= g.FRATIO * b.y;
            a.z -= g.FRATIO * b.z;
        };
        sub(res.k, p.k);
        sub(res.s, p.s);
        sub(res.c, p.c);
    }

    // Sommerfeld ground: the quasi-static image above (FRATIO =
    // (eps - 1)/(eps + 1)) is completed by the correction interpolated from
    // the grid, or given by the asymptotic formulas far from the image.  Its
    // integration stops refining once it is a hundredth of the field so far.
    if (g.NIMAGE == 2 && g.GNDTYPE == 2) {
        const double dmin = static_cast<double>(0.01f) *
                            std::sqrt(std::norm(res.k.x) + std::norm(res.k.y) + std::norm(res.k.z));
        ground::Nine e;
        ground::correction(ctx, xi, yi, zi, ai, dmin, e);
        res.k.x += e[0];
        res.k.y += e[1];
        res.k.z += e[2];
        res.s.x += e[3];
        res.s.y += e[4];
        res.s.z += e[5];
        res.c.x += e[6];
        res.c.y += e[7];
        res.c.z += e[8];
    }

    dj.ECONX = res.k.x;
    dj.ECONY = res.k.y;
    dj.ECONZ = res.k.z;
    dj.ESINX = res.s.x;
    dj.ESINY = res.s.y;
    dj.ESINZ = res.s.z;
    dj.ECOSX = res.c.x;
    dj.ECOSY = res.c.y;
    dj.ECOSZ = res.c.z;
}

}  // namespace zuv::matrix
