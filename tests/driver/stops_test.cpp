// Every stop says where and why on standard error, in one line that names
// the deck line, its card and the reason, whatever else the stop writes to
// the report or the console; and a report that cannot be written is a stop
// of its own, never a normal end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "driver/cmdline.hpp"
#include "driver/entry.hpp"
#include "testutil.hpp"
#include "shared/resources.hpp"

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
         "zuv2d: deck line 6, card EX: NO SEGMENT HAS AN ITAG OF 2 (SEGMENT 1 ASKED FOR, THE TAG HAS 0)\n"},
        {"card error with its field", kDipole + "LD 0 1 1 1 5O\n",
         "zuv2d: deck line 5, card LD: INVALID NUMBER \"5O\" AT REAL POSITION 1\n"},
        {"SZ card missing (console message)", "CE\nGW 1 5 0 0 0 0 0 1 .001\n",
         "zuv2d: deck line 2, card GW: AN 'SZ' CARD (SEGMENTS, PATCHES) MUST FOLLOW THE 'CE' CARD\n"},
        {"deck ending in the comments", "CM ONLY A COMMENT\n",
         "zuv2d: at the end of the deck (after line 1): END OF THE INPUT DECK BEFORE THE CE CARD OF A STRUCTURE\n"},
        {"empty deck", "",
         "zuv2d: before the first deck line: END OF THE INPUT DECK BEFORE THE CE CARD OF A STRUCTURE\n"},
        {"stop during an execution", kDipole + "FR 0 1 0 0 -5\nXQ\n",
         "zuv2d: deck line 5, card FR: THE FIRST FREQUENCY (F1) OF THE FR CARD IS -5 MHZ: A FREQUENCY MUST BE "
         "POSITIVE\n"},
        {"arc of a tiny radius", "CE\nSZ 10 0\nGA 1 5 1E-30 0 90 1E-33\nGE\nFR 0 1 0 0 299.8\nEX 0 1 3 0 1\nXQ\n",
         "zuv2d: deck line 4, card GE: SEGMENT DATA ERROR: SEGMENT 1 (TAG 1, GA CARD ON DECK LINE 3) HAS A RADIUS OF "
         "1E-33 M: A RADIUS MUST BE POSITIVE (ABOVE 1E-20 M)\n"},
        {"unknown card", kDipole + "ZZ\n",
         "zuv2d: deck line 5, card ZZ: FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION: ZZ IS NO PROGRAM CONTROL CARD "
         "OF ZUV-2D\n"},
        // a field point beyond the range of the numbers is refused before
        // anything is integrated for it
        {"near field beyond the numbers", kDipole + "FR 0 1 0 0 299.8\nEX 0 1 3 0 1\nNE 0 3 1 1 0 0 0 1E300 0 0\n",
         "zuv2d: deck line 7, card NE: NEAR FIELD POINT 1.0000+300 0.0000E+00 0.0000E+00 METERS IS BEYOND THE "
         "RANGE OF THE NUMBERS - RUN STOPPED\n"},
        // results that would print as NaN: a source beyond the range of the numbers
        {"source beyond the numbers", kDipole + "FR 0 1 0 0 299.8\nEX 0 1 3 0 1e308 1e308\nXQ\n",
         "zuv2d: deck line 7, card XQ: RESULTS THAT ARE NOT FINITE NUMBERS (NaN OR INFINITY): A SOURCE, LOAD OR "
         "FIELD POINT BEYOND THE RANGE OF THE NUMBERS?\n"},
        // requests refused before they are taken (they would never end, or
        // end in an allocation failure)
        {"near-field count at the integer limit", kDipole + "EX 0 1 3 0 1\nNE 0 2147483647 1 1 0 0 0 .01 0 0\n",
         "zuv2d: deck line 6, card NE: NE CARD ASKS FOR 2.14748E+09 FIELD POINTS - AT MOST 10000000 ARE ALLOWED\n"},
        {"near-field grid whose product overflows", kDipole + "NH 0 5000 5000 5000 0 0 0 .01 .01 .01\n",
         "zuv2d: deck line 5, card NH: NH CARD ASKS FOR 1.25000E+11 FIELD POINTS - AT MOST 10000000 ARE ALLOWED\n"},
        {"pattern grid of 46341 x 46341", kDipole + "EX 0 1 3 0 1\nRP 0 46341 46341 1000 0 0 1 1\n",
         "zuv2d: deck line 6, card RP: RP CARD ASKS FOR 2.14749E+09 DIRECTIONS - AT MOST 10000000 ARE ALLOWED\n"},
        {"frequency count at the integer limit", kDipole + "FR 0 2147483647 0 0 100 1\n",
         "zuv2d: deck line 5, card FR: FR CARD ASKS FOR 2.14748E+09 FREQUENCIES - AT MOST 1000000 ARE ALLOWED\n"},
    };
    for (const Case& c : cases) {
        const Stopped s = run(c.deck);
        EXPECT_EQ(s.status, zuv::driver::kExitInput) << c.name;
        EXPECT_EQ(s.errors, c.line) << c.name;
    }
    // a normal end writes nothing there
    EXPECT_EQ(run(kDipole + "FR 0 1 0 0 299.8\nEX 0 1 3 0 1\nXQ\nEN\n").errors, "");
}

using zuv::test::untimed;

// One deck written in the ways editors and scripts write it gives one
// report: tabs between fields, a byte-order mark, CR LF line ends, numbers
// with all their digits that run past column 80 (before, the radius
// "2.5E-3" across column 80 was read as 2.5 m), comments after "!".
TEST(DeckForms, EveryFormOfADeckGivesTheSameReport) {
    const std::string plain =
        "CM DIPOLE\nCE\nSZ 10 0\nGW 1 9 0 0 -0.25 0 0 0.25 2.5E-3\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 5 0 1\nXQ\nEN\n";
    const std::string pad(77 - 25, ' ');  // the radius starts in column 78
    const struct {
        const char* name;
        std::string deck;
    } forms[] = {
        {"tabs", "CM DIPOLE\nCE\nSZ\t10\t0\nGW\t1\t9\t0 0\t-0.25 0 0 0.25\t2.5E-3\nGE 0\nFR 0\t1 0 0 299.8\nEX 0 1 5 0 1\nXQ\nEN\n"},
        {"byte-order mark", "\xEF\xBB\xBF" + plain},
        {"CR LF", "CM DIPOLE\r\nCE\r\nSZ 10 0\r\nGW 1 9 0 0 -0.25 0 0 0.25 2.5E-3\r\nGE 0\r\nFR 0 1 0 0 299.8\r\nEX 0 1 5 0 1\r\nXQ\r\nEN\r\n"},
        {"radius across column 80", "CM DIPOLE\nCE\nSZ 10 0\nGW 1 9 0 0 -0.25 0 0 0.25" + pad + "2.5E-3\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 5 0 1\nXQ\nEN\n"},
        {"comments and commas", "CM DIPOLE\nCE\nSZ 10,0\nGW 1,9,0,0,-0.25,0,0,0.25,2.5E-3 ! the dipole\nGE 0\nFR 0,1,0,0,299.8\nEX 0 1 5 0 1 ! feed\nXQ\nEN\n"},
    };
    const Stopped ref = run(plain);
    ASSERT_EQ(ref.status, 0) << ref.errors;
    for (const auto& f : forms) {
        const Stopped s = run(f.deck);
        EXPECT_EQ(s.status, 0) << f.name << s.errors;
        EXPECT_TRUE(untimed(s.report) == untimed(ref.report)) << f.name << "\n" << s.report;
    }
}

// "NO SEGMENT HAS AN ITAG OF" stands both for a tag that does not exist and
// for one with fewer segments than asked; the next line tells them apart.
TEST(MissingSegment, TheLineAfterTheMessageSaysWhatWasAskedAndWhatExists) {
    const struct {
        std::string control;
        const char* line;
    } cases[] = {
        {"EX 0 1 9 0 1\n", "          THE EX CARD ASKS FOR SEGMENT     9 OF TAG     1 - THAT TAG HAS     5 SEGMENTS\n"},
        {"NT 1 3 7 1 0 1 0 0 0 1\n", "          THE NT CARD ASKS FOR SEGMENT     1 OF TAG     7 - THAT TAG HAS     0 SEGMENTS\n"},
    };
    for (const auto& c : cases) {
        const Stopped s = run(kDipole + c.control);
        EXPECT_EQ(s.status, zuv::driver::kExitInput);
        const auto at = s.report.find("NO SEGMENT HAS AN ITAG OF ");
        ASSERT_NE(at, std::string::npos) << s.report;
        EXPECT_EQ(s.report.substr(s.report.find('\n', at) + 1), c.line) << s.report;
    }
}

// The memory a request is checked against is what the process can still
// take: under an address-space limit that is the limit, whatever the
// machine has.
TEST(Resources, AvailableMemoryFollowsTheProcessLimit) {
    const double free = zuv::available_memory();
    ASSERT_GT(free, 0.0);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    rlimit lower = old;
    lower.rlim_cur = static_cast<rlim_t>(std::min(free / 2, 4.0e9));
    if (old.rlim_max != RLIM_INFINITY && lower.rlim_cur > old.rlim_max) lower.rlim_cur = old.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &lower), 0);
    const double limited = zuv::available_memory();
    ASSERT_EQ(setrlimit(RLIMIT_AS, &old), 0);
    EXPECT_LE(limited, static_cast<double>(lower.rlim_cur));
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

// A deck that is no text file: a device that never ends a line, a binary
// file.  The run ends at once with a message, not after filling the memory.
TEST(DeckForms, EndlessLinesAreRefused) {
    Sandbox sb;
    std::string con, err;
    if (fs::exists("/dev/zero")) {
        EXPECT_EQ(sb.run("timeout 20 '" ZUV_BINARY "' -q /dev/zero out.txt", con, err), zuv::driver::kExitInput);
        EXPECT_EQ(err, "zuv2d: deck line 1, card ??: A DECK LINE LONGER THAN 10000 CHARACTERS (NOT A TEXT FILE?)\n");
    }
    std::ofstream(sb.dir / "binary.deck", std::ios::binary) << std::string(30000, '\x01');
    EXPECT_EQ(sb.run("timeout 20 '" ZUV_BINARY "' -q binary.deck out.txt", con, err), zuv::driver::kExitInput);
    EXPECT_NE(err.find("LONGER THAN 10000 CHARACTERS"), std::string::npos) << err;
}

// Console input that is no text (a device that never ends a line) stops
// the dialogue at once instead of filling the memory.
TEST(ConsoleNames, EndlessConsoleInputStops) {
    Sandbox sb;
    std::string con, err;
    if (!fs::exists("/dev/zero")) GTEST_SKIP();
    EXPECT_EQ(sb.run("timeout 20 '" ZUV_BINARY "' -q < /dev/zero", con, err), zuv::driver::kExitInput);
    EXPECT_NE(con.find("THE CONSOLE INPUT IS NOT A FILE NAME"), std::string::npos) << con;
    EXPECT_NE(err.find("zuv2d: "), std::string::npos);
}

// Warnings go to standard error, not to the console's standard output, and
// --quiet on the command line silences them.
TEST(ConsoleOutput, WarningsOnStandardErrorQuietSilencesThem) {
    Sandbox sb;
    std::ofstream(sb.dir / "long.deck") << "CE\nSZ 3 0\nGW 1 3 0 0 -.25 0 0 .25 .001\nGE\nEX 0 1 2 0 1\nXQ\nEN\n";
    std::string con, err;
    EXPECT_EQ(sb.run("'" ZUV_BINARY "' long.deck out.txt", con, err), 0) << con << err;
    EXPECT_NE(err.find("zuv2d: warning: "), std::string::npos) << err;
    EXPECT_EQ(con.find("warning"), std::string::npos) << con;
    EXPECT_EQ(sb.run("'" ZUV_BINARY "' --quiet long.deck out.txt", con, err), 0);
    EXPECT_EQ(err, "");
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

namespace {

// Memory refused where nothing sized it in advance ends the run with its
// own message, the report kept, and the status of a refused resource (not
// that of an internal failure).
TEST(StopLine, MemoryRefusedEndsWithItsOwnStatus) {
    zuv::driver::Routines rt;
    rt.rdpat = [](zuv::Run&) { throw std::bad_alloc(); };
    std::istringstream in(kDipole + "FR 0 1 0 0 299.8\nEX 0 1 3 0 1\nRP 0 3 1 1000 0 0 45 0\nEN\n");
    std::ostringstream rep, con, err;
    const int status = zuv::driver::run_program(in, rep, con, err, rt, zuv::Options{});
    EXPECT_EQ(status, zuv::kExitResources);
    EXPECT_NE(con.str().find("THE SYSTEM REFUSED THE MEMORY IT NEEDED"), std::string::npos) << con.str();
    EXPECT_EQ(err.str().rfind("zuv2d: deck line 7, card RP: OUT OF MEMORY", 0), 0u) << err.str();
    EXPECT_NE(rep.str().find("ANTENNA INPUT PARAMETERS"), std::string::npos) << "the report as far as it went";
}

}  // namespace
