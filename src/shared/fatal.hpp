// The one way a run ends early.
//
// A fatal condition first writes its message (through the report writer, or on
// the console where the message belongs there), then throws Fatal.  The entry
// point catches it, flushes the report and exits with a non-zero status.  The
// exception carries no message of its own to print: what the user sees has
// already been written where it belongs.  `console` is an optional line for the
// console (for example "CARD ERROR").
#pragma once

#include <stdexcept>
#include <string>

namespace zuv {

class Fatal : public std::runtime_error {
public:
    explicit Fatal(std::string console = {}, int status = 1)
        : std::runtime_error(console), console_(std::move(console)), status_(status) {}
    const std::string& console() const { return console_; }
    int status() const { return status_; }

private:
    std::string console_;
    int status_;
};

}  // namespace zuv
