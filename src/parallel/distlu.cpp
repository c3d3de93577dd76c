// The matrix of one frequency spread over the ranks (ScaLAPACK).
#include "parallel/distlu.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

#include "shared/fatal.hpp"
#include "shared/blas.hpp"

#ifdef ZUV_HAVE_MPI
#include <mpi.h>

// BLACS and ScaLAPACK (Fortran calling convention: everything by address).
extern "C" {
// The names that begin with C are the C interface of BLACS and take their integers by value; the
// names ending in an underscore are Fortran routines, which is why constants such as one and zero
// are given named variables below.
int Csys2blacs_handle(MPI_Comm comm);
void Cfree_blacs_system_handle(int handle);
void Cblacs_gridinit(int* context, const char* order, int nprow, int npcol);
void Cblacs_gridinfo(int context, int* nprow, int* npcol, int* myrow, int* mycol);
void Cblacs_gridexit(int context);
int numroc_(const int* n, const int* nb, const int* iproc, const int* isrcproc, const int* nprocs);
void descinit_(int* desc, const int* m, const int* n, const int* mb, const int* nb, const int* irsrc,
               const int* icsrc, const int* ictxt, const int* lld, int* info);
void pzgetrf_(const int* m, const int* n, std::complex<double>* a, const int* ia, const int* ja,
              const int* desca, int* ipiv, int* info);
void pzgetrs_(const char* trans, const int* n, const int* nrhs, const std::complex<double>* a,
              const int* ia, const int* ja, const int* desca, const int* ipiv, std::complex<double>* b,
              const int* ib, const int* jb, const int* descb, int* info);
}
#endif

namespace zuv::parallel {

// The last divisor r of p with r * r <= p becomes the number of rows. For p = 12 the loop accepts
// 1, 2 and 3, giving 3 x 4; a prime such as 7 leaves 1 x 7, a single grid row.
void grid_shape(int p, int& rows, int& cols) {
    rows = 1;
    for (int r = 1; r * r <= p; ++r)
        if (p % r == 0) rows = r;
    cols = p / rows;
}

#ifndef ZUV_HAVE_MPI

// A build without MPI still links: the caller gets an exception at run time, while grid_shape()
// above works in both builds.
Distributed make_distributed(Context&, Report&, int) {
    throw std::logic_error("this build has no MPI: the matrix cannot be spread over processes");
}

#else

namespace {

MPI_Comm comm_of(const Context& c) { return *static_cast<MPI_Comm*>(c.comm()); }

// The BLACS grid of the ranks, shared by the store and the factorization.
struct Grid {
    // Held by reference: the context and the report must outlive every store that shares this
    // grid.
    Context& ctx;
    Report& rpt;
    int handle = 0, blacs = 0;
    int prow = 1, pcol = 1, myrow = 0, mycol = 0;

    Grid(Context& c, Report& r) : ctx(c), rpt(r) {
        grid_shape(ctx.size(), prow, pcol);
        handle = Csys2blacs_handle(comm_of(ctx));
        // Cblacs_gridinit reads the system handle from this variable and overwrites it with the
        // context of the new grid. Both values are kept because the destructor has to release each
        // of them.
        blacs = handle;
        // Row-major: rank q sits in grid row q / pcol, column q mod pcol.
        Cblacs_gridinit(&blacs, "Row", prow, pcol);
        int pr = 0, pc = 0;
        Cblacs_gridinfo(blacs, &pr, &pc, &myrow, &mycol);
        // solve() finds the rank in grid row pr, column 0, as pr * pcol, so the row-major
        // numbering must really hold. With 6 ranks in a 2 x 3 grid, rank 4 has to sit in row 1,
        // column 1.
        if (pr != prow || pc != pcol || myrow * pcol + mycol != ctx.rank())
            throw std::runtime_error("the BLACS process grid is not the one asked for");
    }
    // Runs when the last store sharing the grid is gone. The grid goes first, then the handle it
    // was made from.
    ~Grid() {
        Cblacs_gridexit(blacs);
        Cfree_blacs_system_handle(handle);
    }
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;

    // Rows (or columns) of n in blocks of kBlock that grid row (column) p holds.
    static int local(int n, int p, int np) {
        // For n = 200 over two grid rows the blocks have 64, 64, 64 and 8 rows: grid row 0 holds
        // 128 of them and grid row 1 holds 72. The result is 0 when there are fewer blocks than
        // grid rows and none falls to p.
        const int nb = kBlock, src = 0;
        return numroc_(&n, &nb, &p, &src, &np);
    }

    void check() { parallel::check(ctx, rpt); }
    void done() { ctx.step_done(); }
};

// This rank's share of the matrix. The fill works on one column block at a time in buf_, with all
// n rows; block_done() then moves the rows of this grid row into a_, the array that ScaLAPACK
// factors in place.
class DistributedStore final : public MatrixStore {
public:
    DistributedStore(std::shared_ptr<Grid> g, int n)
        : MatrixStore(n, n, kBlock), g_(std::move(g)),
          locr_(Grid::local(n, g_->myrow, g_->prow)), locc_(Grid::local(n, g_->mycol, g_->pcol)),
          lld_(std::max(1, locr_)) {
        // A rank without any rows still has lld_ = 1, since descinit refuses a leading dimension
        // of 0.
        a_.resize(static_cast<std::size_t>(lld_) * static_cast<std::size_t>(locc_));
        int info = 0;
        const int nb = kBlock, zero = 0;
        descinit_(desc_, &n, &n, &nb, &nb, &zero, &zero, &g_->blacs, &lld_, &info);
        if (info != 0) throw std::runtime_error("the layout of the distributed matrix was refused");
    }

    // One buffer serves all blocks: a view holds good only until the next call, and block_done()
    // must follow before another block is asked for. The buffer is not cleared in between.
    BlockView block(int b) override {
        buf_.resize(static_cast<std::size_t>(rows()) * static_cast<std::size_t>(columns_in(b)));
        return BlockView{buf_.data(), rows(), first_column(b), columns_in(b)};
    }
    // Call this only for a block that fills() accepts. Block numbers start at 1: with three grid
    // columns, blocks 4, 5 and 6 all map to local column 64, each on a different grid column, so a
    // foreign block would overwrite this rank's own.
    void block_done(int b) override {
        // The rows of this grid row go to their places in the local array.
        const int lc0 = ((b - 1) / g_->pcol) * kBlock;
        const int n = rows();
        for (int c = 0; c < columns_in(b); ++c) {
            const cplx* col = buf_.data() + static_cast<std::size_t>(c) * n;
            cplx* dst = a_.data() + static_cast<std::size_t>(lc0 + c) * lld_;
            // With n = 200, two grid rows and myrow = 1, rb takes the values 1 and 3: rows 64 to
            // 127 go to local row 0, and the short block of rows 192 to 199 goes to local row 64.
            for (int rb = g_->myrow; rb * kBlock < n; rb += g_->prow) {
                const int r0 = rb * kBlock, len = std::min(kBlock, n - r0);
                std::copy_n(col + r0, len, dst + (rb / g_->prow) * kBlock);
            }
        }
    }
    // The data pointer is null because no rank has the full matrix; only the dimensions may be
    // used.
    BlockView whole() const override { return BlockView{nullptr, rows(), 1, columns()}; }
    long held() const override { return static_cast<long>(lld_) * locc_; }
    // (A step all ranks take together: every rank allocates its share.)
    std::unique_ptr<MatrixStore> fresh() const override { return std::make_unique<DistributedStore>(g_, rows()); }

    bool fills(int b) const override { return (b - 1) % g_->pcol == g_->mycol; }
    // Row numbers start at 1 here: with two grid rows, rows 1 to 64 belong to grid row 0 and row
    // 65 to grid row 1.
    bool keeps_row(long r) const override { return ((r - 1) / kBlock) % g_->prow == g_->myrow; }
    bool spread() const override { return true; }

    // Every rank must call this, even with no notes. Rank 0 ends with the notes of all ranks in
    // rank order, the others with an empty list.
    void gather_notes(std::vector<FillNote>& notes) override {
        g_->check();
        const MPI_Comm comm = comm_of(g_->ctx);
        const int np = g_->ctx.size();
        int mine = static_cast<int>(notes.size());
        std::vector<int> counts(static_cast<std::size_t>(np)), offs(static_cast<std::size_t>(np) + 1, 0);
        MPI_Gather(&mine, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, comm);
        // Only rank 0 receives the counts. Elsewhere they stay 0, so the receive arrays below are
        // empty.
        for (int q = 0; q < np; ++q) offs[q + 1] = offs[q] + counts[q];
        std::vector<long> keys(static_cast<std::size_t>(offs[np])), k(notes.size());
        std::vector<double> zs(static_cast<std::size_t>(offs[np])), z(notes.size());
        std::vector<int> kinds(static_cast<std::size_t>(offs[np])), t(notes.size());
        for (std::size_t i = 0; i < notes.size(); ++i) {
            k[i] = notes[i].key;
            z[i] = notes[i].value;
            t[i] = notes[i].kind;
        }
        MPI_Gatherv(k.data(), mine, MPI_LONG, keys.data(), counts.data(), offs.data(), MPI_LONG, 0, comm);
        MPI_Gatherv(z.data(), mine, MPI_DOUBLE, zs.data(), counts.data(), offs.data(), MPI_DOUBLE, 0, comm);
        MPI_Gatherv(t.data(), mine, MPI_INT, kinds.data(), counts.data(), offs.data(), MPI_INT, 0, comm);
        // Rank 0's own notes come back in the gathered arrays, so keeping the old list would
        // double them.
        notes.clear();
        g_->done();
        if (!g_->ctx.lead()) return;
        for (std::size_t i = 0; i < keys.size(); ++i) notes.push_back({keys[i], zs[i], kinds[i]});
    }

    Grid& grid() const { return *g_; }
    cplx* local() { return a_.data(); }
    const cplx* local() const { return a_.data(); }
    const int* desc() const { return desc_; }
    int local_rows() const { return locr_; }
    int local_cols() const { return locc_; }
    long lld() const { return lld_; }

private:
    // Declared before the sizes because their initializers read the grid through it.
    std::shared_ptr<Grid> g_;
    int locr_, locc_, lld_;
    int desc_[9] = {};
    std::vector<cplx> a_;    // the local blocks, column-major, leading dimension lld_
    std::vector<cplx> buf_;  // one column block of the fill, all rows
};

// The factors stay in the store and the pivots in this object, so solve() needs the same pair that
// factor() was called with.
class DistributedLU final : public Factorization {
public:
    // Overwrites the store with its factors. The caller's pivot array is left untouched, as the
    // pivots are spread over the ranks like the rows; a store of another kind makes the cast
    // throw.
    void factor(MatrixStore& s, int n, int nmat, int* /*ip*/, Report& rpt) override {
        DistributedStore& st = dynamic_cast<DistributedStore&>(s);
        Grid& g = st.grid();
        if (nmat != 1 || n != st.rows()) throw std::logic_error("a distributed matrix holds one mode");
        g.check();
        // ScaLAPACK asks for one block of pivot entries beyond the local rows.
        ipiv_.assign(static_cast<std::size_t>(st.local_rows()) + kBlock, 0);
        int info = 0;
        const int one = 1;
        {
            // ScaLAPACK calls the BLAS from this thread, outside every
            // parallel region: the library may use the rank's threads.
            const BlasOnAllThreads all(omp_get_max_threads());
            pzgetrf_(&n, &n, st.local(), &one, &one, st.desc(), ipiv_.data(), &info);
        }
        // For a fault in an array argument the number combines argument and entry: 602 means entry
        // 2 of argument 6, the descriptor. A positive info is a zero pivot and is dealt with after
        // the gathering.
        if (info < 0) throw std::runtime_error("pzgetrf refused argument " + std::to_string(-info));

        // Pivots with a squared magnitude below 1e-10 are reported in order,
        // as the one-process elimination does: the diagonal of U, gathered
        // from the ranks that hold it.
        std::vector<double> small;  // (index, squared magnitude) pairs
        const MPI_Comm comm = comm_of(g.ctx);
        for (int lc = 0; lc < st.local_cols(); ++lc) {
            // With three grid columns, mycol = 1 and lc = 70, this is (1 * 3 + 1) * 64 + 6 = 262,
            // in global block 4. With two grid rows, the diagonal of that block lies in grid row
            // 0, at local row 2 * 64 + 6 = 134.
            const int gc = ((lc / kBlock) * g.pcol + g.mycol) * kBlock + lc % kBlock;  // 0-based
            if (((gc / kBlock) % g.prow) != g.myrow) continue;
            const int lr = (gc / kBlock / g.prow) * kBlock + gc % kBlock;
            const cplx u = st.local()[lr + static_cast<std::size_t>(lc) * st.lld()];
            const double m2 = u.real() * u.real() + u.imag() * u.imag();
            if (m2 < 1.0e-10) {
                // The index travels as a double so that one message carries both values; an int
                // fits in it exactly.
                small.push_back(gc + 1);
                small.push_back(m2);
            }
        }
        const int np = g.ctx.size();
        int mine = static_cast<int>(small.size());
        std::vector<int> counts(static_cast<std::size_t>(np)), offs(static_cast<std::size_t>(np) + 1, 0);
        // All ranks get the list, not just rank 0, so that all of them stop at the same zero
        // pivot.
        MPI_Allgather(&mine, 1, MPI_INT, counts.data(), 1, MPI_INT, comm);
        for (int q = 0; q < np; ++q) offs[q + 1] = offs[q] + counts[q];
        std::vector<double> all(static_cast<std::size_t>(offs[np]));
        MPI_Allgatherv(small.data(), mine, MPI_DOUBLE, all.data(), counts.data(), offs.data(), MPI_DOUBLE, comm);
        // The step ends before anything can throw Fatal: a rank that stops inside a step ends the
        // whole run with MPI_Abort.
        g.done();
        std::vector<std::pair<int, double>> piv;
        for (std::size_t i = 0; i + 1 < all.size(); i += 2) piv.emplace_back(static_cast<int>(all[i]), all[i + 1]);
        // Each rank's pivots are in order but those of different ranks interleave, so the joined
        // list is sorted by index.
        std::sort(piv.begin(), piv.end());
        for (const auto& [r, m2] : piv) {
            rpt.put(R"L(" ", "PIVOT(", I3, ")=", 1P, E16.8)L", r, m2);
            if (m2 == 0.0) {
                rpt.put(R"L(" ERROR - THE MATRIX IS SINGULAR: PIVOT", I5, " IS EXACTLY ZERO")L", r);
                throw Fatal{};
            }
        }
        if (info > 0) {
            rpt.put(R"L(" ERROR - THE MATRIX IS SINGULAR: PIVOT", I5, " IS EXACTLY ZERO")L", info);
            throw Fatal{};
        }
    }

    // On every rank b is first overwritten with rank 0's right-hand sides and then with the full
    // solution. All ranks must pass the same n, m and nrh, because the early return below skips
    // the check that the others would wait in.
    void solve(const MatrixStore& s, int n, int m, const int* /*ip*/, cplx* b, long ldb, int nrh) override {
        const DistributedStore& st = dynamic_cast<const DistributedStore&>(s);
        Grid& g = st.grid();
        if (m != 0 || nrh <= 0) return;
        g.check();
        const MPI_Comm comm = comm_of(g.ctx);
        // Every rank solves for the right-hand sides of rank 0.
        for (int h = 0; h < nrh; ++h) MPI_Bcast(b + h * ldb, n, MPI_CXX_DOUBLE_COMPLEX, 0, comm);

        // The right-hand sides in the rows of the matrix, all of them in grid
        // column 0 (one column block of nrh columns).
        const int locr = st.local_rows();
        const int lld = std::max(1, locr);
        const bool holder = g.mycol == 0;
        std::vector<cplx> bl(static_cast<std::size_t>(lld) * nrh);
        // The inverse of the row layout: with two grid rows, myrow = 1 and lr = 70, the global row
        // is (1 * 2 + 1) * 64 + 6 = 198.
        auto each_row = [&](auto&& f) {  // f(local row, global row), 0-based
            for (int lr = 0; lr < locr; ++lr) f(lr, ((lr / kBlock) * g.prow + g.myrow) * kBlock + lr % kBlock);
        };
        if (holder)
            for (int h = 0; h < nrh; ++h)
                each_row([&](int lr, int gr) { bl[lr + static_cast<std::size_t>(h) * lld] = b[gr + h * ldb]; });
        int descb[9], info = 0;
        const int nb = kBlock, zero = 0, one = 1;
        // A column block of nrh puts every right-hand side in grid column 0, while the row block
        // stays kBlock so that each row lies in the same grid row as in the matrix.
        descinit_(descb, &n, &nrh, &nb, &nrh, &zero, &zero, &g.blacs, &lld, &info);
        if (info != 0) throw std::runtime_error("the layout of the right-hand sides was refused");
        {
            const BlasOnAllThreads all(omp_get_max_threads());
            // "T" is the plain transpose; "C" would also conjugate the complex entries. Ranks
            // outside grid column 0 take part too, since they hold pieces of the factors.
            pzgetrs_("T", &n, &nrh, st.local(), &one, &one, st.desc(), ipiv_.data(), bl.data(), &one, &one, descb,
                     &info);
        }
        if (info != 0) throw std::runtime_error("pzgetrs refused argument " + std::to_string(-info));

        // The solution back to every rank: grid column 0 sends its rows.
        const int np = g.ctx.size();
        std::vector<cplx> mine;
        // Packed with locr rows per column, not lld, so a rank without rows sends nothing; the
        // unpacking below steps by the same count.
        if (holder)
            for (int h = 0; h < nrh; ++h)
                each_row([&](int lr, int) { mine.push_back(bl[lr + static_cast<std::size_t>(h) * lld]); });
        const int cnt = static_cast<int>(mine.size());
        std::vector<int> counts(static_cast<std::size_t>(np)), offs(static_cast<std::size_t>(np) + 1, 0);
        MPI_Allgather(&cnt, 1, MPI_INT, counts.data(), 1, MPI_INT, comm);
        for (int q = 0; q < np; ++q) offs[q + 1] = offs[q] + counts[q];
        std::vector<cplx> all(static_cast<std::size_t>(offs[np]));
        MPI_Allgatherv(mine.data(), cnt, MPI_CXX_DOUBLE_COMPLEX, all.data(), counts.data(), offs.data(),
                       MPI_CXX_DOUBLE_COMPLEX, comm);
        // In a 2 x 3 grid only ranks 0 and 3 have sent anything. Their local rows are put back at
        // the global places given by the formula of each_row, with pr in place of myrow.
        for (int pr = 0; pr < g.prow; ++pr) {
            const int q = pr * g.pcol;  // the rank in grid row pr, column 0
            const int rows = Grid::local(n, pr, g.prow);
            const cplx* from = all.data() + offs[q];
            for (int h = 0; h < nrh; ++h)
                for (int lr = 0; lr < rows; ++lr)
                    b[((lr / kBlock) * g.prow + pr) * kBlock + lr % kBlock + h * ldb] =
                        from[lr + static_cast<std::size_t>(h) * rows];
        }
        g.done();
    }

    std::unique_ptr<Factorization> fresh() const override { return std::make_unique<DistributedLU>(); }

private:
    // Pivots of the local rows from the last factor(), needed unchanged by each solve().
    std::vector<int> ipiv_;
};

}  // namespace

Distributed make_distributed(Context& ctx, Report& rpt, int n) {
    // Creating the grid involves all ranks at once, so a rank that has already stopped must be
    // found out first.
    check(ctx, rpt);
    auto g = std::make_shared<Grid>(ctx, rpt);
    // The step is closed before the allocation, so a rank that runs out of memory there can still
    // tell the others at the next check.
    ctx.step_done();
    Distributed d;
    d.store = std::make_unique<DistributedStore>(g, n);
    d.lu = std::make_unique<DistributedLU>();
    // Every rank holds its share before any of them starts the fill: a rank
    // that could not allocate its share stops the run here.
    check(ctx, rpt);
    ctx.step_done();
    return d;
}

#endif

}  // namespace zuv::parallel
