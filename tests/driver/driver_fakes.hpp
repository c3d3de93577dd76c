// Stand-ins for the computing routines, for tests of the driver's own logic.
//
// The driver decides which stage runs when and what it prints between the
// calls.  These stand-ins record every call and produce simple, known
// results (a straight wire along z, a current that is the same on every
// segment, a fixed input impedance), so that a test can check the order of
// the stages and the report sections around them without the numerical
// parts.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "driver/entry.hpp"
#include "driver/routines.hpp"
#include "shared/fatal.hpp"
#include "shared/run.hpp"

namespace zuv::test {

struct FakeChain {
    std::vector<std::string> calls;
    int nseg = 5;          // segments built by the fake geometry
    int npat = 0;          // patches built by the fake geometry
    int ntag2 = 0;         // the last ntag2 segments carry tag 2
    double length = 0.5;   // wire length in metres, along z, centred at 0
    zuv::cplx current{1.0e-3, -2.0e-3};  // CUR of every segment after netwk (per wavelength)
    zuv::cplx zin{73.0, 42.5};           // input impedance reported by netwk
    double pwrin = 1.0e-2, pwrnet = 0.0;

    // Number of calls of one routine.
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls) n += c.rfind(name, 0) == 0;
        return n;
    }

    driver::Routines routines() {
        driver::Routines r;
        r.datagn = [this](Run& run) {
            calls.push_back("datagn");
            std::string line;
            while (std::getline(*run.deck, line) && line.rfind("GE", 0) != 0) {
            }
            Data& d = run.data;
            d.NSEG = d.NSEGCELL = nseg;
            d.NPAT = d.NPATCELL = npat;
            d.SYMFLAG = 0;
            for (int i = 1; i <= nseg; ++i) {
                const double h = length / nseg;
                d.X(i) = 0.0;
                d.Y(i) = 0.0;
                d.Z(i) = -length / 2 + (i - 0.5) * h;
                d.SI(i) = h;
                d.BI(i) = 1.0e-3;
                d.CAB(i) = d.SAB(i) = 0.0;
                run.angl.SALP(i) = 1.0f;
                d.ITAG(i) = i > nseg - ntag2 ? 2 : 1;
            }
            for (int p = 1; p <= npat; ++p) {
                const int k = d.NDIM + 1 - p;
                d.X(k) = 0.1 * p;
                d.Y(k) = 0.0;
                d.Z(k) = 1.0;
                d.BI(k) = 0.01;
                d.T1X(k) = 1.0;
                d.T2Y(k) = 1.0;
            }
        };
        r.isegno = [this](const Data& d, Report& rpt, int tag, int m, std::string_view) {
            calls.push_back("isegno");
            if (tag == 0) {
                if (m >= 1 && m <= d.NSEG) return m;
            } else {
                int n = 0;
                for (int i = 1; i <= d.NSEG; ++i)
                    if (d.ITAG(i) == tag && ++n == m) return i;
            }
            rpt.put(R"L(" NO SEGMENT HAS AN ITAG OF ", I5)L", tag);
            throw Fatal("SEGMENT ERROR");
        };
        r.fblock = [this](Run&, int, int, long, long, int) { calls.push_back("fblock"); };
        r.cmset = [this](Run&, double, int) { calls.push_back("cmset"); };
        r.factrs = [this](Run&) { calls.push_back("factrs"); };
        r.concurrent = false;  // one list of calls, in the order made
        r.load = [this](Run& run) {
            calls.push_back("load");
            for (int i = 1; i <= run.data.NSEG; ++i) run.zload.ZARRAY(i) = cplx(10.0, 0.0);
        };
        r.etmns = [this](Run& run, double p1, double, double, double, double, double, int type) {
            std::ostringstream s;
            s.precision(17);
            s << "etmns " << type << " " << p1;
            calls.push_back(s.str());
            (void)run;
        };
        r.netwk = [this](Run& run) {
            calls.push_back("netwk");
            for (int i = 1; i <= run.data.NSEG; ++i) run.crnt.CUR(i) = current;
            run.netcx.ZINPUT = zin * (1.0 + 0.1 * (run.prog.KFREQ - 1));
            run.netcx.PWRIN = pwrin;
            run.netcx.PWRNET = pwrnet;
        };
        r.couple = [this](Run&) { calls.push_back("couple"); };
        r.nfpat = [this](Run&) { calls.push_back("nfpat"); };
        r.rdpat = [this](Run&) { calls.push_back("rdpat"); };
        r.gfout = [this](Run&) { calls.push_back("gfout"); };
        r.cmngf = [this](Run&, double, int) { calls.push_back("cmngf"); };
        r.facgf = [this](Run&) { calls.push_back("facgf"); };
        r.make_grid = [this](cplx eps, Ggrid& g) {
            std::ostringstream s;
            s << "make_grid " << eps;
            calls.push_back(s.str());
            // a grid of the usual shape, its values left as they are
            g.GRIDEPS = eps;
            for (int i = 1; i <= 3; ++i) {
                g.GRIDNX(i) = 9;
                g.GRIDNY(i) = 5;
                g.GRIDDX(i) = g.GRIDDY(i) = 0.1;
            }
        };
        return r;
    }
};

// Runs a deck through the driver with the stand-ins.
struct FakeRun {
    FakeChain chain;
    std::string report, console;
    int status = -1;
    Options options;  // what the command line asked for

    int run(const std::string& deck) {
        std::istringstream in(deck);
        std::ostringstream rep, con;
        const driver::Routines r = chain.routines();
        status = driver::run_program(in, rep, con, r, options);
        report = rep.str();
        console = con.str();
        return status;
    }
};

// Number of times `what` occurs in `text`.
inline int occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// A deck with the standard head (comment, SZ, a wire, GE) and the given
// control cards.
inline std::string deck_with(const std::string& control, int sz = 20) {
    return "CM TEST DECK\nCE\nSZ " + std::to_string(sz) + " 2\nGW 1 5 0 0 -.25 0 0 .25 .001\nGE\n" + control;
}

}  // namespace zuv::test
