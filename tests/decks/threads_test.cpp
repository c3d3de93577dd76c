// The report does not depend on the number of threads: a structure large
// enough for the blocked factorization (32 parallel dipoles, 800 segments)
// gives the same report, timing lines aside, on 1, 3 and all threads.
#include <gtest/gtest.h>
#include <omp.h>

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

}  // namespace
}  // namespace zuv::test
