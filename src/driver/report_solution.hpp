// The solution report: what was solved, printed after each solution.
#pragma once

#include "shared/run.hpp"

namespace zuv::driver {

// Name of an incident-wave polarization (six characters): "LINEAR",
// "RIGHT ", "LEFT  " for excitation types 1 to 3, blanks for the others.
const char* wave_type_name(int extype);

// Network and transmission-line data tables (before the first solution of
// a frequency).  A line given with length 0 or less gets the distance
// between the centres of its two segments, in metres, once for good.
void network_data(Run& run);

// Currents and location (as chosen by PT), charge densities (PQ), surface
// patch currents and, for voltage-source excitation, the power budget; the
// structure loss PSTRLOSS is summed here.  Plot records of the currents go
// to the plot file.
void solution_report(Run& run);

// Keeps the input impedance of frequency KFREQ for the impedance table
// (frequencies 1 to 40), and the largest magnitude when normalizing by it.
void record_impedance(Run& run);

// Input impedance against frequency, raw and normalized, after a sweep.
void impedance_table(Run& run);

// Receiving pattern of an incident-wave sweep, normalized to its largest
// current (at most 200 directions).
void normalized_receiving_pattern(Run& run);

}  // namespace zuv::driver
