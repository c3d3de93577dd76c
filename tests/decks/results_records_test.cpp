// The result records of whole runs: every frequency, every source, every
// pattern direction kept, and the same numbers the report prints.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <sstream>
#include <string>

#include "deck_util.hpp"
#include "pattern_util.hpp"
#include "shared/results.hpp"

namespace {

using zuv::results::Results;

using Recorded = zuv::test::RecordedRun;

Recorded run_recorded(const std::string& deck) { return zuv::test::run_deck_recorded(deck); }

// Relative agreement to the digits of a report field.
void expect_close(double rec, double printed, double rel, const char* what) {
    EXPECT_NEAR(rec, printed, rel * std::max(std::fabs(printed), 1e-30)) << what;
}

// Two dipoles, each with its own source, over a three-frequency sweep: the
// impedance table of the report keeps one port only; the records keep both
// at every frequency, in frequency order, and their powers add up to the
// input power of the budget.
TEST(ResultRecords, SweepKeepsEveryPortAtEveryFrequency) {
    const std::string deck =
        "CM TWO FED DIPOLES\nCE\nSZ 42 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\n"
        "GW 2 21 0.3 0 -0.25 0.3 0 0.25 0.001\nGE 0\nLD 5 0 0 0 3.0E6\nFR 0 3 0 0 280 20\n"
        "EX 0 1 11 0 1\nEX 0 2 11 0 0.5 0.5\nXQ\nEN\n";
    const Recorded r = run_recorded(deck);
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_EQ(r.res.frequencies.size(), 3u);
    const auto printed = zuv::test::input_parameters(r.report);
    ASSERT_EQ(printed.size(), 6u);
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& f = r.res.frequencies[k];
        EXPECT_DOUBLE_EQ(f.mhz, 280.0 + 20.0 * static_cast<double>(k));
        EXPECT_NEAR(f.wavelength * f.mhz, 299.8, 1e-4);
        ASSERT_EQ(f.solutions.size(), 1u);
        const auto& sol = f.solutions[0];
        ASSERT_EQ(sol.ports.size(), 2u);
        ASSERT_EQ(sol.currents.size(), 42u);
        double sum = 0.0;
        for (std::size_t p = 0; p < 2; ++p) {
            const auto& port = sol.ports[p];
            const auto& line = printed[2 * k + p];
            EXPECT_EQ(port.tag, line.tag);
            EXPECT_EQ(port.seg, line.seg);
            // the port's own current is the segment current of the table
            EXPECT_EQ(port.current, sol.currents[static_cast<std::size_t>(port.seg - 1)].current);
            expect_close(port.impedance.real(), line.z.real(), 1e-5, "resistance");
            expect_close(port.impedance.imag(), line.z.imag(), 1e-5, "reactance");
            EXPECT_NEAR(std::abs(port.voltage / port.current - port.impedance), 0.0, 1e-9 * std::abs(port.impedance));
            sum += port.power;
        }
        ASSERT_TRUE(sol.power.has_value());
        const auto& b = *sol.power;
        EXPECT_NEAR(b.input, sum, 1e-12 * sum);
        EXPECT_GT(b.structureLoss, 0.0);
        EXPECT_NEAR(b.radiated + b.structureLoss + b.networkLoss, b.input, 1e-12 * b.input);
        expect_close(b.input, zuv::test::number_after(r.report, "INPUT POWER   =", static_cast<int>(k) + 1), 1e-4,
                     "input power");
    }
}

// A full-sphere pattern of a lossless dipole: the recorded points cover the
// grid, the maximum lies broadside, and integrating the recorded total gain
// over the sphere gives the average gain of the record (and of the report).
TEST(ResultRecords, FullSpherePatternIntegratesToTheAverageGain) {
    const std::string deck =
        "CM DIPOLE PATTERN\nCE\nSZ 21 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE 0\n"
        "EX 0 1 11 0 1\nRP 0 19 13 1001 0 0 10 30\nEN\n";
    const Recorded r = run_recorded(deck);
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_EQ(r.res.frequencies.size(), 1u);
    ASSERT_EQ(r.res.frequencies[0].patterns.size(), 1u);
    const auto& pat = r.res.frequencies[0].patterns[0];
    ASSERT_EQ(pat.points.size(), 19u * 13u);
    ASSERT_TRUE(pat.averageGain.has_value());
    EXPECT_NEAR(*pat.averageGain, 1.0, 0.02);  // lossless: all input power is radiated
    EXPECT_NEAR(pat.solidAngle, 4.0 * M_PI, 1e-6);
    expect_close(*pat.averageGain, zuv::test::number_after(r.report, "AVERAGE POWER GAIN="), 1e-5, "average");

    // trapezoidal integration of 10^(G/10) sin(theta) over the grid
    double sum = 0.0;
    const double dt = 10.0 * M_PI / 180.0, dp = 30.0 * M_PI / 180.0;
    const zuv::results::PatternPoint* best = &pat.points[0];
    for (const auto& p : pat.points) {
        const double w = (p.theta == 0.0 || p.theta == 180.0 ? 0.5 : 1.0) * (p.phi == 0.0 || p.phi == 360.0 ? 0.5 : 1.0);
        sum += w * std::pow(10.0, p.gainTotal / 10.0) * std::sin(p.theta * M_PI / 180.0) * dt * dp;
        if (p.gainTotal > best->gainTotal) best = &p;
    }
    EXPECT_NEAR(sum / (4.0 * M_PI), *pat.averageGain, 0.01);
    EXPECT_DOUBLE_EQ(best->theta, 90.0);
    EXPECT_NEAR(best->gainTotal, 2.15, 0.1);  // half-wave dipole, dBi

    const auto printed = zuv::test::pattern::gains(r.report);
    ASSERT_EQ(printed.size(), pat.points.size());
    for (std::size_t k = 0; k < printed.size(); k += 17) {
        EXPECT_DOUBLE_EQ(printed[k].thet, pat.points[k].theta);
        EXPECT_NEAR(printed[k].total, pat.points[k].gainTotal, 0.0051);
    }
}

// Coupled dipoles excited one port after the other: the coupling record
// holds the measured admittance matrix, reciprocal to the accuracy of the
// solution, with a passive (positive) conductance at each port.
TEST(ResultRecords, CouplingRecordHoldsTheAdmittanceMatrix) {
    const std::string deck =
        "CM TWO DIPOLES\nCE\nSZ 42 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\n"
        "GW 2 21 0.4 0 -0.25 0.4 0 0.25 0.001\nGE 0\nCP 1 11 2 11\nEX 0 1 11 0 1\nXQ\nEX 0 2 11 0 1\nXQ\nEN\n";
    const Recorded r = run_recorded(deck);
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_EQ(r.res.frequencies.size(), 1u);  // the second XQ solves at the same frequency
    const auto& f = r.res.frequencies[0];
    EXPECT_EQ(f.solutions.size(), 2u);
    ASSERT_EQ(f.couplings.size(), 1u);
    const auto& c = f.couplings[0];
    ASSERT_EQ(c.ports.size(), 2u);
    EXPECT_EQ(c.ports[1].seg, 32);
    EXPECT_NEAR(std::abs(c.Y(1, 2) - c.Y(2, 1)), 0.0, 1e-3 * std::abs(c.Y(1, 2)));
    EXPECT_GT(c.Y(1, 1).real(), 0.0);
    EXPECT_GT(c.Y(2, 2).real(), 0.0);
    // the self admittance is the inverse of the input impedance of that solution
    EXPECT_NEAR(std::abs(c.Y(1, 1) * f.solutions[0].ports[0].impedance - 1.0), 0.0, 1e-12);
    ASSERT_EQ(c.pairs.size(), 1u);
    EXPECT_TRUE(c.pairs[0].valid);
    EXPECT_LT(c.pairs[0].gainDb, 0.0);
}

// An incident-wave sweep gives one solution per direction, theta fastest;
// near fields keep their points in metres.
TEST(ResultRecords, IncidentSweepAndNearFieldPoints) {
    const std::string deck =
        "CM SCATTERER\nCE\nSZ 21 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE 0\n"
        "EX 1 3 2 0 0 0 0 30 90\nXQ\nNE 0 3 1 1 0.5 0 0 0.25 0 0\nEN\n";
    const Recorded r = run_recorded(deck);
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_FALSE(r.res.frequencies.empty());
    const auto& f = r.res.frequencies.back();
    ASSERT_EQ(f.solutions.size(), 6u);
    EXPECT_DOUBLE_EQ(f.solutions[1].theta, 30.0);
    EXPECT_DOUBLE_EQ(f.solutions[3].phi, 90.0);
    EXPECT_TRUE(f.solutions[0].ports.empty());
    EXPECT_FALSE(f.solutions[0].power.has_value());
    // a wave arriving along the wire (theta 0) has no field along it
    // and drives no current; from theta 60 it does
    EXPECT_LT(std::abs(f.solutions[0].currents[10].current), 1e-9 * std::abs(f.solutions[2].currents[10].current));
    ASSERT_EQ(f.nearFields.size(), 1u);
    const auto& nf = f.nearFields[0];
    EXPECT_FALSE(nf.magnetic);
    ASSERT_EQ(nf.points.size(), 3u);
    EXPECT_DOUBLE_EQ(nf.points[2].x, 1.0);
}

}  // namespace
