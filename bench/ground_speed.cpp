// Cost of the Sommerfeld ground: the grid of the grid file (267 points,
// `auto`) as the reference measured in the same run, against the table of a
// structure's reach (`wide`) over average ground, sea water and a ground of
// little loss, reaching 1, 10 and 50 wavelengths, on one core and on all;
// then the example sweep examples/vertical_radials.deck as a whole run with
// each (a grid or a table per frequency).
//
//   zuv_ground_speed [DECK]     (DECK: the sweep, examples/vertical_radials.deck by default)
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "driver/entry.hpp"
#include "ground/ground.hpp"
#include "ground/somgen.hpp"
#include "ground/widegrid.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double run_deck(const std::string& deck, bool wide) {
    std::istringstream in(deck);
    std::ostringstream rep, con;
    zuv::Options opts;
    opts.quiet = true;
    opts.groundGridAuto = !wide;
    opts.groundGridWide = wide;
    const auto t0 = Clock::now();
    const int status = zuv::driver::run_program(in, rep, con, opts);
    const double t = since(t0);
    if (status != 0) std::fprintf(stderr, "the run failed (%d)\n", status);
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const int all = omp_get_max_threads();
    struct Soil {
        const char* name;
        double epsr, sigma, mhz;
    };
    const Soil soils[] = {{"average ground", 13, 0.005, 7.1}, {"sea water", 80, 4, 7.1}, {"little loss", 10, 0.01, 299.8}};
    std::printf("%-15s %7s %6s %7s %9s %9s %8s\n", "ground", "threads", "reach", "points", "kB", "seconds", "/grid");
    for (const Soil& s : soils) {
        const zuv::cplx eps = zuv::ground::permittivity(s.epsr, s.sigma, zuv::ground::wavelength_of(s.mhz));
        for (int t : {1, all}) {
            omp_set_num_threads(t);
            zuv::Ggrid g;
            auto t0 = Clock::now();
            zuv::ground::make_grid(eps, g);
            const double grid = since(t0);
            std::printf("%-15s %7d %6s %7d %9.1f %9.3f %8.2f\n", s.name, t, "grid", 267, 267 * 4 * 16 / 1024.0, grid,
                        1.0);
            for (double reach : {1.0, 10.0, 50.0}) {
                t0 = Clock::now();
                const auto w = zuv::ground::make_wide_grid(eps, reach);
                const double sec = since(t0);
                std::printf("%-15s %7d %6.0f %7d %9.1f %9.3f %8.2f\n", s.name, t, reach, w->nx * w->ny,
                            w->bytes() / 1024.0, sec, sec / grid);
            }
            if (all == 1) break;
        }
    }
    omp_set_num_threads(all);
    const std::string path = argc > 1 ? argv[1] : ZUV_SOURCE_DIR "/examples/vertical_radials.deck";
    std::ifstream f(path);
    std::stringstream deck;
    deck << f.rdbuf();
    const double a = run_deck(deck.str(), false), w = run_deck(deck.str(), true);
    std::printf("\n%s on %d threads: auto %.3f s, wide %.3f s, wide/auto %.2f\n", path.c_str(), all, a, w, w / a);
    return 0;
}
