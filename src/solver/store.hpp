// The matrix store held in memory, and the choice of store and
// factorization for a storage layout.
#pragma once

#include <memory>

#include "shared/groups.hpp"
#include "shared/matstore.hpp"

namespace zuv::solver {

// All blocks in one allocation of rows x columns elements, column after
// column (leading dimension = rows), so that the whole matrix is one view.
// The memory is reserved but not written here: the pages are committed by
// the fill as it writes them (and so placed near the thread that fills them).
class MemoryStore final : public MatrixStore {
public:
    MemoryStore(int nrow, int ncol, int blkcols);
    ~MemoryStore() override;

    BlockView block(int b) override;
    void block_done(int) override {}
    BlockView whole() const override;
    long held() const override { return static_cast<long>(rows()) * columns(); }
    std::unique_ptr<MatrixStore> fresh() const override {
        return std::make_unique<MemoryStore>(rows(), columns(), block_width());
    }
    cplx* data() const { return a_; }

private:
    cplx* a_ = nullptr;
};

// The store for the layout in mp of a matrix of nrow rows (NEQ) and ncol
// filled columns (NEQCELL); none (nullptr) for the scratch-file layouts,
// which this build does not provide.
std::unique_ptr<MatrixStore> make_store(const Matpar& mp, int nrow, int ncol);
// The factorization for the layout in mp.
std::unique_ptr<Factorization> make_factorization(const Matpar& mp);

}  // namespace zuv::solver
