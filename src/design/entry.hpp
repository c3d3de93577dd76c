// The program's entry for designs: --sweep and --optimise, and every other
// command line handed on to the driver's entry unchanged.
#pragma once

#include <iosfwd>

namespace zuv::parallel {
class Context;
}

namespace zuv::design {

// As driver::main_entry, with the sweep and the optimisation of the deck's
// symbols when the command line asks for them.  Exit statuses are the
// program's: 0 normal end, 1 a run or the goal file stopped on an error,
// 64 a wrong command line, 74 a file that could not be written.
int main_entry(int argc, const char* const* argv, std::istream& in, std::ostream& out, parallel::Context& par);

}  // namespace zuv::design
