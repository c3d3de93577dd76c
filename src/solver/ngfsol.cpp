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
// The fill of the new blocks runs in one thread: it costs (old + new
// unknowns) x new unknowns field evaluations, small beside the stored
// part's fill that it saves.
#include "solver/ngfsol.hpp"

#include <algorithm>
#include <vector>

#include "matrix/basis.hpp"
#include "matrix/cmpatch.hpp"
#include "matrix/cmset.hpp"
#include "matrix/patchfld.hpp"
#include "shared/fatal.hpp"
#include "solver/factor.hpp"
#include "solver/outcore.hpp"
#include "solver/symsol.hpp"

extern "C" void zgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
                       const zuv::cplx* alpha, const zuv::cplx* a, const int* lda, const zuv::cplx* b,
                       const int* ldb, const zuv::cplx* beta, zuv::cplx* c, const int* ldc);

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

void cmngf(Run& run, double khdist, int extkernel) {
    const Data& d = run.data;
    const Matpar& mp = run.matpar;
    const int n1 = d.NSEGNGF, n = d.NSEG, m1 = d.NPATNGF, m = d.NPAT;
    const int nc = run.prog.NEQ, nd = run.prog.NEQ2, nb = mp.BLKROWS;
    const int ist = n - n1 + 1;
    const int neqp = nd - 2 * d.NCONPAT, neqs = neqp - d.NCONSEG;
    const int itx = d.NCONSEG == 0 ? 1 : 2;
    const bool loaded = run.zload.NLDCARD != 0, oldLoaded = run.zload.NLDNGF != 0;
    cplx* B = at(run, mp.IB11);
    cplx* C = at(run, mp.IC11);
    cplx* D = at(run, mp.ID11);
    ScratchUnits& su = run.scratch;
    Report& rpt = run.rpt;
    Eval ctx = run.eval();
    ctx.dataj.KHDIST = khdist;
    ctx.dataj.EXTKERNEL = extkernel;
    Segj& sj = ctx.segj;
    auto Bel = [&](long r, long c) -> cplx& { return B[(r - 1) + (c - 1) * nb]; };
    auto Cel = [&](long r, long c) -> cplx& { return C[(r - 1) + (c - 1) * static_cast<long>(nc)]; };
    auto Del = [&](long r, long c) -> cplx& { return D[(r - 1) + (c - 1) * static_cast<long>(nd)]; };
    auto step_notes = [&] {
        for (const StepLimit& n : ctx.steplim) matrix::put_step_limit(rpt, n);
        ctx.steplim.clear();
    };

    if (mp.ICASX != 1)
        for (int u : {12, 14, 15}) su.unit(u).rewind();
    if (mp.ICASX <= 2) {
        std::fill(D, D + static_cast<long>(nd) * nd, cplx{});
        std::fill(B, B + static_cast<long>(nb) * nd, cplx{});
        std::fill(C, C + static_cast<long>(nc) * nd, cplx{});
    }

    // B: old equations by row blocks, new unknowns.
    for (int blk = 1; blk <= mp.NBLKROW; ++blk) {
        const int it = width(blk, mp.NBLKROW, mp.BLKROWS, mp.LASTROWS);
        const int isv = (blk - 1) * mp.BLKROWS;
        if (mp.ICASX >= 3) std::fill(B, B + static_cast<long>(nb) * nd, cplx{});
        const int i1 = isv + 1, i2 = isv + it;
        const int in2 = std::min(i2, n1);
        const int im1 = std::max(1, i1 - n1), im2 = i2 - n1;
        const int imx = i1 > n1 ? 1 : n1 - i1 + 2;
        cplx* Bp = B + (imx - 1);  // the rows of the old patch equations
        // new segments
        for (int j = n1 + 1; j <= n; ++j) {
            matrix::trio(d, rpt, sj, j);
            renumber_new(sj, d, neqs);
            if (in2 >= i1) matrix::cmww(ctx, run, j, i1, in2, B, nb, B, nb, 0);
            if (im2 >= im1) matrix::cmws(ctx, run, j, im1, im2, Bp, nb, B, nb, 0);
            if (mp.ICASX <= 2) {
                matrix::cmww(ctx, run, j, n1 + 1, n, D, nd, D, nd, 1);
                if (m > m1) matrix::cmws(ctx, run, j, 2 * m1 + 1, 2 * m, D + (ist - 1) * static_cast<long>(nd), nd, D, nd, 1);
                if (loaded)
                    for (int e = 1; e <= sj.BFN; ++e)
                        Del(sj.BFSEG(e), j - n1) -= (sj.BFA(e) + sj.BFC(e)) * run.zload.ZARRAY(j);
            }
            step_notes();
        }
        // old segments that meet new geometry: the changed basis functions
        for (int pos = 1; pos <= d.NCONSEG; ++pos) {
            const int j = d.CONSEG(pos);
            matrix::trio(d, rpt, sj, j);
            int kept = 0;
            for (int e = 1; e <= sj.BFN; ++e) {
                const int k = sj.BFSEG(e);
                int v = 0;
                if (k > n1) v = k - n1;
                else if (d.ICONX(k) != 0) v = neqs + d.ICONX(k);
                if (v == 0) continue;
                ++kept;
                sj.BFSEG(kept) = v;
                sj.BFA(kept) = sj.BFA(e);
                sj.BFB(kept) = sj.BFB(e);
                sj.BFC(kept) = sj.BFC(e);
            }
            sj.BFN = kept;
            if (in2 >= i1) {
                matrix::cmww(ctx, run, j, i1, in2, B, nb, B, nb, 0);
                matrix::cmsw(ctx, run, j, pos, i1, in2, B, B, 0, nb, -1);
            }
            if (im2 >= im1) matrix::cmws(ctx, run, j, im1, im2, Bp, nb, B, nb, 0);
            if (oldLoaded && j - isv >= 1 && j - isv <= it)
                for (int e = 1; e <= sj.BFN; ++e) Bel(j - isv, sj.BFSEG(e)) -= (sj.BFA(e) + sj.BFC(e)) * run.zload.ZARRAY(j);
            // the parts of j's new basis function on unchanged old segments
            Segj whole;
            matrix::tbf(d, rpt, whole, j, 1);
            for (int e = 1; e <= whole.BFN; ++e) {
                const int s = whole.BFSEG(e);
                if (s > n1 || d.ICONX(s) != 0) continue;
                sj.BFN = 1;
                sj.BFSEG(1) = neqs + pos;
                sj.BFA(1) = whole.BFA(e);
                sj.BFB(1) = whole.BFB(e);
                sj.BFC(1) = whole.BFC(e);
                if (in2 >= i1) matrix::cmww(ctx, run, s, i1, in2, B, nb, B, nb, 0);
                if (im2 >= im1) matrix::cmws(ctx, run, s, im1, im2, Bp, nb, B, nb, 0);
                if (oldLoaded && s - isv >= 1 && s - isv <= it)
                    Bel(s - isv, neqs + pos) -= (sj.BFA(1) + sj.BFC(1)) * run.zload.ZARRAY(s);
            }
            step_notes();
        }
        // replaced old patches: their two stored equations get free unknowns
        for (int k = 1; k <= d.NCONPAT; ++k) {
            const int g = n1 + 2 * d.CONPAT(k) - isv;
            if (g - 1 >= 1 && g - 1 <= it) Bel(g - 1, neqp + 2 * k - 1) = 1.0;
            if (g >= 1 && g <= it) Bel(g, neqp + 2 * k) = 1.0;
        }
        // new patches as sources
        if (m > m1) {
            cplx* Bn = B + (ist - 1) * static_cast<long>(nb);
            if (in2 >= i1) matrix::cmsw(ctx, run, m1 + 1, m, i1, in2, Bn, B, n1, nb, 0);
            if (im2 >= im1) matrix::cmss(ctx, run, m1 + 1, m, im1, im2, Bn + (imx - 1), nb, 0);
            step_notes();
        }
        if (mp.ICASX != 1) blckot(run, B, 14, static_cast<long>(nb) * nd);
    }

    // C and D: new equations by blocks.
    for (int blk = 1; blk <= mp.NBLKRC; ++blk) {
        const int it = width(blk, mp.NBLKRC, mp.BLKRC, mp.LASTRC);
        const int isv = (blk - 1) * mp.BLKRC;
        if (mp.ICASX >= 3) {
            std::fill(C, C + static_cast<long>(nc) * mp.BLKRC, cplx{});
            std::fill(D, D + static_cast<long>(nd) * mp.BLKRC, cplx{});
        }
        const int i1 = n1 + isv + 1, in2 = std::min(n, n1 + isv + it);
        const int im1 = std::max(2 * m1 + 1, nc + isv + 1 - n), im2 = std::min(2 * m, nc + isv + it - n);
        const int jx = in2 < i1 ? 1 : n - n1 - isv + 1;
        cplx* Cx = C + (jx - 1) * static_cast<long>(nc);
        cplx* Dx = D + (jx - 1) * static_cast<long>(nd);
        if (mp.ICASX >= 3) {
            for (int j = n1 + 1; j <= n; ++j) {
                matrix::trio(d, rpt, sj, j);
                renumber_new(sj, d, neqs);
                if (in2 >= i1) matrix::cmww(ctx, run, j, i1, in2, D, nd, D, nd, 1);
                if (im2 >= im1) matrix::cmws(ctx, run, j, im1, im2, Dx, nd, D, nd, 1);
                if (loaded && j - n1 - isv >= 1 && j - n1 - isv <= it)
                    for (int e = 1; e <= sj.BFN; ++e)
                        Del(sj.BFSEG(e), j - n1 - isv) -= (sj.BFA(e) + sj.BFC(e)) * run.zload.ZARRAY(j);
                step_notes();
            }
        }
        if (m > m1) {
            cplx* Dn = D + (ist - 1);
            if (in2 >= i1) matrix::cmsw(ctx, run, m1 + 1, m, i1, in2, Dn, D, n1, nd, 1);
            if (im2 >= im1) matrix::cmss(ctx, run, m1 + 1, m, im1, im2, Dn + (jx - 1) * static_cast<long>(nd), nd, 1);
            step_notes();
        }
        // old segments as sources
        for (int j = 1; j <= n1; ++j) {
            matrix::trio(d, rpt, sj, j);
            if (d.NCONSEG != 0)
                for (int e = 1; e <= sj.BFN; ++e) {
                    const int k = sj.BFSEG(e);
                    if (k > n1) sj.BFSEG(e) = 2 * m1 + k;
                    else if (d.ICONX(k) != 0) sj.BFSEG(e) = nc + neqs + d.ICONX(k);
                }
            if (in2 >= i1) matrix::cmww(ctx, run, j, i1, in2, C, nc, D, nd, itx);
            if (im2 >= im1) matrix::cmws(ctx, run, j, im1, im2, Cx, nc, Dx, nd, itx);
            step_notes();
        }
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
        // old patches as sources
        if (m1 > 0) {
            if (in2 >= i1) matrix::cmsw(ctx, run, 1, m1, i1, in2, C + n1, C, 0, nc, 1);
            if (im2 >= im1) matrix::cmss(ctx, run, 1, m1, im1, im2, Cx + n1, nc, 1);
            step_notes();
        }
        if (mp.ICASX != 1) {
            blckot(run, D, 12, static_cast<long>(nd) * mp.BLKRC);
            blckot(run, C, 15, static_cast<long>(nc) * mp.BLKRC);
        }
    }
    if (mp.ICASX != 1)
        for (int u : {12, 14, 15}) su.unit(u).rewind();
}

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

void facgf(Run& run) {
    Matpar& mp = run.matpar;
    const int neq = run.prog.NEQ, neq2 = run.prog.NEQ2;
    if (neq2 == 0) return;
    ScratchUnits& su = run.scratch;
    const int icasx = mp.ICASX;
    const long cblk = static_cast<long>(neq) * mp.BLKRC;   // a column block of B or A^-1 B, or of C
    const long dblk = static_cast<long>(neq2) * mp.BLKRC;  // a block of D
    cplx* B = at(run, mp.IB11);
    cplx* C = at(run, mp.IC11);
    cplx* D = at(run, mp.ID11);
    int* ip2 = run.save.IP.data() + neq;
    int* ix2 = run.prog.IX.data() + neq;

    // A^-1 B, column block by column block.
    if (icasx >= 3) reblk(run);
    const int bfile = icasx >= 3 ? 16 : 14;
    if (icasx >= 3) su.unit(14).rewind();
    cplx* bx = icasx == 1 ? B : at(run, mp.IX11);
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

    // D' = D - C (A^-1 B), block by block of new equations.
    const int neq2c = neq2;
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
            const long j0 = static_cast<long>(c - 1) * mp.BLKRC;
            // D(j0 + j, i) -= sum over k of C(k, i) (A^-1 B)(k, j): in groups
            // of kDGroup equations, each one product (D block rows j0..,
            // columns of the group) -= (A^-1 B)^T C, a BLAS call inside the
            // parallel region; small blocks on one thread by dot products.
            const bool par = static_cast<double>(h) * w * neq > 1.0e6;
            const int groups = (h + kDGroup - 1) / kDGroup;
#pragma omp parallel for schedule(dynamic, 1) if (par)
            for (int gq = 0; gq < groups; ++gq) {
                const int i0 = gq * kDGroup, i1 = std::min(h, i0 + kDGroup);
                if (par) {
                    const int m = w, n = i1 - i0, k = neq;
                    const char t = 'T', no = 'N';
                    const cplx minus(-1.0, 0.0), one(1.0, 0.0);
                    zgemm_(&t, &no, &m, &n, &k, &minus, B, &k, C + static_cast<long>(i0) * neq, &k, &one,
                           D + static_cast<long>(i0) * neq2 + j0, &neq2c);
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
        if (icasx > 1) blckot(run, D, 11, dblk);
    }
    if (icasx != 1)
        for (int u : {11, 12, 14, 15}) su.unit(u).rewind();

    // Factor D'.
    if (icasx == 1) {
        default_lu().factor(neq2, D, neq2, ip2, run.rpt);
    } else if (icasx <= 3) {
        cplx* dp = at(run, work_place(run));
        for (int r = 1; r < mp.NBLKRC; ++r) read_rec(run, dp + static_cast<long>(r - 1) * dblk, 11, dblk, 217);
        // the last record has the full block width; only its first LASTRC
        // columns belong to D'
        std::vector<cplx> last(static_cast<std::size_t>(dblk));
        read_rec(run, last.data(), 11, dblk, 217);
        std::copy_n(last.data(), static_cast<long>(neq2) * mp.LASTRC, dp + static_cast<long>(mp.NBLKRC - 1) * dblk);
        su.unit(11).rewind();
        default_lu().factor(neq2, dp, neq2, ip2, run.rpt);
        blckot(run, dp, 11, static_cast<long>(neq2) * neq2);
        su.unit(11).rewind();
    } else {
        cplx* a = at(run, work_place(run));  // before the blocking changes MATMODE
        DprimeBlocking blocking(mp);
        facio(run, a, neq2, 1, ix2, 11, 12, 16, 11);
        lunscr(run, a, neq2, 1, ip2, ix2, 12, 11, 16);
    }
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
