// Matrices on scratch files: the factorization after the fill and the
// solution mode by mode.
//
// Without symmetry (MATMODE 3) the filled column blocks on unit 11 are
// factored out of core as they stand.  With symmetry the fill has combined
// every block into the NCELL mode matrices, which lie one under another in
// the rows of each column; each mode matrix is gathered from all blocks,
// one column record of NEQCELL values at a time, onto unit 12.  When one
// mode matrix fits in memory (MATMODE 4) it is read back, factored in
// memory (by the in-memory algorithm of the program, blocked for the large
// ones) and written to unit 13 as one record; otherwise (MATMODE 5) it is
// re-blocked onto unit 11 and all modes are factored out of core together.
#include "solver/filemodes.hpp"

#include <algorithm>

#include "solver/factor.hpp"
#include "solver/outcore.hpp"

namespace zuv::solver {

namespace {

constexpr int kGatherEof = 602;

void factor_on_files(Run& run, cplx* cm, int* ip, int np, int nrow) {
    Matpar& mp = run.matpar;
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
            default_lu().factor(np, cm, np, ip + static_cast<long>(m - 1) * np, run.rpt);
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

}  // namespace

FileStore::FileStore(Run& run, int nrow, int ncol, int blkcols, long buffer)
    : MatrixStore(nrow, ncol, blkcols), run_(run), buf_(static_cast<std::size_t>(std::max(buffer, 1L))) {}

BlockView FileStore::block(int b) {
    if (b == 1) run_.scratch.unit(11).rewind();  // a new fill starts the file again
    return BlockView{buf_.data(), rows(), first_column(b), columns_in(b)};
}

void FileStore::block_done(int) { blckot(run_, buf_.data(), 11, static_cast<long>(rows()) * block_width()); }

void FileLU::factor(MatrixStore& store, int n, int nmat, int* ip, Report&) {
    factor_on_files(run_, static_cast<FileStore&>(store).buffer(), ip, n, n * nmat);
}

void FileLU::solve(const MatrixStore& store, int n, int m, const int* ip, cplx* b, long ldb, int nrh) {
    cplx* cm = const_cast<FileStore&>(static_cast<const FileStore&>(store)).buffer();
    if (m == 0) {
        run_.scratch.unit(f1_).rewind();
        run_.scratch.unit(f2_).rewind();
    }
    const long ia = static_cast<long>(m) * n;
    if (run_.matpar.MATMODE == 4) {
        int neof = 121;
        blckin(run_, cm, f1_, static_cast<long>(n) * n, 1, neof);
        default_lu().solve(n, cm, n, ip + ia, b, ldb, nrh, run_.scratm.D.data());
    } else {
        ltsolv(run_, cm, n, ip + ia, b, static_cast<int>(ldb), nrh, f1_, f2_);
    }
}

std::unique_ptr<MatrixStore> make_file_store(Run& run, int nrow, int ncol) {
    const Matpar& mp = run.matpar;
    const int np = ncol;
    long buffer = static_cast<long>(nrow) * mp.BLKCOLS;  // a filled block
    if (mp.MATMODE == 4) buffer = std::max(buffer, static_cast<long>(np) * np);
    else buffer = std::max(buffer, 2L * mp.SYMCOLS * (mp.MATMODE == 3 ? nrow : np));  // a block pair
    return std::make_unique<FileStore>(run, nrow, ncol, mp.BLKCOLS, buffer);
}

std::unique_ptr<Factorization> make_file_factorization(Run& run, int f1, int f2) {
    return std::make_unique<FileLU>(run, f1, f2);
}

}  // namespace zuv::solver
