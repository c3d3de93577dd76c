// 1-based tables.
//
// Every per-segment quantity of the structure lives in a table indexed from 1,
// so that code reads the way the formulas are written: segment i, patch
// position NDIM + 1 - p, matrix element (i, j).  Storage is a contiguous
// std::vector; Table owns it.  Bounds are checked when NDEBUG is not defined.
//
// A Table<float> is a single-precision table: assigning a double rounds it to
// float, reading widens it again, which is exactly the behaviour wanted for the
// tables the program keeps in single precision (SALP, load values, the saved
// geometry).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zuv {

template <class T>
class Table {
public:
    Table() = default;
    explicit Table(long n, const T& init = T{}) { resize(n, init); }

    // Discards the old contents; every element becomes `init`.
    void resize(long n, const T& init = T{}) {
        v_.assign(n > 0 ? static_cast<std::size_t>(n) : 0u, init);
    }
    void fill(const T& value) { v_.assign(v_.size(), value); }
    void clear() { v_.clear(); v_.shrink_to_fit(); }

    T& operator()(long i) { check(i); return v_[static_cast<std::size_t>(i - 1)]; }
    const T& operator()(long i) const { check(i); return v_[static_cast<std::size_t>(i - 1)]; }

    long size() const { return static_cast<long>(v_.size()); }
    bool empty() const { return v_.empty(); }
    T* data() { return v_.data(); }
    const T* data() const { return v_.data(); }
    // Pointer to element i (1-based); used for views into a part of the table.
    T* at(long i) { return v_.data() + (i - 1); }
    const T* at(long i) const { return v_.data() + (i - 1); }

    auto begin() { return v_.begin(); }
    auto end() { return v_.end(); }
    auto begin() const { return v_.begin(); }
    auto end() const { return v_.end(); }

private:
    void check([[maybe_unused]] long i) const {
#ifndef NDEBUG
        if (i < 1 || i > static_cast<long>(v_.size())) {
            std::fprintf(stderr, "table index %ld outside 1..%zu\n", i, v_.size());
            std::abort();
        }
#endif
    }
    std::vector<T> v_;
};

// A table of fixed capacity N (for the small lists of sources, networks and
// ports), 1-based like Table.
template <class T, int N>
class Fixed {
public:
    T& operator()(int i) { check(i); return v_[i - 1]; }
    const T& operator()(int i) const { check(i); return v_[i - 1]; }
    static constexpr int capacity() { return N; }
    T* data() { return v_; }
    const T* data() const { return v_; }
    void fill(const T& x) { for (auto& e : v_) e = x; }

private:
    void check([[maybe_unused]] int i) const {
#ifndef NDEBUG
        if (i < 1 || i > N) {
            std::fprintf(stderr, "fixed table index %d outside 1..%d\n", i, N);
            std::abort();
        }
#endif
    }
    T v_[N]{};
};

// A non-owning column-major view of a matrix with 1-based indices and a leading
// dimension.  The storage it points to must outlive the view; views are made
// on the fly from the matrix store and never kept across a resize of it.
template <class T>
class MatView {
public:
    MatView() = default;
    MatView(T* base, long ld) : p_(base), ld_(ld) {}
    T& operator()(long i, long j) const { return p_[(i - 1) + (j - 1) * ld_]; }
    T* col(long j) const { return p_ + (j - 1) * ld_; }
    long ld() const { return ld_; }
    T* data() const { return p_; }

private:
    T* p_ = nullptr;
    long ld_ = 0;
};

}  // namespace zuv
