// The run state: everything one run of the program owns.
//
// Run holds the open files (deck, report, console, plot file), the report
// writer and one member per program-wide group, plus the driver's own
// program state (Prog).  It is created by the entry point and passed by
// reference to the top-level routine of each stage; inner routines take only
// the groups they touch.  Tests build a Run on string streams.
#pragma once

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shared/binfile.hpp"
#include "shared/eval.hpp"
#include "shared/groups.hpp"
#include "shared/options.hpp"
#include "shared/plot.hpp"
#include "shared/progress.hpp"
#include "shared/report.hpp"
#include "shared/results.hpp"
#include "shared/table.hpp"

namespace zuv {

// A card of the deck: the line it stands on (1-based) and its mnemonic.
struct CardAt {
    long line = 0;
    std::string code;
};

// Program state of the driver: parameter records of the control deck that
// belong to no shared group, the sequencing state and the driver's tables.
struct Prog {
    // comments of the current structure: 5 lines of 19 groups of 4 characters
    std::array<std::string, 5> CMTEXT{};
    int NCMTEXT = 0;
    int NCARD = 0;

    // numbers of unknowns
    int NEQ = 0, NEQ2 = 0, NEQCELL = 0;

    // frequency
    double FREQSTEP = 0.0;
    int NFREQ = 1;
    int FREQKIND = 0;
    int KFREQ = 1;
    double FREQ0 = 0.0;  // first frequency of the execution: base of linear stepping

    // loads (card list; capacity NDIM)
    Table<int> LDTYP, LDTAG, LDTAGF, LDTAGT;
    Table<float> ZLR, ZLI, ZLC;

    // excitation extras
    int ZNORMKIND = 0;
    double ZNORMVAL = 0.0;
    int KANGLE = 1;

    // print controls
    int CURPRINT = -2, CURPTAG = 0, CURPSEG1 = 0, CURPSEG2 = 0;
    int CHGPRINT = -1, CHGPTAG = 0, CHGPSEG1 = 0, CHGPSEG2 = 0;

    // kernel options
    double KHDIST = 1.0;
    int EXTKERNEL = 0;

    // NGF writing
    long NGFRESV = 0;

    // sequencing
    int LASTCARD = 1;
    int RESUMEAT = 1;

    // impedance normalization and receiving pattern store
    Fixed<double, 200> NORMSTORE{};
    int ISAVE = 0;

    // integer work table of the out-of-core and NGF factorizations
    Table<int> IX;

    // geometry in metres, saved for rescaling at each frequency
    Table<float> XTEMP, YTEMP, ZTEMP, SITEMP, BITEMP;
    bool wiresSaved = false, patchesSaved = false;

    double TSTART = 0.0;

    // Where the structure came from in the deck, for the messages and the
    // checks of the model: the card that made each segment (segment i at
    // index i - 1; a copy made by GX, GR or GM names that card, a segment
    // read from an NGF file the GF card), and the GE card with its ground
    // flag (0 no ground plane, > 0 wire ends at z = 0 joined to their
    // images, < 0 a ground plane without that joining).
    std::vector<CardAt> segmentCard;
    CardAt geCard;
    CardAt frCard;  // the FR card in force (line 0: none, the default frequency)
    CardAt gnCard;  // the GN card in force (line 0: none)
    int geFlag = 0;

    // console notes given once per structure
    bool loadCopyNoted = false;
    unsigned warned = 0;  // kinds of model warnings given (driver/checks.cpp)
    // A frequency computed beside others keeps its warnings here, to be
    // given once and in frequency order when its output joins the run's.
    bool deferWarnings = false;
    std::vector<std::pair<unsigned, std::string>> deferredWarnings;
};

}  // namespace zuv

namespace zuv::parallel {
class Context;
}
namespace zuv::deck {
struct DeckPos;
class Symbols;
}

namespace zuv {

struct Run {
    Run(std::istream& deck_, std::ostream& report_, std::ostream& console_ = std::cout,
        std::ostream& errors_ = std::cerr)
        : deck(&deck_), out(&report_), console(&console_), errors(&errors_), rpt(report_) {}

    std::istream* deck;     // the input deck (not owned)
    std::ostream* out;      // the report stream (not owned)
    std::ostream* console;  // console messages (not owned)
    std::ostream* errors;   // standard error: the line of a stop, warnings (not owned)
    // Where the reading of the deck stands (not owned; none: lines are not
    // counted).  The program always gives one.
    deck::DeckPos* pos = nullptr;
    // The symbols of the deck's SY cards (not owned; none: SY cards are not
    // read and fields are plain numbers).  The program always gives them.
    deck::Symbols* symbols = nullptr;
    Report rpt;             // all report output goes through this
    Options opts;           // what the command line asked for
    Progress progress;      // progress of long stages on a terminal (disabled unless attached)
    results::Results results;  // what the run computed, per frequency
    // The processes of the run (none: one process); a process other than
    // the first writes nothing (its report, console and plot file discard).
    parallel::Context* par = nullptr;

    Angl angl;
    Crnt crnt;
    Cmb cmb;
    Data data;
    Matpar matpar;
    Smat smat;
    Save save;
    Scratm scratm;
    Zload zload;
    Gnd gnd;
    Gwav gwav;
    Ggrid ggrid;
    // --ground-grid=wide: the table of the present ground (immutable, shared
    // with the copies of the run that compute other frequencies of a sweep)
    std::shared_ptr<const ground::WideGrid> wgrid;
    Fpat fpat;
    Netcx netcx;
    Vsorc vsorc;
    Yparm yparm;
    Plot plot;
    Prog prog;
    ScratchUnits scratch;  // scratch files of the out-of-core solver (units 11 to 18)

    // The state of the run, for computing one frequency on its own beside
    // others: a copy of every group (with a matrix store of its own), no
    // deck, and the report, console and error lines written to the given
    // streams; result records and the plot file are its own (the caller
    // gives it a plot stream when the run has a plot file); it has no
    // scratch units (such a state is made only for matrices held in memory).
    Run(const Run& src, std::ostream& report_, std::ostream& console_, std::ostream& errors_)
        : deck(nullptr), out(&report_), console(&console_), errors(&errors_), pos(src.pos), rpt(report_),
          opts(src.opts), par(src.par), angl(src.angl), crnt(src.crnt), cmb(src.cmb), data(src.data), matpar(src.matpar),
          smat(src.smat), save(src.save), scratm(src.scratm), zload(src.zload), gnd(src.gnd), gwav(src.gwav),
          ggrid(src.ggrid), wgrid(src.wgrid), fpat(src.fpat), netcx(src.netcx), vsorc(src.vsorc), yparm(src.yparm), plot(src.plot),
          prog(src.prog) {
        results.structure = src.results.structure;
        progress.watch(src.progress.interrupt_flag());
        rpt.limit(src.rpt.limit());
    }

    // A fresh evaluation context bound to this run's ground and grid.
    Eval eval() const {
        Eval e;
        e.gnd = &gnd;
        e.ggrid = &ggrid;
        e.wgrid = wgrid.get();
        e.gwav = gwav;
        return e;
    }
};

}  // namespace zuv
