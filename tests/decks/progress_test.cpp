// Progress of a whole run on a terminal: every long stage shows itself, the
// report does not change by a byte, and the program draws only when its
// standard error is a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "driver/entry.hpp"
#include "testutil.hpp"

namespace fs = std::filesystem;

namespace {

// Three frequencies, each with near fields and a pattern, so that every
// stage with a progress hook runs.
const std::string kSweep =
    "CM dipole, three frequencies, near field and pattern\n"
    "CE\n"
    "SZ 40 0\n"
    "GW 1 21 0 0 -0.25 0 0 0.25 0.001\n"
    "GE 0\n"
    "FR 0 3 0 0 290 10\n"
    "EX 0 1 11 0 1.0 0.0\n"
    "NE 0 2 2 2 0.1 0.1 0.1 0.1 0.1 0.1\n"
    "RP 0 19 2 1000 0 0 10 90\n"
    "EN\n";

using zuv::test::untimed;

TEST(ProgressRun, EveryLongStageShowsAndTheReportIsTheSame) {
    std::istringstream d1(kSweep), d2(kSweep);
    std::ostringstream plain, con1, shown, con2, tty;
    ASSERT_EQ(zuv::driver::run_program(d1, plain, con1), 0) << con1.str();

    zuv::Progress::Settings every;  // draw at every step
    every.delay = 0.0;
    every.interval = 0.0;
    ASSERT_EQ(zuv::driver::run_program(d2, shown, con2, zuv::driver::Routines{}, zuv::Options{}, &tty, every), 0);

    EXPECT_EQ(untimed(shown.str()), untimed(plain.str())) << "progress must not change the report";
    EXPECT_EQ(con2.str(), con1.str()) << "nor the console";
    const std::string bytes = tty.str();
    // The later frequencies of a small structure may run side by side, each
    // on one thread and without stages of its own on the line; the sweep
    // counts them as they are delivered.
    for (const char* stage : {"freq 1/3 (290 MHz) | matrix fill [", "freq 1/3 (290 MHz) | factorization [",
                              "freq 1/3 (290 MHz) | near E field [", "freq 1/3 (290 MHz) | pattern [",
                              "freq (310 MHz) [##############################] 100%"})
        EXPECT_NE(bytes.find(stage), std::string::npos) << "no progress of " << stage;
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    EXPECT_EQ(zuv::test::terminal_line(bytes), "") << "the line is wiped at the end";
}

// Matrices on scratch files (the store capped): the out-of-core
// factorization, blocks or mode matrices, shows its progress too and leaves
// the report as it is.
TEST(ProgressRun, FactorizationOnScratchFilesShowsItsProgress) {
    struct Case {
        const char* name;
        const char* geometry;
        unsigned long long memory;
        bool stepwise;  // counted step by step (block steps, or mode matrix by mode matrix)
    } cases[] = {
        {"blocks", "GW 1 21 0 0 -0.25 0 0 0.25 0.001\nGW 2 20 0.1 0 -0.24 0.1 0 0.24 0.001\n"
                   "GW 3 20 -0.1 0.05 -0.23 -0.1 0.05 0.23 0.001\nGE 0\n", 1952 * 16, true},
        {"modes in memory", "GW 1 5 0.02 0 0 0.25 0 0 0.001\nGW 2 4 0.25 0.02 0 0.25 0.2 0.1 0.001\nGR 10 4\nGE 0\n",
         150 * 16, true},
        {"modes in blocks", "GW 1 5 0.02 0 0 0.25 0 0 0.001\nGW 2 4 0.25 0.02 0 0.25 0.2 0.1 0.001\nGR 10 4\nGE 0\n",
         72 * 16, true},
    };
    for (const Case& c : cases) {
        const std::string deck = std::string("CM on files\nCE\nSZ 80 0\n") + c.geometry + "FR 0 1 0 0 300\nEX 0 1 3 0 1 0\nXQ\nEN\n";
        zuv::Options capped;
        capped.matrix_memory = c.memory;
        std::istringstream d1(deck), d2(deck);
        std::ostringstream plain, con1, err1, shown, con2, tty;
        ASSERT_EQ(zuv::driver::run_program(d1, plain, con1, err1, zuv::driver::Routines{}, capped), 0) << c.name;
        ASSERT_NE(plain.str().find("MATRIX FILE STORAGE"), std::string::npos) << c.name << ": not on files";
        zuv::Progress::Settings every;
        every.delay = 0.0;
        every.interval = 0.0;
        ASSERT_EQ(zuv::driver::run_program(d2, shown, con2, zuv::driver::Routines{}, capped, &tty, every), 0) << c.name;
        EXPECT_EQ(untimed(shown.str()), untimed(plain.str())) << c.name;
        EXPECT_NE(tty.str().find("factorization [##############################] 100%"), std::string::npos)
            << c.name << ": " << tty.str();
        EXPECT_EQ(zuv::test::terminal_line(tty.str()), "") << c.name;
        if (c.stepwise) {
            const std::string t = tty.str();
            const std::regex part("factorization \\[[#-]+\\] +([0-9]+)%");
            bool between = false;
            for (std::sregex_iterator it(t.begin(), t.end(), part), end; it != end; ++it) {
                const int pct = std::stoi((*it)[1]);
                between = between || (pct > 0 && pct < 100);
            }
            EXPECT_TRUE(between) << c.name << ": no progress between the block steps";
        }
    }
}

// A deck that keeps the program busy for a second or two (fill and
// factorization of a wire of 1200 segments, 60 m long at 300 MHz: no model
// warnings on standard error; then the near field on a grid
// of 400 points), its stages about as long as the delay before the first
// progress line.
const std::string kBusy =
    "CM long wire\n"
    "CE\n"
    "SZ 1300 0\n"
    "GW 1 1201 0 0 -30 0 0 30 0.001\n"
    "GE 0\n"
    "FR 0 1 0 0 300\n"
    "EX 0 1 601 0 1.0 0.0\n"
    "NE 0 20 20 1 0.1 0.1 0.1 0.01 0.01 0\n"
    "EN\n";

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Sandbox {
    fs::path dir;
    Sandbox() {
        dir = fs::temp_directory_path() / ("zuv_progress_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "busy.deck") << kBusy;
    }
    ~Sandbox() { fs::remove_all(dir); }
};

// Runs zuv2d with standard error on a pseudo-terminal (standard output to
// a file); returns the exit status and what the terminal received.
int run_on_terminal(const Sandbox& box, const std::string& report, std::string& terminal) {
    int master = -1;
    winsize ws{};
    ws.ws_col = 100;
    ws.ws_row = 24;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::chdir(box.dir.c_str()) != 0) _exit(126);
        const int out = ::open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0) _exit(126);
        ::dup2(out, STDOUT_FILENO);
        ::execl(ZUV_BINARY, ZUV_BINARY, "busy.deck", report.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    char buf[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        if (std::chrono::steady_clock::now() > until) break;
        if (::poll(&p, 1, 200) > 0) {
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0) break;  // the child closed the terminal
            terminal.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(master);
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(ProgressRun, OnlyATerminalWithoutQuietGetsTheLine) {
    int master = -1, slave = -1;
    winsize ws{};
    ws.ws_col = 123;
    ws.ws_row = 24;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    zuv::Options loud, quiet;
    quiet.quiet = true;
    zuv::Progress::Settings s;
    EXPECT_TRUE(zuv::driver::progress_terminal(loud, slave, s));
    EXPECT_EQ(s.width, 123) << "the line fits the terminal";
    EXPECT_FALSE(zuv::driver::progress_terminal(quiet, slave, s));
    EXPECT_FALSE(zuv::driver::progress_terminal(loud, pipefd[1], s));
    for (int fd : {master, slave, pipefd[0], pipefd[1]}) ::close(fd);
}

TEST(ProgressRun, TheProgramDrawsOnItsTerminalAndLeavesTheReportAlone) {
    Sandbox box;
    std::string terminal;
    ASSERT_EQ(run_on_terminal(box, "tty.out", terminal), 0) << terminal;

    const std::string cmd = "cd '" + box.dir.string() + "' && '" ZUV_BINARY "' busy.deck pipe.out > pipe.console 2> pipe.err";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    // The line appears only after half a second of a stage's work: a machine
    // fast enough to fill and factor in less shows none, which is right too.
    // The report's timing line says how long they took.
    const std::string report = slurp(box.dir / "tty.out");
    const auto at = report.find("FILL=");
    ASSERT_NE(at, std::string::npos);
    const double fill = std::stod(report.substr(at + 5, 9));
    const double factor = std::stod(report.substr(report.find("FACTOR=", at) + 7, 9));
    if (std::max(fill, factor) > 0.8) {
        EXPECT_NE(terminal.find(" elapsed, "), std::string::npos)
            << "no progress on the terminal (fill " << fill << " s, factor " << factor << " s): " << terminal;
    }
    EXPECT_EQ(zuv::test::terminal_line(terminal), "") << "the line is wiped at the end";
    EXPECT_EQ(slurp(box.dir / "pipe.err").find('\r'), std::string::npos)
        << "no progress when standard error is not a terminal";

    EXPECT_EQ(untimed(slurp(box.dir / "tty.out")), untimed(slurp(box.dir / "pipe.out")));
}

}  // namespace
