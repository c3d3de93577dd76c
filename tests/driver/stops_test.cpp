// Every stop says where and why on standard error, in one line that names
// the deck line, its card and the reason, whatever else the stop writes to
// the report or the console; and a report that cannot be written is a stop
// of its own, never a normal end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "driver/cmdline.hpp"
#include "driver/entry.hpp"

namespace fs = std::filesystem;

namespace {

struct Stopped {
    int status;
    std::string report, console, errors;
};

Stopped run(const std::string& deck) {
    std::istringstream in(deck);
    std::ostringstream rep, con, err;
    Stopped s;
    s.status = zuv::driver::run_program(in, rep, con, err, zuv::driver::Routines{}, zuv::Options{});
    s.report = rep.str();
    s.console = con.str();
    s.errors = err.str();
    return s;
}

const std::string kDipole = "CE\nSZ 10 0\nGW 1 5 0 0 -.25 0 0 .25 .001\nGE\n";

struct Case {
    const char* name;
    std::string deck;
    const char* line;  // the whole line expected on standard error
};

TEST(StopLine, NamesTheDeckLineTheCardAndTheReason) {
    const Case cases[] = {
        {"segment that does not exist", kDipole + "FR 0 1 0 0 299.8\nEX 0 2 1 0 1\nXQ\n",
         "zuv2d: deck line 6, card EX: NO SEGMENT HAS AN ITAG OF 2\n"},
        {"card error with its field", kDipole + "LD 0 1 1 1 5O\n",
         "zuv2d: deck line 5, card LD: INVALID NUMBER \"5O\" AT REAL POSITION 1\n"},
        {"SZ card missing (console message)", "CE\nGW 1 5 0 0 0 0 0 1 .001\n",
         "zuv2d: deck line 2, card GW: AN 'SZ' CARD (SEGMENTS, PATCHES) MUST FOLLOW THE 'CE' CARD\n"},
        {"deck ending in the comments", "CM ONLY A COMMENT\n",
         "zuv2d: at the end of the deck (after line 1): END OF THE INPUT DECK BEFORE THE CE CARD OF A STRUCTURE\n"},
        {"empty deck", "",
         "zuv2d: before the first deck line: END OF THE INPUT DECK BEFORE THE CE CARD OF A STRUCTURE\n"},
        {"stop during an execution", kDipole + "FR 0 1 0 0 -5\nXQ\n",
         "zuv2d: deck line 6, card XQ: FREQUENCY=-5.00000E+00 MHZ IS NOT A POSITIVE FREQUENCY - RUN STOPPED\n"},
        {"unknown card", kDipole + "ZZ\n",
         "zuv2d: deck line 5, card ZZ: FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION\n"},
    };
    for (const Case& c : cases) {
        const Stopped s = run(c.deck);
        EXPECT_EQ(s.status, zuv::driver::kExitInput) << c.name;
        EXPECT_EQ(s.errors, c.line) << c.name;
    }
    // a normal end writes nothing there
    EXPECT_EQ(run(kDipole + "FR 0 1 0 0 299.8\nEX 0 1 3 0 1\nXQ\nEN\n").errors, "");
}

// The program run as a process in a fresh directory.
struct Sandbox {
    fs::path dir;
    Sandbox() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("zuv_stops_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / "d.deck") << kDipole << "FR 0 3 0 0 290 10\nEX 0 1 3 0 1\nXQ\nEN\n";
    }
    ~Sandbox() { fs::remove_all(dir); }
    int run(const std::string& shell, std::string& console, std::string& errors) const {
        const std::string cmd = "cd '" + dir.string() + "' && (" + shell + ") > console.txt 2> errors.txt";
        const int rc = std::system(cmd.c_str());
        auto slurp = [&](const char* n) {
            std::ifstream f(dir / n);
            std::ostringstream s;
            s << f.rdbuf();
            return s.str();
        };
        console = slurp("console.txt");
        errors = slurp("errors.txt");
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
};

TEST(ReportWrite, FullDiskAndFileSizeLimitStopWithTheirStatus) {
    Sandbox sb;
    std::string con, err;
    const std::string bin = "'" ZUV_BINARY "' -q d.deck ";
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(sb.run(bin + "/dev/full", con, err), zuv::driver::kExitWrite) << con << err;
        EXPECT_NE(con.find("THE REPORT COULD NOT BE WRITTEN"), std::string::npos) << con;
        EXPECT_NE(err.find("zuv2d: deck line"), std::string::npos) << err;
    }
    // a limit of 4 blocks cuts the report of three frequencies
    EXPECT_EQ(sb.run("ulimit -f 4; " + bin + "out.txt", con, err), zuv::driver::kExitWrite) << con << err;
    EXPECT_NE(con.find("THE REPORT COULD NOT BE WRITTEN"), std::string::npos) << con;
    EXPECT_LE(fs::file_size(sb.dir / "out.txt"), 4096u);
    // without the limit the same run ends normally
    EXPECT_EQ(sb.run(bin + "out.txt", con, err), zuv::driver::kExitNormal) << con << err;
    EXPECT_GT(fs::file_size(sb.dir / "out.txt"), 4096u);
}

// A name typed at the console is taken whole: cut at 80 characters it
// would name another file.
TEST(ConsoleNames, LongerThanEightyCharactersAreTakenWhole) {
    Sandbox sb;
    const std::string longName = std::string(90, 'r') + ".out";
    const std::string cut = longName.substr(0, 80);
    std::ofstream(sb.dir / "answers.txt") << "d.deck\n" << longName << "\n";
    std::string con, err;
    EXPECT_EQ(sb.run("'" ZUV_BINARY "' -q < answers.txt", con, err), 0) << con << err;
    EXPECT_TRUE(fs::exists(sb.dir / longName));
    EXPECT_FALSE(fs::exists(sb.dir / cut));
}

}  // namespace
