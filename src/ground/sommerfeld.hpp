// The Sommerfeld ground correction of the wire fields.
//
// Over a lossy half-space the field of a current element is the direct
// field, plus the field of its mirror image weighted by the quasi-static
// ratio FRATIO = (eps - 1)/(eps + 1) (which the wire kernel already adds),
// plus a correction that only the Sommerfeld integrals give exactly.  The
// correction varies smoothly with the distance R from the image point and
// the elevation theta seen from it, once its phase exp(-j 2 pi R) and its
// 1/R are taken out; so it is precomputed on a grid of (R, theta) in three
// regions (the grid file, gridfile.hpp) and interpolated here:
//
//  - `intrp`: bivariate cubic interpolation of the four grid functions
//    (vertical element: radial and vertical field; horizontal element:
//    radial field / cos(phi) and azimuthal field / sin(phi)), with the block
//    coefficients kept in the caller's state between calls;
//  - `sflds`: the correction field of a unit current element at a point of
//    the source segment, turned into Cartesian components; beyond the grid
//    the Norton asymptotic fields (gwave.hpp) less the quasi-static image;
//  - `rom2`: the adaptive Romberg integral of `sflds` along the segment;
//  - `correction`: what the wire-field routine adds for one source segment
//    and one observation point.
// With the table of a structure's reach (ctx.wgrid, widegrid.hpp) `sflds`
// interpolates in the table instead of the grid, and `correction` takes
// Norton's fields only beyond the table's reach.
//
// All routines work on the evaluation context they are given (eval.hpp):
// the source record, the hand-over record `incom`, the ground-wave inputs
// and the interpolation state.  They never write to the report; integrations
// that reach their step limit are noted in ctx.steplim.
#pragma once

#include <array>

#include "shared/eval.hpp"

namespace zuv::ground {

// The nine correction values: the x, y, z field of the unit constant, sine
// and cosine currents, in that order.
using Nine = std::array<cplx, 9>;

// Interpolates the four grid functions at x = R (wavelengths), y = theta
// (radians).  Successive points in one 4 x 4 block of grid points reuse the
// coefficients kept in `st`.
void intrp(const Ggrid& grid, Intrp& st, double x, double y, cplx f[4]);

// Correction field of the three unit currents lumped at offset t
// (wavelengths) from the centre of the source segment in ctx.dataj, for the
// observation point and mode in ctx.incom.
void sflds(Eval& ctx, double t, Nine& e);

// Integral of sflds over t from a to b, adaptive Romberg with the absolute
// floor dmin in its convergence test.  An empty range gives zero; a reversed
// range (b < a) gives zero and notes the fault in ctx.steplim, which ends
// the run when the note is written.
void rom2(Eval& ctx, double a, double b, double dmin, Nine& sm);

// The Sommerfeld correction of the field of the source segment in ctx.dataj
// at (xi, yi, zi) seen with observation radius ai; dmin is the floor of the
// integration's convergence test.  Sets ctx.incom.
void correction(Eval& ctx, double xi, double yi, double zi, double ai, double dmin, Nine& e);

}  // namespace zuv::ground
