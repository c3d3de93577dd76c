// Far-zone radiation of the solved currents, with the ground treatments.
//
// In the far zone the field of a current distribution J is
//     E = -j (eta/2) [J~ - r (r . J~)] exp(-j 2 pi R)/R,
//     J~ = integral of J(r') exp(j 2 pi r . r') dV'        (lengths in wavelengths),
// so only the radiation vector J~ is needed.  Along a wire segment the
// current A + B sin(2 pi s) + C cos(2 pi s) integrates in closed form
// against the phase exp(j 2 pi s r . u): the constant term gives 2 sin(u)/omega,
// the sine and cosine terms sin(h -+ u)/(h -+ u) combinations (2 pi times the
// integral; the constant -j 29.98 = -j eta/(4 pi) restores the scale).  A
// patch is a point source of moment J x area at its centre.
//
// A ground is an image.  Over a perfect ground the image of a current
// element is mirrored in z with its horizontal components reversed.  Over a
// finite ground the image field is split into the component in the plane of
// incidence and the one normal to it and each is weighted by its Fresnel
// coefficient (Rv, Rh, written so that both are -1 for a perfect ground).
// Beyond a cliff edge (straight: distance along x; circular: radial
// distance) the reflection happens on a second medium lower by the cliff
// height, which shifts the image phase; on a radial-wire screen the surface
// impedance is that of the wire grid in parallel with the ground.  Which
// medium reflects is decided per segment at its specular point.  Patches
// always see the plain reflection coefficients.  A screen exists only with
// radial wires over a finite ground: with no wires (the screen values may be
// left from an earlier ground card), over a perfect ground or with wires of
// zero radius (infinite grid impedance) the ground under it reflects alone.
//
// gfld serves points near the ground at a finite distance: there Norton's
// surface wave (ground/gwave.cpp) is added to the space wave, segment by
// segment, with the element and its image resolved into vertical and
// horizontal moments.
#include "fields/farfield.hpp"

#include <cmath>

#include "ground/ground.hpp"
#include "ground/gwave.hpp"
#include "shared/constants.hpp"

namespace zuv::fields {

namespace {

const cplx kWire{0.0, -29.97922085};                         // -j eta/(4 pi)
const cplx kPatch{0.0, static_cast<double>(188.365f)};        // +j eta/2
constexpr double kInvTp = 0.15915494307111402;                // 1/(2 pi)

// Radiation integral of segment i over its current expansion, 2 pi times
// integral of I(s) exp(-j 2 pi omega s) ds, for the projection omega of the
// segment direction on the observation direction (with the sign used by the
// callers: omega = -(r . u)).  Returns ar + j ai.
cplx segment_integral(const Crnt& c, int i, double halfPhase, double omega) {
    const double h = halfPhase;  // pi x segment length
    const double u = omega * h;
    const double hp = h + u, hm = h - u;
    const double a = std::fabs(omega) >= 1.0e-7 ? 2.0 * std::sin(u) / omega
                                                 : (2.0 - omega * omega * h * h / 3.0) * h;
    const double fp = std::fabs(hp) >= 1.0e-7 ? std::sin(hp) / hp : 1.0 - hp * hp / 6.0;
    const double fm = std::fabs(hm) >= 1.0e-7 ? std::sin(hm) / hm : 1.0 - hm * hm / 6.0;
    const double b = h * (fm - fp);
    const double cc = h * (fm + fp);
    const double ar = a * c.AIR(i) + b * c.BII(i) + cc * c.CIR(i);
    const double ai = a * c.AII(i) - b * c.BIR(i) + cc * c.CII(i);
    return {ar, ai};
}

inline cplx phase(double psi) { return {std::cos(psi), std::sin(psi)}; }

// Reflection coefficients of a ground with normalized surface impedance zs
// for a wave at cos(theta) = cz, sin^2(theta) = tz2, with rv taken for the
// electric field (the ratio of the magnetic fields negated), so that both are
// -1 for zs = 0.
void fresnel(cplx zs, double cz, double tz2, cplx& rv, cplx& rh) {
    const ground::Fresnel f = ground::fresnel(zs, cz, tz2);
    rv = -f.rv;
    rh = f.rh;
}

// The medium that reflects the image of a segment.
enum class Reflector { First, Screen, Second };

// Which medium lies under the specular point of segment i for a direction
// with tan(theta) = tanth and phi-hat (phx, phy), in the ground model
// FARMODE >= 2; `screen`: a radial screen is in place.  `dist` receives the
// distance of the specular point that decided it (radial inside a screen).
// Straight cliffs (2, 5) measure along x, circular ones (3, 6) radially; a
// point exactly at the cliff distance lies on the second medium.
Reflector reflector(const Gnd& g, const Data& d, int i, double tanth, double phx, double phy, bool screen,
                    double& dist) {
    const int mode = g.FARMODE;
    const double dr = d.Z(i) * tanth;
    dist = d.X(i) + dr * phy;
    if (mode != 2) {
        dist = std::sqrt(dist * dist + (d.Y(i) - dr * phx) * (d.Y(i) - dr * phx));
        if (mode != 3) {
            if (dist <= g.SCRLEN && screen) return Reflector::Screen;
            if (mode == 4) return Reflector::First;
            if (mode == 5) dist = d.X(i) + dr * phy;
        }
    }
    return dist < g.CLIFFX ? Reflector::First : Reflector::Second;
}

// The radial screen needs wires over a finite ground.
bool screen_in_place(const Gnd& g) { return g.GNDTYPE != 1 && g.NRADIAL > 0; }

}  // namespace

int segment_beyond_cliff(const Run& run, double thet, double phi) {
    const Gnd& g = run.gnd;
    const int mode = g.FARMODE;
    if (g.NIMAGE != 2 || mode < 2 || mode == 4) return 0;
    const double tanth = std::tan(thet), phx = -std::sin(phi), phy = std::cos(phi);
    const bool screen = screen_in_place(g);
    for (int i = 1; i <= run.data.NSEG; ++i) {
        double dist;
        if (reflector(g, run.data, i, tanth, phx, phy, screen, dist) == Reflector::Second) return i;
    }
    return 0;
}

void fflds(const Data& d, const Crnt& c, double nx, double ny, double nz, long curStart, cplx& ex,
           cplx& ey, cplx& ez) {
    ex = ey = ez = cplx{0.0, 0.0};
    long k = curStart;
    for (int j = 1; j <= d.NPAT; ++j) {
        const int i = d.NDIM + 1 - j;
        const double psi = kTwoPi * (nx * d.X(i) + ny * d.Y(i) + nz * d.Z(i));
        const cplx ct = phase(psi) * d.BI(i);
        ex += c.CUR(k) * ct;
        ey += c.CUR(k + 1) * ct;
        ez += c.CUR(k + 2) * ct;
        k += 3;
    }
    const cplx ct = nx * ex + ny * ey + nz * ez;
    ex = kPatch * (nx * ct - ex);
    ey = kPatch * (ny * ct - ey);
    ez = kPatch * (nz * ct - ez);
}

namespace {

// A direction of the pattern: the unit vector r, theta-hat and phi-hat.
struct Direction {
    double rx, ry, rz;
    double thx, thy, thz;
    double phx, phy;
    double tz2;    // sin^2 theta
    double tanth;  // tan theta
};

Direction direction(double thet, double phi) {
    const double st = std::sin(thet), ct = std::cos(thet);
    const double sp = std::sin(phi), cp = std::cos(phi);
    Direction u;
    u.rx = st * cp;
    u.ry = st * sp;
    u.rz = ct;
    u.thx = ct * cp;
    u.thy = ct * sp;
    u.thz = -st;
    u.phx = -sp;
    u.phy = cp;
    u.tz2 = u.thz * u.thz;
    u.tanth = std::tan(thet);
    return u;
}

// A complex field vector.
struct Field3 {
    cplx x{}, y{}, z{};
};

// The radiation of every segment towards (rx, ry, rz), unreflected: the
// direct field, or the image field before its reflection is applied.
Field3 segments_towards(const Run& run, double rx, double ry, double rz) {
    const Data& d = run.data;
    const Table<float>& salp = run.angl.SALP;
    Field3 s;
    for (int i = 1; i <= d.NSEG; ++i) {
        const double ux = d.CAB(i), uy = d.SAB(i), uz = salp(i);
        const double omega = -(rx * ux + ry * uy + rz * uz);
        const cplx integral = segment_integral(run.crnt, i, kPi * d.SI(i), omega);
        const double psi = kTwoPi * (d.X(i) * rx + d.Y(i) * ry + d.Z(i) * rz);
        const cplx e = phase(psi) * integral;
        s.x += e * ux;
        s.y += e * uy;
        s.z += e * uz;
    }
    return s;
}

// The reflection coefficients of the two media of a cliff (or of the
// ground and its screen), and the image phase the second medium adds.
struct Media {
    cplx rv1, rh1, rv2, rh2;
    double dpha = 0.0;
};

// The image field of the segments with each segment reflected by the
// medium under its specular point; rz is the image direction (-cos theta).
Field3 images_per_segment(const Run& run, const Direction& u, double rz, const Media& m) {
    const Data& d = run.data;
    const Gnd& g = run.gnd;
    const Table<float>& salp = run.angl.SALP;
    const bool screen = screen_in_place(g);
    Field3 s;
    cplx rv, rh;
    for (int i = 1; i <= d.NSEG; ++i) {
        const double ux = d.CAB(i), uy = d.SAB(i), uz = salp(i);
        const double omega = -(u.rx * ux + u.ry * uy + rz * uz);
        const cplx integral = segment_integral(run.crnt, i, kPi * d.SI(i), omega);
        double psi = kTwoPi * (d.X(i) * u.rx + d.Y(i) * u.ry + d.Z(i) * rz);
        double dist;
        switch (reflector(g, d, i, u.tanth, u.phx, u.phy, screen, dist)) {
            case Reflector::Screen:
                if (g.SCRT2 > 0.0) {
                    // wire grid of spacing 2 pi d/N in parallel with the ground
                    const cplx zs = ground::screen_impedance(g, dist + g.SCRT2);
                    fresnel(zs, -rz, u.tz2, rv, rh);
                } else {
                    // wires of zero radius: no screen, the ground under it
                    rv = m.rv1;
                    rh = m.rh1;
                }
                break;
            case Reflector::First:
                rv = m.rv1;
                rh = m.rh1;
                break;
            case Reflector::Second:
                rv = m.rv2;
                rh = m.rh2;
                psi += m.dpha;
                break;
        }
        const cplx e = phase(psi) * integral;
        const cplx vx = e * ux, vy = e * uy, vz = e * uz;
        const cplx q = (vx * u.phx + vy * u.phy) * (rh - rv);
        s.x += vx * rv + q * u.phx;
        s.y += vy * rv + q * u.phy;
        s.z -= vz * rv;
    }
    return s;
}

// The direct field of the segments with the field of their image over the
// ground: one reflection for all of them, or per segment at its specular
// point (a cliff or a radial screen).
Field3 with_segment_images(const Run& run, const Direction& u, const Field3& direct) {
    const Gnd& g = run.gnd;
    const int mode = g.FARMODE;
    cplx rv{-1.0, 0.0}, rh{-1.0, 0.0};
    if (g.GNDTYPE != 1) fresnel(g.ZSURF, u.rz, u.tz2, rv, rh);
    if (mode < 2) {
        const Field3 s = segments_towards(run, u.rx, u.ry, -u.rz);
        const cplx q = (s.x * u.phx + s.y * u.phy) * (rh - rv);
        return {direct.x + s.x * rv + q * u.phx, direct.y + s.y * rv + q * u.phy, direct.z - s.z * rv};
    }
    Media m;
    m.rv1 = rv;
    m.rh1 = rh;
    if (mode != 4) {
        fresnel(g.ZSURF2, u.rz, u.tz2, m.rv2, m.rh2);
        m.dpha = -kFourPi * g.CLIFFZ * u.rz;
    }
    Field3 s = images_per_segment(run, u, -u.rz, m);
    s.x += direct.x;
    s.y += direct.y;
    s.z += direct.z;
    return s;
}

// The far field of the wire segments (and their images).
Field3 segment_fields(const Run& run, const Direction& u) {
    Field3 s;
    if (run.data.NSEG <= 0) return s;
    if (run.gnd.NIMAGE >= 1) s = segments_towards(run, u.rx, u.ry, u.rz);
    if (run.gnd.NIMAGE >= 2) s = with_segment_images(run, u, s);
    s.x *= kWire;
    s.y *= kWire;
    s.z *= kWire;
    return s;
}

// The far field of the patches (and their images: reversed over a perfect
// ground, else reflected by the ground's coefficients).
Field3 patch_fields(const Run& run, const Direction& u) {
    const Data& d = run.data;
    const Gnd& g = run.gnd;
    Field3 p;
    for (int k = 1; k <= g.NIMAGE; ++k) {
        cplx ex, ey, ez;
        fflds(d, run.crnt, u.rx, u.ry, k == 1 ? u.rz : -u.rz, d.NSEG + 1, ex, ey, ez);
        if (k == 1) {
            p = {ex, ey, ez};
            continue;
        }
        if (g.GNDTYPE == 1) {
            ex = -ex;
            ey = -ey;
            ez = -ez;
        } else {
            cplx rvp, rhp;
            fresnel(g.ZSURF, u.rz, u.tz2, rvp, rhp);
            const cplx q = (ex * u.phx + ey * u.phy) * (rhp - rvp);
            ex = ex * rvp + q * u.phx;
            ey = ey * rvp + q * u.phy;
            ez = ez * rvp;
        }
        p.x += ex;
        p.y += ey;
        p.z -= ez;
    }
    return p;
}

}  // namespace

void ffld(const Run& run, double thet, double phi, cplx& eth, cplx& eph) {
    const Direction u = direction(thet, phi);
    const Field3 s = segment_fields(run, u);
    if (run.data.NPAT < 1) {
        eth = u.thx * s.x + u.thy * s.y + u.thz * s.z;
        eph = u.phx * s.x + u.phy * s.y;
        return;
    }
    const Field3 p = patch_fields(run, u);
    const cplx ex = s.x + p.x, ey = s.y + p.y, ez = s.z + p.z;
    eth = u.thx * ex + u.thy * ey + u.thz * ez;
    eph = u.phx * ex + u.phy * ey;
}

bool surface_wave_used(const Gnd& g, double rho, double z, cplx u, int nimage) {
    // A perfect ground has no surface wave (its ratio u may still hold the
    // value of an earlier finite ground).
    const double r = std::sqrt(rho * rho + z * z);
    return !(nimage == 1 || g.GNDTYPE == 1 || std::abs(u) > 0.5 || r > 1.0e5);
}

void gfld(const Run& run, Gwav& gw, double rho, double phi, double z, cplx u, int nimage, cplx& eth,
          cplx& eph, cplx& erd) {
    const Data& d = run.data;
    const Crnt& c = run.crnt;
    const Table<float>& salp = run.angl.SALP;
    const double r = std::sqrt(rho * rho + z * z);

    if (!surface_wave_used(run.gnd, rho, z, u, nimage)) {
        // Space wave only.  Over a ground a point at or below the surface
        // takes the grazing direction; in free space the direction is the
        // true one, also below the plane z = 0.
        double thet;
        if (z >= 1.0e-20)
            thet = std::atan(rho / z);
        else if (nimage == 1)
            thet = std::atan2(rho, z);
        else
            thet = 1.570796327;
        ffld(run, thet, phi, eth, eph);
        const cplx sph = phase(-kTwoPi * r) / r;
        eth *= sph;
        eph *= sph;
        erd = cplx{0.0, 0.0};
        return;
    }

    gw.GWU = u;
    gw.GWU2 = u * u;
    const double cph = std::cos(phi), sph = std::sin(phi);
    const double xp = rho * cph, yp = rho * sph;
    cplx sx{}, sy{}, sz{};
    for (int i = 1; i <= d.NSEG; ++i) {
        const double ux = d.CAB(i), uy = d.SAB(i), uz = salp(i);
        const double dx = xp - d.X(i), dy = yp - d.Y(i);
        const double dh = std::sqrt(dx * dx + dy * dy);
        double hx = 1.0, hy = 0.0;
        if (dh >= 1.0e-6) {
            hx = dx / dh;
            hy = dy / dh;
        }
        // horizontal moment ch and its azimuth (cf, sf) seen from the segment
        double ch = 1.0 - uz * uz;
        double cf, sf;
        if (ch < 1.0e-6) {
            cf = hx;
            sf = hy;
        } else {
            ch = std::sqrt(ch);
            cf = (hx * ux + hy * uy) / ch;
            sf = (hy * ux - hx * uy) / ch;
        }
        const double h = kPi * d.SI(i);
        for (int k = 1; k <= 2; ++k) {
            const double sg = k == 1 ? 1.0 : -1.0;
            const double dzi = z - d.Z(i) * sg;
            const double dist = std::sqrt(dx * dx + dy * dy + dzi * dzi);
            const double nx = dx / dist, ny = dy / dist, nz = dzi / dist;
            const double omega = -(nx * ux + ny * uy + nz * uz * sg);
            const cplx integral = segment_integral(c, i, h, omega);
            const double psi = kTwoPi * (d.X(i) * nx + d.Y(i) * ny + d.Z(i) * nz * sg);
            const cplx e = phase(psi) * integral * kInvTp;
            if (k == 1) {
                gw.GWXX1 = e;
                gw.GWR1 = dist;
                gw.GWZMH = dzi;
            } else {
                gw.GWXX2 = e;
                gw.GWR2 = dist;
                gw.GWZPH = dzi;
            }
        }
        cplx erv, ezv, erh, ezh, eph_;
        ground::gwave(gw, erv, ezv, erh, ezh, eph_);
        erh = erh * cf * ch + erv * uz;
        eph_ = eph_ * sf * ch;
        ezh = ezh * cf * ch + ezv * uz;
        sx += erh * hx - eph_ * hy;
        sy += erh * hy + eph_ * hx;
        sz += ezh;
    }
    const cplx ph = phase(-kTwoPi * r);
    sx *= ph;
    sy *= ph;
    sz *= ph;
    const double mx = xp / r, my = yp / r, mz = z / r;
    eth = sx * (mz * cph) + sy * (mz * sph) - sz * (rho / r);
    eph = -sx * sph + sy * cph;
    erd = sx * mx + sy * my + sz * mz;
}

}  // namespace zuv::fields
