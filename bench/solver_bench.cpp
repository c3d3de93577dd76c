// Timing of the matrix fill and factorization for arrays of straight wires
// of 250, 500, 1000 and 2000 segments.  On one thread the factorization grows as n^3 (ratio 8 per
// doubling) and the fill as n^2 (ratio 4); on several threads the ratios
// come out lower while the parallel share of the work grows with n.  The
// table printed at the end shows the seconds per size and the ratio to the
// next smaller size.
//
// The structure: parallel half-wave dipoles along z, 25 segments each
// (segment length 0.02 wavelength, radius 0.001 wavelength), spaced half a
// wavelength along x.  Everything is in wavelengths, as the fill expects.
//
// Usage: zuv_bench [--benchmark_filter=...]  (Google Benchmark options).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "matrix/cmset.hpp"
#include "solver/lu.hpp"
#include "solver/symsol.hpp"
#include "wire_array.hpp"

namespace {

using zuv::cplx;
using zuv::bench::WireArray;

void fill(WireArray& w) { zuv::matrix::cmset(w.run, 1.0, 0); }

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_Factor(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    WireArray w(n);
    fill(w);
    cplx* cm = w.run.cmb.store->whole().a;
    const std::vector<cplx> original(cm, cm + static_cast<long>(n) * n);
    for (auto _ : state) {
        std::copy(original.begin(), original.end(), cm);
        const auto t0 = std::chrono::steady_clock::now();
        zuv::solver::factrs(w.run);
        state.SetIterationTime(seconds_since(t0));
    }
}

void BM_Fill(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    WireArray w(n);
    fill(w);  // first touch of the store and of the threads, outside the timing
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        fill(w);
        state.SetIterationTime(seconds_since(t0));
    }
}

// Several passes at the small sizes, one at 2000 segments.
void sizes(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kSecond);
}

BENCHMARK(BM_Fill)->Apply(sizes)->Arg(250)->Arg(500)->Iterations(10);
BENCHMARK(BM_Fill)->Apply(sizes)->Arg(1000)->Iterations(3);
BENCHMARK(BM_Fill)->Apply(sizes)->Arg(2000)->Iterations(1);
BENCHMARK(BM_Factor)->Apply(sizes)->Arg(250)->Arg(500)->Iterations(10);
BENCHMARK(BM_Factor)->Apply(sizes)->Arg(1000)->Iterations(3);
BENCHMARK(BM_Factor)->Apply(sizes)->Arg(2000)->Iterations(1);

// Console output plus a closing table of seconds and size-to-size ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.benchmark_name();
            const auto slash = name.find('/');
            const std::string family = name.substr(0, slash);
            const int size = std::stoi(name.substr(slash + 1));
            times_[family][size] = r.GetAdjustedRealTime();  // in the benchmark's unit: seconds
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& [family, bySize] : times_) {
            std::printf("\n%-10s %8s %12s %8s\n", family.c_str(), "n", "seconds", "ratio");  // n: segments, or threads
            double prev = 0.0;
            for (const auto& [size, t] : bySize) {
                if (prev > 0.0)
                    std::printf("%-10s %8d %12.4f %8.2f\n", "", size, t, t / prev);
                else
                    std::printf("%-10s %8d %12.4f %8s\n", "", size, t, "-");
                prev = t;
            }
        }
    }

private:
    std::map<std::string, std::map<int, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
