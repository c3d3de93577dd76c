// Far fields and the radiation pattern report.
#pragma once

#include "shared/run.hpp"

namespace zuv::fields {

// Far field in direction (thet, phi) (radians), without exp(-jkR)/R.
void ffld(const Run& run, double thet, double phi, cplx& eth, cplx& eph);
// The first segment whose image, in the direction (thet, phi) (radians),
// reflects on the second medium beyond the cliff edge of the far-field
// ground model; 0 when none does (no ground, no cliff model, or every
// specular point before the edge or on the radial screen).
int segment_beyond_cliff(const Run& run, double thet, double phi);
// Radiation pattern report for the request in run.fpat.
void rdpat(Run& run);

// Far field of the surface patches in the direction (nx, ny, nz) (nz may be
// negated for the image), Cartesian components, without exp(-jkR)/R.  The
// patch currents are read from CUR starting at position `curStart`
// (NSEG + 1): x, y, z of patch j at curStart + 3(j - 1) + 0, 1, 2.
void fflds(const Data& data, const Crnt& crnt, double nx, double ny, double nz, long curStart,
           cplx& ex, cplx& ey, cplx& ez);

// Whether gfld adds Norton's surface wave at the point (rho, z)
// (wavelengths) for the ground ratio u and image count `nimage`: over a
// finite ground, |u| <= 0.5, and within 1e5 wavelengths.  Elsewhere the
// space wave alone is used.
bool surface_wave_used(const Gnd& g, double rho, double z, cplx u, int nimage);

// Field at the point (rho, phi, z) (wavelengths, radians) over a finite
// ground with ratio u = 1/sqrt(eps_c) and image count `nimage`, including the
// Norton surface wave and the spherical-wave factor.  `gw` receives the
// ground-wave inputs of each segment in turn (working record of the caller).
void gfld(const Run& run, Gwav& gw, double rho, double phi, double z, cplx u, int nimage, cplx& eth,
          cplx& eph, cplx& erd);

}  // namespace zuv::fields
