// The ground model: the ground set-up of a frequency and the surface
// impedance at a specular point (see ground.hpp).
#include "ground/ground.hpp"

#include <cmath>

namespace zuv::ground {

cplx specular_impedance(const Gnd& g, double xi, double yi, double zi, double sx, double sy,
                        double sz) {
    if (g.NRADIAL <= 0) return g.ZSURF;
    // The ray from (sx, sy, -sz) to (xi, yi, zi) crosses z = 0 at the point
    // that divides it in the ratio of the two heights.
    const double zsum = zi + sz;
    if (zsum == 0.0) return g.ZSURF;
    const double xs = (xi * sz + zi * sx) / zsum;
    const double ys = (yi * sz + zi * sy) / zsum;
    const double rhos = std::sqrt(xs * xs + ys * ys + g.SCRT2 * g.SCRT2);
    if (rhos <= g.SCRLEN) return screen_impedance(g, rhos);
    return g.ZSURF;
}

void setup(Gnd& g, Gwav& gw, cplx epsc, double lambda, double scrlenm, double scrradm) {
    g.ZSURF = 1.0 / std::sqrt(epsc);
    gw.GWU = g.ZSURF;
    gw.GWU2 = g.ZSURF * g.ZSURF;
    if (g.NRADIAL != 0) {
        g.SCRLEN = scrlenm / lambda;
        g.SCRRAD = scrradm / lambda;
        g.SCRT1 = cplx(0.0, 2367.067) * (1.0 / g.NRADIAL);
        g.SCRT2 = g.NRADIAL * g.SCRRAD;
    }
    g.FRATIO = g.GNDTYPE == 2 ? (epsc - 1.0) / (epsc + 1.0) : cplx(1.0, 0.0);
}

}  // namespace zuv::ground
