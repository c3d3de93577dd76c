// The radiation pattern report.
//
// For every direction of the requested (theta, phi) grid the far field of
// the solved currents (ffld) is turned into what an antenna engineer reads
// off a pattern: the gain, as power gain 4 pi R^2 |E|^2 / (2 eta P_in) or,
// excluding the losses, as directive gain; for an incident plane wave the
// bistatic cross section sigma / lambda^2 instead; the polarization ellipse
// of (E_theta, E_phi) with its axial ratio, tilt from theta-hat and sense of
// rotation; and the field strengths, as field times distance or at a given
// range.  The sense follows the IEEE convention for time dependence
// exp(+j w t): looking along the direction of propagation r-hat, with
// (theta-hat, phi-hat, r-hat) right-handed, a field whose phi component lags
// the theta component rotates clockwise -- right-hand (" RIGHT"); a leading
// phi component is left-hand (" LEFT ").
//
// The average power gain integrates the gain over the grid, each point
// weighted by the solid angle of its cell (theta bands between the midpoints,
// halved cells at the ends of the phi range), and divides by the solid angle
// covered; for a lossless structure over the whole sphere it is 1.
//
// Mode 1 reports instead the fields at points near a finite ground (radial
// distance, heights and azimuths), with Norton's surface wave (gfld).
//
// The fields of the grid are computed first, in parallel (every direction is
// independent, so the result does not depend on the number of threads); the
// report lines, averages and stored gains then follow in grid order.
//
// Choices made here:
// - The normalized gain table lists the gains actually stored (at most
//   4 NDIM).  For a full grid the entry e stands for the direction of its
//   place in the grid, THETA0 + DTHETA ((e - 1) mod NTHETA) and
//   PHI0 + DPHI ((e - 1) div NTHETA), each formed by one product (the
//   pattern lines show the running sums of the steps, which may round
//   differently in the last printed digit).  Over a ground the directions
//   below the horizon are not evaluated, so the table is not the full grid:
//   its entries keep the angles of their own pattern lines.  When no gain is
//   stored (mode 1 stores none, or every direction lies below the horizon)
//   there is nothing to normalize and the table is not printed.
// - For a current-element excitation the gains are relative to the power
//   that element radiates, (eta pi / 3) (I l / lambda)^2 = 394.51 (I l)^2 /
//   WAVELEN^2 watts with the moment I l in ampere-metres.
// - A theta range through a pole (below 0 or above 180 degrees) weights its
//   points, and divides the average, by the true areas of their cells; the
//   band between the end cones alone would be too small or empty (-90 to 90).
//   A grid without theta or phi extent has no average; a message says so.
// - A direction without field has no gain (the floor), also when there is no
//   input power (no excitation).
// - A cliff over a ground whose second medium has neither dielectric
//   constant nor conductivity stops the run with a message when a
//   direction of the pattern reflects beyond its edge.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "fields/farfield.hpp"
#include "shared/constants.hpp"
#include "shared/fatal.hpp"
#include "shared/numeric.hpp"
#include "shared/plot.hpp"

namespace zuv::fields {

namespace {

constexpr double kInvPi = 0.31830988614222805;

const char* const kGainKind[2][2] = {{"    - ", "POWER "}, {"- DIRE", "CTIVE "}};
const char* const kGainAxes[2][2] = {{" MAJOR", " MINOR"}, {" VERT.", " HOR. "}};
const char* const kNormKind[5] = {" MAJOR AXIS ", " MINOR AXIS ", "   VERTICAL ", " HORIZONTAL ",
                                  "      TOTAL "};

// One direction (or near-ground point) of the grid and its field.
struct Point {
    int iphi, ithe;
    double phi, thet;  // degrees (mode 1: thet is the height z in metres)
    cplx eth, eph, erd;
};

// A gain kept for the normalized table, with the direction it belongs to.
struct StoredGain {
    double thet, phi, gain;
};

// Polarization ellipse of (E_theta, E_phi): squared major and minor axes,
// axial ratio, tilt from theta-hat (degrees) and sense.
using Sense = results::PatternPoint::Sense;

struct Ellipse {
    double amaj2 = 0.0, amin2 = 0.0, ratio = 0.0, tilt = 0.0;
    Sense sense = Sense::None;
};

const char* sense_text(Sense s) {
    switch (s) {
        case Sense::Linear: return "LINEAR";
        case Sense::Left: return " LEFT ";
        case Sense::Right: return " RIGHT";
        default: return "      ";
    }
}

Ellipse ellipse(double mt2, double mt, double pt, double mp2, double mp, double pp) {
    Ellipse el;
    if (!(mt2 > 1.0e-20 || mp2 > 1.0e-20)) return el;
    double dq = pp - pt;
    const double dq2 = pp < 0.0 ? dq + 360.0 : dq - 360.0;
    if (std::fabs(dq2) < std::fabs(dq)) dq = dq2;
    dq *= kDegToRad;
    double b1 = mt2 - mp2;
    double b2 = 2.0 * mp * mt * std::cos(dq);
    const double tilt = 0.5 * atgn2(b2, b1);
    const double st = std::sin(tilt);
    b1 = b1 * st * st;
    b2 = b2 * st * std::cos(tilt);
    el.amaj2 = -b1 + b2 + mt2;
    el.amin2 = b1 - b2 + mp2;
    if (el.amin2 < 0.0) el.amin2 = 0.0;
    el.ratio = std::sqrt(el.amin2 / el.amaj2);
    el.tilt = tilt * kRadToDeg;
    if (el.ratio <= 1.0e-5)
        el.sense = Sense::Linear;
    else if (dq > 0.0)
        el.sense = Sense::Left;
    else
        el.sense = Sense::Right;
    return el;
}

// Gain in dB of the squared field p with the gain factor k.  No field has
// no gain (the floor), also when there is no input power to relate it to
// (a structure without excitation, whose factor is infinite).
double gain_db(double k, double p) { return db10(p > 0.0 ? k * p : 0.0); }

// Ground parameters of the cliff and radial-screen models (modes 2 to 6).
void ground_parameters(Run& run) {
    Gnd& g = run.gnd;
    const Fpat& fp = run.fpat;
    const double wl = run.data.WAVELEN;
    const int mode = g.FARMODE;
    if (mode <= 1) return;
    run.rpt.put(R"(/, /, /, 31X, "- - - FAR FIELD GROUND PARAMETERS - - -", /, /)");
    if (mode >= 4)
        run.rpt.put(R"(40X, "RADIAL WIRE GROUND SCREEN", /, 40X, I5, " WIRES", /, 40X, "WIRE LENGTH=", F8.2, " METERS", /, 40X, "WIRE RADIUS=", 1P, E10.3, " METERS")",
                    g.NRADIAL, run.save.SCRLENM, run.save.SCRRADM);
    // Only the straight (2, 5) and circular (3, 6) cliffs have a second
    // medium to set up; any other mode leaves the cliff values as they are.
    if (mode != 2 && mode != 3 && mode != 5 && mode != 6) return;
    const char* word = (mode == 2 || mode == 5) ? "LINEAR" : " CIRCL";
    g.CLIFFX = fp.CLIFFXM / wl;
    g.CLIFFZ = fp.CLIFFZM / wl;
    const cplx epsc{fp.EPS2, -static_cast<double>(59.96f) * fp.COND2 * wl};
    g.ZSURF2 = std::sqrt(1.0 / epsc);
    run.rpt.put(R"(40X, A6, " CLIFF", /, 40X, "EDGE DISTANCE=", F9.2, " METERS", /, 40X, "HEIGHT=", F8.2, " METERS", /, 40X, "SECOND MEDIUM -", /, 40X, "RELATIVE DIELECTRIC CONST.=", F7.3, /, 40X, "CONDUCTIVITY=", 1P, E10.3, " MHOS")",
                word, fp.CLIFFXM, fp.CLIFFZM, fp.EPS2, fp.COND2);
}

// A second medium of zero dielectric constant and conductivity (the values
// a ground card leaves when it gives no cliff medium) has no surface
// impedance: a reflection on it is undefined.  Such a cliff is harmless as
// long as every specular point of the requested directions lies before its
// edge (or on the radial screen); the first direction that reflects beyond
// the edge stops the run with a message naming it and the segment.
void second_medium_where_used(Run& run, const std::vector<Point>& pts) {
    const Gnd& g = run.gnd;
    if (g.FARMODE < 2 || (std::isfinite(g.ZSURF2.real()) && std::isfinite(g.ZSURF2.imag()))) return;
    for (const Point& p : pts) {
        const int i = segment_beyond_cliff(run, p.thet * kDegToRad, p.phi * kDegToRad);
        if (i == 0) continue;
        run.rpt.put(R"(/, " ERROR - SECOND MEDIUM OF THE CLIFF NOT DEFINED: DIELECTRIC CONSTANT AND CONDUCTIVITY ARE BOTH ZERO", /, 9X, "THE IMAGE OF SEGMENT", I5, " REFLECTS BEYOND THE CLIFF EDGE AT THETA=", F7.2, " PHI=", F7.2, " DEGREES")",
                    i, p.thet, p.phi);
        throw Fatal("SECOND MEDIUM OF THE CLIFF NOT DEFINED - SEE THE REPORT");
    }
}

// Integral of |sin t| from 0 to th: continuous and increasing through the
// poles (2 per half turn).
double sin_area(double th) {
    const double k = std::floor(th / kPi);
    return 2.0 * k + 1.0 - std::cos(th - k * kPi);
}

// Area per radian of phi of the band of the sphere that the average gives
// the ithe-th theta thr (radians): from the midpoint to the previous theta to
// the midpoint to the next one (hth is half the step), the first and last
// ending at their own theta.  Between the poles it is |cos lo - cos hi|; a
// theta range through a pole (below 0 or above 180 degrees) has bands on both
// sides of it, and a band across it counts both sides.
double theta_band(const Fpat& fp, double thr, int ithe, double hth, bool throughPole) {
    const double lo = ithe == 1 ? thr : thr - hth;
    const double hi = ithe == fp.NTHETA ? thr : thr + hth;
    if (throughPole) return std::fabs(sin_area(hi) - sin_area(lo));
    return std::fabs(std::cos(lo) - std::cos(hi));
}

bool through_pole(const Fpat& fp) {
    const double last = fp.THETA0 + fp.DTHETA * (fp.NTHETA - 1);
    return std::min(fp.THETA0, last) < 0.0 || std::max(fp.THETA0, last) > 180.0;
}

// Solid angle of a grid through a pole: the sum of the cells the average
// gives its points (the cells of the first and last phi halved), every
// direction counted, also those not evaluated below a ground.
double grid_solid_angle(const Fpat& fp, double hth, double wphi) {
    double band = 0.0;
    double thet = fp.THETA0;
    for (int ithe = 1; ithe <= fp.NTHETA; ++ithe) {
        if (ithe > 1) thet += fp.DTHETA;
        band += theta_band(fp, thet * kDegToRad, ithe, hth, true);
    }
    return band * std::fabs(wphi) * (fp.NPHI - 1);
}

// The grid in report order, without the directions below a ground.
std::vector<Point> grid(const Run& run) {
    const Fpat& fp = run.fpat;
    const bool overGround = run.gnd.NIMAGE == 2 && run.gnd.FARMODE != 1;
    const double limit = static_cast<double>(90.01f);
    std::vector<Point> pts;
    pts.reserve(static_cast<std::size_t>(std::max(fp.NTHETA, 0)) * std::max(fp.NPHI, 0));
    double phi = fp.PHI0;
    for (int iphi = 1; iphi <= fp.NPHI; ++iphi) {
        if (iphi > 1) phi += fp.DPHI;
        double thet = fp.THETA0;
        for (int ithe = 1; ithe <= fp.NTHETA; ++ithe) {
            if (ithe > 1) thet += fp.DTHETA;
            if (overGround && thet > limit) continue;
            pts.push_back(Point{iphi, ithe, phi, thet, {}, {}, {}});
        }
    }
    return pts;
}

void fields_of(const Run& run, std::vector<Point>& pts, const Progress::Task& bar) {
    const long n = static_cast<long>(pts.size());
    if (run.gnd.FARMODE == 1) {
        const double wl = run.data.WAVELEN;
        const double rho = run.fpat.RFIELD / wl;
#pragma omp parallel
        {
            Gwav gw = run.gwav;  // working record of this thread
#pragma omp for schedule(static)
            for (long k = 0; k < n; ++k) {
                Point& p = pts[static_cast<std::size_t>(k)];
                gfld(run, gw, rho, p.phi * kDegToRad, p.thet / wl, run.gnd.ZSURF, run.gnd.NIMAGE, p.eth, p.eph,
                     p.erd);
                bar.advance();
            }
        }
        return;
    }
    // In slices, between which an interrupted run stops (each direction is
    // computed alone, so the slicing changes no number).
    constexpr long kSlice = 65536;
    for (long k0 = 0; k0 < n; k0 += kSlice) {
        run.progress.checkpoint();
        const long k1 = std::min(n, k0 + kSlice);
#pragma omp parallel for schedule(static)
        for (long k = k0; k < k1; ++k) {
            Point& p = pts[static_cast<std::size_t>(k)];
            ffld(run, p.thet * kDegToRad, p.phi * kDegToRad, p.eth, p.eph);
            bar.advance();
        }
    }
}

void near_ground_report(Run& run, const std::vector<Point>& pts, results::Pattern& rec) {
    run.rpt.put(R"(/, /, /, 28X, " - - - RADIATED FIELDS NEAR GROUND - - -", /, /, 8X, "- - - LOCATION - - -", 10X, "- - E(THETA) - -", 8X, "- - E(PHI) - -", 8X, "- - E(RADIAL) - -", /, 7X, "RHO", 6X, "PHI", 9X, "Z", 12X, "MAG", 6X, "PHASE", 9X, "MAG", 6X, "PHASE", 9X, "MAG", 6X, "PHASE", /, 5X, "METERS", 3X, "DEGREES", 4X, "METERS", 8X, "VOLTS/M", 3X, "DEGREES", 6X, "VOLTS/M", 3X, "DEGREES", 6X, "VOLTS/M", 3X, "DEGREES", /)");
    rec.groundWave.reserve(pts.size());
    for (const Point& p : pts) {
        const results::GroundWavePoint& g =
            rec.groundWave.emplace_back(results::GroundWavePoint{run.fpat.RFIELD, p.phi, p.thet, p.eth, p.eph, p.erd});
        run.rpt.put(R"(3X, F9.2, 2X, F7.2, 2X, F9.2, 1X, 3(3X, 1P, E11.4, 2X, 0P, F7.2))", g.rho, g.phi, g.z,
                    std::abs(g.eTheta), cang(g.eTheta), std::abs(g.ePhi), cang(g.ePhi), std::abs(g.eRadial),
                    cang(g.eRadial));
    }
}

// The gains relative to their maximum (or to the given factor), three
// directions to a row, filled down the columns.  `fullGrid`: every direction
// of the grid was evaluated, so an entry's place in the store gives its
// direction.
void normalized_table(Run& run, const std::vector<StoredGain>& store, double gref, bool fullGrid) {
    const Fpat& fp = run.fpat;
    if (std::fabs(fp.GNORM) > 1.0e-20) gref = fp.GNORM;
    const std::string kind = kNormKind[(fp.NORMTYPE >= 1 && fp.NORMTYPE <= 5 ? fp.NORMTYPE : 1) - 1];
    run.rpt.put(R"(/, /, 37X, "- - - - NORMALIZED GAIN - - - -", /, /, 37X, 2A6, "GAIN", /, 38X, "NORMALIZATION FACTOR =", F9.2, " DB", /, /, 3(4X, "- - ANGLES - -", 6X, "GAIN", 7X), /, 3(4X, "THETA", 5X, "PHI", 8X, "DB", 8X), /, 3(3X, "DEGREES", 2X, "DEGREES", 16X))",
                kind.substr(0, 6), kind.substr(6, 6), gref);
    const int k = static_cast<int>(store.size());
    const int nrow = (k + 2) / 3;
    const int nmiss = 3 * nrow - k;
    const int c3 = 2 * nrow - (nmiss == 2 ? 1 : 0);
    std::vector<double> row;
    for (int r = 1; r <= nrow; ++r) {
        row.clear();
        int cols = 3;
        if (r == nrow) cols = 3 - nmiss;
        const int entry[3] = {r, nrow + r, c3 + r};
        for (int c = 0; c < cols; ++c) {
            const int e = entry[c];
            const StoredGain& s = store[static_cast<std::size_t>(e - 1)];
            if (fullGrid) {
                row.push_back(fp.THETA0 + fp.DTHETA * ((e - 1) % fp.NTHETA));
                row.push_back(fp.PHI0 + fp.DPHI * ((e - 1) / fp.NTHETA));
            } else {
                row.push_back(s.thet);
                row.push_back(s.phi);
            }
            row.push_back(s.gain - gref);
        }
        run.rpt.put(R"(3(1X, 2F9.2, 1X, F9.2, 6X))", row);
    }
}

// The surface wave of Norton's formulas is that of sources above a finite
// ground: for a segment below the surface the image path rises from under
// the interface and the attenuation function of its numerical distance
// grows without bound.  The fields near the ground of a structure that
// extends below it (a GE card without ground flag, then a GN card) are
// refused with a message where the surface wave would be added; points
// where the space wave alone is used (a ground of |u| > 0.5, or beyond the
// range of the surface wave) are computed.  A segment end counts as below
// the ground when it is deeper than the matching tolerance of the
// connectivity pass (a thousandth of the segment length).
void sources_above_ground(Run& run, const std::vector<Point>& pts) {
    const Data& d = run.data;
    const Gnd& g = run.gnd;
    const double rho = run.fpat.RFIELD / d.WAVELEN;
    const bool surface = std::any_of(pts.begin(), pts.end(), [&](const Point& p) {
        return surface_wave_used(g, rho, p.thet / d.WAVELEN, g.ZSURF, g.NIMAGE);
    });
    if (!surface) return;
    for (int i = 1; i <= d.NSEG; ++i) {
        const double hz = 0.5 * d.SI(i) * static_cast<double>(run.angl.SALP(i));
        if (std::min(d.Z(i) - hz, d.Z(i) + hz) <= -0.001 * d.SI(i)) {
            run.rpt.put(R"(" GEOMETRY DATA ERROR-- SEGMENT", I5, " EXTENDS BELOW GROUND")", i);
            throw Fatal("THE STRUCTURE EXTENDS BELOW THE GROUND - SEE THE REPORT");
        }
    }
}

// The record of a pattern: its grid and kind.
results::Pattern& pattern_record(Run& run) {
    const Fpat& fp = run.fpat;
    results::Pattern& rec = run.results.current().patterns.emplace_back();
    rec.mode = run.gnd.FARMODE;
    rec.directive = fp.GAINKIND == 1;
    rec.verticalAxes = fp.AXISKIND == 1;
    rec.crossSection = fp.EXTYPE != 0 && fp.EXTYPE != 4 && fp.EXTYPE != 5;  // as the gain constants below
    rec.range = fp.RFIELD;
    rec.nTheta = fp.NTHETA;
    rec.nPhi = fp.NPHI;
    rec.theta0 = fp.THETA0;
    rec.dTheta = fp.DTHETA;
    rec.phi0 = fp.PHI0;
    rec.dPhi = fp.DPHI;
    return rec;
}

// The fields at a given range: magnitudes times 1/R and phases less k R.
struct Range {
    bool ranged = false;
    double rinv = 0.0, rphase = 0.0;
};

// The header of the pattern table (with the range, when one is given).
Range pattern_header(Run& run) {
    const Fpat& fp = run.fpat;
    run.rpt.put(R"(/, /, /, 48X, "- - - RADIATION PATTERNS - - -")");
    Range rg;
    rg.ranged = fp.RFIELD >= 1.0e-20;
    if (rg.ranged) {
        const double x = fp.RFIELD / run.data.WAVELEN;
        rg.rinv = 1.0 / fp.RFIELD;
        rg.rphase = -360.0 * (x - std::trunc(x));
        run.rpt.put(R"(54X, "RANGE=", 1P, E13.6, " METERS", /, 54X, "EXP(-JKR)/R=", E12.5, " AT PHASE", 0P, F7.2, " DEGREES", /)",
                    fp.RFIELD, rg.rinv, rg.rphase);
    }
    const int gk = fp.GAINKIND == 1 ? 1 : 0;
    const int ak = fp.AXISKIND == 1 ? 1 : 0;
    run.rpt.put(R"(/, 2X, "- - ANGLES - -", 7X, 2A6, "GAINS -", 7X, "- - - POLARIZATION - - -", 4X, "- - - E(THETA) - - -", 4X, "- - - E(PHI) - - -", /, 2X, "THETA", 5X, "PHI", 7X, A6, 2X, A6, 3X, "TOTAL", 6X, "AXIAL", 5X, "TILT", 3X, "SENSE", 2(5X, "MAGNITUDE", 4X, "PHASE "), /, 2(1X, "DEGREES", 1X), 3(6X, "DB"), 8X, "RATIO", 5X, "DEG.", 8X, 2(6X, "VOLTS/M", 4X, "DEGREES"))",
                kGainKind[gk][0], kGainKind[gk][1], kGainAxes[ak][0], kGainAxes[ak][1]);
    return rg;
}

// Gain constants: cross section per lambda^2 for a plane wave (incident
// field of magnitude^2 1 + ratio^2), otherwise gain relative to the input
// power (directive gain: to the radiated power).  kpw gives the power gain
// that is averaged, kd the gain that is printed.
struct GainConstants {
    double kpw, kd;
};

GainConstants gain_constants(const Fpat& fp, double wl) {
    GainConstants k;
    if (fp.EXTYPE != 0 && fp.EXTYPE != 4 && fp.EXTYPE != 5) {
        k.kpw = k.kd = kFourPi / (1.0 + fp.EXCIT6 * fp.EXCIT6);
    } else {
        k.kpw = (wl * wl + wl * wl) * kPi / (fp.PINPUT * static_cast<double>(376.73f));
        k.kd = k.kpw;
        if (fp.GAINKIND == 1) k.kd = k.kpw * fp.PINPUT / (fp.PINPUT - fp.PSTRLOSS - fp.PNETLOSS);
    }
    return k;
}

// The gain of one direction that the normalized table uses.
double normalized_kind(int normtype, double gmaj, double gmin, double gver, double ghor, double gtot) {
    switch (normtype) {
        case 2: return gmin;
        case 3: return gver;
        case 4: return ghor;
        case 5: return gtot;
        default: return gmaj;
    }
}

// The table of the pattern over the grid: one line and record per
// direction, the gains kept for the normalized table, the power summed
// for the average gain.
class PatternTable {
public:
    PatternTable(Run& run, results::Pattern& rec, const Range& rg)
        : run_(run), fp_(run.fpat), rec_(rec), rg_(rg), k_(gain_constants(run.fpat, run.data.WAVELEN)),
          nstore_(4L * run.data.NDIM), wphi_(fp_.DPHI * kDegToRad), hth_(0.5 * fp_.DTHETA * kDegToRad),
          pole_(through_pole(fp_)) {}

    void direction(const Point& p) {
        const double wl = run_.data.WAVELEN;
        const double mt2 = std::norm(p.eth), mp2 = std::norm(p.eph);
        double mt = std::sqrt(mt2), mp = std::sqrt(mp2);
        double pt = cang(p.eth), pp = cang(p.eph);
        const Ellipse el = ellipse(mt2, mt, pt, mp2, mp, pp);

        const double gmaj = gain_db(k_.kd, el.amaj2);
        const double gmin = gain_db(k_.kd, el.amin2);
        const double gver = gain_db(k_.kd, mt2);
        const double ghor = gain_db(k_.kd, mp2);
        const double gtot = gain_db(k_.kd, mt2 + mp2);

        if (fp_.NORMTYPE > 0 && static_cast<long>(store_.size()) < nstore_) {
            const double gs = normalized_kind(fp_.NORMTYPE, gmaj, gmin, gver, ghor, gtot);
            store_.push_back(StoredGain{p.thet, p.phi, gs});
            if (gs > gref_) gref_ = gs;
        }

        if (fp_.AVGMODE > 0) {
            const double q = (mt2 + mp2) > 0.0 ? k_.kpw * (mt2 + mp2) : 0.0;
            double da = theta_band(fp_, p.thet * kDegToRad, p.ithe, hth_, pole_) * std::fabs(wphi_);
            if (p.iphi == 1 || p.iphi == fp_.NPHI) da *= 0.5;
            psum_ += q * da;
        }

        mt *= wl;
        mp *= wl;
        if (rg_.ranged) {
            mt *= rg_.rinv;
            mp *= rg_.rinv;
            pt += rg_.rphase;
            pp += rg_.rphase;
        }
        const results::PatternPoint& r = rec_.points.emplace_back(results::PatternPoint{
            p.thet, p.phi, gmaj, gmin, gver, ghor, gtot, el.ratio, el.tilt, el.sense, mt, pt, mp, pp});
        if (fp_.AVGMODE != 2) print(r);  // else the average only
    }

    // The average power gain over the grid's solid angle.
    void average() {
        const Fpat& fp = fp_;
        if (fp.AVGMODE <= 0) return;
        const double upper = (fp.THETA0 + fp.DTHETA * (fp.NTHETA - 1)) * kDegToRad;
        double da = std::fabs((std::cos(fp.THETA0 * kDegToRad) - std::cos(upper)) * fp.DPHI * kDegToRad * (fp.NPHI - 1));
        // A theta range through a pole covers more than the band between its
        // end cones (for -90 to 90 degrees that band is empty).
        if (pole_) da = grid_solid_angle(fp, hth_, wphi_);
        if (da > 0.0) {
            psum_ /= da;
            rec_.averageGain = psum_;
            rec_.solidAngle = da;
            run_.rpt.put(R"(/, /, 3X, "AVERAGE POWER GAIN=", 1P, E12.5, 7X, "SOLID ANGLE USED IN AVERAGING=(", 0P, F7.4, ")*PI STERADIANS.", /, /)",
                         psum_, da * kInvPi);
        } else {
            // a grid without theta or phi extent has no average
            run_.rpt.put(R"(/, /, 3X, "AVERAGE POWER GAIN NOT DEFINED - SOLID ANGLE USED IN AVERAGING IS ZERO", /, /)");
        }
    }

    // The gains relative to their maximum, when asked for.
    void normalized(std::size_t directions) {
        if (fp_.NORMTYPE <= 0 || store_.empty()) return;
        const bool fullGrid = static_cast<long>(directions) == static_cast<long>(fp_.NTHETA) * fp_.NPHI;
        normalized_table(run_, store_, gref_, fullGrid);
    }

private:
    // The line of one direction, and its plot records.
    void print(const results::PatternPoint& r) {
        const int ak = fp_.AXISKIND == 1 ? 1 : 0;
        const double g1 = ak == 1 ? r.gainVert : r.gainMajor;
        const double g2 = ak == 1 ? r.gainHor : r.gainMinor;
        run_.rpt.put(R"(1X, F7.2, F9.2, 3X, 3F8.2, F11.5, F9.2, 2X, A6, 2(1P, E15.5, 0P, F9.2))", r.theta, r.phi,
                     g1, g2, r.gainTotal, r.axialRatio, r.tilt, sense_text(r.sense), r.eThetaMag, r.eThetaPhase,
                     r.ePhiMag, r.ePhiPhase);
        Plot& plot = run_.plot;
        if (plot.PLOTSEL1 == 3 && (plot.PLOTSEL2 == 1 || plot.PLOTSEL2 == 2)) {
            const double a = plot.PLOTSEL2 == 1 ? r.theta : r.phi;
            if (plot.PLOTSEL3 == 1) plot_record(plot, a, r.eThetaMag, r.eThetaPhase);
            if (plot.PLOTSEL3 == 2) plot_record(plot, a, r.ePhiMag, r.ePhiPhase);
            if (plot.PLOTSEL4 == 1) plot_record(plot, a, g1);
            if (plot.PLOTSEL4 == 2) plot_record(plot, a, g2);
            if (plot.PLOTSEL4 == 3) plot_record(plot, a, r.gainTotal);
        }
    }

    Run& run_;
    const Fpat& fp_;
    results::Pattern& rec_;
    const Range rg_;
    const GainConstants k_;
    const long nstore_;
    const double wphi_, hth_;
    const bool pole_;
    std::vector<StoredGain> store_;
    double gref_ = -1.0e10;
    double psum_ = 0.0;
};

}  // namespace

void rdpat(Run& run) {
    Fpat& fp = run.fpat;
    const double wl = run.data.WAVELEN;
    const int mode = run.gnd.FARMODE;

    ground_parameters(run);
    if (fp.EXTYPE == 4) {
        // A current element excites the structure: gains are relative to the
        // power the element radiates, (eta pi / 3) (I l / lambda)^2.
        fp.PINPUT = static_cast<double>(394.51f) * fp.EXCIT6 * fp.EXCIT6 / (wl * wl);
    }

    std::vector<Point> pts = grid(run);
    if (mode == 1) sources_above_ground(run, pts);
    second_medium_where_used(run, pts);
    fields_of(run, pts, run.progress.stage("pattern", static_cast<std::int64_t>(pts.size())));

    results::Pattern& rec = pattern_record(run);
    if (mode == 1) {
        near_ground_report(run, pts, rec);
        return;
    }
    PatternTable table(run, rec, pattern_header(run));
    rec.points.reserve(pts.size());
    for (const Point& p : pts) table.direction(p);
    table.average();
    table.normalized(pts.size());
}

}  // namespace zuv::fields
