// The report does not depend on the number of threads: a structure large
// enough for the blocked factorization (32 parallel dipoles, 800 segments)
// gives the same report, timing lines aside, on 1, 3 and all threads; and a
// sweep of a small structure, whose frequencies are computed side by side on
// several threads, gives the report and plot file of the sequential sweep.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "deck_util.hpp"
#include "solver/factor.hpp"

namespace zuv::test {
namespace {

// The report without the lines that give elapsed times.
std::string without_timing(const std::string& report) {
    std::istringstream in(report);
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find(" SEC.") == std::string::npos && line.find("RUN TIME") == std::string::npos) out += line + "\n";
    return out;
}

std::string dipole_array_deck(int ndipole) {
    std::ostringstream d;
    d << "CM DIPOLE ARRAY\nCE\nSZ " << 25 * ndipole << " 0\n";
    for (int w = 0; w < ndipole; ++w)
        d << "GW " << w + 1 << " 25 " << 0.37 * w << " 0 -0.25 " << 0.37 * w << " 0 0.25 0.001\n";
    d << "GE 0\nFR 0 1 0 0 299.8\nEX 0 1 13 0 1\nXQ\nRP 0 3 2 1000 10 0 40 90\nEN\n";
    return d.str();
}

TEST(Threads, SameReportOnOneThreeAndAllThreads) {
    const std::string deck = dipole_array_deck(32);
    static_assert(25 * 32 >= solver::kBlockedFromOrder, "the deck must reach the blocked factorization");
    const int maxThreads = omp_get_max_threads();
    std::vector<std::string> reports;
    for (int threads : {1, 3, maxThreads}) {
        omp_set_num_threads(threads);
        const DeckRun r = run_deck(deck);
        ASSERT_EQ(r.status, 0) << r.console << r.report;
        reports.push_back(without_timing(r.report));
    }
    omp_set_num_threads(maxThreads);
    EXPECT_NE(reports[0].find("ANTENNA INPUT PARAMETERS"), std::string::npos);
    EXPECT_EQ(reports[1], reports[0]);
    EXPECT_EQ(reports[2], reports[0]);
}

// A loaded Yagi-Uda antenna swept over 23 frequencies (multiplicative
// steps) with the impedance table, patterns and plot records; then a new
// source solved at the last frequency with the matrix the sweep left, and a
// pattern of those currents.  A sweep of a dipole whose linear steps reach a
// frequency of zero stops there, after the frequencies before it.
TEST(Threads, SweepSideBySideGivesTheSequentialReport) {
    const std::string yagi =
        "CM YAGI SWEEP\nCE\nSZ 63 0\n"
        "GW 1 21 -0.2 0 -0.255 -0.2 0 0.255 0.003\nGW 2 21 0 0 -0.24 0 0 0.24 0.003\n"
        "GW 3 21 0.2 0 -0.225 0.2 0 0.225 0.003\nGE 0\nPL 3 0 0 1\nLD 4 1 11 11 10 5\n"
        "FR 1 23 0 0 280 1.004\nEX 0 2 11 1 1.0 0.0 50.0\nPT -1\nRP 0 3 2 1000 0 0 45 90\nXQ\n"
        "EX 0 2 10 0 1\nXQ\nRP 0 2 1 1000 90 0 10 0\nEN\n";
    const std::string stop =
        "CM SWEEP TO ZERO\nCE\nSZ 40 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE 0\n"
        "FR 0 9 0 0 300 -50\nEX 0 1 11 1 1.0 0.0 50.0\nXQ\nEN\n";
    const int saved = omp_get_max_threads();
    for (const std::string& deck : {yagi, stop}) {
        std::vector<PlotRun> runs;
        for (int threads : {1, std::max(2, saved)}) {
            omp_set_num_threads(threads);
            runs.push_back(run_deck_with_plot(deck, "sweep" + std::to_string(threads)));
        }
        omp_set_num_threads(saved);
        EXPECT_EQ(runs[1].run.status, runs[0].run.status);
        EXPECT_EQ(without_timing(runs[1].run.report), without_timing(runs[0].run.report));
        EXPECT_EQ(runs[1].run.console, runs[0].run.console);
        EXPECT_EQ(runs[1].plot, runs[0].plot);
    }
}

}  // namespace
}  // namespace zuv::test
