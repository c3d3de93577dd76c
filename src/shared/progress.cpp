// Progress line on a terminal: see progress.hpp.
#include "shared/progress.hpp"

#include "shared/fatal.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace zuv {

// One entry of the stage stack. Working threads add to `done` without the mutex, hence the atomic;
// `note` changes under mu_, and the other fields are set before the stage is pushed.
class Progress::Stage {
public:
    std::string label, note;
    std::int64_t total = 0;
    std::atomic<std::int64_t> done{0};
    double start = 0.0;
};

namespace {

double steady_seconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Progress::Progress() = default;

Progress::~Progress() = default;

void Progress::attach(std::ostream& tty, Settings settings) {
    std::lock_guard<std::mutex> lock(mu_);
    out_ = &tty;
    set_ = std::move(settings);
    // line() cuts text to width - 1 columns less 3 for the dots, which must stay positive.
    if (set_.width < 20) set_.width = 20;
}

double Progress::now() const { return set_.clock ? set_.clock() : steady_seconds(); }

std::string Progress::clock_text(double seconds) {
    // The negated comparison also catches NaN, which would otherwise reach the integer cast.
    // Seconds then round to the nearest: 59.6 gives "1:00", 3661 gives "1:01:01".
    if (!(seconds >= 0.0) || !std::isfinite(seconds)) seconds = 0.0;
    const long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

void Progress::checkpoint() const {
    if (interrupted()) throw Interrupted();
}

Progress::Task Progress::stage(std::string_view label, std::int64_t total) {
    // Tested before anything is pushed, so an interrupt leaves no stage behind on the stack.
    checkpoint();
    if (out_ == nullptr) return Task(this, nullptr);  // draws nothing, but knows the interrupt flag
    auto st = std::make_unique<Stage>();
    st->label = std::string(label);
    st->total = std::max<std::int64_t>(total, 0);
    st->start = now();
    Stage* raw = st.get();
    std::lock_guard<std::mutex> lock(mu_);
    // Only an outermost stage starts the delay. A nested stage keeps the running schedule,
    // otherwise a series of short inner stages would put off drawing again and again.
    if (stack_.empty()) next_draw_.store(st->start + set_.delay, std::memory_order_relaxed);
    stack_.push_back(std::move(st));
    return Task(this, raw);
}

// Called after each advance, from whichever thread did the work. The first test takes no lock, so
// the usual call costs a clock reading and one atomic load.
void Progress::advanced() {
    const double t = now();
    if (t < next_draw_.load(std::memory_order_relaxed)) return;
    // One thread draws; the others go on with their work.
    std::unique_lock<std::mutex> lock(mu_, std::try_to_lock);
    // The deadline is read again under the lock because another thread may have drawn since the
    // first test.
    if (!lock.owns_lock() || t < next_draw_.load(std::memory_order_relaxed)) return;
    draw(t);
}

// The caller holds mu_, which guards the stack, the stream and shown_.
void Progress::draw(double t) {
    if (stack_.empty() || out_ == nullptr) return;
    std::string text = line(t);
    const std::size_t len = text.size();
    // Blanks over what is left of a longer previous line.
    if (shown_ > len) text.append(shown_ - len, ' ');
    *out_ << '\r' << text;
    out_->flush();
    // The length without the padding: those columns are blank now and need no covering next time.
    shown_ = len;
    next_draw_.store(t + set_.interval, std::memory_order_relaxed);
}

// The remaining time of a stage from its rate so far; empty before the
// first unit of work is done.
std::string Progress::left(const Stage& s, double t) {
    // Capped at the total, so work beyond the estimate gives zero time left, not a negative one.
    const std::int64_t done = std::min(s.done.load(std::memory_order_relaxed), s.total);
    if (done <= 0 || s.total <= 0) return "";
    const double frac = static_cast<double>(done) / static_cast<double>(s.total);
    // Elapsed time scaled by work left over work done: 25 of 100 units in 10 s leaves 10 * 0.75 /
    // 0.25 = 30 s, "0:30".
    return clock_text((t - s.start) * (1.0 - frac) / frac);
}

// Needs a stage on the stack and mu_ held by the caller. The innermost stage gets the bar,
// percentage and times; those around it become the head.
std::string Progress::line(double t) const {
    // The outer stages: "label k/n (note, m:ss left)"; their remaining times
    // are left out when the line would not fit with them.
    auto outer = [&](bool times) {
        std::string head;
        for (std::size_t k = 0; k + 1 < stack_.size(); ++k) {
            const Stage& s = *stack_[k];
            const std::int64_t done = s.done.load(std::memory_order_relaxed);
            head.append(s.label);
            if (s.total > 0) {
                // The unit in progress, counted from one: with 2 of 5 done it shows 3/5, and it
                // stays at 5/5 after the last.
                head.append(" ").append(std::to_string(std::min(done + 1, s.total)));
                head.append("/").append(std::to_string(s.total));
            }
            std::string paren = s.note;
            const std::string l = times ? left(s, t) : std::string();
            if (!l.empty()) paren.append(paren.empty() ? "" : ", ").append(l).append(" left");
            if (!paren.empty()) head.append(" (").append(paren).append(")");
            head.append(" | ");
        }
        return head;
    };
    const Stage& in = *stack_.back();
    std::string inner = in.label;
    if (!in.note.empty()) inner.append(" (").append(in.note).append(")");

    const std::int64_t done = std::min(in.done.load(std::memory_order_relaxed), in.total);
    const double frac = in.total > 0 ? static_cast<double>(done) / static_cast<double>(in.total) : 0.0;
    char pct[8];
    // The cast truncates, so 100% appears only when all units are done.
    std::snprintf(pct, sizeof pct, "%3d%%", static_cast<int>(frac * 100.0));
    std::string tail(" ");
    tail.append(pct).append("  ").append(clock_text(t - in.start)).append(" elapsed, ");
    const std::string l = left(in, t);
    tail.append(l.empty() ? std::string("-:--") : l).append(" left");

    // The bar takes what the terminal leaves, between 10 and 30 columns; a
    // line that still does not fit loses the start of its head.
    const int width = set_.width - 1;
    std::string head = outer(true) + inner;
    // 13 columns are the shortest bar, 10, with its " [" and "]".
    if (static_cast<int>(head.size() + tail.size()) + 13 > width) head = outer(false) + inner;
    // With a terminal of 80, a head of 20 and a tail of 30, room is 79 - 50 - 3 = 26; at 25% that
    // draws 6 marks and 20 dashes.
    const int room = width - static_cast<int>(head.size() + tail.size()) - 3;
    const int bar = std::clamp(room, 10, 30);
    const int full = static_cast<int>(frac * bar);
    std::string text = head;
    text.append(" [").append(static_cast<std::size_t>(full), '#');
    text.append(static_cast<std::size_t>(bar - full), '-').append("]").append(tail);
    const std::size_t max = static_cast<std::size_t>(width);
    if (text.size() > max) text = std::string("...").append(text, text.size() - (max - 3), std::string::npos);
    return text;
}

// The caller holds mu_. Zeroing shown_ makes a second call do nothing.
void Progress::wipe() {
    if (shown_ == 0 || out_ == nullptr) return;
    *out_ << '\r' << std::string(shown_, ' ') << '\r';
    out_->flush();
    shown_ = 0;
}

// Takes the line off the terminal but leaves the stages in place, so the next due draw brings it
// back.
void Progress::clear() {
    if (out_ == nullptr) return;
    std::lock_guard<std::mutex> lock(mu_);
    wipe();
}

void Progress::finish(Stage* stage) {
    std::lock_guard<std::mutex> lock(mu_);
    // Looked up by address instead of popping the top, so tasks may end in any order. The erase
    // destroys the Stage, and its task must not use the pointer afterwards.
    auto it = std::find_if(stack_.begin(), stack_.end(), [&](const auto& s) { return s.get() == stage; });
    if (it == stack_.end()) return;
    stack_.erase(it);
    // While an outer stage remains, the old line stays until the next draw replaces it.
    if (stack_.empty()) wipe();
}

Progress::Task::Task(Task&& other) noexcept : owner_(other.owner_), stage_(other.stage_) {
    // The source is emptied so that the stage is finished once, by its new owner.
    other.owner_ = nullptr;
    other.stage_ = nullptr;
}

Progress::Task& Progress::Task::operator=(Task&& other) noexcept {
    if (this != &other) {
        // The stage held so far is finished before its pointer is overwritten; otherwise it would
        // stay on the stack.
        end();
        owner_ = other.owner_;
        stage_ = other.stage_;
        other.owner_ = nullptr;
        other.stage_ = nullptr;
    }
    return *this;
}

Progress::Task::~Task() { end(); }

// May be called early and repeatedly: with both pointers null, the destructor and later advance()
// or note() calls do nothing.
void Progress::Task::end() {
    if (stage_ != nullptr) owner_->finish(stage_);
    owner_ = nullptr;
    stage_ = nullptr;
}

void Progress::Task::advance(std::int64_t amount) const {
    if (stage_ == nullptr) return;
    stage_->done.fetch_add(amount, std::memory_order_relaxed);
    owner_->advanced();
}

std::int64_t Progress::Task::done() const {
    return stage_ != nullptr ? stage_->done.load(std::memory_order_relaxed) : 0;
}

void Progress::Task::note(std::string_view text) const {
    if (stage_ == nullptr) return;
    // line() may be reading the note in another thread. The new text shows at the next draw, as
    // none is triggered here.
    std::lock_guard<std::mutex> lock(owner_->mu_);
    stage_->note = std::string(text);
}

}  // namespace zuv
