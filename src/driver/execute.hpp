// The execution sequence: the frequency loop and the stages within one
// frequency, entered at the stage that the cards read since the last
// execution have made stale (RESUMEAT).
#pragma once

#include "driver/routines.hpp"
#include "shared/run.hpp"

namespace zuv::driver {

// The card that asks for an execution.  It decides where a stage-5 entry
// begins (a near-field card at the near fields, the others at the pattern)
// and what WG does once the matrix is factored.
enum class ExecCard { XQ, RP, NE, WG };

// Runs the stored requests from stage RESUMEAT and returns to the card loop.
void execute(Run& run, const Routines& rt, ExecCard card);

}  // namespace zuv::driver
