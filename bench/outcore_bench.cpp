// Timing of the factorization of a matrix kept on scratch files in eight
// column blocks (BM_FactorOnFiles), for the same wire arrays as BM_Factor of
// solver_bench.cpp: the two rows of one size, measured in the same run, give
// the cost of the out-of-core factorization (file transfers, the lazy
// interchanges put right afterwards, the reversed copy for the substitution)
// against the factorization in memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>

#include "driver/allocate.hpp"
#include "matrix/cmset.hpp"
#include "solver/symsol.hpp"

namespace {

constexpr int kSegsPerWire = 25;
constexpr double kSegLen = 0.02, kRadius = 0.001, kSpacing = 0.5;

// Parallel half-wave dipoles along z, half a wavelength apart, with the
// matrix store cut so that the matrix goes to eight column blocks on files.
struct FileArray {
    std::istringstream deck;
    std::ostringstream report, console;
    zuv::Run run{deck, report, console};

    explicit FileArray(int nseg) {
        zuv::driver::allocate(run, nseg, 0);
        zuv::Data& d = run.data;
        d.NSEG = d.NSEGCELL = nseg;
        d.WAVELEN = 1.0;
        for (int i = 1; i <= nseg; ++i) {
            const int wire = (i - 1) / kSegsPerWire, k = (i - 1) % kSegsPerWire;
            const double z1 = -0.5 * kSegsPerWire * kSegLen + k * kSegLen;
            d.X(i) = d.X2(i) = wire * kSpacing;
            d.Y(i) = d.Y2(i) = 0.0;
            d.Z(i) = z1 + 0.5 * kSegLen;
            d.Z2(i) = z1 + kSegLen;
            d.SI(i) = kSegLen;
            d.BI(i) = kRadius;
            d.CAB(i) = d.SAB(i) = 0.0;
            run.angl.SALP(i) = 1.0f;
            d.ITAG(i) = wire + 1;
            d.ICON1(i) = k == 0 ? 0 : i - 1;
            d.ICON2(i) = k == kSegsPerWire - 1 ? 0 : i + 1;
        }
        run.prog.NEQ = run.prog.NEQCELL = nseg;
        const int cols = (nseg + 7) / 8;
        zuv::solver::fblock(run, nseg, nseg, 2L * cols * nseg, 0, 0);
        zuv::matrix::cmset(run, 1.0, 0);  // the blocks to unit 11
    }
};

void BM_FactorOnFiles(benchmark::State& state) {
    FileArray w(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        zuv::solver::factrs(w.run);  // reads unit 11, which it leaves as it is
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}

BENCHMARK(BM_FactorOnFiles)->UseManualTime()->Unit(benchmark::kSecond)->Arg(1000)->Iterations(3);
BENCHMARK(BM_FactorOnFiles)->UseManualTime()->Unit(benchmark::kSecond)->Arg(2000)->Iterations(1);

}  // namespace
