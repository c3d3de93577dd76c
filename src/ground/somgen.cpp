// The Sommerfeld grid generator.
//
// Physics.  Time dependence exp(+j w t); lengths in wavelengths, so the
// wavenumber of the air is k = 2 pi and that of the ground k2 = k sqrt(eps).
// A unit current element (moment 1 A x 1 wavelength) at height h has the
// electric Hertz vector Pi with E = k^2 Pi + grad div Pi, and in free space
// Pi = C exp(-jkr)/r along the element, C = -j eta / (4 pi k) (the field
// constant of the wire kernels).  With the Sommerfeld identity
//     exp(-jkr)/r = Int_0^inf J0(lam rho) exp(-gam |z - h|) lam/gam dlam,
//     gam = sqrt(lam^2 - k^2), gam2 = sqrt(lam^2 - k2^2)   (Re >= 0),
// the boundary conditions at z = 0 (k^2 Pi_x, k^2 Pi_z, k^2 dPi_x/dz and
// div Pi continuous) give the reflected potentials in the air, Z = z + h the
// height above the image point:
//   vertical element    Pi_z = C Int J0 R_TM exp(-gam Z) lam/gam dlam,
//   horizontal (along x) Pi_x = C Int J0 R_TE exp(-gam Z) lam/gam dlam,
//                        Pi_z = C d/dx Int J0 F exp(-gam Z) dlam,
//   R_TM = (eps gam - gam2)/(eps gam + gam2),  R_TE = (gam - gam2)/(gam + gam2),
//   F = 2 lam (eps - 1) / ((gam + gam2)(eps gam + gam2)).
// The image that the wire-field routine already adds is the mirrored element
// times FRATIO = (eps - 1)/(eps + 1): in these terms R_TM is replaced by
// FRATIO for the vertical element and R_TE by -FRATIO for the horizontal one.
// The correction is the difference, and its spectral weights stay finite as
// lam grows (the 1/R^3 singularity of the static image is gone):
//   R_TM - FRATIO = 2 eps (eps - 1) k^2 / ((gam + gam2)(eps gam + gam2)(eps + 1)),
//   R_TE          = (eps - 1) k^2 / (gam + gam2)^2,
// both written without cancellation.  Taking E = k^2 Pi + grad div Pi in
// cylindrical components (W = Int J0 w exp(-gam Z) dlam the potential of
// div Pi, w = ((R_TE + FRATIO) lam/gam - gam F), which simplifies to
// w = 2 lam (eps - 1) k^2 / ((gam + gam2)(eps gam + gam2)(eps + 1) gam)):
//   1  E_rho(vert)        = C Int (R_TM - FRATIO) J1 exp(-gam Z) lam^2 dlam
//   2  E_z(vert)          = C Int (R_TM - FRATIO) J0 exp(-gam Z) lam^3/gam dlam
//   3  E_rho/cos(phi)(hor) = C [k^2 U - Int w lam^2 (J0 - J1/(lam rho)) exp(-gam Z) dlam]
//   4  E_phi/sin(phi)(hor) = -C [k^2 U - Int w lam^2 J1/(lam rho) exp(-gam Z) dlam]
//   U = Int R_TE J0 exp(-gam Z) lam/gam dlam + FRATIO exp(-jkR)/R,
// the last term being the image's own potential, in closed form.  The
// vertical field of the horizontal element, -C d/drho Int J0 (k^2 F - gam w)
// ..., has the weight lam (R_TM - FRATIO) because lam F = R_TM + R_TE: it is
// minus function 1, as reciprocity demands.
//
// As R -> 0 only large lam matters, where R_TM - FRATIO ~ alpha k^2/lam^2
// and w ~ beta k^2/lam^2 with alpha = FRATIO eps/(eps + 1) and beta =
// FRATIO/(eps + 1); the correction then falls as 1/R and R times it tends to
//   1  C alpha k^2 cos(th)/(1 + sin(th)),   2  C alpha k^2,
//   3  C k^2 (FRATIO - beta sin(th)/(1 + sin(th))),
//   4  -C k^2 (FRATIO - beta/(1 + sin(th))),
// which is the value held at R = 0.
//
// Numerics.  On the real axis the integrands have the branch point k (and,
// for a ground of little loss, k2 close to the axis) and, just beyond the
// branch cut, the surface-wave pole near k sqrt(eps/(eps + 1)).  The path
// therefore leaves the real axis: a half ellipse above it from 0 to a_e
// (a_e = 2k, or past Re k2 when k2 lies near the axis and |eps| <= 1e4), of
// height at most k/2 and 1/rho so that J0 and J1 grow by at most e on it.
// Beyond a_e:
//  - when Z >= rho the factor exp(-gam Z) makes the real axis converge
//    fast, and it is followed to a_e + 40/Z (exp(-40) ~ 4e-18);
//  - otherwise J = (H1 + H2)/2 is split at a_H = max(a_e, 12/rho): the H1
//    part runs straight up (H1 ~ exp(j lam rho)) and the H2 part down to the
//    right (H2 ~ exp(-j lam rho)) at half the angle under which the branch
//    point k2 is seen from a_H, so that neither crosses a branch cut and the
//    closing arcs at infinity vanish; both decay like exp(-rho t), followed
//    until exp(-40).
// Each piece is integrated by adaptive 15-point Gauss-Kronrod quadrature of
// the four integrands at once, bisecting the interval with the largest error
// estimate until every function's estimated error is below 1e-9 of its
// value, of a thousandth of the largest of the four, or of a thousandth of
// FRATIO C k^2 (the scale of the reflected field itself: over an almost
// perfect ground the correction is a tiny remainder of it), so that the grid
// is accurate to 1e-6 with a wide margin.
#include "ground/somgen.hpp"

#include <algorithm>
#include <cmath>
#include <queue>
#include <vector>

#include "ground/cbessel.hpp"
#include "ground/gridfile.hpp"
#include "ground/ground.hpp"
#include "shared/constants.hpp"

namespace zuv::ground {

namespace {

constexpr double kK = kTwoPi;
constexpr double kK2 = kK * kK;
constexpr cplx kC = -kFieldConst;  // -j eta / (4 pi k)
constexpr double kHalfPi = 1.570796326794896619;
constexpr double kRelTol = 1.0e-9;
constexpr int kMaxIntervals = 40000;
constexpr double kPerfectConductor = 1.0e15;  // |eps| beyond which the correction is taken as 0
constexpr double kMaxEllipse = 100.0;         // |k2| / k up to which k2 may join the ellipse
constexpr double kMinDescent = 0.05;          // least angle of the H2 path below the real axis

struct Ground {
    cplx eps, fratio, epsk2, em1, ep1;
};

using Vals = std::array<cplx, 4>;

// The four integrands at lam (dlam not included).  rep 0: J, 1: H1/2, 2: H2/2.
Vals integrand(const Ground& g, cplx lam, double rho, double z, int rep) {
    const cplx lam2 = lam * lam;
    const cplx gam = std::sqrt(lam2 - kK2);
    const cplx gam2 = std::sqrt(lam2 - g.epsk2);
    const cplx s = gam + gam2;
    const cplx tm = g.eps * gam + gam2;
    // Formed as products of moderate ratios, so that no intermediate value
    // overflows over a very good conductor (|eps| up to 1e15).
    const cplx q = (g.em1 / tm) * (kK2 / s);  // (eps - 1) k^2 / (s tm)
    const cplx dtm = 2.0 * (g.eps / g.ep1) * q;
    const cplx rte = (g.em1 / s) * (kK2 / s);
    const cplx w = 2.0 * lam * (q / g.ep1) / gam;
    const cplx e = std::exp(-gam * z);
    cplx b0, b1, b1z;
    const cplx x = lam * rho;
    if (rep == 0) {
        const BesselJ b = bessel_j(x);
        b0 = b.j0;
        b1 = b.j1;
        b1z = b.j1z;
    } else {
        const Hankel h = hankel(x, rep);
        b0 = 0.5 * h.h0;
        b1 = 0.5 * h.h1;
        b1z = 0.5 * h.h1z;
    }
    const cplx u = kK2 * rte * lam / gam * b0;
    Vals v;
    v[0] = kC * dtm * lam2 * b1 * e;
    v[1] = kC * dtm * lam2 * lam / gam * b0 * e;
    v[2] = kC * (u - w * lam2 * (b0 - b1z)) * e;
    v[3] = -kC * (u - w * lam2 * b1z) * e;
    return v;
}

// One piece of the path: lam(t) for t in [0, len], the Bessel representation.
struct Piece {
    bool ellipse;  // lam = c (1 - cos t) + j b sin t, t in [0, pi]
    double c, b;
    cplx p0, dir;  // straight: lam = p0 + t dir
    double len;
    int rep;
    int nsub;
};

using Errs = std::array<double, 4>;

struct Interval {
    int piece;
    double t0, t1;
    Vals val;
    Errs err;
    double key;
    bool operator<(const Interval& o) const { return key < o.key; }
};

constexpr double kXgk[8] = {0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                            0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                            0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                            0.207784955007898467600689403773245, 0.0};
constexpr double kWgk[8] = {0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                            0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                            0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                            0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
constexpr double kWg[4] = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                           0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

class Integrator {
public:
    Integrator(const Ground& g, double rho, double z, std::vector<Piece> pieces, double tol)
        : g_(g), rho_(rho), z_(z), pieces_(std::move(pieces)), tol_(tol),
          floor_(1.0e-3 * std::abs(g.fratio) * std::abs(kC) * kK2) {}

    // Integral of the four integrands along all pieces; `fixed` is added to
    // the integrals when the error is weighed against the values.
    Vals run(const Vals& fixed, double& relerr) {
        std::vector<Interval> all;
        for (int p = 0; p < static_cast<int>(pieces_.size()); ++p) {
            const Piece& pc = pieces_[p];
            const double h = pc.len / pc.nsub;
            for (int i = 0; i < pc.nsub; ++i) all.push_back(rule(p, i * h, (i + 1) * h));
        }
        Vals tot = fixed;
        Errs err{};
        for (const Interval& iv : all)
            for (int c = 0; c < 4; ++c) {
                tot[c] += iv.val[c];
                err[c] += iv.err[c];
            }
        // Weights fixed from the first estimate: the order of bisection.
        double big = 0.0;
        for (int c = 0; c < 4; ++c) big = std::max(big, std::abs(tot[c]));
        for (int c = 0; c < 4; ++c) scale_[c] = std::max({std::abs(tot[c]), 1.0e-3 * big, floor_}) + 1.0e-300;
        std::priority_queue<Interval> q;
        for (Interval& iv : all) {
            weigh(iv);
            q.push(iv);
        }
        int count = static_cast<int>(all.size());
        while (!converged(tot, err) && count < kMaxIntervals) {
            const Interval iv = q.top();
            q.pop();
            const double mid = 0.5 * (iv.t0 + iv.t1);
            Interval a = rule(iv.piece, iv.t0, mid), b = rule(iv.piece, mid, iv.t1);
            for (int c = 0; c < 4; ++c) {
                tot[c] += a.val[c] + b.val[c] - iv.val[c];
                err[c] += a.err[c] + b.err[c] - iv.err[c];
            }
            weigh(a);
            weigh(b);
            q.push(a);
            q.push(b);
            ++count;
        }
        // Sum again from the final intervals, free of the running updates.
        Vals sum = fixed;
        Errs e2{};
        while (!q.empty()) {
            const Interval& iv = q.top();
            for (int c = 0; c < 4; ++c) {
                sum[c] += iv.val[c];
                e2[c] += iv.err[c];
            }
            q.pop();
        }
        relerr = 0.0;
        big = 0.0;
        for (int c = 0; c < 4; ++c) big = std::max(big, std::abs(sum[c]));
        for (int c = 0; c < 4; ++c)
            relerr = std::max(relerr, e2[c] / (std::max({std::abs(sum[c]), 1.0e-3 * big, floor_}) + 1.0e-300));
        return sum;
    }

private:
    void map(const Piece& pc, double t, cplx& lam, cplx& dlam) const {
        if (pc.ellipse) {
            lam = cplx(pc.c * (1.0 - std::cos(t)), pc.b * std::sin(t));
            dlam = cplx(pc.c * std::sin(t), pc.b * std::cos(t));
        } else {
            lam = pc.p0 + t * pc.dir;
            dlam = pc.dir;
        }
    }

    Vals eval(const Piece& pc, double t) const {
        cplx lam, dlam;
        map(pc, t, lam, dlam);
        Vals v = integrand(g_, lam, rho_, z_, pc.rep);
        for (cplx& x : v) x *= dlam;
        return v;
    }

    Interval rule(int p, double t0, double t1) const {
        const Piece& pc = pieces_[p];
        const double c = 0.5 * (t0 + t1), h = 0.5 * (t1 - t0);
        Vals k{}, gs{};
        const Vals mid = eval(pc, c);
        for (int i = 0; i < 4; ++i) {
            k[i] = kWgk[7] * mid[i];
            gs[i] = kWg[3] * mid[i];
        }
        for (int j = 0; j < 7; ++j) {
            const Vals a = eval(pc, c - h * kXgk[j]);
            const Vals b = eval(pc, c + h * kXgk[j]);
            for (int i = 0; i < 4; ++i) {
                k[i] += kWgk[j] * (a[i] + b[i]);
                if (j % 2 == 1) gs[i] += kWg[j / 2] * (a[i] + b[i]);
            }
        }
        Interval iv{p, t0, t1, {}, {}, 0.0};
        for (int i = 0; i < 4; ++i) {
            iv.val[i] = k[i] * h;
            iv.err[i] = std::abs((k[i] - gs[i]) * h);
        }
        return iv;
    }

    void weigh(Interval& iv) const {
        iv.key = 0.0;
        for (int c = 0; c < 4; ++c) iv.key = std::max(iv.key, iv.err[c] / scale_[c]);
    }

    bool converged(const Vals& tot, const Errs& err) const {
        double big = 0.0;
        for (int c = 0; c < 4; ++c) big = std::max(big, std::abs(tot[c]));
        for (int c = 0; c < 4; ++c)
            if (err[c] > tol_ * std::max({std::abs(tot[c]), 1.0e-3 * big, floor_})) return false;
        return true;
    }

    Ground g_;
    double rho_, z_;
    std::vector<Piece> pieces_;
    double tol_;    // relative accuracy asked for
    double floor_;  // a thousandth of the reflected field's own scale
    double scale_[4] = {1, 1, 1, 1};
};

int subdivisions(double length_times_rho) {
    return 2 + static_cast<int>(std::ceil(std::min(length_times_rho / kHalfPi, 4000.0)));
}

// The correction at R > 0, with its estimated relative error.
Vals correction(cplx eps, double r, double theta, double tol, double& relerr) {
    Ground g;
    g.eps = eps;
    g.em1 = eps - 1.0;
    g.ep1 = eps + 1.0;
    g.fratio = g.em1 / g.ep1;
    g.epsk2 = eps * kK2;
    const double rho = r * std::cos(theta);
    const double z = r * std::sin(theta);
    const cplx k2 = kK * std::sqrt(eps);
    // k2 joins the ellipse when it lies close to the real axis, and only up
    // to |eps| = 1e4 (beyond, only a ground of little loss, which no ground
    // is, would lie there, and the ellipse would grow with sqrt(eps)).
    const bool k2_near_axis =
        std::abs(k2.imag()) < std::max(kK, 0.5 * k2.real()) && std::abs(k2) <= kMaxEllipse * kK;
    const double ae = k2_near_axis ? std::max(2.0 * kK, k2.real() + kK) : 2.0 * kK;
    const double bmax = rho > 0.0 ? 1.0 / rho : 0.5 * kK;
    const double b = std::min(0.5 * kK, bmax);

    std::vector<Piece> pieces;
    pieces.push_back({true, 0.5 * ae, b, {}, {}, 2.0 * kHalfPi, 0, std::max(4, subdivisions(ae * rho))});
    if (z >= rho) {
        const double len = 40.0 / z;
        pieces.push_back({false, 0, 0, cplx(ae, 0.0), cplx(1.0, 0.0), len, 0, 8 + subdivisions(len * rho)});
    } else {
        const double ah = std::max(ae, 1.0001 * kBesselSwitch / rho);
        if (ah > ae)
            pieces.push_back(
                {false, 0, 0, cplx(ae, 0.0), cplx(1.0, 0.0), ah - ae, 0, subdivisions((ah - ae) * rho)});
        // H2 goes down to the right at half the angle of k2 seen from a_H.
        const double phik = std::atan2(std::abs(k2.imag()), k2.real() - ah);
        const double psi = std::min(kHalfPi, std::max(0.5 * phik, kMinDescent));
        const double up = 40.0 / rho;
        const double down = 40.0 / (rho * std::sin(psi));
        pieces.push_back({false, 0, 0, cplx(ah, 0.0), cplx(0.0, 1.0), up, 1, 8 + subdivisions(up * z)});
        pieces.push_back({false, 0, 0, cplx(ah, 0.0), std::polar(1.0, -psi), down, 2,
                          8 + subdivisions(down * (z + rho * std::cos(psi)))});
    }
    // The image's own potential, in closed form.
    const cplx img = kC * kK2 * g.fratio * std::exp(cplx(0.0, -kK * r)) / r;
    const Vals fixed{cplx(0.0, 0.0), cplx(0.0, 0.0), img, -img};
    Integrator in(g, rho, z, std::move(pieces), tol);
    return in.run(fixed, relerr);
}

}  // namespace

double wavelength_of(double freq_mhz) { return kLight / freq_mhz; }

std::array<cplx, 4> sommerfeld_correction(cplx eps, double r, double theta) {
    double relerr = 0.0;
    return sommerfeld_correction(eps, r, theta, relerr);
}

std::array<cplx, 4> sommerfeld_correction(cplx eps, double r, double theta, double& relerr) {
    return sommerfeld_correction(eps, r, theta, kRelTol, relerr);
}

std::array<cplx, 4> sommerfeld_correction(cplx eps, double r, double theta, double tol, double& relerr) {
    relerr = 0.0;
    if (eps == cplx(1.0, 0.0)) return {};
    // Beyond |eps| = 1e15 the ground is a perfect conductor to the accuracy
    // of the grid: the correction falls like 1/sqrt(|eps|) and is below
    // 1e-6 of the reflected field's scale there.
    if (!(std::abs(eps) <= kPerfectConductor)) return {};
    if (r <= 0.0) {
        const cplx fr = (eps - 1.0) / (eps + 1.0);
        const cplx alpha = fr * eps / (eps + 1.0);
        const cplx beta = fr / (eps + 1.0);
        const double st = std::sin(theta);
        const double ct = std::cos(theta);
        return {kC * alpha * kK2 * ct / (1.0 + st), kC * alpha * kK2, kC * kK2 * (fr - beta * st / (1.0 + st)),
                -kC * kK2 * (fr - beta / (1.0 + st))};
    }
    Vals v = correction(eps, r, theta, tol, relerr);
    const cplx norm = r * std::exp(cplx(0.0, kK * r));
    for (cplx& x : v) x *= norm;
    return v;
}

}  // namespace zuv::ground

namespace zuv::ground {

namespace {

// The regions of the grid.  The wire-field routine interpolates the
// correction while the observation point is within sqrt(0.95) ~ 0.975
// wavelength of the image of the segment centre; the points of one
// segment's integration reach a little further (half a segment), so the
// grid covers R from 0 to 1 wavelength and theta from 0 (both points on the
// ground) to pi/2 (straight above the image).
//  1  R 0 .. 0.2, step 0.02, theta 0 .. pi/2 in 10 degree steps: the near
//     field, where the correction goes over into its finite limit at R = 0
//     and changes with theta as cos(th)/(1 + sin(th)) and sin(th)/(1 + sin(th));
//  2  R 0.2 .. 1, step 0.05, theta 0 .. 20 degrees in 5 degree steps: low
//     elevations, where the surface wave makes the correction change fastest,
//     with distance and with elevation (over a ground of little loss the
//     horizontal element's functions change by half their size within the
//     first 10 degrees; 7.5 degree steps up to 30 degrees left errors of
//     10 % there, 5 degree steps 4 %);
//  3  R 0.2 .. 1, step 0.1, theta 20 .. 90 degrees in 10 degree steps: high
//     elevations, where the correction is nearly a reflected spherical wave
//     and R exp(+j k R) takes out its change with distance.
// The interpolation picks region 1 for R <= 0.2, else region 3 above 20
// degrees and region 2 below; every region holds the lines its 4 x 4 blocks
// need up to its edges, so it is never extrapolated inside the covered range.
// Over ordinary soils the bicubic interpolation then follows the functions to
// better than 1 % of the largest of the four.  What no layout of these array
// sizes resolves is the lateral wave exp(-j k2 R) over a ground of high
// permittivity and little loss (fresh water at HF): along the ground its
// period, 1/(sqrt(eps) - 1) wavelength, is then close to two R steps of
// region 2.
// (the layout lives with the grid file, whose reader checks it)
using Region = GridRegion;
constexpr const GridRegion (&kRegions)[3] = kGridRegions;
constexpr const int (&kRowLen)[3] = kGridRowLength;
constexpr const int (&kRows)[3] = kGridRows;

cplx* region_array(Ggrid& g, int r) {
    return r == 0 ? g.GRID1.data() : r == 1 ? g.GRID2.data() : g.GRID3.data();
}

}  // namespace

void make_grid(cplx eps, Ggrid& grid) { make_grid(eps, grid, {}); }

namespace {

double fill_grid(cplx eps, Ggrid& grid, const std::function<void(int, int)>& progress,
                 const std::function<std::array<cplx, 4>(double, double, double&)>& values) {
    Ggrid g;
    g.GRIDEPS = eps;
    struct Point {
        int r, i, j;
    };
    std::vector<Point> pts;
    for (int r = 0; r < 3; ++r) {
        const Region& rg = kRegions[r];
        g.GRIDNX(r + 1) = rg.nx;
        g.GRIDNY(r + 1) = rg.ny;
        g.GRIDX0(r + 1) = rg.x0;
        g.GRIDDX(r + 1) = rg.dx;
        g.GRIDY0(r + 1) = rg.y0;
        g.GRIDDY(r + 1) = rg.dy;
        for (int j = 0; j < rg.ny; ++j)
            for (int i = 0; i < rg.nx; ++i) pts.push_back({r, i, j});
    }
    // Region 1 starts at R = 0, where the correction has a finite limit.  That
    // limit is reached within about 1/|k2| of the image point (the distance
    // over which the ground's own wave decays); over a good conductor this
    // is far below the step of the grid, and the limit is then a spike that
    // the cubic interpolation would spread over the whole first step.  There
    // the first line holds instead the cubic continuation of the next four,
    // which is what the correction looks like on the scale of the grid.
    const bool limit_at_zero = std::abs(kK * std::sqrt(eps)) * kRegions[0].dx < 2.0;
    const int n = static_cast<int>(pts.size());
    int done = 0;
    double worst = 0.0;
#pragma omp parallel for schedule(dynamic, 1) reduction(max : worst)
    for (int p = 0; p < n; ++p) {
        const Point& pt = pts[p];
        const Region& rg = kRegions[pt.r];
        const double r = rg.x0 + pt.i * rg.dx;
        const double th = rg.y0 + pt.j * rg.dy;
        if (r > 0.0 || limit_at_zero) {  // else filled below
            double err = 0.0;
            const std::array<cplx, 4> f = values(r, th, err);
            worst = std::max(worst, err);
            cplx* a = region_array(g, pt.r);
            const int nfun = kRowLen[pt.r] * kRows[pt.r];
            for (int k = 0; k < 4; ++k) a[pt.i + kRowLen[pt.r] * pt.j + nfun * k] = f[k];
        }
        if (progress) {
#pragma omp critical(zuv_somgen_progress)
            progress(++done, n);
        }
    }
    if (!limit_at_zero) {
        const int rl = kRowLen[0], nfun = rl * kRows[0];
        for (int j = 0; j < kRows[0]; ++j)
            for (int k = 0; k < 4; ++k) {
                cplx* row = g.GRID1.data() + rl * j + nfun * k;
                row[0] = 4.0 * row[1] - 6.0 * row[2] + 4.0 * row[3] - row[4];
            }
    }
    grid = g;
    return worst;
}

}  // namespace

double make_grid(cplx eps, Ggrid& grid, const std::function<void(int, int)>& progress) {
    return fill_grid(eps, grid, progress,
                     [eps](double r, double th, double& err) { return sommerfeld_correction(eps, r, th, err); });
}

void make_grid_from(cplx eps, Ggrid& grid, const std::function<std::array<cplx, 4>(double, double)>& values) {
    fill_grid(eps, grid, {}, [&values](double r, double th, double& err) {
        err = 0.0;
        return values(r, th);
    });
}

}  // namespace zuv::ground
