// Out-of-core LU factorization and substitution of matrices held as column
// blocks on scratch files.
//
// Factorization (facio).  The blocks are taken in order, left-looking:
// block q, read from the filled blocks into the second half of the buffer,
// receives the elimination steps of blocks 1..q-1 in turn, each read back
// from the factored file through the first half, and then its own pivot
// steps; it goes to the factored file, final.  (Blocks 1 and 2 are factored
// together, as one panel.)  Each block receives the same block steps in the
// same order as in a right-looking elimination by passes over the blocks,
// so the factors are those of the passes, bit for bit; but no
// block is written back before it is final, and the file traffic is about
// n^2/2 block reads and n writes instead of n^2/2 of each.  The arithmetic
// is that of the in-memory factorization.
//
// lunscr reorders the multipliers block by block and writes each block to
// the forward file and into its slot of the reversed file at once (two
// writers, one per file), while the next block is read and reordered in
// the other half of the buffer.
//
// Form of the factors.  Step r interchanges rows r and piv(r) of every
// column not yet final, then subtracts multiples of row r.  The interchange
// is applied lazily to the multipliers of the earlier columns: a column's
// multipliers stay in the row order of its own step, since the earlier
// columns may already be on file.  lunscr later brings every column's
// multipliers into the final row order.
//
// Block steps.  Applying the s steps of a finished block to other columns
// is done in block form rather than step by step: the interchanges of the
// block first, then the triangular solve with the block's unit lower
// triangle for its own rows, then one matrix product for the rows below
// (X_bot -= L_21 X_top), both on level-3 BLAS (ZTRSM, ZGEMM) by tiles of
// columns and of rows when the block step is large enough.  For that the block's multipliers
// are brought into the row order of the block's last step (in place, and
// put back afterwards: the interchanges are exchanges, undone exactly).
// The pivot steps of a block are those of a panel of the in-memory
// elimination (the same recursive factorization, the left half, its block
// step on the right half, the right half, the larger updates by pieces of
// rows on the whole team), then brought into the lazy form.  Each piece has
// a fixed arithmetic, so the factors do not depend on the number of
// threads.  The pivot of each step is the row of largest squared magnitude
// (ties to the later row), as in the in-memory factorization.
#include "solver/outcore.hpp"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <stdexcept>
#include <utility>
#include <vector>

#include "shared/blas.hpp"
#include "shared/fatal.hpp"
#include "shared/numeric.hpp"
#include "solver/lu.hpp"
#include "solver/panel.hpp"


namespace zuv::solver {

namespace {

constexpr int kPanelSplitFrom = 16;  // halves of a block's own steps from which their update is shared
constexpr int kColTile = 16;    // columns of one task of a block step's triangle (one ZTRSM)
constexpr int kProdCols = 64;   // columns of one task of a block step's product (one ZGEMM) ...
constexpr int kProdRows = 256;  // ... and its rows

inline double mag2(const cplx& z) { return z.real() * z.real() + z.imag() * z.imag(); }

// Row interchanges of steps jfirst..jfirst+ns-1 applied to the columns of
// the panel l that come before each step's own column (the rows of step j's
// multipliers reordered as of the panel's last step); reverse undoes it.
void reorder_multipliers(cplx* l, long ld, int jfirst, int ns, const int* piv, bool reverse) {
    for (int q = 0; q < ns - 1; ++q) {
        const int x2 = reverse ? ns - 1 - q : q + 1;
        const int j = jfirst + x2;
        const int p = piv[j - 1];
        if (p == j) continue;
        for (int x = 0; x < x2; ++x) std::swap(l[(j - 1) + x * ld], l[(p - 1) + x * ld]);
    }
}

// Applies the ns elimination steps held in l (column x = step jfirst + x,
// rows 0..nrow-1, leading dimension ld) to nc columns x of the same rows.
void apply_block(cplx* l, long ld, int jfirst, int ns, const int* piv, cplx* xcols, long ldx, int nc,
                 int nrow) {
    if (ns <= 0 || nc <= 0) return;
    reorder_multipliers(l, ld, jfirst, ns, piv, false);
    const int top0 = jfirst - 1;             // first row of the block's own rows
    const long below0 = top0 + ns;           // first row under them
    const long nbelow = nrow - below0;
    // threads and BLAS only where the work pays for them; the choice hangs
    // on the sizes alone
    const bool par = static_cast<double>(nc) * ns * (ns + nbelow) > 1.0e6;
    if (!par) {
        // on this thread, step by step (a BLAS call outside an active
        // parallel region could be split by the library over a number of
        // threads of its own choosing)
        for (int c = 0; c < nc; ++c) {
            cplx* x = xcols + c * ldx;
            for (int q = 0; q < ns; ++q) {
                const int j = jfirst + q, p = piv[j - 1];
                if (p != j) std::swap(x[j - 1], x[p - 1]);
            }
            for (int q = 0; q < ns - 1; ++q) {
                const cplx t = x[top0 + q];
                const cplx* lq = l + q * ld;
                for (int i = top0 + q + 1; i < top0 + ns; ++i) x[i] -= lq[i] * t;
            }
            for (int q = 0; q < ns && nbelow > 0; q += 4) {
                const int g = std::min(4, ns - q);
                const double* lp[4];
                double tr[4], ti[4];
                for (int e = 0; e < g; ++e) {
                    lp[e] = reinterpret_cast<const double*>(l + below0 + (q + e) * ld);
                    tr[e] = x[top0 + q + e].real();
                    ti[e] = x[top0 + q + e].imag();
                }
                update_rows_n(g, reinterpret_cast<double*>(x + below0), lp, nbelow, tr, ti);
            }
        }
        reorder_multipliers(l, ld, jfirst, ns, piv, true);
        return;
    }
    // Two rounds of tasks on a grid fixed by the sizes, each task one BLAS
    // call made inside the parallel region (where the library runs on the
    // calling thread), so the result does not depend on which thread
    // computes which task: per kColTile columns the interchanges and the
    // unit lower triangle of the block's own rows (ZTRSM); then per tile of
    // kProdCols columns by kProdRows rows the product for the rows below,
    // x_bot -= l_bot x_top (ZGEMM).
    blas_in_regions();
    const int lda = static_cast<int>(ld), ldb = static_cast<int>(ldx);
    const int ctiles = (nc + kColTile - 1) / kColTile;
    const int pctiles = (nc + kProdCols - 1) / kProdCols;
    const int prtiles = static_cast<int>((nbelow + kProdRows - 1) / kProdRows);
    const char left = 'L', lower = 'L', no = 'N', unit = 'U';
#pragma omp parallel num_threads(blas_team())
    {
#pragma omp for schedule(dynamic, 1)
        for (int ct = 0; ct < ctiles; ++ct) {
            const int c0 = ct * kColTile, n = std::min(nc, c0 + kColTile) - c0;
            for (int c = c0; c < c0 + n; ++c) {
                cplx* x = xcols + c * ldx;
                for (int q = 0; q < ns; ++q) {
                    const int j = jfirst + q, p = piv[j - 1];
                    if (p != j) std::swap(x[j - 1], x[p - 1]);
                }
            }
            ztrsm_(&left, &lower, &no, &unit, &ns, &n, &kOne, l + top0, &lda, xcols + c0 * ldx + top0, &ldb);
        }
#pragma omp for collapse(2) schedule(dynamic, 1)
        for (int ct = 0; ct < pctiles; ++ct)
            for (int rt = 0; rt < prtiles; ++rt) {
                const int c0 = ct * kProdCols, n = std::min(nc, c0 + kProdCols) - c0;
                const long r0 = below0 + static_cast<long>(rt) * kProdRows;
                const int m = static_cast<int>(std::min<long>(kProdRows, nrow - r0)), k = ns;
                zgemm_(&no, &no, &m, &n, &k, &kMinusOne, l + r0, &lda, xcols + c0 * ldx + top0, &ldb, &kOne,
                       xcols + c0 * ldx + r0, &ldb);
            }
    }
    reorder_multipliers(l, ld, jfirst, ns, piv, true);
}

[[noreturn]] void singular(Run& run, int j) {
    run.rpt.put(R"L(" ERROR - THE MATRIX IS SINGULAR: PIVOT", I5, " IS EXACTLY ZERO")L", j);
    throw Fatal{};
}

// The pivot steps jfirst..jfirst+w-1 of the w columns p (rows 0..nrow-1,
// leading dimension nrow), which carry every earlier step already: the
// panel factorization of the in-memory elimination on rows jfirst..nrow, its
// larger updates by pieces of rows on the whole team, then the later
// interchanges undone on each column's multipliers (the lazy form).
void factor_panel(Run& run, cplx* p, int w, int jfirst, int nrow, int* piv) {
    const int r0 = jfirst - 1, m = nrow - r0;
    cplx* top = p + r0;
    std::vector<int> rows(static_cast<std::size_t>(w));
    std::vector<PivotNote> notes;
    bool ok = true;
    blas_in_regions();
    auto pieces = [](int b, int e, auto& f) {
        for (int i = b; i < e; i += kPanelRows) {
            const int ie = std::min(e, i + kPanelRows);
#pragma omp task firstprivate(i, ie) shared(f)
            f(i, ie);
        }
#pragma omp taskwait
    };
#pragma omp parallel num_threads(blas_team())
#pragma omp single
    ok = solver::factor_panel(top, nrow, m, 0, w, w, rows.data(), r0, notes, pieces, kPanelSplitFrom);
    for (const PivotNote& q : notes) run.rpt.put(R"L(" ", "PIVOT(", I3, ")=", 1P, E16.8)L", q.step, q.dmax);
    if (!ok) singular(run, notes.back().step);
    for (int s = w - 1; s >= 1; --s)
        if (rows[s] != s)
            for (int x = 0; x < s; ++x)
                std::swap(top[s + static_cast<long>(x) * nrow], top[rows[s] + static_cast<long>(x) * nrow]);
    for (int x = 0; x < w; ++x) piv[r0 + x] = jfirst + rows[x];
}

// Complex values of one block record: nrow rows by SYMCOLS columns.
long block_len(const Run& run, int nrow) { return static_cast<long>(nrow) * run.matpar.SYMCOLS; }

void read_block(Run& run, cplx* a, int unit, long n, int neof) {
    int e = neof;
    blckin(run, a, unit, n, 1, e);
}

}  // namespace

void blckot(Run& run, const cplx* a, int unit, long n) {
    run.scratch.unit(unit).write(a, static_cast<std::size_t>(std::max(n, 0L)) * sizeof(cplx));
}

void blckin(Run& run, cplx* a, int unit, long n, int nblks, int& neof) {
    RecordFile& f = run.scratch.unit(unit);
    const std::size_t want = static_cast<std::size_t>(std::max(n, 0L)) * sizeof(cplx);
    for (int k = 1; k <= nblks; ++k) {
        std::size_t len = 0;
        const RecordFile::Status st = f.read(a, want, len);
        if (st == RecordFile::Status::End) {
            run.rpt.put(R"L("  EOF ON UNIT", I3, "  NBLKS= ", I3, "  NEOF= ", I5)L", unit, nblks, neof);
            if (neof != 777) throw Fatal("END OF A SCRATCH FILE - SEE THE REPORT");
            neof = 0;
            return;
        }
        // A scratch record is always read back with the length it was
        // written with; anything else is a fault of the program itself.
        if (st == RecordFile::Status::Bad || len != want)
            throw std::runtime_error("scratch unit " + std::to_string(unit) + ": a record of " +
                                     std::to_string(len) + " bytes where " + std::to_string(want) +
                                     " were expected");
    }
}

void facio(Run& run, cplx* a, int nrow, int nop, int* piv, int u1, int u2, int /*u3*/, int /*u4*/,
           const Progress::Task* bar) {
    const Matpar& mp = run.matpar;
    const int n = mp.NBLKSYM, s = mp.SYMCOLS;
    const long it = block_len(run, nrow);
    ScratchUnits& su = run.scratch;
    RecordFile& factored = su.unit(u2);
    su.unit(u1).rewind();
    factored.rewind();
    double t = 0.0;
    // Progress: the step of block p on a later block touches the rows from
    // block p down, so it weighs nrow - (p - 1) SYMCOLS; the bar counts nop
    // times factr_work(nrow) in all, in those shares.
    const std::int64_t units = bar != nullptr ? nop * factr_work(nrow) : 0;
    double weight = 0.0, done = 0.0;
    std::int64_t counted = 0;
    for (int p = 1; p <= n - 1; ++p) weight += static_cast<double>(n - p) * (nrow - (p - 1.0) * s);
    weight *= nop;
    auto count = [&](int p) {
        if (bar == nullptr || weight <= 0.0) return;
        done += nrow - (p - 1.0) * s;
        const std::int64_t now = static_cast<std::int64_t>(units * std::min(1.0, done / weight));
        bar->advance(now - counted);
        counted = now;
    };
    auto timed = [&](auto&& step) {
        const double t0 = second();
        step();
        t += second() - t0;
    };
    cplx* second_half = a + it;
    auto width = [&](int q) { return q == n ? mp.LASTSYMCOLS : s; };
    for (int k = 1; k <= nop; ++k) {
        int* pk = piv + static_cast<long>(k - 1) * nrow;
        const std::int64_t first = factored.position();  // block 1 of this matrix, once factored
        // Blocks 1 and 2 are factored together, as one panel.
        read_block(run, a, u1, it, 17);
        if (n == 1) {
            timed([&] { factor_panel(run, a, width(1), 1, nrow, pk); });
            blckot(run, a, u2, it);
            continue;
        }
        read_block(run, second_half, u1, it, 18);
        timed([&] { factor_panel(run, a, s + width(2), 1, nrow, pk); });
        count(1);
        blckot(run, a, u2, it);
        blckot(run, second_half, u2, it);
        // Block q (q > 2) in the second half receives the steps of blocks
        // 1 .. q-1 in turn, read back from the factored file through the
        // first half, and then its own pivot steps: each block's
        // arithmetic is that of the passes of a right-looking elimination,
        // but the blocks not yet reached are never written back.
        for (int q = 3; q <= n; ++q) {
            read_block(run, second_half, u1, it, 18);
            if (!factored.seek(first)) throw std::runtime_error("facio: the factored blocks are out of reach");
            for (int p = 1; p < q; ++p) {
                read_block(run, a, u2, it, 17);
                timed([&] {
                    apply_block(a, nrow, (p - 1) * s + 1, s, pk, second_half, nrow, width(q), nrow);
                    if (p == q - 1) factor_panel(run, second_half, width(q), p * s + 1, nrow, pk);
                });
                count(p);
            }
            blckot(run, second_half, u2, it);
        }
    }
    for (int u : {u1, u2}) su.unit(u).rewind();
    run.rpt.put(R"L(" CP TIME TAKEN FOR FACTORIZATION = ", 1P, E12.5)L", t);
}

void lunscr(Run& run, cplx* a, int nrow, int nop, int* perm, const int* piv, int u2, int u3, int u4) {
    const Matpar& mp = run.matpar;
    const int n = mp.NBLKSYM, s = mp.SYMCOLS;
    const long it = block_len(run, nrow);
    ScratchUnits& su = run.scratch;
    for (int u : {u2, u3, u4}) su.unit(u).rewind();
    RecordFile& forward = su.unit(u3);
    RecordFile& reversed = su.unit(u4);
    // The two halves of the buffer take turns: while one block goes to both
    // files (two writers, one per file, as a file takes one write at a
    // time), the next is read and reordered in the other half.
    std::future<void> out[2][2];
    auto settle = [&](int h) {
        for (std::future<void>& f : out[h])
            if (f.valid()) f.get();  // a failed write throws here
    };
    for (int k = 1; k <= nop; ++k) {
        const long ka = static_cast<long>(k - 1) * nrow;
        const std::int64_t base = reversed.position();
        std::int64_t record = 0;  // bytes of one block record on the files
        for (int b = 1; b <= n; ++b) {
            const int h = b % 2;
            cplx* blk = a + h * it;
            settle(h);
            read_block(run, blk, u2, it, 121);
            // Column g of the block receives the interchanges of every
            // later step r > g, in step order (those of its own block
            // included): its multipliers then stand in the final row order.
            const int k1 = (b - 1) * s + 2;
#pragma omp parallel for schedule(static) if (static_cast<double>(s) * nrow > 1.0e6)
            for (int c = 1; c <= s; ++c) {
                cplx* col = blk + static_cast<long>(c - 1) * nrow;
                const int g = (b - 1) * s + c;
                for (int r = std::max(g + 1, k1); r <= nrow - 1; ++r) {
                    const int p = piv[ka + r - 1];
                    std::swap(col[r - 1], col[p - 1]);
                }
            }
            if (b == 1) {
                // The first block fixes the length of every record.
                const std::int64_t before = forward.position();
                blckot(run, blk, u3, it);
                record = forward.position() - before;
            } else {
                settle(1 - h);  // the forward file in block order
                out[h][0] = std::async(std::launch::async, [&forward, blk, it] {
                    forward.write(blk, static_cast<std::size_t>(it) * sizeof(cplx));
                });
            }
            const std::int64_t slot = base + (n - b) * record;
            out[h][1] = std::async(std::launch::async, [&reversed, blk, it, slot] {
                reversed.place(slot, blk, static_cast<std::size_t>(it) * sizeof(cplx));
            });
        }
        settle(0);
        settle(1);
        reversed.seek(base + n * record);
        for (int i = 1; i <= nrow; ++i) perm[ka + i - 1] = i;
        for (int i = 1; i <= nrow; ++i) std::swap(perm[ka + i - 1], perm[ka + piv[ka + i - 1] - 1]);
    }
    for (int u : {u2, u3, u4}) su.unit(u).rewind();
}

void ltsolv(Run& run, cplx* a, int nrow, const int* perm, cplx* b, int neq, int nrh, int uf, int ub) {
    const Matpar& mp = run.matpar;
    const int n = mp.NBLKSYM, s = mp.SYMCOLS;
    const long it = block_len(run, nrow);
    // Forward: U^T y = e.  Block k holds the columns of U whose global
    // indices are (k-1) s + 1 .. (k-1) s + width.
    for (int k = 1; k <= n; ++k) {
        read_block(run, a, uf, it, 121);
        const int width = k == n ? mp.LASTSYMCOLS : s;
        const int g0 = (k - 1) * s;
        for (int h = 0; h < nrh; ++h) {
            cplx* bh = b + static_cast<long>(h) * neq;
            // the rows of the earlier blocks, every column at once
#pragma omp parallel for schedule(static) if (static_cast<double>(width) * g0 > 1.0e6)
            for (int c = 0; c < width; ++c) {
                const cplx* col = a + static_cast<long>(c) * nrow;
                cplx sum(0.0, 0.0);
                for (int m = 0; m < g0; ++m) sum += col[m] * bh[m];
                bh[g0 + c] -= sum;
            }
            for (int c = 0; c < width; ++c) {
                const cplx* col = a + static_cast<long>(c) * nrow;
                const int g = g0 + c;
                cplx sum(0.0, 0.0);
                for (int m = g0; m < g; ++m) sum += col[m] * bh[m];
                const cplx u = col[g];
                const double den = mag2(u);
                bh[g] = (bh[g] - sum) * cplx(u.real() / den, -u.imag() / den);
            }
        }
    }
    // Backward: L^T z = y, the blocks last first.
    for (int i = 1; i <= n; ++i) {
        read_block(run, a, ub, it, 122);
        const int width = i == 1 ? mp.LASTSYMCOLS : s;
        const int g0 = (n - i) * s;
        const int gend = g0 + width;  // first row after the block's own columns
        for (int h = 0; h < nrh; ++h) {
            cplx* bh = b + static_cast<long>(h) * neq;
#pragma omp parallel for schedule(static) if (static_cast<double>(width) * (nrow - gend) > 1.0e6)
            for (int c = 0; c < width; ++c) {
                const cplx* col = a + static_cast<long>(c) * nrow;
                cplx sum(0.0, 0.0);
                for (int m = gend; m < nrow; ++m) sum += col[m] * bh[m];
                bh[g0 + c] -= sum;
            }
            for (int c = width - 1; c >= 0; --c) {
                const cplx* col = a + static_cast<long>(c) * nrow;
                const int g = g0 + c;
                cplx sum(0.0, 0.0);
                for (int m = g + 1; m < gend; ++m) sum += col[m] * bh[m];
                bh[g] -= sum;
            }
        }
    }
    // Permutation.
    cplx* d = run.scratm.D.data();
    for (int h = 0; h < nrh; ++h) {
        cplx* bh = b + static_cast<long>(h) * neq;
        for (int i = 0; i < nrow; ++i) d[perm[i] - 1] = bh[i];
        std::copy_n(d, nrow, bh);
    }
}

}  // namespace zuv::solver
