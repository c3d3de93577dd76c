// The ground model: what the field routines need to know about the ground.
//
// The ground of a run is described by the group `gnd` (groups.hpp), which
// the ground set-up (`setup` below) fills once per frequency from the ground
// cards: the kind of ground, the normalised surface impedance
// Z = 1/sqrt(eps_c), the quasi-static image ratio of the Sommerfeld ground
// and the constants of a radial-wire screen.  The routines here are the
// only place where those values turn into physics:
//
//  - `fresnel`: the plane-wave reflection coefficients of the half-space for
//    both polarisations, written with Z so that a perfect conductor (Z = 0)
//    gives rv = 1 and rh = -1;
//  - `screen_impedance`: the surface impedance where a radial-wire screen
//    lies on the ground (the screen's wire grid in parallel with the ground);
//  - `specular_impedance`: the surface impedance met by the ray from the
//    image of a source point to an observation point, where it crosses z = 0;
//  - `incidence`: the plane of incidence and the angle of that ray.
//
// The wire, patch, excitation and far-field routines combine these with the
// image of their own source; the Sommerfeld correction of the wire fields is
// in sommerfeld.hpp.
#pragma once

#include <complex>

#include "shared/constants.hpp"
#include "shared/groups.hpp"

namespace zuv::ground {

using zuv::kEta;  // free-space wave impedance, also under the ground's name

// Complex relative permittivity eps_r - j sigma / (omega eps0) of a ground of
// relative dielectric constant epsr and conductivity sigma (S/m) at the
// wavelength lambda (metres).
inline cplx permittivity(double epsr, double sigma, double lambda) {
    return {epsr, -(sigma * lambda * kSigmaFactor)};
}

// Reflection coefficients of a plane wave at the ground.  rv: vertical
// polarisation (electric field in the plane of incidence, as the ratio of the
// magnetic fields); rh: horizontal polarisation (electric field normal to the
// plane of incidence).  For a perfect conductor rv = 1, rh = -1.
struct Fresnel {
    cplx rv, rh;
};

// sqrt(1 - Z^2 sin^2(theta)) for the angle of incidence theta, s2 = sin^2.
inline cplx obliquity(cplx zs, double s2) { return std::sqrt(1.0 - zs * zs * s2); }

// Coefficients for the surface impedance zs at cos(theta) = cth, with
// root = obliquity(zs, sin^2 theta).
inline Fresnel fresnel(cplx zs, double cth, cplx root) {
    return {(cth - zs * root) / (cth + zs * root), (zs * cth - root) / (zs * cth + root)};
}
inline Fresnel fresnel(cplx zs, double cth, double s2) { return fresnel(zs, cth, obliquity(zs, s2)); }

// Incidence of the ray from an image point to an observation point offset by
// (rx, ry, rz) from it: p = (px, py, 0) the horizontal unit normal of the
// plane of incidence, cth = rz / rlen the cosine of the angle of incidence,
// root = obliquity(zs, 1 - cth^2).  Straight above the image point
// (horizontal offset h <= 1e-6) the incidence is normal: p = 0, cth = 1,
// root = 1.  rlen is the distance the caller measures the angle with.
struct Incidence {
    double px = 0.0, py = 0.0, cth = 1.0;
    cplx root{1.0, 0.0};
};
inline Incidence incidence(double rx, double ry, double rz, double rlen, cplx zs) {
    Incidence in;
    const double h = std::sqrt(rx * rx + ry * ry);
    if (h > 1.0e-6) {
        in.px = -ry / h;
        in.py = rx / h;
        in.cth = rz / rlen;
        in.root = obliquity(zs, 1.0 - in.cth * in.cth);
    }
    return in;
}

// Surface impedance at distance rho (wavelengths) from the centre of the
// radial-wire screen: the inductive impedance of N wires of radius a,
// SCRT1 rho ln(rho / (N a)) (SCRT1 = j 2367.067 / N, SCRT2 = N a), in
// parallel with the ground's own, normalised to eta.
inline cplx screen_impedance(const Gnd& g, double rho) {
    const cplx zs = g.SCRT1 * rho * std::log(rho / g.SCRT2);
    return zs * g.ZSURF / (kEta * g.ZSURF + zs);
}

// Surface impedance at the specular point of the ray from the image of the
// source point (sx, sy, -sz) to the observation point (xi, yi, zi): ZSURF,
// or the screen's within its radius.  With both points on the ground the
// specular point is undefined and the ground's own impedance is used.
cplx specular_impedance(const Gnd& g, double xi, double yi, double zi, double sx, double sy,
                        double sz);

// The ground set-up of one frequency: from the complex permittivity epsc and
// the wavelength lambda (metres), the surface impedance ZSURF (and the
// ground-wave inputs GWU, GWU2), the radial-screen constants when the screen
// has wires (screen length and wire radius in metres), and the image ratio
// FRATIO: (eps - 1)/(eps + 1) for the Sommerfeld ground, 1 otherwise.
// Free space and a perfect ground need none of these; FRATIO is 1 for the
// perfect ground.
void setup(Gnd& g, Gwav& gw, cplx epsc, double lambda, double scrlenm, double scrradm);

}  // namespace zuv::ground
