// Excitation vector: voltage sources, incident plane waves, current source.
#pragma once

#include "shared/run.hpp"

namespace zuv::sources {

// Fills run.crnt.CUR with the right-hand side for excitation type ipr.
void etmns(Run& run, double p1, double p2, double p3, double p4, double p5, double p6, int ipr);
// Adds the current-slope-discontinuity source of segment is with voltage v to e.
void qdsrc(Run& run, Eval& ctx, int is, cplx v, Table<cplx>& e);

}  // namespace zuv::sources
