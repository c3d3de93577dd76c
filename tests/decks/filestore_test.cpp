// Whole decks solved with the matrix on scratch files.
//
// The command line's --matrix-memory caps the matrix store; a structure
// whose matrix does not fit is filled in column blocks, factored out of core
// (or, with symmetry, mode matrix by mode matrix) and solved from the files.
// None of that may change the answer: each case runs one deck twice, with
// the store large enough and with a cap that forces the storage mode under
// test, and the currents on every segment and patch must agree to the
// digits the report prints.  The capped run must also say, in its storage
// lines, which blocking it used.
#include <gtest/gtest.h>
#include <omp.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <complex>
#include <sstream>
#include <string>
#include <vector>

#include "deck_util.hpp"
#include "driver/entry.hpp"
#include "shared/exit_status.hpp"
#include "shared/options.hpp"

namespace {

using cplx = std::complex<double>;

using Result = zuv::test::DeckRun;

Result run_deck(const std::string& deck, unsigned long long memory = 0) {
    return zuv::test::run_deck_capped(deck, memory);
}

struct Case {
    const char* name;
    const char* geometry;  // cards up to and including GE
    const char* control;   // cards after FR, before EN
    unsigned long long memory;
    const char* storage;   // the storage lines the capped run must print
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const char* const kThreeWires =
    "GW 1 21 0 0 -0.25 0 0 0.25 0.001\nGW 2 20 0.1 0 -0.24 0.1 0 0.24 0.001\n"
    "GW 3 20 -0.1 0.05 -0.23 -0.1 0.05 0.23 0.001\nGE 0\n";
const char* const kWireOverPlate =
    "SM 4 4 -0.2 -0.2 0 0.2 -0.2 0\nSC 0 0 0.2 0.2 0\nGW 1 9 0.03 0.01 0.05 0.03 0.01 0.35 0.001\nGE 0\n";
const char* const kSpokes = "GW 1 5 0.02 0 0 0.25 0 0 0.001\nGW 2 4 0.25 0.02 0 0.25 0.2 0.1 0.001\nGR 10 4\nGE 0\n";
const char* const kMirroredPlate =
    "SM 2 2 0.05 -0.2 0 0.25 -0.2 0\nSC 0 0 0.25 0.2 0\nGW 1 6 0.15 0 0.05 0.15 0 0.3 0.001\nGX 10 100\nGE 0\n";

// 61 unknowns without symmetry: blocks of min(cap / 16 / 122, cap / 16 / 61)
// columns.  Spokes: 4 cells of 9.  Mirrored plate: 2 cells of 6 + 2 x 4.
const Case kCases[] = {
    {"last_block_of_one_column", kThreeWires, "EX 0 1 11 0 1 0\nLD 0 2 10 10 50 1e-7\nXQ\n", 3720 * 16,
     "MATRIX FILE STORAGE -  NO. BLOCKS=    3 COLUMNS PER BLOCK=   30 COLUMNS IN LAST BLOCK=    1"},
    {"four_blocks_short_last", kThreeWires, "EX 0 1 11 0 1 0\nEX 0 3 4 0 0.2 0.7\nXQ\n", 1952 * 16,
     "MATRIX FILE STORAGE -  NO. BLOCKS=    4 COLUMNS PER BLOCK=   16 COLUMNS IN LAST BLOCK=   13"},
    {"perfect_ground", kThreeWires, "GN 1\nEX 0 1 11 0 1 0\nXQ\n", 1952 * 16,
     "MATRIX FILE STORAGE -  NO. BLOCKS=    4 COLUMNS PER BLOCK=   16 COLUMNS IN LAST BLOCK=   13"},
    {"patches", kWireOverPlate, "EX 0 1 5 0 1 0\nXQ\n", 500 * 16,
     "MATRIX FILE STORAGE -  NO. BLOCKS=    7 COLUMNS PER BLOCK=    6 COLUMNS IN LAST BLOCK=    5"},
    {"rotation_modes_in_memory", kSpokes, "EX 0 1 3 0 1 0\nEX 0 31 2 0 0.3 -0.5\nXQ\n", 150 * 16,
     "MATRIX FILE STORAGE -  NO. BLOCKS=    3 COLUMNS PER BLOCK=    4 COLUMNS IN LAST BLOCK=    1\n"
     " SUBMATRICIES FIT IN CORE"},
    {"rotation_modes_in_blocks", kSpokes, "EX 0 1 3 0 1 0\nEX 0 31 2 0 0.3 -0.5\nXQ\n", 72 * 16,
     "MATRIX FILE STORAGE -  NO. BLOCKS=    5 COLUMNS PER BLOCK=    2 COLUMNS IN LAST BLOCK=    1\n"
     " SUBMATRIX PARTITIONING -  NO. BLOCKS=    3 COLUMNS PER BLOCK=    4 COLUMNS IN LAST BLOCK=    1"},
    {"plane_modes_in_memory", kMirroredPlate, "EX 0 1 2 0 1 0\nEX 0 11 4 0 0.3 -0.5\nXQ\n", 200 * 16,
     "MATRIX FILE STORAGE -  NO. BLOCKS=    2 COLUMNS PER BLOCK=    7 COLUMNS IN LAST BLOCK=    7\n"
     " SUBMATRICIES FIT IN CORE"},
    {"plane_modes_in_blocks", kMirroredPlate, "EX 0 1 2 0 1 0\nEX 0 11 4 0 0.3 -0.5\nXQ\n", 100 * 16,
     "MATRIX FILE STORAGE -  NO. BLOCKS=    5 COLUMNS PER BLOCK=    3 COLUMNS IN LAST BLOCK=    2\n"
     " SUBMATRIX PARTITIONING -  NO. BLOCKS=    5 COLUMNS PER BLOCK=    3 COLUMNS IN LAST BLOCK=    2"},
};

class FileStore : public ::testing::TestWithParam<Case> {};

TEST_P(FileStore, SameCurrentsAsInMemory) {
    const Case& c = GetParam();
    const std::string deck =
        std::string("CM ") + c.name + "\nCE\nSZ 100 40\n" + c.geometry + "FR 0 1 0 0 299.8\n" + c.control + "EN\n";
    const Result mem = run_deck(deck, 0);
    const Result file = run_deck(deck, c.memory);
    ASSERT_EQ(mem.status, 0) << mem.console << mem.report;
    ASSERT_EQ(file.status, 0) << file.console << file.report;
    EXPECT_EQ(mem.report.find("MATRIX FILE STORAGE"), std::string::npos);
    EXPECT_NE(file.report.find(c.storage), std::string::npos) << file.report;

    const std::vector<double> a = zuv::test::current_values(mem.report), b = zuv::test::current_values(file.report);
    ASSERT_FALSE(a.empty()) << mem.report;
    ASSERT_EQ(a.size(), b.size());
    double big = 0;
    for (double x : a) big = std::max(big, std::fabs(x));
    for (std::size_t k = 0; k < a.size(); ++k)
        EXPECT_NEAR(a[k], b[k], 2e-4 * std::max(std::fabs(a[k]), 1e-3 * big)) << "value " << k;
}

INSTANTIATE_TEST_SUITE_P(Decks, FileStore, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Too small a store for even one column block is refused with the storage
// error, before anything is filled.
TEST(FileStore, StoreTooSmallForOneBlock) {
    const std::string deck = std::string("CM\nCE\nSZ 100 0\n") + kThreeWires + "FR 0 1 0 0 299.8\nXQ\nEN\n";
    const Result r = run_deck(deck, 100 * 16);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.report.find(" ERROR - INSUFFICIENT STORAGE FOR MATRIX   61   61"), std::string::npos) << r.report;
    EXPECT_EQ(r.report.find("MATRIX TIMING"), std::string::npos);
}

// The out-of-core factorization gives the same report, apart from the
// timing lines, with one thread and with several: modes 3 and 5, a report
// line each for the factorization time excepted.
TEST(FileStore, SameReportWithOneAndManyThreads) {
    auto without_timing = [](const std::string& report) {
        std::istringstream s(report);
        std::string out;
        for (std::string l; std::getline(s, l);)
            if (l.find("FILL=") == std::string::npos && l.find("RUN TIME =") == std::string::npos &&
                l.find("CP TIME TAKEN") == std::string::npos)
                out += l + "\n";
        return out;
    };
    for (const Case& c : {kCases[1], kCases[3], kCases[7]}) {
        const std::string deck = std::string("CM\nCE\nSZ 100 40\n") + c.geometry + "FR 0 1 0 0 299.8\n" + c.control + "EN\n";
        const int saved = omp_get_max_threads();
        omp_set_num_threads(1);
        const Result one = run_deck(deck, c.memory);
        omp_set_num_threads(std::max(4, saved));
        const Result many = run_deck(deck, c.memory);
        omp_set_num_threads(saved);
        ASSERT_EQ(one.status, 0) << c.name;
        EXPECT_EQ(without_timing(one.report), without_timing(many.report)) << c.name;
    }
}

}  // namespace

namespace {

// Scratch files that cannot be made (the temporary directory is missing, or
// is a file): the run ends with the status of a file that cannot be written
// and names the directory and TMPDIR, never as an internal failure.
TEST(ScratchFiles, UnwritableTemporaryDirectoryEndsWithItsOwnStatus) {
    const char* was = std::getenv("TMPDIR");
    const std::string saved = was ? was : "";
    const std::string file = (std::filesystem::temp_directory_path() / ("zuv_tmpfile_" + std::to_string(::getpid()))).string();
    std::ofstream(file) << "a file, not a directory";
    for (const std::string& dir : {std::string("/nonexistent/zuv-scratch"), file}) {
        ::setenv("TMPDIR", dir.c_str(), 1);
        zuv::Options o;
        o.matrix_memory = 16 * 61 * 12;  // twelve columns: the matrix on scratch files
        const zuv::test::RecordedRun r = zuv::test::run_deck_recorded(
            std::string("CM\nCE\nSZ 61 0\n") + kThreeWires + "FR 0 1 0 0 299.8\nEX 0 1 11 0 1\nXQ\nEN\n", o);
        if (was) ::setenv("TMPDIR", saved.c_str(), 1);
        else ::unsetenv("TMPDIR");
        EXPECT_EQ(r.status, zuv::kExitWrite) << dir << "\n" << r.console << r.errors;
        EXPECT_NE(r.console.find("A SCRATCH FILE IN " + dir + " (THE TEMPORARY DIRECTORY, SET BY TMPDIR)"),
                  std::string::npos)
            << r.console;
        EXPECT_NE(r.report.find("A SCRATCH FILE IN " + dir), std::string::npos) << r.report;
        EXPECT_NE(r.errors.find("zuv2d: "), std::string::npos);
        EXPECT_NE(r.errors.find("(TMPDIR)"), std::string::npos) << r.errors;
    }
    std::filesystem::remove(file);
}

}  // namespace

namespace {

// A file-size limit reached by the scratch files, or by the NGF file a WG
// card writes: the program (its own process, with the limit set for it) ends
// with status 74 and says which file, never as an internal failure and never
// killed by the limit's signal.
TEST(ScratchFiles, FileSizeLimitEndsWithItsOwnStatus) {
    zuv::test::InTempDir here("zuv_fsize");
    auto wires = [](int n) {
        std::string d = "CM\nCE\nSZ " + std::to_string(6 * n) + " 0\n";
        for (int w = 0; w < 3; ++w)
            d += "GW " + std::to_string(w + 1) + " " + std::to_string(n) + " " + std::to_string(0.05 * w) +
                 " 0 -1.5 " + std::to_string(0.05 * w) + " 0 1.5 0.001\n";
        return d + "GE 0\nFR 0 1 0 0 100\n";
    };
    // 300 unknowns on scratch files (1.4 MB); 99 in memory, stored (160 kB):
    // each over the limit, with a report below it
    std::ofstream("scratch.deck") << wires(100) << "EX 0 1 50 0 1\nXQ\nEN\n";
    std::ofstream("store.deck") << wires(33) << "WG\nEN\n";
    const struct {
        const char* deck;
        const char* option;  // --matrix-memory to put the matrix on scratch files
        rlim_t limit;
        const char* says;  // on standard error
    } cases[] = {
        {"scratch.deck", "--matrix-memory=200000", 400000, "(TMPDIR) could not be written"},
        {"store.deck", "--quiet", 100000, "NGF2D.ZUV NOT WRITTEN: WRITING FAILED: File too large"},
    };
    for (const auto& c : cases) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const rlimit lim{c.limit, c.limit};
            ::setrlimit(RLIMIT_FSIZE, &lim);
            const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, 2);
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::execl(ZUV_BINARY, ZUV_BINARY, "-q", c.option, c.deck, "report.txt", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << c.deck << ": ended by signal " << WTERMSIG(status);
        std::ifstream e("stderr.txt");
        const std::string err{std::istreambuf_iterator<char>(e), {}};
        EXPECT_EQ(WEXITSTATUS(status), zuv::kExitWrite) << c.deck << "\n" << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.deck << "\n" << err;
        EXPECT_FALSE(std::filesystem::exists("NGF2D.ZUV")) << c.deck;
    }
}

}  // namespace
