// zuv2d-somgrid: the file it writes is the grid of the ground that zuv2d
// forms from the GN card, it never replaces a file unasked, and bad input
// leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "driver/entry.hpp"
#include "ground/gridfile.hpp"
#include "ground/somgen.hpp"
#include "ground/somgrid_cli.hpp"

namespace {

namespace fs = std::filesystem;

struct TempDir {
    fs::path dir;
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / ("zuv_somgrid_" + std::to_string(::getpid()) + "_" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~TempDir() { fs::remove_all(dir); }
    std::vector<std::string> entries() const {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir)) v.push_back(e.path().filename().string());
        return v;
    }
};

struct Result {
    int status;
    std::string out, err;
};

Result somgrid(std::vector<std::string> args) {
    args.insert(args.begin(), "zuv2d-somgrid");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int st = zuv::ground::somgrid_main(static_cast<int>(argv.size()), argv.data(), out, err, false);
    return {st, out.str(), err.str()};
}

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Runs `deck` with `dir` as the working directory; returns the report.
std::string report_in(const fs::path& dir, const std::string& deck) {
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    std::istringstream in(deck);
    std::ostringstream rep, con;
    zuv::driver::run_program(in, rep, con);
    fs::current_path(old);
    return rep.str();
}

// A vertical wire of 6 m above the ground at 7.1 MHz, over the ground the
// grid was made for.
const char* const kDeck =
    "CM vertical over Sommerfeld ground\nCE\nSZ 10 0\nGW 1 6 0 0 0.5 0 0 6.5 0.01\nGE 0\n"
    "FR 0 1 0 0 7.1\nGN 2 0 0 0 15 0.005\nEX 0 1 1 0 1\nXQ\nEN\n";

}  // namespace

// The program's own check of the grid's dielectric constant accepts the
// file: the generator forms it exactly as zuv2d forms it from the GN card.
TEST(Somgrid, WritesTheGridThatTheProgramAccepts) {
    TempDir t;
    const Result r = somgrid({"15", "0.005", "7.1", (t.dir / "SOM2D.ZUV").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream f(t.dir / "SOM2D.ZUV", std::ios::binary);
    zuv::Ggrid g;
    std::string why;
    ASSERT_TRUE(zuv::ground::read_grid(f, g, why)) << why;

    const std::string rep = report_in(t.dir, kDeck);
    EXPECT_NE(rep.find("FINITE GROUND.  SOMMERFELD SOLUTION"), std::string::npos) << rep;
    EXPECT_EQ(rep.find("ERROR IN GROUND PARAMETERS"), std::string::npos) << rep;
}

// A negative SIGMA is minus the imaginary part of the dielectric constant,
// as on the GN card (where the program turns it into a conductivity at the
// first frequency): the grid for GN 2 with -12.6592 is accepted.
TEST(Somgrid, NegativeSigmaIsTheImaginaryPartAsOnTheGroundCard) {
    TempDir t;
    const Result r = somgrid({"15", "-12.6592", "7.1", (t.dir / "SOM2D.ZUV").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream f(t.dir / "SOM2D.ZUV", std::ios::binary);
    zuv::Ggrid g;
    std::string why;
    ASSERT_TRUE(zuv::ground::read_grid(f, g, why)) << why;
    EXPECT_NEAR(g.GRIDEPS.imag(), -12.6592, 1e-9);
    std::string deck = kDeck;
    deck.replace(deck.find("GN 2 0 0 0 15 0.005"), 19, "GN 2 0 0 0 15 -12.6592");
    const std::string rep = report_in(t.dir, deck);
    EXPECT_NE(rep.find("FINITE GROUND.  SOMMERFELD SOLUTION"), std::string::npos) << rep;
}

TEST(Somgrid, NeverReplacesAFileUnasked) {
    TempDir t;
    const fs::path file = t.dir / "g.zuv";
    std::ofstream(file) << "keep me";
    const Result r = somgrid({"15", "0.005", "7.1", file.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(file), "keep me");
    EXPECT_EQ(t.entries().size(), 1u);  // no temporary left behind

    const Result f = somgrid({"--force", "15", "0.005", "7.1", file.string()});
    ASSERT_EQ(f.status, 0) << f.err;
    EXPECT_EQ(slurp(file).size(), static_cast<std::size_t>(zuv::ground::kGridFileBytes));
    EXPECT_EQ(t.entries().size(), 1u);
}

// --force replaces a regular file only: a FIFO, a directory or a symbolic
// link of that name (and the file it points to) stays as it was.
TEST(Somgrid, ForceReplacesOnlyARegularFile) {
    const struct {
        const char* what;
        void (*make)(const fs::path&);
        bool (*still)(const fs::path&);
    } cases[] = {
        {"fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         [](const fs::path& f) { return fs::is_fifo(fs::symlink_status(f)); }},
        {"directory", [](const fs::path& f) { fs::create_directory(f); }, [](const fs::path& f) { return fs::is_directory(f); }},
        {"link", [](const fs::path& f) {
             std::ofstream(f.parent_path() / "victim") << "keep";
             fs::create_symlink("victim", f);
         },
         [](const fs::path& f) { return fs::is_symlink(f) && slurp(f.parent_path() / "victim") == "keep"; }},
    };
    for (const auto& c : cases) {
        TempDir t;
        const fs::path file = t.dir / "g.zuv";
        c.make(file);
        const auto before = t.entries().size();
        const Result r = somgrid({"--force", "15", "0.005", "7.1", file.string()});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << c.what << ": " << r.err;
        EXPECT_TRUE(c.still(file)) << c.what;
        EXPECT_EQ(t.entries().size(), before) << c.what << ": no temporary left behind";
    }
}

TEST(Somgrid, DefaultFileInTheWorkingDirectory) {
    TempDir t;
    const fs::path old = fs::current_path();
    fs::current_path(t.dir);
    const Result r = somgrid({"4", "0", "100"});
    fs::current_path(old);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(t.entries(), std::vector<std::string>{"SOM2D.ZUV"});
}

TEST(Somgrid, RefusesBadArgumentsAndWritesNothing) {
    TempDir t;
    const std::string file = (t.dir / "x.zuv").string();
    const std::vector<std::vector<std::string>> bad = {
        {},                              // nothing
        {"15", "0.005"},                 // no frequency
        {"abc", "0.005", "7.1", file},   // not a number
        {"0", "0.005", "7.1", file},     // no dielectric constant
        {"1e5", "0", "7.1", file},       // no ground has it
        {"15", "0.005", "0", file},      // no frequency
        {"15", "nan", "7.1", file},      // not a number
        {"15", "0.005", "inf", file},    // not a frequency
        {"15", "0.005", "7.1", file, "extra"},
        // the loss term 59.96 SIGMA 299.8 / FREQ overflows: no finite dielectric constant
        {"15", "1e308", "7.1", file},
        {"15", "0.005", "1e-308", file},
    };
    for (const auto& args : bad) {
        const Result r = somgrid(args);
        EXPECT_EQ(r.status, 64) << (args.empty() ? "(none)" : args[0]);
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_TRUE(t.entries().empty());
    const Result missing = somgrid({"15", "0.005", "7.1", (t.dir / "no" / "such" / "g.zuv").string()});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(t.entries().empty());
}

TEST(Somgrid, HelpNamesTheUsage) {
    const Result r = somgrid({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("EPSR SIGMA FREQ_MHZ [FILE]"), std::string::npos) << r.out;
}
