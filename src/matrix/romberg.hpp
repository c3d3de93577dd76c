// Variable-step Romberg integration along a segment axis.
//
// The axial integrals of the wire kernels (the constant-current term of the
// electric field, the magnetic field of a filament) have smooth but sharply
// peaked integrands when the observation point is close to the wire.  They
// are integrated step by step: each step is first estimated from three
// points (trapezoid, then one Richardson extrapolation) and, if the two
// estimates differ by more than 1e-4 relative, from five points (two
// extrapolations); a step that still fails is halved and retried from the
// same start.  After four successive easy steps the step length doubles again.
// The step count across the whole range is limited to 65536; a step that does
// not converge at that limit is accepted and noted in `steplim` (the abscissa
// where it started), so that the caller can report it: the integrators never
// write to the report themselves, since they run inside the parallel fill.
//
// Step lengths are the range divided by a power of two.  A step that would
// pass the end of the range is cut to end there; when such a cut step has to
// be refined it is halved (not reset to range / count), so that the points
// reused from the coarser estimate stay where the finer estimate needs them.
//
// An estimate that is not a number ends the integration at once with a NaN
// result and one note: refining it would only repeat the note at every step.
#pragma once

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace zuv::matrix {

// Relative differences of two estimates f1, f2 (real and imaginary parts),
// measured against the larger part of f2 or dmin, whichever is larger; 0 when
// that measure is below 1e-37.
inline void test(double f1r, double f2r, double f1i, double f2i, double dmin, double& tr,
                 double& ti) {
    double den = std::fabs(f2r);
    const double tim = std::fabs(f2i);
    if (tim > den) den = tim;
    if (dmin > den) den = dmin;
    if (den < 1.0e-37) {
        tr = 0.0;
        ti = 0.0;
        return;
    }
    tr = std::fabs((f1r - f2r) / den);
    ti = std::fabs((f1i - f2i) / den);
}

// Integrates f (a callable double -> std::complex<double>) from z to ze
// (z < ze) and returns the real and imaginary parts of the integral in sr, si.
template <class F, class Notes>
void romberg(double z, double ze, F&& f, double& sr, double& si, Notes& steplim) {
    using C = std::complex<double>;
    constexpr double rx = 1.0e-4;  // relative tolerance of a step
    constexpr int nm = 65536;      // largest step count across the range
    const double s = ze - z;
    const double ep = s / (10.0 * nm);
    const double zend = ze - ep;
    sr = 0.0;
    si = 0.0;
    int ns = 1;  // steps across the whole range at the current step length
    int nt = 0;  // successive easy steps
    C g1 = f(z);
    while (true) {
        double dz = s / ns;
        if (z + dz > ze) {
            dz = ze - z;
            if (std::fabs(dz) <= ep) break;
        }
        double dzot = 0.5 * dz;
        C g3 = f(z + dzot);
        C g5 = f(z + dz);
        C t;
        while (true) {
            const C t00 = (g1 + g5) * dzot;
            const C t01 = (t00 + dz * g3) * 0.5;
            const C t10 = (4.0 * t01 - t00) * (1.0 / 3.0);
            double tr, ti;
            test(t01.real(), t10.real(), t01.imag(), t10.imag(), 0.0, tr, ti);
            if (tr <= rx && ti <= rx) {
                t = t10;
                nt += 2;
                break;
            }
            const C g2 = f(z + dz * 0.25);
            const C g4 = f(z + dz * 0.75);
            const C t02 = (t01 + dzot * (g2 + g4)) * 0.5;
            const C t11 = (4.0 * t02 - t01) * (1.0 / 3.0);
            const C t20 = (16.0 * t11 - t10) * (1.0 / 15.0);
            test(t11.real(), t20.real(), t11.imag(), t20.imag(), 0.0, tr, ti);
            if (tr <= rx && ti <= rx) {
                t = t20;
                nt += 1;
                break;
            }
            nt = 0;
            if (!std::isfinite(t20.real()) || !std::isfinite(t20.imag())) {
                // Values that are no numbers (a field point beyond their
                // range) never settle: no refinement can help, and the
                // integral is no number either.  Noted once, given up.
                steplim.push_back(z);
                sr = si = std::numeric_limits<double>::quiet_NaN();
                return;
            }
            if (ns >= nm) {
                steplim.push_back(z);
                t = t20;
                nt += 1;
                break;
            }
            // Refine this step: halve it and retry from the same start,
            // reusing the midpoint and quarter point as the new end and midpoint.
            ns *= 2;
            dz = 0.5 * dz;
            dzot = 0.5 * dz;
            g5 = g3;
            g3 = g2;
        }
        sr += t.real();
        si += t.imag();
        z += dz;
        if (z >= zend) break;
        g1 = g5;
        if (nt >= 4 && ns > 1) {
            ns /= 2;
            nt = 1;
        }
    }
}

}  // namespace zuv::matrix
