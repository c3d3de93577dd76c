#include "shared/binfile.hpp"

#include "shared/fatal.hpp"
#include "shared/safefile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <vector>

namespace zuv {

namespace {

// The longest payload one signed marker can describe. A longer record is split: 3000000000 bytes
// become subrecords with the markers -2147483647 and 852516353, the minus sign meaning that more
// follows.
constexpr std::int64_t kMaxSub = std::numeric_limits<std::int32_t>::max();

// A large payload is read in pieces on all the threads: a scratch file
// lives mostly in the page cache, where a read is a memory copy by the
// kernel, and one thread copies at a fraction of what the memory can do.
// (Writes to one file are taken one at a time by the file system anyway.)
constexpr std::int64_t kPiece = std::int64_t{4} << 20;
constexpr std::int64_t kSpreadFrom = 4 * kPiece;

// Reads n bytes of the file at `at` into p on the calling thread; 0, or the
// errno of the failure (EIO for a short read).
int read_bytes(int fd, char* p, std::int64_t n, std::int64_t at) {
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, static_cast<std::size_t>(n), at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return r < 0 ? errno : EIO;
        p += r;
        at += r;
        n -= r;
    }
    return 0;
}

// The same for a payload, in pieces over the threads when it is large.
int read_payload(int fd, char* p, std::int64_t n, std::int64_t at) {
    if (n < kSpreadFrom) return read_bytes(fd, p, n, at);
    const std::int64_t pieces = (n + kPiece - 1) / kPiece;
    int failed = 0;
#pragma omp parallel for schedule(static)
    for (std::int64_t k = 0; k < pieces; ++k) {
        const std::int64_t off = k * kPiece;
        const int e = read_bytes(fd, p + off, std::min(kPiece, n - off), at + off);
        if (e != 0) {
#pragma omp atomic write
            failed = e;
        }
    }
    return failed;
}

// Shifting an unsigned value gives the same bytes on any host and is well defined for negative
// markers: -2 is stored as FE FF FF FF.
void put_le32(unsigned char* b, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(u >> (8 * i));
}
std::int32_t get_le32(const unsigned char* b) {
    std::uint32_t u = 0;
    for (int i = 3; i >= 0; --i) u = (u << 8) | b[i];
    return static_cast<std::int32_t>(u);
}

std::int64_t file_size(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

// An unlinked file in the temporary directory: O_TMPFILE where the file
// system has it, else a named file removed right after it is opened.
// TMPDIR as given (a directory that cannot take the files is then said to
// be so, rather than another one used in its place), else the system's.
std::string temp_directory() {
    if (const char* t = std::getenv("TMPDIR"); t != nullptr && *t != '\0') return t;
    try {
        return std::filesystem::temp_directory_path().string();
    } catch (const std::exception&) {
        return "/tmp";
    }
}

int anonymous_file() {
    const std::string dir = temp_directory();
#ifdef O_TMPFILE
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
#endif
    std::string name = dir + "/zuv2d-scratch-XXXXXX";
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    int fd2 = ::mkstemp(buf.data());
    if (fd2 < 0) return -1;
    ::unlink(buf.data());
    return fd2;
}

}  // namespace

RecordFile::~RecordFile() {
    if (fd_ >= 0) ::close(fd_);
}

RecordFile::RecordFile(RecordFile&& o) noexcept
    : fd_(o.fd_), pos_(o.pos_), size_(o.size_), anonymous_(o.anonymous_) {
    // The source becomes a closed file, so its destructor does not close the descriptor now owned
    // here.
    o.fd_ = -1;
}

RecordFile& RecordFile::operator=(RecordFile&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        pos_ = o.pos_;
        size_ = o.size_;
        anonymous_ = o.anonymous_;
        o.fd_ = -1;
    }
    return *this;
}

RecordFile RecordFile::scratch() {
    const int fd = anonymous_file();
    if (fd < 0) throw ScratchFailed(temp_directory(), std::string("it cannot be created: ") + std::strerror(errno));
    return RecordFile(fd, 0, true);
}

RecordFile RecordFile::open_read(const std::string& path, std::string* why) {
    std::string reason;
    const int fd = open_regular_for_reading(path, reason);
    if (why) *why = reason;
    if (fd < 0) return RecordFile();
    return RecordFile(fd, file_size(fd));
}

RecordFile RecordFile::over(int fd) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return RecordFile();
    return RecordFile(own, file_size(own));
}

RecordFile RecordFile::open_write(const std::string& path, bool replace) {
    // Without `replace` an existing file makes the open fail, and the caller gets a closed object.
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) return RecordFile();
    return RecordFile(fd, file_size(fd));
}

void RecordFile::fail(const char* doing, int err) const {
    if (anonymous_) throw ScratchFailed(temp_directory(), std::string(doing) + " failed: " + std::strerror(err));
    throw std::runtime_error(std::strerror(err));  // the caller names the file and what it was doing
}

void RecordFile::write_all(const void* p, std::size_t n, std::int64_t at) {
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        const ssize_t w = ::pwrite(fd_, c, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) fail("writing", w < 0 ? errno : ENOSPC);
        c += w;
        at += w;
        n -= static_cast<std::size_t>(w);
    }
}

void RecordFile::write(const void* data, std::size_t n) {
    put_record(data, n);
    if (size_ > pos_ && !anonymous_ && ::ftruncate(fd_, pos_) != 0) fail("cutting", errno);
    size_ = pos_;
}

void RecordFile::place(std::int64_t at, const void* data, std::size_t n) {
    pos_ = at;
    put_record(data, n);
    size_ = std::max(size_, pos_);
}

void RecordFile::put_record(const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    std::int64_t left = static_cast<std::int64_t>(n);
    do {
        const std::int64_t sub = std::min(left, kMaxSub);
        const bool last = sub == left;
        unsigned char m[4];
        put_le32(m, static_cast<std::int32_t>(last ? sub : -sub));
        write_all(m, 4, pos_);
        if (sub > 0) write_all(p, static_cast<std::size_t>(sub), pos_ + 4);
        write_all(m, 4, pos_ + 4 + sub);
        pos_ += sub + 8;
        p += sub;
        left -= sub;
    } while (left > 0);
}

bool RecordFile::read_marker(std::int64_t at, std::int32_t& v) const {
    if (at < 0 || at + 4 > size_) return false;
    unsigned char b[4];
    std::size_t got = 0;
    while (got < 4) {
        const ssize_t r = ::pread(fd_, b + got, 4 - got, at + static_cast<std::int64_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    v = get_le32(b);
    return true;
}

RecordFile::Status RecordFile::read(void* data, std::size_t cap, std::size_t& len) {
    len = 0;
    if (fd_ < 0) return Status::Bad;
    if (pos_ >= size_) return Status::End;
    char* out = static_cast<char*>(data);
    std::int64_t at = pos_;
    for (;;) {
        std::int32_t m = 0, t = 0;
        if (!read_marker(at, m) || m == std::numeric_limits<std::int32_t>::min()) return Status::Bad;
        const std::int64_t sub = m < 0 ? -static_cast<std::int64_t>(m) : m;
        if (at + 8 + sub > size_ || !read_marker(at + 4 + sub, t) || t != m) return Status::Bad;
        // payload: the part that fits the caller's buffer
        const std::int64_t room = static_cast<std::int64_t>(cap) - static_cast<std::int64_t>(len);
        std::int64_t take = std::min(sub, std::max<std::int64_t>(room, 0));
        if (take > 0 && read_payload(fd_, out + len, take, at + 4) != 0) return Status::Bad;
        len += static_cast<std::size_t>(sub);
        at += sub + 8;
        if (m >= 0) break;
        if (at >= size_) return Status::Bad;  // a continued record without its end
    }
    pos_ = at;
    return Status::Ok;
}

bool RecordFile::backspace() {
    if (fd_ < 0 || pos_ < 8) return false;
    std::int32_t t = 0, m = 0;
    if (!read_marker(pos_ - 4, t) || t < 0) return false;
    // For a 16-byte record ending at 24, the trailing marker is at 20 and the start is 24 - 8 - 16
    // = 0.
    std::int64_t start = pos_ - 8 - t;
    if (start < 0 || !read_marker(start, m) || m != t) return false;
    // earlier subrecords of the same record carry negative markers
    while (start >= 8) {
        std::int32_t prev = 0;
        // A marker that is not negative closes an earlier record, so the search stops there.
        if (!read_marker(start - 4, prev) || prev >= 0) break;
        const std::int64_t s = start - 8 + static_cast<std::int64_t>(prev);  // prev < 0
        if (s < 0) return false;
        start = s;
    }
    pos_ = start;
    return true;
}

void RecordFile::clear() {
    if (fd_ >= 0 && size_ > 0 && ::ftruncate(fd_, 0) != 0) fail("emptying", errno);
    size_ = 0;
    pos_ = 0;
}

}  // namespace zuv

namespace zuv {

// Opens the unit's scratch file on first use, so callers need no separate open; `exists` only
// looks and creates nothing.
RecordFile& ScratchUnits::unit(int u) {
    if (u < kFirst || u > kLast) throw std::logic_error("scratch unit " + std::to_string(u) + " does not exist");
    RecordFile& f = f_[u - kFirst];
    if (!f.open()) f = RecordFile::scratch();
    return f;
}

bool ScratchUnits::exists(int u) const { return u >= kFirst && u <= kLast && f_[u - kFirst].open(); }

}  // namespace zuv
