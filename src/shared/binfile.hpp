// Sequential binary record files: the scratch files of the out-of-core
// solver and the numerical Green's function file.
//
// A record is a run of bytes written in one call and read back in one call.
// On disk every record is framed by its length, a 4-byte little-endian
// integer before and after the payload (the framing Fortran sequential
// unformatted files commonly use), so that
//   - reading knows where a record ends and detects a file that ends inside
//     one (truncated, or not framed this way at all),
//   - backspacing over the record before the current position needs only
//     the length that ends it.
// A record longer than 2^31 - 1 bytes is stored as several subrecords; every
// subrecord but the last carries its length negated in both markers, so the
// reader and backspace join them again.
//
// Writing a record makes it the last one of the file: whatever stood after
// the current position is cut off, as on a sequential tape (in a scratch
// file only logically: the bytes stay, out of reach, to be written over).
//
// Scratch files are anonymous: they are created in the temporary directory
// (TMPDIR, else /tmp) and unlinked at once, so the operating system removes
// them when the program ends, however it ends (normal end, fatal stop, crash
// or kill).  Nothing of them is left in any directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zuv {

class RecordFile {
public:
    enum class Mode { Scratch, Read, Write };
    enum class Status { Ok, End, Bad };  // a record; the end of the file; a broken frame

    RecordFile() = default;
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    RecordFile(RecordFile&& o) noexcept;
    RecordFile& operator=(RecordFile&& o) noexcept;

    // An anonymous scratch file (read and write).  Throws ScratchFailed
    // when no temporary file can be made.
    static RecordFile scratch();
    // An existing named regular file for reading; not open() when that
    // fails, with the reason in `why` when given.  A FIFO or device of that
    // name is refused without blocking on it.
    static RecordFile open_read(const std::string& path, std::string* why = nullptr);
    // The file open on `fd` (duplicated; the caller keeps its own), from its
    // start, for writing and reading.
    static RecordFile over(int fd);
    // A named file for writing.  With replace, an existing file is emptied;
    // without, the call fails (not open()) when the file exists already.
    static RecordFile open_write(const std::string& path, bool replace);

    bool open() const { return fd_ >= 0; }

    // Writes one record of n bytes at the current position; the file ends
    // after it.  Throws std::runtime_error (ScratchFailed for a scratch
    // file) when the disk refuses the write.
    void write(const void* data, std::size_t n);
    // Writes one record of n bytes at `at`, a record boundary, leaving the
    // records after it as they are: for a file of records of one length
    // written out of order (a copy in reversed order, slot by slot).  The
    // position is after it, the file ends after its last record.
    void place(std::int64_t at, const void* data, std::size_t n);
    // Reads the next record.  Ok: its length is `len`; min(len, cap) bytes
    // went to `data`, the rest of the record is skipped.  End: the position
    // is at the end of the file (nothing read).  Bad: the file ends inside a
    // record or its length markers do not match (nothing is trustworthy).
    Status read(void* data, std::size_t cap, std::size_t& len);
    void rewind() { pos_ = 0; }
    // Moves to a record boundary that position() gave earlier (and that a
    // later write has not cut off): the record there is read next.
    bool seek(std::int64_t pos) {
        if (pos < 0 || pos > size_) return false;
        pos_ = pos;
        return true;
    }
    // Moves back over the record before the current position; false (and
    // no move) at the start of the file or on a broken frame.
    bool backspace();
    // Makes the file empty (for a unit that starts a new use).
    void clear();

    std::int64_t position() const { return pos_; }
    std::int64_t size() const { return size_; }

private:
    explicit RecordFile(int fd, std::int64_t size, bool anonymous = false)
        : fd_(fd), size_(size), anonymous_(anonymous) {}
    bool read_marker(std::int64_t at, std::int32_t& v) const;
    void write_all(const void* p, std::size_t n, std::int64_t at);
    // The record at the current position, the position after it.
    void put_record(const void* data, std::size_t n);
    [[noreturn]] void fail(const char* doing, int err) const;

    int fd_ = -1;
    std::int64_t pos_ = 0;   // byte position of the next record
    std::int64_t size_ = 0;  // bytes in the file
    // An anonymous scratch file keeps the bytes after its end: nothing
    // reads there (every read stops at size_), and the next pass writes
    // over them in place rather than into freshly allocated pages.
    bool anonymous_ = false;
};

}  // namespace zuv

namespace zuv {

// The scratch units of one run, by number (11 to 18).  A unit comes into
// existence, empty, the first time it is used and stays for the rest of the
// run; all of them vanish with the process.
class ScratchUnits {
public:
    static constexpr int kFirst = 11, kLast = 18;
    RecordFile& unit(int u);
    // True when unit u has been created in this run.
    bool exists(int u) const;

private:
    RecordFile f_[kLast - kFirst + 1];
};

}  // namespace zuv
