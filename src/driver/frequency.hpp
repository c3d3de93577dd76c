// The stages of one frequency of an execution: the set-up that comes once
// per execution, the scaling of the geometry to the frequency's wavelengths,
// loads, ground, the matrix, the solutions for every excitation, near fields
// and the radiation pattern.  Every way of running a sweep computes each of
// its frequencies by run_frequency.
#pragma once

#include "driver/routines.hpp"
#include "shared/progress.hpp"
#include "shared/run.hpp"

namespace zuv::driver {

// Whether the excitation kind is an incident plane wave (swept over directions).
bool plane_wave(int extype);

// Stage 1, once per execution: the first frequency, the geometry saved in
// metres, and the storage layout of the matrix.
void setup(Run& run, const Routines& rt);

// Where the work of one frequency begins.
enum class From { Solution, NearField, Pattern };

// One frequency of an execution, from the stages the entry asks for: with
// `scale` the frequency's value and the geometry in wavelengths, with `fill`
// loads, ground and the factored matrix, then the solution, near fields and
// pattern from `from` on.  `sweep`, when given, shows the frequency beside
// its count.  Returns true when the execution ends there.
bool run_frequency(Run& run, const Routines& rt, bool scale, bool fill, From from,
                   const Progress::Task* sweep = nullptr);

// The frequency of a sweep in progress, shown beside its count.
void show_frequency(const Progress::Task* sweep, double mhz);

// Results that came out as NaN or infinities stop the run after them.
[[noreturn]] void nonfinite_results(Run& run);

}  // namespace zuv::driver
