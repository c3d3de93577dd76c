// Near electric and magnetic fields of the solved currents.
//
// Once the currents are known, the field at any point is the sum of the
// fields of every wire segment and every surface patch, each evaluated by the
// same kernels that filled the interaction matrix:
//   - a segment carries I(s) = A + B sin(2 pi s) + C cos(2 pi s); efld gives
//     the electric and hsfld the magnetic field of the three unit currents,
//     so the segment adds A E_const + B E_sin + C E_cos;
//   - a patch carries the surface current J (three Cartesian components
//     after the solution); projected on its tangents, a1 = t1 . J and
//     a2 = t2 . J weight the fields of the unit t1 and t2 currents (unere,
//     hintg), which treat the patch as a current element at its centre.
// The ground enters through the kernels: each adds the image of its source
// (perfect, or weighted by reflection coefficients); over a Sommerfeld
// ground the wire kernel adds the Sommerfeld correction as well.
//
// A point inside a wire.  The thin-wire kernels put the source current on the
// segment axis; on or near the axis of a segment its own field would be that
// of a filament seen from very close.  The physical field inside a wire is
// the field on its surface, so when the point lies within (the length and,
// slightly generously, the radius of) a segment, every kernel is evaluated
// with that wire's radius as the observation radius, added in quadrature to
// the radial distance -- exactly as the matrix fill treats the observation
// point at a segment centre.  The first such segment decides.
//
// Over a Sommerfeld ground the magnetic kernels know no correction for the
// ground, so there the magnetic field comes from Faraday's law,
//     H = (j / (omega mu)) curl E,
// with the curl taken by central differences of the electric field over
// +-0.001 wavelength.  With lengths in wavelengths, 1/(omega mu lambda) =
// 1/(2 pi eta) = 4.2246e-4 S, whatever the frequency.
//
// Lengths handed to nefld and nhfld are in wavelengths; fields are in volts
// and amperes per metre.  nfpat walks the requested grid in metres, prints one
// line per point and writes the plot records of near fields; the points'
// fields are computed side by side on the threads.
#include "fields/nearfield.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <vector>

#include "ground/widegrid.hpp"
#include "matrix/cmpatch.hpp"
#include "matrix/cmset.hpp"
#include "matrix/efld.hpp"
#include "matrix/patchfld.hpp"
#include "shared/constants.hpp"
#include "shared/fatal.hpp"
#include "shared/numeric.hpp"

namespace zuv::fields {

namespace {

// Inside-wire tests, held in single precision.
const double kAxialFrac = static_cast<double>(0.5001f);
const double kRadialFrac = static_cast<double>(0.9f);
// Degrees to radians.

// Observation radius at (x, y, z): the radius of the first segment whose
// wire contains the point, 0 when it lies in none.
double observation_radius(const Data& d, const Angl& a, double x, double y, double z) {
    for (int i = 1; i <= d.NSEG; ++i) {
        const double dx = x - d.X(i), dy = y - d.Y(i), dz = z - d.Z(i);
        const double ax = dx * d.CAB(i) + dy * d.SAB(i) + dz * static_cast<double>(a.SALP(i));
        if (std::fabs(ax) > kAxialFrac * d.SI(i)) continue;
        const double rr = dx * dx + dy * dy + dz * dz - ax * ax;
        if (rr > kRadialFrac * d.BI(i) * d.BI(i)) continue;
        return d.BI(i);
    }
    return 0.0;
}

cplx coef(const Table<double>& re, const Table<double>& im, int i) { return {re(i), im(i)}; }

// Tangential projections a1 = t1 . J, a2 = t2 . J of the solved surface
// current of patch p (table position k = NDIM + 1 - p).
void patch_amplitudes(const Data& d, const Crnt& c, int p, cplx& a1, cplx& a2) {
    const int k = d.NDIM + 1 - p;
    const long ic = d.NSEG + 3L * p;
    const cplx jx = c.CUR(ic - 2), jy = c.CUR(ic - 1), jz = c.CUR(ic);
    a1 = d.T1X(k) * jx + d.T1Y(k) * jy + d.T1Z(k) * jz;
    a2 = d.T2X(k) * jx + d.T2Y(k) * jy + d.T2Z(k) * jz;
}

// Adds A (ECON) + B (ESIN) + C (ECOS) of the source record to (fx, fy, fz).
void add_segment(const Dataj& dj, cplx A, cplx B, cplx C, cplx& fx, cplx& fy, cplx& fz) {
    fx = fx + A * dj.ECONX + B * dj.ESINX + C * dj.ECOSX;
    fy = fy + A * dj.ECONY + B * dj.ESINY + C * dj.ECOSY;
    fz = fz + A * dj.ECONZ + B * dj.ESINZ + C * dj.ECOSZ;
}

// Adds a1 (field of the t1 current) + a2 (field of the t2 current).
void add_patch(const Dataj& dj, cplx a1, cplx a2, cplx& fx, cplx& fy, cplx& fz) {
    fx = fx + a1 * dj.ECONX + a2 * dj.ESINX;
    fy = fy + a1 * dj.ECONY + a2 * dj.ESINY;
    fz = fz + a1 * dj.ECONZ + a2 * dj.ESINZ;
}

// The field of all sources at (x, y, z): every segment through the wire
// kernel `wire`(i, robs), which leaves the fields of its unit currents in the
// source record, and every patch through `patch`(a1, a2, f), which adds the
// field of its current components a1, a2 along t1, t2.
template <class Wire, class Patch>
void sum_sources(const Run& run, Eval& ctx, double x, double y, double z, Wire wire, Patch patch,
                 cplx (&f)[3]) {
    const Data& d = run.data;
    const Angl& a = run.angl;
    const Crnt& c = run.crnt;
    Dataj& dj = ctx.dataj;
    f[0] = f[1] = f[2] = cplx(0.0, 0.0);
    if (d.NSEG > 0) {
        const double robs = observation_radius(d, a, x, y, z);
        for (int i = 1; i <= d.NSEG; ++i) {
            matrix::load_wire_source(dj, d, a, i);
            wire(i, robs);
            add_segment(dj, coef(c.AIR, c.AII, i), coef(c.BIR, c.BII, i), coef(c.CIR, c.CII, i), f[0],
                        f[1], f[2]);
        }
    }
    for (int p = 1; p <= d.NPAT; ++p) {
        matrix::load_patch_source(dj, d, p);
        cplx a1, a2;
        patch_amplitudes(d, c, p, a1, a2);
        patch(a1, a2, f);
    }
}

}  // namespace

void nefld(const Run& run, Eval& ctx, double x, double y, double z, cplx& ex, cplx& ey, cplx& ez) {
    const Data& d = run.data;
    const Angl& a = run.angl;
    Dataj& dj = ctx.dataj;
    dj.KHDIST = run.prog.KHDIST;
    dj.EXTKERNEL = run.prog.EXTKERNEL;
    auto wire = [&](int i, double robs) {
        // the end terms of the extended kernel as the matrix fill sets them
        if (dj.EXTKERNEL != 0) matrix::set_end_kinds(dj, d, a, i);
        matrix::efld(ctx, x, y, z, robs, 1);
    };
    auto patch = [&](cplx a1, cplx a2, cplx(&f)[3]) {
        for (int ip = 1; ip <= run.gnd.NIMAGE; ++ip) {
            dj.PGNDFLAG = ip;
            matrix::unere(ctx, x, y, z);
            add_patch(dj, a1, a2, f[0], f[1], f[2]);
        }
    };
    cplx f[3];
    sum_sources(run, ctx, x, y, z, wire, patch, f);
    ex = f[0];
    ey = f[1];
    ez = f[2];
}

void nhfld_curl(const Run& run, Eval& ctx, double x, double y, double z, cplx& hx, cplx& hy,
                cplx& hz) {
    const double delt = static_cast<double>(0.001f);
    const cplx k = cplx(0.0, static_cast<double>(4.2246e-4f)) * 499.9999762512755;
    cplx xp[3], xm[3], yp[3], ym[3], zp[3], zm[3];  // E at the six displaced points
    nefld(run, ctx, x + delt, y, z, xp[0], xp[1], xp[2]);
    nefld(run, ctx, x - delt, y, z, xm[0], xm[1], xm[2]);
    nefld(run, ctx, x, y + delt, z, yp[0], yp[1], yp[2]);
    nefld(run, ctx, x, y - delt, z, ym[0], ym[1], ym[2]);
    nefld(run, ctx, x, y, z + delt, zp[0], zp[1], zp[2]);
    nefld(run, ctx, x, y, z - delt, zm[0], zm[1], zm[2]);
    hx = k * ((yp[2] - ym[2]) - (zp[1] - zm[1]));
    hy = k * ((zp[0] - zm[0]) - (xp[2] - xm[2]));
    hz = k * ((xp[1] - xm[1]) - (yp[0] - ym[0]));
}

void nhfld(const Run& run, Eval& ctx, double x, double y, double z, cplx& hx, cplx& hy, cplx& hz) {
    if (run.gnd.NIMAGE == 2 && run.gnd.GNDTYPE == 2) {
        nhfld_curl(run, ctx, x, y, z, hx, hy, hz);
        return;
    }
    auto wire = [&](int, double robs) { matrix::hsfld(ctx, x, y, z, robs); };
    auto patch = [&](cplx a1, cplx a2, cplx(&f)[3]) {
        matrix::hintg(ctx, x, y, z);  // direct field and image together
        add_patch(ctx.dataj, a1, a2, f[0], f[1], f[2]);
    };
    cplx f[3];
    sum_sources(run, ctx, x, y, z, wire, patch, f);
    hx = f[0];
    hy = f[1];
    hz = f[2];
}

namespace {

constexpr const char* kElectricTitle =
    R"(/, /, /, 35X, "- - - NEAR ELECTRIC FIELDS - - -", /, /, 12X, "-  LOCATION  -", 21X, "-  EX  -", 15X, "-  EY  -", 15X, "-  EZ  -", /, 8X, "X", 10X, "Y", 10X, "Z", 10X, "MAGNITUDE", 3X, "PHASE", 6X, "MAGNITUDE", 3X, "PHASE", 6X, "MAGNITUDE", 3X, "PHASE", /, 6X, "METERS", 5X, "METERS", 5X, "METERS", 8X, "VOLTS/M", 3X, "DEGREES", 6X, "VOLTS/M", 3X, "DEGREES", 6X, "VOLTS/M", 3X, "DEGREES")";
constexpr const char* kMagneticTitle =
    R"(/, /, /, 35X, "- - - NEAR MAGNETIC FIELDS - - -", /, /, 12X, "-  LOCATION  -", 21X, "-  HX  -", 15X, "-  HY  -", 15X, "-  HZ  -", /, 8X, "X", 10X, "Y", 10X, "Z", 10X, "MAGNITUDE", 3X, "PHASE", 6X, "MAGNITUDE", 3X, "PHASE", 6X, "MAGNITUDE", 3X, "PHASE", /, 6X, "METERS", 5X, "METERS", 5X, "METERS", 9X, "AMPS/M", 3X, "DEGREES", 7X, "AMPS/M", 3X, "DEGREES", 7X, "AMPS/M", 3X, "DEGREES")";
constexpr const char* kDataLine = "2X, 3(2X, F9.4), 1X, 3(3X, 1P, E11.4, 2X, 0P, F7.2)";

// The plot record of one near-field point (nothing unless the plot choices
// ask for near fields in a known form).  The abscissa is the x, y or z of
// the point in metres as PLOTSEL4 chooses.
void near_record(Plot& plot, const double pt[3], const cplx f[3], const double mag[3],
                 const double ph[3]) {
    if (plot.PLOTSEL1 != 2) return;
    const int sel = plot.PLOTSEL3;
    if (sel < 1 || sel > 4) return;
    const double ab = plot.PLOTSEL4 == 2 ? pt[1] : plot.PLOTSEL4 == 3 ? pt[2] : pt[0];
    if (plot.PLOTSEL2 == 2) {
        if (sel == 4)
            plot_record(plot, ab, mag[0], ph[0], mag[1], ph[1], mag[2], ph[2]);
        else
            plot_record(plot, ab, mag[sel - 1], ph[sel - 1]);
    } else if (plot.PLOTSEL2 == 1) {
        if (sel == 4)
            plot_record(plot, ab, f[0], f[1], f[2]);
        else
            plot_record(plot, ab, f[sel - 1]);
    }
}

// The kernels take distances in wavelengths to the third power: a point
// beyond 1e100 wavelengths (the bound the structure itself is held to), or
// one that is no number, has fields beyond the range of the numbers.  Such
// a point is refused before anything is integrated.
void check_points(Run& run, const std::vector<std::array<double, 3>>& points, double wl) {
    for (const std::array<double, 3>& p : points) {
        bool ok = true;
        for (const double c : p) ok = ok && std::isfinite(c) && std::fabs(c / wl) <= 1.0e100;
        if (ok) continue;
        run.rpt.put(R"L(/, /, /, 10X, "NEAR FIELD POINT", 1P, 3E12.4, " METERS IS BEYOND THE RANGE OF THE NUMBERS - RUN STOPPED")L",
                    p[0], p[1], p[2]);
        throw Fatal("A NEAR FIELD POINT IS BEYOND THE RANGE OF THE NUMBERS - SEE THE REPORT");
    }
}

}  // namespace

namespace {

// Over a Sommerfeld ground tabulated to the reach of the structure
// (--ground-grid=wide), the table is widened, when it must be, to the
// farthest point of the near-field grid (points in metres), and then at
// least four times as far: a deck of near-field cards reaching ever
// farther remakes it a few times only.
void widen_ground_table(Run& run, const std::vector<std::array<double, 3>>& points, double wl) {
    if (!run.wgrid || run.gnd.NIMAGE != 2 || run.gnd.GNDTYPE != 2) return;
    std::vector<std::array<double, 3>> pts;
    pts.reserve(points.size());
    for (const auto& p : points) pts.push_back({p[0] / wl, p[1] / wl, p[2] / wl});
    const double need = ground::structure_reach(run.data, pts);
    if (run.wgrid->covers(need)) return;
    const double reach = std::max(need, std::min(ground::kWideReachMax, 4.0 * run.wgrid->reach));
    run.wgrid = ground::wide_grid_for(run.wgrid, run.wgrid->eps, reach);
}

}  // namespace

void nfpat(Run& run) {
    const Fpat& fp = run.fpat;
    const bool magnetic = fp.NEARKIND == 1;
    run.rpt.put(magnetic ? kMagneticTitle : kElectricTitle);

    const double wl = run.data.WAVELEN;
    results::NearField& rec = run.results.current().nearFields.emplace_back();
    rec.magnetic = magnetic;
    const bool spherical = fp.NEARMODE != 0;
    const std::int64_t total =
        static_cast<std::int64_t>(std::max(fp.NNEARX, 0)) * std::max(fp.NNEARY, 0) * std::max(fp.NNEARZ, 0);
    const Progress::Task bar = run.progress.stage(magnetic ? "near H field" : "near E field", total);

    // The points of the grid in metres, in report order (x fastest), stepped
    // as the card steps them.
    std::vector<std::array<double, 3>> points;
    points.reserve(static_cast<std::size_t>(total));
    double c3 = fp.NEARZ;
    for (int i3 = 1; i3 <= fp.NNEARZ; ++i3) {
        if (i3 > 1) c3 += fp.NEARDZ;
        double c2 = fp.NEARY;
        for (int i2 = 1; i2 <= fp.NNEARY; ++i2) {
            if (i2 > 1) c2 += fp.NEARDY;
            double c1 = fp.NEARX;
            for (int i1 = 1; i1 <= fp.NNEARX; ++i1) {
                if (i1 > 1) c1 += fp.NEARDX;
                if (spherical) {
                    const double th = c3 * kDegToRad, ph = c2 * kDegToRad;
                    const double sth = std::sin(th);
                    points.push_back({c1 * sth * std::cos(ph), c1 * sth * std::sin(ph), c1 * std::cos(th)});
                } else {
                    points.push_back({c1, c2, c3});
                }
            }
        }
    }

    check_points(run, points, wl);

    // The fields of a batch of points are computed side by side, each point
    // wholly by one thread in its own evaluation context (whose state never
    // carries from one point to the next), then reported in grid order with
    // the step-limit notes each point left; so the report is that of a
    // point-by-point walk whatever the number of threads.  Batches bound
    // what is held.
    struct Point {
        cplx f[3];
        StepNotes notes;
        std::exception_ptr error;
    };
    widen_ground_table(run, points, wl);
    constexpr std::size_t kBatch = 4096;
    const int nth = std::max(1, omp_get_max_threads());
    std::vector<Eval> ctxs(static_cast<std::size_t>(nth), run.eval());
    std::vector<Point> batch;
    for (std::size_t b0 = 0; b0 < points.size(); b0 += kBatch) {
        const std::size_t nb = std::min(kBatch, points.size() - b0);
        batch.assign(nb, Point{});
#pragma omp parallel num_threads(nth)
        {
            Eval& ctx = ctxs[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(dynamic, 1)
            for (std::size_t k = 0; k < nb; ++k) {
                const std::array<double, 3>& pt = points[b0 + k];
                Point& out = batch[k];
                try {
                    run.progress.checkpoint();
                    if (magnetic)
                        nhfld(run, ctx, pt[0] / wl, pt[1] / wl, pt[2] / wl, out.f[0], out.f[1], out.f[2]);
                    else
                        nefld(run, ctx, pt[0] / wl, pt[1] / wl, pt[2] / wl, out.f[0], out.f[1], out.f[2]);
                } catch (...) {
                    out.error = std::current_exception();
                }
                out.notes.swap(ctx.steplim);
                ctx.steplim.clear();
                bar.advance();
            }
        }
        for (std::size_t k = 0; k < nb; ++k) {
            const double* pt = points[b0 + k].data();
            Point& p = batch[k];
            matrix::put_step_notes(run.rpt, p.notes, [](const StepLimit& n) { return n; });
            if (p.error) std::rethrow_exception(p.error);
            const results::NearFieldPoint& r =
                rec.points.emplace_back(results::NearFieldPoint{pt[0], pt[1], pt[2], {p.f[0], p.f[1], p.f[2]}});
            double mag[3], ang[3];
            for (int i = 0; i < 3; ++i) {
                mag[i] = std::abs(r.field[i]);
                ang[i] = cang(r.field[i]);
            }
            run.rpt.put(kDataLine, r.x, r.y, r.z, mag[0], ang[0], mag[1], ang[1], mag[2], ang[2]);
            near_record(run.plot, pt, p.f, mag, ang);
        }
    }
}

}  // namespace zuv::fields
