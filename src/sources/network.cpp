// Networks, transmission lines and the solution for the currents.
//
// A two-port network or a transmission line joins two segments (its ports).
// Each port is a gap at the centre of its segment: the network impresses the
// port voltage there, and the current through the gap is both the network's
// port current and the structure current at the segment centre.
//
// The structure seen from the ports is known through its driving-point
// admittances: solving the factored moment-method system for a unit field on
// port segment I gives the currents at every port (one column of the
// structure's port admittance matrix).  The network gives I = -Y V at its
// ports.  Equating the two for unknown port fields gives a small dense
// system (at most 30 unknowns) in the port fields; ports that are voltage
// sources have a known voltage and move to the right-hand side.  Once the
// port fields are known they are subtracted from the excitation and the
// structure is solved once more for the final currents.
//
// A straight line of characteristic impedance Z0 and electrical length bl
// has the admittance parameters
//     Y11 = Y22 = -j cot(bl) / Z0,   Y12 = j / (Z0 sin bl),
// plus the shunt admittances at its ends; a crossed line reverses Y12.
// When sin bl = 0 (a line of a whole number of half wavelengths) the line
// is an ideal 1:1 or 1:-1 transformer: V1 = +-V2, I1 = -+I2.  Such a
// two-port has no admittance matrix (nor an impedance matrix), and the
// admittance form cannot express it.  Nearby lengths give large admittances,
// but the solution stays continuous through that length: a half-wave
// phasing line at its design frequency, whose sin bl is of order 1e-7 from
// the rounding of the length and of 2 pi, solves to far more digits than
// the report prints.  Only a line whose sin bl is exactly 0 (in practice a
// line of zero length) or whose admittances are beyond the range of the
// numbers ends the run, with a message naming it, as does a line of zero
// characteristic impedance (a short circuit between the two ports, whose
// admittances are infinite).
//
// Every structure solution is the factored-system substitution followed by
// cabc, so that each solved vector holds segment-centre currents.
#include "sources/network.hpp"

#include <array>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "matrix/basis.hpp"
#include "shared/constants.hpp"
#include "shared/fatal.hpp"
#include "solver/lu.hpp"
#include "solver/ngfsol.hpp"
#include "solver/symsol.hpp"

namespace zuv::sources {

namespace {

constexpr int CAP = 30;           // network equations plus network-connected sources

[[noreturn]] void too_small(Report& rpt) {
    rpt.put("1X, \"ERROR - - NETWORK ARRAY DIMENSIONS TOO SMALL\"");
    throw Fatal{};
}

// Solves the factored structure system in place for the excitation in b and
// turns the amplitudes into segment-centre currents.
void solve_structure(Run& run, Table<cplx>& b) {
    const Data& d = run.data;
    if (run.matpar.ICASX != 0) solver::solgf(run, b.data());  // a structure started from an NGF file
    else if (!run.crnt.ahead.take(b.data(), run.prog.NEQ))       // unless solved with a sweep's others
        solver::solves(run, b.data(), run.prog.NEQ, 1, d.NSEGCELL, d.NSEG, d.NPATCELL, d.NPAT);
    matrix::cabc(run, b);
}

// Solution for a unit field on segment seg alone.
void solve_unit(Run& run, Table<cplx>& b, int ntot, int seg) {
    for (int i = 1; i <= ntot; ++i) b(i) = cplx{};
    b(seg) = cplx{1.0, 0.0};
    solve_structure(run, b);
}

// Solutions for a unit field on each of n segments alone (segment seg(i),
// i = 1..n), found by one substitution for all of them: use(i) is called
// with solution i in b, as solve_unit leaves it.
template <class Seg, class Use>
void solve_units(Run& run, Table<cplx>& b, int ntot, int n, Seg&& seg, Use&& use) {
    const Data& d = run.data;
    const long neq = run.prog.NEQ;
    if (n < 2 || run.matpar.ICASX != 0 || ntot != neq) {
        for (int i = 1; i <= n; ++i) {
            solve_unit(run, b, ntot, seg(i));
            use(i);
        }
        return;
    }
    std::vector<cplx> x(static_cast<std::size_t>(n) * neq);
    for (int i = 1; i <= n; ++i) x[(i - 1) * neq + seg(i) - 1] = cplx{1.0, 0.0};
    solver::solves(run, x.data(), static_cast<int>(neq), n, d.NSEGCELL, d.NSEG, d.NPATCELL, d.NPAT);
    for (int i = 1; i <= n; ++i) {
        std::copy_n(x.begin() + (i - 1) * neq, neq, &b(1));
        matrix::cabc(run, b);
        use(i);
    }
}

// Position of seg among the first n entries of list, 0 when absent.
template <class L>
int position(const L& list, int n, int seg) {
    for (int k = 1; k <= n; ++k)
        if (list(k) == seg) return k;
    return 0;
}

void put_heads(Report& rpt) {
    rpt.put("/, 3X, \"TAG\", 3X, \"SEG.\", 4X, \"VOLTAGE (VOLTS)\", 9X, \"CURRENT (AMPS)\", 9X, "
            "\"IMPEDANCE (OHMS)\", 8X, \"ADMITTANCE (MHOS)\", 6X, \"POWER\", /, 3X, \"NO.\", 3X, "
            "\"NO.\", 4X, \"REAL\", 8X, \"IMAG.\", 3(7X, \"REAL\", 8X, \"IMAG.\"), 5X, \"(WATTS)\"");
}

// Driving-point values of one port: admittance, impedance (kept as ZINPUT)
// and the power delivered, 1/2 Re(V I*).
struct Port {
    cplx volt, curr, adm, z;
    double pw;
};

// A port that nothing drives (a structure without any source) has neither
// voltage nor current: its impedance and admittance are reported as 0, not
// as 0 / 0.
Port port(cplx volt, cplx curr) {
    const cplx zero{};
    if (volt == zero && curr == zero) return Port{volt, curr, zero, zero, 0.0};
    return Port{volt, curr, curr / volt, volt / curr, 0.5 * (volt * std::conj(curr)).real()};
}

// The record of one port line, appended to the solution's table.
// The port record of segment `seg`, named both by its absolute number and
// by its tag and number within the tag.
const results::Port& record_port(std::vector<results::Port>& table, results::Port::Kind kind, const Data& d, int seg,
                                 const Port& p) {
    const int tag = d.ITAG(seg);
    results::Port& r = table.emplace_back(results::Port{kind, tag, seg, p.volt, p.curr, p.z, p.adm, p.pw});
    for (int i = 1; i <= seg; ++i)
        if (d.ITAG(i) == tag) ++r.segInTag;
    return r;
}

void put_port(Report& rpt, std::string_view layout, const results::Port& p) {
    rpt.put(layout, p.tag, p.seg, p.voltage, p.current, p.impedance, p.admittance, p.power);
}

constexpr std::string_view DATA_LINE = "2(1X, I5), 1P, 9E12.5";
constexpr std::string_view SLOPE_LINE = "1X, I5, \" *\", I4, 1P, 9E12.5";

// Maximum and rms relative asymmetry of the driving-point admittance matrix
// among the network ports and the applied-field sources.  A reciprocal
// structure gives a symmetric matrix; the asymmetry measures how well the
// discretized solution keeps reciprocity.
void asymmetry(Run& run, Table<cplx>& ework, int ntot) {
    const Netcx& nx = run.netcx;
    const Vsorc& vs = run.vsorc;
    std::array<int, CAP + 1> list{};
    int np = 0;
    auto add = [&](int seg) {
        for (int k = 1; k <= np; ++k)
            if (list[k] == seg) return;
        if (np == CAP) too_small(run.rpt);
        list[++np] = seg;
    };
    for (int j = 1; j <= nx.NNETWK; ++j) {
        add(nx.NETSEG1(j));
        add(nx.NETSEG2(j));
    }
    for (int s = 1; s <= vs.NAPPSRC; ++s) add(vs.APPSEG(s));
    if (np < 2) return;  // no pair to compare

    std::array<cplx, CAP * CAP> yd{};
    auto y = [&](int r, int c) -> cplx& { return yd[(r - 1) + (c - 1) * CAP]; };
    solve_units(run, ework, ntot, np, [&](int i) { return list[i]; }, [&](int i) {
        for (int j = 1; j <= np; ++j) y(j, i) = ework(list[j]) / run.data.SI(list[i]);
    });
    double amax = 0.0, arms = 0.0;
    int seg1 = 0, seg2 = 0;
    for (int i = 2; i <= np; ++i) {
        for (int j = 1; j <= i - 1; ++j) {
            const double pw = std::abs((y(i, j) - y(j, i)) / y(i, j));
            arms += pw * pw;
            if (pw >= amax) {
                amax = pw;
                seg1 = list[i];
                seg2 = list[j];
            }
        }
    }
    arms = std::sqrt(2.0 * arms / static_cast<double>(np * (np - 1)));
    run.rpt.put("/, /, /, 3X, \"MAXIMUM RELATIVE ASYMMETRY OF THE DRIVING POINT\", \" ADMITTANCE "
                "MATRIX IS\", 1P, E10.3, \" FOR SEGMENTS\", I5, \" AND\", I5, /, 3X, \"RMS RELATIVE "
                "ASYMMETRY IS\", E10.3",
                amax, seg1, seg2, arms);
}

// Admittance parameters of network j.
void admittances(Run& run, int j, cplx& y11, cplx& y12, cplx& y22) {
    const Netcx& nx = run.netcx;
    if (nx.NETTYPE(j) == 1) {
        y11 = cplx{nx.NETPAR1(j), nx.NETPAR2(j)};
        y12 = cplx{nx.NETPAR3(j), nx.NETPAR4(j)};
        y22 = cplx{nx.NETPAR5(j), nx.NETPAR6(j)};
        return;
    }
    const double z0 = nx.NETPAR1(j);
    if (!(z0 > 0.0)) {
        run.rpt.put("/, \" ERROR - TRANSMISSION LINE FROM SEGMENT\", I5, \" TO SEGMENT\", I5, "
                    "\" HAS ZERO CHARACTERISTIC IMPEDANCE\"",
                    nx.NETSEG1(j), nx.NETSEG2(j));
        throw Fatal{};
    }
    const double bl = kTwoPi * nx.NETPAR2(j) / run.data.WAVELEN;
    const double sbl = std::sin(bl);
    if (sbl == 0.0) {
        run.rpt.put("/, \" ERROR - TRANSMISSION LINE FROM SEGMENT\", I5, \" TO SEGMENT\", I5, "
                    "\" IS A MULTIPLE OF HALF A WAVELENGTH LONG\", /, 10X, \"IT HAS NO ADMITTANCE "
                    "MATRIX (SIN(BL) =\", 1P, E10.3, \")\"",
                    nx.NETSEG1(j), nx.NETSEG2(j), sbl);
        throw Fatal{};
    }
    const double zs = z0 * sbl;
    y12 = cplx{0.0, 1.0} / zs;
    if (nx.NETTYPE(j) == 3) y12 = -y12;
    const double cot = std::cos(bl) / zs;
    y11 = cplx{nx.NETPAR3(j), nx.NETPAR4(j) - cot};
    y22 = cplx{nx.NETPAR5(j), nx.NETPAR6(j) - cot};
    const auto finite = [](cplx y) { return std::isfinite(y.real()) && std::isfinite(y.imag()); };
    if (!finite(y11) || !finite(y12) || !finite(y22)) {
        run.rpt.put("/, \" ERROR - TRANSMISSION LINE FROM SEGMENT\", I5, \" TO SEGMENT\", I5, "
                    "\" HAS ADMITTANCES BEYOND THE RANGE OF THE NUMBERS\", /, 10X, \"(Z0 SIN(BL) =\", 1P, "
                    "E10.3, \" OHMS)\"",
                    nx.NETSEG1(j), nx.NETSEG2(j), zs);
        throw Fatal{};
    }
}

// Builds and factors the network system.  Rows 1..NNETEQ are the port
// equations of ports that are not sources; the k-th network-connected
// source has the row (and column) 31 - k.
void build(Run& run, Table<cplx>& ework, int ntot) {
    Netcx& nx = run.netcx;
    const Vsorc& vs = run.vsorc;
    const Data& d = run.data;
    nx.NETMAT.fill(cplx{});
    nx.NETRHS.fill(cplx{});
    nx.NNETEQ = 0;
    nx.NNETSRC = 0;

    // Row of a port segment; src receives its applied-field source index (0: none).
    auto row = [&](int seg, int& src) {
        src = position(vs.APPSEG, vs.NAPPSRC, seg);
        if (src != 0) {
            int k = position(nx.NETSRCSEG, nx.NNETSRC, seg);
            if (k == 0) {
                if (nx.NNETEQ + nx.NNETSRC >= CAP) too_small(run.rpt);
                k = ++nx.NNETSRC;
                nx.NETSRCSEG(k) = seg;
                nx.NETSRCV(k) = vs.APPVOLT(src);
            }
            return CAP + 1 - k;
        }
        int k = position(nx.NETEQSEG, nx.NNETEQ, seg);
        if (k == 0) {
            if (nx.NNETEQ + nx.NNETSRC >= CAP) too_small(run.rpt);
            k = ++nx.NNETEQ;
            nx.NETEQSEG(k) = seg;
        }
        return k;
    };

    for (int j = 1; j <= nx.NNETWK; ++j) {
        cplx y11, y12, y22;
        admittances(run, j, y11, y12, y22);
        const int s1 = nx.NETSEG1(j), s2 = nx.NETSEG2(j);
        int src1 = 0, src2 = 0;
        const int r1 = row(s1, src1);
        const int r2 = row(s2, src2);
        if (src1 == 0) {
            nx.netmat(r1, r1) -= y11 * d.SI(s1);
            nx.netmat(r1, r2) -= y12 * d.SI(s1);
        } else {
            nx.NETRHS(r1) += y11 * vs.APPVOLT(src1) / d.WAVELEN;
            nx.NETRHS(r2) += y12 * vs.APPVOLT(src1) / d.WAVELEN;
        }
        if (src2 == 0) {
            nx.netmat(r2, r2) -= y22 * d.SI(s2);
            nx.netmat(r2, r1) -= y12 * d.SI(s2);
        } else {
            nx.NETRHS(r1) += y12 * vs.APPVOLT(src2) / d.WAVELEN;
            nx.NETRHS(r2) += y22 * vs.APPVOLT(src2) / d.WAVELEN;
        }
    }

    // Add the structure's driving-point admittances among the port equations.
    solve_units(run, ework, ntot, nx.NNETEQ, [&](int i) { return nx.NETEQSEG(i); }, [&](int i) {
        for (int j = 1; j <= nx.NNETEQ; ++j) nx.netmat(i, j) += ework(nx.NETEQSEG(j));
    });
    std::array<cplx, CAP> work{};
    solver::factr(nx.NNETEQ, nx.NETMAT.data(), nx.NETPIV.data(), CAP, work.data(), run.rpt);
}

}  // namespace

void netwk(Run& run) {
    Netcx& nx = run.netcx;
    const Vsorc& vs = run.vsorc;
    const Data& d = run.data;
    const Crnt& cr = run.crnt;
    Table<cplx>& cur = run.crnt.CUR;
    Report& rpt = run.rpt;
    results::Solution& sol = run.results.solution();
    sol.ports.clear();
    sol.networkPorts.clear();

    Table<cplx> ework(3L * d.NDIM);
    nx.PWRIN = 0.0;
    nx.PWRNET = 0.0;
    const int ntot = run.prog.NEQ + run.prog.NEQ2;

    if (nx.NETSOLVED == 0) {
        if (nx.NETASYM != 0) asymmetry(run, ework, ntot);
        if (nx.NNETWK > 0) build(run, ework, ntot);
    }

    // Solution of the network equations for this excitation (port fields).
    std::array<cplx, CAP + 1> netsol{};
    if (nx.NNETWK > 0) {
        for (int i = 1; i <= ntot; ++i) ework(i) = cur(i);
        solve_structure(run, ework);
        for (int i = 1; i <= nx.NNETEQ; ++i) netsol[i] = nx.NETRHS(i) + ework(nx.NETEQSEG(i));
        std::array<cplx, CAP> work{};
        solver::solve(nx.NNETEQ, nx.NETMAT.data(), nx.NETPIV.data(), netsol.data() + 1, CAP,
                      work.data());
        for (int i = 1; i <= nx.NNETEQ; ++i) cur(nx.NETEQSEG(i)) -= netsol[i];
        solve_structure(run, cur);

        if (nx.NETPRINT == 0) {
            rpt.put("/, /, /, 27X, \"- - - STRUCTURE EXCITATION DATA AT NETWORK CONNECTION POINTS - - -\"");
            put_heads(rpt);
        }
        for (int i = 1; i <= nx.NNETEQ; ++i) {
            const int s = nx.NETEQSEG(i);
            const Port p = port(netsol[i] * d.SI(s) * d.WAVELEN, cur(s) * d.WAVELEN);
            nx.ZINPUT = p.z;
            nx.PWRNET -= p.pw;
            const results::Port& r = record_port(sol.networkPorts, results::Port::Kind::Network, d, s, p);
            if (nx.NETPRINT == 0) put_port(rpt, DATA_LINE, r);
        }
        for (int k = 1; k <= nx.NNETSRC; ++k) {
            const int s = nx.NETSRCSEG(k);
            const Port p = port(nx.NETSRCV(k), cur(s) * d.WAVELEN);
            nx.ZINPUT = p.z;
            nx.PWRNET -= p.pw;
            const results::Port& r = record_port(sol.networkPorts, results::Port::Kind::Network, d, s, p);
            if (nx.NETPRINT == 0) put_port(rpt, DATA_LINE, r);
        }
    } else {
        solve_structure(run, cur);
        nx.NNETSRC = 0;
    }

    if (vs.NAPPSRC + vs.NSLPSRC <= 0) return;
    rpt.put("/, /, /, 42X, \"- - - ANTENNA INPUT PARAMETERS - - -\"");
    put_heads(rpt);
    for (int i = 1; i <= vs.NAPPSRC; ++i) {
        const int s = vs.APPSEG(i);
        const int k = position(nx.NETSRCSEG, nx.NNETSRC, s);
        cplx curr = cur(s);
        if (k != 0) {
            // The source also feeds the networks at its segment.
            const int r = CAP + 1 - k;
            cplx net = nx.NETRHS(r);
            for (int j = 1; j <= nx.NNETEQ; ++j) net -= netsol[j] * nx.netmat(j, r);
            curr = net + cur(s);
        }
        const Port p = port(vs.APPVOLT(i), curr * d.WAVELEN);
        nx.ZINPUT = p.z;
        nx.PWRIN += p.pw;
        if (k != 0) nx.PWRNET += p.pw;
        put_port(rpt, DATA_LINE, record_port(sol.ports, results::Port::Kind::Applied, d, s, p));
    }
    for (int i = 1; i <= vs.NSLPSRC; ++i) {
        const int s = vs.SLPSEG(i);
        // current at the first end of the segment, where the gap is
        const double h = kTwoPi * d.SI(s) * 0.5;
        const double sh = std::sin(h), ch = std::cos(h);
        const cplx curr{cr.AIR(s) - cr.BIR(s) * sh + cr.CIR(s) * ch,
                        cr.AII(s) - cr.BII(s) * sh + cr.CII(s) * ch};
        const Port p = port(vs.SLPVOLT(i), d.WAVELEN * curr);
        nx.ZINPUT = p.z;
        nx.PWRIN += p.pw;
        put_port(rpt, SLOPE_LINE, record_port(sol.ports, results::Port::Kind::Slope, d, s, p));
    }
}

}  // namespace zuv::sources
