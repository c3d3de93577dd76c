// Wire generators: straight (uniform or graded) wires, circular arcs and
// helices or spirals.
//
// Each generator appends segments by their end points, radius and tag; the
// segment direction (end 1 to end 2) is the reference direction of its
// current.  A graded wire keeps a constant ratio between successive segment
// lengths (and radii), so that a wire can be refined geometrically towards a
// junction or a feed; the lengths form a geometric series that sums to the
// wire length.  New wires break any symmetry declared so far.
#include <cmath>
#include <utility>

#include "geometry/build.hpp"
#include "shared/fatal.hpp"

namespace zuv::geometry {

namespace {

// Common start of a generator: the new segments become part of one cell with
// everything built so far.  Returns the first new segment number.
int start_segments(Data& d, Report& rpt, int ns) {
    const int ist = d.NSEG + 1;
    if (ns < 1) {
        d.NSEGCELL = d.NSEG;
        d.NPATCELL = d.NPAT;
        d.SYMFLAG = 0;
        return ist;
    }
    need_room(d, rpt, static_cast<long long>(d.NSEG) + ns, d.NPAT);
    d.NSEGCELL = d.NSEG + ns;
    d.NPATCELL = d.NPAT;
    d.SYMFLAG = 0;
    return ist;
}

void finish_segments(Data& d, int ns) {
    if (ns >= 1) d.NSEG += ns;
}

}  // namespace

void wire(Data& d, Report& rpt, const Vec3& e1, const Vec3& e2, double rad, double rdel,
          double rrad, int ns, int itg) {
    const int ist = start_segments(d, rpt, ns);
    if (ns < 1) return;
    const double xd = e2.x - e1.x, yd = e2.y - e1.y, zd = e2.z - e1.z;
    double delz, rd;
    double ux, uy, uz;
    if (std::fabs(rdel - 1.0) >= 1.0e-6) {
        // graded: first length L (1 - q) / (1 - q^ns), then q times the last
        const double len = std::sqrt(xd * xd + yd * yd + zd * zd);
        // a wire of no length has no direction: its segments all sit at e1
        // (and are rejected at GE as of zero length) instead of becoming NaN
        ux = len > 0.0 ? xd / len : 0.0;
        uy = len > 0.0 ? yd / len : 0.0;
        uz = len > 0.0 ? zd / len : 0.0;
        delz = len * (1.0 - rdel) / (1.0 - std::pow(rdel, ns));
        rd = rdel;
    } else {
        ux = xd / ns;
        uy = yd / ns;
        uz = zd / ns;
        delz = 1.0;
        rd = 1.0;
    }
    double px = e1.x, py = e1.y, pz = e1.z;
    double r = rad;
    const int last = ist + ns - 1;
    for (int i = ist; i <= last; ++i) {
        d.ITAG(i) = itg;
        d.X(i) = px;
        d.Y(i) = py;
        d.Z(i) = pz;
        d.BI(i) = r;
        px = px + ux * delz;
        py = py + uy * delz;
        pz = pz + uz * delz;
        d.X2(i) = px;
        d.Y2(i) = py;
        d.Z2(i) = pz;
        delz = delz * rd;
        r = r * rrad;
    }
    // the wire ends exactly where the card says, whatever the rounding
    set_end2(d, last, e2);
    finish_segments(d, ns);
}

void arc(Data& d, Report& rpt, int itg, int ns, double rada, double ang1, double ang2, double rad) {
    const double span = std::fabs(ang2 - ang1);
    if (!(span < 360.00001)) {
        rpt.put(R"(" ERROR -- ARC ANGLE EXCEEDS 360. DEGREES")");
        throw Fatal{};
    }
    const int ist = start_segments(d, rpt, ns);
    if (ns < 1) return;
    double ang = ang1 * 0.01745329252;
    const double dang = (ang2 - ang1) * 0.01745329252 / ns;
    double xs1 = rada * std::cos(ang);
    double zs1 = rada * std::sin(ang);
    for (int i = ist; i <= ist + ns - 1; ++i) {
        ang = ang + dang;
        const double xs2 = rada * std::cos(ang);
        const double zs2 = rada * std::sin(ang);
        set_end1(d, i, {xs1, 0.0, zs1});
        set_end2(d, i, {xs2, 0.0, zs2});
        d.BI(i) = rad;
        d.ITAG(i) = itg;
        xs1 = xs2;
        zs1 = zs2;
    }
    finish_segments(d, ns);
}

void helix(Data& d, Report& rpt, double s, double hl, double a1, double& b1, double a2, double& b2,
           double rad, int ns, int itg) {
    constexpr double PI1 = 3.1415926;
    constexpr double TP1 = 6.2831852;
    const int ist = start_segments(d, rpt, ns);
    const double ahl = std::fabs(hl);
    // The winding angle is 2 pi z / s: without a spacing between turns
    // there is no helix to generate.
    if (ns >= 1 && s == 0.0) {
        rpt.put(R"(" GEOMETRY DATA ERROR-- HELIX SPACING BETWEEN TURNS IS ZERO")");
        throw Fatal{};
    }
    if (ns >= 1) {
        const double zinc = std::fabs(hl / ns);
        d.Z(ist) = 0.0;
        for (int i = ist; i <= ist + ns - 1; ++i) {
            d.BI(i) = rad;
            d.ITAG(i) = itg;
            if (i != ist) d.Z(i) = d.Z(i - 1) + zinc;
            d.Z2(i) = d.Z(i) + zinc;
            const double z1 = d.Z(i), z2 = d.Z2(i);
            if (a2 == a1) {
                // constant cross-section: circle or ellipse of semi-axes a1, b1
                if (b1 == 0.0) b1 = a1;
                d.X(i) = a1 * std::cos(TP1 * z1 / s);
                d.Y(i) = b1 * std::sin(TP1 * z1 / s);
                d.X2(i) = a1 * std::cos(TP1 * z2 / s);
                d.Y2(i) = b1 * std::sin(TP1 * z2 / s);
            } else {
                // radii change linearly with height: conical spiral
                if (b2 == 0.0) b2 = a2;
                d.X(i) = (a1 + (a2 - a1) * z1 / ahl) * std::cos(TP1 * z1 / s);
                d.Y(i) = (b1 + (b2 - b1) * z1 / ahl) * std::sin(TP1 * z1 / s);
                d.X2(i) = (a1 + (a2 - a1) * z2 / ahl) * std::cos(TP1 * z2 / s);
                d.Y2(i) = (b1 + (b2 - b1) * z2 / ahl) * std::sin(TP1 * z2 / s);
            }
            if (!(hl > 0.0)) {
                // negative length: the opposite winding sense
                std::swap(d.X(i), d.Y(i));
                std::swap(d.X2(i), d.Y2(i));
            }
        }
    }
    finish_segments(d, ns);

    if (a1 != a2) {
        // Half-angle at the apex of the cone on which the spiral lies.  The
        // distance from the apex to the top, |HL| A2 / (A2 - A1), vanishes for
        // a spiral that closes to a point at the top (A2 = 0); the angle is
        // then the limit atan((A2 - A1) / |HL|) rather than 0 / 0.
        double sangle = std::atan(a2 / (ahl * a1 / (a2 - a1) + ahl));
        if (std::isnan(sangle)) sangle = std::atan((a2 - a1) / ahl);
        rpt.put(R"(5X, "THE CONE ANGLE OF THE SPIRAL IS", F10.4)", sangle);
        return;
    }
    double pitch, turn;
    if (a1 == b1) {
        const double circ = 2.0 * a1 * PI1;
        const double p = std::atan(s / circ);
        turn = circ / std::cos(p);
        pitch = p * 180.0 * 0.31830989161357204;
    } else {
        // Elliptic cross-section: its perimeter is taken as that of the
        // circle whose diameter is the root mean square of the two axes,
        // and a turn rises by s along that perimeter.
        double hmaj, hmin;
        if (b1 > a1) {
            hmaj = 2.0 * b1;
            hmin = 2.0 * a1;
        } else {
            hmaj = 2.0 * a1;
            hmin = 2.0 * b1;
        }
        const double dia = std::sqrt((hmaj * hmaj + hmin * hmin) * 0.5);
        const double p = std::atan(s / (dia * PI1));
        turn = dia * PI1 / std::cos(p);
        pitch = p * 57.295780490442965;
    }
    rpt.put(R"(5X, "THE PITCH ANGLE IS", F10.4, /, 5X, "THE LENGTH OF WIRE/TURN IS", F10.4)", pitch,
            turn);
}

}  // namespace zuv::geometry
