// The factorizations count their work for the progress line: every
// algorithm counts exactly factr_work(n) for an order-n matrix, panel by
// panel, and counting changes no bit of the factors.
#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "shared/progress.hpp"
#include "solver/factor.hpp"
#include "solver/lu.hpp"
#include "testutil.hpp"

namespace zuv::solver {
namespace {

// Factors the same random matrix twice per algorithm and order, first with a progress task and
// then without, so that any effect of counting shows up as a difference between the two results.
TEST(FactorProgress, EveryAlgorithmCountsItsWholeWorkAndChangesNothing) {
    struct Case {
        const char* name;
        const DenseLU& lu;
    } algorithms[] = {{"column", column_lu()}, {"blocked", blocked_lu()}, {"default", default_lu()}};
    for (const Case& c : algorithms) {
        for (int n : {1, 97, 300}) {
            // The seed depends only on n (104 for n = 97), so the algorithms all factor the same
            // matrix at a given order.
            std::mt19937 gen(7u + static_cast<unsigned>(n));
            std::uniform_real_distribution<double> u(-1.0, 1.0);
            std::vector<cplx> a(static_cast<std::size_t>(n) * n);
            for (auto& x : a) x = cplx(u(gen), u(gen));
            // Copied before the first factorization overwrites a, so both runs start from
            // identical input.
            std::vector<cplx> b = a;
            std::vector<int> ipa(static_cast<std::size_t>(n)), ipb(ipa);

            test::StringRun sr;
            std::ostringstream tty;
            Progress progress;
            Progress::Settings s;
            s.delay = 0.0;
            s.interval = 0.0;
            progress.attach(tty, s);
            {
                // The task lives only in this block: its count must be read here, and it is
                // destroyed before the uncounted run.
                const Progress::Task bar = progress.stage("factorization", factr_work(n));
                c.lu.factor(n, a.data(), n, ipa.data(), sr.run.rpt, &bar);
                EXPECT_EQ(bar.done(), factr_work(n)) << c.name << " n=" << n;
            }
            c.lu.factor(n, b.data(), n, ipb.data(), sr.run.rpt);
            EXPECT_EQ(ipa, ipb) << c.name << " n=" << n;
            // Compares bytes, not values: even 0.0 against -0.0 would fail.
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(cplx)), 0) << c.name << " n=" << n;
        }
    }
}

}  // namespace
}  // namespace zuv::solver
