// The pieces every way of running a sweep shares: the choice of the way,
// the frequency computed on a state of its own, and the delivery of
// frequencies in frequency order.
#include "driver/sweep.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "driver/checks.hpp"
#include "driver/frequency.hpp"
#include "parallel/context.hpp"
#include "shared/fatal.hpp"

namespace zuv::driver {

std::unique_ptr<Sweep> sweep_for(const Run& run, const Routines& rt) {
    if (sweeps_over_ranks(run)) return over_ranks_sweep();
    if (sweeps_side_by_side(run, rt)) return side_by_side_sweep();
    return sequential_sweep();
}

bool independent_frequencies(const Run& run) {
    const Prog& p = run.prog;
    // Scratch files, an NGF file read or to be written belong to the run as a
    // whole (a frequency's own state has no scratch units).
    if (p.KFREQ >= p.NFREQ || run.matpar.MATMODE > 2 || run.matpar.ICASX != 0 || p.LASTCARD == 12) return false;
    // A matrix spread over the ranks is filled and factored by all of them
    // together, one frequency at a time.
    if (run.cmb.store && run.cmb.store->spread()) return false;
    // Coupling gathers its ports over several executions of the same frequency.
    if (run.yparm.NCPSEG > 0) return false;
    // The receiving pattern and the impedance table share their store.
    if (p.ZNORMKIND != 0 && p.CURPRINT >= 2 && plane_wave(run.fpat.EXTYPE)) return false;
    return true;
}

std::unique_ptr<FrequencyJob> frequency_job(const Run& run, const Routines& rt, int k, double before) {
    auto job = std::make_unique<FrequencyJob>();
    try {
        job->run = std::make_unique<Run>(run, job->report, job->console, job->errors);
        job->run->prog.KFREQ = k;
        job->run->save.FREQMHZ = before;
        job->run->prog.deferWarnings = true;  // said once, in frequency order, on delivery
        if (run.plot.file) job->run->plot.file = std::make_unique<std::ostringstream>();
        run_frequency(*job->run, rt, true, true, From::Solution);
    } catch (...) {
        job->error = std::current_exception();
    }
    return job;
}

namespace {

// The groups that a frequency leaves behind, moved from src into dst.
void take_state(Run& dst, Run& src) {
    dst.angl = std::move(src.angl);
    dst.crnt = std::move(src.crnt);
    dst.cmb = std::move(src.cmb);
    dst.data = std::move(src.data);
    dst.matpar = std::move(src.matpar);
    dst.smat = std::move(src.smat);
    dst.save = std::move(src.save);
    dst.scratm = std::move(src.scratm);
    dst.zload = std::move(src.zload);
    dst.gnd = std::move(src.gnd);
    dst.gwav = std::move(src.gwav);
    dst.ggrid = std::move(src.ggrid);
    dst.wgrid = std::move(src.wgrid);
    dst.fpat = std::move(src.fpat);
    dst.netcx = std::move(src.netcx);
    dst.vsorc = std::move(src.vsorc);
    dst.yparm = std::move(src.yparm);
    dst.prog = std::move(src.prog);
}

}  // namespace

std::vector<double> frequencies_before(const Run& run) {
    std::vector<double> before(static_cast<std::size_t>(run.prog.NFREQ) + 1);
    double f = run.save.FREQMHZ;
    for (int k = run.prog.KFREQ; k <= run.prog.NFREQ; ++k) {
        before[k] = f;
        f = f * run.prog.FREQSTEP;
    }
    return before;
}

void end_of_sweep(Run& run, Run& lastRun, const Fixed<double, 200>* normstore, double znormval) {
    const unsigned warned = run.prog.warned;
    const int last = run.prog.NFREQ;
    take_state(run, lastRun);
    run.prog.warned = warned;
    run.prog.deferWarnings = false;
    run.prog.deferredWarnings.clear();
    if (normstore != nullptr) {
        run.prog.NORMSTORE = *normstore;
        run.prog.ZNORMVAL = znormval;
    }
    run.prog.KFREQ = last + 1;
}

parallel::FrequencyOutput output_of(FrequencyJob& job, int k) {
    parallel::FrequencyOutput out;
    out.failed = job.error != nullptr;
    Run& jr = *job.run;
    out.report = job.report.str();
    out.reportLines = jr.rpt.text_lines();
    out.lastText = jr.rpt.last_text();
    out.nonfinite = jr.rpt.nonfinite_values();
    out.console = job.console.str();
    out.errors = job.errors.str();
    if (jr.plot.file) out.plot = static_cast<std::ostringstream&>(*jr.plot.file).str();
    out.frequencies = std::move(jr.results.frequencies);
    out.warnings = std::move(jr.results.warnings);
    out.deferredWarnings = std::move(jr.prog.deferredWarnings);
    const int slot = 5 * k - 4;
    if (slot <= 197)
        for (int e = 0; e < 4; ++e) out.impedances.push_back(jr.prog.NORMSTORE(slot + e));
    out.znormval = jr.prog.ZNORMVAL;
    return out;
}

FrequencyDelivery::FrequencyDelivery(Run& run)
    : run_(run), impedances_(run.prog.ZNORMKIND != 0), normstore_(run.prog.NORMSTORE),
      znormval_(run.prog.ZNORMVAL) {}

void FrequencyDelivery::deliver(parallel::FrequencyOutput& out, int k, const std::exception_ptr& error) {
    run_.rpt.splice(out.report, out.reportLines, out.lastText, out.nonfinite);
    *run_.console << out.console;
    for (const auto& [kind, text] : out.deferredWarnings) warn_once(run_, kind, text);
    *run_.errors << out.errors;
    if (run_.plot.file) {
        *run_.plot.file << out.plot;
        if (!*run_.plot.file) throw WriteFailed("THE PLOT FILE PLTDAT.ZUV");
    }
    for (results::Frequency& fr : out.frequencies) run_.results.frequencies.push_back(std::move(fr));
    for (std::string& w : out.warnings) run_.results.warnings.push_back(std::move(w));
    if (error) std::rethrow_exception(error);
    const int slot = 5 * k - 4;
    if (impedances_ && slot <= 197) {
        for (int e = 0; e < 4; ++e) normstore_(slot + e) = out.impedances[static_cast<std::size_t>(e)];
        znormval_ = std::max(znormval_, out.znormval);
    }
    run_.rpt.flush();
}

void FrequencyDelivery::finish(Run& lastRun) {
    end_of_sweep(run_, lastRun, impedances_ ? &normstore_ : nullptr, znormval_);
}

}  // namespace zuv::driver
