// Near fields of currents set by hand on geometry built directly in the
// tables, against closed-form fields: the Hertzian dipole (a short segment
// with constant current, and a patch, which is a current element), the
// half-wave filament with sinusoidal current, ground images against the
// explicit mirrored sources, Faraday's law between the electric and the
// magnetic field, and the report lines and plot records of nfpat.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/allocate.hpp"
#include "fields/nearfield.hpp"
#include "matrix/efld.hpp"
#include "shared/fatal.hpp"
#include "shared/numeric.hpp"
#include "testutil.hpp"

namespace zuv::fields {
namespace {

using V3 = std::array<double, 3>;
using C3 = std::array<cplx, 3>;

constexpr double kK = 6.283185308;  // wavenumber with lengths in wavelengths
const double kEta = static_cast<double>(376.73f);
constexpr double kPi = 3.141592654;
const cplx kJ(0.0, 1.0);

double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 unit(const V3& a) {
    const double n = std::sqrt(dot(a, a));
    return {a[0] / n, a[1] / n, a[2] / n};
}
double cnorm(const C3& a) { return std::sqrt(std::norm(a[0]) + std::norm(a[1]) + std::norm(a[2])); }
double cdist(const C3& a, const C3& b) {
    return cnorm({a[0] - b[0], a[1] - b[1], a[2] - b[2]});
}

// Exact fields of a current element of moment m (A m) along unit u at c,
// observed at r (lengths in wavelengths, wavelength 1 m).
C3 dipole_e(const V3& r, const V3& c, const V3& u, cplx m) {
    const V3 d = sub(r, c);
    const double R = std::sqrt(dot(d, d));
    const V3 rh = {d[0] / R, d[1] / R, d[2] / R};
    const cplx c0 = kEta * m * std::exp(-kJ * kK * R) / (4.0 * kPi);
    const cplx a = kJ * kK / R + 1.0 / (R * R) - kJ / (kK * R * R * R);
    const cplx b = 2.0 / (R * R) - 2.0 * kJ / (kK * R * R * R);
    const double ct = dot(u, rh);
    C3 e;
    for (int i = 0; i < 3; ++i) e[i] = c0 * (b * ct * rh[i] + a * (ct * rh[i] - u[i]));
    return e;
}
C3 dipole_h(const V3& r, const V3& c, const V3& u, cplx m) {
    const V3 d = sub(r, c);
    const double R = std::sqrt(dot(d, d));
    const V3 x = cross(u, {d[0] / R, d[1] / R, d[2] / R});
    const cplx c0 = m * std::exp(-kJ * kK * R) / (4.0 * kPi) * (kJ * kK / R + 1.0 / (R * R));
    return {c0 * x[0], c0 * x[1], c0 * x[2]};
}

// A structure built in the tables, in wavelengths (wavelength 1 m).
struct Structure {
    test::StringRun sr;
    Run& run = sr.run;
    int nseg = 0, npat = 0;

    Structure(int maxseg, int maxpat) {
        driver::allocate(run, maxseg, maxpat);
        run.data.WAVELEN = 1.0;
        run.prog.KHDIST = 1.0e6;  // exact kernels everywhere unless a test asks otherwise
        run.gnd.NIMAGE = 1;
        run.gnd.GNDTYPE = 0;
    }
    // Segment centred at c along u, length s, radius a, current
    // A + B sin(2 pi s) + C cos(2 pi s).
    int segment(V3 c, V3 u, double s, double a, cplx A, cplx B = 0.0, cplx C = 0.0) {
        Data& d = run.data;
        const int i = ++nseg;
        d.NSEG = nseg;
        u = unit(u);
        d.X(i) = c[0];
        d.Y(i) = c[1];
        d.Z(i) = c[2];
        d.SI(i) = s;
        d.BI(i) = a;
        d.CAB(i) = u[0];
        d.SAB(i) = u[1];
        run.angl.SALP(i) = static_cast<float>(u[2]);
        d.ICON1(i) = 0;
        d.ICON2(i) = 0;
        Crnt& cr = run.crnt;
        cr.AIR(i) = A.real();
        cr.AII(i) = A.imag();
        cr.BIR(i) = B.real();
        cr.BII(i) = B.imag();
        cr.CIR(i) = C.real();
        cr.CII(i) = C.imag();
        return i;
    }
    // Patch at c with tangents t1, t2 and area.
    void patch(V3 c, V3 t1, V3 t2, double area) {
        Data& d = run.data;
        const int p = ++npat;
        d.NPAT = npat;
        const int k = d.NDIM + 1 - p;
        d.X(k) = c[0];
        d.Y(k) = c[1];
        d.Z(k) = c[2];
        d.BI(k) = area;
        d.T1X(k) = t1[0];
        d.T1Y(k) = t1[1];
        d.T1Z(k) = t1[2];
        d.T2X(k) = t2[0];
        d.T2Y(k) = t2[1];
        d.T2Z(k) = t2[2];
        run.angl.SALP(k) = 1.0f;
    }
    // The solved patch currents sit after the segment currents, three per
    // patch; set them once all segments are in place.
    void patch_current(int p, C3 J) {
        const long c = run.data.NSEG + 3L * p;
        run.crnt.CUR(c - 2) = J[0];
        run.crnt.CUR(c - 1) = J[1];
        run.crnt.CUR(c) = J[2];
    }
    C3 e(V3 r) {
        Eval ctx = run.eval();
        C3 f;
        nefld(run, ctx, r[0], r[1], r[2], f[0], f[1], f[2]);
        return f;
    }
    C3 h(V3 r) {
        Eval ctx = run.eval();
        C3 f;
        nhfld(run, ctx, r[0], r[1], r[2], f[0], f[1], f[2]);
        return f;
    }
    C3 hcurl(V3 r) {
        Eval ctx = run.eval();
        C3 f;
        nhfld_curl(run, ctx, r[0], r[1], r[2], f[0], f[1], f[2]);
        return f;
    }
};

void expect_close(const C3& got, const C3& want, double rel, const std::string& what) {
    EXPECT_LE(cdist(got, want), rel * cnorm(want))
        << what << ": got (" << got[0] << ", " << got[1] << ", " << got[2] << ") want (" << want[0]
        << ", " << want[1] << ", " << want[2] << ")";
}

const std::vector<V3> kPoints = {{0.3, 0.0, 0.0}, {0.2, -0.25, 0.4}, {-1.1, 0.7, -0.6},
                                 {0.0, 2.5, 1.0}, {0.05, 0.0, -3.0}, {4.0, 3.0, 2.0}};

// A short segment with constant current radiates as a current element of
// moment I S, near field included (error of order (S/R)^2 and (kS)^2),
// whether the kernel integrates the segment or lumps it beyond KHDIST.
TEST(NearField, ShortSegmentIsACurrentElement) {
    struct Case {
        V3 c, u;
        double khdist;
    } cases[] = {{{0, 0, 0}, {0, 0, 1}, 1.0e6},
                 {{0.1, -0.05, 0.2}, {1, 1, 1}, 1.0e6},
                 {{0.1, -0.05, 0.2}, {-0.3, 1, 0.2}, 0.0}};
    const double s = 0.001;
    const cplx I(0.8, -0.3);
    for (const Case& cs : cases) {
        Structure st(2, 0);
        st.run.prog.KHDIST = cs.khdist;
        st.segment(cs.c, cs.u, s, 1.0e-5, I);
        for (const V3& r : kPoints) {
            const V3 u = unit(cs.u);
            expect_close(st.e(r), dipole_e(r, cs.c, u, I * s), 2e-4, "E");
            expect_close(st.h(r), dipole_h(r, cs.c, u, I * s), 2e-4, "H");
        }
    }
}

// Far from the element the field is the far field times exp(-jkR)/R, with
// E = j eta k I S sin(theta) / (4 pi) along theta and H = E / eta along phi.
TEST(NearField, FarFromAShortDipoleTheFieldIsTheRadiationField) {
    Structure st(1, 0);
    const double s = 0.01;
    const cplx I(1.0, 0.0);
    st.segment({0, 0, 0}, {0, 0, 1}, s, 1.0e-4, I);
    const double R = 2000.0;  // 1/(kR) below 1e-4
    for (double thdeg : {30.0, 90.0, 140.0}) {
        const double th = thdeg * kPi / 180.0, ph = 0.4;
        const V3 r = {R * std::sin(th) * std::cos(ph), R * std::sin(th) * std::sin(ph), R * std::cos(th)};
        const V3 thetahat = {std::cos(th) * std::cos(ph), std::cos(th) * std::sin(ph), -std::sin(th)};
        const V3 phihat = {-std::sin(ph), std::cos(ph), 0.0};
        const cplx eth = kJ * kEta * kK * I * s * std::sin(th) / (4.0 * kPi) * std::exp(-kJ * kK * R) / R;
        const C3 e = st.e(r), h = st.h(r);
        C3 ewant, hwant;
        for (int i = 0; i < 3; ++i) {
            ewant[i] = eth * thetahat[i];
            hwant[i] = eth / kEta * phihat[i];
        }
        expect_close(e, ewant, 5e-4, "E far");
        expect_close(h, hwant, 5e-4, "H far");
    }
}

// A half-wave filament carrying cos(2 pi s) (zero at both ends) has the
// closed-form field of the sinusoidal dipole: with R1, R2 the distances to
// the ends z = +h, -h (h = 1/4),
//   Ez = -j eta/(4 pi) (G1 + G2),  Erho = j eta/(4 pi rho) ((z-h) G1 + (z+h) G2),
//   Hphi = j/(4 pi rho) (exp(-jkR1) + exp(-jkR2)),  G = exp(-jkR)/R.
TEST(NearField, HalfWaveSinusoidalDipoleHasItsClosedFormField) {
    Structure st(1, 0);
    const cplx I0(0.6, 0.9);
    st.segment({0, 0, 0}, {0, 0, 1}, 0.5, 1.0e-6, 0.0, 0.0, I0);
    const double h = 0.25;
    for (const V3& r : std::vector<V3>{{0.05, 0.0, 0.0}, {0.1, 0.1, 0.2}, {-0.3, 0.2, 0.35}, {0.02, -0.01, -0.27},
                                       {1.5, -0.5, 0.7}}) {
        const double rho = std::hypot(r[0], r[1]);
        const double z = r[2];
        const double R1 = std::hypot(rho, z - h), R2 = std::hypot(rho, z + h);
        const cplx e1 = std::exp(-kJ * kK * R1), e2 = std::exp(-kJ * kK * R2);
        const cplx ez = -kJ * kEta / (4.0 * kPi) * I0 * (e1 / R1 + e2 / R2);
        const cplx erho = kJ * kEta / (4.0 * kPi * rho) * I0 * ((z - h) * e1 / R1 + (z + h) * e2 / R2);
        const cplx hphi = kJ / (4.0 * kPi * rho) * I0 * (e1 + e2);
        const double cx = r[0] / rho, cy = r[1] / rho;
        expect_close(st.e(r), {erho * cx, erho * cy, ez}, 1e-6, "E");
        expect_close(st.h(r), {-hphi * cy, hphi * cx, 0.0}, 1e-6, "H");
    }
}

// A patch carries its surface current as a current element of moment
// (area) J at its centre.  Two patches and a short segment together: each
// patch reads its own table position and its own three current entries
// after the segment currents.
TEST(NearField, PatchesAreCurrentElementsOfTheirArea) {
    for (int nseg : {0, 1}) {
        Structure st(1, 2);
        const V3 cs = {0.0, 0.0, -0.2}, us = {0, 1, 0};
        const cplx Is(0.4, 0.2);
        const double s = 0.001;
        if (nseg) st.segment(cs, us, s, 1.0e-5, Is);
        struct P {
            V3 c, t1, t2;
            double area;
            cplx a1, a2;
        } ps[] = {{{0.1, 0.2, 0.3}, unit({1, 1, 0}), unit({-1, 1, 0}), 0.01, {0.3, 0.1}, {-0.2, 0.5}},
                  {{-0.4, 0.0, 0.1}, unit({0, 1, 1}), unit({0, -1, 1}), 0.004, {-1.0, 0.0}, {0.0, 2.0}}};
        for (const P& p : ps) st.patch(p.c, p.t1, p.t2, p.area);
        for (int q = 0; q < 2; ++q) {
            C3 J;
            for (int i = 0; i < 3; ++i) J[i] = ps[q].a1 * ps[q].t1[i] + ps[q].a2 * ps[q].t2[i];
            st.patch_current(q + 1, J);
        }
        for (const V3& r : kPoints) {
            C3 ew{}, hw{};
            auto add = [&](const C3& e, const C3& h) {
                for (int i = 0; i < 3; ++i) {
                    ew[i] += e[i];
                    hw[i] += h[i];
                }
            };
            if (nseg) add(dipole_e(r, cs, us, Is * s), dipole_h(r, cs, us, Is * s));
            for (const P& p : ps) {
                add(dipole_e(r, p.c, p.t1, p.area * p.a1), dipole_h(r, p.c, p.t1, p.area * p.a1));
                add(dipole_e(r, p.c, p.t2, p.area * p.a2), dipole_h(r, p.c, p.t2, p.area * p.a2));
            }
            expect_close(st.e(r), ew, nseg ? 2e-4 : 1e-6, "E");
            expect_close(st.h(r), hw, nseg ? 2e-4 : 1e-6, "H");
        }
    }
}

// A mixed structure above z = 0: a tilted and a horizontal segment with all
// three current terms, and a tilted patch.  With `image`, the mirror image in
// z = 0 follows as explicit sources: positions and directions with z
// reversed, and the current reversed (so that horizontal currents flow the
// other way and vertical ones the same way).
void mixed_structure(Structure& st, bool image) {
    struct S {
        V3 c, u;
        double s;
        cplx A, B, C;
    } segs[] = {{{0.1, 0.0, 0.3}, unit({0.2, 0.1, 1.0}), 0.12, {1.0, 0.2}, {0.3, -0.4}, {-0.5, 0.1}},
                {{-0.2, 0.1, 0.15}, unit({1.0, 0.3, 0.0}), 0.08, {0.2, -0.7}, {0.0, 0.5}, {0.4, 0.4}}};
    const V3 pc = {0.3, -0.2, 0.25}, t1 = unit({1, 0, 0.5}), t2 = {0, 1, 0};
    const cplx a1(0.02, 0.01), a2(-0.03, 0.015);
    const int copies = image ? 2 : 1;
    for (int m = 0; m < copies; ++m) {
        const double sg = m == 0 ? 1.0 : -1.0;
        for (const S& q : segs)
            st.segment({q.c[0], q.c[1], sg * q.c[2]}, {q.u[0], q.u[1], sg * q.u[2]}, q.s, 0.002, sg * q.A,
                       sg * q.B, sg * q.C);
    }
    for (int m = 0; m < copies; ++m) {
        const double sg = m == 0 ? 1.0 : -1.0;
        st.patch({pc[0], pc[1], sg * pc[2]}, {t1[0], t1[1], sg * t1[2]}, {t2[0], t2[1], sg * t2[2]}, 0.003);
    }
    for (int m = 0; m < copies; ++m) {
        const double sg = m == 0 ? 1.0 : -1.0;
        C3 J;
        for (int i = 0; i < 3; ++i) J[i] = a1 * t1[i] + a2 * t2[i];
        st.patch_current(m + 1, {sg * J[0], sg * J[1], J[2]});
    }
}

const std::vector<V3> kUpperPoints = {{0.0, 0.0, 0.6}, {0.5, -0.3, 0.1}, {-0.7, 0.4, 1.3}, {1.5, 2.0, 0.4}};

// Over a perfect ground every source has its image: the field equals that
// of the structure together with its explicit mirror image in free space.
TEST(NearField, PerfectGroundImageIsTheMirroredStructure) {
    Structure ground(4, 2), twin(4, 2);
    mixed_structure(ground, false);
    ground.run.gnd.NIMAGE = 2;
    ground.run.gnd.GNDTYPE = 1;
    mixed_structure(twin, true);
    for (const V3& r : kUpperPoints) {
        expect_close(ground.e(r), twin.e(r), 1e-9, "E");
        expect_close(ground.h(r), twin.h(r), 1e-9, "H");
    }
}

// On a perfectly conducting ground the tangential electric field and the
// normal magnetic field vanish.
TEST(NearField, PerfectGroundBoundaryConditions) {
    Structure st(2, 1);
    mixed_structure(st, false);
    st.run.gnd.NIMAGE = 2;
    st.run.gnd.GNDTYPE = 1;
    for (const V3& r : std::vector<V3>{{0.0, 0.0, 0.0}, {0.4, -0.1, 0.0}, {-1.0, 0.8, 0.0}}) {
        const C3 e = st.e(r), h = st.h(r);
        EXPECT_LE(std::abs(e[0]) + std::abs(e[1]), 1e-10 * std::abs(e[2]));
        EXPECT_LE(std::abs(h[2]), 1e-10 * (std::abs(h[0]) + std::abs(h[1])));
    }
}

// Faraday's law: the curl of the electric field, by central differences,
// gives the magnetic field, H = j curl E / (omega mu), for wires and patches,
// with and without the ground image.  (Over a Sommerfeld ground nhfld takes
// exactly this way.)
TEST(NearField, CurlOfTheElectricFieldGivesTheMagneticField) {
    for (int nimage : {1, 2}) {
        Structure st(2, 1);
        mixed_structure(st, false);
        st.run.gnd.NIMAGE = nimage;
        st.run.gnd.GNDTYPE = 1;
        for (const V3& r : std::vector<V3>{{0.0, 0.0, 0.7}, {0.6, -0.4, 0.2}, {-0.6, 0.4, 1.3}}) {
            expect_close(st.hcurl(r), st.h(r), 5e-5, "H");
        }
    }
}

// A point inside a wire sees every source through that wire's radius as
// observation radius: on the axis of a lone segment the axial field is the
// field on its surface, and the radial field vanishes.  Where the point lies
// inside two wires, the first one decides.
TEST(NearField, PointInsideAWireUsesItsRadius) {
    const double a = 0.004;
    Structure one(1, 0);
    one.segment({0, 0, 0}, {0, 0, 1}, 0.1, a, {1.0, 0.5}, {0.2, 0.0}, {0.0, -0.3});
    for (double z : {0.0, 0.02, -0.05}) {  // the last point is at the end of the segment
        const C3 axis = one.e({0, 0, z}), surf = one.e({a, 0, z});
        EXPECT_EQ(axis[2], surf[2]);
        EXPECT_EQ(axis[0], 0.0);
        EXPECT_EQ(axis[1], 0.0);
    }
    // beyond 0.5001 of the length the point is outside: a filament field
    EXPECT_NE(one.e({0, 0, 0.0501})[2], one.e({a, 0, 0.0501})[2]);

    // Two parallel segments of different radii, both containing the point.
    auto pair = [&](bool thinFirst) {
        Structure st(2, 0);
        st.segment({thinFirst ? 0.0 : 0.001, 0, 0}, {0, 0, 1}, 0.1, thinFirst ? 0.003 : 0.006, 1.0);
        st.segment({thinFirst ? 0.001 : 0.0, 0, 0}, {0, 0, 1}, 0.1, thinFirst ? 0.006 : 0.003, 1.0);
        return st.e({0.0005, 0, 0.01});
    };
    const C3 thin = pair(true), thick = pair(false);
    // both sources seen with the thin wire's radius
    Structure ref(2, 0);
    Eval ctx = ref.run.eval();
    ctx.dataj.KHDIST = ref.run.prog.KHDIST;
    C3 want{};
    for (double xc : {0.0, 0.001}) {
        ctx.dataj.SRCLEN = 0.1;
        ctx.dataj.SRCRAD = xc == 0.0 ? 0.003 : 0.006;
        ctx.dataj.SRCX = xc;
        ctx.dataj.SRCY = ctx.dataj.SRCZ = 0.0;
        ctx.dataj.SRCCX = ctx.dataj.SRCCY = 0.0;
        ctx.dataj.SRCCZ = 1.0;
        matrix::efld(ctx, 0.0005, 0.0, 0.01, 0.003, 1);
        want[0] += ctx.dataj.ECONX;
        want[1] += ctx.dataj.ECONY;
        want[2] += ctx.dataj.ECONZ;
    }
    expect_close(thin, want, 1e-12, "first wire decides");
    EXPECT_GT(cdist(thin, thick), 1e-3 * cnorm(thin));
}

// The extended kernel treats each end of a source segment by the rule of
// the matrix fill: the extended end term at a free end, at a smooth
// continuation into a collinear segment of the same radius and at a
// vertical segment standing on the ground; the ordinary one at a bend, a
// change of radius or any other junction.  Each case against the field
// summed segment by segment with the end kinds it must get.
TEST(NearField, ExtendedKernelEndKindsFollowTheJunctions) {
    struct Case {
        const char* what;
        V3 u2;
        double a2;
        int icon1_1, icon2_1, icon1_2, icon2_2;  // connection codes
        bool ground;
        int k1[2], k2[2];  // end kinds of segments 1 and 2
    } cases[] = {
        {"collinear", {0, 0, 1}, 0.002, 0, 2, 1, 0, false, {1, 0}, {0, 1}},
        {"collinear, second reversed", {0, 0, -1}, 0.002, 0, -2, 0, -1, false, {1, 0}, {1, 0}},
        {"radius change", {0, 0, 1}, 0.003, 0, 2, 1, 0, false, {1, 2}, {2, 1}},
        {"bend", {0.5, 0, 0.866}, 0.002, 0, 2, 1, 0, false, {1, 2}, {2, 1}},
        {"one-sided join", {0, 0, 1}, 0.002, 0, 2, 0, 0, false, {1, 2}, {1, 1}},
        {"on the ground", {0, 0, 1}, 0.002, 1, 2, 1, 0, true, {0, 0}, {0, 1}},
    };
    for (const Case& cs : cases) {
        Structure st(2, 0);
        st.run.prog.EXTKERNEL = 1;
        const double s = 0.05;
        st.segment({0, 0, 0.025}, {0, 0, 1}, s, 0.002, {1.0, 0.3}, {0.2, 0.1}, {-0.4, 0.0});
        const V3 u2 = unit(cs.u2);
        const double sg = cs.u2[2] < 0 ? -1.0 : 1.0;  // a reversed segment starts at its far end
        st.segment({0.5 * s * u2[0] * sg, 0, 0.05 + 0.5 * s * u2[2] * sg}, u2, s, cs.a2, {0.7, -0.2},
                   {0.0, 0.3}, {0.1, 0.1});
        Data& d = st.run.data;
        d.ICON1(1) = cs.icon1_1;
        d.ICON2(1) = cs.icon2_1;
        d.ICON1(2) = cs.icon1_2;
        d.ICON2(2) = cs.icon2_2;
        if (cs.ground) {
            st.run.gnd.NIMAGE = 2;
            st.run.gnd.GNDTYPE = 1;
        }
        const V3 r = {0.004, 0.001, 0.052};
        Eval ctx = st.run.eval();
        ctx.dataj.KHDIST = st.run.prog.KHDIST;
        ctx.dataj.EXTKERNEL = 1;
        C3 want{};
        for (int i = 1; i <= 2; ++i) {
            Dataj& dj = ctx.dataj;
            dj.SRCLEN = d.SI(i);
            dj.SRCRAD = d.BI(i);
            dj.SRCX = d.X(i);
            dj.SRCY = d.Y(i);
            dj.SRCZ = d.Z(i);
            dj.SRCCX = d.CAB(i);
            dj.SRCCY = d.SAB(i);
            dj.SRCCZ = st.run.angl.SALP(i);
            dj.ENDKIND1 = i == 1 ? cs.k1[0] : cs.k2[0];
            dj.ENDKIND2 = i == 1 ? cs.k1[1] : cs.k2[1];
            matrix::efld(ctx, r[0], r[1], r[2], 0.0, 1);
            const Crnt& c = st.run.crnt;
            const cplx A(c.AIR(i), c.AII(i)), B(c.BIR(i), c.BII(i)), C(c.CIR(i), c.CII(i));
            want[0] += A * dj.ECONX + B * dj.ESINX + C * dj.ECOSX;
            want[1] += A * dj.ECONY + B * dj.ESINY + C * dj.ECOSY;
            want[2] += A * dj.ECONZ + B * dj.ESINZ + C * dj.ECOSZ;
        }
        expect_close(st.e(r), want, 1e-13, cs.what);
    }
}

// Sets a near-field request on the run.
void request(Run& run, int mode, int kind, V3 first, V3 step, std::array<int, 3> n) {
    Fpat& f = run.fpat;
    f.NEARMODE = mode;
    f.NEARKIND = kind;
    f.NEARX = first[0];
    f.NEARY = first[1];
    f.NEARZ = first[2];
    f.NEARDX = step[0];
    f.NEARDY = step[1];
    f.NEARDZ = step[2];
    f.NNEARX = n[0];
    f.NNEARY = n[1];
    f.NNEARZ = n[2];
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream is(text);
    for (std::string l; std::getline(is, l);) out.push_back(l);
    return out;
}

// The data line of a point, formatted independently of the report writer.
std::string data_line(const V3& p, const C3& f) {
    char buf[256];
    int n = std::snprintf(buf, sizeof buf, "  ");
    for (double c : p) n += std::snprintf(buf + n, sizeof buf - n, "  %9.4f", c);
    n += std::snprintf(buf + n, sizeof buf - n, " ");
    for (const cplx& v : f) n += std::snprintf(buf + n, sizeof buf - n, "   %11.4E  %7.2f", std::abs(v), cang(v));
    return buf;
}

const char* const kElectricTitle[] = {
    "",
    "",
    "",
    "                                   - - - NEAR ELECTRIC FIELDS - - -",
    "",
    "            -  LOCATION  -                     -  EX  -               -  EY  -               -  EZ  -",
    "        X          Y          Z          MAGNITUDE   PHASE      MAGNITUDE   PHASE      MAGNITUDE   PHASE",
    "      METERS     METERS     METERS        VOLTS/M   DEGREES      VOLTS/M   DEGREES      VOLTS/M   DEGREES",
};
const char* const kMagneticTitle[] = {
    "",
    "",
    "",
    "                                   - - - NEAR MAGNETIC FIELDS - - -",
    "",
    "            -  LOCATION  -                     -  HX  -               -  HY  -               -  HZ  -",
    "        X          Y          Z          MAGNITUDE   PHASE      MAGNITUDE   PHASE      MAGNITUDE   PHASE",
    "      METERS     METERS     METERS         AMPS/M   DEGREES       AMPS/M   DEGREES       AMPS/M   DEGREES",
};

// nfpat walks the grid with x fastest, then y, then z, each coordinate
// stepped from its first value; points are in metres and the fields are
// evaluated at the point in wavelengths.
TEST(NearFieldReport, RectangularGridLinesInOrder) {
    for (int kind : {0, 1}) {
        Structure st(1, 0);
        st.segment({0, 0, 0}, {0, 0, 1}, 0.1, 0.001, {1.0, 0.5}, {0.1, 0.0}, {0.0, -0.2});
        st.run.data.WAVELEN = 2.0;
        request(st.run, 0, kind, {0.5, -1.0, 0.25}, {0.5, 0.75, 1.0}, {3, 2, 2});
        nfpat(st.run);
        const auto got = lines(st.sr.report.str());
        const char* const* title = kind == 1 ? kMagneticTitle : kElectricTitle;
        ASSERT_EQ(got.size(), 8u + 12u);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], title[i]) << i;
        int k = 8;
        for (double z : {0.25, 1.25})
            for (double y : {-1.0, -0.25})
                for (double x : {0.5, 1.0, 1.5}) {
                    const V3 w = {x / 2.0, y / 2.0, z / 2.0};
                    EXPECT_EQ(got[k++], data_line({x, y, z}, kind == 1 ? st.h(w) : st.e(w)));
                }
    }
}

// On a spherical grid the first coordinate is r, the second phi and the
// third theta (degrees); theta = 0 puts every phi on the z axis.
TEST(NearFieldReport, SphericalGridPoints) {
    Structure st(1, 0);
    st.segment({0, 0, 0}, {1, 0, 0}, 0.1, 0.001, 1.0);
    request(st.run, 1, 0, {2.0, 0.0, 0.0}, {0.0, 90.0, 90.0}, {1, 2, 2});
    nfpat(st.run);
    const auto got = lines(st.sr.report.str());
    ASSERT_EQ(got.size(), 12u);
    int k = 8;
    for (double th : {0.0, 90.0})
        for (double ph : {0.0, 90.0}) {
            const double t = th * 0.01745329252, f = ph * 0.01745329252;
            const V3 p = {2.0 * std::sin(t) * std::cos(f), 2.0 * std::sin(t) * std::sin(f), 2.0 * std::cos(t)};
            EXPECT_EQ(got[k++], data_line(p, st.e(p)));
        }
    for (int i : {8, 9}) EXPECT_EQ(got[i].substr(7, 28), "0.0000     0.0000     2.0000") << got[i];
}

// A Sommerfeld ground of a nearly perfect conductor: its correction grid is
// zero (the quasi-static image is then the whole reflected field), and the
// Norton fields beyond the grid reduce to that image too.  Near fields, the
// electric one and the magnetic one taken as its curl, must be those of the
// perfect ground, near the sources (grid) and far from them (Norton); the
// report prints them.
TEST(NearField, SommerfeldGroundOfAPerfectConductorGivesThePerfectImage) {
    const cplx eps(1.0e12, -1.0e12);
    Structure som(2, 1), pec(2, 1);
    mixed_structure(som, false);
    mixed_structure(pec, false);
    pec.run.gnd.NIMAGE = 2;
    pec.run.gnd.GNDTYPE = 1;
    zuv::Run& r = som.run;
    r.gnd.NIMAGE = 2;
    r.gnd.GNDTYPE = 2;
    r.gnd.ZSURF = 1.0 / std::sqrt(eps);
    r.gnd.FRATIO = (eps - 1.0) / (eps + 1.0);
    r.gwav.GWU = r.gnd.ZSURF;
    r.gwav.GWU2 = r.gnd.ZSURF * r.gnd.ZSURF;
    test::grid_layout(r.ggrid, eps);
    for (const V3& p : kUpperPoints) {
        expect_close(som.e(p), pec.e(p), 1e-5, "E");
        expect_close(som.h(p), pec.h(p), 5e-5, "H");
    }
    for (int kind : {0, 1}) {
        request(r, 0, kind, {0.5, 0, 0.5}, {0, 0, 0}, {1, 1, 1});
        nfpat(r);
    }
    EXPECT_NE(som.sr.report.str().find("NEAR ELECTRIC FIELDS"), std::string::npos);
    EXPECT_NE(som.sr.report.str().find("NEAR MAGNETIC FIELDS"), std::string::npos);
}

// Values of a plot record, re-read: reals and "(re,im)" pairs.
std::vector<double> reread(const std::string& rec) {
    std::vector<double> v;
    std::string t = rec;
    for (char& c : t)
        if (c == '(' || c == ')' || c == ',') c = ' ';
    std::istringstream is(t);
    for (double x; is >> x;) v.push_back(x);
    return v;
}

// Plot records of near fields: one per point, right after its line, with
// the abscissa chosen by PLOTSEL4 and the components by PLOTSEL2/PLOTSEL3;
// the values re-read exactly to the computed ones.
TEST(NearFieldReport, PlotRecordsCarryTheChosenComponents) {
    struct Case {
        int sel1, sel2, sel3, sel4;
        int items;  // items per record (a complex value is one), 0 = no record
    } cases[] = {{2, 2, 4, 3, 7}, {2, 2, 1, 0, 3}, {2, 2, 2, 2, 3}, {2, 2, 3, 5, 3}, {2, 1, 4, 1, 4},
                 {2, 1, 1, 2, 2}, {2, 1, 3, 3, 2}, {2, 3, 1, 0, 0}, {2, 1, 5, 0, 0}, {2, 2, 0, 0, 0},
                 {1, 2, 4, 0, 0}, {3, 1, 1, 1, 0}, {0, 1, 1, 1, 0}};
    for (const Case& cs : cases) {
        for (int kind : {0, 1}) {
            Structure st(1, 0);
            st.segment({0, 0, 0}, {0, 1, 1}, 0.1, 0.001, {1.0, -0.5}, {0.1, 0.3}, {0.2, -0.2});
            request(st.run, 0, kind, {0.3, -0.2, 0.1}, {0.25, 0.0, 0.5}, {2, 1, 2});
            auto file = std::make_unique<std::ostringstream>();
            std::ostringstream* plotText = file.get();
            st.run.plot.file = std::move(file);
            st.run.plot.PLOTSEL1 = cs.sel1;
            st.run.plot.PLOTSEL2 = cs.sel2;
            st.run.plot.PLOTSEL3 = cs.sel3;
            st.run.plot.PLOTSEL4 = cs.sel4;
            nfpat(st.run);
            const auto recs = lines(plotText->str());
            if (cs.items == 0) {
                EXPECT_TRUE(recs.empty()) << cs.sel1 << cs.sel2 << cs.sel3 << cs.sel4;
                continue;
            }
            ASSERT_EQ(recs.size(), 4u);
            int k = 0;
            for (double z : {0.1, 0.6})
                for (double x : {0.3, 0.55}) {
                    const V3 p = {x, -0.2, z};
                    const C3 f = kind == 1 ? st.h(p) : st.e(p);
                    std::vector<double> want = {cs.sel4 == 2 ? p[1] : cs.sel4 == 3 ? p[2] : p[0]};
                    for (int c = 0; c < 3; ++c) {
                        if (cs.sel3 != 4 && c != cs.sel3 - 1) continue;
                        if (cs.sel2 == 2) {
                            want.push_back(std::abs(f[c]));
                            want.push_back(cang(f[c]));
                        } else {
                            want.push_back(f[c].real());
                            want.push_back(f[c].imag());
                        }
                    }
                    const std::vector<double> got = reread(recs[k]);
                    EXPECT_EQ(got, want) << recs[k];
                    // complex values are written as one "(re,im)" item
                    const long parens = std::count(recs[k].begin(), recs[k].end(), '(');
                    EXPECT_EQ(parens, cs.sel2 == 1 ? cs.items - 1 : 0);
                    EXPECT_EQ(static_cast<long>(want.size()) - parens, cs.items);
                    ++k;
                }
        }
    }
}

}  // namespace
}  // namespace zuv::fields
