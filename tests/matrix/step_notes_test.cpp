// Step-limit notes are bounded: a calculation lists its first notes of each
// kind and counts the rest in one line, however many the integrators left,
// and what is held for them stays small.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <omp.h>

#include "decks/deck_util.hpp"
#include "matrix/patchfld.hpp"
#include "matrix/romberg.hpp"
#include "shared/fatal.hpp"
#include "shared/report.hpp"
#include "testutil.hpp"

namespace zuv::matrix {
namespace {

int lines_with(const std::string& text, const std::string& part) {
    int n = 0;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) n += l.find(part) != std::string::npos;
    return n;
}

struct Case {
    const char* what;
    int axial, ground;  // notes of each kind, pushed alternately
    int listedAxial, listedGround;
    const char* countLines;  // the count lines expected, in order ("" for none)
};

const Case kCases[] = {
    {"a handful, all listed", 3, 0, 3, 0, ""},
    {"exactly the listed number", 10, 0, 10, 0, ""},
    {"one more than listed", 11, 0, 10, 0, " STEP SIZE LIMITED AT           1 FURTHER POINTS OF THIS CALCULATION (NOT LISTED)\n"},
    {"a flood of one kind", 70000, 0, 10, 0,
     " STEP SIZE LIMITED AT       69990 FURTHER POINTS OF THIS CALCULATION (NOT LISTED)\n"},
    {"both kinds, each bounded", 12, 25, 10, 10,
     " STEP SIZE LIMITED AT           2 FURTHER POINTS OF THIS CALCULATION (NOT LISTED)\n"
     " ROM2 -- STEP SIZE LIMITED AT          15 FURTHER POINTS OF THIS CALCULATION (NOT LISTED)\n"},
};

TEST(StepNotes, FirstNotesListedTheRestCounted) {
    for (const Case& c : kCases) {
        StepNotes notes;
        for (int i = 0; i < std::max(c.axial, c.ground); ++i) {
            if (i < c.axial) notes.push_back(StepLimit(0.001 * i));
            if (i < c.ground) notes.push_back(StepLimit(0.002 * i, StepLimit::kGround));
        }
        // what is held is bounded whatever was noted
        EXPECT_LE(notes.size(), 2 * kStepNotesKept + 2) << c.what;
        std::ostringstream out;
        Report rpt(out);
        StepNoteLines lines(rpt);
        for (const StepLimit& n : notes) lines.put(n);
        lines.finish();
        const std::string text = out.str();
        EXPECT_EQ(lines_with(text, " STEP SIZE LIMITED AT Z="), c.listedAxial) << c.what;
        EXPECT_EQ(lines_with(text, " ROM2 -- STEP SIZE LIMITED AT Z ="), c.listedGround) << c.what;
        std::string counts;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            if (l.find("FURTHER") != std::string::npos) counts += l + "\n";
        EXPECT_EQ(counts, c.countLines) << c.what;
    }
}

// The matrix fill gathers the notes of every source and observation point
// in lists of their own and reports them merged: the lines listed are the
// first of the merged order, and the count is that of all the others.
TEST(StepNotes, MergedListsGiveTheFirstNotesAndTheWholeCount) {
    std::vector<StepNotes> parts(4);
    std::vector<double> all;  // every note, in the merged order
    for (std::size_t k = 0; k < parts.size(); ++k)
        for (int i = 0; i < 6 + 5 * static_cast<int>(k); ++i) {
            const double z = 0.1 * static_cast<double>(k) + 0.001 * i;
            parts[k].push_back(StepLimit(z));
            all.push_back(z);
        }
    std::ostringstream out, whole;
    Report rpt(out), ref(whole);
    StepNoteLines lines(rpt);
    for (const StepNotes& p : parts)
        for (const StepLimit& n : p) lines.put(n);
    lines.finish();
    for (std::size_t i = 0; i < kStepNotesKept; ++i) ref.put(R"(" STEP SIZE LIMITED AT Z=", F10.5)", all[i]);
    ref.put(R"L(" STEP SIZE LIMITED AT", I12, " FURTHER POINTS OF THIS CALCULATION (NOT LISTED)")L",
            static_cast<long long>(all.size() - kStepNotesKept));
    EXPECT_EQ(out.str(), whole.str());
}

// A range fault among many notes still ends the run, after the count of
// the notes before it; a range that is no number is such a fault.
TEST(StepNotes, RangeFaultEndsTheRunAfterTheCount) {
    for (const StepLimit::Kind fault : {StepLimit::kGroundRange, StepLimit::kRange}) {
        StepNotes notes;
        for (int i = 0; i < 30; ++i) notes.push_back(StepLimit(0.01 * i, StepLimit::kGround));
        notes.push_back(StepLimit(HUGE_VAL, fault));
        std::ostringstream out;
        Report rpt(out);
        StepNoteLines lines(rpt);
        EXPECT_THROW(
            {
                for (const StepLimit& n : notes) lines.put(n);
            },
            Fatal);
        const std::string text = out.str();
        EXPECT_NE(text.find(" ROM2 -- STEP SIZE LIMITED AT          20 FURTHER POINTS"), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1, 8), " ERROR -") << text;
    }
}

// An integrand that is no number anywhere (a field point beyond the range
// of the numbers) never converges: the integration gives up at once with
// one note and a result that is no number, instead of a note per step down
// to the step limit.  One that is no number at a single point gives the
// same result as before: no number.
TEST(StepNotes, IntegrandThatIsNoNumberGivesOneNote) {
    const double nan = std::nan("");
    struct Integrand {
        const char* what;
        double badFrom, badTo;  // where it is NaN
    };
    for (const Integrand& c : {Integrand{"everywhere", -1.0, 2.0}, Integrand{"at one end", 0.999, 2.0}}) {
        StepNotes notes;
        double sr = 0, si = 0;
        int calls = 0;
        auto f = [&](double x) {
            ++calls;
            return x >= c.badFrom && x <= c.badTo ? std::complex<double>(nan, 0.0) : std::complex<double>(x, 1.0);
        };
        romberg(0.0, 1.0, f, sr, si, notes);
        EXPECT_TRUE(std::isnan(sr) && std::isnan(si)) << c.what;
        EXPECT_EQ(notes.size(), 1u) << c.what;
        EXPECT_LT(calls, 1000) << c.what;
    }
}

// Thin wires that cross on one another's axes: the fill reaches the step
// limit 16 times.  The report lists the first 10 and counts 6, the same for
// any number of threads.
TEST(StepNotes, FillOfCrossingWiresListsTenAndCountsTheRest) {
    std::string deck = "CE\nSZ 40 0\nGW 1 2 0 0 -0.1 0 0 0.1 1e-9\n";
    for (int i = 2; i <= 7; ++i) {
        const std::string z = std::to_string(-0.09 + 0.03 * i);
        deck += "GW " + std::to_string(i) + " 3 -0.1 0 " + z + " 0.1 0 " + z + " 1e-9\n";
    }
    deck += "GW 9 3 0.3 0 -0.1 0.3 0 0.1 0.001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 9 2 0 1\nXQ\nEN\n";
    std::vector<std::string> reports;
    const int saved = omp_get_max_threads();
    for (const int threads : {1, 6}) {
        omp_set_num_threads(threads);
        const auto r = test::run_deck(deck);
        ASSERT_EQ(r.status, 0) << r.report;
        EXPECT_EQ(lines_with(r.report, " STEP SIZE LIMITED AT Z="), 10);
        EXPECT_EQ(lines_with(r.report, " STEP SIZE LIMITED AT           6 FURTHER POINTS OF THIS CALCULATION"), 1)
            << r.report;
        reports.push_back(test::untimed(r.report));
    }
    omp_set_num_threads(saved);
    EXPECT_TRUE(reports[0] == reports[1]);
}

}  // namespace
}  // namespace zuv::matrix
