// Sweeps and optimisations: a sweep is its separate runs, the optimiser
// finds what an independent search finds, and the deck it writes is the
// design it reports.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include <omp.h>

#include "deck/symbols.hpp"
#include "design/evaluate.hpp"
#include "design/goals.hpp"
#include "design/optimise.hpp"
#include "design/sweep.hpp"

namespace {

using namespace zuv::design;

const std::string kDipole =
    "CM dipole\nCE\nSZ 40 0\nSY LEN=0.5, A=0.001\n"
    "GW 1 21 0 0 -LEN/2 0 0 LEN/2 A\nGE 0\n"
    "FR 0 2 0 0 290 10\nEX 0 1 11 0 1\nRP 0 1 2 0 90 0 0 90\nEN\n";

// Small structures run on one thread: these tests make many runs, and
// the numbers do not depend on the threads.
struct OneThread {
    int before = omp_get_max_threads();
    OneThread() { omp_set_num_threads(1); }
    ~OneThread() { omp_set_num_threads(before); }
};

double reactance(const std::string& deck, double len) {
    const Evaluation e = evaluate(deck, {{"LEN", len}}, zuv::Options{});
    return e.results.frequencies.at(0).solutions.at(0).ports.at(0).impedance.imag();
}

TEST(Sweep, TableEqualsSeparateRuns) {
    zuv::Options o;
    o.sweeps = {{"LEN", 0.44, 0.5, 3}, {"A", 0.001, 0.002, 2}};
    const auto points = run_sweep(kDipole, o);
    ASSERT_EQ(points.size(), 6u);
    std::ostringstream table;
    write_sweep_csv(table, o.sweeps, points);
    std::istringstream rows(table.str());
    std::string row;
    std::getline(rows, row);
    EXPECT_EQ(row, "LEN,A,FREQ_MHZ,R_OHMS,X_OHMS,SWR,GAIN_DB,THETA_DEG,PHI_DEG,FB_DB,EFFICIENCY_PCT");
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            // each point run alone, with the values the table names
            const double len = o.sweeps[0].value(i), a = o.sweeps[1].value(j);
            const OneThread one;
            const Evaluation alone = evaluate(kDipole, {{"LEN", len}, {"A", a}}, zuv::Options{});
            const auto figs = figures(alone.results, 50.0);
            ASSERT_EQ(figs.size(), 2u);
            for (const Figures& f : figs) {
                ASSERT_TRUE(std::getline(rows, row));
                std::ostringstream want;
                using zuv::deck::exact_number;
                want << exact_number(len) << ',' << exact_number(a) << ',' << exact_number(f.mhz) << ','
                     << exact_number(f.z->real()) << ',' << exact_number(f.z->imag()) << ',' << exact_number(*f.swr)
                     << ',' << exact_number(*f.gain) << ',' << exact_number(*f.theta) << ','
                     << exact_number(*f.phi) << ",," << exact_number(*f.efficiency);
                EXPECT_FALSE(f.frontToBack);  // the pattern holds no direction opposite the maximum
                EXPECT_EQ(row, want.str());
            }
        }
    EXPECT_FALSE(std::getline(rows, row));
}

// A dipole's length for zero reactance: the optimiser against bisection
// on the sign of the reactance.
TEST(Optimise, FindsTheResonantLengthOfADipole) {
    const OneThread one;
    std::istringstream goals("vary LEN 0.40 0.60\ntarget X 0 at 290\nevaluations 200\n");
    const GoalFile gf = read_goals(goals, "dipole.goals");
    const Outcome o = optimise(kDipole, gf, {{"LEN", 0.5}}, zuv::Options{}, nullptr, nullptr);
    ASSERT_EQ(o.best.size(), 1u);
    double lo = 0.40, hi = 0.60;  // X < 0 short of resonance, > 0 beyond
    ASSERT_LT(reactance(kDipole, lo), 0.0);
    ASSERT_GT(reactance(kDipole, hi), 0.0);
    while (hi - lo > 1e-7) {
        const double mid = 0.5 * (lo + hi);
        (reactance(kDipole, mid) < 0.0 ? lo : hi) = mid;
    }
    EXPECT_NEAR(o.best[0].second, lo, 1e-4 * lo);
    EXPECT_LT(std::abs(o.goals[0]), 0.05);  // ohms
    EXPECT_LT(o.evaluations, 200);
    // the same search again: the same design, bit for bit
    const Outcome again = optimise(kDipole, gf, {{"LEN", 0.5}}, zuv::Options{}, nullptr, nullptr);
    EXPECT_EQ(again.best, o.best);
    EXPECT_EQ(again.evaluations, o.evaluations);
}

TEST(Optimise, LimitsHoldAndTheDesignDeckReproducesTheFigures) {
    // Forward gain of a two-element array (driven, reflector) with a floor
    // on the front-to-back ratio; the spacing and reflector length vary.
    const std::string deck =
        "CM\nCE\nSZ 40 0\nSY HR=0.26, SR=0.2\n"
        "GW 1 11 -SR 0 -HR -SR 0 HR 0.003\nGW 2 11 0 0 -0.24 0 0 0.24 0.003\nGE 0\n"
        "FR 0 1 0 0 300\nEX 0 2 6 0 1\nRP 0 1 2 0 90 0 0 180\nEN\n";
    std::istringstream goals(
        "vary HR 0.22 0.30\nvary SR 0.05 0.35\nmaximise gain theta 90 phi 0\nlimit fb >= 9\nlimit r >= 20\n");
    const GoalFile gf = read_goals(goals, "pair.goals");
    const Outcome o = optimise(deck, gf, {{"HR", 0.26}, {"SR", 0.2}}, zuv::Options{}, nullptr, nullptr);
    ASSERT_TRUE(o.feasible);
    EXPECT_GE(o.limits[0], 9.0 - 1e-6);
    EXPECT_GE(o.limits[1], 20.0 - 1e-6);
    std::map<std::string, double> values(o.best.begin(), o.best.end());
    const std::string written = design_deck(deck, values);
    EXPECT_NE(written.find("SY HR=" + zuv::deck::exact_number(values["HR"]) + ", SR="), std::string::npos);
    // the written deck alone gives the optimiser's figures, bit for bit
    const Evaluation alone = evaluate(written, {}, zuv::Options{});
    for (std::size_t i = 0; i < gf.goals.size(); ++i)
        EXPECT_EQ(quantity_of(gf.goals[i], *badness(gf.goals[i], alone.results, 50.0)), o.goals[i]);
    for (std::size_t i = 0; i < gf.limits.size(); ++i)
        EXPECT_EQ(quantity_of(gf.limits[i], *badness(gf.limits[i], alone.results, 50.0)), o.limits[i]);
    // and the start was improved on
    const Evaluation start = evaluate(deck, {}, zuv::Options{});
    EXPECT_GT(o.goals[0], quantity_of(gf.goals[0], *badness(gf.goals[0], start.results, 50.0)));
}

TEST(Optimise, StopsWhenAskedWithTheBestSoFar) {
    std::istringstream goals("vary LEN 0.40 0.60\ntarget X 0\n");
    const GoalFile gf = read_goals(goals, "dipole.goals");
    int calls = 0;
    const Outcome o = optimise(kDipole, gf, {{"LEN", 0.5}}, zuv::Options{}, nullptr, [&] { return ++calls > 5; });
    EXPECT_TRUE(o.interrupted);
    EXPECT_EQ(o.evaluations, 5);
    ASSERT_EQ(o.best.size(), 1u);
}

struct BadGoal {
    const char* text;
    const char* reason;
};

TEST(Goals, StatementsThatCannotBeReadNameTheLine) {
    const BadGoal cases[] = {
        {"vary LEN 0.6 0.4\ntarget X 0\n", "g:1: the upper bound must exceed the lower"},
        {"vary LEN 0.4 0.6\nmaximise loudness\n", "g:2: unknown quantity \"loudness\""},
        {"vary LEN 0.4 0.6\nlimit swr < 2\n", "g:2: expected: limit QUANTITY >= VALUE"},
        {"vary LEN 0.4 0.6\ntarget x 0 theta 90\n", "g:2: a direction applies to GAIN only"},
        {"vary LEN 0.4 0.6\nmaximise gain weight -1\n", "g:2: a weight must be positive"},
        {"vary LEN 0.4 0.6\nlimit swr <= 2\n", "g: no goal"},
        {"target x 0\n", "g: no symbol to vary"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        try {
            read_goals(in, "g");
            ADD_FAILURE() << c.text;
        } catch (const GoalError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(Goals, AGoalTheDeckCannotMeasureStopsAtTheStart) {
    std::istringstream goals("vary LEN 0.4 0.6\nmaximise gain theta 45 phi 0\n");  // no such direction
    const GoalFile gf = read_goals(goals, "g");
    EXPECT_THROW(optimise(kDipole, gf, {{"LEN", 0.5}}, zuv::Options{}, nullptr, nullptr), GoalError);
}

}  // namespace
