// The frequencies of an execution after its first: the ways of running a
// sweep, and the pieces they share.
//
// Three ways compute the remaining frequencies: one after another on the
// run's own state (sweep_sequential.cpp), several side by side on threads,
// each on a state of its own (sweep_side_by_side.cpp), and dealt out over
// the MPI ranks (sweep_ranks.cpp).  Whatever the way, each frequency is
// computed by the same stages (run_frequency), and the run ends up as the
// sequential sweep leaves it: the report, console and error lines, plot
// file and result records in frequency order and bit for bit the same, the
// impedance table gathered from every frequency, and the state of the last
// frequency (its factored matrix, currents, the requests it ended) left
// behind.  The rule that output joins the run in frequency order is
// FrequencyDelivery's.
#pragma once

#include <exception>
#include <memory>
#include <sstream>
#include <vector>

#include "driver/routines.hpp"
#include "parallel/transfer.hpp"
#include "shared/progress.hpp"
#include "shared/run.hpp"
#include "solver/factor.hpp"

namespace zuv::driver {

// A way of computing frequencies KFREQ..NFREQ of an execution once its
// first frequency is done.  It leaves KFREQ at NFREQ + 1, or returns true
// when the execution ended at one of the frequencies (back to the cards).
class Sweep {
public:
    virtual ~Sweep() = default;
    virtual bool remaining(Run& run, const Routines& rt, const Progress::Task& progress) = 0;
};

// The way this run computes its remaining frequencies: over the ranks when
// the run has several that share out sweeps, else side by side when the
// matrix is small and there are threads to spare, else one after another.
std::unique_ptr<Sweep> sweep_for(const Run& run, const Routines& rt);

std::unique_ptr<Sweep> sequential_sweep();
std::unique_ptr<Sweep> side_by_side_sweep();
std::unique_ptr<Sweep> over_ranks_sweep();
bool sweeps_side_by_side(const Run& run, const Routines& rt);
bool sweeps_over_ranks(const Run& run);

// Structures of fewer unknowns than this have matrices too small to spread
// one frequency over the cores: their frequencies go side by side instead.
inline constexpr int kSweepSideBySideBelow = solver::kBlockedFromOrder;

// Whether the remaining frequencies of the execution can be computed each
// on a state of its own.
bool independent_frequencies(const Run& run);

// One frequency computed on a state of its own: a copy of the run's groups
// (with a matrix store of its own) and the text it wrote; `error` holds its
// stop, if it stopped.
struct FrequencyJob {
    std::ostringstream report, console, errors;
    std::unique_ptr<Run> run;
    std::exception_ptr error;
};

// Frequency k of the execution on a state of its own, copied from `run`
// (the state after the first frequency); before: the frequency before k.
// Never throws: when even the state cannot be made, `run` stays empty and
// `error` says why.
std::unique_ptr<FrequencyJob> frequency_job(const Run& run, const Routines& rt, int k, double before);

// What frequency k computed on its own state wrote (its result records and
// deferred warnings moved out of the state).
parallel::FrequencyOutput output_of(FrequencyJob& job, int k);

// The frequency before each of KFREQ..NFREQ (indexed by frequency number),
// as the sequential stepping reaches it.
std::vector<double> frequencies_before(const Run& run);

// The run after a sweep computed frequency by frequency: the state the last
// frequency left (the warnings said so far kept), the impedance table
// gathered from every frequency (normstore; none: the last frequency's).
void end_of_sweep(Run& run, Run& lastRun, const Fixed<double, 200>* normstore, double znormval);

// The output of frequencies computed apart, given to the run in frequency
// order: the caller delivers frequency k only after k - 1.
class FrequencyDelivery {
public:
    explicit FrequencyDelivery(Run& run);
    // Frequency k's report text, console and error lines, warnings, plot
    // records and result records join the run's; a frequency that stopped
    // (`error`) raises its stop after its output, as the sequential run
    // would; else its entries of the impedance table are kept.
    void deliver(parallel::FrequencyOutput& out, int k, const std::exception_ptr& error);
    // The run after the sweep, lastRun being the last frequency's state.
    void finish(Run& lastRun);

private:
    Run& run_;
    bool impedances_;
    Fixed<double, 200> normstore_;
    double znormval_;
};

}  // namespace zuv::driver
