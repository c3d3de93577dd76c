// Progress of the long stages of a run, drawn on a terminal.
//
// A big structure spends seconds to minutes in the matrix fill and the
// factorization, and a frequency sweep or a dense pattern grid repeats work
// many times; a user at a terminal wants to see that the program is alive
// and how long it will take.  Progress draws one line on standard error,
// overwritten in place:
//
//     freq 3/21 (300 MHz, 1:40 left) | matrix fill [########----]  41%  0:07 elapsed, 0:10 left
//
// The innermost running stage gets the bar, with its own elapsed time and
// the remaining time extrapolated from its rate so far; the stages around it
// show how far they are as "k/n" and their own remaining time (dropped when
// the terminal is too narrow for it).  The line is wiped when the last stage ends,
// so nothing of it stays on the screen, and nothing of it ever goes to the
// report: a disabled Progress (the default, and whenever standard error is
// not a terminal) does nothing at all, and an enabled one only writes to its
// terminal stream.  It never touches the numbers of a stage.
//
// Cost and threads: a stage counts its work in an atomic counter, so
// `advance` may be called from every thread of a parallel loop; drawing is
// rate-limited (at most one line per interval, and nothing before the run
// has been busy for the start delay, so short runs never flash a bar), and
// only one thread draws at a time while the others go on without waiting.
// Stages begin and end on the thread that runs the stage sequence.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zuv {

class Progress {
public:
    // A monotonic clock in seconds; the default is std::chrono::steady_clock.
    using Clock = std::function<double()>;

    struct Settings {
        int width = 80;         // columns of the terminal; the line stays below it
        double delay = 0.5;     // seconds of work before the first line is drawn
        double interval = 0.1;  // seconds between two lines
        Clock clock;            // empty: the steady clock
    };

    class Stage;

    // One stage with a known amount of work.  It begins when made by
    // Progress::stage and ends when destroyed (also on unwinding).  A task of
    // a disabled Progress is empty and costs one test per call.
    class Task {
    public:
        Task() = default;
        Task(Task&& other) noexcept;
        Task& operator=(Task&& other) noexcept;
        Task(const Task&) = delete;
        Task& operator=(const Task&) = delete;
        ~Task();

        // `amount` more units of work done (any thread).
        void advance(std::int64_t amount = 1) const;
        // A short text shown after the stage's label, e.g. the frequency.
        void note(std::string_view text) const;
        // The work counted so far (0 for an empty task).
        std::int64_t done() const;
        // Whether the run is interrupted (a loop inside a parallel region
        // leaves it and calls checkpoint() after the region).
        bool interrupted() const { return owner_ != nullptr && owner_->interrupted(); }
        void checkpoint() const {
            if (owner_ != nullptr) owner_->checkpoint();
        }
        explicit operator bool() const { return stage_ != nullptr; }

    private:
        friend class Progress;
        Task(Progress* owner, Stage* stage) : owner_(owner), stage_(stage) {}
        void end();
        Progress* owner_ = nullptr;
        Stage* stage_ = nullptr;
    };

    Progress();  // disabled
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Draws on `tty` from now on; the stream must outlive every stage.
    void attach(std::ostream& tty, Settings settings);
    void attach(std::ostream& tty) { attach(tty, Settings{}); }
    bool enabled() const { return out_ != nullptr; }

    // A run may be interrupted from outside: while `flag` (owned by the
    // caller, outliving the run) is set, every stage that begins and every
    // checkpoint throws Interrupted.  Checkpoints are called by the long
    // loops (matrix fill, near fields, patterns), on any thread, inside the
    // part of the loop whose exceptions are carried out of the threads.
    void watch(const std::atomic<bool>* flag) { interrupt_ = flag; }
    const std::atomic<bool>* interrupt_flag() const { return interrupt_; }
    void checkpoint() const;
    bool interrupted() const { return interrupt_ != nullptr && interrupt_->load(std::memory_order_relaxed); }

    // Begins a stage of `total` units of work (total <= 0: nothing to show).
    // Throws Interrupted when the run is interrupted.
    Task stage(std::string_view label, std::int64_t total);

    // Wipes the line, if one is shown, so that other console text starts at
    // the left margin; the next line is drawn as usual.
    void clear();

    // "m:ss" (or "h:mm:ss") of a number of seconds.
    static std::string clock_text(double seconds);

private:
    void advanced();
    void draw(double now);            // with mu_ held
    void wipe();                      // with mu_ held
    std::string line(double now) const;  // with mu_ held
    static std::string left(const Stage& s, double now);
    void finish(Stage* stage);
    double now() const;

    std::ostream* out_ = nullptr;
    const std::atomic<bool>* interrupt_ = nullptr;
    Settings set_;
    std::mutex mu_;
    std::vector<std::unique_ptr<Stage>> stack_;  // outermost first
    std::atomic<double> next_draw_{0.0};
    std::size_t shown_ = 0;  // characters of the line on the screen, 0 when none
};

}  // namespace zuv
