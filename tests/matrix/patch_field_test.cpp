// Patch field kernels against fields computed independently from the
// elementary-current formulas (patch_ref.hpp), and the ground images against
// the fields of the mirrored sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "matrix/cmpatch.hpp"
#include "matrix/patchfld.hpp"
#include "patch_ref.hpp"

namespace zuv::matrix {
namespace {

using namespace zuv::patchref;

struct Field {
    Gnd gnd;
    Eval ev;
    Field() { ev.gnd = &gnd; }
    void free_space() {
        gnd.NIMAGE = 1;
        gnd.GNDTYPE = 0;
    }
    void perfect() {
        gnd.NIMAGE = 2;
        gnd.GNDTYPE = 1;
    }
    void finite(cplx zs) {
        gnd.NIMAGE = 2;
        gnd.GNDTYPE = 0;
        gnd.ZSURF = zs;
        gnd.NRADIAL = 0;
    }
    void wire(V3 c, V3 u, double s) {
        Dataj& d = ev.dataj;
        d.SRCLEN = s;
        d.SRCRAD = 0.001;
        d.SRCX = c[0]; d.SRCY = c[1]; d.SRCZ = c[2];
        d.SRCCX = u[0]; d.SRCCY = u[1]; d.SRCCZ = u[2];
    }
    void patch(V3 c, V3 t1, V3 t2, double area) {
        Dataj& d = ev.dataj;
        d.SRCLEN = area;
        d.SRCX = c[0]; d.SRCY = c[1]; d.SRCZ = c[2];
        d.SRCCX = t1[0]; d.SRCCY = t1[1]; d.SRCCZ = t1[2];
        d.SRCT2X = t2[0]; d.SRCT2Y = t2[1]; d.SRCT2Z = t2[2];
    }
    C3 con() const { return {ev.dataj.ECONX, ev.dataj.ECONY, ev.dataj.ECONZ}; }
    C3 sin() const { return {ev.dataj.ESINX, ev.dataj.ESINY, ev.dataj.ESINZ}; }
    C3 cos() const { return {ev.dataj.ECOSX, ev.dataj.ECOSY, ev.dataj.ECOSZ}; }
    void hsfld_at(V3 r) { hsfld(ev, r[0], r[1], r[2], 0.0); }
};

// The three unit current distributions of a segment.
const std::function<cplx(double)> kConst = [](double) { return cplx(1.0); };
const std::function<cplx(double)> kSine = [](double s) { return cplx(std::sin(kK * s)); };
const std::function<cplx(double)> kCosine = [](double s) { return cplx(std::cos(kK * s)); };

// Field of a segment with its image over perfect ground (the mirrored
// segment carrying the mirrored current).
C3 wire_with_image(V3 r, V3 c, V3 u, double s, const std::function<cplx(double)>& cur) {
    C3 direct = wire_field(r, c, u, s, cur);
    C3 image{};
    integrate1d(-0.5 * s, 0.5 * s, 2000, [&](double sp, double w) {
        const V3 rs = mirror_point(add(c, scale(u, sp)));
        image = cadd(image, cscale(h_element(r, rs, mirror_current(u)), cur(sp) * w));
    });
    return cadd(direct, image);
}

void expect_close(const C3& got, const C3& want, double rel, const std::string& what) {
    EXPECT_LE(cdist(got, want), rel * cnorm(want) + 1e-300)
        << what << ": got (" << got[0] << ", " << got[1] << ", " << got[2] << ") want ("
        << want[0] << ", " << want[1] << ", " << want[2] << ")";
}

struct WireCase {
    const char* name;
    V3 c, u;
    double s;
    V3 r;
};

// Observation points broadside, oblique, close to the wire, inside the axial
// extent very near the axis (the general formulas with z2 < 1e-7), and on the
// extension of the axis beyond either end (the near-axis expansion).
const WireCase kWireCases[] = {
    {"broadside", {0, 0, 0}, {0, 0, 1}, 0.1, {0.05, 0.02, 0.03}},
    {"oblique", {0.1, -0.2, 0.3}, unit({1, 2, 2}), 0.08, {0.4, -0.1, 0.1}},
    {"close", {0, 0, 0.2}, {1, 0, 0}, 0.1, {0.01, 0.003, 0.2}},
    {"inside near axis", {0, 0, 0}, {0, 0, 1}, 0.1, {1e-4, 0, 0.02}},
    {"long, far", {0, 0, 0}, unit({0, 1, 1}), 0.25, {0.3, -0.4, 0.2}},
    {"axis beyond end 2", {0, 0, 0}, {0, 0, 1}, 0.1, {1e-6, 0, 0.12}},
    {"axis beyond end 1", {0.2, 0.1, 0}, unit({1, 1, 0}), 0.1,
     add({0.2, 0.1, 0}, add(scale(unit({1, 1, 0}), -0.09), {0, 0, 2e-6}))},
};

TEST(PatchField, WireMagneticFieldMatchesBiotSavart) {
    Field f;
    f.free_space();
    for (const WireCase& wc : kWireCases) {
        f.wire(wc.c, wc.u, wc.s);
        f.hsfld_at(wc.r);
        expect_close(f.con(), wire_field(wc.r, wc.c, wc.u, wc.s, kConst), 2e-4,
                     std::string(wc.name) + " constant");
        expect_close(f.sin(), wire_field(wc.r, wc.c, wc.u, wc.s, kSine), 2e-4,
                     std::string(wc.name) + " sine");
        expect_close(f.cos(), wire_field(wc.r, wc.c, wc.u, wc.s, kCosine), 2e-4,
                     std::string(wc.name) + " cosine");
    }
    EXPECT_TRUE(f.ev.steplim.empty());
}

TEST(PatchField, WireOnItsOwnAxisGivesNoField) {
    Field f;
    f.free_space();
    f.wire({0, 0, 0}, {0, 0, 1}, 0.1);
    f.hsfld_at({0, 0, 0.3});
    EXPECT_EQ(cnorm(f.con()) + cnorm(f.sin()) + cnorm(f.cos()), 0.0);
}

// A small square patch with tangents not aligned with the axes.
const V3 kT1 = unit({1, 2, -1});
const V3 kT2 = unit(cross(unit({2, -1, 1}), kT1));  // orthogonal to kT1
constexpr double kSide = 0.004;
const V3 kPc{0.1, -0.05, 0.2};

struct GroundWireCase {
    const char* name;
    V3 c, u;
    double s;
    V3 r;
};

const GroundWireCase kGroundWireCases[] = {
    {"vertical", {0, 0, 0.1}, {0, 0, 1}, 0.1, {0.15, 0.05, 0.12}},
    {"horizontal", {0, 0, 0.05}, {1, 0, 0}, 0.1, {0.02, 0.1, 0.2}},
    {"oblique", {0.1, 0.1, 0.2}, unit({1, -1, 2}), 0.08, {-0.1, 0.2, 0.05}},
};

TEST(PatchField, WireImageOverPerfectGroundIsTheMirroredWire) {
    for (int model = 0; model < 2; ++model) {  // perfect ground; finite with ZSURF = 0
        Field f;
        if (model == 0) f.perfect(); else f.finite(0.0);
        for (const GroundWireCase& gc : kGroundWireCases) {
            f.wire(gc.c, gc.u, gc.s);
            f.hsfld_at(gc.r);
            const std::string what = std::string(gc.name) + (model ? " ZSURF=0" : " perfect");
            expect_close(f.con(), wire_with_image(gc.r, gc.c, gc.u, gc.s, kConst), 2e-4,
                         what + " constant");
            expect_close(f.sin(), wire_with_image(gc.r, gc.c, gc.u, gc.s, kSine), 2e-4,
                         what + " sine");
            expect_close(f.cos(), wire_with_image(gc.r, gc.c, gc.u, gc.s, kCosine), 2e-4,
                         what + " cosine");
        }
    }
}

TEST(PatchField, PointAboveVerticalWireOverGroundHasNoField) {
    for (int model = 0; model < 2; ++model) {
        Field f;
        if (model == 0) f.perfect(); else f.finite({0.2, 0.05});
        f.wire({0.3, -0.1, 0.2}, {0, 0, 1}, 0.1);
        f.hsfld_at({0.3, -0.1, 0.6});
        EXPECT_EQ(cnorm(f.con()) + cnorm(f.sin()) + cnorm(f.cos()), 0.0) << model;
    }
}

// Directly above the source the incidence is normal: both polarizations are
// reflected with (1 - Z)/(1 + Z), so the image field is that multiple of the
// perfect-ground image.
const cplx kZs{0.3, 0.1};
const cplx kGamma = (1.0 - kZs) / (1.0 + kZs);

TEST(PatchField, WireImageAtNormalIncidenceScalesWithReflectionCoefficient) {
    const V3 c{0.2, 0.3, 0.1}, u{1, 0, 0}, r{0.2, 0.3, 0.35};
    Field fs, fp, ff;
    fs.free_space();
    fp.perfect();
    ff.finite(kZs);
    for (Field* f : {&fs, &fp, &ff}) {
        f->wire(c, u, 0.1);
        f->hsfld_at(r);
    }
    auto want = [&](C3 d, C3 p) { return cadd(d, cscale(cadd(p, cscale(d, -1.0)), kGamma)); };
    expect_close(ff.con(), want(fs.con(), fp.con()), 1e-12, "constant");
    expect_close(ff.sin(), want(fs.sin(), fp.sin()), 1e-12, "sine");
    expect_close(ff.cos(), want(fs.cos(), fp.cos()), 1e-12, "cosine");
}

// On the surface of a perfect ground the normal magnetic field and the
// tangential electric field vanish, and the tangential magnetic field and
// the normal electric field are twice those of the source alone.
TEST(PatchField, PerfectGroundBoundaryConditionsOnThePlane) {
    const V3 on{0.12, -0.07, 0.0};
    auto doubled_tangential = [](C3 d) { return C3{2.0 * d[0], 2.0 * d[1], 0.0}; };
    auto doubled_normal = [](C3 d) { return C3{0.0, 0.0, 2.0 * d[2]}; };
    Field fs, fp;
    fs.free_space();
    fp.perfect();
    for (Field* f : {&fs, &fp}) {
        f->wire({0.05, 0.02, 0.1}, unit({1, -2, 1}), 0.1);
        f->hsfld_at(on);
    }
    expect_close(fp.con(), doubled_tangential(fs.con()), 1e-12, "wire H constant");
    expect_close(fp.sin(), doubled_tangential(fs.sin()), 1e-12, "wire H sine");
    expect_close(fp.cos(), doubled_tangential(fs.cos()), 1e-12, "wire H cosine");
    for (Field* f : {&fs, &fp}) {
        f->patch(kPc, kT1, kT2, 0.01);
        hintg(f->ev, on[0], on[1], on[2]);
    }
    expect_close(fp.con(), doubled_tangential(fs.con()), 1e-12, "patch H t1");
    expect_close(fp.sin(), doubled_tangential(fs.sin()), 1e-12, "patch H t2");
    fp.ev.dataj.PGNDFLAG = 1;
    unere(fp.ev, on[0], on[1], on[2]);
    const C3 d1 = fp.con(), d2 = fp.sin();
    fp.ev.dataj.PGNDFLAG = 2;
    unere(fp.ev, on[0], on[1], on[2]);
    expect_close(cadd(d1, fp.con()), doubled_normal(d1), 1e-12, "patch E t1");
    expect_close(cadd(d2, fp.sin()), doubled_normal(d2), 1e-12, "patch E t2");
}

const V3 kObs[] = {
    {0.18, -0.02, 0.24}, {0.1, -0.05, 0.45}, {-0.6, 0.3, 0.0}, {0.1 + 0.3, -0.05 - 0.3, 0.2},
};

double unit_weight(double, double) { return 1.0; }

TEST(PatchField, PatchFieldsMatchIntegratedUniformCurrent) {
    Field f;
    f.free_space();
    f.patch(kPc, kT1, kT2, kSide * kSide);
    for (const V3& r : kObs) {
        const std::string at = std::to_string(r[0]) + "," + std::to_string(r[1]);
        f.ev.dataj.PGNDFLAG = 1;
        unere(f.ev, r[0], r[1], r[2]);
        expect_close(f.con(), square_field(r, kPc, kT1, kT2, kSide, kT1, true, unit_weight), 1e-3,
                     "E t1 at " + at);
        expect_close(f.sin(), square_field(r, kPc, kT1, kT2, kSide, kT2, true, unit_weight), 1e-3,
                     "E t2 at " + at);
        hintg(f.ev, r[0], r[1], r[2]);
        expect_close(f.con(), square_field(r, kPc, kT1, kT2, kSide, kT1, false, unit_weight), 1e-3,
                     "H t1 at " + at);
        expect_close(f.sin(), square_field(r, kPc, kT1, kT2, kSide, kT2, false, unit_weight), 1e-3,
                     "H t2 at " + at);
    }
}

TEST(PatchField, PatchAtItsOwnCentreGivesNoField) {
    Field f;
    f.free_space();
    f.patch(kPc, kT1, kT2, 0.01);
    unere(f.ev, kPc[0], kPc[1], kPc[2]);
    EXPECT_EQ(cnorm(f.con()) + cnorm(f.sin()), 0.0);
    hintg(f.ev, kPc[0], kPc[1], kPc[2]);
    EXPECT_EQ(cnorm(f.con()) + cnorm(f.sin()), 0.0);
}

// Image passes of unere (PGNDFLAG = 2) and the image part of hintg: over
// perfect ground, and over a finite ground with ZSURF = 0, the field of the
// mirrored current element; at normal incidence over a finite ground that
// field times (1 - Z)/(1 + Z).
TEST(PatchField, PatchImagesAreTheMirroredCurrents) {
    const double area = kSide * kSide;
    const V3 obs[] = {{0.15, -0.02, 0.05}, {-0.3, 0.2, 0.4}};
    for (int model = 0; model < 2; ++model) {
        Field f, fs;
        if (model == 0) f.perfect(); else f.finite(0.0);
        fs.free_space();
        f.patch(kPc, kT1, kT2, area);
        fs.patch(kPc, kT1, kT2, area);
        for (const V3& r : obs) {
            const V3 im = mirror_point(kPc);
            const std::string what = model ? "ZSURF=0" : "perfect";
            f.ev.dataj.PGNDFLAG = 2;
            unere(f.ev, r[0], r[1], r[2]);
            expect_close(f.con(), e_element(r, im, scale(mirror_current(kT1), area)), 1e-6,
                         what + " E t1");
            expect_close(f.sin(), e_element(r, im, scale(mirror_current(kT2), area)), 1e-6,
                         what + " E t2");
            hintg(f.ev, r[0], r[1], r[2]);
            hintg(fs.ev, r[0], r[1], r[2]);
            expect_close(f.con(), cadd(fs.con(), h_element(r, im, scale(mirror_current(kT1), area))),
                         1e-9, what + " H t1");
            expect_close(f.sin(), cadd(fs.sin(), h_element(r, im, scale(mirror_current(kT2), area))),
                         1e-9, what + " H t2");
        }
    }
    // normal incidence
    const V3 above{kPc[0], kPc[1], 0.5};
    Field fp, ff, fs;
    fp.perfect();
    ff.finite(kZs);
    fs.free_space();
    for (Field* f : {&fp, &ff, &fs}) {
        f->patch(kPc, kT1, kT2, area);
        f->ev.dataj.PGNDFLAG = 2;
    }
    unere(fp.ev, above[0], above[1], above[2]);
    unere(ff.ev, above[0], above[1], above[2]);
    expect_close(ff.con(), cscale(fp.con(), kGamma), 1e-12, "E t1 normal incidence");
    expect_close(ff.sin(), cscale(fp.sin(), kGamma), 1e-12, "E t2 normal incidence");
    for (Field* f : {&fp, &ff, &fs}) hintg(f->ev, above[0], above[1], above[2]);
    auto img = [&](C3 total) { return cadd(total, cscale(fs.con(), -1.0)); };
    expect_close(img(ff.con()), cscale(img(fp.con()), kGamma), 1e-12, "H t1 normal incidence");
}

// Oblique incidence on a finite ground.  The field of a vertical current lies
// in the plane of incidence (electric) or across it (magnetic): the image is
// the perfect-ground image times the TM Fresnel coefficient.  A horizontal
// current seen in the plane across it through its centre has its electric
// field across and its magnetic field in the plane of incidence: the image
// is the perfect-ground image times -Gamma_TE.  (With the relative
// permittivity eps = 1/Z^2; Gamma_TE = -1 and Gamma_TM = +1 for a perfect
// conductor.)
cplx gamma_te(double cth, cplx eps) {
    const cplx w = std::sqrt(eps - (1.0 - cth * cth));
    return (cth - w) / (cth + w);
}
cplx gamma_tm(double cth, cplx eps) {
    const cplx w = std::sqrt(eps - (1.0 - cth * cth));
    return (eps * cth - w) / (eps * cth + w);
}

TEST(PatchField, FiniteGroundImagesFollowFresnelCoefficients) {
    const cplx eps = 1.0 / (kZs * kZs);
    const V3 src{0.1, 0.2, 0.15};
    struct Case {
        V3 cur, obs;
        bool tm;
    };
    const Case cases[] = {
        {{0, 0, 1}, {0.4, -0.1, 0.3}, true},
        {{1, 0, 0}, {0.1, 0.6, 0.05}, false},
    };
    for (const Case& c : cases) {
        const V3 im = mirror_point(src);
        const V3 ray = sub(c.obs, im);
        const double cth = ray[2] / norm(ray);
        const cplx fac = c.tm ? gamma_tm(cth, eps) : -gamma_te(cth, eps);
        const char* what = c.tm ? "vertical current" : "horizontal current";
        Field fs, fp, ff;
        fs.free_space();
        fp.perfect();
        ff.finite(kZs);
        const V3 other = c.tm ? V3{1, 0, 0} : V3{0, 1, 0};
        for (Field* f : {&fs, &fp, &ff}) {
            f->patch(src, c.cur, other, 0.01);
            f->ev.dataj.PGNDFLAG = 2;
        }
        unere(fp.ev, c.obs[0], c.obs[1], c.obs[2]);
        unere(ff.ev, c.obs[0], c.obs[1], c.obs[2]);
        expect_close(ff.con(), cscale(fp.con(), fac), 1e-12, std::string(what) + " E");
        for (Field* f : {&fs, &fp, &ff}) hintg(f->ev, c.obs[0], c.obs[1], c.obs[2]);
        auto img = [&](C3 total) { return cadd(total, cscale(fs.con(), -1.0)); };
        expect_close(img(ff.con()), cscale(img(fp.con()), fac), 1e-12, std::string(what) + " H");
        for (Field* f : {&fs, &fp, &ff}) {
            f->wire(src, c.cur, 0.1);
            f->hsfld_at(c.obs);
        }
        expect_close(img(ff.con()), cscale(img(fp.con()), fac), 1e-12, std::string(what) + " wire H");
        auto imgs = [&](C3 total) { return cadd(total, cscale(fs.sin(), -1.0)); };
        expect_close(imgs(ff.sin()), cscale(imgs(fp.sin()), fac), 1e-12,
                     std::string(what) + " wire H sine");
    }
}

// pcint: the junction patch is the first quarter of a divided patch; the
// wire ends at its corner shared with the other three quarters.
struct Junction {
    V3 conn{0.1, 0.2, 0.15};  // connection point
    V3 t1 = unit({1, 1, 0});
    V3 t2 = unit({-1, 1, 1});
    V3 n = cross(t1, t2);
    double d = 0.05;           // half the side of a quarter patch
    V3 quarter(int q) const {  // centres of the four quarters, in their order
        const double a[4] = {1, -1, -1, 1}, b[4] = {1, 1, -1, -1};
        return add(conn, add(scale(t1, a[q] * d), scale(t2, b[q] * d)));
    }
    // bilinear weight of quarter q at (s1, s2) from the connection point
    double weight(int q, double s1, double s2) const {
        const double a[4] = {1, -1, -1, 1}, b[4] = {1, 1, -1, -1};
        return (d + a[q] * s1) * (d + b[q] * s2) / (4.0 * d * d);
    }
};

TEST(PatchField, JunctionIntegralSpreadsQuarterCurrentsBilinearly) {
    Junction jn;
    Field f;
    f.free_space();
    f.patch(jn.quarter(0), jn.t1, jn.t2, 4.0 * jn.d * jn.d);
    f.ev.dataj.PGNDFLAG = 1;
    const V3 r = add(jn.conn, add(scale(jn.n, 0.3), scale(jn.t2, 0.1)));
    const V3 dir = unit({0.3, -0.2, 1.0});
    Fixed<cplx, 9> e;
    pcint(f.ev, r[0], r[1], r[2], dir[0], dir[1], dir[2], e);
    EXPECT_EQ(f.ev.dataj.SRCLEN, 4.0 * jn.d * jn.d);
    EXPECT_EQ(f.ev.dataj.SRCX, jn.quarter(0)[0]);
    EXPECT_EQ(f.ev.dataj.SRCZ, jn.quarter(0)[2]);
    for (int q = 0; q < 4; ++q) {
        auto w = [&](double s1, double s2) { return jn.weight(q, s1, s2); };
        const C3 e1 = square_field(r, jn.conn, jn.t1, jn.t2, 4.0 * jn.d, jn.t1, true, w, 6);
        const C3 e2 = square_field(r, jn.conn, jn.t1, jn.t2, 4.0 * jn.d, jn.t2, true, w, 6);
        EXPECT_NEAR(std::abs(e(q + 1) - cdot(e1, dir)), 0.0, 3e-3 * cnorm(e1)) << "t1 quarter " << q;
        EXPECT_NEAR(std::abs(e(q + 5) - cdot(e2, dir)), 0.0, 3e-3 * cnorm(e2)) << "t2 quarter " << q;
    }
    // e(9): a unit current spreading radially from the connection point,
    // (s1 t1 + s2 t2) / (2 pi r^2), less its bilinear part, which takes the
    // values of the radial current at the four quarter centres:
    // (s1 t1 + s2 t2) / (4 pi d^2).
    auto radial = [&](double s1, double s2, double sk) {
        return sk * (1.0 / (2.0 * kPi * (s1 * s1 + s2 * s2)) - 1.0 / (4.0 * kPi * jn.d * jn.d));
    };
    const C3 r1 = square_field(r, jn.conn, jn.t1, jn.t2, 4.0 * jn.d, jn.t1, true,
                               [&](double s1, double s2) { return radial(s1, s2, s1); }, 6);
    const C3 r2 = square_field(r, jn.conn, jn.t1, jn.t2, 4.0 * jn.d, jn.t2, true,
                               [&](double s1, double s2) { return radial(s1, s2, s2); }, 6);
    // Seen from afar the two parts nearly cancel (their first moments are
    // 1.27 d^2 and -1.70 d^2 per unit current), and the 10 x 10 sub-cell
    // sum misses the bilinear part's moment by 1 %: the difference is
    // exact only to about 4 %.
    const cplx e9 = cdot(r1, dir) + cdot(r2, dir);
    EXPECT_NEAR(std::abs(e(9) - e9), 0.0, 0.06 * std::abs(e9));
}

TEST(PatchField, JunctionIntegralIsSymmetricAboutTheWire) {
    // A wire along the normal through the connection point: the normal field
    // of a t1 current is odd in s1 and even in s2, so the four quarters give
    // +, -, -, + of the same value (t2 currents: +, +, -, -).
    Junction jn;
    jn.t1 = {1, 0, 0};
    jn.t2 = {0, 1, 0};
    jn.n = {0, 0, 1};
    Field f;
    f.free_space();
    f.patch(jn.quarter(0), jn.t1, jn.t2, 4.0 * jn.d * jn.d);
    Fixed<cplx, 9> e;
    pcint(f.ev, jn.conn[0], jn.conn[1], jn.conn[2] + 0.04, 0, 0, 1, e);
    const double tol = 1e-9 * std::abs(e(1));
    EXPECT_GT(std::abs(e(1)), 0.0);
    EXPECT_NEAR(std::abs(e(2) + e(1)), 0.0, tol);
    EXPECT_NEAR(std::abs(e(3) + e(1)), 0.0, tol);
    EXPECT_NEAR(std::abs(e(4) - e(1)), 0.0, tol);
    EXPECT_NEAR(std::abs(e(6) - e(5)), 0.0, tol);
    EXPECT_NEAR(std::abs(e(7) + e(5)), 0.0, tol);
    EXPECT_NEAR(std::abs(e(8) + e(5)), 0.0, tol);
    EXPECT_TRUE(std::isfinite(std::abs(e(9))));
}

}  // namespace
}  // namespace zuv::matrix

namespace zuv::matrix {
namespace {

// A filament seen from a point almost on its axis: the kernel is far too
// narrow for the smallest step, the integration goes on with a note for
// each step taken at the limit, and the notes reach the report only through
// put_step_notes.
TEST(PatchField, StepLimitIsNotedAndReportedByTheCaller) {
    Eval ev;
    double sr = 0, si = 0;
    hfk(ev, -0.3, 0.3, 1e-9, 0.0, sr, si);
    ASSERT_FALSE(ev.steplim.empty());
    EXPECT_TRUE(std::isfinite(sr) && std::isfinite(si));
    std::ostringstream out;
    Report rpt(out);
    const std::size_t n = ev.steplim.size();
    const double z0 = ev.steplim.front().z;
    put_step_notes(ev, rpt);
    EXPECT_TRUE(ev.steplim.empty());
    const std::string text = out.str();
    char first[64];
    std::snprintf(first, sizeof first, " STEP SIZE LIMITED AT Z=%10.5f\n", z0);
    EXPECT_EQ(text.substr(0, std::string(first).size()), first);
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), n);
}

}  // namespace
}  // namespace zuv::matrix
