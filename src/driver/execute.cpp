// The execution sequence.
//
// One execution runs the stored requests over the frequencies of the FR
// card, each by the stages of one frequency (driver/frequency.cpp), the
// frequencies after the first by one of the ways of running a sweep
// (driver/sweep.hpp).  RESUMEAT says where the next execution has to begin:
// a card that changes a request lowers it to the first stage whose results
// it makes stale, and the stages raise it as they complete.  So a pattern
// after a solution costs only the pattern, and a new source re-uses the
// factored matrix.
#include "driver/execute.hpp"

#include "driver/frequency.hpp"
#include "driver/report_solution.hpp"
#include "driver/sweep.hpp"
#include "shared/progress.hpp"

namespace zuv::driver {

void execute(Run& run, const Routines& rt, ExecCard card) {
    Prog& p = run.prog;
    const int stage = p.RESUMEAT;
    if (card == ExecCard::WG && stage >= 3) {  // the factored matrix as it stands
        rt.gfout(run);
        return;
    }

    // The entry of this execution, for its first frequency.
    const bool scale = stage <= 1, fill = stage <= 2;
    const From from = stage <= 3               ? From::Solution
                      : stage == 4             ? From::NearField
                      : card == ExecCard::NE   ? From::NearField
                                               : From::Pattern;
    if (stage <= 1) setup(run, rt);
    Progress::Task sweep;
    if (p.NFREQ > p.KFREQ) sweep = run.progress.stage("freq", p.NFREQ - p.KFREQ + 1);
    const bool done = run_frequency(run, rt, scale, fill, from, &sweep);
    run.rpt.flush();  // every frequency is on disk when the next begins
    if (done) return;
    sweep.advance();
    ++p.KFREQ;
    // the later frequencies run from the start of the frequency loop
    if (p.KFREQ <= p.NFREQ && sweep_for(run, rt)->remaining(run, rt, sweep)) return;
    if (p.ZNORMKIND != 0) {
        const long long nonfinite = run.rpt.nonfinite_values();
        impedance_table(run);
        if (run.rpt.nonfinite_values() != nonfinite) nonfinite_results(run);
    }
    p.KFREQ = 1;
    p.NFREQ = 1;
}

}  // namespace zuv::driver

