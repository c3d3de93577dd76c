// The stages of one frequency.
//
// Per frequency the stages are, in this fixed order:
//   1  set-up: the geometry (kept in metres) is rescaled to wavelengths,
//   2  loads, ground and the interaction matrix (fill and factor),
//   3  for each excitation: excitation vector, network solution, currents,
//   4  near fields,
//   5  radiation pattern.
// The stages raise RESUMEAT as they complete.
//
// The geometry is saved once per structure in single precision, in metres,
// and every frequency scales it from that copy: scaling the scaled values
// again would let rounding accumulate from frequency to frequency.
//
// An incident plane wave may be swept over several directions (theta
// fastest, then phi); each direction is a new right-hand side for the same
// matrix, and with CURPRINT >= 2 the current on the chosen segment is kept
// for the receiving pattern.  The sweep belongs to the execution that
// solved for it: an execution entered after the solution (a pattern card at
// stage 4 or 5) computes its pattern for the currents at hand and does not
// take the sweep up again.
#include "driver/frequency.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/checks.hpp"
#include "driver/report_solution.hpp"
#include "driver/warnings.hpp"
#include "ground/gridfile.hpp"
#include "ground/ground.hpp"
#include "ground/widegrid.hpp"
#include "shared/constants.hpp"
#include "shared/fatal.hpp"
#include "shared/numeric.hpp"
#include "solver/symsol.hpp"
#include "sources/loads.hpp"

namespace zuv::driver {

namespace {

const char* const kFivelines = "/, /, /, /, /";

}  // namespace

bool plane_wave(int extype) { return extype >= 1 && extype <= 3; }

// Stage 1, once per execution: the first frequency, the geometry saved in
// metres, and the storage layout of the matrix.
void setup(Run& run, const Routines& rt) {
    Prog& p = run.prog;
    Data& d = run.data;
    p.KFREQ = 1;
    if (d.NSEG != 0 && !p.wiresSaved) {
        for (int i = 1; i <= d.NSEG; ++i) {
            p.XTEMP(i) = static_cast<float>(d.X(i));
            p.YTEMP(i) = static_cast<float>(d.Y(i));
            p.ZTEMP(i) = static_cast<float>(d.Z(i));
            p.SITEMP(i) = static_cast<float>(d.SI(i));
            p.BITEMP(i) = static_cast<float>(d.BI(i));
        }
        p.wiresSaved = true;
    }
    if (d.NPAT != 0 && !p.patchesSaved) {
        for (int pch = 1; pch <= d.NPAT; ++pch) {
            const int k = d.NDIM + 1 - pch;
            p.XTEMP(k) = static_cast<float>(d.X(k));
            p.YTEMP(k) = static_cast<float>(d.Y(k));
            p.ZTEMP(k) = static_cast<float>(d.Z(k));
            p.BITEMP(k) = static_cast<float>(d.BI(k));
        }
        p.patchesSaved = true;
    }
    p.FREQ0 = run.save.FREQMHZ;
    if (run.matpar.IMAT == 0)
        rt.fblock(run, p.NEQCELL, p.NEQ, d.IRESRV, p.NGFRESV, d.SYMFLAG);
}

namespace {

// The stop on a frequency of zero or below: the FR card that gave it is
// named, with the field that made it so.
[[noreturn]] void unusable_frequency(const Run& run, double f) {
    const Prog& p = run.prog;
    char why[240];
    if (p.KFREQ == 1)
        std::snprintf(why, sizeof why, "THE FIRST FREQUENCY (F1) OF THE FR CARD IS %.6g MHZ: A FREQUENCY MUST BE POSITIVE",
                      f);
    else
        std::snprintf(why, sizeof why,
                      "FREQUENCY %d OF THE SWEEP IS %.6g MHZ: THE %s STEP (F2 = %.6g) OF THE FR CARD LEADS THERE FROM "
                      "%.6g MHZ; A FREQUENCY MUST BE POSITIVE",
                      p.KFREQ, f, p.FREQKIND == 1 ? "MULTIPLYING" : "ADDED", p.FREQSTEP, p.FREQ0);
    const std::string console = "THE FREQUENCY IS NOT POSITIVE - SEE THE REPORT";
    if (p.frCard.line == 0) throw Fatal(console, why);
    throw FatalAt(console, why, p.frCard.line, p.frCard.code);
}

// Each frequency: its value, its header, and the geometry in wavelengths.
void frequency(Run& run) {
    Prog& p = run.prog;
    Data& d = run.data;
    double& f = run.save.FREQMHZ;
    if (p.KFREQ > 1) {
        if (p.FREQKIND == 1) f = f * p.FREQSTEP;
        else f = p.FREQ0 + (p.KFREQ - 1) * p.FREQSTEP;
    }
    // A frequency of zero or below (given so, or reached by the stepping)
    // has no wavelength: every length would scale to zero or turn negative.
    if (!(f > 0.0) || !std::isfinite(f)) {
        run.rpt.put(R"L(/, /, /, 10X, "FREQUENCY=", 1P, E12.5, " MHZ IS NOT A POSITIVE FREQUENCY - RUN STOPPED")L", f);
        unusable_frequency(run, f);
    }
    const double s = f / kLight;
    d.WAVELEN = kLight / f;
    run.results.open(f, d.WAVELEN);
    run.rpt.put(R"L(/, /, /, /, 33X, "- - - - - - FREQUENCY - - - - - -", /, /, 36X, "FREQUENCY=", 1P, E11.4, " MHZ", /, 36X, "WAVELENGTH=", E11.4, " METERS")L",
                f, d.WAVELEN);
    run.rpt.put(R"L(/, /, /, /, 20X, "APPROXIMATE INTEGRATION EMPLOYED FOR SEGMENTS MORE THAN", F8.3, " WAVELENGTHS APART")L",
                p.KHDIST);
    if (p.EXTKERNEL == 1) run.rpt.put(R"L(/, 20X, "THE EXTENDED THIN WIRE KERNEL WILL BE USED")L");

    for (int i = 1; i <= d.NSEG; ++i) {
        d.X(i) = p.XTEMP(i) * s;
        d.Y(i) = p.YTEMP(i) * s;
        d.Z(i) = p.ZTEMP(i) * s;
        d.SI(i) = p.SITEMP(i) * s;
        d.BI(i) = p.BITEMP(i) * s;
    }
    for (int pch = 1; pch <= d.NPAT; ++pch) {
        const int k = d.NDIM + 1 - pch;
        d.X(k) = p.XTEMP(k) * s;
        d.Y(k) = p.YTEMP(k) * s;
        d.Z(k) = p.ZTEMP(k) * s;
        d.BI(k) = p.BITEMP(k) * (s * s);  // an area: the squared factor, rounded once
    }
    // The kernels take lengths in wavelengths to the third power and beyond:
    // a structure whose coordinates, lengths or radii in wavelengths lie
    // beyond 1e100 (or whose lengths and radii are below 1e-100, areas below
    // 1e-200) has fields that overflow the numbers, at any frequency that
    // puts it there.
    auto length_ok = [](double v) { return std::fabs(v) >= 1.0e-100 && std::fabs(v) <= 1.0e100; };
    auto coord_ok = [](double v) { return std::fabs(v) <= 1.0e100; };
    bool scaled = true;
    for (int i = 1; i <= d.NSEG && scaled; ++i)
        scaled = coord_ok(d.X(i)) && coord_ok(d.Y(i)) && coord_ok(d.Z(i)) && length_ok(d.SI(i)) && length_ok(d.BI(i));
    for (int pch = 1; pch <= d.NPAT && scaled; ++pch) {
        const int k = d.NDIM + 1 - pch;
        scaled = coord_ok(d.X(k)) && coord_ok(d.Y(k)) && coord_ok(d.Z(k)) && std::fabs(d.BI(k)) >= 1.0e-200 &&
                 std::fabs(d.BI(k)) <= 1.0e200;
    }
    if (!scaled) {
        run.rpt.put(R"L(/, /, /, 10X, "AT FREQUENCY=", 1P, E12.5, " MHZ THE STRUCTURE IN WAVELENGTHS IS BEYOND THE RANGE OF THE NUMBERS - RUN STOPPED")L", f);
        throw Fatal("THE STRUCTURE CANNOT BE SCALED TO WAVELENGTHS AT THIS FREQUENCY - SEE THE REPORT");
    }
}

// The command that makes the grid of the ground and frequency in hand.
std::string somgrid_command(const Run& run) {
    char text[160];
    std::snprintf(text, sizeof text, "zuv2d-somgrid %.6g %.6g %.6g", run.save.GNDEPS, run.save.GNDSIG,
                  run.save.FREQMHZ);
    return text;
}

// The stop on a grid file made for another ground: the grid's ground and
// the deck's, and the two ways to a grid that fits.  A grid holds only the
// complex dielectric constant epsr - j 59.96 sigma lambda; with the deck's
// conductivity that names the frequency it was made for.
[[noreturn]] void grid_of_another_ground(const Run& run, cplx grid) {
    const Save& sv = run.save;
    char text[400];
    int n = std::snprintf(text, sizeof text,
                          "SOM2D.ZUV WAS MADE FOR ANOTHER GROUND: RELATIVE DIELECTRIC CONSTANT %.6g", grid.real());
    if (sv.GNDSIG > 0.0 && grid.imag() < 0.0)
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " WITH %.6g S/M AT %.6g MHZ",
                           sv.GNDSIG, sv.GNDSIG * kSigmaFactor * kLight / -grid.imag());
    else
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), " AND IMAGINARY PART %.6g",
                           grid.imag());
    std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                  "; THE DECK ASKS FOR %.6g WITH %.6g S/M AT %.6g MHZ", sv.GNDEPS, sv.GNDSIG, sv.FREQMHZ);
    const std::string why =
        std::string(text) + ": MAKE ITS GRID WITH " + somgrid_command(run) + ", OR RUN WITH --ground-grid=auto";
    const std::string console = "ERROR IN GROUND PARAMETERS - SEE THE REPORT (THE GRID FILE IS FOR ANOTHER GROUND)";
    if (run.prog.gnCard.line == 0) throw Fatal(console, why);
    throw FatalAt(console, why, run.prog.gnCard.line, run.prog.gnCard.code);
}

[[noreturn]] void grid_error(Run& run, const std::string& why) {
    run.rpt.put(R"L(" ERROR READING SOMMERFELD GROUND FILE - SOM2D.ZUV", /, 1X, A)L", why);
    throw Fatal("ERROR READING THE SOMMERFELD GROUND FILE SOM2D.ZUV - SEE THE REPORT");
}

// The grid file is read the first time a Sommerfeld ground is met in the run.
void read_grid_once(Run& run) {
    if (run.ggrid.GRIDNX(1) != 0) return;
    std::string bytes, why;
    const ground::GridOpen got = ground::load_grid_file(ground::kGridFileName, bytes, why);
    if (got == ground::GridOpen::Missing) {
        run.rpt.put(R"L(" ERROR OPENING SOMMERFELD GROUND FILE - SOM2D.ZUV")L");
        throw Fatal("ERROR OPENING THE SOMMERFELD GROUND FILE SOM2D.ZUV (MAKE IT WITH zuv2d-somgrid, OR RUN WITH "
                    "--ground-grid=auto)",
                    "THE SOMMERFELD GROUND (GN 2) READS ITS GRID FROM SOM2D.ZUV IN THE WORKING DIRECTORY, WHICH CANNOT "
                    "BE OPENED: MAKE IT WITH " + somgrid_command(run) +
                        ", OR RUN WITH --ground-grid=auto TO COMPUTE THE GRID IN MEMORY");
    }
    if (got == ground::GridOpen::Refused) grid_error(run, "SOM2D.ZUV: " + why);
    std::istringstream f(bytes);
    if (!ground::read_grid(f, run.ggrid, why)) grid_error(run, why);
}

// The grid of a Sommerfeld ground when the command line asked for grids in
// memory: the grid file is read the first time if there is one (a damaged
// file still ends the run), and a grid is computed for epsc whenever none is
// held or the one held was made for another dielectric constant -- at every
// frequency of a sweep over a conducting ground.  Returns why a grid was
// computed, or nullptr.
const char* grid_in_memory(Run& run, const Routines& rt, cplx epsc) {
    Ggrid& gg = run.ggrid;
    if (gg.GRIDNX(1) == 0) {
        std::string bytes, why;
        const ground::GridOpen got = ground::load_grid_file(ground::kGridFileName, bytes, why);
        if (got == ground::GridOpen::Missing) {
            rt.make_grid(epsc, gg);
            return "SOM2D.ZUV NOT FOUND";
        }
        if (got == ground::GridOpen::Refused) grid_error(run, "SOM2D.ZUV: " + why);
        std::istringstream f(bytes);
        if (!ground::read_grid(f, gg, why)) grid_error(run, why);
    }
    if (std::abs((gg.GRIDEPS - epsc) / epsc) >= 1.0e-3) {
        rt.make_grid(epsc, gg);
        return "GRID HELD IS FOR ANOTHER DIELECTRIC CONSTANT";
    }
    return nullptr;
}

// The Sommerfeld correction of a ground over the reach of the structure
// (--ground-grid=wide): the table held serves while it was made for epsc
// and reaches far enough, else one is made; the grid of the file's layout,
// which the NGF file keeps, is taken from it.  The grid file is not read.
void wide_grid(Run& run, const Routines& rt, cplx epsc) {
    run.wgrid = rt.make_wide_grid(run.wgrid, epsc, ground::structure_reach(run.data, {}));
    if (run.ggrid.GRIDNX(1) == 0 || run.ggrid.GRIDEPS != epsc) ground::grid_from_table(*run.wgrid, run.ggrid);
}

// The environment of the antenna, and the ground constants of this
// frequency.  A ground given with a negative conductivity holds the negative
// of the imaginary part of its dielectric constant at the first frequency;
// it is turned into the conductivity that gives that value, and stays one.
void environment(Run& run, const Routines& rt) {
    Gnd& g = run.gnd;
    Save& sv = run.save;
    const double lambda = run.data.WAVELEN;
    run.rpt.put(R"L(/, /, /, 34X, "- - - ANTENNA ENVIRONMENT - - -", /)L");
    if (g.NIMAGE == 1) {
        run.rpt.put(R"L(44X, "FREE SPACE")L");
        return;
    }
    g.FRATIO = cplx(1.0, 0.0);
    if (g.GNDTYPE == 1) {
        run.rpt.put(R"L(42X, "PERFECT GROUND")L");
        return;
    }
    if (sv.GNDSIG < 0.0) sv.GNDSIG = -sv.GNDSIG / (kSigmaFactor * lambda);
    const cplx epsc = ground::permittivity(sv.GNDEPS, sv.GNDSIG, lambda);
    // A ground of dielectric constant 0 and conductivity 0 (a GN card whose
    // values were left out) has no surface impedance: 1 / sqrt(0).
    if (epsc == cplx(0.0, 0.0)) {
        run.rpt.put(R"L(/, " ERROR - THE GROUND HAS A COMPLEX DIELECTRIC CONSTANT OF ZERO (GN CARD WITHOUT ITS VALUES?)")L");
        throw Fatal("THE GROUND HAS A DIELECTRIC CONSTANT OF ZERO - SEE THE REPORT");
    }
    ground::setup(g, run.gwav, epsc, lambda, sv.SCRLENM, sv.SCRRADM);
    if (g.NRADIAL != 0) {
        run.rpt.put(R"L(40X, "RADIAL WIRE GROUND SCREEN", /, 40X, I5, " WIRES", /, 40X, "WIRE LENGTH=", F8.2, " METERS", /, 40X, "WIRE RADIUS=", 1P, E10.3, " METERS")L",
                    g.NRADIAL, sv.SCRLENM, sv.SCRRADM);
        run.rpt.put(R"L(40X, "MEDIUM UNDER SCREEN -")L");
    }
    const char* computed = nullptr;
    if (g.GNDTYPE == 2) {
        if (run.opts.groundGridWide)
            wide_grid(run, rt, epsc);
        else if (run.opts.groundGridAuto)
            computed = grid_in_memory(run, rt, epsc);
        else
            read_grid_once(run);
        const cplx e = run.ggrid.GRIDEPS;
        if (std::abs((e - epsc) / epsc) >= 1.0e-3) {
            run.rpt.put(R"L(/, " ERROR IN GROUND PARAMETERS -", /, " COMPLEX DIELECTRIC CONSTANT FROM FILE IS", 1P, 2E12.5, /, 32X, "REQUESTED", 2E12.5)L",
                        e, epsc);
            grid_of_another_ground(run, e);
        }
        run.rpt.put(R"L(40X, "FINITE GROUND.  SOMMERFELD SOLUTION")L");
    } else {
        run.rpt.put(R"L(40X, "FINITE GROUND.  REFLECTION COEFFICIENT APPROXIMATION")L");
    }
    run.rpt.put(R"L(40X, "RELATIVE DIELECTRIC CONST.=", F7.3, /, 40X, "CONDUCTIVITY=", 1P, E10.3, " MHOS/METER", /, 40X, "COMPLEX DIELECTRIC CONSTANT=", 2E12.5)L",
                sv.GNDEPS, sv.GNDSIG, epsc);
    if (computed) run.rpt.put(R"L(40X, "SOMMERFELD GRID COMPUTED IN MEMORY - ", A)L", computed);
}

// A symmetric structure is solved for its first cell: the loads of the
// first cell stand for every cell.  Loads that differ from cell to cell
// (a load on one copy only) cannot be solved so; the structure is then
// solved without its symmetry, as a whole, which gives the same currents as
// the structure built explicitly.  Either way the console says what was done,
// once per structure.
void symmetric_loads(Run& run, const Routines& rt) {
    Prog& p = run.prog;
    Data& d = run.data;
    const int ncell = d.NSEGCELL > 0 ? d.NSEG / d.NSEGCELL : 1;
    switch (sources::load_cells(run)) {
        case sources::LoadCells::Same:
            return;
        case sources::LoadCells::FirstCellCopied:
            if (!p.loadCopyNoted)
                note(run, "the loads (LD cards) of the first symmetric cell also load the " +
                              std::to_string(ncell - 1) + " other cells of the structure");
            p.loadCopyNoted = true;
            return;
        case sources::LoadCells::Different:
            note(run, "the loads (LD cards) differ from one symmetric cell to another: the structure of " +
                          std::to_string(ncell) + " cells is solved without its symmetry (as if built in full)");
            d.NSEGCELL = d.NSEG;
            d.NPATCELL = d.NPAT;
            d.SYMFLAG = 0;
            p.NEQCELL = p.NEQ;
            rt.fblock(run, p.NEQCELL, p.NEQ, d.IRESRV, p.NGFRESV, d.SYMFLAG);
            return;
    }
}

}  // namespace

// Results that came out as NaN or infinities (a field point or a source
// beyond the range of the numbers, a structure the equations cannot
// describe) are no results: printed so, they would pass for an answer.  The
// run stops after them with a message; the console line names the card that
// asked for them.
[[noreturn]] void nonfinite_results(Run& run) {
    run.rpt.put(R"L(/, /, 10X, "RESULTS ABOVE ARE NOT FINITE NUMBERS (NaN OR INFINITY) AT FREQUENCY=", 1P, E12.5, " MHZ - RUN STOPPED")L",
                run.save.FREQMHZ);
    throw Fatal("RESULTS THAT ARE NOT FINITE NUMBERS - SEE THE REPORT",
                "RESULTS THAT ARE NOT FINITE NUMBERS (NaN OR INFINITY): A SOURCE, LOAD OR FIELD POINT BEYOND THE "
                "RANGE OF THE NUMBERS?");
}

namespace {

// Stage 2: loads, ground, matrix fill and factorization.
void matrix_stage(Run& run, const Routines& rt) {
    Prog& p = run.prog;
    run.rpt.put(R"L(/, /, /, 30X, " - - - STRUCTURE IMPEDANCE LOADING - - -")L");
    // (with an NGF file the cells are those of the stored part, whose loads
    // are stored with it)
    if (run.zload.NLDCARD != 0 && run.matpar.ICASX == 0) symmetric_loads(run, rt);
    if (run.zload.NLDCARD != 0) rt.load(run);
    else if (run.zload.NLDNGF == 0) run.rpt.put(R"L(/, 35X, "THIS STRUCTURE IS NOT LOADED")L");
    else run.rpt.put(R"L(/, 35X, " LOADING ONLY IN N.G.F. SECTION")L");

    environment(run, rt);

    // With an NGF file only the blocks of the new unknowns are filled and
    // reduced; without new unknowns the stored factors are used as they are.
    const bool ngf = run.matpar.ICASX != 0;
    if (!ngf || p.NEQ2 != 0) {
        double t1 = second();
        if (ngf) rt.cmngf(run, p.KHDIST, p.EXTKERNEL);
        else rt.cmset(run, p.KHDIST, p.EXTKERNEL);
        const double t2 = second();
        const double tfill = t2 - t1;
        if (ngf) rt.facgf(run);
        else rt.factrs(run);
        t1 = second();
        const double tfactor = t1 - t2;
        run.rpt.put(R"L(/, /, /, 32X, "- - - MATRIX TIMING - - -", /, /, 24X, "FILL=", F9.3, " SEC.,  FACTOR=", F9.3, " SEC.")L",
                    tfill, tfactor);
    }
    run.netcx.NETSOLVED = 0;
    p.RESUMEAT = 3;
}

// The arguments etmns takes for a plane wave arriving from (theta, phi)
// degrees, with the polarization, sweep steps and axial ratio of the EX card.
std::array<double, 6> plane_wave_args(const Fpat& fp, double theta, double phi) {
    return {theta * kDegToRad, phi * kDegToRad, fp.EXCIT3 * kDegToRad, fp.EXCIT4 * kDegToRad,
            fp.EXCIT5 * kDegToRad, fp.EXCIT6};
}

// The excitation report of the incident-field kinds, and the excitation
// vector.
void excitation(Run& run, const Routines& rt) {
    const Fpat& fp = run.fpat;
    const Prog& p = run.prog;
    const double lambda = run.data.WAVELEN;
    const int type = fp.EXTYPE;
    std::array<double, 6> a{};
    if (type >= 1 && type <= 4) {
        if (p.CURPRINT <= 0 || type == 4) run.rpt.put(R"L(/, /, /, 40X, "- - - EXCITATION - - -")L");
        if (type == 4) {
            run.rpt.put(R"L(/, 31X, "POSITION (METERS)", 14X, "ORIENTATION (DEG)=", /, 28X, "X", 12X, "Y", 12X, "Z", 10X, "ALPHA", 5X, "BETA", 4X, "DIPOLE MOMENT", /, /, 4X, "CURRENT SOURCE", 1X, 3(3X, F10.5), 1X, 2(3X, F7.2), 4X, F8.3)L",
                        fp.EXCIT1, fp.EXCIT2, fp.EXCIT3, fp.EXCIT4, fp.EXCIT5, fp.EXCIT6);
            a[0] = fp.EXCIT1 / lambda;  // position in wavelengths
            a[1] = fp.EXCIT2 / lambda;
            a[2] = fp.EXCIT3 / lambda;
            a[3] = fp.EXCIT4 * kDegToRad;  // orientation
            a[4] = fp.EXCIT5 * kDegToRad;
            a[5] = fp.EXCIT6 / (lambda * lambda);  // moment
        } else {
            if (p.CURPRINT <= 0)
                run.rpt.put(R"L(/, 4X, "PLANE WAVE", 4X, "THETA=", F7.2, " DEG,  PHI=", F7.2, " DEG,  ETA=", F7.2, " DEG,  TYPE -", A6, "=  AXIAL RATIO=", F6.3)L",
                            fp.EXCIT1, fp.EXCIT2, fp.EXCIT3, wave_type_name(type), fp.EXCIT6);
            a = plane_wave_args(fp, fp.EXCIT1, fp.EXCIT2);  // direction, polarization, steps, axial ratio
        }
    }
    rt.etmns(run, a[0], a[1], a[2], a[3], a[4], a[5], type);
}

// Right-hand sides solved together: one substitution for many runs on
// level-3 BLAS across the cores (and reads a matrix on scratch files once
// for all of them), where one at a time would not.  At most 256 at once, and
// no more than 64 MiB of right-hand sides and solutions, so that a large
// structure whose matrix barely fits holds little beside it; the number
// depends on the order of the matrix alone, so each solution is computed the
// same way whatever the number of threads.
int solved_together(long neq) {
    constexpr int kMost = 256;
    constexpr long kBytes = 64L << 20;
    const long fit = kBytes / (2 * std::max(1L, neq) * static_cast<long>(sizeof(cplx)));
    return static_cast<int>(std::clamp(fit, 2L, static_cast<long>(kMost)));
}

// Forms `count` excitations (form(k) leaves excitation k in CUR) and solves
// them together into the run's solutions found ahead.  Each excitation is
// formed again when its turn comes, and the solution found here is taken
// only for the same right-hand side bit for bit.  Nothing is done without a
// matrix in this process's own store, or for a structure that starts from
// an NGF file (its solution goes through the file's blocks).
template <class Form>
void solve_together(Run& run, int count, Form&& form) {
    SolvedAhead& ah = run.crnt.ahead;
    if (count < 2 || run.matpar.ICASX != 0 || !run.cmb.store || !run.cmb.lu) return;
    const Data& d = run.data;
    const long neq = run.prog.NEQ;
    ah.clear();
    ah.len = neq;
    ah.rhs.resize(static_cast<std::size_t>(count) * neq);
    for (int k = 0; k < count; ++k) {
        form(k);
        std::copy_n(&run.crnt.CUR(1), neq, ah.rhs.begin() + static_cast<long>(k) * neq);
    }
    ah.x = ah.rhs;
    solver::solves(run, ah.x.data(), static_cast<int>(neq), count, d.NSEGCELL, d.NSEG, d.NPATCELL, d.NPAT);
    ah.count = count;
}

// Before direction (ith, iph) of an incident-wave sweep is excited: unless
// solutions found ahead are still to be used, solves this and the following
// directions together (theta fastest, then phi, stepped exactly as the sweep
// steps them).
void solve_ahead(Run& run, const Routines& rt, int ith, int iph, double theta0) {
    const SolvedAhead& ah = run.crnt.ahead;
    if (ah.next < ah.count) return;
    const Fpat& fp = run.fpat;
    const int nth = std::max(1, fp.NEXCTH), nph = std::max(1, fp.NEXCPH);
    const long left = static_cast<long>(nph - iph) * nth + (nth - ith) + 1;
    double theta = fp.EXCIT1, phi = fp.EXCIT2;
    int i = ith;
    solve_together(run, static_cast<int>(std::min<long>(solved_together(run.prog.NEQ), left)), [&](int) {
        const std::array<double, 6> a = plane_wave_args(fp, theta, phi);
        rt.etmns(run, a[0], a[1], a[2], a[3], a[4], a[5], fp.EXTYPE);
        theta = theta + fp.EXCIT4;
        if (++i > nth) {
            i = 1;
            theta = theta0;
            phi = phi + fp.EXCIT5;
        }
    });
}

// Solutions found ahead belong to one sweep of excitations and to the
// factorization they were found with: emptied when the sweep ends, however
// it ends.
struct DiscardAhead {
    SolvedAhead& ahead;
    explicit DiscardAhead(SolvedAhead& a) : ahead(a) { ahead.clear(); }
    ~DiscardAhead() { ahead.clear(); }
    DiscardAhead(const DiscardAhead&) = delete;
    DiscardAhead& operator=(const DiscardAhead&) = delete;
};

// The admittance matrix among the voltage sources of the solution just
// reported, for an N-port description of the structure: source k driven
// by 1 V and every other source held at 0 V (a short circuit across its
// gap; networks stay connected as they are) gives, in the currents at all
// sources, column k.  Only the factored matrix is re-used: the currents,
// the network state, the sources and the report are left as the solution
// of the deck had them.
void port_admittances(Run& run, const Routines& rt) {
    const std::size_t n = run.results.solution().ports.size();
    if (n < 2) return;
    Vsorc& vs = run.vsorc;
    const Vsorc savedSources = vs;
    const Crnt savedCurrents = run.crnt;
    const Netcx savedNetworks = run.netcx;
    std::vector<cplx> y(n * n);
    {
        const Report::Silence silence(run.rpt);
        const DiscardAhead discard(run.crnt.ahead);
        results::Frequency& f = run.results.current();
        // Port k alone at 1 V: the ports are listed applied-field sources
        // first, then slope sources.
        auto excite_port = [&](std::size_t k) {
            std::size_t j = 0;
            for (int i = 1; i <= vs.NAPPSRC; ++i, ++j) vs.APPVOLT(i) = j == k ? cplx(1.0, 0.0) : cplx();
            for (int i = 1; i <= vs.NSLPSRC; ++i, ++j) vs.SLPVOLT(i) = j == k ? cplx(1.0, 0.0) : cplx();
            rt.etmns(run, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0);
        };
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t together = static_cast<std::size_t>(solved_together(run.prog.NEQ));
            if (k % together == 0) {
                const std::size_t nk = std::min(together, n - k);
                solve_together(run, static_cast<int>(nk), [&](int i) { excite_port(k + i); });
            }
            excite_port(k);
            run.netcx.NETSOLVED = 0;  // the network right-hand sides hold the source voltages
            f.solutions.emplace_back();
            rt.netwk(run);
            const std::vector<results::Port> ports = std::move(f.solutions.back().ports);
            f.solutions.pop_back();
            for (std::size_t q = 0; q < n && q < ports.size(); ++q) y[q * n + k] = ports[q].current;
        }
    }
    vs = savedSources;
    run.crnt = savedCurrents;
    run.netcx = savedNetworks;
    run.results.solution().portAdmittance = std::move(y);
}


// Stages 3 to 5 for the current frequency, over every direction of an
// incident-wave sweep.  Returns true when the
// execution has ended and control goes back to the card loop.
bool solve_frequency(Run& run, const Routines& rt, From from) {
    Prog& p = run.prog;
    Fpat& fp = run.fpat;
    Netcx& nc = run.netcx;
    const bool sweeping = from == From::Solution && plane_wave(fp.EXTYPE);
    int ith = 1, iph = 1;
    const double theta0 = fp.EXCIT1, phi0 = fp.EXCIT2;
    const DiscardAhead discard(run.crnt.ahead);
    if (from == From::Solution) {
        p.KANGLE = 1;
        nc.NETPRINT = 0;
    }
    for (;;) {
        bool patterns = true;
        if (from == From::Solution) {
            results::Solution& sol = run.results.current().solutions.emplace_back();
            sol.excitation = fp.EXTYPE;
            if (plane_wave(fp.EXTYPE)) {
                sol.theta = fp.EXCIT1;
                sol.phi = fp.EXCIT2;
            }
            if (sweeping) solve_ahead(run, rt, ith, iph, theta0);
            excitation(run, rt);
            if (nc.NNETWK != 0 && p.KANGLE == 1) network_data(run);
            if (p.KANGLE > 1 && p.CURPRINT > 0) nc.NETPRINT = 1;
            rt.netwk(run);
            nc.NETSOLVED = 1;
            if (p.ZNORMKIND != 0) record_impedance(run);
            solution_report(run);
            check_power(run);
            if (!run.opts.touchstone.empty() && p.KANGLE == 1 && !plane_wave(fp.EXTYPE) && fp.EXTYPE != 4)
                port_admittances(run, rt);
            p.RESUMEAT = 4;
            if (run.yparm.NCPSEG > 0) rt.couple(run);
            if (p.LASTCARD == 7) {  // currents only
                if (!plane_wave(fp.EXTYPE)) {
                    if (p.NFREQ != 1) return false;
                    run.rpt.put(kFivelines);
                    return true;
                }
                patterns = false;
            }
        }
        if (patterns) {
            if (from != From::Pattern) {
                p.RESUMEAT = 5;
                if (fp.NEARMODE != -1) {
                    rt.nfpat(run);
                    if (p.KFREQ == p.NFREQ) fp.NEARMODE = -1;
                    if (p.NFREQ == 1) {
                        run.rpt.put(kFivelines);
                        return true;
                    }
                }
            }
            if (run.gnd.FARMODE != -1) {
                fp.PINPUT = nc.PWRIN;
                fp.PNETLOSS = nc.PWRNET;
                rt.rdpat(run);
            }
        }
        if (!sweeping) break;
        // next direction of the incident wave: theta fastest, then phi
        ++ith;
        ++p.KANGLE;
        fp.EXCIT1 = fp.EXCIT1 + fp.EXCIT4;
        if (ith <= std::max(1, fp.NEXCTH)) continue;
        fp.EXCIT1 = theta0;
        fp.EXCIT2 = fp.EXCIT2 + fp.EXCIT5;
        ++iph;
        ith = 1;
        if (iph <= std::max(1, fp.NEXCPH)) continue;
        fp.EXCIT2 = phi0;
        if (p.CURPRINT >= 2) normalized_receiving_pattern(run);
        break;
    }
    if (p.KFREQ == p.NFREQ) run.gnd.FARMODE = -1;
    if (p.NFREQ == 1) {
        run.rpt.put(kFivelines);
        return true;
    }
    return false;
}

}  // namespace

// The frequency of a sweep in progress, shown beside its count.
void show_frequency(const Progress::Task* sweep, double mhz) {
    if (sweep == nullptr || !*sweep) return;
    char text[32];
    std::snprintf(text, sizeof text, "%.6g MHz", mhz);
    sweep->note(text);
}

// One frequency of an execution, from the stages the entry asks for.
// Returns true when the execution ends there.
bool run_frequency(Run& run, const Routines& rt, bool scale, bool fill, From from, const Progress::Task* sweep) {
    const long long nonfinite = run.rpt.nonfinite_values();
    if (scale) {
        frequency(run);
        check_segments(run);
        check_ground(run);
    }
    show_frequency(sweep, run.save.FREQMHZ);
    if (fill) {
        matrix_stage(run, rt);
        if (run.prog.LASTCARD == 12) {  // WG: the factored matrix to the NGF file, back to the cards
            rt.gfout(run);
            return true;
        }
    }
    if (from == From::Solution) check_excitation(run);
    const bool done = solve_frequency(run, rt, from);
    if (run.rpt.nonfinite_values() != nonfinite) nonfinite_results(run);
    return done;
}

}  // namespace zuv::driver
