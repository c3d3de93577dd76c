// The Sommerfeld ground correction tabulated over the whole reach of a
// structure (the `wide` ground grid).
//
// The grid of the grid file reaches one wavelength from the image point;
// beyond it the wire fields take the ground from Norton's asymptotic
// formulas, which are several percent off at one to ten wavelengths and
// reach a thousandth of the field only at about a hundred.  This table holds
// the same four functions as the grid file (the field the ground reflects,
// from the Sommerfeld integrals, less the quasi-static image, times
// R exp(+j 2 pi R); see somgen.hpp) out to the
// distance a structure and its near fields need, on coordinates in which
// they are smooth enough for interpolation (quintic in each coordinate) to a
// few ten-thousandths of the reflected field's scale:
//  - distance: xi = a asinh(R / r0) + c atan(R / rlat), even steps; close
//    to the image point (R << r0) that is even steps in R, where the
//    approach to the finite limit at R = 0 needs them, far away even steps
//    in log R, where only the 1/R terms of the correction still change it
//    (the phase and the 1/R of the wave are divided out), and in between,
//    over a ground of little loss, even steps in R again as long as the
//    lateral wave of the ground ripples along it;
//  - elevation: eta = asinh(theta / th0) / asinh((pi/2) / th0), even steps,
//    which crowds the lines towards grazing incidence, where the surface
//    wave makes the correction change fastest: over a good conductor within
//    an elevation of about |1/sqrt(eps)|, far from the source within
//    1/sqrt(k R), so th0 follows the ground.
// Every point is an independent adaptive quadrature of the Sommerfeld
// integrals (somgen.hpp); the table is made in parallel over its points and
// does not depend on the number of threads.  It is immutable once made and
// shared by every evaluation context (and every frequency of a sweep over a
// ground that does not change with frequency).
#pragma once

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "shared/groups.hpp"

namespace zuv::ground {

struct WideGrid {
    cplx eps{1.0, 0.0};   // complex relative permittivity it was made for
    double reach = 0.0;   // largest R (wavelengths) it interpolates in
    // xi(R) = a asinh(R / r0) + c atan(R / rlat), the lines even in xi
    double r0 = 0.07, a = 5.0, c = 0.0, rlat = 1.0;
    double dxi = 0.0;     // step in xi (about 1)
    double th0 = 0.1;     // elevation scale of eta
    double etan = 1.0;    // asinh((pi/2) / th0)
    double deta = 0.0;    // step in eta
    int nx = 0, ny = 0;   // lines in xi and in eta
    // values (i, j, k): function k (0..3) of xi line i, eta line j, at
    // ((j * nx) + i) * 4 + k
    std::vector<cplx> f;

    virtual ~WideGrid() = default;
    bool covers(double r) const { return nx > 0 && r <= reach; }
    double xi(double r) const { return a * std::asinh(r / r0) + c * std::atan(r / rlat); }
    // Interpolates the four functions at R (<= reach) and theta (0..pi/2).
    // (Virtual, so that the tests can put the integrals themselves in the
    // table's place and compare whole runs.)
    virtual void at(double r, double theta, cplx out[4]) const;
    // Memory held, in bytes.
    std::size_t bytes() const { return sizeof(*this) + f.capacity() * sizeof(cplx); }
};

// The spacing of a table: steps in xi and the number of eta lines, and the
// scales r0 and th0 (th0 <= 0: chosen from the ground).
struct WideLayout {
    double dxi = 0.2;
    int ny = 14;
    double r0 = 0.07;
    double th0 = 0.0;
};

// The table for ground eps reaching R = reach wavelengths (at least one),
// on all OpenMP threads, with the program's layout or a given one.
std::shared_ptr<const WideGrid> make_wide_grid(cplx eps, double reach);
std::shared_ptr<const WideGrid> make_wide_grid(cplx eps, double reach, const WideLayout& layout);

// Farthest reach of a table (wavelengths).  Beyond it Norton's formulas are
// within a few tenths of a percent of the field at grazing incidence and
// better above it, and the points of the table grow dear.
inline constexpr double kWideReachMax = 100.0;

// The reach the structure in `d` (scaled to wavelengths) needs, with the
// observation points `points` (wavelengths) besides its own: the largest
// distance from the image of a source point to an observation point, from
// the box that holds them all, with half the longest segment (the points of
// a segment's integration) and the largest wire radius (the observation
// point moves onto the wire's surface) as margin, at most kWideReachMax.
double structure_reach(const Data& d, const std::vector<std::array<double, 3>>& points);

// `held` when it was made for eps and covers `reach`, else a new table.
std::shared_ptr<const WideGrid> wide_grid_for(const std::shared_ptr<const WideGrid>& held, cplx eps, double reach);

// The grid of the grid file's layout for the table's ground, its values
// interpolated from the table (for what keeps such a grid: the NGF file).
void grid_from_table(const WideGrid& table, Ggrid& grid);

}  // namespace zuv::ground
