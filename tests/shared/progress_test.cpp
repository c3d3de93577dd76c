// The progress line: what a terminal shows while stages run, and that it
// leaves nothing behind.
//
// The output is read back through a minimal terminal (carriage return moves
// to the left margin, other characters overwrite), so the checks are on what
// a user sees, not on the bytes the writer happens to send.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "shared/progress.hpp"
#include "testutil.hpp"

namespace zuv {
namespace {

// The parts of a progress line "HEAD [###---]  PP%  E elapsed, L left".
struct Shown {
    std::string head, elapsed, left;
    double bar = -1.0;  // filled fraction of the bar
    int percent = -1;
};

Shown parse(const std::string& s) {
    Shown r;
    const auto open = s.find(" ["), close = s.find("] ");
    if (open == std::string::npos || close == std::string::npos) return r;
    r.head = s.substr(0, open);
    const std::string bar = s.substr(open + 2, close - open - 2);
    r.bar = static_cast<double>(std::count(bar.begin(), bar.end(), '#')) / static_cast<double>(bar.size());
    std::istringstream rest(s.substr(close + 1));
    std::string pct, word;
    rest >> pct >> r.elapsed >> word >> r.left;
    r.percent = std::stoi(pct);
    if (!r.left.empty() && r.left.back() == ',') r.left.pop_back();
    if (word != "elapsed,") r.elapsed.clear();
    return r;
}

void expect_line(const std::string& shown, const std::string& head, int percent, const std::string& elapsed,
                 const std::string& left) {
    const Shown p = parse(shown);
    EXPECT_EQ(p.head, head) << shown;
    EXPECT_EQ(p.percent, percent) << shown;
    EXPECT_NEAR(p.bar, percent / 100.0, 0.05) << shown;
    EXPECT_EQ(p.elapsed, elapsed) << shown;
    EXPECT_EQ(p.left, left) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
}

struct FakeTerminal {
    double now = 100.0;  // seconds on the fake clock
    std::ostringstream out;
    Progress progress;
    explicit FakeTerminal(int width = 80, double delay = 0.5, double interval = 0.1) {
        Progress::Settings s;
        s.width = width;
        s.delay = delay;
        s.interval = interval;
        s.clock = [this] { return now; };
        progress.attach(out, s);
    }
    std::string shown() const {
        EXPECT_EQ(out.str().find('\n'), std::string::npos) << "the progress line never scrolls the terminal";
        return test::terminal_line(out.str());
    }
};

TEST(Progress, NothingBeforeTheDelayThenBarWithElapsedAndRemainingTime) {
    FakeTerminal t;
    {
        const Progress::Task fill = t.progress.stage("matrix fill", 100);
        t.now += 0.2;
        fill.advance(10);
        EXPECT_EQ(t.out.str(), "") << "a stage shorter than the delay shows nothing";
        t.now += 9.8;  // 10 s in, a quarter done: 30 s to go at this rate
        fill.advance(15);
        expect_line(t.shown(), "matrix fill", 25, "0:10", "0:30");
    }
    EXPECT_EQ(t.shown(), "") << "the line is wiped when the last stage ends";
}

TEST(Progress, RateLimitedDrawing) {
    FakeTerminal t(80, 0.0, 0.1);
    const Progress::Task pat = t.progress.stage("radiation pattern", 1000);
    for (int k = 0; k < 1000; ++k) {
        t.now += 0.001;  // 1 s of work in 1000 steps: at most 11 lines
        pat.advance();
    }
    const std::string bytes = t.out.str();
    int lines = 0;
    for (char c : bytes) lines += c == '\r';
    EXPECT_GE(lines, 5);
    EXPECT_LE(lines, 11);
}

TEST(Progress, OuterStagesCountTheirItemsAroundTheInnerBar) {
    FakeTerminal t(100, 0.0);
    const Progress::Task sweep = t.progress.stage("frequency", 3);
    sweep.note("290 MHz");
    {
        const Progress::Task fill = t.progress.stage("matrix fill", 4);
        t.now += 1.0;
        fill.advance(4);
        expect_line(t.shown(), "frequency 1/3 (290 MHz) | matrix fill", 100, "0:01", "0:00");
    }
    sweep.advance();
    sweep.note("300 MHz");
    {
        const Progress::Task fact = t.progress.stage("factorization", 8);
        t.now += 1.0;
        fact.advance(2);
        // One frequency took 2 s: two more take 4 s.
        expect_line(t.shown(), "frequency 2/3 (300 MHz, 0:04 left) | factorization", 25, "0:01", "0:03");
    }
    // Between the inner stages the outer one keeps the line; it is wiped
    // only when the sweep ends.
    EXPECT_NE(t.shown(), "");
}

TEST(Progress, LineStaysWithinTheTerminalWidth) {
    for (int width : {20, 40, 80, 200}) {
        FakeTerminal t(width, 0.0);
        const Progress::Task a = t.progress.stage("a rather long outer stage label", 7);
        a.note("with a note of its own");
        const Progress::Task b = t.progress.stage("an inner stage with a long name", 1000);
        t.now += 4000.0;  // elapsed time past an hour
        b.advance(1);
        const std::string s = t.shown();
        EXPECT_LT(static_cast<int>(s.size()), width) << s;
        EXPECT_NE(s.find(" left"), std::string::npos) << "the times survive a narrow terminal: " << s;
    }
}

TEST(Progress, CountsEveryThreadsWork) {
    FakeTerminal t(80, 0.0, 0.0);
    {
        const Progress::Task fill = t.progress.stage("matrix fill", 80000);
#pragma omp parallel for num_threads(8) schedule(dynamic, 64)
        for (int k = 0; k < 80000; ++k) fill.advance();
        t.now += 2.0;
        fill.advance(0);
        EXPECT_EQ(parse(t.shown()).percent, 100) << t.shown();
    }
    EXPECT_EQ(t.shown(), "");
}

TEST(Progress, ClearWipesTheLineForOtherConsoleText) {
    FakeTerminal t(80, 0.0);
    const Progress::Task fill = t.progress.stage("matrix fill", 10);
    t.now += 1.0;
    fill.advance(5);
    ASSERT_NE(t.shown(), "");
    t.progress.clear();
    EXPECT_EQ(t.shown(), "");
}

TEST(Progress, DisabledProgressHasEmptyTasks) {
    Progress off;
    const Progress::Task task = off.stage("matrix fill", 10);
    EXPECT_FALSE(task);
    task.advance(5);  // no stream: nothing to do and nothing to fail
    EXPECT_FALSE(off.enabled());
}

TEST(Progress, ClockText) {
    EXPECT_EQ(Progress::clock_text(0.0), "0:00");
    EXPECT_EQ(Progress::clock_text(59.4), "0:59");
    EXPECT_EQ(Progress::clock_text(59.6), "1:00");
    EXPECT_EQ(Progress::clock_text(3725.0), "1:02:05");
    EXPECT_EQ(Progress::clock_text(-3.0), "0:00");
}

}  // namespace
}  // namespace zuv
