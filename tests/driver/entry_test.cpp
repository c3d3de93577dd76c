// Program entry: the console dialogue and command line (the program run as
// a process), comment cards, the SZ card and table sizing, structures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "driver/entry.hpp"
#include "driver_fakes.hpp"
#include "testutil.hpp"

namespace fs = std::filesystem;
using zuv::test::deck_with;
using zuv::test::FakeRun;
using zuv::test::occurrences;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A fresh directory for one process run.
struct Sandbox {
    fs::path dir;
    Sandbox() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("zuv_entry_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Sandbox() { fs::remove_all(dir); }

    // Runs zuv2d with `args` in the sandbox, console input from `stdinText`;
    // returns the exit status and leaves the console text in `console`.
    int run(const std::string& args, const std::string& stdinText, std::string& console) const {
        write(dir / "stdin.txt", stdinText);
        const std::string cmd = "cd '" + dir.string() + "' && timeout 20 '" ZUV_BINARY "' " + args +
                                " < stdin.txt > console.txt 2>&1";
        const int rc = std::system(cmd.c_str());
        console = slurp(dir / "console.txt");
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    // The same with standard output and standard error kept apart, after
    // the shell commands `before` (limits, variables of the environment).
    int run(const std::string& args, std::string& out, std::string& err, const std::string& before = "") const {
        const std::string cmd = "cd '" + dir.string() + "' && " + before + " timeout -s KILL 60 '" ZUV_BINARY "' " +
                                args + " < /dev/null > out.txt 2> err.txt";
        const int rc = std::system(cmd.c_str());
        out = slurp(dir / "out.txt");
        err = slurp(dir / "err.txt");
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
};

// A deck that stops at its SZ card: the dialogue can be checked without
// the geometry.
const std::string kStopsAtSz = "CM DIALOGUE\nCE\nXX 10 0\n";

}  // namespace

TEST(EntryProcess, WrongInputNameIsAskedAgainThenTheRunGoesOn) {
    Sandbox sb;
    write(sb.dir / "good.deck", kStopsAtSz);
    std::string con;
    const int rc = sb.run("", "no_such.deck\ngood.deck\nout.txt\n", con);
    const std::string prompt = " ENTER NAME OF INPUT FILE >";
    const auto first = con.find(prompt);
    const auto err = con.find(" ERROR opening input file\n", first);
    ASSERT_NE(first, std::string::npos) << con;
    ASSERT_NE(err, std::string::npos) << con;
    EXPECT_NE(con.find(prompt, err), std::string::npos) << "asked again";
    EXPECT_NE(con.find(" ENTER NAME OF OUTPUT FILE >"), std::string::npos);
    // the deck was read: the report holds its comments, the SZ error is on the console
    EXPECT_NE(slurp(sb.dir / "out.txt").find("DIALOGUE"), std::string::npos);
    EXPECT_NE(con.find("requires an 'SZ' card"), std::string::npos);
    EXPECT_EQ(rc, 1);
}

TEST(EntryProcess, StartupBannerIsElevenLinesAndAnEmptyLine) {
    Sandbox sb;
    std::string con;
    sb.run("", "", con);
    std::istringstream s(con);
    std::string line;
    for (int i = 1; i <= 11; ++i) {
        ASSERT_TRUE(std::getline(s, line));
        EXPECT_FALSE(line.empty()) << "banner line " << i;
    }
    ASSERT_TRUE(std::getline(s, line));
    EXPECT_TRUE(line.empty());
    EXPECT_NE(con.find("ZUV-2D"), std::string::npos);
    EXPECT_EQ(con.find("KORVALIS"), std::string::npos) << "not the report banner";

    // --quiet: the dialogue starts with the prompt
    sb.run("--quiet", "", con);
    EXPECT_EQ(con.rfind(" ENTER NAME OF INPUT FILE >", 0), 0u) << con;
}

TEST(EntryProcess, EndOfConsoleInputStopsWithStatus) {
    // nothing typed at all; a wrong name and then nothing; no output name
    Sandbox sb;
    write(sb.dir / "good.deck", kStopsAtSz);
    for (const char* input : {"", "no_such.deck\n", "good.deck\n"}) {
        std::string con;
        const int rc = sb.run("", input, con);
        EXPECT_EQ(rc, 1) << input << con;
        EXPECT_NE(con.find("CONSOLE INPUT ENDED"), std::string::npos) << con;
    }
}

TEST(EntryProcess, OutputFileCannotReplaceTheDeck) {
    Sandbox sb;
    write(sb.dir / "good.deck", kStopsAtSz);
    std::string con;
    const int rc = sb.run("", "good.deck\ngood.deck\n", con);
    EXPECT_NE(con.find(" ERROR opening output file\n"), std::string::npos) << con;
    EXPECT_EQ(occurrences(con, " ENTER NAME OF OUTPUT FILE >"), 2);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(slurp(sb.dir / "good.deck"), kStopsAtSz) << "the deck is intact";
}

TEST(EntryProcess, CommandLine) {
    Sandbox sb;
    write(sb.dir / "good.deck", kStopsAtSz);
    std::string con;
    // both names: no prompts
    EXPECT_EQ(sb.run("good.deck out.txt", "", con), 1);
    EXPECT_EQ(con.find("ENTER NAME"), std::string::npos) << con;
    EXPECT_NE(slurp(sb.dir / "out.txt").find("DIALOGUE"), std::string::npos);
    // input only: the output is asked
    EXPECT_EQ(sb.run("good.deck", "out2.txt\n", con), 1);
    EXPECT_EQ(con.find("ENTER NAME OF INPUT FILE"), std::string::npos);
    EXPECT_NE(con.find("ENTER NAME OF OUTPUT FILE"), std::string::npos);
    EXPECT_TRUE(fs::exists(sb.dir / "out2.txt"));
    // a missing input named on the command line is not asked again
    EXPECT_EQ(sb.run("missing.deck out.txt", "", con), 1);
    EXPECT_NE(con.find("ERROR opening input file"), std::string::npos);
    EXPECT_EQ(con.find("ENTER NAME"), std::string::npos);

    EXPECT_EQ(sb.run("--version", "", con), 0);
    EXPECT_NE(con.find("ZUV-2D"), std::string::npos);
    EXPECT_EQ(sb.run("--help", "", con), 0);
    EXPECT_NE(con.find("Usage: zuv2d"), std::string::npos);
    EXPECT_EQ(sb.run("--bogus", "", con), 64);
    EXPECT_EQ(sb.run("a b c", "", con), 64);
    // a reference impedance must be a finite positive number of ohms
    for (const char* z0 : {"-5", "0", "nan", "inf", "1e400", "50x", "''"}) {
        EXPECT_EQ(sb.run(std::string("--z0 ") + z0 + " good.deck out.txt", "", con), 64) << z0;
        EXPECT_NE(con.find("--z0"), std::string::npos) << con;
    }
    EXPECT_EQ(sb.run("--z0 75 --touchstone t.s1p --csv tables good.deck out.txt", "", con), 1)
        << "accepted; the deck stops at its SZ card";
}

// --matrix-memory caps the matrix store: a structure whose matrix does not
// fit is solved from scratch files, and the report says so; without the
// option the same deck is solved in memory.  A size that is not one is a
// wrong command line.
TEST(EntryProcess, MatrixMemoryOption) {
    Sandbox sb;
    write(sb.dir / "d.deck",
          "CE\nSZ 40 0\nGW 1 31 0 0 -0.25 0 0 0.25 0.001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 16 0 1 0\nXQ\nEN\n");
    std::string con;
    EXPECT_EQ(sb.run("--matrix-memory=8K d.deck file.txt", "", con), 0) << con;
    const std::string file = slurp(sb.dir / "file.txt");
    // 8K holds 512 elements: blocks of 512 / 62 = 8 columns
    EXPECT_NE(file.find(" MATRIX FILE STORAGE -  NO. BLOCKS=    4 COLUMNS PER BLOCK=    8 COLUMNS IN LAST BLOCK=    7"),
              std::string::npos)
        << file;
    EXPECT_EQ(sb.run("d.deck mem.txt", "", con), 0) << con;
    const std::string mem = slurp(sb.dir / "mem.txt");
    EXPECT_EQ(mem.find("MATRIX FILE STORAGE"), std::string::npos);
    EXPECT_NE(mem.find("ANTENNA INPUT PARAMETERS"), std::string::npos);
    EXPECT_EQ(sb.run("--matrix-memory=lots d.deck x.txt", "", con), 64);
    EXPECT_EQ(sb.run("--matrix-memory=0 d.deck x.txt", "", con), 64);
}

// A size below one matrix element, a negative one and one past the 64-bit
// range are no caps at all: each is a wrong command line that names the
// smallest store, never a run without a cap.  Sizes at and above it run.
TEST(EntryProcess, MatrixMemoryBelowTheSmallestStoreIsRefused) {
    Sandbox sb;
    write(sb.dir / "d.deck",
          "CE\nSZ 40 0\nGW 1 31 0 0 -0.25 0 0 0.25 0.001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 16 0 1 0\nXQ\nEN\n");
    struct Case {
        const char* size;
        int status;
        const char* says;
    };
    for (const Case& c : {Case{"1", 64, "16 bytes"}, Case{"15", 64, "16 bytes"}, Case{"-1", 64, "whole number"},
                          Case{"18446744073709551616", 64, "64-bit"}, Case{"16E", 64, "64-bit"},
                          Case{"8X", 64, "unit"}, Case{"16", 1, ""}, Case{"8kib", 0, ""}, Case{"8 K", 0, ""}}) {
        std::string out, err;
        EXPECT_EQ(sb.run(std::string("-q '--matrix-memory=") + c.size + "' d.deck x.txt", out, err), c.status)
            << c.size << err;
        if (c.status != 64) continue;
        EXPECT_EQ(out, "") << c.size;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.size << err;
    }
}

// The threads are sized to what the process can use.  A thread count far
// beyond the processors is cut to them with a note; under an address-space
// limit that leaves no room for a thread per processor (each takes a stack,
// a memory arena and a BLAS buffer) the run uses fewer and ends normally,
// instead of waiting for ever in the BLAS library's start-up.  The report is
// that of a run with any number of threads.
TEST(EntryProcess, ThreadsSizedToWhatTheProcessCanUse) {
    Sandbox sb;
    write(sb.dir / "d.deck",
          "CE\nSZ 40 0\nGW 1 31 0 0 -0.25 0 0 0.25 0.001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 16 0 1 0\nXQ\nEN\n");
    std::string out, err;
    ASSERT_EQ(sb.run("d.deck one.txt", out, err, "OMP_NUM_THREADS=1"), 0) << err;
    const std::string one = zuv::test::untimed(slurp(sb.dir / "one.txt"));
    struct Case {
        const char* before;
        const char* note;  // part of the note on standard error (with a limit: whether one comes depends on the cores)
    };
    for (const Case& c : {Case{"OMP_NUM_THREADS=80000", "OMP_NUM_THREADS=80000 asks for more threads"},
                          Case{"OMP_NUM_THREADS=40000,2", "OMP_NUM_THREADS=40000 asks for more threads"},
                          Case{"ulimit -v 700000;", ""}, Case{"ulimit -v 400000; OMP_NUM_THREADS=64", ""}}) {
        ASSERT_EQ(sb.run("d.deck many.txt", out, err, c.before), 0) << c.before << err;
        EXPECT_NE(err.find(c.note), std::string::npos) << c.before << err;
        EXPECT_TRUE(zuv::test::untimed(slurp(sb.dir / "many.txt")) == one) << c.before;
    }
    // --quiet keeps the note off the console
    ASSERT_EQ(sb.run("-q d.deck many.txt", out, err, "OMP_NUM_THREADS=80000"), 0);
    EXPECT_EQ(err, "");
}

// A library that ends the program itself (the OpenMP run-time when a thread
// cannot be started: here every thread asks for a stack of 8 GiB under a
// 4 GB address-space limit) still leaves the program's own line on standard
// error and the status of a refused resource, not a bare status 1.
TEST(EntryProcess, AThreadThatCannotStartEndsWithTheProgramsLine) {
    Sandbox sb;
    write(sb.dir / "d.deck",
          "CE\nSZ 40 0\nGW 1 31 0 0 -0.25 0 0 0.25 0.001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 16 0 1 0\nXQ\nEN\n");
    std::string out, err;
    EXPECT_EQ(sb.run("-q d.deck r.txt", out, err, "ulimit -v 4000000; OMP_STACKSIZE=8G OMP_NUM_THREADS=2"), 71) << err;
    EXPECT_NE(err.find("zuv2d: the run stopped: a library ended the program"), std::string::npos) << err;
}

// --report-limit stops a run whose report runs away: the report ends with a
// line that says so, standard error names the deck line, and the status is
// that of a file that could not be written.  0 is no limit; a size that is
// not one is a wrong command line.
TEST(EntryProcess, ReportLimitStopsARunawayReport) {
    Sandbox sb;
    write(sb.dir / "d.deck",
          "CE\nSZ 20 0\nGW 1 5 0 0 -0.25 0 0 0.25 0.001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 3 0 1\n"
          "NE 0 100 100 1 0.01 0.01 0.01 0.01 0.01 0.01\nEN\n");
    std::string out, err;
    EXPECT_EQ(sb.run("-q --report-limit=100K d.deck r.txt", out, err), 74) << err;
    const std::string cut = slurp(sb.dir / "r.txt");
    EXPECT_LT(cut.size(), 110000u);
    EXPECT_NE(cut.find(" ERROR - THE REPORT HAS PASSED ITS SIZE LIMIT OF 102400 BYTES (--report-limit) - RUN STOPPED"),
              std::string::npos);
    EXPECT_EQ(err.rfind("zuv2d: deck line 7, card NE: THE REPORT HAS PASSED ITS SIZE LIMIT", 0), 0u) << err;
    EXPECT_EQ(sb.run("-q --report-limit=0 d.deck r.txt", out, err), 0) << err;
    EXPECT_GT(slurp(sb.dir / "r.txt").size(), 1000000u);
    EXPECT_EQ(sb.run("-q --report-limit=-5 d.deck r.txt", out, err), 64);
}

// A wrong command line is no output of the program: its reason goes to
// standard error, and standard output stays empty.
TEST(EntryProcess, UsageErrorsGoToStandardError) {
    Sandbox sb;
    for (const char* args : {"--bogus", "a b c", "--z0 -5 a b", "--ground-grid=never a b"}) {
        std::string out, err;
        EXPECT_EQ(sb.run(args, out, err), 64) << args;
        EXPECT_EQ(out, "") << args;
        EXPECT_NE(err.find("zuv2d: "), std::string::npos) << args;
        EXPECT_NE(err.find("--help"), std::string::npos) << args;
    }
}

// A run on scratch files that stops on an error (here a source on a tag
// that does not exist, after the matrix has been factored on the files)
// leaves nothing in the temporary directory: the scratch files have no
// names there from the moment they are made.
TEST(EntryProcess, ScratchFilesAreGoneAfterAFatalStop) {
    Sandbox sb;
    const fs::path tmp = sb.dir / "tmp";
    fs::create_directories(tmp);
    write(sb.dir / "d.deck",
          "CE\nSZ 40 0\nGW 1 31 0 0 -0.25 0 0 0.25 0.001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 16 0 1 0\nXQ\n"
          "EX 0 9 1 0 1 0\nXQ\nEN\n");
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    std::string con;
    const int rc = sb.run("--matrix-memory=8K d.deck out.txt", "", con);
    if (old) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
    EXPECT_EQ(rc, 1) << con;
    const std::string report = slurp(sb.dir / "out.txt");
    EXPECT_NE(report.find("MATRIX FILE STORAGE"), std::string::npos);
    EXPECT_NE(report.find("NO SEGMENT HAS AN ITAG OF"), std::string::npos) << report;
    EXPECT_TRUE(fs::is_empty(tmp));
}

TEST(EntryProcess, SzCardErrorsGoToTheConsole) {
    Sandbox sb;
    struct Case {
        const char* sz;
        const char* message;
    } cases[] = {
        {"SX 10 0", "This version of ZUV-2D requires an 'SZ' card following the 'CE' card"},
        {"sz ten 0", "ERROR READING 'SZ' CARD"},
        {"GW 1 5 0 0 0 0 0 1 .001", "EXAMPLE:   SZ  200,0,   (200 SEGEMENTS AND 0 PATCHES)"},
        {"SZ ten 0", "ERROR READING 'SZ' CARD"},
        {"SZ 200", "Remember 'SZ' must be upper case"},
        {"SZ 2.5 0", "ERROR READING 'SZ' CARD"},
    };
    for (const Case& c : cases) {
        write(sb.dir / "d.deck", std::string("CE\n") + c.sz + "\n0 0\nGE\nEN\n");
        std::string con;
        EXPECT_EQ(sb.run("d.deck out.txt", "", con), 1) << c.sz;
        EXPECT_NE(con.find(c.message), std::string::npos) << c.sz << "\n" << con;
    }
}

// A deck file that cannot be read: the console keeps its own message and
// standard error says why, in the system's words or as a directory.
TEST(EntryProcess, AnInputDeckThatCannotBeOpenedSaysWhy) {
    Sandbox sb;
    fs::create_directories(sb.dir / "adir");
    write(sb.dir / "good.deck", kStopsAtSz);
    const struct {
        const char* args;
        const char* said;
    } cases[] = {
        {"no_such.deck out.txt", "zuv2d: the input file no_such.deck cannot be opened: No such file or directory\n"},
        {"adir out.txt", "zuv2d: the input file adir cannot be opened: it is a directory, not a file\n"},
        {"good.deck adir", "zuv2d: the output file adir cannot be created: it is a directory, not a file\n"},
        {"good.deck good.deck", "zuv2d: the output file good.deck cannot be created: it is the input deck\n"},
    };
    for (const auto& c : cases) {
        std::string con;
        EXPECT_EQ(sb.run(c.args, "", con), 1) << c.args;
        EXPECT_NE(con.find(c.said), std::string::npos) << c.args << "\n" << con;
    }
    // asked on the console: the prompt comes again, the reason is given each time
    std::string con;
    sb.run("", "adir\ngood.deck\nout.txt\n", con);
    EXPECT_NE(con.find(" ERROR opening input file\n"), std::string::npos) << con;
    EXPECT_NE(con.find("the input file adir cannot be opened: it is a directory"), std::string::npos) << con;
    EXPECT_EQ(slurp(sb.dir / "good.deck"), kStopsAtSz) << "the deck is never overwritten";
}

// ---- in-process: comments, sizing, structures ----------------------------

TEST(Comments, DeckBeginningWithCe) {
    zuv::test::StringRun sr("CE ONLY A CE CARD\nSZ 10 0\n");
    zuv::driver::comments(sr.run);
    const std::string r = sr.report.str();
    EXPECT_EQ(r.rfind("1.02\n", 0), 0u) << "the version line comes first";
    EXPECT_NE(r.find("\n                                    KORVALIS (ZUV-2D)\n"), std::string::npos);
    EXPECT_NE(r.find("- - - - COMMENTS - - - -"), std::string::npos);
    EXPECT_NE(r.find("\n                          ONLY A CE CARD"), std::string::npos) << r;
    std::string next;
    std::getline(sr.deck, next);
    EXPECT_EQ(next, "SZ 10 0") << "reading goes on with the SZ card";
}

TEST(Comments, SevenCommentsAreAllEchoedTheStoreKeepsFiveLines) {
    std::string deck;
    for (int i = 1; i <= 7; ++i) deck += "CM comment number " + std::to_string(i) + "\n";
    deck += "CE the end\n";
    zuv::test::StringRun sr(deck);
    zuv::driver::comments(sr.run);
    const std::string r = sr.report.str();
    for (int i = 1; i <= 7; ++i) EXPECT_NE(r.find("comment number " + std::to_string(i)), std::string::npos);
    EXPECT_EQ(occurrences(r, "KORVALIS"), 1);
    const zuv::Prog& p = sr.run.prog;
    EXPECT_EQ(p.NCMTEXT, 5);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(p.CMTEXT[i - 1].rfind(" comment number " + std::to_string(i), 0), 0u);
    // the sixth and later cards overwrite line 5: the last card read is CE
    EXPECT_EQ(p.CMTEXT[4].rfind(" the end", 0), 0u);
    EXPECT_EQ(p.CMTEXT[4].size(), 76u) << "columns 3 to 78";
}

TEST(Comments, LowerCaseMnemonicsAndWrongLabel) {
    {
        zuv::test::StringRun sr("cm lower case comment\nce\n");
        EXPECT_NO_THROW(zuv::driver::comments(sr.run));
        EXPECT_NE(sr.report.str().find("lower case comment"), std::string::npos) << "the text keeps its case";
    }
    {
        zuv::test::StringRun sr("CM one\nGW 1 5\n");
        EXPECT_THROW(zuv::driver::comments(sr.run), zuv::Fatal);
        EXPECT_NE(sr.report.str().find("\n          INCORRECT LABEL FOR A COMMENT CARD"), std::string::npos);
    }
    {
        zuv::test::StringRun sr("CM the deck ends here\n");
        EXPECT_THROW(zuv::driver::comments(sr.run), zuv::Fatal);
    }
}

TEST(SizeTables, SizesFromTheSzCard) {
    struct Case {
        const char* line;
        int ndim;
        long iresrv;
    } cases[] = {
        {"SZ 200 0", 200, 40000},
        {"SZ 10 5", 20, 400},
        {"SZ  200,0,   (200 SEGEMENTS AND 0 PATCHES)", 200, 40000},
        {"SZ,7,+1\r", 9, 81},
        {"SZ -5 0", 0, 0},
    };
    for (const Case& c : cases) {
        zuv::test::StringRun sr(std::string(c.line) + "\n");
        zuv::driver::size_tables(sr.run);
        const zuv::Run& run = sr.run;
        EXPECT_EQ(run.data.NDIM, c.ndim) << c.line;
        EXPECT_EQ(run.data.IRESRV, c.iresrv) << c.line;
        EXPECT_EQ(run.cmb.store, nullptr);  // created with the storage layout, not here
        EXPECT_EQ(run.data.X.size(), c.ndim);
        EXPECT_EQ(run.data.ICON1.size(), 2 * c.ndim);
        EXPECT_EQ(run.crnt.CUR.size(), 3 * c.ndim);
        EXPECT_EQ(run.prog.ZLR.size(), c.ndim);
        EXPECT_EQ(run.prog.IX.size(), 2 * c.ndim);
        for (long i = 1; i <= run.zload.ZARRAY.size(); ++i) EXPECT_EQ(run.zload.ZARRAY(i), zuv::cplx(0.0, 0.0));
    }
}

TEST(SizeTables, OversizedRequestIsRefusedWithAMessage) {
    zuv::test::StringRun sr("SZ 2000000000 2000000000\n");
    EXPECT_THROW(zuv::driver::size_tables(sr.run), zuv::Fatal);
    EXPECT_NE(sr.console.str().find("'SZ' CARD"), std::string::npos);
}

TEST(Structures, NextStructureStartsAgainWithItsOwnBannerAndSizes) {
    FakeRun fr;
    const std::string deck = deck_with("NX\n") + "CM SECOND STRUCTURE\nCE\nSZ 7 0\nGE\nEN\n";
    ASSERT_EQ(fr.run(deck), 0) << fr.console;
    EXPECT_EQ(occurrences(fr.report, "KORVALIS (ZUV-2D)"), 2);
    EXPECT_EQ(occurrences(fr.report, "1.02\n"), 2);
    EXPECT_EQ(fr.chain.count("datagn"), 2);
    EXPECT_NE(fr.report.find("SECOND STRUCTURE"), std::string::npos);
    EXPECT_NE(fr.report.find(" RUN TIME ="), std::string::npos);

    zuv::test::StringRun sr(deck);
    zuv::test::FakeChain chain;
    const auto rt = chain.routines();
    EXPECT_EQ(zuv::driver::structure(sr.run, rt), zuv::driver::DeckEnd::NextStructure);
    EXPECT_EQ(sr.run.data.NDIM, 24);
    EXPECT_EQ(zuv::driver::structure(sr.run, rt), zuv::driver::DeckEnd::EndOfRun);
    EXPECT_EQ(sr.run.data.NDIM, 7);
    EXPECT_EQ(sr.run.data.IRESRV, 49);
}

TEST(Structures, EndOfDeckActsAsEnAndUnknownCardsStop) {
    FakeRun fr;
    EXPECT_EQ(fr.run(deck_with("")), 0);
    EXPECT_NE(fr.report.find("***** DATA CARD NO.  1   EN"), std::string::npos) << fr.report;
    EXPECT_NE(fr.report.find(" RUN TIME ="), std::string::npos);

    EXPECT_EQ(fr.run(deck_with("CM\n")), 1);
    EXPECT_NE(fr.report.find("\n          FAULTY DATA CARD LABEL AFTER GEOMETRY SECTION"), std::string::npos);
}

TEST(Structures, FailuresGiveStatusesAndKeepTheReport) {
    FakeRun fr;
    auto chain = fr.chain.routines();
    // an internal failure of a routine: status 2, message on the console
    chain.datagn = [](zuv::Run& run) {
        run.rpt.put(R"L(" BEFORE THE FAILURE")L");
        throw std::logic_error("geometry broke");
    };
    std::istringstream in(deck_with("EN\n"));
    std::ostringstream rep, con;
    EXPECT_EQ(zuv::driver::run_program(in, rep, con, chain), 2);
    EXPECT_NE(con.str().find("geometry broke"), std::string::npos);
    EXPECT_NE(rep.str().find("BEFORE THE FAILURE"), std::string::npos);
}
