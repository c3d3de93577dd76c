// Frequencies over the ranks.
//
// Started by mpirun without the distributed LU, every rank runs the deck; at
// a sweep, after the first frequency, the remaining ones but the last are
// dealt out round-robin (frequency KFREQ + i to rank i mod P).  Each rank
// computes its own, one after the other with all of its threads, by the
// code of one frequency on a state of its own (as side by side) and sends
// rank 0 what the frequency wrote: report text, console and error lines,
// plot records, result records, its entries of the impedance table.  Rank 0
// gives them to the run in frequency order, computing its own share in
// turn, so the report, the plot file and the records are those of one
// process.  Every rank computes the last frequency itself, so that all of
// them leave the sweep in the state the sequential run leaves.  A frequency
// that stopped on another rank is computed again on rank 0, which stops
// there as the sequential run does; the other ranks hear of it at the check
// that ends the sweep.
#include <functional>
#include <mutex>

#include <omp.h>

#include "driver/sweep.hpp"
#include "parallel/context.hpp"

namespace zuv::driver {

namespace {

// A frequency of this rank's share, once computed.
struct Done {
    parallel::FrequencyOutput out;
    std::exception_ptr error;
    bool ready = false;
};

// Frequencies KFREQ..NFREQ of one execution over the ranks.
class OverRanks {
public:
    OverRanks(Run& run, const Routines& rt)
        : run_(run), rt_(rt), par_(*run.par), first_(run.prog.KFREQ), last_(run.prog.NFREQ), np_(par_.size()),
          before_(frequencies_before(run)) {
        for (int k = first_; k < last_; ++k)
            if (owner(k) == par_.rank()) mine_.push_back(k);
        done_.resize(mine_.size());
    }

    // A rank other than the first: its share sent to rank 0 as each is
    // done, then the last frequency.
    void follow() {
        std::size_t sent = 0;
        compute_share([&](bool) {
            for (;;) {
                std::unique_lock<std::mutex> lock(mutex_);
                if (sent >= done_.size() || !done_[sent].ready) return;
                parallel::FrequencyOutput out = std::move(done_[sent].out);
                lock.unlock();
                par_.send(0, mine_[sent], parallel::pack(out));
                ++sent;
            }
        });
        auto lastJob = frequency_job(run_, rt_, last_, before_[last_]);
        par_.flush_sends();
        if (lastJob->error) std::rethrow_exception(lastJob->error);  // rank 0 stops there too
        end_of_sweep(run_, *lastJob->run, nullptr, 0.0);
        par_.check();  // rank 0 has written the sweep
        par_.step_done();
    }

    // Rank 0: every frequency delivered in frequency order, its own as they
    // are ready, the others' as they arrive (waiting for them only once the
    // share is done), then the last frequency.
    void lead() {
        FrequencyDelivery delivery(run_);
        int next = first_;
        std::vector<char> received(static_cast<std::size_t>(last_) + 1, 0);
        std::exception_ptr stop;
        compute_share([&](bool wait) {
            while (!stop && next < last_) {
                try {
                    if (!deliver_next(delivery, next, wait, received)) return;
                    ++next;
                } catch (...) {
                    stop = std::current_exception();
                }
            }
        });
        if (stop) {
            // The other ranks' frequencies are taken all the same, so that
            // they go on to the check where they learn of the stop.
            for (int j = first_; j < last_; ++j)
                if (owner(j) != 0 && !received[j]) par_.receive(owner(j), j);
            std::rethrow_exception(stop);
        }
        auto lastJob = frequency_job(run_, rt_, last_, before_[last_]);
        if (!lastJob->run) std::rethrow_exception(lastJob->error);
        parallel::FrequencyOutput out = output_of(*lastJob, last_);
        delivery.deliver(out, last_, lastJob->error);
        delivery.finish(*lastJob->run);
        parallel::check(par_, run_.rpt);
        par_.step_done();
    }

private:
    int owner(int k) const { return (k - first_) % np_; }

    // This rank's share (all but the last frequency) is computed side by
    // side on its threads, each frequency single-threaded inside (a larger
    // matrix: one frequency after the other on all of them, so that one
    // matrix is held at a time); only the main thread talks to the other
    // ranks (pump), between its own frequencies, and once more (wait) when
    // the share is done.
    void compute_share(const std::function<void(bool)>& pump) {
        const bool small = run_.prog.NEQ < kSweepSideBySideBelow;
#pragma omp parallel for schedule(dynamic, 1) if (small)
        for (std::size_t i = 0; i < mine_.size(); ++i) {
            auto job = frequency_job(run_, rt_, mine_[i], before_[mine_[i]]);
            Done d;
            if (job->run) d.out = output_of(*job, mine_[i]);
            d.out.failed = job->error != nullptr || !job->run;
            d.error = job->run ? job->error : nullptr;
            job.reset();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                done_[i] = std::move(d);
                done_[i].ready = true;
            }
            if (omp_get_thread_num() == 0) pump(false);
        }
        pump(true);
    }

    // Delivers frequency k, computed here or received from its rank;
    // false when it is not there yet (and need not be waited for).
    bool deliver_next(FrequencyDelivery& delivery, int k, bool wait, std::vector<char>& received) {
        if (owner(k) == 0) {
            const std::size_t i = static_cast<std::size_t>((k - first_) / np_);
            std::unique_lock<std::mutex> lock(mutex_);
            if (!done_[i].ready) return false;  // computed by another thread, not yet done
            Done d = std::move(done_[i]);
            lock.unlock();
            if (d.out.failed && !d.error)
                again(delivery, k);  // its state could not be made here
            else
                delivery.deliver(d.out, k, d.error);
            return true;
        }
        if (!wait && !par_.probe(owner(k), k)) return false;
        parallel::FrequencyOutput out = parallel::unpack(par_.receive(owner(k), k));
        received[k] = 1;
        if (out.failed)
            again(delivery, k);
        else
            delivery.deliver(out, k, nullptr);
        return true;
    }

    // A frequency that stopped elsewhere, again here: it stops as it did there.
    void again(FrequencyDelivery& delivery, int k) {
        auto job = frequency_job(run_, rt_, k, before_[k]);
        if (!job->run) std::rethrow_exception(job->error);  // its state could not even be made
        parallel::FrequencyOutput out = output_of(*job, k);
        delivery.deliver(out, k, job->error);
    }

    Run& run_;
    const Routines& rt_;
    parallel::Context& par_;
    const int first_, last_, np_;
    const std::vector<double> before_;
    std::vector<int> mine_;
    std::vector<Done> done_;
    std::mutex mutex_;
};

class OverRanksSweep final : public Sweep {
public:
    bool remaining(Run& run, const Routines& rt, const Progress::Task&) override {
        OverRanks sweep(run, rt);
        if (run.par->lead()) sweep.lead();
        else sweep.follow();
        return false;
    }
};

}  // namespace

bool sweeps_over_ranks(const Run& run) {
    return run.par != nullptr && run.par->sweeps() && independent_frequencies(run);
}

std::unique_ptr<Sweep> over_ranks_sweep() { return std::make_unique<OverRanksSweep>(); }

}  // namespace zuv::driver
