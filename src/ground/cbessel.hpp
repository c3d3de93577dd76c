// Bessel and Hankel functions of order 0 and 1 for complex arguments, as the
// Sommerfeld integrals of the grid generator need them on paths off the real
// axis (the standard library has them for real arguments only).
#pragma once

#include "shared/groups.hpp"

namespace zuv::ground {

// J0(z), J1(z) and J1(z)/z (finite at z = 0) for Re z >= 0.
struct BesselJ {
    cplx j0, j1, j1z;
};
BesselJ bessel_j(cplx z);

// H0(z), H1(z) of the first (kind = 1) or second (kind = 2) kind and H1(z)/z,
// for |z| >= 12 and Re z > 0, from their asymptotic expansions (which are
// accurate to better than 1e-10 there).
struct Hankel {
    cplx h0, h1, h1z;
};
Hankel hankel(cplx z, int kind);

// Below this modulus bessel_j sums the power series, above it the asymptotic
// expansion; hankel needs at least this modulus.
inline constexpr double kBesselSwitch = 12.0;

}  // namespace zuv::ground
