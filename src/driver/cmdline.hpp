// The command line: `zuv2d [options] [INPUT [OUTPUT]]`.
#pragma once

#include <iosfwd>

#include "shared/exit_status.hpp"
#include "shared/options.hpp"

namespace zuv::driver {

// The exit statuses, also under the driver's names.
using zuv::kExitInput;
using zuv::kExitInternal;
using zuv::kExitNormal;
using zuv::kExitResources;
using zuv::kExitUsage;
using zuv::kExitWrite;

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
