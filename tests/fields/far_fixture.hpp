// Fixtures of the far-field tests: structures built directly in the tables
// with hand-set currents, and an independent reference for their radiation
// (numerical quadrature of the radiation integral over each segment, the
// perfect image and the Fresnel coefficients of a plane interface).
#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/allocate.hpp"
#include "fields/farfield.hpp"
#include "testutil.hpp"

namespace zuv::test::far {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEta = 376.73;
const cplx kJ{0.0, 1.0};
using Vec = std::array<double, 3>;
using CVec = std::array<cplx, 3>;

// A run whose structure is set up by hand (lengths in wavelengths).
struct Structure {
    StringRun sr;
    Run& run = sr.run;

    Structure(int nseg, int npat, double wavelen = 1.0) {
        driver::allocate(run, nseg, npat);
        run.data.NSEG = nseg;
        run.data.NPAT = npat;
        run.data.WAVELEN = wavelen;
    }
    // Segment i with centre c, direction dir (normalized here), length len
    // and current a + b sin(2 pi s) + c cos(2 pi s).
    void seg(int i, Vec c, Vec dir, double len, cplx a, cplx b = 0.0, cplx cc = 0.0) {
        Data& d = run.data;
        const double n = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        d.X(i) = c[0];
        d.Y(i) = c[1];
        d.Z(i) = c[2];
        d.CAB(i) = dir[0] / n;
        d.SAB(i) = dir[1] / n;
        run.angl.SALP(i) = dir[2] / n;
        d.SI(i) = len;
        d.BI(i) = 1.0e-4;
        Crnt& k = run.crnt;
        k.AIR(i) = a.real();
        k.AII(i) = a.imag();
        k.BIR(i) = b.real();
        k.BII(i) = b.imag();
        k.CIR(i) = cc.real();
        k.CII(i) = cc.imag();
    }
    // Patch j with centre c, area and surface current J.
    void patch(int j, Vec c, double area, CVec cur) {
        Data& d = run.data;
        const int k = d.NDIM + 1 - j;
        d.X(k) = c[0];
        d.Y(k) = c[1];
        d.Z(k) = c[2];
        d.BI(k) = area;
        run.angl.SALP(k) = 1.0f;
        for (int m = 0; m < 3; ++m) run.crnt.CUR(d.NSEG + 3 * j - 2 + m) = cur[static_cast<std::size_t>(m)];
    }
    void perfect_ground() {
        run.gnd.NIMAGE = 2;
        run.gnd.GNDTYPE = 1;
    }
    void finite_ground(cplx epsc) {
        run.gnd.NIMAGE = 2;
        run.gnd.GNDTYPE = 0;
        run.gnd.ZSURF = std::sqrt(1.0 / epsc);
    }
};

// Gauss-Legendre nodes and weights on [-1, 1].
inline void gauss_legendre(int n, std::vector<double>& x, std::vector<double>& w) {
    x.assign(static_cast<std::size_t>(n), 0.0);
    w.assign(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) {
        double z = std::cos(kPi * (i + 0.75) / (n + 0.5)), dp = 0.0;
        for (int it = 0; it < 100; ++it) {
            double p0 = 1.0, p1 = z;
            for (int k = 2; k <= n; ++k) {
                const double p2 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            dp = n * (z * p1 - p0) / (z * z - 1.0);
            const double dz = p1 / dp;
            z -= dz;
            if (std::fabs(dz) < 1e-15) break;
        }
        x[static_cast<std::size_t>(i)] = z;
        w[static_cast<std::size_t>(i)] = 2.0 / ((1.0 - z * z) * dp * dp);
    }
}

struct Dirs {
    Vec r, th, ph;
};
inline Dirs dirs(double thet, double phi) {
    const double st = std::sin(thet), ct = std::cos(thet), sp = std::sin(phi), cp = std::cos(phi);
    return {{st * cp, st * sp, ct}, {ct * cp, ct * sp, -st}, {-sp, cp, 0.0}};
}

// Radiation vector of the currents (image = false) or of their image over
// a perfect ground (image = true: positions mirrored in z, horizontal
// current components reversed), by 24-point quadrature along each segment.
inline CVec radiation_vector(const Run& run, const Vec& n, bool image) {
    static std::vector<double> xg, wg;
    if (xg.empty()) gauss_legendre(24, xg, wg);
    const Data& d = run.data;
    const Crnt& c = run.crnt;
    const double sz = image ? -1.0 : 1.0;
    CVec sum{};
    for (int i = 1; i <= d.NSEG; ++i) {
        const Vec u{d.CAB(i), d.SAB(i), static_cast<double>(run.angl.SALP(i))};
        const cplx a{c.AIR(i), c.AII(i)}, b{c.BIR(i), c.BII(i)}, cc{c.CIR(i), c.CII(i)};
        const Vec v{sz * u[0], sz * u[1], u[2]};  // image current direction
        for (std::size_t g = 0; g < xg.size(); ++g) {
            const double s = 0.5 * d.SI(i) * xg[g];
            const cplx cur = a + b * std::sin(2 * kPi * s) + cc * std::cos(2 * kPi * s);
            const Vec p{d.X(i) + s * u[0], d.Y(i) + s * u[1], sz * (d.Z(i) + s * u[2])};
            const cplx f = cur * 0.5 * d.SI(i) * wg[g] *
                           std::exp(kJ * (2 * kPi * (n[0] * p[0] + n[1] * p[1] + n[2] * p[2])));
            for (int m = 0; m < 3; ++m) sum[static_cast<std::size_t>(m)] += f * (image ? v : u)[static_cast<std::size_t>(m)];
        }
    }
    for (int j = 1; j <= d.NPAT; ++j) {
        const int k = d.NDIM + 1 - j;
        const Vec p{d.X(k), d.Y(k), sz * d.Z(k)};
        const cplx f = d.BI(k) * std::exp(kJ * (2 * kPi * (n[0] * p[0] + n[1] * p[1] + n[2] * p[2])));
        for (int m = 0; m < 3; ++m) {
            cplx jm = c.CUR(d.NSEG + 3 * j - 2 + m);
            if (image && m < 2) jm = -jm;
            sum[static_cast<std::size_t>(m)] += f * jm;
        }
    }
    return sum;
}

// Far field (E_theta, E_phi) of a radiation vector: -j eta/2 (J - r (r.J)).
inline void far_of(const CVec& jv, const Dirs& dd, cplx& eth, cplx& eph) {
    const cplx k = -kJ * (kEta / 2.0);
    eth = k * (jv[0] * dd.th[0] + jv[1] * dd.th[1] + jv[2] * dd.th[2]);
    eph = k * (jv[0] * dd.ph[0] + jv[1] * dd.ph[1]);
}

// Reference far field in free space, over a perfect ground (epsc infinite,
// pass perfect = true) or over a ground of complex permittivity epsc.  The
// reflected wave is the perfect image with its parallel (theta) part
// weighted by the TM coefficient and its normal (phi) part by minus the TE
// coefficient (both factors are 1 for a perfect ground).
enum class Ground { none, perfect, finite };
inline void reference(const Run& run, double thet, double phi, Ground gnd, cplx epsc, cplx& eth, cplx& eph) {
    const Dirs dd = dirs(thet, phi);
    far_of(radiation_vector(run, dd.r, false), dd, eth, eph);
    if (gnd == Ground::none) return;
    const Vec rimg{dd.r[0], dd.r[1], dd.r[2]};
    cplx ith, iph;
    far_of(radiation_vector(run, rimg, true), dd, ith, iph);
    cplx tm{1.0, 0.0}, te{1.0, 0.0};
    if (gnd == Ground::finite) {
        const double c = std::cos(thet), s2 = std::sin(thet) * std::sin(thet);
        const cplx root = std::sqrt(epsc - s2);
        tm = (epsc * c - root) / (epsc * c + root);
        te = -(c - root) / (c + root);
    }
    eth += tm * ith;
    eph += te * iph;
}

// Radiated power (watts, wavelength 1 m) of the reference field over the
// sphere (or the upper hemisphere when a ground is present).
inline double radiated_power(const Run& run, Ground gnd, cplx epsc = 1.0) {
    std::vector<double> xg, wg;
    gauss_legendre(64, xg, wg);
    const double lo = gnd == Ground::none ? -1.0 : 0.0;
    const int nphi = 96;
    double sum = 0.0;
    for (std::size_t g = 0; g < xg.size(); ++g) {
        const double ct = lo + (1.0 - lo) * 0.5 * (xg[g] + 1.0);
        const double thet = std::acos(ct);
        for (int k = 0; k < nphi; ++k) {
            const double phi = 2 * kPi * k / nphi;
            cplx eth, eph;
            reference(run, thet, phi, gnd, epsc, eth, eph);
            sum += wg[g] * 0.5 * (1.0 - lo) * (2 * kPi / nphi) * (std::norm(eth) + std::norm(eph));
        }
    }
    return sum / (2.0 * kEta);
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream is(text);
    std::string l;
    while (std::getline(is, l)) out.push_back(l);
    return out;
}

}  // namespace zuv::test::far
