// The BLAS runs on its calling thread inside the program's parallel regions,
// whichever OpenBLAS build the dynamic linker found.  CTest runs this
// program once as it is and once with each installed build's folder first
// on LD_LIBRARY_PATH (ZUV_BLAS_EXPECT then names the build's threading
// model, so that a library path that did not take effect fails instead of
// testing the same build three times).
//
// Two ways of telling: the library is asked (its threading model and thread
// count, from inside a region), and the processor time of every thread of
// the process is read from /proc during BLAS calls made in a region and
// during a blocked factorization: no thread outside the program's own
// OpenMP team may have computed.  And a deck of 800 unknowns gives the same
// report under every build.
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/entry.hpp"
#include "shared/report.hpp"
#include "shared/blas.hpp"
#include "testutil.hpp"
#include "solver/factor.hpp"

extern "C" void zgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
                       const zuv::cplx* alpha, const zuv::cplx* a, const int* lda, const zuv::cplx* b,
                       const int* ldb, const zuv::cplx* beta, zuv::cplx* c, const int* ldc);

namespace zuv::test {
namespace {

namespace fs = std::filesystem;

// Processor time (clock ticks) of each thread of this process.
std::map<long, long> thread_ticks() {
    std::map<long, long> t;
    for (const auto& e : fs::directory_iterator("/proc/self/task")) {
        std::ifstream f(e.path() / "stat");
        std::string stat;
        std::getline(f, stat);
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        // fields after the name: state is field 3; utime and stime 14, 15
        for (int k = 3; k <= 15 && rest >> field; ++k) {
            if (k == 14) utime = std::stol(field);
            if (k == 15) stime = std::stol(field);
        }
        t[std::stol(e.path().filename().string())] = utime + stime;
    }
    return t;
}

// The threads of the program's OpenMP team (this thread and the pool that
// every region of all threads reuses).
std::set<long> team_threads() {
    std::set<long> team;
#pragma omp parallel
    {
        const long tid = static_cast<long>(::syscall(SYS_gettid));
#pragma omp critical
        team.insert(tid);
    }
    return team;
}

long ticks_outside(const std::map<long, long>& before, const std::map<long, long>& after, const std::set<long>& team) {
    long sum = 0;
    for (const auto& [tid, t] : after) {
        if (team.count(tid) != 0) continue;
        const auto b = before.find(tid);
        sum += t - (b == before.end() ? 0 : b->second);
    }
    return sum;
}

// Waits (a few seconds at most) until no thread outside the team computes:
// a threaded BLAS's pool spins for a while (about 2^28 processor cycles)
// after the library starts or after its last job, then sleeps.  Quiet for
// four intervals in a row, a quarter of a second at least.
void settle(const std::set<long>& team) {
    auto last = thread_ticks();
    for (int k = 0, quiet = 0; k < 100 && quiet < 4; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        const auto now = thread_ticks();
        quiet = ticks_outside(last, now, team) == 0 ? quiet + 1 : 0;
        last = now;
    }
}

std::vector<cplx> test_matrix(int n, double seed) {
    std::vector<cplx> a(static_cast<std::size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            a[i + static_cast<std::size_t>(j) * n] =
                cplx(std::sin(seed + 0.7 * i + 1.3 * j), std::cos(seed * i - 0.4 * j)) + (i == j ? cplx(n, 0) : cplx());
    return a;
}

TEST(Blas, TheBuildOnTheLibraryPathIsTheOneFound) {
    const BlasLibrary& b = blas_library();
    EXPECT_FALSE(b.file.empty());
    ASSERT_TRUE(b.openblas) << b.file;
    EXPECT_FALSE(b.reference);
    EXPECT_NE(b.threading, BlasThreading::Unknown);
    if (const char* want = std::getenv("ZUV_BLAS_EXPECT")) {
        EXPECT_EQ(threading_name(b.threading), std::string(want)) << b.file << " " << b.config;
    }
}

TEST(Blas, TheLibrarySaysOneThreadInsideARegion) {
    if (omp_get_max_threads() < 2) omp_set_num_threads(2);
    blas_in_regions();
    std::vector<int> seen(static_cast<std::size_t>(omp_get_max_threads()), -1);
    int team = 0;
#pragma omp parallel
    {
#pragma omp single
        team = omp_get_num_threads();
        seen[static_cast<std::size_t>(omp_get_thread_num())] = blas_threads_here();
    }
    ASSERT_GE(team, 2);
    for (int t = 0; t < team; ++t) EXPECT_EQ(seen[static_cast<std::size_t>(t)], 1) << "thread " << t;
}

TEST(Blas, NoThreadOutsideTheTeamComputesDuringCallsInARegion) {
    if (omp_get_max_threads() < 2) omp_set_num_threads(2);
    blas_in_regions();
    const std::set<long> team = team_threads();
    settle(team);
    constexpr int n = 400;
    const int nt = omp_get_max_threads();
    std::vector<std::vector<cplx>> a(static_cast<std::size_t>(nt)), c(static_cast<std::size_t>(nt));
    for (int t = 0; t < nt; ++t) {
        a[static_cast<std::size_t>(t)] = test_matrix(n, 0.1 * t);
        c[static_cast<std::size_t>(t)].assign(static_cast<std::size_t>(n) * n, cplx());
    }
    const auto before = thread_ticks();
    long inside = 0;
    const int nt_calls = blas_team();
#pragma omp parallel reduction(+ : inside) num_threads(nt_calls)
    {
        const int t = omp_get_thread_num();
        const cplx one(1.0, 0.0);
        const char no = 'N';
        for (int rep = 0; rep < 4; ++rep) {
            const auto& x = a[static_cast<std::size_t>(t)];
            zgemm_(&no, &no, &n, &n, &n, &one, x.data(), &n, x.data(), &n, &one, c[static_cast<std::size_t>(t)].data(),
                   &n);
        }
        inside = 1;
    }
    const auto after = thread_ticks();
    ASSERT_EQ(inside, nt_calls);
    // A clock tick or two of bookkeeping is allowed; a library computing
    // on threads of its own takes a good part of the work.
    EXPECT_LE(ticks_outside(before, after, team), 2) << blas_library().file;
}

TEST(Blas, NoThreadOutsideTheTeamComputesDuringABlockedFactorization) {
    constexpr int n = 900;
    blas_in_regions();
    const std::set<long> team = team_threads();
    settle(team);
    std::vector<cplx> a = test_matrix(n, 0.3);
    std::vector<int> ip(n);
    std::ostringstream out;
    Report rpt(out);
    const auto before = thread_ticks();
    solver::blocked_lu().factor(n, a.data(), n, ip.data(), rpt);
    const auto after = thread_ticks();
    EXPECT_LE(ticks_outside(before, after, team), 2) << blas_library().file;
}

// 32 parallel dipoles of 25 segments, fed on the first: 800 unknowns,
// factored by blocks.
std::string dipole_array_deck() {
    std::ostringstream d;
    d << "CM DIPOLE ARRAY\nCE\nSZ 800 0\n";
    for (int w = 0; w < 32; ++w)
        d << "GW " << w + 1 << " 25 " << 0.37 * w << " 0 -0.25 " << 0.37 * w << " 0 0.25 0.001\n";
    d << "GE 0\nFR 0 1 0 0 299.8\nEX 0 1 13 0 1\nXQ\nRP 0 3 2 1000 10 0 40 90\nEN\n";
    return d.str();
}

std::vector<std::string> installed_builds() {
    std::vector<std::string> dirs;
    std::istringstream in(ZUV_BLAS_BUILDS);
    for (std::string d; std::getline(in, d, ':');)
        if (!d.empty()) dirs.push_back(d);
    return dirs;
}

std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(Blas, SameReportUnderEveryInstalledBuild) {
    static_assert(800 >= solver::kBlockedFromOrder, "the deck must reach the blocked factorization");
    const std::string deck = dipole_array_deck();
    std::istringstream in(deck);
    std::ostringstream rep, con;
    ASSERT_EQ(driver::run_program(in, rep, con), 0) << con.str();
    const std::string here = untimed(rep.str());
    ASSERT_NE(here.find("ANTENNA INPUT PARAMETERS"), std::string::npos);

    const fs::path dir = fs::temp_directory_path() / ("zuv_blas_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    { std::ofstream(dir / "array.deck") << deck; }
    for (const std::string& build : installed_builds()) {
        const std::string env = "LD_LIBRARY_PATH='" + build + "'";
        // The dynamic linker's own account of which libopenblas it loads.
        const std::string trace = "cd '" + dir.string() + "' && " + env + " LD_TRACE_LOADED_OBJECTS=1 '" ZUV_BINARY
                                  "' > trace.txt 2>&1";
        ASSERT_EQ(std::system(trace.c_str()), 0);
        EXPECT_NE(slurp(dir / "trace.txt").find(build + "/libopenblas.so.0"), std::string::npos) << build;
        const std::string run =
            "cd '" + dir.string() + "' && " + env + " '" ZUV_BINARY "' -q array.deck array.out > con.txt 2>&1";
        ASSERT_EQ(std::system(run.c_str()), 0) << build << "\n" << slurp(dir / "con.txt");
        EXPECT_EQ(untimed(slurp(dir / "array.out")), here) << build;
    }
    fs::remove_all(dir);
}

// A reference BLAS put in front of OpenBLAS (LD_PRELOAD) is named on the
// console, once, and never in the report; the run goes on.
TEST(Blas, AReferenceBlasGetsOneConsoleNote) {
    const std::string ref = ZUV_REFERENCE_BLAS;
    if (ref.empty()) GTEST_SKIP() << "no reference BLAS installed";
    const fs::path dir = fs::temp_directory_path() / ("zuv_refblas_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    { std::ofstream(dir / "array.deck") << dipole_array_deck(); }
    const std::string run = "cd '" + dir.string() + "' && LD_PRELOAD='" + ref + "' '" ZUV_BINARY
                            "' array.deck array.out > con.txt 2>&1";
    ASSERT_EQ(std::system(run.c_str()), 0) << slurp(dir / "con.txt");
    const std::string con = slurp(dir / "con.txt"), report = slurp(dir / "array.out");
    const std::string note = "REFERENCE IMPLEMENTATION";
    const auto at = con.find(note);
    ASSERT_NE(at, std::string::npos) << con;
    EXPECT_EQ(con.find(note, at + 1), std::string::npos) << con;
    EXPECT_EQ(report.find(note), std::string::npos);
    EXPECT_NE(report.find("ANTENNA INPUT PARAMETERS"), std::string::npos);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace zuv::test
