// Out-of-core LU factorization and substitution of matrices held as column
// blocks on scratch files.
//
// Factorization (facio).  The blocks are taken in order, left-looking:
// block q, read from the filled blocks into the second half of the buffer,
// receives the elimination steps of blocks 1..q-1 in turn, streamed from the
// factored file through the first half, and then its own pivot steps; it
// goes to the factored file, final.  (Blocks 1 and 2 are factored together,
// as one panel.)  A factored block is two records on its file, its halves
// of columns, so that one half of the first half of the buffer is read while
// the steps of the other are applied.  Each block receives the same steps
// in the same order as in a right-looking elimination by passes over the
// blocks (by half-blocks), so the factors are those of the passes (to
// rounding); but no block is written back before it is final, and the file
// traffic is about n^2/2 block reads and n writes instead of n^2/2 of each.
// The arithmetic is that of the in-memory factorization.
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
// Block steps.  Applying the steps of a finished half-block to other
// columns is done in block form rather than step by step: the interchanges
// of the half-block first, then the triangular solve with its unit lower
// triangle for its own rows, then one matrix product for the rows below
// (X_bot -= L_21 X_top), both on level-3 BLAS (ZTRSM, ZGEMM), by strips of
// columns and tiles of rows.  For that the half-block's multipliers are
// brought into the row order of its last step as it is read.  All the
// steps a block receives and its own pivot steps are one graph of pieces
// (BlockElimination, below): a strip takes each half-block's steps as soon
// as the half-block is read and the strip has had the earlier ones, and the
// block's strips are factored by the panel factorization of the in-memory
// elimination while the products of the last half-blocks and of the earlier
// strips go on.  Each piece has a fixed arithmetic, so the factors do not
// depend on the number of threads.  The pivot of each step is the row of
// largest squared magnitude (ties to the later row), as in the in-memory
// factorization.
#include "solver/outcore.hpp"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <future>
#include <stdexcept>
#include <utility>
#include <vector>

#include "shared/blas.hpp"
#include "shared/fatal.hpp"
#include "shared/numeric.hpp"
#include "solver/lu.hpp"
#include "solver/panel.hpp"
#include "solver/pieces.hpp"


namespace zuv::solver {

namespace {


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

[[noreturn]] void singular(Run& run, int j) {
    run.rpt.put(R"L(" ERROR - THE MATRIX IS SINGULAR: PIVOT", I5, " IS EXACTLY ZERO")L", j);
    throw Fatal{};
}

// A factored block on its file: its halves of columns, one record each (one
// record for blocks of one column), written by facio and read by lunscr.
struct FactoredRecords {
    FactoredRecords(int nrow, int cols)
        : s(cols), halves(cols >= 2 ? 2 : 1), h(halves == 2 ? cols / 2 : cols),
          len{static_cast<long>(nrow) * h, static_cast<long>(nrow) * (s - h)} {}
    long offset(int hf) const { return hf == 1 ? len[0] : 0; }  // of half hf in a block's columns
    int s;       // columns of a block
    int halves;  // records of a block
    int h;       // columns of its first half
    long len[2];  // complex values of each half's record
};

// The factored blocks stream through the first half of the buffer by
// halves, so that one half is read while the steps of the other are
// applied.
struct Stream {
    int unit;               // the factored file, at the first record to read
    cplx* half[2];          // where each half of a block goes (leading dimension nrow)
    FactoredRecords rec;
    int steps;              // sub-steps to read: halves x blocks
    // Sub-step g: half g % halves of block g / halves + 1.
    int half_of(int g) const { return g % rec.halves; }
    int jfirst(int g) const { return (g / rec.halves) * rec.s + 1 + (half_of(g) == 1 ? rec.h : 0); }
    int ns(int g) const { return rec.halves == 1 ? rec.s : (half_of(g) == 0 ? rec.h : rec.s - rec.h); }
};

// The steps of the factored blocks of `stream` (if any) on the w columns x
// (rows 0..nrow-1, leading dimension nrow) whose first step is jfirst, then
// their own pivot steps, as one graph of pieces that the team takes by
// priority.  The columns are cut into strips of kStrip; the pieces:
//   read g             half-block g read into its half of the buffer, its
//                      multipliers brought into the row order of its last
//                      step;
//   prior-solve g, t   half-block g's interchanges and unit-lower solve on
//                      strip t (ZTRSM);
//   prior-update g,t,r half-block g's product on strip t for a tile of rows
//                      below its own (ZGEMM);
//   factor j           strip j's pivot steps (the in-memory panel
//                      factorization, in place, its larger updates shared
//                      with the team);
//   solve j, t         strip j's interchanges and unit-lower solve on a later
//                      strip t;
//   update j, t, r     strip j's product on strip t for a tile of rows.
// Every strip takes the steps in order: the half-blocks 0, 1, ..., then
// strips 0, 1, ... of its own block; factor j waits for strip j to have had
// every earlier step, and a half-block is read once the one before it in
// its half of the buffer has been applied to every strip.  The reads and the
// factorizations come first (the critical path), then earlier steps before
// later ones, and strips from the left.  Each piece has a fixed arithmetic
// on a grid fixed by the sizes, so the factors do not depend on the number
// of threads.  At the end the interchanges of each strip are undone on its
// earlier columns' multipliers (the lazy form).
class BlockElimination {
public:
    BlockElimination(Run& run, cplx* x, int nrow, int w, int jfirst, int* piv, const Stream* stream)
        : run_(run), x_(x), nrow_(nrow), w_(w), r0_(jfirst - 1), piv_(piv), stream_(stream),
          g_(stream != nullptr ? stream->steps : 0), strips_((w + kStrip - 1) / kStrip),
          rows_(static_cast<std::size_t>(w)), left_(static_cast<std::size_t>(g_ + strips_) * strips_, 0),
          last_(static_cast<std::size_t>(strips_), -1), read_(static_cast<std::size_t>(g_), 0),
          applied_(static_cast<std::size_t>(g_), 0), state_(static_cast<std::size_t>(strips_), 0) {
        if (g_ > 0) {
            try_read(0);
        } else {
            state_[0] = 2;
            push({Kind::Factor, 0, 0, 0});
        }
    }

    void work();
    bool singular() const { return singular_; }
    const std::vector<PivotNote>& notes() const { return notes_; }
    // After the team: a failure of a read carried out of it, then the lazy
    // form and the pivots as rows of the whole matrix.
    void finish();

private:
    static constexpr int kStrip = 96;  // columns of a strip
    static constexpr int kRows = 256;  // rows of a tile of a product
    static constexpr int kSplit = 16;  // a strip's own updates shared from this inner dimension on
    enum class Kind : unsigned char { Factor, Read, PriorSolve, PriorUpdate, Solve, Update };
    struct Piece {
        Kind kind;
        int step, t, r0;  // step (half-blocks 0..G-1, then G + own strip), strip, first row of a tile
    };
    struct Later {
        bool operator()(const Piece& a, const Piece& b) const {
            const bool fa = a.kind <= Kind::Read, fb = b.kind <= Kind::Read;
            if (fa != fb) return fb;
            if (fa && a.kind != b.kind) return a.kind > b.kind;
            if (a.step != b.step) return a.step > b.step;
            if (a.t != b.t) return a.t > b.t;
            if (a.kind != b.kind) return a.kind > b.kind;
            return a.r0 > b.r0;
        }
    };

    int c0(int t) const { return t * kStrip; }
    int cw(int t) const { return std::min(kStrip, w_ - t * kStrip); }
    int diag(int j) const { return r0_ + c0(j); }  // the first row of strip j's own steps
    cplx* X(long r, int c) const { return x_ + r + static_cast<long>(c) * nrow_; }
    int& left(int step, int t) { return left_[static_cast<std::size_t>(step) * strips_ + t]; }

    void push(const Piece& p) { team_.push(p); }
    // Pushes the tiles of rows from `first` down for a piece of kind k, and
    // returns their number.
    int push_tiles(Kind k, int step, int t, long first) {
        int n = 0;
        for (long r = first; r < nrow_; r += kRows, ++n) push({k, step, t, static_cast<int>(r)});
        return n;
    }
    bool run(const Piece& p);
    void finished(const Piece& p, bool ok);  // (holds the team's lock)
    void strip_ready(int step, int t);       // strip t has had the step (holds the team's lock)
    void try_read(int g);                    // (holds the team's lock)
    void try_factor(int j);                  // (holds the team's lock)
    void next_step(int step, int t);         // (holds the team's lock)
    bool factor(int j);
    bool read(int g);

    Run& run_;
    cplx* x_;
    int nrow_, w_, r0_;
    int* piv_;
    const Stream* stream_;
    int g_;  // half-blocks streamed
    int strips_;
    std::vector<int> rows_;  // pivot rows of the steps, as rows of the strip's own steps on
    std::vector<PivotNote> notes_;
    std::exception_ptr failure_;  // (a read that failed)

    PieceTeam<Piece, Later> team_;
    std::vector<int> left_;     // tiles of (step, strip) still to finish
    std::vector<int> last_;     // the last step each strip has had in full
    std::vector<char> read_;    // half-block read: 0 no, 2 made, 1 done
    std::vector<int> applied_;  // strips that have had half-block g
    std::vector<char> state_;   // of each strip's factorization: 0 waiting, 2 made, 1 done
    bool singular_ = false;
};

void BlockElimination::work() {
    auto run = [this](const Piece& p) { return this->run(p); };
    auto done = [this](const Piece& p, bool ok) { finished(p, ok); };
    team_.work(run, done);
}

bool BlockElimination::read(int g) {
    try {
        const int hf = stream_->half_of(g);
        int neof = 17;
        blckin(run_, stream_->half[hf], stream_->unit, stream_->rec.len[hf], 1, neof);
        reorder_multipliers(stream_->half[hf], nrow_, stream_->jfirst(g), stream_->ns(g), piv_, false);
        return true;
    } catch (...) {
        failure_ = std::current_exception();
        return false;
    }
}

bool BlockElimination::run(const Piece& p) {
    const int t0 = c0(p.t), tw = cw(p.t);
    const int ld = nrow_;
    switch (p.kind) {
        case Kind::Read: return read(p.step);
        case Kind::PriorSolve: {
            const int g = p.step, jf = stream_->jfirst(g), ns = stream_->ns(g);
            const cplx* l = stream_->half[stream_->half_of(g)];
            for (int c = t0; c < t0 + tw; ++c) {
                cplx* col = X(0, c);
                for (int q = 0; q < ns; ++q) {
                    const int jg = jf + q, pr = piv_[jg - 1];
                    if (pr != jg) std::swap(col[jg - 1], col[pr - 1]);
                }
            }
            trsm('L', 'L', 'N', 'U', ns, tw, l + (jf - 1), ld, X(jf - 1, t0), ld);
            break;
        }
        case Kind::PriorUpdate: {
            const int g = p.step, jf = stream_->jfirst(g), ns = stream_->ns(g);
            const cplx* l = stream_->half[stream_->half_of(g)];
            const int nr = std::min(kRows, nrow_ - p.r0);
            gemm('N', 'N', nr, tw, ns, kMinusOne, l + p.r0, ld, X(jf - 1, t0), ld, kOne, X(p.r0, t0), ld);
            break;
        }
        case Kind::Solve: {
            const int j = p.step - g_, d = diag(j), jw = cw(j), jc = c0(j);
            for (int q = 0; q < jw; ++q) {
                const int r = rows_[jc + q];
                if (r != q)
                    for (int c = t0; c < t0 + tw; ++c) std::swap(*X(d + q, c), *X(d + r, c));
            }
            trsm('L', 'L', 'N', 'U', jw, tw, X(d, jc), ld, X(d, t0), ld);
            break;
        }
        case Kind::Update: {
            const int j = p.step - g_, d = diag(j), jw = cw(j), jc = c0(j);
            const int nr = std::min(kRows, nrow_ - p.r0);
            gemm('N', 'N', nr, tw, jw, kMinusOne, X(p.r0, jc), ld, X(d, t0), ld, kOne, X(p.r0, t0), ld);
            break;
        }
        case Kind::Factor: return factor(p.step - g_);
    }
    return true;
}

bool BlockElimination::factor(int j) {
    const int d = diag(j), jw = cw(j);
    auto rows = [this](int b, int e, auto& f) { team_.team_rows(b, e, kPanelRows, f); };
    return solver::factor_panel(X(d, c0(j)), nrow_, nrow_ - d, 0, jw, jw, rows_.data() + c0(j), d, notes_, rows,
                                kSplit);
}

// Half-block g is read once the one before it on the file is in, and the one
// before it in its half of the buffer has been applied to every strip.
void BlockElimination::try_read(int g) {
    if (g >= g_ || read_[g] != 0) return;
    if (g >= 1 && read_[g - 1] != 1) return;
    const int reuse = stream_->rec.halves;  // the half-block before it in the same half of the buffer
    if (g >= reuse && applied_[g - reuse] != strips_) return;
    read_[g] = 2;
    push({Kind::Read, g, 0, 0});
}

void BlockElimination::try_factor(int j) {
    if (j >= strips_ || state_[j] != 0) return;
    if (last_[j] != g_ + j - 1 || (j > 0 && state_[j - 1] != 1)) return;
    state_[j] = 2;
    push({Kind::Factor, g_ + j, 0, 0});
}

// Strip t has had every step up to `step`: the next one on it, if ready.
void BlockElimination::next_step(int step, int t) {
    const int next = step + 1;
    if (next < g_) {
        if (read_[next] == 1) push({Kind::PriorSolve, next, t, 0});
        return;
    }
    const int j = next - g_;
    if (t == j) try_factor(j);
    else if (t > j && state_[j] == 1) push({Kind::Solve, next, t, 0});
}

void BlockElimination::strip_ready(int step, int t) {
    last_[t] = step;
    if (step < g_ && ++applied_[step] == strips_) try_read(step + stream_->rec.halves);
    next_step(step, t);
}

void BlockElimination::finished(const Piece& p, bool ok) {
    switch (p.kind) {
        case Kind::Read:
            if (!ok) {
                team_.stop();
                break;
            }
            read_[p.step] = 1;
            for (int t = 0; t < strips_; ++t)
                if (last_[t] == p.step - 1) push({Kind::PriorSolve, p.step, t, 0});
            try_read(p.step + 1);
            break;
        case Kind::PriorSolve: {
            const int n = push_tiles(Kind::PriorUpdate, p.step, p.t, stream_->jfirst(p.step) - 1 + stream_->ns(p.step));
            left(p.step, p.t) = n;
            if (n == 0) strip_ready(p.step, p.t);
            break;
        }
        case Kind::Factor: {
            if (!ok) {
                singular_ = true;
                team_.stop();
                break;
            }
            const int j = p.step - g_;
            state_[j] = 1;
            for (int t = j + 1; t < strips_; ++t)
                if (last_[t] == p.step - 1) push({Kind::Solve, p.step, t, 0});
            break;
        }
        case Kind::Solve: {
            const int j = p.step - g_;
            const int n = push_tiles(Kind::Update, p.step, p.t, diag(j) + cw(j));
            left(p.step, p.t) = n;
            if (n == 0) strip_ready(p.step, p.t);
            break;
        }
        case Kind::PriorUpdate:
        case Kind::Update:
            if (--left(p.step, p.t) == 0) strip_ready(p.step, p.t);
            break;
    }
}

void BlockElimination::finish() {
    if (failure_) std::rethrow_exception(failure_);
    for (int j = 0; j < strips_; ++j) {
        const int d = diag(j), jc = c0(j), jw = cw(j);
        undo_later_interchanges(X(d, jc), 1, nrow_, jw, rows_.data() + jc);
        for (int q = 0; q < jw; ++q) piv_[d + q] = d + rows_[jc + q] + 1;
    }
}

// The steps of the factored blocks of `stream` (or none) on a block of w
// columns x whose first step is jfirst, then the block's own pivot steps.
void factor_block(Run& run, cplx* x, int w, int jfirst, int nrow, int* piv, const Stream* stream) {
    blas_in_regions();
    BlockElimination e(run, x, nrow, w, jfirst, piv, stream);
#pragma omp parallel num_threads(blas_team())
    e.work();
    for (const PivotNote& q : e.notes()) run.rpt.put(R"L(" ", "PIVOT(", I3, ")=", 1P, E16.8)L", q.step, q.dmax);
    if (e.singular()) singular(run, e.notes().back().step);
    e.finish();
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
    // A factored block goes to its file in two records, its halves of
    // columns (one for blocks of one column).
    const FactoredRecords rec(nrow, s);
    auto put_factored = [&](const cplx* blk) {
        for (int hf = 0; hf < rec.halves; ++hf) blckot(run, blk + rec.offset(hf), u2, rec.len[hf]);
    };
    for (int k = 1; k <= nop; ++k) {
        int* pk = piv + static_cast<long>(k - 1) * nrow;
        const std::int64_t first = factored.position();  // block 1 of this matrix, once factored
        // Blocks 1 and 2 are factored together, as one panel.
        read_block(run, a, u1, it, 17);
        if (n == 1) {
            timed([&] { factor_block(run, a, width(1), 1, nrow, pk, nullptr); });
            put_factored(a);
            continue;
        }
        read_block(run, second_half, u1, it, 18);
        timed([&] { factor_block(run, a, s + width(2), 1, nrow, pk, nullptr); });
        count(1);
        put_factored(a);
        put_factored(second_half);
        // Block q (q > 2) in the second half receives the steps of blocks
        // 1 .. q-1 in turn, streamed from the factored file through the
        // first half by halves, and then its own pivot steps: each block's
        // arithmetic is that of the passes of a right-looking elimination,
        // but the blocks not yet reached are never written back.
        for (int q = 3; q <= n; ++q) {
            read_block(run, second_half, u1, it, 18);
            if (!factored.seek(first)) throw std::runtime_error("facio: the factored blocks are out of reach");
            const Stream stream{u2, {a, a + rec.offset(1)}, rec, rec.halves * (q - 1)};
            timed([&] { factor_block(run, second_half, width(q), (q - 1) * s + 1, nrow, pk, &stream); });
            for (int p = 1; p < q; ++p) count(p);
            put_factored(second_half);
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
    const FactoredRecords rec(nrow, s);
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
            for (int hf = 0; hf < rec.halves; ++hf) read_block(run, blk + rec.offset(hf), u2, rec.len[hf], 121);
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
