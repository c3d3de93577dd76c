// The pieces of work of one elimination, taken by every thread of a team
// by priority.
//
// The ready pieces wait in a priority queue (the order `Later`); pieces of
// rows of a panel being factored (team_rows) come before all of them, since
// the factorization of a panel is the critical path.  Threads with nothing
// to take sleep on a condition variable, so a busy machine loses nothing to
// spinning.  What a piece computes is fixed by the graph alone, never by
// the thread that takes it or by when it runs.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <queue>
#include <vector>

namespace zuv::solver {

template <class Piece, class Later>
class PieceTeam {
public:
    // Called by every thread of the team.  `run(p)` computes piece p without
    // the lock and returns false to stop the whole graph; `done(p, ok)` is
    // then called with the lock held, to count and to push what became
    // ready.  Returns when no piece is left or the graph is stopped.
    template <class Run, class Done>
    void work(Run& run, Done& done) {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            cv_.wait(lock, [&] { return stopped_ || pending_ == 0 || !rows_.empty() || !ready_.empty(); });
            if (!rows_.empty()) {
                take_rows(lock);
                continue;
            }
            if (stopped_ || pending_ == 0) return;
            const Piece p = ready_.top();
            ready_.pop();
            lock.unlock();
            const bool ok = run(p);
            lock.lock();
            --pending_;
            done(p, ok);
            if (stopped_ || pending_ == 0) cv_.notify_all();
            else wake();
        }
    }

    // A piece is ready (before work, or from done).
    void push(const Piece& p) {
        ready_.push(p);
        ++pending_;
        ++made_;
    }
    // From done: no piece is taken any more.
    void stop() { stopped_ = true; }
    bool stopped() const { return stopped_; }

    // From inside a piece: f(r0, r1) over the rows begin..end-1 by pieces of
    // `rows`, taken by any thread of the team, this one too.
    template <class F>
    void team_rows(int begin, int end, int rows, F& f) {
        if (end - begin <= 2 * rows) {
            f(begin, end);
            return;
        }
        std::unique_lock<std::mutex> lock(m_);
        job_ = f;
        end_ = end;
        step_ = rows;
        for (int r = begin; r < end; r += rows) {
            rows_.push_back(r);
            ++rows_left_;
            cv_.notify_one();
        }
        while (rows_left_ > 0) {
            if (!rows_.empty()) take_rows(lock);
            else rows_cv_.wait(lock);
        }
    }

private:
    // Runs one piece of rows (holds the lock before and after).
    void take_rows(std::unique_lock<std::mutex>& lock) {
        const int r = rows_.front();
        rows_.pop_front();
        lock.unlock();
        job_(r, std::min(end_, r + step_));
        lock.lock();
        if (--rows_left_ == 0) rows_cv_.notify_one();
    }
    void wake() {
        for (; woken_ < made_; ++woken_) cv_.notify_one();
    }

    std::mutex m_;
    std::condition_variable cv_, rows_cv_;  // a piece is ready; the rows are done
    std::priority_queue<Piece, std::vector<Piece>, Later> ready_;
    int pending_ = 0;           // pieces made and not yet done
    long made_ = 0, woken_ = 0;  // pieces made, and wake-ups given for them
    bool stopped_ = false;
    std::function<void(int, int)> job_;  // the rows of the panel being factored
    std::deque<int> rows_;
    int end_ = 0, step_ = 0, rows_left_ = 0;
};

}  // namespace zuv::solver
