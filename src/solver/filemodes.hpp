// Matrices on scratch files (MATMODE 3, 4 and 5): the store that the fill
// writes its column blocks through, and the factorization and per-mode
// solution from the files.
#pragma once

#include <memory>
#include <vector>

#include "shared/matstore.hpp"
#include "shared/run.hpp"

namespace zuv::solver {

// The store of a matrix on scratch files.  It holds one buffer: the view of
// the block being filled, and afterwards the work space of the
// factorization (two blocks, or one mode matrix).  A finished block goes to
// scratch unit 11 as one record of full block width.  The run outlives it.
class FileStore final : public MatrixStore {
public:
    FileStore(Run& run, int nrow, int ncol, int blkcols, long buffer);
    BlockView block(int b) override;
    void block_done(int b) override;
    BlockView whole() const override { return BlockView{}; }
    long held() const override { return static_cast<long>(buf_.size()); }
    // A store of the same layout on the same scratch units (the run never
    // computes two of them at once: frequencies side by side are for
    // matrices in memory).
    std::unique_ptr<MatrixStore> fresh() const override {
        return std::make_unique<FileStore>(run_, rows(), columns(), block_width(), held());
    }
    cplx* buffer() { return buf_.data(); }

private:
    Run& run_;
    std::vector<cplx> buf_;
};

// Factorization of a matrix whose filled blocks are on unit 11: without
// symmetry out of core (factors on units 13 and 14); with symmetry each
// mode matrix is first gathered from the filled blocks, then factored in
// memory one at a time (MATMODE 4, factors on unit 13) or out of core
// (MATMODE 5).  The solution reads the factors from units f1 (forward
// blocks, or the mode matrices) and f2 (reversed blocks); a matrix read
// from an NGF file has both on unit 13.  Modes are solved in order, the
// first rewinding the files.
class FileLU final : public Factorization {
public:
    FileLU(Run& run, int f1, int f2) : run_(run), f1_(f1), f2_(f2) {}
    void factor(MatrixStore& store, int n, int nmat, int* ip, Report& rpt) override;
    void solve(const MatrixStore& store, int n, int m, const int* ip, cplx* b, long ldb, int nrh) override;
    std::unique_ptr<Factorization> fresh() const override { return std::make_unique<FileLU>(run_, f1_, f2_); }

private:
    Run& run_;
    int f1_, f2_;
};

// The store and factorization of the scratch-file layout in run.matpar, for
// a matrix of nrow rows (NEQ) and ncol filled columns (NEQCELL).
std::unique_ptr<MatrixStore> make_file_store(Run& run, int nrow, int ncol);
std::unique_ptr<Factorization> make_file_factorization(Run& run, int f1 = 13, int f2 = 14);

}  // namespace zuv::solver
