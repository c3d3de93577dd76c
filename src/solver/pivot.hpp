// The pivot step shared by the factorizations: the choice of the pivot row
// and the multipliers of the step.
#pragma once

#include <complex>

namespace zuv::solver {

// The row of col[r..n-1] of largest squared magnitude, ties to the later
// row; dmax receives that squared magnitude.
inline int pivot_row(const std::complex<double>* col, int r, int n, double& dmax) {
    dmax = col[r].real() * col[r].real() + col[r].imag() * col[r].imag();
    int piv = r;
    for (int i = r + 1; i < n; ++i) {
        const double m2 = col[i].real() * col[i].real() + col[i].imag() * col[i].imag();
        if (m2 >= dmax) {
            dmax = m2;
            piv = i;
        }
    }
    return piv;
}

// col[r+1..n-1] times the reciprocal of the pivot col[r], the reciprocal
// formed as (re, -im) / (re^2 + im^2).
inline void scale_by_pivot(std::complex<double>* col, int r, int n) {
    const double pr = col[r].real(), pi = col[r].imag();
    const double den = pr * pr + pi * pi;
    const double qr = pr / den, qi = -pi / den;
    for (int i = r + 1; i < n; ++i) {
        const double xr = col[i].real(), xi = col[i].imag();
        col[i] = std::complex<double>(xr * qr - xi * qi, xr * qi + xi * qr);
    }
}

}  // namespace zuv::solver
