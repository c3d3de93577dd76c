// Timing of the factorization of a matrix kept on scratch files in eight
// column blocks (BM_FactorOnFiles), for the same wire arrays as BM_Factor of
// solver_bench.cpp: the two rows of one size, measured in the same run, give
// the cost of the out-of-core factorization (file transfers, the lazy
// interchanges put right afterwards, the reversed copy for the substitution)
// against the factorization in memory.
#include <benchmark/benchmark.h>

#include <chrono>

#include "matrix/cmset.hpp"
#include "solver/symsol.hpp"
#include "wire_array.hpp"

namespace {

void BM_FactorOnFiles(benchmark::State& state) {
    zuv::bench::FileArray w(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        zuv::solver::factrs(w.run);  // reads unit 11, which it leaves as it is
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}

BENCHMARK(BM_FactorOnFiles)->UseManualTime()->Unit(benchmark::kSecond)->Arg(1000)->Iterations(3);
BENCHMARK(BM_FactorOnFiles)->UseManualTime()->Unit(benchmark::kSecond)->Arg(2000)->Iterations(1);

}  // namespace
