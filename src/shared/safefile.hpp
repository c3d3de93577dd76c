// Files that appear whole or not at all, and side files read without
// trusting what stands under their name.
//
// A file the program writes for others (the NGF file, the plot file, the
// HTML page, Touchstone and CSV files, a Sommerfeld grid) is first written to
// a temporary file in the directory of its target and given the target's name
// only when it is complete:
//   - the temporary file has no name at all where the file system offers
//     O_TMPFILE; elsewhere a name of its own made with O_CREAT | O_EXCL |
//     O_NOFOLLOW (never an existing file or a planted symbolic link), which
//     is removed again on SIGINT, SIGTERM and SIGHUP (install_temp_cleanup);
//   - publishing links the file in when the target does not exist, and
//     otherwise swaps it with the target in one step (renameat2 with
//     RENAME_EXCHANGE) and looks at what came out: when that may not be
//     replaced (not a regular file, a file the run itself reads or writes,
//     or whatever the caller's own test refuses) the two are swapped back.
//     No window exists in which another file could be written through the
//     target's name, and runs that publish the same name at once leave the
//     file of one of them, whole.
// Where the file system has no RENAME_EXCHANGE the target is examined just
// before an ordinary rename.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuv {

// A file could not be staged, written or published; what() says why, in
// words that follow the file's name.
struct FileRefused : std::runtime_error {
    explicit FileRefused(const std::string& why, bool exists = false) : std::runtime_error(why), existed(exists) {}
    bool existed;  // the target exists and nothing was allowed to replace it
};

// The same file (device and inode) as the one `path` names now; false when
// `path` names nothing.
bool same_file(const struct stat& st, const std::string& path);

// The files that some names stand for, taken when made: a test against them
// still knows a file after a swap has moved its name to another.
class KnownFiles {
public:
    explicit KnownFiles(const std::vector<std::string>& names);
    // The name among them that stood for the file `st`, or "".
    std::string name_of(const struct stat& st) const;

private:
    struct Id {
        dev_t dev;
        ino_t ino;
        std::string name;
    };
    std::vector<Id> ids_;
};

// Whether the entry `st` now at a target may be replaced: "" when it may,
// else the reason it may not.  `path` names the entry where it can be opened
// (its own temporary name after a swap).
using MayReplace = std::function<std::string(const std::string& path, const struct stat& st)>;

// The common rule: only a regular file may be replaced, and none of the
// files `keep` (the files the run itself reads or writes).
MayReplace regular_file_except(std::vector<std::string> keep);

class StagedFile {
public:
    // A new, empty temporary file in the directory of `target`.  Throws
    // FileRefused when the directory cannot take one.
    explicit StagedFile(std::string target);
    ~StagedFile();  // a file never published is removed
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    int fd() const { return fd_; }
    const std::string& target() const { return target_; }
    // Writes all of `n` bytes at the end; throws FileRefused (with errno's
    // text) when the disk refuses them.
    void write(const void* data, std::size_t n);
    // Gives the complete file the target's name.  With `may` empty an
    // existing target is never replaced.  Throws FileRefused with the reason
    // when the target stays as it was.  With `durable` the file reaches the
    // disk first (fsync), so that not even a crash of the machine leaves a
    // short file under the name; the program's own files do without it (a
    // flush can wait seconds on a busy disk) and carry a checksum instead.
    void publish(const MayReplace& may, bool durable = false);

private:
    void name_it();  // gives an unnamed file a hidden name of its own
    std::string target_;
    std::string name_;  // the temporary name; empty while unnamed
    int fd_ = -1;
    int slot_ = -1;  // the cleanup slot that holds name_
};

// Writes `bytes` to `target` as one staged file.
void write_file_whole(const std::string& target, const std::string& bytes, const MayReplace& may);

// An output stream onto a staged file (for files written record by record).
class StagedStream : public std::ostream {
public:
    explicit StagedStream(std::string target);
    ~StagedStream() override;
    StagedFile& staged() { return *file_; }
    // Flushes what the stream holds and publishes the file; throws
    // FileRefused.
    void publish(const MayReplace& may);

private:
    struct Buf;
    std::unique_ptr<StagedFile> file_;
    std::unique_ptr<Buf> buf_;
};

// Opens a side file the run reads: without blocking on a FIFO or a device,
// and only when it is a regular file.  Returns the descriptor (blocking mode
// again), or -1 with the reason in `why`: it does not exist, cannot be read,
// is a directory, or is not a regular file.
int open_regular_for_reading(const std::string& path, std::string& why);

// Holds a name to be removed when SIGINT, SIGTERM or SIGHUP ends the
// process (with install_temp_cleanup), for as long as it lives.
class RemovedOnSignal {
public:
    explicit RemovedOnSignal(const std::string& name);
    ~RemovedOnSignal();
    RemovedOnSignal(const RemovedOnSignal&) = delete;
    RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

private:
    int slot_ = -1;
};

// Makes SIGINT, SIGTERM and SIGHUP remove the named temporary files of the
// process before it ends as the signal would end it.  For the program's own
// main (an embedding program keeps its own signal handling).
void install_temp_cleanup();

}  // namespace zuv
