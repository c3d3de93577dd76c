// Frequencies one after another, on the run's own state: the sweep as the
// program has always run it, and the one every other way must match.
#include "driver/frequency.hpp"
#include "driver/sweep.hpp"

namespace zuv::driver {

namespace {

class SequentialSweep final : public Sweep {
public:
    bool remaining(Run& run, const Routines& rt, const Progress::Task& progress) override {
        Prog& p = run.prog;
        for (; p.KFREQ <= p.NFREQ; ++p.KFREQ) {
            const bool done = run_frequency(run, rt, true, true, From::Solution, &progress);
            run.rpt.flush();  // every frequency is on disk when the next begins
            if (done) return true;
            progress.advance();
        }
        return false;
    }
};

}  // namespace

std::unique_ptr<Sweep> sequential_sweep() { return std::make_unique<SequentialSweep>(); }

}  // namespace zuv::driver
