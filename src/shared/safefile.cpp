/*
 * Output is staged in a temporary file beside its target and then moved onto the target's name by
 * link, rename or exchange. A staged file moves from construction through writes to one publish
 * call; if that never succeeds, its destructor closes the descriptor and removes the temporary
 * name. The stream class puts a buffer in front of the same path and holds back write errors until
 * publishing. While a temporary file has a name, that name normally also sits in a fixed
 * process-wide table, which the signal handler walks. A separate function opens input files and
 * turns away what is not a regular file.
 */
#include "shared/safefile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <streambuf>

namespace zuv {

namespace {

// The named temporary files of the process, for the signal handler: the one
// piece of process-wide mutable state, because a handler can reach nothing
// else.  Each slot is claimed with a compare-and-swap and read by the handler
// only when complete (async-signal-safe: atomics and unlink only).
struct CleanupSlot {
    std::atomic<int> state{0};  // 0 free, 1 being written, 2 holds a name
    char name[4096] = {};
};
constexpr int kSlots = 32;
CleanupSlot g_slots[kSlots];

// The name is stored as an absolute path, so a later change of working directory does not mislead
// the handler. A result of -1 means the name is not registered, which callers accept.
int remember(const std::string& name) {
    std::string full = name;
    std::error_code ec;
    const auto abs = std::filesystem::absolute(name, ec);
    if (!ec) full = abs.string();
    // The array must also hold the terminating zero, so the longest path that fits has 4095
    // characters.
    if (full.size() >= sizeof CleanupSlot::name) return -1;
    for (int i = 0; i < kSlots; ++i) {
        // Reset on each turn, because a failed exchange overwrites it with the state it found.
        int expected = 0;
        if (!g_slots[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(g_slots[i].name, full.c_str(), full.size() + 1);
        // This store comes after the copy, so a handler that reads 2 finds a complete name.
        g_slots[i].state.store(2);
        return i;
    }
    return -1;  // more at once than the table holds: such a file is only not cleaned up on a signal
}

// Setting the slot to -1 makes a second call do nothing, so publish and the destructor can both
// call this without freeing a slot someone else has claimed since.
void forget(int& slot) {
    if (slot >= 0) g_slots[slot].state.store(0);
    slot = -1;
}

extern "C" void remove_temps_and_end(int sig) {
    for (CleanupSlot& s : g_slots)
        if (s.state.load() == 2) ::unlink(s.name);
    // With the default action back in place, the raised signal ends the process, and the parent
    // sees a death by that signal rather than a normal exit.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// "out/a.csv" gives "out", "a.csv" gives "." and "/a.csv" gives "/".
std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A hidden name beside `target` that no other process or thread makes.
std::string hidden_name(const std::string& target) {
    // The counter separates names made within one process and the process id separates processes.
    // For target "out/a.csv", process 41 and a first call, the name starts "out/.a.csv.41-0-".
    static std::atomic<unsigned> counter{0};
    const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::string dir = directory_of(target);
    return (dir == "." && target.find('/') == std::string::npos ? std::string() : dir + "/") + "." +
           base_of(target) + "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
           std::to_string(ticks % 1000003);
}

std::string errno_text(int e) { return std::strerror(e); }

// These errors mean that the kernel or file system lacks the operation, so callers turn to another
// method instead of giving up.
bool unsupported(int e) { return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP; }

}  // namespace

bool same_file(const struct stat& st, const std::string& path) {
    struct stat other {};
    return ::stat(path.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
}

KnownFiles::KnownFiles(const std::vector<std::string>& names) {
    for (const std::string& n : names) {
        struct stat st {};
        // Names that are empty or cannot be examined are dropped, so a file created later under
        // such a name is not recognised.
        if (!n.empty() && ::stat(n.c_str(), &st) == 0) ids_.push_back({st.st_dev, st.st_ino, n});
    }
}

std::string KnownFiles::name_of(const struct stat& st) const {
    for (const Id& id : ids_)
        if (id.dev == st.st_dev && id.ino == st.st_ino) return id.name;
    return {};
}

MayReplace regular_file_except(std::vector<std::string> keep) {
    return [known = KnownFiles(keep)](const std::string&, const struct stat& st) -> std::string {
        // publish passes the result of lstat, so a symbolic link is refused here even when it
        // points to a regular file.
        if (!S_ISREG(st.st_mode)) return "it exists and is not a regular file; it is left as it is";
        if (const std::string k = known.name_of(st); !k.empty()) return "it is " + k + ", a file of the run itself";
        return {};
    };
}

StagedFile::StagedFile(std::string target) : target_(std::move(target)) {
    const std::string dir = directory_of(target_);
#ifdef O_TMPFILE
    // an unnamed file is linked in through /proc/self/fd: without /proc, a name of its own
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0) return;
        // A kernel that does not know O_TMPFILE can answer EISDIR, as it sees an attempt to open a
        // directory for writing. That case goes on to the named file below; other errors, such as
        // a missing permission, end here.
        if (!unsupported(errno) && errno != EISDIR) throw FileRefused(errno_text(errno));
    }
#endif
    for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
        const std::string name = hidden_name(target_);
        fd_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            name_ = name;
            slot_ = remember(name_);
        } else if (errno != EEXIST) {
            throw FileRefused(errno_text(errno));
        }
    }
    if (fd_ < 0) throw FileRefused("no temporary name is free beside it");
}

StagedFile::~StagedFile() {
    if (fd_ >= 0) ::close(fd_);
    // The name is removed before its slot is released, so a signal between the two steps still
    // finds it. After a successful publish name_ is empty and nothing is unlinked.
    if (!name_.empty()) ::unlink(name_.c_str());
    forget(slot_);
}

void StagedFile::write(const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0 && errno == EINTR) continue;
        // A return of zero would otherwise loop forever, so it is reported as a full disk.
        if (w <= 0) throw FileRefused(errno_text(w < 0 ? errno : ENOSPC));
        // A write may take only part of the data: if 6 of 10 bytes go out, the next turn starts at
        // byte 6 with 4 left.
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

void StagedFile::name_it() {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int tries = 0; tries < 100; ++tries) {
        const std::string name = hidden_name(target_);
        // AT_SYMLINK_FOLLOW makes the link go to the open file behind the /proc entry, not to the
        // entry itself.
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            name_ = name;
            slot_ = remember(name_);
            return;
        }
        if (errno != EEXIST) throw FileRefused(errno_text(errno));
    }
    throw FileRefused("no temporary name is free beside it");
}

void StagedFile::publish(const MayReplace& may, bool durable) {
    // EINVAL means the descriptor does not support syncing, and is not treated as a failure.
    if (durable && ::fsync(fd_) != 0 && errno != EINVAL) throw FileRefused(errno_text(errno));
    const char* target = target_.c_str();
    auto done = [&] {
        forget(slot_);
        // An empty name_ keeps the destructor from unlinking a name this object no longer owns.
        name_.clear();
    };
    for (int attempt = 0; attempt < 8; ++attempt) {
        // 1. the target does not exist: the file takes its name, and nothing is replaced
        int rc;
        if (name_.empty()) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target, AT_SYMLINK_FOLLOW);
        } else {
            rc = ::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, target, RENAME_NOREPLACE);
            if (rc != 0 && unsupported(errno)) {
                // link also fails with EEXIST when the target exists, so this substitute keeps the
                // rule that nothing is replaced at this step.
                rc = ::link(name_.c_str(), target);
                if (rc == 0) ::unlink(name_.c_str());
            }
        }
        if (rc == 0) return done();
        if (errno != EEXIST) throw FileRefused(errno_text(errno));
        if (!may) throw FileRefused("it exists already", true);
        // An exchange needs two names, so a file that is still unnamed gets one first.
        if (name_.empty()) name_it();
        // 2. swap with what stands there, and swap back when that may not go
        forget(slot_);  // from here name_ may hold the earlier entry: never removed by a signal
        struct stat st {};
        if (::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
            // After the exchange the earlier entry stands under name_, so that is the path to
            // examine. The verdict therefore concerns the very entry that was taken out, not one
            // that could change in between.
            std::string why = ::lstat(name_.c_str(), &st) == 0 ? may(name_, st) : std::string("it cannot be examined");
            if (why.empty()) {
                ::unlink(name_.c_str());
                return done();
            }
            if (::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, target, RENAME_EXCHANGE) != 0) {
                const std::string kept = name_;
                name_.clear();  // it holds the earlier entry now: leave it
                throw FileRefused(why + " (it could not be put back and is now " + kept + ")");
            }
            // The second exchange has restored the target, and name_ is the staged file again,
            // which the destructor removes.
            throw FileRefused(why);
        }
        if (errno == ENOENT) {
            slot_ = remember(name_);
            continue;  // the target went away meanwhile: try to take its name again
        }
        if (!unsupported(errno)) throw FileRefused(errno_text(errno));
        // 3. no exchange on this file system: examine the target, then rename over it
        slot_ = remember(name_);
        // If the target has vanished, the next attempt starts again with the step that replaces
        // nothing.
        if (::lstat(target, &st) != 0) continue;
        if (std::string why = may(target_, st); !why.empty()) throw FileRefused(why);
        if (::rename(name_.c_str(), target) != 0) throw FileRefused(errno_text(errno));
        return done();
    }
    throw FileRefused("its name keeps changing while it is written");
}

void write_file_whole(const std::string& target, const std::string& bytes, const MayReplace& may) {
    StagedFile f(target);
    f.write(bytes.data(), bytes.size());
    f.publish(may);
}

struct StagedStream::Buf : std::streambuf {
    explicit Buf(StagedFile& f) : file(f) { setp(space, space + sizeof space); }
    // Called when the buffer is full: sync empties it and resets the pointers, so the extra
    // character goes to its start. Returning eof makes the stream set its bad state.
    int overflow(int c) override {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
        if (n == 0) return 0;
        try {
            file.write(pbase(), n);
        } catch (const FileRefused& e) {
            // A stream buffer can report only success or failure, so the reason is kept here for
            // StagedStream::publish.
            failure = e.what();
            return -1;
        }
        setp(space, space + sizeof space);
        return 0;
    }
    StagedFile& file;
    std::string failure;
    char space[1 << 16];
};

StagedStream::StagedStream(std::string target)
    : std::ostream(nullptr), file_(std::make_unique<StagedFile>(std::move(target))), buf_(std::make_unique<Buf>(*file_)) {
    // The base class is built before buf_ exists and so starts with a null buffer, which sets the
    // bad state; attaching the real one clears it.
    rdbuf(buf_.get());
}

StagedStream::~StagedStream() { rdbuf(nullptr); }

void StagedStream::publish(const MayReplace& may) {
    // The flush must precede the test, since it may be the first write to fail.
    flush();
    if (!*this) throw FileRefused(buf_->failure.empty() ? std::string("writing failed") : buf_->failure);
    file_->publish(may);
}

int open_regular_for_reading(const std::string& path, std::string& why) {
    // O_NONBLOCK keeps the open from waiting for a writer on a FIFO. The type is then checked on
    // the descriptor, so a name that changes meanwhile has no effect.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENOENT ? "IT DOES NOT EXIST" : "IT CANNOT BE OPENED: " + errno_text(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "IT IS A DIRECTORY, NOT A FILE" : "IT IS NOT A REGULAR FILE (A FIFO, SOCKET OR DEVICE)";
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // The flag served the open alone; readers get a descriptor with ordinary blocking behaviour.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

RemovedOnSignal::RemovedOnSignal(const std::string& name) : slot_(remember(name)) {}
// This releases the slot and leaves the file itself in place; removing it in normal running is up
// to the owner.
RemovedOnSignal::~RemovedOnSignal() { forget(slot_); }

void install_temp_cleanup() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old {};
        // a signal the process was started to ignore (nohup, a background job) stays ignored
        if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = remove_temps_and_end;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

}  // namespace zuv
