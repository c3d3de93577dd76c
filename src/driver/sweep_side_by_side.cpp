// Frequencies side by side.
//
// A structure whose matrix is small cannot spread one frequency over the
// cores (its fill and factorization are too short to divide), so a sweep of
// such a structure computes several frequencies at once instead, each in a
// state of its own: a copy of the run's groups (with a matrix store of its
// own) made after the first frequency, its report, console and error lines,
// plot records and result records captured as it goes.  Each frequency runs
// the same stages as in the sequential loop, single-threaded, so its numbers
// are the same bits.  The captured output is then given to the run in
// frequency order, so the report, the plot file and the records are those
// of the sequential run.  The state one frequency leaves to the next is
// either recomputed by the next one (geometry scaling, loads, ground
// constants, matrix, currents) or set at the start of each frequency here
// (its number, and the previous frequency for multiplicative stepping); the
// impedance table is gathered from every frequency; the state the execution
// leaves behind (the factored matrix, the currents, the requests ended by
// the last frequency) is that of the last frequency.  A stop in one
// frequency (a fatal condition) is raised after the output of the
// frequencies before it and its own output up to the stop, as a sequential
// run would have it.
//
// Memory stays bounded: at most twice as many frequencies as there are
// threads (kSmallWindow times as many for structures of up to
// kSeveralPerThreadUpTo unknowns) are held at once, their states and captured output, and the
// structures concerned are below kSweepSideBySideBelow unknowns.

#include <condition_variable>
#include <mutex>

#include <omp.h>

#include "driver/frequency.hpp"
#include "driver/sweep.hpp"
#include "parallel/context.hpp"

namespace zuv::driver {

namespace {

constexpr int kSeveralPerThreadUpTo = 200;
// Frequencies a thread may be ahead for such structures.  A frequency of a
// small structure takes a millisecond or so; a thread that the system puts
// aside for a few milliseconds (a machine with other work) holds up the
// delivery of every frequency after its own, and with a short window the
// other threads soon stand waiting: with 4 per thread a 4000-frequency
// sweep of a 63-segment Yagi on 15 threads of a busy machine spent almost
// half of its thread time waiting, with 16 under a hundredth.  Each held
// frequency is its state and its report text, some tens of kilobytes.
constexpr int kSmallWindow = 16;

// How many frequencies may be taken ahead of the next one to deliver.
int window_of(const Run& run) {
    return omp_get_max_threads() * (run.prog.NEQ <= kSeveralPerThreadUpTo ? kSmallWindow : 2);
}

// Frequencies KFREQ..NFREQ of one execution, side by side.  Each thread
// takes the next frequency not yet taken; whichever thread finishes the
// frequency next in order delivers it, and the ones after it that are
// ready.  A frequency is taken only while it is within `window_` of the
// next to deliver, which bounds the states and text held.
class SideBySide {
public:
    SideBySide(Run& run, const Routines& rt, const Progress::Task& progress)
        : run_(run), rt_(rt), progress_(progress), first_(run.prog.KFREQ), last_(run.prog.NFREQ),
          before_(frequencies_before(run)), window_(window_of(run)), delivery_(run),
          jobs_(static_cast<std::size_t>(last_) + 1), taken_(first_), delivered_(first_) {}

    // Every thread computes frequencies until none is left or one stopped.
    void compute() {
#pragma omp parallel
        for (int k = 0; take(k);) {
            std::unique_ptr<FrequencyJob> job;
            try {
                job = frequency_job(run_, rt_, k, before_[k]);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!stop_) stop_ = std::current_exception();
                moved_.notify_all();
                break;
            }
            std::unique_lock<std::mutex> lock(mutex_);
            jobs_[k] = std::move(job);
            moved_.notify_all();
            deliver_ready(lock);
        }
        if (stop_) std::rethrow_exception(stop_);
        delivery_.finish(*jobs_[last_]->run);
    }

private:
    // The next frequency to compute, once it is within the window; false
    // when all are taken or the sweep has stopped.
    bool take(int& k) {
        std::unique_lock<std::mutex> lock(mutex_);
        moved_.wait(lock, [&] { return stop_ || taken_ > last_ || taken_ < delivered_ + window_; });
        if (stop_ || taken_ > last_) return false;
        k = taken_++;
        return true;
    }

    // The frequencies ready in order from the next to deliver; the first
    // failure met in delivering stops the sweep.  Called with the lock held.
    // One thread at a time delivers, and it delivers without the lock: the
    // report text of a frequency is copied into the run's report and
    // written out meanwhile the other threads store the frequencies they
    // finished and take new ones (with the lock held throughout, the
    // delivery in frequency order was what the threads queued for).  A
    // frequency stored while another thread delivers is found by that
    // thread, which looks again, under the lock, before it stops.
    void deliver_ready(std::unique_lock<std::mutex>& lock) {
        if (delivering_) return;
        delivering_ = true;
        while (!stop_ && delivered_ <= last_ && jobs_[delivered_]) {
            const int k = delivered_;
            FrequencyJob& j = *jobs_[k];
            lock.unlock();
            std::exception_ptr failed;
            try {
                if (!j.run) std::rethrow_exception(j.error);  // its state could not even be made
                parallel::FrequencyOutput out = output_of(j, k);
                delivery_.deliver(out, k, j.error);
                show_frequency(&progress_, j.run->save.FREQMHZ);
                progress_.advance();
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            if (failed) {
                stop_ = failed;
                break;
            }
            if (k < last_) jobs_[k].reset();  // the last one's state stays
            ++delivered_;
            moved_.notify_all();
        }
        delivering_ = false;
        moved_.notify_all();
    }

    Run& run_;
    const Routines& rt_;
    const Progress::Task& progress_;
    const int first_, last_;
    const std::vector<double> before_;
    const int window_;
    FrequencyDelivery delivery_;
    std::vector<std::unique_ptr<FrequencyJob>> jobs_;
    std::mutex mutex_;
    std::condition_variable moved_;
    int taken_, delivered_;
    bool delivering_ = false;  // a thread is delivering (without the lock)
    std::exception_ptr stop_;  // the first failure met in delivering, in frequency order
};

class SideBySideSweep final : public Sweep {
public:
    bool remaining(Run& run, const Routines& rt, const Progress::Task& progress) override {
        SideBySide(run, rt, progress).compute();
        return false;
    }
};

}  // namespace

bool sweeps_side_by_side(const Run& run, const Routines& rt) {
    if (!rt.concurrent || omp_in_parallel() || omp_get_max_threads() < 2) return false;
    // A matrix spread over the ranks is filled and factored by all of them
    // together, one frequency at a time.
    if (run.par != nullptr && run.par->spread()) return false;
    return run.prog.NEQ < kSweepSideBySideBelow && independent_frequencies(run);
}

std::unique_ptr<Sweep> side_by_side_sweep() { return std::make_unique<SideBySideSweep>(); }

}  // namespace zuv::driver
