// The program control deck.
//
// After the geometry section every card sets part of the request for the
// next computation: frequency, ground, loads, excitation, networks, output
// choices.  Storing a card lowers RESUMEAT, the stage from which the next
// execution must start, to the earliest stage whose results the card makes
// stale: a new frequency invalidates everything, loads and ground the
// matrix, a new excitation or network only the solution.  Execute cards run
// the sequence from that stage; the stages raise RESUMEAT as they complete,
// so that e.g. a pattern request after a solution computes only the pattern.
//
// Consecutive cards of one kind (LD, EX, NT/TL, CP) build one list; the
// first card of a kind after a card of another kind starts its list anew.
// LASTCARD, the kind of the last card, tells the two situations apart, and
// also lets XQ see whether near-field or pattern requests are pending.
// Every load, excitation and network card lowers RESUMEAT, not only the
// first of its list: an XQ card that asks for a pattern leaves LASTCARD as
// it was, so a card after it may extend the list, and the list so changed
// must be solved again.
//
// Excitation types: 0 applied-field voltage source, 1 to 3 plane waves, 4 an
// elementary current source, 5 a current-slope-discontinuity voltage
// source.  Any other type is refused: a negative type would put a source on
// the current-slope list under a type that no later stage knows, and a type
// above 5 would reach the current-source formulas with angles where
// positions belong.
#include "driver/control.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "deck/mnemonics.hpp"
#include "driver/execute.hpp"
#include "driver/warnings.hpp"
#include "shared/fatal.hpp"
#include "shared/numeric.hpp"
#include "shared/plot.hpp"
#include "shared/resources.hpp"

namespace zuv::driver {

using deck::Card;

namespace {

template <class... V>
[[noreturn]] void stop(Run& run, std::string_view layout, const V&... values) {
    run.rpt.put(layout, values...);
    throw Fatal("ERROR IN THE PROGRAM CONTROL DECK - SEE THE REPORT");
}

void lower(Prog& p, int stage) { p.RESUMEAT = std::min(p.RESUMEAT, stage); }

// Requests are refused before they are taken when their counts would run
// for ever, overflow the loop counters or not fit in memory: a frequency
// sweep of more than a million frequencies, a near-field grid or a pattern
// of more than ten million points (a report of gigabytes either way).  A
// pattern keeps each of its directions in memory while it is computed.
constexpr long long kMaxFrequencies = 1000000;
constexpr long long kMaxPoints = 10000000;
constexpr double kBytesPerDirection = 128.0;

[[noreturn]] void too_many(Run& run, const Card& c, double count, long long most, const char* what) {
    run.rpt.put(R"L(/, /, /, 10X, A2, " CARD ASKS FOR", 1P, E12.5, 1X, A, " - AT MOST", I9, " ARE ALLOWED")L", c.code,
                count, what, most);
    throw Fatal("ERROR IN THE PROGRAM CONTROL DECK - SEE THE REPORT");
}

// A count of points, directions or frequencies is a number of things: 0
// stands for one (or for none) where the card says so, a negative count
// stands for nothing and is refused, before any loop is sized by it.
void refuse_negative(Run& run, const Card& c, std::initializer_list<int> counts, const char* what) {
    for (const int k : counts)
        if (k < 0) {
            run.rpt.put(R"L(/, /, /, 10X, A2, " CARD ASKS FOR", I12, 1X, A, " - A COUNT CANNOT BE NEGATIVE")L", c.code, k, what);
            throw Fatal("ERROR IN THE PROGRAM CONTROL DECK - SEE THE REPORT");
        }
}

// The number of points of a grid of counts (a count of 0 or less stands for
// one point where the card takes it so), as a double that cannot overflow.
double points(std::initializer_list<int> counts) {
    double n = 1.0;
    for (int k : counts) n *= k > 1 ? k : 1;
    return n;
}

bool ngf_in_use(const Run& run) { return run.matpar.ICASX != 0; }

void card_fr(Run& run, const Card& c) {
    Prog& p = run.prog;
    if (ngf_in_use(run)) stop(run, R"L(/, " ERROR - ", A2, " CARD IS NOT ALLOWED WITH N.G.F.")L", c.code);
    if (c.ints[1] > kMaxFrequencies) too_many(run, c, c.ints[1], kMaxFrequencies, "FREQUENCIES");
    p.frCard = {run.pos != nullptr ? run.pos->line : 0, c.code};
    refuse_negative(run, c, {c.ints[1]}, "FREQUENCIES");
    p.FREQKIND = c.ints[0];
    p.NFREQ = c.ints[1] == 0 ? 1 : c.ints[1];
    run.save.FREQMHZ = c.reals[0];
    p.FREQSTEP = c.reals[1];
    if (p.ZNORMKIND == 1) p.ZNORMVAL = 0.0;
    p.LASTCARD = 1;
    p.RESUMEAT = 1;
}

void card_ld(Run& run, const Card& c) {
    Prog& p = run.prog;
    Zload& zl = run.zload;
    lower(p, 2);
    if (p.LASTCARD != 3) {
        zl.NLDCARD = 0;
        p.LASTCARD = 3;
        if (c.ints[0] == -1) return;  // no loads
    }
    const int n = zl.NLDCARD + 1;
    if (n > run.data.NDIM)
        stop(run, R"L(/, /, /, 10X, "NUMBER OF LOADING CARDS EXCEEDS STORAGE ALLOTTED")L");
    zl.NLDCARD = n;
    p.LDTYP(n) = c.ints[0];
    p.LDTAG(n) = c.ints[1];
    p.LDTAGF(n) = c.ints[2];
    p.LDTAGT(n) = c.ints[3] == 0 ? c.ints[2] : c.ints[3];
    if (p.LDTAGT(n) < p.LDTAGF(n))
        stop(run,
             R"L(/, /, /, 10X, "DATA FAULT ON LOADING CARD NO.=", I5, 5X, "ITAG STEP1=", I5, "  IS GREATER THAN ITAG STEP2=", I5)L",
             n, p.LDTAGF(n), p.LDTAGT(n));
    // The load values are held in single precision: a value beyond its range
    // would be kept as an infinity.
    for (int k = 0; k < 3; ++k)
        if (std::fabs(c.reals[k]) > static_cast<double>(std::numeric_limits<float>::max()))
            stop(run, R"L(/, 10X, "LOADING DATA CARD ERROR, VALUE", I2, " ON LOADING CARD NO.", I5, " IS BEYOND THE RANGE OF THE LOAD VALUES", 1P, E12.5)L",
                 k + 1, n, c.reals[k]);
    p.ZLR(n) = static_cast<float>(c.reals[0]);
    p.ZLI(n) = static_cast<float>(c.reals[1]);
    p.ZLC(n) = static_cast<float>(c.reals[2]);
}

void card_gn(Run& run, const Card& c) {
    Prog& p = run.prog;
    Gnd& g = run.gnd;
    if (ngf_in_use(run)) stop(run, R"L(/, " ERROR - ", A2, " CARD IS NOT ALLOWED WITH N.G.F.")L", c.code);
    p.LASTCARD = 4;
    p.gnCard = {run.pos != nullptr ? run.pos->line : 0, c.code};
    lower(p, 2);
    if (c.ints[0] == -1) {  // back to free space
        g.NIMAGE = 1;
        g.NRADIAL = 0;
        g.GNDTYPE = 0;
        return;
    }
    g.GNDTYPE = c.ints[0];
    g.NRADIAL = c.ints[1];
    g.NIMAGE = 2;
    run.save.GNDEPS = c.reals[0];
    run.save.GNDSIG = c.reals[1];
    if (c.ints[1] == 0) {
        run.fpat.EPS2 = c.reals[2];
        run.fpat.COND2 = c.reals[3];
        run.fpat.CLIFFXM = c.reals[4];
        run.fpat.CLIFFZM = c.reals[5];
        return;
    }
    if (c.ints[0] == 2)
        stop(run, R"L(" RADIAL WIRE G. S. APPROXIMATION MAY NOT BE USED WITH SOMMERFELD GROUND OPTION")L");
    run.save.SCRLENM = c.reals[2];
    run.save.SCRRADM = c.reals[3];
}

void card_ex(Run& run, const Routines& rt, const Card& c) {
    Prog& p = run.prog;
    Fpat& fp = run.fpat;
    Vsorc& vs = run.vsorc;
    Netcx& nc = run.netcx;
    const int type = c.ints[0];
    if (type < 0 || type > 5)
        stop(run, R"L(/, /, /, 10X, "EXCITATION TYPE", I5, " ON EX CARD IS NOT ONE OF THE TYPES 0 TO 5")L", type);
    lower(p, 3);
    if (p.LASTCARD != 5) {
        vs.NAPPSRC = 0;
        vs.NSLPSRC = 0;
        p.ZNORMKIND = 0;
        p.LASTCARD = 5;
    }
    nc.NETASYM = c.ints[3] / 10;
    if (type == 0 || type == 5) {
        fp.EXTYPE = type;
        nc.NETSOLVED = 0;
        const int seg = rt.isegno(run.data, run.rpt, c.ints[1], c.ints[2], c.code);
        cplx v(c.reals[0], c.reals[1]);
        if (cmag(v) < 1.0e-20) v = cplx(1.0, 0.0);
        int& count = type == 0 ? vs.NAPPSRC : vs.NSLPSRC;
        if (count + 1 > 30)
            stop(run, R"L(/, /, /, 10X, "NUMBER OF EXCITATION CARDS EXCEEDS STORAGE ALLO", "TTED")L");
        ++count;
        if (type == 0) {
            vs.APPSEG(count) = seg;
            vs.APPVOLT(count) = v;
        } else {
            vs.SLPSEG(count) = seg;
            vs.SLPVOLT(count) = v;
        }
        p.ZNORMKIND = c.ints[3] - 10 * (c.ints[3] / 10);
        p.ZNORMVAL = c.reals[2];
        if (p.ZNORMKIND == 1 && c.reals[2] > 0.0) p.ZNORMKIND = 2;
        return;
    }
    // incident field: plane wave (1 to 3) or current source (4)
    if (fp.EXTYPE == 0 || fp.EXTYPE == 5) nc.NETSOLVED = 0;
    fp.EXTYPE = type;
    fp.NEXCTH = c.ints[1];
    fp.NEXCPH = c.ints[2];
    fp.EXCIT1 = c.reals[0];
    fp.EXCIT2 = c.reals[1];
    fp.EXCIT3 = c.reals[2];
    fp.EXCIT4 = c.reals[3];
    fp.EXCIT5 = c.reals[4];
    fp.EXCIT6 = c.reals[5];
    vs.NAPPSRC = 0;
    vs.NSLPSRC = 0;
}

void card_network(Run& run, const Routines& rt, const Card& c, bool line) {
    Prog& p = run.prog;
    Netcx& nc = run.netcx;
    lower(p, 3);
    if (p.LASTCARD != 6) {
        nc.NNETWK = 0;
        nc.NETSOLVED = 0;
        p.LASTCARD = 6;
        if (c.ints[1] == -1) return;  // no networks
    }
    const int n = nc.NNETWK + 1;
    if (n > 30) stop(run, R"L(/, /, /, 10X, "NUMBER OF NETWORK CARDS EXCEEDS STORAGE ALLOTTE", "D")L");
    // Every entry changes the network equations, so the network matrix kept
    // from an earlier solution is stale (an XQ card asking for a pattern
    // leaves the list open for further entries).
    nc.NETSOLVED = 0;
    nc.NNETWK = n;
    nc.NETTYPE(n) = line ? 2 : 1;
    nc.NETSEG1(n) = rt.isegno(run.data, run.rpt, c.ints[0], c.ints[1], c.code);
    nc.NETSEG2(n) = rt.isegno(run.data, run.rpt, c.ints[2], c.ints[3], c.code);
    nc.NETPAR1(n) = c.reals[0];
    nc.NETPAR2(n) = c.reals[1];
    nc.NETPAR3(n) = c.reals[2];
    nc.NETPAR4(n) = c.reals[3];
    nc.NETPAR5(n) = c.reals[4];
    nc.NETPAR6(n) = c.reals[5];
    if (line && c.reals[0] <= 0.0) {  // crossed line
        nc.NETTYPE(n) = 3;
        nc.NETPAR1(n) = -c.reals[0];
    }
}

// PT and PQ: which segments the current or charge table lists.
void print_choice(const Card& c, int& kind, int& tag, int& seg1, int& seg2) {
    kind = c.ints[0];
    tag = c.ints[1];
    seg1 = c.ints[2];
    seg2 = c.ints[3] == 0 ? c.ints[2] : c.ints[3];
    if (c.ints[2] == 0 && c.ints[0] != -1) kind = -2;  // all segments
}

void card_xq(Run& run, const Routines& rt, const Card& c) {
    Prog& p = run.prog;
    const int i1 = c.ints[0];
    if (p.LASTCARD == 10 && i1 == 0) return;              // RP has just executed
    // The card before has executed (NE/NH with one frequency, RP, XQ, WG).
    // A GD card (kind 9) only stores far-field ground values and executes
    // nothing, so an XQ after it is carried out.
    if (p.NFREQ == 1 && i1 == 0 && p.LASTCARD >= 8 && p.LASTCARD != 9) return;
    if (i1 == 0) {
        p.LASTCARD = p.LASTCARD <= 7 ? 7 : 11;
    } else {
        // standard pattern: 91 points of theta in the x-z plane (1), y-z plane (2) or both (3)
        Fpat& fp = run.fpat;
        run.gnd.FARMODE = 0;
        fp.RFIELD = 0.0;
        fp.GAINKIND = 0;
        fp.AVGMODE = 0;
        fp.NORMTYPE = 0;
        fp.AXISKIND = 0;
        fp.NTHETA = 91;
        fp.NPHI = 1;
        fp.THETA0 = 0.0;
        fp.DTHETA = 1.0;
        fp.PHI0 = i1 == 2 ? 90.0 : 0.0;
        fp.DPHI = 0.0;
        if (i1 == 3) {
            fp.NPHI = 2;
            fp.DPHI = 90.0;
        }
    }
    execute(run, rt, ExecCard::XQ);
}

void card_near(Run& run, const Routines& rt, const Card& c, int kind) {
    Prog& p = run.prog;
    Fpat& fp = run.fpat;
    refuse_negative(run, c, {c.ints[1], c.ints[2], c.ints[3]}, "FIELD POINTS");
    if (const double n = points({c.ints[1], c.ints[2], c.ints[3]}); n > kMaxPoints)
        too_many(run, c, n, kMaxPoints, "FIELD POINTS");
    if (p.NFREQ != 1 && p.LASTCARD == 8)
        run.rpt.put(R"L(/, /, /, 10X, "WHEN MULTIPLE FREQUENCIES ARE REQUESTED, ONLY ON", "E NEAR FIELD CARD CAN BE USED -", /, 10X, "LAST CARD READ IS USED")L");
    fp.NEARKIND = kind;
    fp.NEARMODE = c.ints[0];
    fp.NNEARX = c.ints[1];
    fp.NNEARY = c.ints[2];
    fp.NNEARZ = c.ints[3];
    fp.NEARX = c.reals[0];
    fp.NEARY = c.reals[1];
    fp.NEARZ = c.reals[2];
    fp.NEARDX = c.reals[3];
    fp.NEARDY = c.reals[4];
    fp.NEARDZ = c.reals[5];
    p.LASTCARD = 8;
    if (p.NFREQ == 1) execute(run, rt, ExecCard::NE);
}

void card_rp(Run& run, const Routines& rt, const Card& c) {
    Fpat& fp = run.fpat;
    const int i4 = c.ints[3];
    refuse_negative(run, c, {c.ints[1], c.ints[2]}, "DIRECTIONS");
    const double n = points({c.ints[1], c.ints[2]});
    if (n > kMaxPoints) too_many(run, c, n, kMaxPoints, "DIRECTIONS");
    if (const double avail = available_memory(); avail >= 0.0 && n * kBytesPerDirection > avail)
        too_many(run, c, n, static_cast<long long>(avail / kBytesPerDirection), "DIRECTIONS (MEMORY)");
    run.gnd.FARMODE = c.ints[0];
    fp.NTHETA = c.ints[1] == 0 ? 1 : c.ints[1];
    fp.NPHI = c.ints[2] == 0 ? 1 : c.ints[2];
    // option digits XNDA: axis, normalization, gain, averaging
    fp.AVGMODE = i4 % 10;
    fp.GAINKIND = (i4 / 10) % 10 != 0 ? 1 : 0;
    fp.NORMTYPE = (i4 / 100) % 10;
    fp.AXISKIND = i4 / 1000 != 0 ? 1 : 0;
    if (fp.NTHETA < 2 || fp.NPHI < 2 || c.ints[0] == 1) fp.AVGMODE = 0;
    fp.THETA0 = c.reals[0];
    fp.PHI0 = c.reals[1];
    fp.DTHETA = c.reals[2];
    fp.DPHI = c.reals[3];
    fp.RFIELD = c.reals[4];
    fp.GNORM = c.reals[5];
    run.prog.LASTCARD = 10;
    execute(run, rt, ExecCard::RP);
}

void card_wg(Run& run, const Routines& rt) {
    Prog& p = run.prog;
    if (ngf_in_use(run)) stop(run, R"L(" ERROR - N.G.F. IN USE.  CANNOT WRITE NEW N.G.F.")L");
    p.LASTCARD = 12;
    p.NGFRESV = run.data.IRESRV / 2;
    // From stage 1 or 2 the matrix is filled and factored, then written;
    // with the matrix factored already it is written at once.
    execute(run, rt, ExecCard::WG);
}

void card_cp(Run& run, const Card& c) {
    Prog& p = run.prog;
    Yparm& y = run.yparm;
    if (p.LASTCARD != 2) y.NCPSEG = 0;
    y.CPCOUNT = 0;
    p.LASTCARD = 2;
    if (c.ints[1] == 0) return;
    auto add = [&](int tag, int seg) {
        if (y.NCPSEG + 1 > 5)
            stop(run, R"L(/, " NUMBER OF SEGMENTS IN COUPLING CALCULATION (CP) EXCEEDS LIMIT")L");
        ++y.NCPSEG;
        y.CPTAG(y.NCPSEG) = tag;
        y.CPSEG(y.NCPSEG) = seg;
    };
    add(c.ints[0], c.ints[1]);
    if (c.ints[3] != 0) add(c.ints[2], c.ints[3]);
}

void card_pl(Run& run, const Card& c) {
    Plot& pl = run.plot;
    pl.PLOTSEL1 = c.ints[0];
    pl.PLOTSEL2 = c.ints[1];
    pl.PLOTSEL3 = c.ints[2];
    pl.PLOTSEL4 = c.ints[3];
    open_plot_file(pl, run.rpt);  // a file already open in this run stays open
}

}  // namespace

void initial_values(Run& run) {
    Prog& p = run.prog;
    run.plot.PLOTSEL1 = run.plot.PLOTSEL2 = run.plot.PLOTSEL3 = run.plot.PLOTSEL4 = 0;
    p.NFREQ = 1;
    p.KHDIST = 1.0;
    p.EXTKERNEL = 0;
    run.fpat.EXTYPE = 0;
    run.zload.NLDCARD = 0;
    run.netcx.NNETWK = 0;
    run.fpat.NEARMODE = -1;
    run.gnd.FARMODE = -1;
    run.gnd.ZSURF = cplx(1.0, 0.0);
    p.NGFRESV = 0;
    run.yparm.NCPSEG = 0;
    run.yparm.CPCOUNT = 0;
    p.RESUMEAT = 1;
    p.CURPRINT = -2;
    p.CHGPRINT = -1;
    p.ZNORMKIND = 0;
    p.LASTCARD = 1;
    p.frCard = {};
    p.gnCard = {};
    p.loadCopyNoted = false;
    p.warned = 0;
    // The source lists of an earlier structure name segments of a structure
    // that is gone: a deck that executes without an EX card of its own has
    // no sources.
    run.vsorc.NAPPSRC = 0;
    run.vsorc.NSLPSRC = 0;
    if (run.matpar.ICASX == 0) {
        run.save.FREQMHZ = static_cast<double>(299.8f);  // wavelength 1 m
        run.zload.NLDNGF = 0;
        run.gnd.NIMAGE = 1;
        run.gnd.NRADIAL = 0;
        run.gnd.GNDTYPE = 0;
    }
}

bool control_card(Run& run, const Routines& rt, const Card& c, DeckEnd& end) {
    Prog& p = run.prog;
    const std::string& m = c.code;
    if (m == "FR") card_fr(run, c);
    else if (m == "LD") card_ld(run, c);
    else if (m == "GN") card_gn(run, c);
    else if (m == "EX") card_ex(run, rt, c);
    else if (m == "NT") card_network(run, rt, c, false);
    else if (m == "TL") card_network(run, rt, c, true);
    else if (m == "PT") print_choice(c, p.CURPRINT, p.CURPTAG, p.CURPSEG1, p.CURPSEG2);
    else if (m == "PQ") print_choice(c, p.CHGPRINT, p.CHGPTAG, p.CHGPSEG1, p.CHGPSEG2);
    else if (m == "XQ") card_xq(run, rt, c);
    else if (m == "NE") card_near(run, rt, c, 0);
    else if (m == "NH") card_near(run, rt, c, 1);
    else if (m == "GD") {
        run.fpat.EPS2 = c.reals[0];
        run.fpat.COND2 = c.reals[1];
        run.fpat.CLIFFXM = c.reals[2];
        run.fpat.CLIFFZM = c.reals[3];
        p.LASTCARD = 9;
    } else if (m == "RP") card_rp(run, rt, c);
    else if (m == "KH") {
        p.KHDIST = c.reals[0];
        lower(p, 2);
        p.LASTCARD = 1;
    } else if (m == "EK") {
        p.EXTKERNEL = c.ints[0] == -1 ? 0 : 1;
        lower(p, 2);
        p.LASTCARD = 1;
    } else if (m == "NX") {
        end = DeckEnd::NextStructure;
        return true;
    } else if (m == "WG") card_wg(run, rt);
    else if (m == "CP") card_cp(run, c);
    else if (m == "PL") card_pl(run, c);
    else if (m == "EN") {
        run.rpt.put(R"L(/, " RUN TIME =", F10.3)L", second() - p.TSTART);
        end = DeckEnd::EndOfRun;
        return true;
    } else {
        run.rpt.put(R"L(/, /, /, 10X, "FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION")L");
        throw Fatal("ERROR IN THE PROGRAM CONTROL DECK - SEE THE REPORT",
                    "FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION: " +
                        deck::unknown_card_reason(m, deck::Section::Control));
    }
    return false;
}

DeckEnd control_deck(Run& run, const Routines& rt) {
    Prog& p = run.prog;
    for (;;) {
        const Card c = deck::readmn(*run.deck, run.rpt, run.pos, run.symbols);
        deck_notices(run);
        ++p.NCARD;
        run.rpt.put(R"L(1X, "***** DATA CARD NO.", I3, 3X, A2, 1X, I3, 3(1X, I5), 6(1X, 1P, E12.5))L", p.NCARD,
                    c.code, c.ints[0], c.ints[1], c.ints[2], c.ints[3], c.reals[0], c.reals[1], c.reals[2],
                    c.reals[3], c.reals[4], c.reals[5]);
        DeckEnd end = DeckEnd::EndOfRun;
        if (control_card(run, rt, c, end)) return end;
    }
}

}  // namespace zuv::driver
