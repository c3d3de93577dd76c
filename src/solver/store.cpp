// The in-memory matrix store.
#include "solver/store.hpp"

#include <cstdlib>
#include <new>

#include "solver/factor.hpp"

namespace zuv::solver {

namespace {
constexpr std::size_t kAlign = 64;  // a cache line: blocks of columns start on one
}

MemoryStore::MemoryStore(int nrow, int ncol, int blkcols) : MatrixStore(nrow, ncol, blkcols) {
    const std::size_t n = static_cast<std::size_t>(nrow > 0 ? nrow : 0) * static_cast<std::size_t>(ncol > 0 ? ncol : 0);
    if (n == 0) return;
    // Complex values are trivially copyable: the storage needs no
    // construction, and leaving it unwritten leaves it uncommitted.
    const std::size_t bytes = (n * sizeof(cplx) + kAlign - 1) / kAlign * kAlign;
    a_ = static_cast<cplx*>(std::aligned_alloc(kAlign, bytes));
    if (a_ == nullptr) throw std::bad_alloc();
}

MemoryStore::~MemoryStore() { std::free(a_); }

BlockView MemoryStore::block(int b) {
    const int first = first_column(b);
    return BlockView{a_ + static_cast<long>(first - 1) * rows(), rows(), first, columns_in(b)};
}

BlockView MemoryStore::whole() const { return BlockView{a_, rows(), 1, columns()}; }

std::unique_ptr<MatrixStore> make_store(const Matpar& mp, int nrow, int ncol) {
    if (mp.MATMODE != 1 && mp.MATMODE != 2) return nullptr;
    return std::make_unique<MemoryStore>(nrow, ncol, ncol);
}

std::unique_ptr<Factorization> make_factorization(const Matpar&) {
    return std::make_unique<InMemoryLU>(default_lu());
}

}  // namespace zuv::solver
