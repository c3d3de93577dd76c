// The one way a run ends early.
//
// A fatal condition first writes its message (through the report writer, or on
// the console where the message belongs there), then throws Fatal.  The entry
// point catches it, flushes the report and exits with a non-zero status.  The
// exception carries no message of its own to print: what the user sees has
// already been written where it belongs.  `console` is an optional line for the
// console (for example "CARD ERROR").  `reason` is the short reason of the
// stop for the one line on standard error that names the deck line and the
// card; without it that line takes the message last written to the report.
#pragma once

#include <stdexcept>
#include <string>

#include "shared/exit_status.hpp"

namespace zuv {

class Fatal : public std::runtime_error {
public:
    explicit Fatal(std::string console = {}, int status = 1)
        : std::runtime_error(console), console_(std::move(console)), status_(status) {}
    Fatal(std::string console, std::string reason, int status = 1)
        : std::runtime_error(console), console_(std::move(console)), reason_(std::move(reason)), status_(status) {}
    const std::string& console() const { return console_; }
    const std::string& reason() const { return reason_; }
    int status() const { return status_; }

private:
    std::string console_;
    std::string reason_;
    int status_;
};

// The report (or another output file) could not be written: the disk is
// full, a file-size limit was reached, the device failed.  What was computed
// is lost from that point on, so the run ends; the entry says so on the
// console and exits with its own status.
class WriteFailed : public Fatal {
public:
    explicit WriteFailed(std::string what)
        : Fatal(" ERROR - " + what + " COULD NOT BE WRITTEN (DISK FULL OR FILE SIZE LIMIT?) - RUN STOPPED",
                what + " COULD NOT BE WRITTEN") {}
};

// A stop whose cause is a card read earlier than the one in hand (a
// frequency of the FR card found unusable when an execute card runs it):
// the line on standard error names that card, deck line `line`, mnemonic
// `code`.
class FatalAt : public Fatal {
public:
    FatalAt(std::string console, std::string reason, long line, std::string code)
        : Fatal(std::move(console), std::move(reason)), line_(line), code_(std::move(code)) {}
    long line() const { return line_; }
    const std::string& code() const { return code_; }

private:
    long line_;
    std::string code_;
};

// The run was interrupted from outside (Ctrl-C under the Python module):
// it ends where it stands, with the report as far as it was written and the
// status of a process ended by SIGINT.
class Interrupted : public Fatal {
public:
    Interrupted() : Fatal(" RUN INTERRUPTED", "INTERRUPTED", 130) {}
};

// A scratch file of the out-of-core solver could not be made or written:
// the temporary directory is missing, not writable or full, or a file-size
// limit was reached.  Status kExitWrite, as for any file that cannot be written; the
// message names the directory and the TMPDIR variable that chooses it.
class ScratchFailed : public Fatal {
public:
    ScratchFailed(const std::string& dir, const std::string& why)
        : Fatal(" ERROR - A SCRATCH FILE IN " + dir + " (THE TEMPORARY DIRECTORY, SET BY TMPDIR): " + why +
                    " - RUN STOPPED",
                "a scratch file in " + dir + " (TMPDIR) could not be written: " + why, kExitWrite) {}
};

}  // namespace zuv
