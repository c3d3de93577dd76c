// Timing of the Sommerfeld grid generator (all 267 points of a grid) on 1,
// 2, 4 and 8 threads, for an ordinary soil at 7.1 MHz (eps = 15 - j 12.7).
// The closing table gives the seconds per thread count and the ratio to the
// next smaller count (0.5 for a perfect parallel speed-up).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <chrono>

#include "ground/ground.hpp"
#include "ground/somgen.hpp"

namespace {

void BM_SomGrid(benchmark::State& state) {
    const int before = omp_get_max_threads();
    omp_set_num_threads(static_cast<int>(state.range(0)));
    const zuv::cplx eps = zuv::ground::permittivity(15.0, 0.005, zuv::ground::wavelength_of(7.1));
    zuv::Ggrid g;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        zuv::ground::make_grid(eps, g);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        benchmark::DoNotOptimize(g.GRID1[0]);
    }
    omp_set_num_threads(before);
}

BENCHMARK(BM_SomGrid)->UseManualTime()->Unit(benchmark::kSecond)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(5);

}  // namespace
