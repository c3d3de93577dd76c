// Current expansion on the wire segments.
//
// Basis function i lives on segment i and on every segment that meets it at
// its two junctions.  On each covered segment it has the form
//     I(s) = A + B sin(2 pi s) + C cos(2 pi s),   s from the segment centre,
// with the coefficients chosen so that
//   - on a neighbour the part vanishes at the neighbour's far end (the basis
//     function ends there);
//   - at each junction the currents satisfy Kirchhoff's law and the charge
//     density (the slope dI/ds) on every segment is proportional to
//     aj = 1 / (ln(1/(pi b)) - gamma) of that segment, the condition that keeps
//     the potential of the junction single-valued for wires of different radii;
//   - at a free end of segment i the current vanishes, or with the end cap it
//     equals the charge that the flat end cap carries (I = -+ (xxi/k) dI/ds).
// An end on the ground plane continues into the segment's image; an end on a
// patch is treated the same way: the segment itself is passed through the
// walk with its sine coefficient negated (the image seen in the segment's own
// coordinate), and its part is added to the segment's own.
//
// The segments around a junction form a closed chain of connection indices
// (+j: the other end of j; -j: the same end of j); the walk follows the chain
// from the end of segment i back to i.  tbf records every part of basis
// function i; sbf returns the part of basis function i on one segment; trio
// collects the parts of all basis functions that reach one segment; cabc sums
// the solved amplitudes into the current coefficients of every segment.
#include "matrix/basis.hpp"

#include <cmath>
#include <string_view>

#include "shared/constants.hpp"
#include "shared/fatal.hpp"

namespace zuv::matrix {

namespace {

constexpr int kMaxEntries = 30;  // capacity of the expansion record

// Per-segment quantities of the expansion: d = pi S, the half-angle sine and
// cosine, sin 2d, cos 2d, 1 - cos 2d and the charge factor aj.
struct SegQ {
    double sdh, cdh, sd, cd, omc, aj;
};

SegQ segq(const Data& data, int j) {
    SegQ q;
    const double d = kPi * data.SI(j);
    q.sdh = std::sin(d);
    q.cdh = std::cos(d);
    q.sd = 2.0 * q.sdh * q.cdh;
    q.cd = q.cdh * q.cdh - q.sdh * q.sdh;
    if (d > static_cast<double>(0.015f)) {
        q.omc = 1.0 - q.cdh * q.cdh + q.sdh * q.sdh;
    } else {
        // 1 - cos 2d by its series, where the difference would cancel.
        const double u = 4.0 * d * d;
        q.omc = ((0.0013888889 * u - 0.041666666667) * u + 0.5) * u;
    }
    q.aj = 1.0 / (std::log(1.0 / (kPi * data.BI(j))) - 0.577215664);
    return q;
}

// End-cap factor of segment i: the ratio of the cap charge to the current at
// a free end, in units of the slope.
double endcap(const Data& data, int i) {
    const double q = kPi * data.BI(i);
    return q * (1.0 - 0.5 * q * q) / (1.0 - q * q);
}

[[noreturn]] void connection_error(Report& rpt, std::string_view layout, int seg) {
    rpt.put(layout, seg);
    throw Fatal{};
}

constexpr std::string_view kTbfError = R"(" TBF - SEGMENT CONNECTION ERROR FOR SEGMENT", I5)";
constexpr std::string_view kSbfError = R"(" SBF - SEGMENT CONNECTION ERROR FOR SEGMENT", I5)";
constexpr std::string_view kTrioError = R"(" TRIO - SEGMENT CONNENTION ERROR FOR SEGMENT", I5)";

// A connection index met inside a chain must name a segment; anything else
// (0, a patch code, an index beyond the table) breaks the chain.
bool bad_link(const Data& data, int n) { return n == 0 || n > data.NSEG || -n > data.NSEG; }

// Walks the junction at one end of segment i (em = -1 for end 1, +1 for end
// 2).  For each segment c met, visit(c, s, q) receives the segment, the sign
// s of its orientation relative to i (+1: the chain continues in the same
// direction) and its quantities; the neighbour part of basis function i on c
// before the junction factor is A = aj/sd s, B = aj/(2 cdh), C = -aj/(2 sdh) s,
// with B negated when c = i (ground or patch end).  count is the number of
// entries so far (both ends); pp accumulates -omc/sd aj.  Returns false for a
// connection error.
template <class Visit>
bool walk(const Data& data, int i, int em, int& count, double& pp, Visit&& visit) {
    int c = em < 0 ? data.ICON1(i) : data.ICON2(i);
    if (c > 10000) c = i;
    if (c == 0) return true;  // free end
    if (bad_link(data, c)) return false;
    int s, e;
    if (c > 0) {
        s = 1;
        e = -em;
    } else {
        s = -1;
        e = em;
        c = -c;
    }
    while (true) {
        if (++count >= kMaxEntries) return false;
        const SegQ q = segq(data, c);
        pp -= q.omc / q.sd * q.aj;
        visit(c, s, q);
        if (c == i) return true;  // end on the ground plane or on a patch
        const int n = e == 1 ? data.ICON2(c) : data.ICON1(c);
        if (n == i || n == -i) return true;  // the chain is closed
        if (bad_link(data, n)) return false;
        if (n < 0) {
            c = -n;
        } else {
            c = n;
            s = -s;
            e = -e;
        }
    }
}

// The junction factors of basis function i and its coefficients on segment i
// itself (A = -1 there).  Parts at end 1 are multiplied by fm; parts at end 2
// are transformed by fp as A -> -A fp, B -> B fp, C -> -C fp.
struct SelfPart {
    double fm = 1.0, fp = 1.0, b = 0.0, c = 0.0;
};

SelfPart self_part(const SegQ& q, bool end1, bool end2, double pm, double pp, double xxi) {
    const double aj = q.aj, ap = q.aj;
    SelfPart r;
    if (end1 && end2) {
        const double den = q.sd * (pm * pp + aj * ap) + q.cd * (pm * ap - pp * aj);
        r.fm = (ap * q.omc - pp * q.sd) / den;
        r.fp = -(aj * q.omc + pm * q.sd) / den;
        r.b = (aj * r.fm + ap * r.fp) * q.sdh / q.sd;
        r.c = (aj * r.fm - ap * r.fp) * q.cdh / q.sd;
    } else if (end2) {
        r.fp = -(q.omc + xxi * q.sd) / (q.sd * (ap + xxi * pp) + q.cd * (xxi * ap - pp));
        const double den = q.cd - xxi * q.sd;
        r.b = (q.sdh + ap * r.fp * (q.cdh - xxi * q.sdh)) / den;
        r.c = (q.cdh + ap * r.fp * (q.sdh + xxi * q.cdh)) / den;
    } else if (end1) {
        r.fm = (q.omc + xxi * q.sd) / (q.sd * (aj - xxi * pm) + q.cd * (pm + xxi * aj));
        const double den = q.cd - xxi * q.sd;
        r.b = (aj * r.fm * (q.cdh - xxi * q.sdh) - q.sdh) / den;
        r.c = (q.cdh - aj * r.fm * (q.sdh + xxi * q.cdh)) / den;
    } else {
        r.c = 1.0 / (q.cdh - xxi * q.sdh);
    }
    return r;
}

void apply_fp(double& a, double& b, double& c, double fp) {
    a = -a * fp;
    b = b * fp;
    c = -c * fp;
}

}  // namespace

void tbf(const Data& data, Report& rpt, Segj& segj, int i, int icap) {
    segj.BFN = 0;
    auto record = [&segj](int c, int s, const SegQ& q) {
        const int n = segj.BFN + 1;
        segj.BFN = n;
        segj.BFSEG(n) = c;
        segj.BFA(n) = q.aj / q.sd * s;
        segj.BFB(n) = q.aj / (2.0 * q.cdh);
        segj.BFC(n) = -q.aj / (2.0 * q.sdh) * s;
    };
    auto record_end = [&](int em, int& count, double& pp) {
        const bool ok = walk(data, i, em, count, pp, [&](int c, int s, const SegQ& q) {
            record(c, s, q);
            if (c == i) segj.BFB(segj.BFN) = -segj.BFB(segj.BFN);
        });
        if (!ok) connection_error(rpt, kTbfError, i);
    };
    int count = 0;
    double pp = 0.0;
    record_end(-1, count, pp);
    const double pm = -pp;
    pp = 0.0;
    const int na = segj.BFN;
    record_end(1, count, pp);
    const int nb = segj.BFN - na;

    const SegQ q = segq(data, i);
    const double xxi = icap != 0 ? endcap(data, i) : 0.0;
    const SelfPart sp = self_part(q, na != 0, nb != 0, pm, pp, xxi);
    for (int k = 1; k <= na; ++k) {
        segj.BFA(k) *= sp.fm;
        segj.BFB(k) *= sp.fm;
        segj.BFC(k) *= sp.fm;
    }
    for (int k = na + 1; k <= segj.BFN; ++k) apply_fp(segj.BFA(k), segj.BFB(k), segj.BFC(k), sp.fp);
    const int n = segj.BFN + 1;
    segj.BFN = n;
    segj.BFSEG(n) = i;
    segj.BFA(n) = -1.0;
    segj.BFB(n) = sp.b;
    segj.BFC(n) = sp.c;
}

void sbf(const Data& data, Report& rpt, int i, int is, double& aa, double& bb, double& cc) {
    aa = bb = cc = 0.0;
    int june = 0;
    int count = 0;
    double pp = 0.0, pm = 0.0;
    bool joined[2] = {false, false};
    for (int em : {-1, 1}) {
        int met = 0;
        const bool ok = walk(data, i, em, count, pp, [&](int c, int s, const SegQ& q) {
            ++met;
            if (c != is) return;
            aa = q.aj / q.sd * s;
            bb = q.aj / (2.0 * q.cdh);
            cc = -q.aj / (2.0 * q.sdh) * s;
            june = em;
            if (c == i) bb = -bb;
        });
        if (!ok) connection_error(rpt, kSbfError, i);
        joined[em > 0] = met != 0;
        if (em < 0) {
            pm = -pp;
            pp = 0.0;
        }
    }
    const SegQ q = segq(data, i);
    const SelfPart sp = self_part(q, joined[0], joined[1], pm, pp, endcap(data, i));
    if (!joined[0] && !joined[1]) {
        aa = -1.0;
        bb = 0.0;
        cc = sp.c;
        return;
    }
    if (june == -1 && joined[0]) {
        aa *= sp.fm;
        bb *= sp.fm;
        cc *= sp.fm;
    } else if (june == 1 && joined[1]) {
        apply_fp(aa, bb, cc, sp.fp);
    }
    if (june != 0 && i != is) return;
    aa -= 1.0;
    bb += sp.b;
    cc += sp.c;
}

void trio(const Data& data, Report& rpt, Segj& segj, int j) {
    segj.BFN = 0;
    for (int em : {-1, 1}) {
        int c = em < 0 ? data.ICON1(j) : data.ICON2(j);
        if (c > 10000 || c == 0) continue;
        if (bad_link(data, c)) connection_error(rpt, kTrioError, j);
        int e = c > 0 ? -em : em;
        if (c < 0) c = -c;
        while (c != j) {
            const int n = segj.BFN + 1;
            if (n >= kMaxEntries) connection_error(rpt, kTrioError, j);
            segj.BFN = n;
            sbf(data, rpt, c, j, segj.BFA(n), segj.BFB(n), segj.BFC(n));
            segj.BFSEG(n) = c;
            const int next = e == 1 ? data.ICON2(c) : data.ICON1(c);
            if (bad_link(data, next)) connection_error(rpt, kTrioError, j);
            if (next < 0) {
                c = -next;
            } else {
                c = next;
                e = -e;
            }
        }
    }
    const int n = segj.BFN + 1;
    segj.BFN = n;
    sbf(data, rpt, j, j, segj.BFA(n), segj.BFB(n), segj.BFC(n));
    segj.BFSEG(n) = j;
}

void cabc(Run& run, Table<cplx>& cur) {
    Data& data = run.data;
    Crnt& cr = run.crnt;
    const int nseg = data.NSEG;
    if (nseg > 0) {
        for (int i = 1; i <= nseg; ++i) {
            cr.AIR(i) = cr.AII(i) = cr.BIR(i) = cr.BII(i) = cr.CIR(i) = cr.CII(i) = 0.0;
        }
        Segj segj;
        // Adds amplitude a times the recorded basis function to the coefficients.
        auto accumulate = [&](cplx a) {
            const double ar = a.real(), ai = a.imag();
            for (int k = 1; k <= segj.BFN; ++k) {
                const int j = segj.BFSEG(k);
                cr.AIR(j) += segj.BFA(k) * ar;
                cr.AII(j) += segj.BFA(k) * ai;
                cr.BIR(j) += segj.BFB(k) * ar;
                cr.BII(j) += segj.BFB(k) * ai;
                cr.CIR(j) += segj.BFC(k) * ar;
                cr.CII(j) += segj.BFC(k) * ai;
            }
        };
        for (int i = 1; i <= nseg; ++i) {
            tbf(data, run.rpt, segj, i, 1);
            accumulate(cur(i));
        }
        // Voltage sources applied as a discontinuity of the current slope:
        // the current of the source's basis function with its first end
        // opened, scaled so that the slope jump carries the source voltage.
        const Vsorc& vs = run.vsorc;
        for (int k = 1; k <= vs.NSLPSRC; ++k) {
            const int i = vs.SLPSEG(k);
            const cplx v = vs.SLPVOLT(k);
            const int icon = data.ICON1(i);
            data.ICON1(i) = 0;
            try {
                tbf(data, run.rpt, segj, i, 0);
            } catch (...) {
                data.ICON1(i) = icon;
                throw;
            }
            data.ICON1(i) = icon;
            const double h = data.SI(i) * 0.5;
            const int n = segj.BFN;
            const cplx curd = cplx(0.0, -0.01666666667) * v /
                              ((std::log(2.0 * h / data.BI(i)) - 1.0) *
                               (segj.BFB(n) * std::cos(kTwoPi * h) + segj.BFC(n) * std::sin(kTwoPi * h)) *
                               data.WAVELEN);
            accumulate(curd);
        }
        for (int i = 1; i <= nseg; ++i) cur(i) = cplx(cr.AIR(i) + cr.CIR(i), cr.AII(i) + cr.CII(i));
    }
    // Patch amplitudes along t1, t2 become Cartesian components, last patch
    // first so that each patch's three outputs overwrite only amplitudes
    // already read.
    for (int p = data.NPAT; p >= 1; --p) {
        const int k = data.NDIM + 1 - p;
        const cplx cs1 = cur(nseg + 2 * p - 1);
        const cplx cs2 = cur(nseg + 2 * p);
        cur(nseg + 3 * p - 2) = cs1 * data.T1X(k) + cs2 * data.T2X(k);
        cur(nseg + 3 * p - 1) = cs1 * data.T1Y(k) + cs2 * data.T2Y(k);
        cur(nseg + 3 * p) = cs1 * data.T1Z(k) + cs2 * data.T2Z(k);
    }
}

}  // namespace zuv::matrix
