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
using zuv::kExitUsage;
using zuv::kExitWrite;

// What the command line asks for.
struct Command {
    enum class Action { Run, Exit } action = Action::Run;
    int status = kExitNormal;  // exit status when action is Exit
    Options options;
};

// Parses the command line.  --help and --version print on `out` and ask for
// an exit with status 0; a malformed command line prints the reason and the
// usage on `out` and asks for an exit with kExitUsage.
Command parse_command_line(int argc, const char* const* argv, std::ostream& out);

}  // namespace zuv::driver
