// The NGF-augmented solution.
//
// A structure that starts from an NGF file has an old part whose matrix A
// was filled and factored by an earlier run, and a new part.  With x1 the
// old unknowns (NEQ) and x2 the new ones (NEQ2), the system is
//     A x1 + B x2 = e1,   C x1 + D x2 = e2,
// and eliminating x1 = A^-1 (e1 - B x2) leaves the reduced system
//     D' x2 = e2 - C A^-1 e1,   D' = D - C (A^-1 B),
// after which x1 = A^-1 e1 - (A^-1 B) x2.  Only B, C and D are filled, and
// only D' (NEQ2 x NEQ2) is factored; A^-1 is applied with the stored
// factors (in memory or on scratch unit 13, by the symmetric solution of
// the stored structure when it was symmetric).
//
// The new unknowns are, in order: the basis functions of the new segments;
// the two current components of each new patch (the four copies of an old
// patch that a new wire touches among them); one "connection" unknown per
// old segment whose basis function now reaches onto new segments (its
// stored amplitude is forced to zero by an equation of its own, and the
// connection unknown carries the basis function of the new connectivity);
// two free unknowns per replaced old patch, which free its two stored
// equations while two more equations force its stored currents to zero.
//
// Storage (ICASX): 1 all of B, C, D in memory after the stored matrix; 2 in
// memory but passed through the scratch files, since the stored matrix's
// own solution needs the store; 3 in blocks on scratch files (B by rows on
// unit 14, re-blocked by columns onto unit 16, C on 15, D on 12), D' in
// memory; 4 the same with D' factored out of core as well.
//
// The fill of the new blocks costs (old + new unknowns) x new unknowns field
// evaluations, small beside the stored part's fill that it saves; it runs
// over the threads like the matrix fill.
#include "solver/ngfsol.hpp"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "matrix/basis.hpp"
#include "matrix/cmpatch.hpp"
#include "matrix/cmset.hpp"
#include "matrix/patchfld.hpp"
#include "shared/blas.hpp"
#include "shared/fatal.hpp"
#include "solver/factor.hpp"
#include "solver/lu.hpp"
#include "solver/outcore.hpp"
#include "solver/panel.hpp"
#include "solver/symsol.hpp"

namespace zuv::solver {

namespace {

constexpr int kDGroup = 16;  // equations of one task of the D' product

cplx* at(Run& run, long place) { return run.cmb.NGFCM.data() + (place - 1 - run.cmb.NGFBASE); }

// The first place of the work area of the blocked cases (and of D' in
// memory): after the stored matrix when that is in memory, else the start.
long work_place(const Run& run) { return run.matpar.MATMODE < 3 ? run.matpar.IMAT + 1 : 1; }

// A^-1 applied to nrh columns of length NEQ (leading dimension NEQ) with the
// stored factors.
void stored_solve(Run& run, cplx* b, int nrh) {
    const Data& d = run.data;
    solves(run, b, run.prog.NEQ, nrh, d.NSEGCELL, d.NSEGNGF, d.NPATCELL, d.NPATNGF);
}

// The blocking of D' handed to the out-of-core routines, which read it from
// the symmetric-partition members of matpar; restored when it goes.
struct DprimeBlocking {
    Matpar& mp;
    Matpar saved;
    explicit DprimeBlocking(Matpar& m) : mp(m), saved(m) {
        mp.MATMODE = 3;
        mp.NBLKSYM = mp.NBLKRC;
        mp.SYMCOLS = mp.BLKRC;
        mp.LASTSYMCOLS = mp.LASTRC;
    }
    ~DprimeBlocking() {
        mp.MATMODE = saved.MATMODE;
        mp.NBLKSYM = saved.NBLKSYM;
        mp.SYMCOLS = saved.SYMCOLS;
        mp.LASTSYMCOLS = saved.LASTSYMCOLS;
    }
};

int width(int k, int n, int per, int last) { return k == n ? last : per; }

void read_rec(Run& run, cplx* a, int unit, long n, int neof) {
    int e = neof;
    blckin(run, a, unit, n, 1, e);
}

// Renumbering of a new segment's expansion: new segments to their new
// unknowns, old segments (whose basis function then reaches the new part)
// to their connection unknowns.
void renumber_new(Segj& sj, const Data& d, int neqs) {
    const int n1 = d.NSEGNGF;
    for (int e = 1; e <= sj.BFN; ++e) {
        const int k = sj.BFSEG(e);
        sj.BFSEG(e) = k > n1 ? k - n1 : neqs + d.ICONX(k);
    }
}

}  // namespace

int neq2_of(const Data& d) {
    return (d.NSEG - d.NSEGNGF) + 2 * (d.NPAT - d.NPATNGF) + d.NCONSEG + 2 * d.NCONPAT;
}

void fbngf(Run& run, int neq, int neq2, long iresrv) {
    Matpar& mp = run.matpar;
    const long imat = mp.IMAT;
    const long s0 = iresrv - imat;
    long b = static_cast<long>(neq) * neq2;
    const long need = 2 * b + static_cast<long>(neq2) * neq2;
    auto one_block = [&] {
        mp.NBLKROW = 1;
        mp.BLKROWS = mp.LASTROWS = neq;
        mp.NBLKRC = 1;
        mp.BLKRC = mp.LASTRC = neq2;
    };
    auto insufficient = [&] {
        run.rpt.put(R"L(" ERROR - INSUFFICIENT STORAGE FOR INTERACTION MATRICIES", "  IRESRV,IMAT,NEQ,NEQ2 =", 4I5)L",
                    iresrv, imat, neq, neq2);
        throw Fatal{};
    };
    if (need <= s0) {
        mp.ICASX = 1;
        mp.IB11 = imat + 1;
        one_block();
    } else if (mp.MATMODE >= 3 && need <= iresrv && b <= s0) {
        mp.ICASX = 2;
        mp.IB11 = 1;
        one_block();
    } else {
        const long s = mp.MATMODE < 3 ? s0 : iresrv;
        mp.ICASX = static_cast<long>(neq2) * neq2 > s ? 4 : 3;
        long rc = std::min(s / (2L * neq + neq2), s / (2L * neq2));
        if (mp.MATMODE >= 3) rc = std::min(rc, s0 / std::max(neq, 1));
        if (rc < 1) insufficient();
        mp.BLKRC = static_cast<int>(rc);
        mp.NBLKRC = (neq2 - 1) / mp.BLKRC + 1;
        mp.LASTRC = neq2 - mp.BLKRC * (mp.NBLKRC - 1);
        b = static_cast<long>(neq) * mp.BLKRC;
        const long rows = std::min<long>((s - b) / neq2, neq);
        if (rows < 1) insufficient();
        mp.BLKROWS = static_cast<int>(rows);
        mp.NBLKROW = (neq - 1) / mp.BLKROWS + 1;
        mp.LASTROWS = neq - mp.BLKROWS * (mp.NBLKROW - 1);
        mp.IB11 = mp.MATMODE < 3 ? imat + 1 : 1;
    }
    mp.IC11 = mp.IB11 + b;
    mp.ID11 = mp.IC11 + b;
    mp.IX11 = imat + 1;
    // The places from the first one used: after the stored matrix when it is
    // in memory; from the start when it is on files (its store then holds a
    // buffer of its own).
    // Only the places the chosen case uses are allocated: the blocks of B,
    // C and D, the work array of A^-1 B, and D' with its work space.
    run.cmb.NGFBASE = mp.MATMODE < 3 ? imat : 0;
    const long n2 = neq2;
    const long rc = mp.ICASX == 1 ? n2 : mp.BLKRC;
    long end = mp.ID11 - 1 + n2 * rc;                                             // D (a block of it)
    end = std::max(end, mp.IB11 - 1 + static_cast<long>(mp.BLKROWS) * n2);        // a row block of B
    if (mp.ICASX >= 3) end = std::max(end, mp.IC11 - 1 + static_cast<long>(mp.BLKROWS) * n2);  // re-blocking
    if (mp.ICASX >= 2) {
        end = std::max(end, mp.IX11 - 1 + static_cast<long>(neq) * rc);          // A^-1 B, a column block
        const long wp = work_place(run);
        end = std::max(end, wp - 1 + (mp.ICASX == 4 ? 2 * rc * n2 : n2 * n2));  // D' or its block pair
    }
    end = std::min(end, iresrv);
    run.cmb.NGFCM.assign(static_cast<std::size_t>(std::max(end - run.cmb.NGFBASE, 1L)), cplx{});
    run.rpt.put(R"L(/, /, " N.G.F. - NUMBER OF NEW UNKNOWNS IS", I4)L", neq2);
    if (mp.ICASX != 1) {
        run.rpt.put(R"L(" FILE STORAGE FOR NEW MATRIX SECTIONS -  ICASX =", I2)L", mp.ICASX);
        run.rpt.put(R"L(" B FILLED BY ROWS -", 15X, "NO. BLOCKS =", I3, 3X, "ROWS PER BLOCK =", I3, 3X, "ROWS IN LAST BLOCK =", I3)L",
                    mp.NBLKROW, mp.BLKROWS, mp.LASTROWS);
        run.rpt.put(R"L(" B BY COLUMNS, C AND D BY ROWS -", 2X, "NO. BLOCKS =", I3, 4X, "R/C PER BLOCK =", I3, 4X, "R/C IN LAST BLOCK =", I3)L",
                    mp.NBLKRC, mp.BLKRC, mp.LASTRC);
    }
}

namespace {

// A range of observation indices (segments, or patch equations) of one
// kind; empty when lo > hi.
struct Span {
    int lo = 1, hi = 0;
    bool has(int i) const { return i >= lo && i <= hi; }
};

// The observation points of one block of the NGF fill: wire equations
// i1..in2 and patch equations im1..im2 (either range may be empty).
struct Points {
    int i1, in2, im1, im2;
};

// One task of the NGF fill: the observation points it computes, in each of
// the four index spaces the fill calls use (old wire equations, old patch
// equations, new wire equations, new patch equations).  A task has points of
// one kind only.
struct FillTask {
    Span ow, op, nw, np;
};

// Splits lo..hi into spans of about `chunk` indices; with `pairs`, no span
// but the first begins inside a patch's pair of equations (odd, even).
void split(std::vector<FillTask>& tasks, Span FillTask::*kind, int lo, int hi, int chunk, bool pairs) {
    for (int a = lo; a <= hi;) {
        int b = std::min(hi, a + chunk - 1);
        if (pairs && b < hi && b % 2 == 1) ++b;
        FillTask t;
        t.*kind = Span{a, b};
        tasks.push_back(t);
        a = b + 1;
    }
}

// A step-limit note of one task: the number of the fill call that met it
// (the same in every task, which all make the same calls) and the task.
struct NgfNote {
    long call;
    int task;
    StepLimit z;
};

}  // namespace

// The fill runs over the threads: each task computes the elements of its own
// observation points for every source, in the order of a sequential fill
// (every call restricted to the task's points, the loads subtracted by the
// task that holds the element, right after the same source as always), so
// every element sees the same operations in the same order whatever the
// split or the number of threads.  The expansions of the sources are formed
// before, where their connection errors are reported; the step-limit notes
// are written after each block in the order of a sequential fill; the unit
// entries of the connection and replaced-patch equations, which no field
// touches, are set after the fields.
namespace {

// The fill calls of one task of the NGF fill, each restricted to the task's
// points of one kind.  Every call is numbered, whether or not the task has
// points in it, and the step-limit notes it leaves are filed under its
// number, so that the notes of all tasks can be written in the order of a
// sequential fill.
class TaskCalls {
public:
    TaskCalls(Eval& ctx, const Run& run, std::vector<NgfNote>& notes, int task)
        : ctx_(ctx), run_(run), notes_(notes), task_(task) {}

    void ww(Span s, int j, int a, int b, cplx* cm, int nr, cplx* cw, int nw, int itrp) {
        restricted(s, a, b, [&](int lo, int hi, long off) {
            matrix::cmww(ctx_, run_, j, lo, hi, shift(cm, nr, itrp, off), nr, shift(cw, nw, itrp, off), nw, itrp);
        });
    }
    void ws(Span s, int j, int a, int b, cplx* cm, int nr, cplx* cw, int nw, int itrp) {
        restricted(s, a, b, [&](int lo, int hi, long off) {
            matrix::cmws(ctx_, run_, j, lo, hi, shift(cm, nr, itrp, off), nr, shift(cw, nw, itrp, off), nw, itrp);
        });
    }
    void sw(Span s, int j1, int j2, int a, int b, cplx* cm, cplx* cw, int ncw, int nrow, int itrp) {
        const int it = itrp < 0 ? 0 : itrp;  // the junction call (itrp < 0) fills by rows
        restricted(s, a, b, [&](int lo, int hi, long off) {
            matrix::cmsw(ctx_, run_, j1, j2, lo, hi, shift(cm, nrow, it, off), shift(cw, nrow, it, off), ncw, nrow,
                         itrp);
        });
    }
    void ss(Span s, int j1, int j2, int a, int b, cplx* cm, int nrow, int itrp) {
        restricted(s, a, b, [&](int lo, int hi, long off) {
            matrix::cmss(ctx_, run_, j1, j2, lo, hi, shift(cm, nrow, itrp, off), nrow, itrp);
        });
    }

private:
    // The part of a..b in span s: false when there is none; off is the
    // place of its first point among a..b.
    static bool part(Span s, int a, int b, int& lo, int& hi, long& off) {
        lo = std::max(a, s.lo);
        hi = std::min(b, s.hi);
        off = lo - a;
        return lo <= hi;
    }
    // Elements of point k of a call: row k (itrp 0) or column k.
    static cplx* shift(cplx* a, int ld, int itrp, long off) { return itrp == 0 ? a + off : a + off * ld; }
    void file(long c) {
        for (const StepLimit& z : ctx_.steplim) notes_.push_back({c, task_, z});
        ctx_.steplim.clear();
    }
    // Makes the call numbered next with the part of a..b in span s (none:
    // the call is only counted), then files its notes.
    template <class Call>
    void restricted(Span s, int a, int b, Call&& call_on) {
        const long c = ++call_;
        int lo, hi;
        long off;
        if (!part(s, a, b, lo, hi, off)) return;
        call_on(lo, hi, off);
        file(c);
    }

    Eval& ctx_;
    const Run& run_;
    std::vector<NgfNote>& notes_;
    const int task_;
    long call_ = 0;
};

// The fill of the new matrix blocks of a structure that starts from an NGF
// file: B (old equations, new unknowns) by row blocks, then C (new
// equations, old unknowns) and D (new equations, new unknowns) by blocks.
// The members are the sizes and places of the blocks as the fill calls
// name them.
struct NgfFill {
    Run& run;
    const Data& d;
    const Matpar& mp;
    ScratchUnits& su;
    Report& rpt;
    const int n1, n, m1, m;  // stored and all segments, stored and all patches
    const int nc, nd, nb;    // rows of C, of D, of a block of B
    const int ist;           // the first new patch unknown
    const int neqp, neqs;    // new unknowns less the replaced patches, less the connections too
    const int itx;           // how old segments fill the new equations (with connections: 2)
    const bool loaded, oldLoaded;
    cplx* B;
    cplx* C;
    cplx* D;
    const int nth;
    std::vector<Eval> ctxs;
    // The expansions: new segments (renumbered to the new unknowns), old
    // segments that meet new geometry (the parts of their changed basis
    // functions among the new unknowns, and their whole new basis
    // functions), and old segments as sources of the new equations.
    std::vector<Segj> newSeg, oldSeg, kept, whole;
    Progress::Task bar;

    NgfFill(Run& r, double khdist, int extkernel)
        : run(r), d(r.data), mp(r.matpar), su(r.scratch), rpt(r.rpt), n1(d.NSEGNGF), n(d.NSEG), m1(d.NPATNGF),
          m(d.NPAT), nc(r.prog.NEQ), nd(r.prog.NEQ2), nb(mp.BLKROWS), ist(n - n1 + 1),
          neqp(nd - 2 * d.NCONPAT), neqs(neqp - d.NCONSEG), itx(d.NCONSEG == 0 ? 1 : 2),
          loaded(r.zload.NLDCARD != 0), oldLoaded(r.zload.NLDNGF != 0), B(at(r, mp.IB11)), C(at(r, mp.IC11)),
          D(at(r, mp.ID11)), nth(std::max(1, omp_get_max_threads())),
          ctxs(static_cast<std::size_t>(nth), r.eval()), newSeg(static_cast<std::size_t>(n - n1)),
          oldSeg(static_cast<std::size_t>(n1)), kept(static_cast<std::size_t>(d.NCONSEG)),
          whole(static_cast<std::size_t>(d.NCONSEG)) {
        new_expansions();
        joined_expansions();
        old_expansions();
        for (Eval& c : ctxs) {
            c.dataj.KHDIST = khdist;
            c.dataj.EXTKERNEL = extkernel;
        }
        bar = run.progress.stage("NGF fill", observation_points());
    }

    cplx& Bel(long r, long c) { return B[(r - 1) + (c - 1) * nb]; }
    cplx& Cel(long r, long c) { return C[(r - 1) + (c - 1) * static_cast<long>(nc)]; }
    cplx& Del(long r, long c) { return D[(r - 1) + (c - 1) * static_cast<long>(nd)]; }

    // The observation points of a block: wire equations i1..in2, patch
    // equations im1..im2.  Row block blk of B holds old equations (old
    // segments, then old patches); block blk of C and D new ones.
    Points old_points(int blk) const {
        const int isv = (blk - 1) * mp.BLKROWS, i2 = isv + width(blk, mp.NBLKROW, mp.BLKROWS, mp.LASTROWS);
        return Points{isv + 1, std::min(i2, n1), std::max(1, isv + 1 - n1), i2 - n1};
    }
    Points new_points(int blk) const {
        const int isv = (blk - 1) * mp.BLKRC, it = width(blk, mp.NBLKRC, mp.BLKRC, mp.LASTRC);
        return Points{n1 + isv + 1, std::min(n, n1 + isv + it), std::max(2 * m1 + 1, nc + isv + 1 - n),
                      std::min(2 * m, nc + isv + it - n)};
    }

    void new_expansions() {
        for (int j = n1 + 1; j <= n; ++j) {
            Segj& sj = newSeg[j - n1 - 1];
            matrix::trio(d, rpt, sj, j);
            renumber_new(sj, d, neqs);
        }
    }

    void joined_expansions() {
        for (int pos = 1; pos <= d.NCONSEG; ++pos) {
            const int j = d.CONSEG(pos);
            Segj& sj = kept[pos - 1];
            matrix::trio(d, rpt, sj, j);
            int k2 = 0;
            for (int e = 1; e <= sj.BFN; ++e) {
                const int k = sj.BFSEG(e);
                int v = 0;
                if (k > n1) v = k - n1;
                else if (d.ICONX(k) != 0) v = neqs + d.ICONX(k);
                if (v == 0) continue;
                ++k2;
                sj.BFSEG(k2) = v;
                sj.BFA(k2) = sj.BFA(e);
                sj.BFB(k2) = sj.BFB(e);
                sj.BFC(k2) = sj.BFC(e);
            }
            sj.BFN = k2;
            matrix::tbf(d, rpt, whole[pos - 1], j, 1);
        }
    }

    void old_expansions() {
        for (int j = 1; j <= n1; ++j) {
            Segj& sj = oldSeg[j - 1];
            matrix::trio(d, rpt, sj, j);
            if (d.NCONSEG != 0)
                for (int e = 1; e <= sj.BFN; ++e) {
                    const int k = sj.BFSEG(e);
                    if (k > n1) sj.BFSEG(e) = 2 * m1 + k;
                    else if (d.ICONX(k) != 0) sj.BFSEG(e) = nc + neqs + d.ICONX(k);
                }
        }
    }

    // Progress: the observation points of every block, each counted when
    // its task is done.
    std::int64_t observation_points() const {
        std::int64_t points = 0;
        auto count = [&](const Points& p) { points += std::max(0, p.in2 - p.i1 + 1) + std::max(0, p.im2 - p.im1 + 1); };
        for (int blk = 1; blk <= mp.NBLKROW; ++blk) {
            count(old_points(blk));
            if (mp.ICASX <= 2) count(Points{n1 + 1, n, 2 * m1 + 1, 2 * m});
        }
        for (int blk = 1; blk <= mp.NBLKRC; ++blk) count(new_points(blk));
        return points;
    }

    // About this many tasks a thread for each kind of point.
    int chunk_of(int lo, int hi) const { return std::max(1, (hi - lo + 1) / (4 * nth)); }

    // Runs body(ctx, task, calls) for every task over the threads and writes
    // the step-limit notes in the order of a sequential fill.
    template <class Body>
    void run_tasks(const std::vector<FillTask>& tasks, Body&& body) {
        std::vector<std::vector<NgfNote>> notes(tasks.size());
        std::vector<std::exception_ptr> errors(tasks.size());
#pragma omp parallel for schedule(dynamic, 1) num_threads(nth)
        for (std::size_t t = 0; t < tasks.size(); ++t) {
            Eval& ctx = ctxs[static_cast<std::size_t>(omp_get_thread_num())];
            ctx.steplim.clear();
            TaskCalls calls(ctx, run, notes[t], static_cast<int>(t));
            try {
                run.progress.checkpoint();
                body(ctx, tasks[t], calls);
            } catch (...) {
                errors[t] = std::current_exception();
            }
            const FillTask& ft = tasks[t];
            for (const Span* sp : {&ft.ow, &ft.op, &ft.nw, &ft.np})
                if (sp->hi >= sp->lo) bar.advance(sp->hi - sp->lo + 1);
        }
        for (const auto& e : errors)
            if (e) std::rethrow_exception(e);
        std::vector<NgfNote> all;
        for (const auto& v : notes) all.insert(all.end(), v.begin(), v.end());
        std::stable_sort(all.begin(), all.end(), [](const NgfNote& x, const NgfNote& y) {
            return x.call != y.call ? x.call < y.call : x.task < y.task;
        });
        matrix::put_step_notes(rpt, all, [](const NgfNote& x) { return x.z; });
    }

    // Row block blk of B: old equations, new unknowns (and, with every block
    // in memory, D of the new segments' sources).
    void b_block(int blk) {
        const int it = width(blk, mp.NBLKROW, mp.BLKROWS, mp.LASTROWS);
        const int isv = (blk - 1) * mp.BLKROWS;
        if (mp.ICASX >= 3) std::fill(B, B + static_cast<long>(nb) * nd, cplx{});
        const auto [i1, in2, im1, im2] = old_points(blk);
        const int imx = i1 > n1 ? 1 : n1 - i1 + 2;
        cplx* Bp = B + (imx - 1);  // the rows of the old patch equations
        cplx* Bn = B + (ist - 1) * static_cast<long>(nb);  // the columns of the new patch unknowns
        const bool withD = mp.ICASX <= 2;  // D of the new segments' sources filled here
        std::vector<FillTask> tasks;
        split(tasks, &FillTask::ow, i1, in2, chunk_of(i1, in2), false);
        split(tasks, &FillTask::op, im1, im2, chunk_of(im1, im2), true);
        if (withD) {
            split(tasks, &FillTask::nw, n1 + 1, n, chunk_of(n1 + 1, n), false);
            if (m > m1) split(tasks, &FillTask::np, 2 * m1 + 1, 2 * m, chunk_of(2 * m1 + 1, 2 * m), true);
        }
        run_tasks(tasks, [&](Eval& ctx, const FillTask& t, TaskCalls& c) {
            Segj& sj = ctx.segj;
            // new segments
            for (int j = n1 + 1; j <= n; ++j) {
                matrix::use_basis(sj, newSeg[j - n1 - 1]);
                c.ww(t.ow, j, i1, in2, B, nb, B, nb, 0);
                c.ws(t.op, j, im1, im2, Bp, nb, B, nb, 0);
                if (withD) {
                    c.ww(t.nw, j, n1 + 1, n, D, nd, D, nd, 1);
                    if (m > m1) c.ws(t.np, j, 2 * m1 + 1, 2 * m, D + (ist - 1) * static_cast<long>(nd), nd, D, nd, 1);
                    if (loaded && t.nw.has(j))
                        for (int e = 1; e <= sj.BFN; ++e)
                            Del(sj.BFSEG(e), j - n1) -= (sj.BFA(e) + sj.BFC(e)) * run.zload.ZARRAY(j);
                }
            }
            // old segments that meet new geometry: the changed basis functions
            for (int pos = 1; pos <= d.NCONSEG; ++pos) {
                const int j = d.CONSEG(pos);
                matrix::use_basis(sj, kept[pos - 1]);
                c.ww(t.ow, j, i1, in2, B, nb, B, nb, 0);
                c.sw(t.ow, j, pos, i1, in2, B, B, 0, nb, -1);
                c.ws(t.op, j, im1, im2, Bp, nb, B, nb, 0);
                if (oldLoaded && j - isv >= 1 && j - isv <= it && t.ow.has(j))
                    for (int e = 1; e <= sj.BFN; ++e)
                        Bel(j - isv, sj.BFSEG(e)) -= (sj.BFA(e) + sj.BFC(e)) * run.zload.ZARRAY(j);
                // the parts of j's new basis function on unchanged old segments
                const Segj& w = whole[pos - 1];
                for (int e = 1; e <= w.BFN; ++e) {
                    const int s = w.BFSEG(e);
                    if (s > n1 || d.ICONX(s) != 0) continue;
                    sj.BFN = 1;
                    sj.BFSEG(1) = neqs + pos;
                    sj.BFA(1) = w.BFA(e);
                    sj.BFB(1) = w.BFB(e);
                    sj.BFC(1) = w.BFC(e);
                    c.ww(t.ow, s, i1, in2, B, nb, B, nb, 0);
                    c.ws(t.op, s, im1, im2, Bp, nb, B, nb, 0);
                    if (oldLoaded && s - isv >= 1 && s - isv <= it && t.ow.has(s))
                        Bel(s - isv, neqs + pos) -= (sj.BFA(1) + sj.BFC(1)) * run.zload.ZARRAY(s);
                }
            }
            // new patches as sources
            if (m > m1) {
                c.sw(t.ow, m1 + 1, m, i1, in2, Bn, B, n1, nb, 0);
                c.ss(t.op, m1 + 1, m, im1, im2, Bn + (imx - 1), nb, 0);
            }
        });
        // replaced old patches: their two stored equations get free unknowns
        for (int k = 1; k <= d.NCONPAT; ++k) {
            const int g = n1 + 2 * d.CONPAT(k) - isv;
            if (g - 1 >= 1 && g - 1 <= it) Bel(g - 1, neqp + 2 * k - 1) = 1.0;
            if (g >= 1 && g <= it) Bel(g, neqp + 2 * k) = 1.0;
        }
        if (mp.ICASX != 1) blckot(run, B, 14, static_cast<long>(nb) * nd);
    }

    // Block blk of C and D: new equations.
    void cd_block(int blk) {
        const int it = width(blk, mp.NBLKRC, mp.BLKRC, mp.LASTRC);
        const int isv = (blk - 1) * mp.BLKRC;
        if (mp.ICASX >= 3) {
            std::fill(C, C + static_cast<long>(nc) * mp.BLKRC, cplx{});
            std::fill(D, D + static_cast<long>(nd) * mp.BLKRC, cplx{});
        }
        const auto [i1, in2, im1, im2] = new_points(blk);
        const int jx = in2 < i1 ? 1 : n - n1 - isv + 1;
        cplx* Cx = C + (jx - 1) * static_cast<long>(nc);
        cplx* Dx = D + (jx - 1) * static_cast<long>(nd);
        cplx* Dn = D + (ist - 1);
        std::vector<FillTask> tasks;
        split(tasks, &FillTask::nw, i1, in2, chunk_of(i1, in2), false);
        split(tasks, &FillTask::np, im1, im2, chunk_of(im1, im2), true);
        run_tasks(tasks, [&](Eval& ctx, const FillTask& t, TaskCalls& c) {
            Segj& sj = ctx.segj;
            if (mp.ICASX >= 3) {
                for (int j = n1 + 1; j <= n; ++j) {
                    matrix::use_basis(sj, newSeg[j - n1 - 1]);
                    c.ww(t.nw, j, i1, in2, D, nd, D, nd, 1);
                    c.ws(t.np, j, im1, im2, Dx, nd, D, nd, 1);
                    if (loaded && j - n1 - isv >= 1 && j - n1 - isv <= it && t.nw.has(j))
                        for (int e = 1; e <= sj.BFN; ++e)
                            Del(sj.BFSEG(e), j - n1 - isv) -= (sj.BFA(e) + sj.BFC(e)) * run.zload.ZARRAY(j);
                }
            }
            if (m > m1) {
                c.sw(t.nw, m1 + 1, m, i1, in2, Dn, D, n1, nd, 1);
                c.ss(t.np, m1 + 1, m, im1, im2, Dn + (jx - 1) * static_cast<long>(nd), nd, 1);
            }
            // old segments as sources
            for (int j = 1; j <= n1; ++j) {
                matrix::use_basis(sj, oldSeg[j - 1]);
                c.ww(t.nw, j, i1, in2, C, nc, D, nd, itx);
                c.ws(t.np, j, im1, im2, Cx, nc, Dx, nd, itx);
            }
            // old patches as sources
            if (m1 > 0) {
                c.sw(t.nw, 1, m1, i1, in2, C + n1, C, 0, nc, 1);
                c.ss(t.np, 1, m1, im1, im2, Cx + n1, nc, 1);
            }
        });
        // connection equations: the stored amplitude of each joined old
        // segment is zero
        for (int k = 1; k <= d.NCONSEG; ++k) {
            const int g = neqs + k - isv;
            if (g >= 1 && g <= it) Cel(d.CONSEG(k), g) = 1.0;
        }
        // and so are the stored currents of every replaced old patch
        for (int k = 1; k <= d.NCONPAT; ++k) {
            const int r = n1 + 2 * d.CONPAT(k);
            const int g = neqp + 2 * k - 1 - isv;
            if (g >= 1 && g <= it) Cel(r - 1, g) = 1.0;
            if (g + 1 >= 1 && g + 1 <= it) Cel(r, g + 1) = 1.0;
        }
        if (mp.ICASX != 1) {
            blckot(run, D, 12, static_cast<long>(nd) * mp.BLKRC);
            blckot(run, C, 15, static_cast<long>(nc) * mp.BLKRC);
        }
    }

    void fill() {
        if (mp.ICASX != 1)
            for (int u : {12, 14, 15}) su.unit(u).rewind();
        if (mp.ICASX <= 2) {
            std::fill(D, D + static_cast<long>(nd) * nd, cplx{});
            std::fill(B, B + static_cast<long>(nb) * nd, cplx{});
            std::fill(C, C + static_cast<long>(nc) * nd, cplx{});
        }
        for (int blk = 1; blk <= mp.NBLKROW; ++blk) b_block(blk);
        for (int blk = 1; blk <= mp.NBLKRC; ++blk) cd_block(blk);
        if (mp.ICASX != 1)
            for (int u : {12, 14, 15}) su.unit(u).rewind();
    }
};

}  // namespace

void cmngf(Run& run, double khdist, int extkernel) { NgfFill(run, khdist, extkernel).fill(); }

namespace {

// B from row blocks on unit 14 to column blocks on unit 16.
void reblk(Run& run) {
    const Matpar& mp = run.matpar;
    const int neq = run.prog.NEQ, neq2 = run.prog.NEQ2, nb = mp.BLKROWS;
    ScratchUnits& su = run.scratch;
    cplx* col = at(run, mp.IB11);                                  // NEQ x BLKRC
    cplx* rows = at(run, mp.IB11 + static_cast<long>(neq) * mp.BLKRC);  // BLKROWS x NEQ2
    su.unit(16).rewind();
    for (int c = 1; c <= mp.NBLKRC; ++c) {
        const int w = width(c, mp.NBLKRC, mp.BLKRC, mp.LASTRC);
        su.unit(14).rewind();
        for (int r = 1; r <= mp.NBLKROW; ++r) {
            read_rec(run, rows, 14, static_cast<long>(nb) * neq2, 207);
            const int h = width(r, mp.NBLKROW, mp.BLKROWS, mp.LASTROWS);
            const long r0 = static_cast<long>(r - 1) * mp.BLKROWS;
            for (int k = 0; k < w; ++k) {
                const cplx* src = rows + static_cast<long>((c - 1) * mp.BLKRC + k) * nb;
                std::copy_n(src, h, col + r0 + static_cast<long>(k) * neq);
            }
        }
        blckot(run, col, 16, static_cast<long>(neq) * mp.BLKRC);
    }
    su.unit(16).rewind();
    su.unit(14).rewind();
}

}  // namespace

namespace {

// A^-1 B, column block by column block (in place over B in memory; on
// files to unit 14).
void inverse_times_b(Run& run) {
    Matpar& mp = run.matpar;
    ScratchUnits& su = run.scratch;
    const int icasx = mp.ICASX;
    const long cblk = static_cast<long>(run.prog.NEQ) * mp.BLKRC;  // a column block of B or A^-1 B
    if (icasx >= 3) reblk(run);
    const int bfile = icasx >= 3 ? 16 : 14;
    if (icasx >= 3) su.unit(14).rewind();
    cplx* bx = icasx == 1 ? at(run, mp.IB11) : at(run, mp.IX11);
    for (int c = 1; c <= mp.NBLKRC; ++c) {
        const int w = width(c, mp.NBLKRC, mp.BLKRC, mp.LASTRC);
        if (icasx > 1) read_rec(run, bx, bfile, cblk, 209);
        stored_solve(run, bx, w);
        if (icasx == 2) {
            su.unit(14).rewind();
            blckot(run, bx, 14, cblk);
        } else if (icasx >= 3) {
            blckot(run, bx, 14, cblk);
        }
    }
    if (icasx != 1)
        for (int u : {11, 12, 15, 14}) su.unit(u).rewind();
}

// D(j0 + j, i) -= sum over k of C(k, i) (A^-1 B)(k, j) for the h rows of a
// block of C and D and the w columns of a block of A^-1 B: in groups of
// kDGroup equations, each one product (D block rows j0.., columns of the
// group) -= (A^-1 B)^T C, a BLAS call inside the parallel region; small
// blocks on one thread by dot products.
void subtract_product(const cplx* B, const cplx* C, cplx* D, int h, int w, int neq, int neq2, long j0) {
    const bool par = static_cast<double>(h) * w * neq > 1.0e6;
    const int groups = (h + kDGroup - 1) / kDGroup;
    blas_in_regions();
#pragma omp parallel for schedule(dynamic, 1) if (par) num_threads(blas_team())
    for (int gq = 0; gq < groups; ++gq) {
        const int i0 = gq * kDGroup, i1 = std::min(h, i0 + kDGroup);
        if (par) {
            const int m = w, n = i1 - i0, k = neq;
            const char t = 'T', no = 'N';
            const cplx minus(-1.0, 0.0), one(1.0, 0.0);
            zgemm_(&t, &no, &m, &n, &k, &minus, B, &k, C + static_cast<long>(i0) * neq, &k, &one,
                   D + static_cast<long>(i0) * neq2 + j0, &neq2);
            continue;
        }
        for (int i = i0; i < i1; ++i) {
            const cplx* ci = C + static_cast<long>(i) * neq;
            cplx* di = D + static_cast<long>(i) * neq2;
            for (int j = 0; j < w; ++j) {
                const cplx* bj = B + static_cast<long>(j) * neq;
                cplx s(0.0, 0.0);
                for (int kk = 0; kk < neq; ++kk) s += ci[kk] * bj[kk];
                di[j0 + j] -= s;
            }
        }
    }
}

// D' = D - C (A^-1 B), block by block of new equations.
void reduce_d(Run& run) {
    const Matpar& mp = run.matpar;
    ScratchUnits& su = run.scratch;
    const int neq = run.prog.NEQ, neq2 = run.prog.NEQ2;
    const int icasx = mp.ICASX;
    const long cblk = static_cast<long>(neq) * mp.BLKRC;   // a column block of A^-1 B, or of C
    const long dblk = static_cast<long>(neq2) * mp.BLKRC;  // a block of D
    cplx* B = at(run, mp.IB11);
    cplx* C = at(run, mp.IC11);
    cplx* D = at(run, mp.ID11);
    for (int r = 1; r <= mp.NBLKRC; ++r) {
        const int h = width(r, mp.NBLKRC, mp.BLKRC, mp.LASTRC);
        if (icasx > 1) {
            read_rec(run, C, 15, cblk, 211);
            read_rec(run, D, 12, dblk, 213);
            su.unit(14).rewind();
        }
        for (int c = 1; c <= mp.NBLKRC; ++c) {
            const int w = width(c, mp.NBLKRC, mp.BLKRC, mp.LASTRC);
            if (icasx > 1) read_rec(run, B, 14, cblk, 215);
            subtract_product(B, C, D, h, w, neq, neq2, static_cast<long>(c - 1) * mp.BLKRC);
        }
        if (icasx > 1) blckot(run, D, 11, dblk);
    }
    if (icasx != 1)
        for (int u : {11, 12, 14, 15}) su.unit(u).rewind();
}

// The factors of D' (in memory, or on files by blocks).
void factor_dprime(Run& run) {
    Matpar& mp = run.matpar;
    ScratchUnits& su = run.scratch;
    const int neq = run.prog.NEQ, neq2 = run.prog.NEQ2;
    const long dblk = static_cast<long>(neq2) * mp.BLKRC;  // a block of D
    int* ip2 = run.save.IP.data() + neq;
    int* ix2 = run.prog.IX.data() + neq;
    const Progress::Task bar = run.progress.stage("factorization", factr_work(neq2));
    if (mp.ICASX == 1) {
        default_lu().factor(neq2, at(run, mp.ID11), neq2, ip2, run.rpt, &bar);
    } else if (mp.ICASX <= 3) {
        cplx* dp = at(run, work_place(run));
        for (int r = 1; r < mp.NBLKRC; ++r) read_rec(run, dp + static_cast<long>(r - 1) * dblk, 11, dblk, 217);
        // the last record has the full block width; only its first LASTRC
        // columns belong to D'
        std::vector<cplx> last(static_cast<std::size_t>(dblk));
        read_rec(run, last.data(), 11, dblk, 217);
        std::copy_n(last.data(), static_cast<long>(neq2) * mp.LASTRC, dp + static_cast<long>(mp.NBLKRC - 1) * dblk);
        su.unit(11).rewind();
        default_lu().factor(neq2, dp, neq2, ip2, run.rpt, &bar);
        blckot(run, dp, 11, static_cast<long>(neq2) * neq2);
        su.unit(11).rewind();
    } else {
        cplx* a = at(run, work_place(run));  // before the blocking changes MATMODE
        DprimeBlocking blocking(mp);
        facio(run, a, neq2, 1, ix2, 11, 12, 16, 11, &bar);
        lunscr(run, a, neq2, 1, ip2, ix2, 12, 11, 16);
    }
}

}  // namespace

void facgf(Run& run) {
    if (run.prog.NEQ2 == 0) return;
    inverse_times_b(run);
    reduce_d(run);
    factor_dprime(run);
}

void solgf(Run& run, cplx* xy) {
    const Data& d = run.data;
    Matpar& mp = run.matpar;
    const int neq = run.prog.NEQ, neq2 = run.prog.NEQ2;
    if (neq2 == 0) {
        stored_solve(run, xy, 1);
        return;
    }
    ScratchUnits& su = run.scratch;
    const int icasx = mp.ICASX;
    const int n1 = d.NSEGNGF, n = d.NSEG, m1 = d.NPATNGF;
    const int nnew = n - n1;
    const long cblk = static_cast<long>(neq) * mp.BLKRC;
    cplx* work = run.scratm.D.data();

    // partitioned order: old segments, old patch values, new segments, new
    // patch values (the connection unknowns stay last)
    const bool reorder = n != n1 && m1 > 0;
    std::vector<cplx> tmp;
    if (reorder) {
        tmp.assign(xy + n1, xy + n1 + nnew + 2 * m1);
        std::copy_n(tmp.data() + nnew, 2 * m1, xy + n1);
        std::copy_n(tmp.data(), nnew, xy + n1 + 2 * m1);
    }
    cplx* x2 = xy + neq;
    const int nconn = d.NCONSEG + 2 * d.NCONPAT;
    std::fill(x2 + (neq2 - nconn), x2 + neq2, cplx{});

    stored_solve(run, xy, 1);  // y1 = A^-1 e1

    // e2 = e2 - C y1
    cplx* C = at(run, mp.IC11);
    for (int r = 1; r <= mp.NBLKRC; ++r) {
        const int h = width(r, mp.NBLKRC, mp.BLKRC, mp.LASTRC);
        if (icasx > 1) read_rec(run, C, 15, cblk, 219);
        const long k0 = static_cast<long>(r - 1) * mp.BLKRC;
        for (int k = 0; k < h; ++k) {
            const cplx* ck = C + static_cast<long>(k) * neq;
            cplx s(0.0, 0.0);
            for (int i = 0; i < neq; ++i) s += ck[i] * xy[i];
            x2[k0 + k] -= s;
        }
    }
    if (icasx > 1) su.unit(15).rewind();

    // x2 = D'^-1 e2
    int* ip2 = run.save.IP.data() + neq;
    if (icasx == 1) {
        default_lu().solve(neq2, at(run, mp.ID11), neq2, ip2, x2, neq2, 1, work);
    } else if (icasx <= 3) {
        cplx* dp = at(run, work_place(run));
        read_rec(run, dp, 11, static_cast<long>(neq2) * neq2, 221);
        su.unit(11).rewind();
        default_lu().solve(neq2, dp, neq2, ip2, x2, neq2, 1, work);
    } else {
        su.unit(11).rewind();
        su.unit(16).rewind();
        {
            cplx* a = at(run, work_place(run));
            DprimeBlocking blocking(mp);
            ltsolv(run, a, neq2, ip2, x2, neq2, 1, 11, 16);
        }
        su.unit(11).rewind();
        su.unit(16).rewind();
    }

    // x1 = y1 - (A^-1 B) x2
    cplx* B = at(run, mp.IB11);
    for (int c = 1; c <= mp.NBLKRC; ++c) {
        const int w = width(c, mp.NBLKRC, mp.BLKRC, mp.LASTRC);
        if (icasx > 1) read_rec(run, B, 14, cblk, 223);
        const long j0 = static_cast<long>(c - 1) * mp.BLKRC;
        for (int j = 0; j < w; ++j) {
            const cplx* bj = B + static_cast<long>(j) * neq;
            const cplx v = x2[j0 + j];
            for (int i = 0; i < neq; ++i) xy[i] -= bj[i] * v;
        }
    }
    if (icasx > 1) su.unit(14).rewind();

    if (reorder) {
        tmp.assign(xy + n1, xy + n1 + 2 * m1 + nnew);
        std::copy_n(tmp.data() + 2 * m1, nnew, xy + n1);
        std::copy_n(tmp.data(), 2 * m1, xy + n1 + nnew);
    }
    // the joined old segments carry their connection unknowns
    const int tail = n + 2 * d.NPAT;
    for (int k = 1; k <= d.NCONSEG; ++k) xy[d.CONSEG(k) - 1] = xy[tail + k - 1];
}

}  // namespace zuv::solver
