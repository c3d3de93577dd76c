// Maximum coupling between pairs of ports.
//
// The ports named on CP cards are excited one after the other, each by a
// single voltage source on its own segment.  With port p driven by vs and
// every other port shorted (its segment carries no source), the current at
// port q gives one column of the short-circuit admittance matrix:
//     Y(q, p) = I_q / vs.
// After the last port every pair (I, J) is a two-port with Y11, Y22 and the
// mutual admittance Y12, taken as the mean of the two measured directions
// (the structure is reciprocal; the mean cancels part of the numerical
// asymmetry of the solution).
//
// The largest power gain that a passive two-port can deliver, with both ends
// conjugately matched, follows from the coupling factor
//     C = |Y12^2| / (2 Re Y11 Re Y22 - Re Y12^2),
// which lies in [0, 1] for a passive reciprocal network, as
//     G_max = (1 - sqrt(1 - C^2)) / C
// (series 0.5 C + 0.125 C^3 for small C, where the closed form cancels).
// The load admittance at port J that realizes it, and the input admittance
// then seen at port I, are printed as impedances together with G_max in dB.
#include "fields/couple.hpp"

#include <cmath>

#include "geometry/geometry.hpp"
#include "shared/numeric.hpp"

namespace zuv::fields {

namespace {

constexpr const char* kHeader =
    R"L(/, /, /, 36X, "- - - ISOLATION DATA - - -", /, /, 6X, "- - COUPLING BETWEEN - -", 8X, "MAXIMUM", 15X, "- - - FOR MAXIMUM COUPLING - - -", /, 12X, "SEG.", 14X, "SEG.", 3X, "COUPLING", 4X, "LOAD IMPEDANCE (2ND SEG.)", 7X, "INPUT IMPEDANCE", /, 2X, "TAG/SEG.", 3X, "NO.", 4X, "TAG/SEG.", 3X, "NO.", 6X, "(DB)", 8X, "REAL", 9X, "IMAG.", 9X, "REAL", 9X, "IMAG.")L";
constexpr const char* kDataLine =
    "2(1X, I4, 1X, I4, 1X, I5, 2X), F9.3, 2X, 1P, 2(2X, E12.5, 1X, E12.5)";
constexpr const char* kErrorLine =
    R"L(2(1X, I4, 1X, I4, 1X, I5, 2X), "**ERROR** COUPLING IS NOT BETWEEN 0 AND 1. (=", 1P, E12.5, ")")L";

// The isolation table of every pair of ports.
void isolation_table(Run& run) {
    Yparm& yp = run.yparm;
    const int n = yp.NCPSEG;
    const int nm1 = n - 1;
    const double small = static_cast<double>(0.01f);
    results::Coupling& rec = run.results.current().couplings.emplace_back();
    for (int i = 1; i <= n; ++i)
        rec.ports.push_back({yp.CPTAG(i), yp.CPSEG(i), geometry::isegno(run.data, run.rpt, yp.CPTAG(i), yp.CPSEG(i))});
    // the measured admittance matrix: column p from the excitation of port p
    rec.y.assign(static_cast<std::size_t>(n * n), cplx{});
    for (int p = 1; p <= n; ++p) {
        int l = (p - 1) * nm1;
        for (int q = 1; q <= n; ++q)
            rec.y[static_cast<std::size_t>((q - 1) * n + (p - 1))] = q == p ? yp.CPYSELF(p) : yp.CPYMUT(++l);
    }
    run.rpt.put(kHeader);
    for (int i = 1; i < n; ++i) {
        const int s1 = rec.ports[static_cast<std::size_t>(i - 1)].seg;
        for (int j = i + 1; j <= n; ++j) {
            const int s2 = rec.ports[static_cast<std::size_t>(j - 1)].seg;
            results::Coupling::Pair& pair = rec.pairs.emplace_back();
            pair.i = i;
            pair.j = j;
            const cplx y11 = yp.CPYSELF(i);
            const cplx y22 = yp.CPYSELF(j);
            const cplx y12 = 0.5 * (yp.CPYMUT(j + (i - 1) * nm1 - 1) + yp.CPYMUT(i + (j - 1) * nm1));
            const cplx y12sq = y12 * y12;
            const double d = std::abs(y12sq);
            // Uncoupled ports (Y12 = 0) have C = 0: the limit of the formulas
            // below is gm = 0 with conjugate matching at both ports.
            const double c = d == 0.0 ? 0.0 : d / (2.0 * y11.real() * y22.real() - y12sq.real());
            pair.factor = c;
            if (c < 0.0 || c > 1.0) {
                run.rpt.put(kErrorLine, yp.CPTAG(i), yp.CPSEG(i), s1, yp.CPTAG(j), yp.CPSEG(j), s2, c);
                continue;
            }
            const double gm = c < small ? 0.5 * (c + 0.25 * c * c * c) : (1.0 - std::sqrt(1.0 - c * c)) / c;
            const cplx rr = d == 0.0 ? cplx(0.0, 0.0) : gm * std::conj(y12sq) / d;
            const cplx yload = ((1.0 - rr) / (1.0 + rr) + 1.0) * y22.real() - y22;
            const cplx yin = y11 - y12sq / (y22 + yload);
            pair.valid = true;
            pair.gainDb = db10(gm);
            pair.zLoad = 1.0 / yload;
            pair.zIn = 1.0 / yin;
            run.rpt.put(kDataLine, yp.CPTAG(i), yp.CPSEG(i), s1, yp.CPTAG(j), yp.CPSEG(j), s2, pair.gainDb,
                        pair.zLoad, pair.zIn);
        }
    }
}

}  // namespace

void couple(Run& run) {
    Yparm& yp = run.yparm;
    const Vsorc& vs = run.vsorc;
    if (vs.NAPPSRC != 1 || vs.NSLPSRC != 0) return;
    if (yp.CPCOUNT >= yp.NCPSEG) return;
    const int jseg = geometry::isegno(run.data, run.rpt, yp.CPTAG(yp.CPCOUNT + 1), yp.CPSEG(yp.CPCOUNT + 1));
    if (jseg != vs.APPSEG(1)) return;

    yp.CPCOUNT = yp.CPCOUNT + 1;
    const cplx v = vs.APPVOLT(1);
    const double wl = run.data.WAVELEN;
    yp.CPYSELF(yp.CPCOUNT) = run.crnt.CUR(jseg) * wl / v;
    int l = (yp.CPCOUNT - 1) * (yp.NCPSEG - 1);
    for (int i = 1; i <= yp.NCPSEG; ++i) {
        if (i == yp.CPCOUNT) continue;
        const int k = geometry::isegno(run.data, run.rpt, yp.CPTAG(i), yp.CPSEG(i));
        l = l + 1;
        yp.CPYMUT(l) = run.crnt.CUR(k) * wl / v;
    }
    if (yp.CPCOUNT < yp.NCPSEG) return;
    isolation_table(run);
}

}  // namespace zuv::fields
