// Electric field of a straight current filament: the thin-wire kernel and the
// extended thin-wire kernel.
//
// The source segment lies on the z axis from -s/2 to s/2 and carries one of
// three unit currents: constant, sin(k z') or cos(k z').  The field at axial
// coordinate z and radial distance rh follows from the potentials
//     E = -j eta / (4 pi k) [ grad div A + k^2 A ],   A = Int I(z') G dz',
//     G = exp(-j k R) / R,   R = sqrt((z - z')^2 + rh^2).
// For the sine and cosine currents (d^2/dz'^2 + k^2) I = 0, so integrating
// by parts leaves only end-point terms: the field is exact in closed form
// (gx at the two ends).  For the constant current the k^2 A part remains an
// integral of G along the axis (intx, Romberg).  Lengths are in wavelengths,
// so k = 2 pi; the field constant -j eta / (4 pi k) is written -c with
// c = j 4.771341189.
//
// The extended kernel keeps the next term of the expansion of the field of a
// current spread uniformly over a tube of radius b (instead of a filament on
// the axis) in powers of b^2: gxx gives its end terms, and inside the tube
// (rh < b) the roles of rh and b are exchanged.  An end that continues into a
// collinear segment of the same radius (end kind 0) or is free (1) uses the
// extended end term; any other end (2) the ordinary one.
//
// The integrators note step-limited integrations in ctx.steplim instead of
// writing to the report.
#pragma once

#include "shared/constants.hpp"
#include "shared/eval.hpp"

namespace zuv::matrix {

// The constants of the kernels, also under the matrix fill's names.
using zuv::kEta;
using zuv::kFieldConst;
using zuv::kPi;
using zuv::kTwoPi;

// Axial (z) and radial (r) field components of the sine (s), cosine (c) and
// constant (k) current.
struct Ksc {
    cplx ezs, ers, ezc, erc, ezk, erk;
};

// Thin-wire kernel; ij = 0 for the self term (observation at the centre of
// the source segment itself).
Ksc eksc(Eval& ctx, double s, double z, double rh, double k, int ij);

// Extended thin-wire kernel for a source of radius b; end1, end2 are the end
// kinds of the source's first and second end (2 = ordinary end term).
Ksc ekscx(Eval& ctx, double b, double s, double z, double rh, double k, int ij, int end1, int end2);

// End term of the thin-wire kernel at axial offset zz from the end.
void gx(double zz, double rh, double k, cplx& gz, cplx& gzp);

// End terms of the extended kernel (g1, g1p, g2, g2p, g3, gzp); ira = 1 when
// the observation point lies inside the source radius (then rh is the source
// radius and a the observation distance).
struct Gxx {
    cplx g1, g1p, g2, g2p, g3, gzp;
};
Gxx gxx(double zz, double rh, double a, double a2, double k, int ira);

// Integral of exp(-j rk) / rk from el1 to el2 (in units of k z) for the
// observation point in ctx.tmi, returned as sgr + j sgi (the kernels use
// sgr - j sgi).  For the self term (ij = 0) only el1..0 is integrated, with
// 1/rk left out of the integrand, and the result doubled after adding the
// closed-form integral of 1/rk (b is k times the radial distance).
void intx(Eval& ctx, double el1, double el2, double b, int ij, double& sgr, double& sgi);

// The integrand of intx at zk: co = cos(rk)/rk (less 1/rk for the self term),
// si = sin(rk)/rk.
void gf(const Tmi& tmi, double zk, double& co, double& si);

}  // namespace zuv::matrix
