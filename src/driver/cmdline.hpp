// The command line: `zuv2d [options] [INPUT [OUTPUT]]`.
#pragma once

#include <iosfwd>

#include "shared/options.hpp"

namespace zuv::driver {

// Exit statuses of the program.
inline constexpr int kExitNormal = 0;    // normal end
inline constexpr int kExitInput = 1;     // the run stopped on an error in the deck or its files
inline constexpr int kExitInternal = 2;  // an internal failure
inline constexpr int kExitUsage = 64;    // the command line itself is wrong (as sysexits' EX_USAGE)
inline constexpr int kExitWrite = 74;    // the report or a side file could not be written: disk full, file-size limit (EX_IOERR)

// What the command line asks for.
struct Command {
    enum class Action { Run, Exit } action = Action::Run;
    int status = kExitNormal;  // exit status when action is Exit
    Options options;
};

// The smallest matrix store --matrix-memory may ask for: one complex
// element.  (Whether a structure can be solved in so small a store is the
// storage planner's to say; below it no store exists at all.)
inline constexpr unsigned long long kSmallestMatrixStore = 16;

// Parses the command line.  --help and --version print on `out` and ask for
// an exit with status 0; a malformed command line prints the reason and the
// usage hint on `err` (standard error: a usage error is no output) and asks
// for an exit with kExitUsage.
Command parse_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace zuv::driver
