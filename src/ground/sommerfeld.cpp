// The Sommerfeld ground correction of the wire fields (see sommerfeld.hpp).
//
// Interpolation.  Each region of the grid is a rectangle of points in
// (R, theta).  A point is interpolated in a block of 4 x 4 grid points: along
// R, the cubic through the four values of each of the block's four rows (at
// offsets -1, 0, 1, 2 from the block origin), then along theta the cubic
// through those four results.  Blocks start every third grid point, so a
// block serves the three grid intervals around its origin, and the last
// block of a region is pulled back so that it ends on the region's last grid
// line.  The coefficients of a block are kept in the caller's state; a point
// that falls in the block of the previous point (same region, same block)
// costs one polynomial evaluation per function.  Since a reused block is
// always the block a fresh selection would choose, the interpolated value
// does not depend on the points evaluated before: the parallel fill gives
// the same numbers with any number of threads.
//
// The correction field.  With w = exp(-j 2 pi R)/R, R the distance from the
// image of the current element, and (u, v) the horizontal unit vectors from
// the element towards the observation point and across it, the correction of
// an element with vertical part cz and horizontal part hs along h is
//     E_rho = w (cz F1 + hs cos(phi) F3),   E_z = w (cz F2 - hs cos(phi) F1),
//     E_phi = w hs sin(phi) F4,
// phi the azimuth of the observation point from h.  (The vertical field of a
// horizontal element is, by reciprocity, minus the radial field of a
// vertical element times cos(phi).)  Far from the element (R^2 > 0.95) the
// Norton formulas give the whole ground field; the quasi-static image that
// the wire kernel already added is taken out of them again, as the field of
// a current element of moment FRATIO at the image point.
#include "ground/sommerfeld.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "ground/gwave.hpp"
#include "ground/widegrid.hpp"

namespace zuv::ground {

namespace {

constexpr double kTp = 6.283185308;     // 2 pi
constexpr double kPi = 3.141592654;
constexpr double kHalfPi = 1.570796327;
constexpr double kSixth = 0.1666666667;
const double kNorton = static_cast<double>(4.77134f);  // eta / (8 pi^2), single precision

// Grid of region r (1..3) and its leading dimensions.
const cplx* region_data(const Ggrid& g, int r) {
    return r == 1 ? g.GRID1.data() : r == 2 ? g.GRID2.data() : g.GRID3.data();
}
constexpr int kRowLen[3] = {11, 17, 9};
constexpr int kFunLen[3] = {110, 85, 72};

int region_of(const Ggrid& g, double x, double y) {
    if (x <= g.GRIDX0(2)) return 1;
    return y > g.GRIDY0(3) ? 3 : 2;
}

// Grid line (1-based) of the interval holding v, truncated toward zero like
// the grid lookups always were; the value is bounded first so that a point
// far outside the grid cannot overflow the integer.
int grid_line(double v, double v0, double dv) {
    const double q = std::clamp((v - v0) / dv, -1.0e6, 1.0e6);
    return static_cast<int>(q) + 1;
}

// First block index of a coordinate: blocks start at 2, 5, 8, ...; the last
// block of the region starts at n2 = (points - 2) and is marked by its
// smallest grid line ns, so that the reuse test knows where it begins.
void block_start(int i, int n2, int ns, int& b, int& lim) {
    b = ((i - 1) / 3) * 3 + 2;
    if (b < 2) b = 2;
    if (b > n2) {
        b = n2;
        lim = ns;
    } else {
        lim = -10000;
    }
}

}  // namespace

void intrp(const Ggrid& grid, Intrp& st, double x, double y, cplx f[4]) {
    const int r = region_of(grid, x, y);
    bool reuse = false;
    int ix = 0, iy = 0;
    if (r == st.rcur && x >= st.gx0 && y >= st.gy0) {
        ix = grid_line(x, st.gx0, st.gdx);
        iy = grid_line(y, st.gy0, st.gdy);
        reuse = ix >= st.lx && iy >= st.ly && std::abs(ix - st.bx) < 2 && std::abs(iy - st.by) < 2;
    }
    if (!reuse) {
        if (r != st.rcur) {
            // A grid that was read has been checked to hold 4 x 4 blocks in
            // every region; anything else is a fault of the caller.
            if (grid.GRIDNX(r) < 4 || grid.GRIDNY(r) < 4 || !(grid.GRIDDX(r) > 0.0) ||
                !(grid.GRIDDY(r) > 0.0))
                throw std::logic_error("intrp: the Sommerfeld grid has not been read");
            st.rcur = r;
            st.gdx = grid.GRIDDX(r);
            st.gdy = grid.GRIDDY(r);
            st.gx0 = grid.GRIDX0(r);
            st.gy0 = grid.GRIDY0(r);
            st.nx2 = grid.GRIDNX(r) - 2;
            st.ny2 = grid.GRIDNY(r) - 2;
            st.nxs = ((st.nx2 + 1) / 3) * 3 + 1;
            st.nys = ((st.ny2 + 1) / 3) * 3 + 1;
            st.nrowlen = kRowLen[r - 1];
            st.nfun = kFunLen[r - 1];
        }
        ix = grid_line(x, st.gx0, st.gdx);
        iy = grid_line(y, st.gy0, st.gdy);
        block_start(ix, st.nx2, st.nxs, st.bx, st.lx);
        block_start(iy, st.ny2, st.nys, st.by, st.ly);
        const cplx* g = region_data(grid, r);
        auto at = [&](int i, int j, int k) {
            return g[(i - 1) + (j - 1) * st.nrowlen + (k - 1) * st.nfun];
        };
        for (int k = 1; k <= 4; ++k) {
            for (int i = 1; i <= 4; ++i) {
                const int j = st.by - 2 + i;
                const cplx y1 = at(st.bx - 1, j, k), y2 = at(st.bx, j, k);
                const cplx y3 = at(st.bx + 1, j, k), y4 = at(st.bx + 2, j, k);
                const int n = (i - 1) + (k - 1) * 4;
                st.A[n] = (y4 - y1 + 3.0 * (y2 - y3)) * kSixth;
                st.B[n] = (y1 - 2.0 * y2 + y3) * 0.5;
                st.C[n] = y3 - (2.0 * y1 + 3.0 * y2 + y4) * kSixth;
                st.D[n] = y2;
            }
        }
        st.xb = (st.bx - 1) * st.gdx + st.gx0;
        st.yb = (st.by - 1) * st.gdy + st.gy0;
    }
    const double sx = (x - st.xb) / st.gdx;
    const double sy = (y - st.yb) / st.gdy;
    for (int k = 1; k <= 4; ++k) {
        cplx fi[4];
        for (int i = 0; i < 4; ++i) {
            const int n = i + (k - 1) * 4;
            fi[i] = ((st.A[n] * sx + st.B[n]) * sx + st.C[n]) * sx + st.D[n];
        }
        const cplx c3 = (fi[3] - fi[0] + 3.0 * (fi[1] - fi[2])) * kSixth;
        const cplx c2 = (fi[0] - 2.0 * fi[1] + fi[2]) * 0.5;
        const cplx c1 = fi[2] - (2.0 * fi[0] + 3.0 * fi[1] + fi[3]) * kSixth;
        f[k - 1] = ((c3 * sy + c2) * sy + c1) * sy + fi[1];
    }
}

void sflds(Eval& ctx, double t, Nine& e) {
    const Dataj& dj = ctx.dataj;
    const Incom& in = ctx.incom;
    Gwav& gw = ctx.gwav;
    const double xt = dj.SRCX + t * dj.SRCCX;
    const double yt = dj.SRCY + t * dj.SRCCY;
    const double zt = dj.SRCZ + t * dj.SRCCZ;
    double ux = in.OBSX - xt, uy = in.OBSY - yt;
    const double rho2 = ux * ux + uy * uy;
    const double rho = std::sqrt(rho2);
    double vx, vy;
    if (rho > 0.0) {
        ux /= rho;
        uy /= rho;
        vx = -uy;
        vy = ux;
    } else {
        ux = 1.0;
        uy = 0.0;
        vx = 0.0;
        vy = 1.0;
    }
    double cf = ux * in.SRCHX + uy * in.SRCHY;
    double sf = uy * in.SRCHX - ux * in.SRCHY;
    if (std::fabs(cf) < 1.0e-10) cf = 0.0;
    if (std::fabs(sf) < 1.0e-10) sf = 0.0;
    const double zs = in.OBSZ + zt;
    const double zs2 = zs * zs;
    const double d2 = rho2 + zs2;
    const double d = std::sqrt(d2);
    double kd = kTp * d;
    gw.GWZPH = zs;
    gw.GWR2 = d;
    gw.GWXX2 = cplx(std::cos(kd), -std::sin(kd));

    if (in.SOMMODE == 1) {
        const double theta = rho < 1.0e-12 ? kHalfPi : std::atan(zs / rho);
        cplx f[4];
        if (ctx.wgrid)
            ctx.wgrid->at(d, theta, f);
        else
            intrp(*ctx.ggrid, ctx.intrp, d, theta, f);
        gw.GWXX2 = gw.GWXX2 / d;
        const cplx w = gw.GWXX2;
        const double fac = in.SRCHS * cf;
        const cplx ehr = w * (dj.SRCCZ * f[0] + fac * f[2]);
        const cplx ehz = w * (dj.SRCCZ * f[1] - fac * f[0]);
        const cplx ehp = in.SRCHS * sf * w * f[3];
        e[0] = ehr * ux + ehp * vx;
        e[1] = ehr * uy + ehp * vy;
        e[2] = ehz;
        kd = kTp * t;
        const double s = std::sin(kd), c = std::cos(kd);
        for (int i = 0; i < 3; ++i) {
            e[3 + i] = e[i] * s;
            e[6 + i] = e[i] * c;
        }
        return;
    }

    // Norton's fields of the element at the segment centre, carrying the
    // moment of each current distribution.
    gw.GWZMH = 1.0;
    gw.GWR1 = 1.0;
    gw.GWXX1 = cplx(0.0, 0.0);
    cplx erv, ezv, erh, ezh, eph;
    gwave(gw, erv, ezv, erh, ezh, eph);
    // The quasi-static image, FRATIO times the element mirrored, in the
    // element's cylindrical frame (it was added already by the wire kernel).
    cplx t1 = cplx(0.0, -kNorton) * ctx.gnd->FRATIO * gw.GWXX2 / (d2 * d);
    const cplx t2 = 2.0 * t1 * cplx(1.0, kd);
    t1 = t1 * cplx(1.0 - kd * kd, kd);
    const cplx q1 = (t2 + t1) * rho * zs / d2;
    const cplx q2 = (zs2 * t2 - rho2 * t1) / d2;
    const cplx q3 = (rho2 * t2 - zs2 * t1) / d2;
    erv = dj.SRCCZ * (erv - q1);
    ezv = dj.SRCCZ * (ezv - q2);
    erh = in.SRCHS * cf * (erh + q3) + erv;
    ezh = in.SRCHS * cf * (ezh + q1);
    eph = in.SRCHS * sf * (eph + t1);
    e[0] = (erh * ux + eph * vx) * dj.SRCLEN;
    e[1] = (erh * uy + eph * vy) * dj.SRCLEN;
    e[2] = (ezv + ezh) * dj.SRCLEN;
    const double fac = std::sin(kPi * dj.SRCLEN) / (kPi * dj.SRCLEN);
    for (int i = 0; i < 3; ++i) {
        e[3 + i] = cplx(0.0, 0.0);
        e[6 + i] = e[i] * fac;
    }
}

void rom2(Eval& ctx, double a, double b, double dmin, Nine& sm) {
    constexpr double rx = 1.0e-4;  // relative tolerance of a step
    constexpr int nmax = 65536;    // largest interval count across the range
    sm.fill(cplx(0.0, 0.0));
    if (!std::isfinite(a) || !std::isfinite(b)) {
        ctx.steplim.push_back(StepLimit(std::isfinite(a) ? b : a, StepLimit::kRange));
        return;
    }
    if (b < a) {
        ctx.steplim.push_back(StepLimit(a, StepLimit::kGroundRange));
        return;
    }
    const double s = b - a;
    if (!(s > 0.0)) return;  // the integral over an empty range
    const double ep = s * 1.52587890625e-09;
    const double zend = b - ep;
    int nint = 1;
    int neasy = 0;
    double z = a;
    Nine g1, g2, g3, g4, g5;
    sflds(ctx, z, g1);
    // magnitude of the constant-current field of an estimate
    auto mag = [](const Nine& v) {
        return std::sqrt(std::norm(v[0]) + std::norm(v[1]) + std::norm(v[2]));
    };
    auto rel = [dmin](double m1, double m2) {
        const double den = std::max(m2, dmin);
        return den < 1.0e-37 ? 0.0 : std::fabs(m1 - m2) / den;
    };
    while (true) {
        double hs = s / nint;
        if (z + hs > b) {
            hs = b - z;
            if (hs <= ep) return;
        }
        double hh = hs * 0.5;
        sflds(ctx, z + hh, g3);
        sflds(ctx, z + hs, g5);
        Nine t;
        while (true) {
            Nine s00, s01, s10;
            for (int i = 0; i < 9; ++i) {
                s00[i] = (g1[i] + g5[i]) * hh;
                s01[i] = (s00[i] + hs * g3[i]) * 0.5;
                s10[i] = (4.0 * s01[i] - s00[i]) / 3.0;
            }
            if (rel(mag(s01), mag(s10)) <= rx) {
                t = s10;
                neasy += 2;
                break;
            }
            sflds(ctx, z + hs * 0.25, g2);
            sflds(ctx, z + hs * 0.75, g4);
            Nine s11, s20;
            for (int i = 0; i < 9; ++i) {
                const cplx s02 = (s01[i] + hh * (g2[i] + g4[i])) * 0.5;
                s11[i] = (4.0 * s02 - s01[i]) / 3.0;
                s20[i] = (16.0 * s11[i] - s10[i]) / 15.0;
            }
            if (rel(mag(s11), mag(s20)) <= rx) {
                t = s20;
                neasy += 1;
                break;
            }
            neasy = 0;
            if (!std::all_of(s20.begin(), s20.end(),
                             [](const cplx& v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); })) {
                // no numbers: refining cannot settle it (see romberg.hpp)
                ctx.steplim.push_back(StepLimit(z, StepLimit::kGround));
                sm.fill(cplx(std::numeric_limits<double>::quiet_NaN(), 0.0));
                return;
            }
            if (nint >= nmax) {
                ctx.steplim.push_back(StepLimit(z, StepLimit::kGround));
                t = s20;
                neasy += 1;
                break;
            }
            // Refine: halve the step and retry from the same start, the
            // midpoint and quarter point becoming the new end and midpoint.
            nint *= 2;
            hs *= 0.5;
            hh = hs * 0.5;
            g5 = g3;
            g3 = g2;
        }
        for (int i = 0; i < 9; ++i) sm[i] += t[i];
        z += hs;
        if (z > zend) return;
        g1 = g5;
        if (neasy >= 4 && nint > 1) {
            nint /= 2;
            neasy = 1;
        }
    }
}

void correction(Eval& ctx, double xi, double yi, double zi, double ai, double dmin, Nine& e) {
    const Dataj& dj = ctx.dataj;
    Incom& in = ctx.incom;
    const double xij = xi - dj.SRCX, yij = yi - dj.SRCY;
    in.SRCHS = std::sqrt(dj.SRCCX * dj.SRCCX + dj.SRCCY * dj.SRCCY);
    if (in.SRCHS >= 1.0e-5) {
        in.SRCHX = dj.SRCCX / in.SRCHS;
        in.SRCHY = dj.SRCCY / in.SRCHS;
    } else {
        in.SRCHS = 0.0;
        in.SRCHX = 1.0;
        in.SRCHY = 0.0;
    }
    // The observation point moves by the observation radius normal to the
    // plane of the source axis and the image centre (towards +z), so that
    // the correction is taken on the surface of the observation wire.
    const double zij = zi + dj.SRCZ;
    const double salpr = -dj.SRCCZ;
    const double vx = dj.SRCCY * zij - salpr * yij;
    const double vy = salpr * xij - dj.SRCCX * zij;
    const double vz = dj.SRCCX * yij - dj.SRCCY * xij;
    const double q = vx * vx + vy * vy + vz * vz;
    if (q > 1.0e-10) {
        double f = ai / std::sqrt(q);
        if (vz < 0.0) f = -f;
        in.OBSX = xi + f * vx;
        in.OBSY = yi + f * vy;
        in.OBSZ = zi + f * vz;
    } else {
        in.OBSX = xi - ai * in.SRCHY;
        in.OBSY = yi + ai * in.SRCHX;
        in.OBSZ = zi;
    }
    const double d2 = xij * xij + yij * yij + zij * zij;
    // The table of the structure's reach serves every distance it covers
    // (the farthest point of the segment's integration included); the grid
    // of the file reaches about a wavelength.
    const bool far = ctx.wgrid ? !ctx.wgrid->covers(std::sqrt(d2) + 0.5 * dj.SRCLEN + ai)
                               : d2 > static_cast<double>(0.95f);
    if (far) {
        in.SOMMODE = 2;
        sflds(ctx, 0.0, e);
        return;
    }
    in.SOMMODE = 1;
    const double s = dj.SRCLEN;
    rom2(ctx, -0.5 * s, 0.5 * s, dmin, e);
    // Near the source axis the grid correction is weighted down in the
    // directions across the axis by the share of the radial distance that is
    // not the observation radius; the part along the axis keeps full weight.
    const double zp = xij * dj.SRCCX + yij * dj.SRCCY + zij * salpr;
    const double qr = d2 - zp * zp;
    const double w = qr > 1.0e-10 ? std::sqrt(qr / (qr + ai * ai)) : 0.0;
    if (w <= static_cast<double>(0.95f)) {
        const double p = 1.0 - w;
        for (int v = 0; v < 9; v += 3) {
            const cplx a = (e[v] * dj.SRCCX + e[v + 1] * dj.SRCCY + e[v + 2] * salpr) * p;
            e[v] = e[v] * w + a * dj.SRCCX;
            e[v + 1] = e[v + 1] * w + a * dj.SRCCY;
            e[v + 2] = e[v + 2] * w + a * salpr;
        }
    }
}

}  // namespace zuv::ground
