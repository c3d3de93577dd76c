// Impedance loading of wire segments.
//
// A load is an impedance in series with the wire at the centre of a segment.
// The moment method sees it as an impressed field: the load of segment i
// drops the voltage Z I(centre) over the segment length, so the wire
// equation of segment i carries the term Z/length times the current at its
// centre.  `load` therefore turns every LD card into an impedance per unit
// length of wire, in ohms per wavelength (segment lengths are in wavelengths
// here), and accumulates it in ZARRAY; the matrix fill subtracts it.
//
// Lumped circuits (types 0 and 1) are divided by the segment length;
// distributed circuits (types 2 and 3) are given per metre and only need the
// change of length unit (times the wavelength).  jw is formed as
// w / wavelength with w = j 2 pi c, so that inductances and capacitances in
// henries and farads give ohms at the current frequency.  A wire of finite
// conductivity (type 5) carries the internal impedance of a round conductor
// with skin effect (zint).
//
// Structures with symmetry are solved cell by cell, so only the loads of the
// first cell are meaningful; they are copied into the other cells.
#include "sources/loads.hpp"

#include <array>
#include <cmath>
#include <string>
#include <vector>
#include <algorithm>

#include "shared/fatal.hpp"

namespace zuv::sources {

namespace {

// j 2 pi c: divided by the wavelength in metres it is jw.
constexpr cplx W_JOMEGA{0.0, 1883698955.0};

// A load value counts as given when its magnitude exceeds this.
constexpr double PRESENT = 1.0e-20;

bool given(double v) { return std::fabs(v) > PRESENT; }

// Type texts of the loading table, by load type 0..5.
constexpr std::array<std::string_view, 6> KINDS{" SERIES ", "PARALLEL", " SERIES (PER METER) ",
                                                "PARALLEL (PER METER)", "FIXED IMPEDANCE ", "  WIRE  "};

[[noreturn]] void undefined_load(Report& rpt, int card) {
    // A parallel circuit with no element, or a wire without conductivity, is
    // an open circuit: no finite impedance exists and the wire equations
    // would be meaningless.
    rpt.put("/, 10X, \"LOADING DATA CARD ERROR, LOAD ON CARD NO.\", I5, \" HAS NO FINITE IMPEDANCE\"",
            card);
    throw Fatal{};
}

// Impedance per wavelength of load card k on segment i.
cplx load_impedance(Run& run, int k, int i) {
    const Prog& p = run.prog;
    const double dl = run.data.SI(i);
    const double wlam = run.data.WAVELEN;
    const double r = p.ZLR(k), l = p.ZLI(k), c = p.ZLC(k);
    switch (p.LDTYP(k)) {
        case 0: {
            cplx zt = r / dl + W_JOMEGA * l / (dl * wlam);
            if (given(c)) zt += wlam / (W_JOMEGA * dl * c);
            return zt;
        }
        case 1: {
            cplx y = W_JOMEGA * dl * c / wlam;
            if (given(l)) y += dl * wlam / (W_JOMEGA * l);
            if (given(r)) y += dl / r;
            if (y == cplx{}) undefined_load(run.rpt, k);
            return 1.0 / y;
        }
        case 2: {
            cplx zt = r * wlam + W_JOMEGA * l;
            if (given(c)) zt += 1.0 / (W_JOMEGA * dl * dl * c);
            return zt;
        }
        case 3: {
            cplx y = W_JOMEGA * dl * dl * c;
            if (given(l)) y += 1.0 / (W_JOMEGA * l);
            if (given(r)) y += 1.0 / (r * wlam);
            if (y == cplx{}) undefined_load(run.rpt, k);
            return 1.0 / y;
        }
        case 4:
            return cplx{r, l} / dl;
        default:  // 5: conductivity of the wire
            if (!(r > 0.0)) undefined_load(run.rpt, k);
            return zint(r * wlam, run.data.BI(i));
    }
}

// Calls fn(i) for every segment i in l1..l2 that a load card with `tag`,
// `first` and `last` selects: with tag 0 every segment of the range, with a
// tag the segments of that tag, and with a first segment as well only the
// first-th to last-th of them in increasing segment number.  Returns 0 when
// the card selects nothing.
template <class F>
int for_each_selected(const Data& d, int tag, int first, int last, int l1, int l2, F fn) {
    int count = 0;
    for (int i = l1; i <= l2; ++i) {
        if (tag != 0) {
            if (d.ITAG(i) != tag) continue;
            if (first != 0) {
                ++count;
                if (count < first || count > last) continue;
            } else {
                count = 1;
            }
        } else {
            count = 1;
        }
        fn(i);
    }
    return count;
}

// The text of one integer or real field of the loading table.
std::string field(Formatter& fmt, std::string_view layout, FmtValue v) {
    std::string s = fmt.format(layout, std::span<const FmtValue>(&v, 1));
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

}  // namespace

void prnt(Report& rpt, int in1, int in2, int in3, double fl1, double fl2, double fl3, double fl4,
          double fl5, double fl6, std::string_view text, int nchar) {
    Formatter fmt;
    const std::string blank5(5, ' '), blank13(13, ' ');
    std::array<std::string, 3> ints;
    if (in1 == 0 && in2 == 0 && in3 == 0) {
        ints = {"  ALL", blank5, blank5};
    } else {
        const int in[3] = {in1, in2, in3};
        for (int n = 0; n < 3; ++n)
            ints[n] = in[n] == 0 ? blank5 : field(fmt, "I5", static_cast<long long>(in[n]));
    }
    // 1.0e-30 held in single precision.
    const double tiny = static_cast<double>(1.0e-30f);
    std::array<std::string, 6> reals;
    const double fl[6] = {fl1, fl2, fl3, fl4, fl5, fl6};
    for (int n = 0; n < 6; ++n)
        reals[n] = std::fabs(fl[n]) > tiny ? field(fmt, "1P, E13.4", fl[n]) : blank13;
    const std::string_view shown = text.substr(0, static_cast<std::size_t>(nchar < 0 ? 0 : nchar));
    rpt.put("/, 3X, 3A, 3X, 6A, 3X, A", ints[0], ints[1], ints[2], reals[0], reals[1], reals[2],
            reals[3], reals[4], reals[5], shown);
}

void load(Run& run) {
    Report& rpt = run.rpt;
    Data& d = run.data;
    const Prog& p = run.prog;
    Table<cplx>& za = run.zload.ZARRAY;

    rpt.put("/, /, 7X, \"LOCATION\", 10X, \"RESISTANCE\", 3X, \"INDUCTANCE\", 2X, \"CAPACITANCE\", 7X, "
            "\"IMPEDANCE (OHMS)\", 5X, \"CONDUCTIVITY\", 4X, \"TYPE\", /, 4X, \"ITAG\", \" FROM THRU\", "
            "10X, \"OHMS\", 8X, \"HENRYS\", 7X, \"FARADS\", 8X, \"REAL\", 6X, \"IMAGINARY\", 4X, "
            "\"MHOS/METER\"");
    // Segments read from an NGF file keep the loads stored with them.
    for (int i = d.NSEGNGF + 1; i <= d.NSEG; ++i) za(i) = cplx{};
    bool twice = false;

    for (int k = 1; k <= run.zload.NLDCARD; ++k) {
        const int type = p.LDTYP(k);
        if (type > 5 || type < 0) {
            rpt.put("/, 10X, \"IMPROPER LOAD TYPE CHOOSEN, REQUESTED TYPE IS \", I3", type);
            throw Fatal{};
        }
        const int tag = p.LDTAG(k);
        const int first = p.LDTAGF(k), last = p.LDTAGT(k);
        int l1 = d.NSEGNGF + 1, l2 = d.NSEG;
        if (tag == 0 && (first != 0 || last != 0)) {
            l1 = first;
            l2 = last;
            if (d.NSEGNGF > 0 && l1 <= d.NSEGNGF) {
                rpt.put("\" ERROR - LOADING MAY NOT BE ADDED TO SEGMENTS IN N.G.F. SECTION\"");
                throw Fatal{};
            }
            if (l1 < 1 || l2 > d.NSEG) {
                // Absolute segment numbers that do not exist in the structure.
                rpt.put("/, 10X, \"LOADING DATA CARD ERROR, SEGMENTS\", I5, \" THRU\", I5, "
                        "\" ARE NOT ALL IN THE STRUCTURE\"",
                        l1, l2);
                throw Fatal{};
            }
        }

        const int count = for_each_selected(d, tag, first, last, l1, l2, [&](int i) {
            const cplx zt = load_impedance(run, k, i);
            if (std::fabs(za(i).real()) + std::fabs(za(i).imag()) > 1.0e-20) twice = true;
            za(i) += zt;
        });
        if (count == 0) {
            rpt.put("/, 10X, \"LOADING DATA CARD ERROR, NO SEGMENT HAS AN ITAG = \", I5", tag);
            throw Fatal{};
        }

        const double r = p.ZLR(k), l = p.ZLI(k), c = p.ZLC(k);
        const std::string_view text = KINDS[static_cast<std::size_t>(type)];
        const int nchar = static_cast<int>(text.size());
        switch (type) {
            case 4: prnt(rpt, tag, first, last, 0, 0, 0, r, l, 0, text, nchar); break;
            case 5: prnt(rpt, tag, first, last, 0, 0, 0, 0, 0, r, text, nchar); break;
            default: prnt(rpt, tag, first, last, r, l, c, 0, 0, 0, text, nchar); break;
        }
    }

    if (twice)
        rpt.put("/, 10X, \"NOTE, SOME OF THE ABOVE SEGMENTS HAVE BEEN LOADED TWICE - IMPEDANCES ADDED\"");

    // Symmetric structure: every cell carries the loads of the first.  (The
    // driver has solved a structure whose loads differ from cell to cell
    // without its symmetry, see load_cells, so nothing is lost here.)
    if (d.NSEGNGF + 2 * d.NPATNGF < 1 && d.NSEGCELL > 0 && d.NSEG / d.NSEGCELL != 1) {
        const int ncell = d.NSEG / d.NSEGCELL;
        for (int i = 1; i <= d.NSEGCELL; ++i)
            for (int m = 2; m <= ncell; ++m) za(i + (m - 1) * d.NSEGCELL) = za(i);
    }
}

LoadCells load_cells(const Run& run) {
    const Data& d = run.data;
    const Prog& p = run.prog;
    const int nsc = d.NSEGCELL;
    if (d.NSEGNGF + 2 * d.NPATNGF >= 1 || nsc <= 0 || d.NSEG / nsc == 1 || run.zload.NLDCARD == 0)
        return LoadCells::Same;
    // What each segment is loaded with: the values of the cards that select
    // it, in card order (the load is their sum).  Copies of one segment have
    // the same length and radius, so the same list means the same load.
    struct Value {
        int type;
        float r, l, c;
        bool operator==(const Value&) const = default;
    };
    std::vector<std::vector<Value>> on(static_cast<std::size_t>(d.NSEG) + 1);
    for (int k = 1; k <= run.zload.NLDCARD; ++k) {
        const int tag = p.LDTAG(k), first = p.LDTAGF(k), last = p.LDTAGT(k);
        int l1 = 1, l2 = d.NSEG;
        if (tag == 0 && (first != 0 || last != 0)) {
            l1 = std::max(first, 1);  // a range outside the structure is load's to refuse
            l2 = std::min(last, d.NSEG);
        }
        const Value v{p.LDTYP(k), p.ZLR(k), p.ZLI(k), p.ZLC(k)};
        for_each_selected(d, tag, first, last, l1, l2, [&](int i) { on[static_cast<std::size_t>(i)].push_back(v); });
    }
    bool same = true, othersBare = true;
    const int ncell = d.NSEG / nsc;
    for (int m = 2; m <= ncell; ++m)
        for (int i = 1; i <= nsc; ++i) {
            const auto& copy = on[static_cast<std::size_t>(i + (m - 1) * nsc)];
            if (copy != on[static_cast<std::size_t>(i)]) same = false;
            if (!copy.empty()) othersBare = false;
        }
    if (same) return LoadCells::Same;
    return othersBare ? LoadCells::FirstCellCopied : LoadCells::Different;
}

// Internal impedance per wavelength of a round wire of conductivity sigma
// (sigl = sigma x wavelength) and radius a (rolam, in wavelengths):
//     Z = sqrt(j) sqrt(60/sigl) / rolam  x  I0(sqrt(j) x) / I1(sqrt(j) x),
// x = sqrt(w mu sigma) a, written through the Kelvin functions as
// j sqrt(60/sigl) b / rolam with b = (ber x + j bei x) / (ber' x + j bei' x).
// Small x: polynomial fits of ber, bei and their derivatives; moderate x: the
// asymptotic expansions; very large x: the skin-effect limit (1 - j)/sqrt 2,
// for which Z = (1 + j) Rs / (2 pi a).
cplx zint(double sigl, double rolam) {
    constexpr double POT = 1.5707963, TPI = 6.2831853;
    constexpr double RPI = 0.31830989161357204;  // 1 / pi as held
    const cplx J{0.0, 1.0};
    const cplx cn{0.70710678, 0.70710678};

    const double x = std::sqrt(2368.705 * sigl) * rolam;
    cplx b;
    if (x > 110.0) {
        b = cplx{0.70710678, -0.70710678};
    } else if (x > 8.0) {
        static constexpr std::array<cplx, 7> T{{{6e-7, 1.9e-6},
                                                {-3.4e-6, 5.1e-6},
                                                {-2.52e-5, 0.0},
                                                {-9.06e-5, -9.01e-5},
                                                {0.0, -9.765e-4},
                                                {0.0110486, -0.0110485},
                                                {0.0, -0.3926991}}};
        static constexpr std::array<cplx, 7> P{{{1.6e-6, -3.2e-6},
                                                {1.17e-5, -2.4e-6},
                                                {3.46e-5, 3.38e-5},
                                                {5e-7, 2.452e-4},
                                                {-0.0013813, 0.0013811},
                                                {-0.0625001, -1e-7},
                                                {0.7071068, 0.7071068}}};
        auto poly = [](const std::array<cplx, 7>& c, double dd) {
            cplx s = c[0];
            for (std::size_t n = 1; n < c.size(); ++n) s = s * dd + c[n];
            return s;
        };
        const double d = 8.0 / x;
        const cplx f = std::sqrt(POT / x) * std::exp(-cn * x + poly(T, -d));
        const cplx g = std::exp(cn * x + poly(T, d)) / std::sqrt(TPI * x);
        const cplx u = J * f * RPI;
        b = (g + u) / (g * poly(P, d) - u * poly(P, -d));
    } else {
        const double y = (x / 8.0) * (x / 8.0);
        const double s = y * y;
        const double ber = ((((((-9.01e-6 * s + 0.00122552) * s - 0.08349609) * s + 2.641914) * s -
                               32.363456) * s + 113.77778) * s - 64.0) * s + 1.0;
        const double bei = ((((((0.00011346 * s - 0.01103667) * s + 0.52185615) * s - 10.567658) * s +
                               72.817777) * s - 113.77778) * s + 16.0) * y;
        const double br = ((((((-3.94e-6 * s + 0.00045957) * s - 0.02609253) * s + 0.66047849) * s -
                              6.0681481) * s + 14.222222) * s - 4.0) * y * x;
        const double bi = ((((((4.609e-5 * s - 0.00379386) * s + 0.14677204) * s - 2.3116751) * s +
                              11.377778) * s - 10.666667) * s + 0.5) * x;
        b = cplx{ber, bei} / cplx{br, bi};
    }
    return J * std::sqrt(60.0 / sigl) * b / rolam;
}

}  // namespace zuv::sources
