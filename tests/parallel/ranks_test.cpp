// The program as several MPI ranks on this machine (mpirun on loopback):
// the matrix spread over the ranks gives the currents of one process, a run
// without the distributed LU is the one-process run, and a rank that stops
// ends the whole run with a message.  Skipped when MPI is not installed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "parallel/context.hpp"
#include "parallel/distlu.hpp"

namespace {

namespace fs = std::filesystem;

#ifdef ZUV_HAVE_MPI
constexpr bool kMpiBuild = true;
#else
constexpr bool kMpiBuild = false;
#endif

#define ZUV_NEED_MPI()                                                                              \
    do {                                                                                            \
        if (!kMpiBuild || std::string(ZUV_MPIRUN).empty() || std::string(ZUV_MPIRUN).find("NOTFOUND") != std::string::npos) \
            GTEST_SKIP() << "MPI is not installed or not built in (libopenmpi-dev, openmpi-bin, libscalapack-openmpi-dev): "   \
                            "the runs on several ranks are not tested";                             \
    } while (0)

std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// A working directory of its own for each test.
struct Sandbox {
    fs::path dir;
    Sandbox() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->name());
        std::replace(name.begin(), name.end(), '/', '_');
        dir = fs::temp_directory_path() / ("zuv_ranks_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Sandbox() { fs::remove_all(dir); }
    void write(const std::string& name, const std::string& text) const { std::ofstream(dir / name) << text; }
    // Runs a shell command in the directory; its standard error in `errors`.
    int run(const std::string& shell, std::string& errors) const {
        const std::string cmd = "cd '" + dir.string() + "' && (" + shell + ") > console.txt 2> errors.txt";
        const int rc = std::system(cmd.c_str());
        errors = slurp(dir / "errors.txt");
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
};

// mpirun with n ranks on this machine, `threads` threads each, never bound
// to cores, with a time limit so that a hang fails.
std::string mpirun(int n, int threads = 1) {
    std::string env = geteuid() == 0 ? "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 " : "";
    const std::string t = std::to_string(threads);
    return env + "OMP_NUM_THREADS=" + t + " OPENBLAS_NUM_THREADS=" + t + " timeout 150 '" ZUV_MPIRUN
           "' --timeout 120 --oversubscribe --bind-to none -np " + std::to_string(n) + " ";
}
const std::string kBin = "'" ZUV_BINARY "' -q ";

// Two parallel wires, one of them loaded, fed on the other; two
// frequencies, a pattern written to the report and the plot file.  The
// matrix spans many blocks of the layout on every grid.
const std::string kWires =
    "CM two parallel wires, one loaded\nCE\nSZ 400 0\n"
    "GW 1 211 0 0 -2.5 0 0 2.5 0.001\n"
    "GW 2 189 0.3 0 -2.4 0.3 0 2.4 0.0015\n"
    "GE 0\n"
    "LD 0 2 150 160 100 1e-7 0\n"
    "PL 3 2 0 4\n"
    "FR 0 2 0 0 29.0 1\n"
    "EX 0 1 106 0 1.0 0.0\n"
    "XQ\n"
    "RP 0 7 1 1000 0 0 30 0\n"
    "EN\n";

bool timing_line(const std::string& l) {
    return l.find(" SEC.") != std::string::npos || l.find("RUN TIME") != std::string::npos;
}

// The unit in the last printed place of a number as the report prints it
// (F or E editing), or 0 when the text is not a number.
double last_place(const std::string& t, double& value) {
    char* end = nullptr;
    value = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || *end != '\0') return 0.0;
    const auto dot = t.find('.');
    if (dot == std::string::npos) return 1.0;
    const auto e = t.find_first_of("Ee", dot);
    const int decimals = static_cast<int>((e == std::string::npos ? t.size() : e) - dot - 1);
    const int exponent = e == std::string::npos ? 0 : std::atoi(t.c_str() + e + 1);
    return std::pow(10.0, exponent - decimals);
}

// Report lines equal, or equal but for numbers that differ by at most two
// units in their last printed place (the two factorizations round
// differently).  Timing lines are not compared.
void expect_same_report_to_rounding(const std::string& one, const std::string& many) {
    const auto a = lines_of(one), b = lines_of(many);
    ASSERT_EQ(a.size(), b.size());
    int differing = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i] || (timing_line(a[i]) && timing_line(b[i]))) continue;
        ++differing;
        std::istringstream sa(a[i]), sb(b[i]);
        std::vector<std::string> ta, tb;
        for (std::string t; sa >> t;) ta.push_back(t);
        for (std::string t; sb >> t;) tb.push_back(t);
        ASSERT_EQ(ta.size(), tb.size()) << "line " << i + 1 << "\n" << a[i] << "\n" << b[i];
        for (std::size_t k = 0; k < ta.size(); ++k) {
            if (ta[k] == tb[k]) continue;
            double x = 0, y = 0;
            const double ux = last_place(ta[k], x), uy = last_place(tb[k], y);
            ASSERT_GT(ux * uy, 0.0) << "line " << i + 1 << "\n" << a[i] << "\n" << b[i];
            EXPECT_LE(std::fabs(x - y), 2.0 * std::max(ux, uy) * 1.0001) << "line " << i + 1 << "\n" << a[i] << "\n" << b[i];
        }
    }
    // Rounding moves a last digit here and there, not whole tables.
    EXPECT_LT(differing, static_cast<int>(a.size()) / 20);
}

// The currents of every solution from the CSV table (full precision).
std::vector<double> currents(const fs::path& csv) {
    std::vector<double> v;
    auto ls = lines_of(slurp(csv));
    for (std::size_t i = 1; i < ls.size(); ++i) {
        std::vector<std::string> f;
        std::stringstream s(ls[i]);
        for (std::string c; std::getline(s, c, ',');) f.push_back(c);
        // ..., I_real_A, I_imag_A, I_mag_A, I_phase_deg
        v.push_back(std::stod(f[f.size() - 4]));
        v.push_back(std::stod(f[f.size() - 3]));
    }
    return v;
}

struct Spread {
    int ranks;
    std::string options;
};
class DistributedLU : public ::testing::TestWithParam<Spread> {};

// The matrix filled and factored spread over 2, 3 (a grid of one row) and
// 4 (a 2 x 2 grid) ranks: the currents of one process to rounding, the same
// report but for last digits, the same plot file records.  Without the
// option, a matrix (2.56 MB) that the memory given to each rank cannot hold
// but the ranks' together can is spread all the same (one process puts it on
// scratch files).
TEST_P(DistributedLU, GivesTheCurrentsOfOneProcess) {
    ZUV_NEED_MPI();
    Sandbox sb;
    sb.write("w.deck", kWires);
    fs::create_directories(sb.dir / "one");
    fs::create_directories(sb.dir / "many");
    std::string err;
    const Spread& p = GetParam();
    ASSERT_EQ(sb.run("cd one && " + kBin + "--csv . ../w.deck out.txt", err), 0) << err;
    ASSERT_EQ(sb.run("cd many && " + mpirun(p.ranks) + kBin + p.options + " --csv . ../w.deck out.txt", err), 0)
        << err;

    const auto i1 = currents(sb.dir / "one/currents.csv"), in = currents(sb.dir / "many/currents.csv");
    ASSERT_EQ(i1.size(), in.size());
    ASSERT_EQ(i1.size(), 2u * 2u * 400u);
    double imax = 0, dmax = 0;
    for (std::size_t k = 0; k < i1.size(); ++k) {
        imax = std::max(imax, std::fabs(i1[k]));
        dmax = std::max(dmax, std::fabs(i1[k] - in[k]));
    }
    EXPECT_GT(imax, 1e-4);
    EXPECT_LE(dmax, 1e-10 * imax);
    // ScaLAPACK's blocked elimination rounds differently from the
    // one-process one: equal currents would mean the matrix was not spread.
    EXPECT_GT(dmax, 0.0);
    if (p.options == "--distributed-lu")
        expect_same_report_to_rounding(slurp(sb.dir / "one/out.txt"), slurp(sb.dir / "many/out.txt"));
    // Only rank 0 writes the plot file; it holds the same records.
    EXPECT_EQ(lines_of(slurp(sb.dir / "one/PLTDAT.ZUV")).size(), lines_of(slurp(sb.dir / "many/PLTDAT.ZUV")).size());
}

void PrintTo(const Spread& s, std::ostream* os) { *os << s.ranks << " ranks, " << s.options; }

INSTANTIATE_TEST_SUITE_P(Ranks, DistributedLU,
                         ::testing::Values(Spread{2, "--distributed-lu"}, Spread{3, "--distributed-lu"},
                                           Spread{4, "--distributed-lu"}, Spread{2, "--matrix-memory 1500000"}),
                         [](const ::testing::TestParamInfo<Spread>& i) {
                             return std::to_string(i.param.ranks) +
                                    (i.param.options == "--distributed-lu" ? "RanksAsked" : "RanksShortOfMemory");
                         });

// A sweep dealt out to 2, 3 or 4 ranks of two threads (each computing its
// share side by side): the report, the plot file and the result records
// (CSV tables) of one process, to the byte (but for the timing lines).  The deck has a pattern at every frequency, the impedance
// table of the sweep, a later execution at the last frequency that needs its
// factored matrix, and a second sweep.
class SweepOverRanks : public ::testing::TestWithParam<int> {};

TEST_P(SweepOverRanks, GivesTheOneProcessReport) {
    ZUV_NEED_MPI();
    Sandbox sb;
    sb.write("s.deck",
             "CM dipole sweeps\nCE\nSZ 100 0\nGW 1 41 0 0 -0.25 0 0 0.25 0.001\nGE 0\nPL 3 2 0 4\n"
             "FR 0 11 0 0 250 10\nEX 0 1 21 1 1.0 0.0 50.0\nRP 0 5 2 1000 0 0 30 90\n"
             "EX 0 1 20 0 1.0 0.0\nXQ\n"
             "FR 1 5 0 0 200 1.1\nLD 5 1 1 41 5.8e7\nEX 0 1 21 0 1.0 0.0\nXQ\nEN\n");
    fs::create_directories(sb.dir / "one");
    fs::create_directories(sb.dir / "many");
    std::string err;
    ASSERT_EQ(sb.run("cd one && " + kBin + "--csv . ../s.deck out.txt", err), 0) << err;
    ASSERT_EQ(sb.run("cd many && " + mpirun(GetParam(), 2) + kBin + "--csv . ../s.deck out.txt", err), 0) << err;
    const auto a = lines_of(slurp(sb.dir / "one/out.txt")), b = lines_of(slurp(sb.dir / "many/out.txt"));
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (timing_line(a[i]) && timing_line(b[i])) continue;
        ASSERT_EQ(a[i], b[i]) << "line " << i + 1;
    }
    EXPECT_EQ(slurp(sb.dir / "one/PLTDAT.ZUV"), slurp(sb.dir / "many/PLTDAT.ZUV"));
    for (const char* t : {"currents.csv", "impedance.csv", "power.csv", "pattern_1.csv"}) {
        EXPECT_FALSE(slurp(sb.dir / "one" / t).empty()) << t;
        EXPECT_EQ(slurp(sb.dir / "one" / t), slurp(sb.dir / "many" / t)) << t;
    }
}

INSTANTIATE_TEST_SUITE_P(Ranks, SweepOverRanks, ::testing::Values(2, 3, 4));

// Under mpirun the report is that of one process, also for a deck that
// stops: an unknown card after the first solution stops every rank at that
// card; a frequency of a sweep that is not positive (the third, computed by
// rank 1 of 2) stops the run there, after the frequencies before it.
TEST(Ranks, ReportsAreThoseOfOneProcess) {
    ZUV_NEED_MPI();
    Sandbox sb;
    sb.write("w.deck", kWires);
    std::string bad = kWires;
    bad.replace(bad.find("RP 0"), 2, "ZZ");  // an unknown card after the first solution
    sb.write("bad.deck", bad);
    sb.write("zero.deck",
             "CM a sweep down to 0 MHz\nCE\nSZ 100 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE 0\n"
             "FR 0 5 0 0 20 -10\nEX 0 1 11 0 1.0 0.0\nXQ\nEN\n");
    struct Case {
        std::string deck, options;
        int status;
    };
    for (const Case& c : {Case{"w.deck", "", 0}, Case{"bad.deck", "--distributed-lu ", 1}, Case{"bad.deck", "", 1},
                          Case{"zero.deck", "", 1}}) {
        std::string err1, errn;
        EXPECT_EQ(sb.run(kBin + c.deck + " one.txt", err1), c.status) << err1;
        fs::remove(sb.dir / "PLTDAT.ZUV");
        EXPECT_EQ(sb.run(mpirun(2) + kBin + c.options + c.deck + " many.txt", errn), c.status) << errn;
        auto a = lines_of(slurp(sb.dir / "one.txt")), b = lines_of(slurp(sb.dir / "many.txt"));
        ASSERT_EQ(a.size(), b.size()) << c.deck;
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (timing_line(a[i]) && timing_line(b[i])) continue;
            ASSERT_EQ(a[i], b[i]) << c.deck << " line " << i + 1;
        }
        fs::remove(sb.dir / "PLTDAT.ZUV");
    }
}

// Rank 1 cannot hold a large structure (its data segment is limited): the
// run stops on every rank at once, rank 0's report ends with the message
// naming the rank and its reason, and the status says so.
TEST(Ranks, ARankThatStopsEndsTheRunWithAMessage) {
    ZUV_NEED_MPI();
    Sandbox sb;
    // 6000 unknowns: a share of 288 MB on each of two ranks, never filled;
    // rank 1 may have 200 MB of data.
    sb.write("big.deck",
             "CM a long wire\nCE\nSZ 6000 0\nGW 1 6000 0 0 -50 0 0 50 0.001\nGE 0\nFR 0 1 0 0 29\n"
             "EX 0 1 3000 0 1 0\nXQ\nEN\n");
    const std::string args = "-q --distributed-lu big.deck out.txt";
    std::string err;
    const int status = sb.run(mpirun(1) + "'" ZUV_BINARY "' " + args + " : -np 1 sh -c 'ulimit -d 200000; exec \"$0\" \"$@\"' '" ZUV_BINARY "' " + args, err);
    EXPECT_NE(status, 0) << err;
    EXPECT_NE(status, 124) << "the run hung: " << err;
    const auto rep = lines_of(slurp(sb.dir / "out.txt"));
    ASSERT_FALSE(rep.empty()) << err;
    const std::string head = " ERROR - PROCESS    1 OF THE RUN STOPPED: ";
    EXPECT_EQ(rep.back().rfind(head, 0), 0u) << rep.back();
    // with the reason rank 1 gave: where it stopped (its deck line) and why
    EXPECT_NE(rep.back().find("deck line", head.size()), std::string::npos) << rep.back();
    EXPECT_TRUE(rep.back().find("MEMORY", head.size()) != std::string::npos ||
                rep.back().find("bad_alloc", head.size()) != std::string::npos)
        << rep.back();
    EXPECT_NE(err.find("PROCESS 1 OF THE RUN STOPPED"), std::string::npos) << err;
}

// The process grid of p ranks is as square as p allows, never more rows
// than columns.
// A sweep of a deck's symbols dealt out to the ranks gives the table of
// one process, bit for bit, in grid order; a point that stops is named.
TEST(Ranks, SymbolSweepIsTheTableOfOneProcess) {
    ZUV_NEED_MPI();
    Sandbox box;
    box.write("dip.deck",
              "CM\nCE\nSZ 40 0\nSY LEN=0.5, A=0.001\nGW 1 21 0 0 -LEN/2 0 0 LEN/2 A\nGE 0\n"
              "FR 0 2 0 0 290 10\nEX 0 1 11 0 1\nRP 0 1 2 0 90 0 0 180\nEN\n");
    const std::string sweep = "--sweep LEN=0.44:0.5:4 --sweep A=0.001:0.0015:3 dip.deck ";
    std::string errors;
    ASSERT_EQ(box.run(kBin + sweep + "one.csv", errors), 0) << errors;
    ASSERT_EQ(box.run(mpirun(3, 2) + kBin + sweep + "three.csv", errors), 0) << errors;
    const std::string one = slurp(box.dir / "one.csv");
    EXPECT_EQ(lines_of(one).size(), 1u + 4 * 3 * 2);
    EXPECT_EQ(one, slurp(box.dir / "three.csv"));
    // a radius of zero stops its points: named on standard error, status 1
    EXPECT_EQ(box.run(mpirun(2) + kBin + "--sweep A=0:0.001:2 dip.deck zero.csv", errors), 1);
    EXPECT_NE(errors.find("sweep point A=0:"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("sweep point A=0.001:"), std::string::npos) << errors;
}

TEST(ProcessGrid, IsAsSquareAsTheRanksAllow) {
    struct Case {
        int p, rows, cols;
    };
    for (const Case& c : {Case{1, 1, 1}, Case{2, 1, 2}, Case{3, 1, 3}, Case{4, 2, 2}, Case{6, 2, 3},
                          Case{12, 3, 4}, Case{16, 4, 4}, Case{17, 1, 17}}) {
        int r = 0, q = 0;
        zuv::parallel::grid_shape(c.p, r, q);
        EXPECT_EQ(r, c.rows) << c.p;
        EXPECT_EQ(q, c.cols) << c.p;
    }
}

}  // namespace
