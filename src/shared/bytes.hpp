// Little-endian binary records, independent of the byte order of the
// machine: the Sommerfeld grid file and the NGF file are written and read
// with these, so a file made on one machine reads the same on another.
#pragma once

#include <bit>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zuv {

// Reads values one after another from a record held in memory.
struct LeReader {
    const unsigned char* p;
    std::uint64_t u(int n) {
        std::uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
        p += n;
        return v;
    }
    int i32() { return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(u(4)))); }
    double f64() { return std::bit_cast<double>(u(8)); }
    float f32() { return std::bit_cast<float>(static_cast<std::uint32_t>(u(4))); }
    std::complex<double> c() {
        const double re = f64();
        return {re, f64()};
    }
    std::string text(std::size_t n) {
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        return s;
    }
};

// Appends values to a record (`Buffer`: std::string or a vector of bytes).
template <typename Buffer>
struct LeWriter {
    Buffer b;
    void u(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<typename Buffer::value_type>((v >> (8 * i)) & 0xff));
    }
    void i32(int v) { u(static_cast<std::uint32_t>(v), 4); }
    void f64(double v) { u(std::bit_cast<std::uint64_t>(v), 8); }
    void f32(float v) { u(std::bit_cast<std::uint32_t>(v), 4); }
    void c(const std::complex<double>& v) {
        f64(v.real());
        f64(v.imag());
    }
    void text(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
};

}  // namespace zuv
