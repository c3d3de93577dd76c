// Assembly of the interaction matrix.
//
// Equation k of the matrix is a boundary condition at one observation point:
// the tangential electric field at the centre of segment k (wire equations)
// or one tangential component of n x H at a patch centre (two per patch).
// Variable r is the amplitude of wire basis function r or of one patch
// current component.  The fill is transposed: column k of the store holds
// equation k, row r the coefficient of variable r.  For a symmetric structure
// only the equations of the first cell are formed, and each column is then
// combined over the cells into the symmetry modes with SYMMAT.
//
// Parallel fill.  Every column is computed by one task, and a task computes
// its columns completely: for each source in the order of a sequential fill
// (wire segments 1..NSEG, then the patch cells) it adds that source's terms,
// subtracts the load of the column's own segment right after that segment's
// own contribution, and finally combines the column into modes.  Each matrix
// element therefore sees the same operations in the same order whatever the
// number of threads or the split into tasks, and the matrix is bitwise the
// same.  Each thread has its own evaluation context (source record,
// expansion record, integrand records).  The expansion of every source
// segment (trio) is computed once before the parallel region, so its
// connection errors are reported there.  Nothing is written to the report
// inside the parallel region: step-limit notes of the integrators are
// collected per task with their position in the sequential fill order and
// written after the region in that order; an exception inside a task is held
// and rethrown after the region.
//
// Storage: the fill writes each block into the view the matrix store gives
// for it and tells the store when the block is complete.  The matrix is
// held in memory (MATMODE 1, or 2 with symmetry), one block of NEQCELL
// columns, or it is filled one column block at a time (MATMODE 3, or 4 and
// 5 with symmetry), and the store on scratch files writes each finished
// block to its file for the factorization.  A store spread over processes
// has each process fill its own column blocks and, in them, only the rows it
// keeps; its step-limit notes are gathered on the first process and written
// there in the order of a one-process fill.
#include "matrix/cmset.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <vector>

#include "matrix/basis.hpp"
#include "matrix/cmpatch.hpp"
#include "matrix/efld.hpp"
#include "matrix/patchfld.hpp"
#include "shared/fatal.hpp"

namespace zuv::matrix {

namespace {

// A step-limited integration met while filling: its position in the order of
// a sequential fill (source, then column) and its abscissa.
struct StepNote {
    long key;
    StepLimit z;
};

// Columns c1..c2 of the block, either wire equations or patch equations;
// units lists the calls of the patch routines (column ranges that never
// split a patch's pair of equations).
struct Task {
    int c1 = 0, c2 = 0;
    bool patch = false;
    std::vector<std::array<int, 2>> units;
};

// End kind of one end of segment j with connection index e: end1 tells which
// end of j it is.
int end_kind(const Data& data, const Angl& angl, int j, int e, bool end1) {
    if (e == 0) return 1;  // free end
    if (e == j) {
        // On the ground plane: a vertical segment continues into its image.
        return data.CAB(j) * data.CAB(j) + data.SAB(j) * data.SAB(j) <= 1.0e-8 ? 0 : 2;
    }
    // An end on a patch gets the ordinary end term: the current spreads into
    // the surface rather than continuing along the axis.  So does an index
    // that names no segment.
    const int m = e < 0 ? -e : e;
    if (e > 10000 || m > data.NSEG) return 2;
    // Only a junction of exactly two segments can continue the wire.
    const int back = (e > 0) == end1 ? data.ICON2(m) : data.ICON1(m);
    if (back != (e > 0 ? j : -j)) return 2;
    const double dot = data.CAB(j) * data.CAB(m) + data.SAB(j) * data.SAB(m) +
                       static_cast<double>(angl.SALP(j)) * static_cast<double>(angl.SALP(m));
    if (std::fabs(dot) < 0.999999 || std::fabs(data.BI(m) / data.BI(j) - 1.0) > 1.0e-6) return 2;
    return 0;
}

// Splits the columns of a block into tasks: wire columns 1..nwire and patch
// columns ist..it (patch equation im = col + pofs), about `chunk` columns a task.
std::vector<Task> make_tasks(int nwire, int ist, int it, int pofs, int chunk) {
    std::vector<Task> tasks;
    for (int c = 1; c <= nwire; c += chunk) {
        Task t;
        t.c1 = c;
        t.c2 = std::min(nwire, c + chunk - 1);
        tasks.push_back(std::move(t));
    }
    if (ist > it) return tasks;
    Task t;
    t.patch = true;
    for (int c = ist; c <= it;) {
        // A pair starts at an odd patch equation; a block may begin inside one.
        const int len = ((c + pofs) % 2 == 1 && c < it) ? 2 : 1;
        if (t.units.empty()) t.c1 = c;
        t.units.push_back({c, c + len - 1});
        t.c2 = c + len - 1;
        c += len;
        if (t.c2 - t.c1 + 1 >= chunk || c > it) {
            tasks.push_back(std::move(t));
            t = Task{};
            t.patch = true;
        }
    }
    return tasks;
}

}  // namespace

void use_basis(Segj& to, const Segj& from) {
    to.BFN = from.BFN;
    for (int e = 1; e <= from.BFN; ++e) {
        to.BFA(e) = from.BFA(e);
        to.BFB(e) = from.BFB(e);
        to.BFC(e) = from.BFC(e);
        to.BFSEG(e) = from.BFSEG(e);
    }
}

void set_end_kinds(Dataj& dj, const Data& data, const Angl& angl, int j) {
    dj.ENDKIND1 = end_kind(data, angl, j, data.ICON1(j), true);
    dj.ENDKIND2 = end_kind(data, angl, j, data.ICON2(j), false);
}

void cmww(Eval& ctx, const Run& run, int j, int i1, int i2, cplx* cm, int nr, cplx* cw, int nw,
          int itrp) {
    const Data& data = run.data;
    const Angl& angl = run.angl;
    Dataj& dj = ctx.dataj;
    load_wire_source(dj, data, angl, j);
    if (dj.EXTKERNEL != 0) set_end_kinds(dj, data, angl, j);
    const Segj& sj = ctx.segj;
    for (int i = i1; i <= i2; ++i) {
        efld(ctx, data.X(i), data.Y(i), data.Z(i), data.BI(i), i - j);
        const double ux = data.CAB(i), uy = data.SAB(i), uz = angl.SALP(i);
        const cplx etk = dj.ECONX * ux + dj.ECONY * uy + dj.ECONZ * uz;
        const cplx ets = dj.ESINX * ux + dj.ESINY * uy + dj.ESINZ * uz;
        const cplx etc = dj.ECOSX * ux + dj.ECOSY * uy + dj.ECOSZ * uz;
        const long k = i - i1 + 1;
        for (int e = 1; e <= sj.BFN; ++e) {
            const cplx v = etk * sj.BFA(e) + ets * sj.BFB(e) + etc * sj.BFC(e);
            const long r = sj.BFSEG(e);
            if (itrp == 0) {
                cm[(k - 1) + (r - 1) * nr] += v;
            } else if (itrp == 1 || r <= nr) {
                cm[(r - 1) + (k - 1) * nr] += v;
            } else {
                cw[(r - nr - 1) + (k - 1) * nw] += v;
            }
        }
    }
}

namespace {

[[noreturn]] void no_store(Run& run) {
    run.rpt.put(R"(/, " ERROR - NO MATRIX STORE FOR STORAGE MODE", I2)", run.matpar.MATMODE);
    throw Fatal{};
}

}  // namespace

void cmset(Run& run, double khdist, int extkernel) {
    if (!run.cmb.store) no_store(run);
    cmset(run, *run.cmb.store, khdist, extkernel);
}

namespace {

// The fill of the interaction matrix into a store, block by block of
// columns.  The members are what every block and task shares.
struct MatrixFill {
    Run& run;
    MatrixStore& store;
    const Data& data;
    const int nrow;
    const int nseg, npat, nsegcell, npatcell, neqcell, ncell;
    const bool loaded;
    const bool modes;  // the cells of each column combined into the symmetry modes
    const int nth;
    const bool spread;
    // The parts of all basis functions on each source segment, rows
    // renumbered from segments to variables (each cell's patch variables
    // follow its segments).
    std::vector<Segj> basis;
    std::vector<Eval> ctxs;
    // Sources (segments, then patch cells) whose elements this process
    // computes, and whose notes it keeps.
    std::vector<char> need, owns;
    std::vector<FillNote> spreadNotes;
    Progress::Task bar;

    MatrixFill(Run& r, MatrixStore& s, double khdist, int extkernel)
        : run(r), store(s), data(r.data), nrow(s.rows()), nseg(data.NSEG), npat(data.NPAT),
          nsegcell(data.NSEGCELL), npatcell(data.NPATCELL), neqcell(nsegcell + 2 * npatcell),
          ncell(neqcell > 0 ? (nseg + 2 * npat) / neqcell : 1), loaded(r.zload.NLDCARD != 0),
          modes(r.matpar.MATMODE == 2 || r.matpar.MATMODE == 4 || r.matpar.MATMODE == 5),
          nth(std::max(1, omp_get_max_threads())), spread(s.spread()), basis(static_cast<std::size_t>(nseg)) {
        source_expansions();
        ctxs.assign(static_cast<std::size_t>(nth), run.eval());
        for (Eval& c : ctxs) {
            c.dataj.KHDIST = khdist;
            c.dataj.EXTKERNEL = extkernel;
        }
        kept_sources();
        long columns = 0;
        for (int b = 1; b <= store.blocks(); ++b)
            if (store.fills(b)) columns += store.columns_in(b);
        bar = run.progress.stage("matrix fill", columns);
    }

    void source_expansions() {
        for (int j = 1; j <= nseg; ++j) {
            Segj& sj = basis[j - 1];
            trio(data, run.rpt, sj, j);
            if (nsegcell > 0)
                for (int e = 1; e <= sj.BFN; ++e)
                    sj.BFSEG(e) += ((sj.BFSEG(e) - 1) / nsegcell) * 2 * npatcell;
        }
    }

    // A store spread over processes keeps some rows only: a source none of
    // whose rows it keeps is not computed here, and the step-limit notes of
    // a source are kept by the process that holds the source's first row,
    // so that each note is gathered once.  Every kept element still sees
    // the operations of the sequential fill in the same order.
    void kept_sources() {
        const int ncellsrc = npat != 0 ? ncell : 0;
        need.assign(static_cast<std::size_t>(nseg + ncellsrc), 1);
        owns.assign(need.size(), 1);
        if (!spread) return;
        for (int j = 1; j <= nseg; ++j) {
            const Segj& sj = basis[j - 1];
            bool any = false;
            for (int e = 1; e <= sj.BFN && !any; ++e) any = store.keeps_row(sj.BFSEG(e));
            need[j - 1] = any;
            owns[j - 1] = sj.BFN > 0 && store.keeps_row(sj.BFSEG(1));
        }
        for (int cell = 1; cell <= ncellsrc; ++cell) {
            const long jst = (cell - 1L) * neqcell + nsegcell + 1;
            bool any = false;
            for (long r = jst; r < jst + 2L * npatcell && !any; ++r) any = store.keeps_row(r);
            need[nseg + cell - 1] = any;
            owns[nseg + cell - 1] = store.keeps_row(jst);
        }
    }

    void fill_block(int b);
    void gather_spread_notes();
};

// One task of a block: its columns for every source, and its step-limit
// notes keyed by the order a sequential fill meets them.
struct TaskFill {
    MatrixFill& f;
    const BlockView& blk;
    const int isv, pofs;
    const long keyscale, ncolall;
    Eval& ctx;
    std::vector<StepNote>& notes;

    cplx* col(int c) const { return blk.col(c); }

    void take_notes(long source, int c) {
        if (!f.owns[source - 1]) {
            ctx.steplim.clear();
            return;
        }
        // Spread: the order of a one-block fill of all columns.
        const long key = f.spread ? source * (ncolall + 1L) + isv + c : source * keyscale + c;
        for (const StepLimit& z : ctx.steplim) notes.push_back({key, z});
        ctx.steplim.clear();
    }

    void run(const Task& t) {
        for (int c = t.c1; c <= t.c2; ++c) std::fill(col(c), col(c) + f.nrow, cplx(0.0, 0.0));
        ctx.steplim.clear();
        for (int j = 1; j <= f.nseg; ++j)
            if (f.need[j - 1]) segment_source(t, j);
        if (f.npat != 0)
            for (int cell = 1; cell <= f.ncell; ++cell)
                if (f.need[f.nseg + cell - 1]) patch_cell_source(t, cell);
        if (f.modes) symmetry_modes(t);
    }

    // Source segment j (with its load on the diagonal).
    void segment_source(const Task& t, int j) {
        const Segj& sj = f.basis[j - 1];
        use_basis(ctx.segj, sj);
        if (t.patch) {
            for (const auto& u : t.units) {
                cmws(ctx, f.run, j, u[0] + pofs, u[1] + pofs, col(u[0]), f.nrow, col(u[0]), f.nrow, 1);
                take_notes(j, u[0]);
            }
            return;
        }
        for (int c = t.c1; c <= t.c2; ++c) {
            const int i = isv + c;
            cmww(ctx, f.run, j, i, i, col(c), f.nrow, col(c), f.nrow, 1);
            take_notes(j, c);
            if (f.loaded && j <= f.nsegcell && c == j - isv) {
                const cplx z = f.run.zload.ZARRAY(j);
                for (int e = 1; e <= sj.BFN; ++e) col(c)[sj.BFSEG(e) - 1] -= (sj.BFA(e) + sj.BFC(e)) * z;
            }
        }
    }

    // The patches of one symmetry cell as sources.
    void patch_cell_source(const Task& t, int cell) {
        const int jm1 = (cell - 1) * f.npatcell + 1, jm2 = cell * f.npatcell;
        const int jst = (cell - 1) * f.neqcell + f.nsegcell + 1;
        if (t.patch) {
            for (const auto& u : t.units) {
                cmss(ctx, f.run, jm1, jm2, u[0] + pofs, u[1] + pofs, col(u[0]) + (jst - 1), f.nrow, 1);
                take_notes(f.nseg + cell, u[0]);
            }
            return;
        }
        for (int c = t.c1; c <= t.c2; ++c) {
            const int i = isv + c;
            cmsw(ctx, f.run, jm1, jm2, i, i, col(c) + (jst - 1), col(c), 0, f.nrow, 1);
            take_notes(f.nseg + cell, c);
        }
    }

    // Combine the cells of each column into the symmetry modes.
    void symmetry_modes(const Task& t) {
        const int ncell = f.ncell, neqcell = f.neqcell;
        std::array<cplx, 16> d;
        for (int c = t.c1; c <= t.c2; ++c) {
            cplx* a = col(c);
            for (int r = 1; r <= neqcell; ++r) {
                for (int m = 1; m <= ncell; ++m) d[m - 1] = a[r - 1 + (m - 1) * neqcell];
                cplx sum = d[0];
                for (int m = 2; m <= ncell; ++m) sum += d[m - 1];
                a[r - 1] = sum;
                for (int m = 2; m <= ncell; ++m) {
                    cplx acc = d[0];
                    for (int mm = 2; mm <= ncell; ++mm) acc += d[mm - 1] * f.run.smat(m, mm);
                    a[r - 1 + (m - 1) * neqcell] = acc;
                }
            }
        }
    }
};

void MatrixFill::fill_block(int b) {
    const BlockView blk = store.block(b);
    const int it = blk.cols;
    const int isv = blk.first - 1;
    const int i1 = isv + 1, i2 = isv + it;
    const int in2 = std::min(i2, nsegcell);
    const int im1 = std::max(1, i1 - nsegcell), im2 = i2 - nsegcell;
    const int ist = i1 > nsegcell ? 1 : nsegcell - i1 + 2;
    const int nwire = in2 >= i1 ? in2 - i1 + 1 : 0;
    const int pofs = isv - nsegcell;  // patch equation of block column c is c + pofs
    // Small tasks (about 32 a thread) so that the threads finish together;
    // a task costs little beyond its columns (see use_basis).
    const int chunk = std::max(1, it / (32 * nth));
    const std::vector<Task> tasks = make_tasks(nwire, im2 >= im1 ? ist : it + 1, it, pofs, chunk);
    const long keyscale = it + 1L;
    const long ncolall = store.columns();

    const long ntasks = static_cast<long>(tasks.size());
    std::vector<std::vector<StepNote>> notes(tasks.size());
    std::vector<std::exception_ptr> errors(tasks.size());
    std::atomic<bool> failed{false};
#pragma omp parallel num_threads(nth)
    {
        Eval& ctx = ctxs[static_cast<std::size_t>(omp_get_thread_num())];
#pragma omp for schedule(dynamic, 1)
        for (long t = 0; t < ntasks; ++t) {
            if (failed.load(std::memory_order_relaxed)) continue;
            try {
                run.progress.checkpoint();
                TaskFill{*this, blk, isv, pofs, keyscale, ncolall, ctx, notes[t]}.run(tasks[t]);
                bar.advance(tasks[t].c2 - tasks[t].c1 + 1);
            } catch (...) {
                errors[t] = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
    }
    for (const auto& e : errors)
        if (e) std::rethrow_exception(e);

    // Step-limit lines in the order a sequential fill would have met them.
    std::vector<StepNote> all;
    for (const auto& n : notes) all.insert(all.end(), n.begin(), n.end());
    std::stable_sort(all.begin(), all.end(), [](const StepNote& x, const StepNote& y) { return x.key < y.key; });
    if (spread)
        for (const StepNote& n : all) spreadNotes.push_back({n.key, n.z.z, static_cast<int>(n.z.kind)});
    else
        put_step_notes(run.rpt, all, [](const StepNote& n) { return n.z; });
    store.block_done(b);
}

// The notes of every process, in the order of a one-process fill.
void MatrixFill::gather_spread_notes() {
    store.gather_notes(spreadNotes);
    std::stable_sort(spreadNotes.begin(), spreadNotes.end(),
                     [](const FillNote& x, const FillNote& y) { return x.key < y.key; });
    put_step_notes(run.rpt, spreadNotes,
                   [](const FillNote& n) { return StepLimit(n.value, static_cast<StepLimit::Kind>(n.kind)); });
}

}  // namespace

void cmset(Run& run, MatrixStore& store, double khdist, int extkernel) {
    MatrixFill fill(run, store, khdist, extkernel);
    for (int b = 1; b <= store.blocks(); ++b)
        if (store.fills(b)) fill.fill_block(b);
    if (fill.spread) fill.gather_spread_notes();
}

}  // namespace zuv::matrix
