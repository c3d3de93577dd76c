// The report does not depend on the number of threads: a structure large
// enough for the blocked factorization (32 parallel dipoles, 800 segments)
// gives the same report, timing lines aside, on 1, 3 and all threads; and a
// sweep of a small structure, whose frequencies are computed side by side on
// several threads, gives the report and plot file of the sequential sweep;
// an incident-wave sweep over such a structure, whose directions are solved
// together, gives the currents of each direction solved on its own; and so
// do the port admittances of such a structure; near fields, whose points are
// computed side by side, are reported as a point-by-point walk would.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "deck_util.hpp"
#include "shared/results.hpp"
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

// An 800-segment array under a plane wave swept over 3 x 2 directions at two
// frequencies: the directions are solved together (blocked substitution),
// and the currents must be those of each direction excited alone by its own
// EX card (one substitution each), at each frequency, and the same on one
// thread and on all.  A solution found ahead for one frequency or direction
// and used for another would show here.
TEST(Threads, DirectionsSolvedTogetherGiveEachDirectionsCurrents) {
    std::string head = dipole_array_deck(32);
    head = head.substr(0, head.find("FR "));
    const std::string sweep = head + "FR 0 2 0 0 299.8 20\nEX 1 3 2 0 10 20 30 25 60 0\nXQ\nEN\n";
    std::string single = head;
    for (double f : {299.8, 319.8}) {
        single += "FR 0 1 0 0 " + std::to_string(f) + "\n";
        for (double phi : {20.0, 80.0})
            for (double theta : {10.0, 35.0, 60.0})
                single += "EX 1 1 1 0 " + std::to_string(theta) + " " + std::to_string(phi) + " 30\nXQ\n";
    }
    single += "EN\n";

    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    const RecordedRun one = run_deck_recorded(sweep);
    omp_set_num_threads(saved);
    const RecordedRun all = run_deck_recorded(sweep), alone = run_deck_recorded(single);
    ASSERT_EQ(one.status, 0) << one.console;
    ASSERT_EQ(all.status, 0) << all.console;
    ASSERT_EQ(alone.status, 0) << alone.console;
    EXPECT_EQ(without_timing(all.report), without_timing(one.report));

    std::vector<const results::Solution*> together, separate;
    for (const auto& f : all.res.frequencies)
        for (const auto& s : f.solutions) together.push_back(&s);
    for (const auto& f : alone.res.frequencies)
        for (const auto& s : f.solutions) separate.push_back(&s);
    ASSERT_EQ(together.size(), 12u);
    ASSERT_EQ(separate.size(), 12u);
    for (std::size_t k = 0; k < together.size(); ++k) {
        const auto& a = together[k]->currents;
        const auto& b = separate[k]->currents;
        ASSERT_EQ(a.size(), 800u);
        ASSERT_EQ(b.size(), a.size());
        double peak = 0.0, diff = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            peak = std::max(peak, std::abs(b[i].current));
            diff = std::max(diff, std::abs(a[i].current - b[i].current));
        }
        EXPECT_GT(peak, 0.0) << "solution " << k;
        EXPECT_LT(diff, 1e-10 * peak) << "solution " << k;
    }
}

// The admittance matrix among three ports of the 800-segment array, whose
// unit excitations are solved together: column k holds the currents at the
// ports with port k alone driven by 1 V, which a run with only that source
// gives directly (a source at 0 V is an unbroken segment).
TEST(Threads, PortsSolvedTogetherGiveEachPortsCurrents) {
    std::string head = dipole_array_deck(32);
    head = head.substr(0, head.find("EX "));
    const int seg[3] = {13, 113, 388};
    std::string deck = head;
    for (int s : seg) deck += "EX 0 0 " + std::to_string(s) + " 0 1\n";
    deck += "XQ\nEN\n";
    const InTempDir here("ports_together");
    Options opts;
    opts.touchstone = "ports.s3p";
    const RecordedRun all = run_deck_recorded(deck, opts);
    ASSERT_EQ(all.status, 0) << all.console;
    ASSERT_EQ(all.res.frequencies.size(), 1u);
    const std::vector<cplx>& y = all.res.frequencies[0].solutions.at(0).portAdmittance;
    ASSERT_EQ(y.size(), 9u);
    for (int k = 0; k < 3; ++k) {
        const RecordedRun alone = run_deck_recorded(head + "EX 0 0 " + std::to_string(seg[k]) + " 0 1\nXQ\nEN\n");
        ASSERT_EQ(alone.status, 0) << alone.console;
        const auto& cur = alone.res.frequencies.at(0).solutions.at(0).currents;
        for (int q = 0; q < 3; ++q) {
            const cplx expect = cur.at(seg[q] - 1).current;
            EXPECT_LT(std::abs(y[q * 3 + k] - expect), 1e-10 * std::abs(y[k * 3 + k])) << q << " " << k;
        }
    }
    // Reciprocity of the structure: the admittance matrix is symmetric to
    // the accuracy of the moment solution.
    EXPECT_LT(std::abs(y[1] - y[3]), 1e-2 * std::abs(y[1]));
}

// Near electric and magnetic fields over more points than one batch holds
// (and a loaded dipole over perfect ground, whose image every point sees):
// the same report and plot records on one thread and on all.
TEST(Threads, NearFieldsOnAnyThreadCount) {
    const std::string deck =
        "CM NEAR FIELDS\nCE\nSZ 21 0\nGW 1 21 0 0 0.05 0 0 0.55 0.001\nGE 1\nLD 0 1 11 11 50 1e-7\n"
        "PL 2 2 4 1\nFR 0 1 0 0 299.8\nEX 0 1 11 0 1\nNE 0 3 2 700 -0.3 0 0.01 0.3 0.2 0.001\n"
        "NH 0 2 2 30 0.01 0.01 0.1 0.2 0.2 0.02\nEN\n";
    const int saved = omp_get_max_threads();
    std::vector<PlotRun> runs;
    for (int threads : {1, std::max(2, saved)}) {
        omp_set_num_threads(threads);
        runs.push_back(run_deck_with_plot(deck, "near" + std::to_string(threads)));
    }
    omp_set_num_threads(saved);
    ASSERT_EQ(runs[0].run.status, 0) << runs[0].run.console << runs[0].run.report;
    EXPECT_EQ(count_of(runs[0].run.report, "\n"), count_of(runs[1].run.report, "\n"));
    EXPECT_EQ(without_timing(runs[1].run.report), without_timing(runs[0].run.report));
    EXPECT_EQ(runs[1].plot, runs[0].plot);
    EXPECT_GT(runs[0].plot.size(), 4200u);
}

}  // namespace
}  // namespace zuv::test
