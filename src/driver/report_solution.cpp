// The solution report.
//
// After each solution the driver prints what was solved.  The solved vector
// CUR holds, per wire segment, the current at the segment centre in units of
// the wavelength (multiplying by WAVELEN gives amperes), and per patch the
// three rectangular components of the surface current density.  The linear
// charge density on a segment follows from the continuity equation: with the
// current I(s) = A + B sin ks + C cos ks, q = -(1/jw) dI/ds, and at the
// centre dI/ds = kB, so q = j B / (2 pi f) (times the wavelength scaling),
// which is the fr (-BII + j BIR) of the charge table.
//
// The power budget balances the power delivered by the sources against what
// is lost in the networks and in the load resistances; what remains is
// radiated.  The load loss is summed over the segments here, 1/2 |I|^2 R per
// segment, R being the load resistance per wavelength of wire times the
// segment length.
//
// NORMSTORE serves two purposes, as the report of a run needs at most one
// of them at a time: the input impedances of a frequency sweep (five slots
// per frequency, 40 frequencies) and the current magnitudes of an
// incident-wave sweep (one slot per direction, 200 directions).
#include "driver/report_solution.hpp"

#include <algorithm>
#include <cmath>

#include "shared/numeric.hpp"
#include "shared/plot.hpp"

namespace zuv::driver {

namespace {

constexpr const char* kSegmentLine = "1X, 2I5, 3F9.4, F9.5, 1X, 1P, 3E12.4, 0P, F9.3";

// One line of the current or charge table: the location of the segment and
// a complex value on it.
void segment_line(Run& run, const results::SegmentCurrent& s, cplx v) {
    run.rpt.put(kSegmentLine, s.seg, s.tag, s.x, s.y, s.z, s.length, v.real(), v.imag(), cmag(v), cang(v));
}

results::SegmentCurrent segment_record(const Data& d, int i, cplx v) {
    return results::SegmentCurrent{i, d.ITAG(i), d.X(i), d.Y(i), d.Z(i), d.SI(i), v};
}

void segment_plot_record(Run& run, cplx cur) {
    const Plot& pl = run.plot;
    if (pl.PLOTSEL1 != 1) return;
    if (pl.PLOTSEL2 == 1) plot_record(run.plot, cur);
    else if (pl.PLOTSEL2 == 2) plot_record(run.plot, cmag(cur), cang(cur));
}

void patch_plot_record(Run& run, cplx jx, cplx jy, cplx jz) {
    const Plot& pl = run.plot;
    if (pl.PLOTSEL1 != 1) return;
    switch (pl.PLOTSEL3) {
        case 1: plot_record(run.plot, jx); break;
        case 2: plot_record(run.plot, jy); break;
        case 3: plot_record(run.plot, jz); break;
        case 4: plot_record(run.plot, jx, jy, jz); break;
        default: break;
    }
}

void segment_currents(Run& run) {
    Prog& p = run.prog;
    const Data& d = run.data;
    Fpat& fp = run.fpat;
    if (p.CURPRINT <= 0 && p.CURPRINT != -1) {
        run.rpt.put(R"L(/, /, /, 29X, "- - - CURRENTS AND LOCATION - - -", /, /, 33X, "DISTANCES IN WAVELENGTHS")L");
        run.rpt.put(R"L(/, /, 2X, "SEG.", 2X, "TAG", 4X, "COORD. OF SEG. CENTER", 5X, "SEG.", 12X, "- - - CURRENT (AMPS) - - -", /, 2X, "NO.", 3X, "NO.", 5X, "X", 8X, "Y", 8X, "Z", 6X, "LENGTH", 5X, "REAL", 8X, "IMAG.", 7X, "MAG.", 8X, "PHASE")L");
    } else if (p.CURPRINT > 0 && p.CURPRINT != 3 && p.KANGLE == 1) {
        run.rpt.put(R"L(/, /, /, 33X, "- - - RECEIVING PATTERN PARAMETERS - - -", /, 43X, "ETA=", F7.2, " DEGREES", /, 43X, "TYPE -", A6, /, 43X, "AXIAL RATIO=", F6.3, /, /, 11X, "THETA", 6X, "PHI", 10X, "-  CURRENT  -", 9X, "SEG", /, 11X, "(DEG)", 5X, "(DEG)", 7X, "MAGNITUDE", 4X, "PHASE", 6X, "NO.", /)L",
                    fp.EXCIT3, wave_type_name(fp.EXTYPE), fp.EXCIT6);
    }

    const bool loaded = run.zload.NLDCARD != 0 || run.zload.NLDNGF != 0;
    std::vector<results::SegmentCurrent>& table = run.results.solution().currents;
    table.clear();
    table.reserve(static_cast<std::size_t>(d.NSEG));
    int n = 0;
    for (int i = 1; i <= d.NSEG; ++i) {
        results::SegmentCurrent& rec = table.emplace_back(segment_record(d, i, d.WAVELEN * run.crnt.CUR(i)));
        rec.dirX = d.CAB(i);
        rec.dirY = d.SAB(i);
        rec.dirZ = run.angl.SALP(i);
        rec.radius = d.BI(i);
        rec.loaded = loaded && run.zload.ZARRAY(i) != cplx{};
        const cplx cur = rec.current;
        const double mag = cmag(cur);
        const double ph = cang(cur);
        if (loaded) {
            const double r = run.zload.ZARRAY(i).real();
            if (std::fabs(r) >= 1.0e-20) fp.PSTRLOSS = fp.PSTRLOSS + mag * 0.5 * mag * r * d.SI(i);
        }
        if (p.CURPRINT <= -2) {
            segment_line(run, rec, cur);
            segment_plot_record(run, cur);
            continue;
        }
        if (p.CURPRINT == -1 || (p.CURPTAG != 0 && d.ITAG(i) != p.CURPTAG)) continue;
        ++n;
        if (n < p.CURPSEG1 || n > p.CURPSEG2) continue;
        if (p.CURPRINT == 0) {
            segment_line(run, rec, cur);
            segment_plot_record(run, cur);
            continue;
        }
        if (p.CURPRINT > 1 && p.KANGLE <= 200) {
            p.NORMSTORE(p.KANGLE) = mag;
            p.ISAVE = i;
        }
        if (p.CURPRINT != 3)
            run.rpt.put("10X, 2(F7.2, 3X), 1X, 1P, E11.4, 3X, 0P, F7.2, 4X, I5", fp.EXCIT1, fp.EXCIT2, mag, ph, i);
    }
}

void charge_densities(Run& run) {
    const Prog& p = run.prog;
    const Data& d = run.data;
    run.rpt.put(R"L(/, /, /, 34X, "- - - CHARGE DENSITIES - - -", /, /, 36X, "DISTANCES IN WAVELENGTHS", /, /, /, 2X, "SEG.", 2X, "TAG", 4X, "COORD. OF SEG. CENTER", 5X, "SEG.", 10X, "CHARGE DENSITY (COULOMBS/METER)", /, 2X, "NO.", 3X, "NO.", 5X, "X", 8X, "Y", 8X, "Z", 6X, "LENGTH", 5X, "REAL", 8X, "IMAG.", 7X, "MAG.", 8X, "PHASE")L");
    const double fr = 1.0e-6 / run.save.FREQMHZ;
    int n = 0;
    for (int i = 1; i <= d.NSEG; ++i) {
        if (p.CHGPRINT != -2) {  // -2 lists every segment; any other choice a range
            if (p.CHGPTAG != 0 && d.ITAG(i) != p.CHGPTAG) continue;
            ++n;
            if (n < p.CHGPSEG1 || n > p.CHGPSEG2) continue;
        }
        const cplx q = fr * cplx(-run.crnt.BII(i), run.crnt.BIR(i));
        segment_line(run, segment_record(d, i, q), q);
    }
}

void patch_currents(Run& run) {
    const Data& d = run.data;
    const Table<cplx>& cur = run.crnt.CUR;
    run.rpt.put(R"L(/, /, /, /, 41X, "- - - - SURFACE PATCH CURRENTS - - - -", /, /, 50X, "DISTANCE IN WAVELENGTHS", /, 50X, "CURRENT IN AMPS/METER", /, /, 28X, "- - SURFACE COMPONENTS - -", 19X, "- - - RECTANGULAR COMPONENTS - - -", /, 6X, "PATCH CENTER", 6X, "TANGENT VECTOR 1", 3X, "TANGENT VECTOR 2", 11X, "X", 19X, "Y", 19X, "Z", /, 5X, "X", 6X, "Y", 6X, "Z", 5X, "MAG.", 7X, "PHASE", 3X, "MAG.", 7X, "PHASE", 3(4X, "REAL", 6X, "IMAG. "))L");
    std::vector<results::PatchCurrent>& table = run.results.solution().patches;
    table.clear();
    for (int pch = 1; pch <= d.NPAT; ++pch) {
        const int k = d.NDIM + 1 - pch;
        const int base = d.NSEG + 3 * pch;
        results::PatchCurrent& r =
            table.emplace_back(results::PatchCurrent{pch, d.X(k), d.Y(k), d.Z(k), cur(base - 2), cur(base - 1), cur(base)});
        r.t1[0] = d.T1X(k), r.t1[1] = d.T1Y(k), r.t1[2] = d.T1Z(k);
        r.t2[0] = d.T2X(k), r.t2[1] = d.T2Y(k), r.t2[2] = d.T2Z(k);
        r.area = d.BI(k);
        const cplx j1 = r.jx * d.T1X(k) + r.jy * d.T1Y(k) + r.jz * d.T1Z(k);
        const cplx j2 = r.jx * d.T2X(k) + r.jy * d.T2Y(k) + r.jz * d.T2Z(k);
        run.rpt.put("1X, I4, /, 1X, 3F7.3, 2(1P, E11.4, 0P, F8.2), 1P, 6E10.2", r.patch, r.x, r.y, r.z, cmag(j1),
                    cang(j1), cmag(j2), cang(j2), r.jx, r.jy, r.jz);
        patch_plot_record(run, r.jx, r.jy, r.jz);
    }
}

void power_budget(Run& run) {
    const Netcx& nc = run.netcx;
    const double loss = run.fpat.PSTRLOSS;
    const double prad = (nc.PWRIN - nc.PWRNET) - loss;
    // Without input power (no source drives the structure) there is nothing
    // to radiate: the efficiency is reported as 0, not as 0 / 0.
    const double eff = nc.PWRIN != 0.0 ? prad * 100.0 / nc.PWRIN : 0.0;
    const results::PowerBudget& b = run.results.solution().power.emplace(
        results::PowerBudget{nc.PWRIN, prad, loss, nc.PWRNET, eff});
    run.rpt.put(R"L(/, /, /, 40X, "- - - POWER BUDGET - - -", /, /, 43X, "INPUT POWER   =", 1P, E11.4, " WATTS", /, 43X, "RADIATED POWER=", E11.4, " WATTS", /, 43X, "STRUCTURE LOSS=", E11.4, " WATTS", /, 43X, "NETWORK LOSS  =", E11.4, " WATTS", /, 43X, "EFFICIENCY    =", 0P, F7.2, " PERCENT")L",
                b.input, b.radiated, b.structureLoss, b.networkLoss, b.efficiency);
}

bool is_line(int nettype) { return nettype != 1; }

}  // namespace

const char* wave_type_name(int extype) {
    switch (extype) {
        case 1: return "LINEAR";
        case 2: return "RIGHT ";
        case 3: return "LEFT  ";
        default: return "      ";
    }
}

void network_data(Run& run) {
    Netcx& nc = run.netcx;
    const Data& d = run.data;
    if (nc.NNETWK <= 0) return;
    run.rpt.put(R"L(/, /, /, 44X, "- - - NETWORK DATA - - -")L");
    // First the class of the first entry, then the other class if present.
    const bool firstIsLine = is_line(nc.NETTYPE(1));
    for (bool lines : {firstIsLine, !firstIsLine}) {
        bool any = false;
        for (int j = 1; j <= nc.NNETWK; ++j) any = any || is_line(nc.NETTYPE(j)) == lines;
        if (!any) continue;
        if (lines)
            run.rpt.put(R"L(/, 6X, "- FROM -    - TO -", 11X, "TRANSMISSION LINE", 15X, "-  -  SHUNT ADMITTANCES (MHOS)  -  -", 14X, "LINE", /, 6X, "TAG  SEG.", "   TAG  SEG.", 6X, "IMPEDANCE", 6X, "LENGTH", 12X, "- END ONE -", 17X, "- END TWO -", 12X, "TYPE", /, 6X, "NO.   NO.   NO.   NO.", 9X, "OHMS", 8X, "METERS", 9X, "REAL", 10X, "IMAG.", 9X, "REAL", 10X, "IMAG.")L");
        else
            run.rpt.put(R"L(/, 6X, "- FROM -", 4X, "- TO -", 26X, "-  -  ADMITTANCE MATRIX", " ELEMENTS (MHOS)  -  -", /, 6X, "TAG  SEG.   TAG  SEG.", 13X, "(ON", "E,ONE)", 19X, "(ONE,TWO)", 19X, "(TWO,TWO)", /, 6X, "NO.   NO.   NO", ".   NO.", 8X, "REAL", 10X, "IMAG.", 9X, "REAL", 10X, "IMAG.", 9X, "REAL", 10X, "IMAG.")L");
        for (int j = 1; j <= nc.NNETWK; ++j) {
            const int type = nc.NETTYPE(j);
            if (is_line(type) != lines) continue;
            const int s1 = nc.NETSEG1(j), s2 = nc.NETSEG2(j);
            if (lines && nc.NETPAR2(j) <= 0.0) {
                // length from the segment centres (wavelengths) in metres; kept from now on
                const double dx = d.X(s2) - d.X(s1), dy = d.Y(s2) - d.Y(s1), dz = d.Z(s2) - d.Z(s1);
                nc.NETPAR2(j) = d.WAVELEN * std::sqrt(dx * dx + dy * dy + dz * dz);
            }
            const char* label = type == 2 ? "STRAIGHT" : type == 3 ? " CROSSED" : "        ";
            run.rpt.put("4X, 4(I5, 1X), 1P, 6(3X, E11.4), 3X, A8", d.ITAG(s1), s1, d.ITAG(s2), s2, nc.NETPAR1(j),
                        nc.NETPAR2(j), nc.NETPAR3(j), nc.NETPAR4(j), nc.NETPAR5(j), nc.NETPAR6(j), label);
        }
    }
}

void solution_report(Run& run) {
    run.fpat.PSTRLOSS = 0.0;
    const Gnd& g = run.gnd;
    run.results.current().ground = g.NIMAGE != 2 ? 0 : g.GNDTYPE == 1 ? 1 : g.GNDTYPE == 2 ? 3 : 2;
    if (run.data.NSEG > 0) segment_currents(run);
    if (run.prog.CHGPRINT != -1) charge_densities(run);
    if (run.data.NPAT > 0) patch_currents(run);
    if (run.fpat.EXTYPE == 0 || run.fpat.EXTYPE == 5) power_budget(run);
}

void record_impedance(Run& run) {
    Prog& p = run.prog;
    const int j = 5 * p.KFREQ - 4;
    if (j > 197) return;
    const cplx z = run.netcx.ZINPUT;
    const double mag = cmag(z);
    p.NORMSTORE(j) = z.real();
    p.NORMSTORE(j + 1) = z.imag();
    p.NORMSTORE(j + 2) = mag;
    p.NORMSTORE(j + 3) = cang(z);
    if (p.ZNORMKIND != 2) p.ZNORMVAL = std::max(p.ZNORMVAL, mag);
}

void impedance_table(Run& run) {
    const Prog& p = run.prog;
    const Vsorc& vs = run.vsorc;
    // A sweep excited by an incident field has no source segment: 0 is shown.
    const int seg = vs.NSLPSRC > 0 ? vs.SLPSEG(vs.NSLPSRC) : vs.NAPPSRC > 0 ? vs.APPSEG(vs.NAPPSRC) : 0;
    run.rpt.put(R"L(/, /, /, 36X, "- - - INPUT IMPEDANCE DATA - - -", /, 45X, "SOURCE SEGMENT NO.", I4, /, 45X, "NORMALIZATION FACTOR=", 1P, E12.5, /, /, 7X, "FREQ.", 13X, "-  -  UNNORMALIZED IMPEDANCE  -  -", 21X, "- -  NORMALIZED IMPEDANCE  -  -,", /, 19X, "RESISTANCE", 4X, "REACTANCE", 6X, "MAGNITUDE", 4X, "PHASE", 7X, "RESISTANCE", 4X, "REACTANCE", 6X, "MAGNITUDE", 4X, "PHASE", /, 8X, "MHZ", 11X, "OHMS", 10X, "OHMS", 11X, "OHMS", 5X, "DEGREES", 47X, "DEGREES", /)L",
                seg, p.ZNORMVAL);
    int n = p.NFREQ;
    if (n > 40) {
        n = 40;
        run.rpt.put(R"L(/, /, /, 4X, "STORAGE FOR IMPEDANCE NORMALIZATION TOO SMALL, ARRAY TRUNCATED")L");
    }
    // The sweep has ended on its last frequency; step back to the first.  Any
    // stepping kind other than 1 stepped linearly.
    const bool mult = p.FREQKIND == 1;
    double f = mult ? run.save.FREQMHZ / std::pow(p.FREQSTEP, p.NFREQ - 1)
                    : run.save.FREQMHZ - p.FREQSTEP * (p.NFREQ - 1);
    // (a zero normalization, from a sweep without any input current, leaves
    // the normalized columns at zero rather than infinite)
    const double r = p.ZNORMVAL != 0.0 ? 1.0 / p.ZNORMVAL : 0.0;
    for (int k = 1; k <= n; ++k) {
        const int j = 5 * k - 4;
        const Fixed<double, 200>& s = p.NORMSTORE;
        run.rpt.put("3X, F9.3, 2X, 1P, 2(2X, E12.5), 3X, E12.5, 2X, 0P, F7.2, 2X, 1P, 2(2X, E12.5), 3X, E12.5, 2X, 0P, F7.2",
                    f, s(j), s(j + 1), s(j + 2), s(j + 3), r * s(j), r * s(j + 1), r * s(j + 2), s(j + 3));
        f = mult ? f * p.FREQSTEP : f + p.FREQSTEP;
    }
    run.rpt.put("/, /, /, /, /");
}

void normalized_receiving_pattern(Run& run) {
    const Prog& p = run.prog;
    const Fpat& fp = run.fpat;
    const int nth = std::max(1, fp.NEXCTH), nph = std::max(1, fp.NEXCPH);
    int n = nph * nth;
    if (n > 200) {
        n = 200;
        run.rpt.put(R"L(/, /, /, 4X, "RECEIVING PATTERN STORAGE TOO SMALL,ARRAY TRUNCA", "TED")L");
    }
    double m = p.NORMSTORE(1);
    for (int i = 2; i <= n; ++i) m = std::max(m, p.NORMSTORE(i));
    run.rpt.put(R"L(/, /, /, 32X, "- - - NORMALIZED RECEIVING PATTERN - - -", /, 41X, "NORMALIZATION FACTOR=", 1P, E11.4, /, 41X, "ETA=", 0P, F7.2, " DEGREES", /, 41X, "TYPE -", A6, /, 41X, "AXIAL RATIO=", F6.3, /, 41X, "SEGMENT NO.=", I5, /, /, 21X, "THETA", 6X, "PHI", 9X, "-  PATTERN  -", /, 21X, "(DEG)", 5X, "(DEG)", 8X, "DB", 8X, "MAGNITUDE", /)L",
                m, fp.EXCIT3, wave_type_name(fp.EXTYPE), fp.EXCIT6, p.ISAVE);
    // The directions are stepped as the sweep stepped them (by accumulation).
    double phi = fp.EXCIT2;
    for (int r = 1; r <= nph; ++r) {
        double theta = fp.EXCIT1;
        for (int t = 1; t <= nth; ++t) {
            const int idx = (r - 1) * nth + t;
            if (idx > n) return;
            const double v = m != 0.0 ? p.NORMSTORE(idx) / m : 0.0;  // no current at all: 0
            run.rpt.put("20X, 2(F7.2, 3X), 1X, F7.2, 4X, 1P, E11.4", theta, phi, db20(v), v);
            theta = theta + fp.EXCIT4;
        }
        phi = phi + fp.EXCIT5;
    }
}

}  // namespace zuv::driver
