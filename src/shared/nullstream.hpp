// An output stream that accepts everything and keeps nothing (the report,
// console and plot file of a process that writes nothing).
#pragma once

#include <ostream>
#include <streambuf>

namespace zuv {

class NullStream : public std::ostream {
public:
    NullStream() : std::ostream(&buf_) {}

private:
    struct Buf : std::streambuf {
        int overflow(int c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    } buf_;
};

}  // namespace zuv
