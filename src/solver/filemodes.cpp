// Matrices on scratch files: the factorization after the fill and the
// solution mode by mode.
//
// Without symmetry (MATMODE 3) the filled column blocks on unit 11 are
// factored out of core as they stand.  With symmetry the fill has combined
// every block into the NCELL mode matrices, which lie one under another in
// the rows of each column; each mode matrix is gathered from all blocks,
// one column record of NEQCELL values at a time, onto unit 12.  When one
// mode matrix fits in memory (MATMODE 4) it is read back, factored in
// memory and written to unit 13 as one record; otherwise (MATMODE 5) it is
// re-blocked onto unit 11 and all modes are factored out of core together.
#include "solver/filemodes.hpp"

#include "solver/lu.hpp"
#include "solver/outcore.hpp"

namespace zuv::solver {

namespace {

constexpr int kGatherEof = 602;

}  // namespace

void factrs_on_files(Run& run, int np, int nrow) {
    Matpar& mp = run.matpar;
    cplx* cm = run.cmb.CM.data();
    int* ip = run.save.IP.data();
    int* ix = run.prog.IX.data();
    ScratchUnits& su = run.scratch;
    if (mp.MATMODE == 3) {
        facio(run, cm, nrow, 1, ix, 11, 12, 13, 14);
        lunscr(run, cm, nrow, 1, ip, ix, 12, 13, 14);
        return;
    }
    const int ncell = nrow / np;
    const long blk = static_cast<long>(nrow) * mp.BLKCOLS;
    su.unit(12).rewind();
    for (int m = 1; m <= ncell; ++m) {
        su.unit(11).rewind();
        for (int b = 1; b <= mp.NBLK; ++b) {
            int neof = kGatherEof;
            if (mp.NBLK > 1 || m == 1) blckin(run, cm, 11, blk, 1, neof);
            const int width = b == mp.NBLK ? mp.LASTCOLS : mp.BLKCOLS;
            for (int c = 0; c < width; ++c)
                blckot(run, cm + static_cast<long>(c) * nrow + static_cast<long>(m - 1) * np, 12, np);
        }
    }
    su.unit(11).rewind();
    su.unit(12).rewind();
    if (mp.MATMODE == 4) {
        su.unit(13).rewind();
        for (int m = 1; m <= ncell; ++m) {
            for (int c = 0; c < np; ++c) {
                int neof = kGatherEof;
                blckin(run, cm + static_cast<long>(c) * np, 12, np, 1, neof);
            }
            factr(np, cm, ip + static_cast<long>(m - 1) * np, np, run.scratm.D.data(), run.rpt);
            blckot(run, cm, 13, static_cast<long>(np) * np);
        }
        su.unit(12).rewind();
        su.unit(13).rewind();
        return;
    }
    // MATMODE 5: the mode matrices in blocks of SYMCOLS columns.
    for (int m = 1; m <= ncell; ++m)
        for (int k = 1; k <= mp.NBLKSYM; ++k) {
            const int width = k == mp.NBLKSYM ? mp.LASTSYMCOLS : mp.SYMCOLS;
            for (int c = 0; c < width; ++c) {
                int neof = kGatherEof;
                blckin(run, cm + static_cast<long>(c) * np, 12, np, 1, neof);
            }
            blckot(run, cm, 11, static_cast<long>(np) * mp.SYMCOLS);
        }
    su.unit(11).rewind();
    facio(run, cm, np, ncell, ix, 11, 12, 13, 14);
    lunscr(run, cm, np, ncell, ip, ix, 12, 13, 14);
}

void solve_modes_on_files(Run& run, cplx* b, int neq, int nrh, int neqcell, int ncell, int f1, int f2) {
    const Matpar& mp = run.matpar;
    cplx* cm = run.cmb.CM.data();
    const int* ip = run.save.IP.data();
    run.scratch.unit(f1).rewind();
    run.scratch.unit(f2).rewind();
    for (int m = 0; m < ncell; ++m) {
        const long ia = static_cast<long>(m) * neqcell;
        if (mp.MATMODE == 4) {
            int neof = 121;
            blckin(run, cm, f1, static_cast<long>(neqcell) * neqcell, 1, neof);
            for (int h = 0; h < nrh; ++h)
                solve(neqcell, cm, ip + ia, b + static_cast<long>(h) * neq + ia, neqcell, run.scratm.D.data());
        } else {
            ltsolv(run, cm, neqcell, ip + ia, b + ia, neq, nrh, f1, f2);
        }
    }
}

}  // namespace zuv::solver
