// The Sommerfeld grid generator: the ground correction of the field of a
// current element over a lossy half-space, tabulated for interpolation.
//
// For a current element of unit moment (1 A times 1 wavelength) in the air
// above a ground of complex relative permittivity eps, the grid holds the
// field reflected by the ground, computed from the Sommerfeld integrals,
// minus the quasi-static image that the wire-field routine already adds (the
// mirrored element times (eps - 1)/(eps + 1)), times R exp(+j 2 pi R), as four
// functions of R (distance from the image point, wavelengths) and theta
// (elevation of the observation point seen from the image point):
//   1  E_rho of a vertical element,
//   2  E_z of a vertical element,
//   3  E_rho / cos(phi) of a horizontal element,
//   4  E_phi / sin(phi) of a horizontal element,
// phi measured from the horizontal element's direction.  The vertical field
// of a horizontal element is -cos(phi) times function 1 (reciprocity).
#pragma once

#include <array>
#include <functional>

#include "shared/groups.hpp"

namespace zuv::ground {

// Wavelength in metres of a frequency in MHz, 299.8 / FREQ, as the
// execution sequence forms it (the complex dielectric constant of a ground
// at that wavelength is ground::permittivity, ground/ground.hpp).
double wavelength_of(double freq_mhz);

// The four grid functions at one point (R >= 0 wavelengths, 0 <= theta <=
// pi/2 radians).  At R = 0 they take their limit.  Any conducting ground is
// covered (beyond |eps| = 1e15, and for a non-finite eps, the correction of
// a perfect conductor, 0, is returned), and so is any ground of little loss
// up to eps = 1e4 (a few seconds per grid there); a lossless ground of a
// higher dielectric constant, which no ground has, is outside the range.
std::array<cplx, 4> sommerfeld_correction(cplx eps, double r, double theta);
// The same, with the quadrature's estimate of its relative error.
std::array<cplx, 4> sommerfeld_correction(cplx eps, double r, double theta, double& relerr);
// The same to the relative accuracy tol (the grid's points: 1e-9).
std::array<cplx, 4> sommerfeld_correction(cplx eps, double r, double theta, double tol, double& relerr);

// Fills `grid` (every member; GRIDEPS = eps) for the complex relative
// permittivity eps.  The points are computed in parallel on all OpenMP
// threads; each value depends only on its point, so the grid is the same for
// any number of threads.  No output.
void make_grid(cplx eps, Ggrid& grid);

// As make_grid, calling progress(done, total) after each point (from one
// thread at a time) when it is set; returns the largest estimated relative
// error of the points (below 1e-9 unless the quadrature ran out of steps).
double make_grid(cplx eps, Ggrid& grid, const std::function<void(int, int)>& progress);

// Fills `grid` for eps with the values that `values`(R, theta) gives at its
// points (from several threads at once), and no progress; the line R = 0 is
// asked for only when the grid holds the limit there.
void make_grid_from(cplx eps, Ggrid& grid, const std::function<std::array<cplx, 4>(double, double)>& values);

}  // namespace zuv::ground
