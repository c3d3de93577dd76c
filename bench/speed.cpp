// Speed of the matrix fill, the factorization and whole runs, on one core
// and on all of them, with the machine's own complex LU (LAPACK zgetrf from
// the BLAS library the program links) timed on the same matrix in the same
// run as the reference for the factorization rate.
//
//   zuv_speed [--sizes 1000,2000,4000] [--repeat 3] [--threads T] [--no-run] [--no-sweep]
//             [--frequencies F] [--busy K] [--outcore 4000,6000]
//
// For each order N (wire arrays of 25-segment dipoles) and each thread count
// (1 and T, by default all the cores OpenMP sees): the fill, the
// factorization, zgetrf on a copy of the same filled matrix (the best of
// --repeat tries each, taken alternately), the rates in GFLOP/s counted as
// 8 N^3 / 3, the substitution for 100 right-hand sides (as an incident-wave
// sweep of 100 directions solves them) next to LAPACK's zgetrs on zgetrf's
// factors, and the whole run of the array's deck (fill, factorization,
// solution and report).  Then a Yagi-Uda antenna of 63 segments swept over
// F frequencies (default 4000) with two pattern directions each, as a whole
// run, on 1 and T threads.
//
// --outcore N1,N2: the factorization of each order on scratch files (eight
// column blocks, a quarter of the matrix in memory) against in memory, on
// all threads.
//
// First line: the BLAS library found at run time and its threading model.
// --busy K runs the whole table a second time with K busy processes in the
// background (started here, each spinning on one core, and ended here), as
// on a machine shared with other work.
#include <omp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/entry.hpp"
#include "matrix/cmset.hpp"
#include "shared/blas.hpp"
#include "shared/waits.hpp"
#include "solver/symsol.hpp"
#include "wire_array.hpp"

extern "C" void zgetrf_(const int* m, const int* n, zuv::cplx* a, const int* lda, int* ipiv, int* info);
extern "C" void zgetrs_(const char* trans, const int* n, const int* nrhs, const zuv::cplx* a, const int* lda,
                        const int* ipiv, zuv::cplx* b, const int* ldb, int* info);

namespace {

using zuv::cplx;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Options {
    std::vector<int> sizes{1000, 2000, 4000};
    int repeat = 3;
    int threads = 0;
    int frequencies = 4000;
    int busy = 0;
    std::vector<int> outcore;
    bool run = true, sweep = true;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(64);
            }
            return argv[++i];
        };
        if (a == "--sizes") {
            o.sizes.clear();
            std::stringstream s(value());
            for (std::string t; std::getline(s, t, ',');) o.sizes.push_back(std::stoi(t));
        } else if (a == "--repeat") {
            o.repeat = std::max(1, std::stoi(value()));
        } else if (a == "--threads") {
            o.threads = std::stoi(value());
        } else if (a == "--frequencies") {
            o.frequencies = std::max(1, std::stoi(value()));
        } else if (a == "--outcore") {
            std::stringstream s(value());
            for (std::string t; std::getline(s, t, ',');) o.outcore.push_back(std::stoi(t));
        } else if (a == "--busy") {
            o.busy = std::max(0, std::stoi(value()));
        } else if (a == "--no-run") {
            o.run = false;
        } else if (a == "--no-sweep") {
            o.sweep = false;
        } else {
            std::fprintf(stderr,
                         "usage: zuv_speed [--sizes 1000,2000,4000] [--repeat 3] [--threads T] [--no-run] [--no-sweep]\n"
                         "                 [--frequencies F] [--busy K] [--outcore 4000,6000]\n");
            std::exit(64);
        }
    }
    return o;
}

// Seconds of a whole run of the deck (report to a string).
double whole_run(const std::string& deck) {
    std::istringstream in(deck);
    std::ostringstream rep, con;
    zuv::Options opts;
    opts.quiet = true;
    const auto t0 = Clock::now();
    const int status = zuv::driver::run_program(in, rep, con, opts);
    const double t = since(t0);
    if (status != 0) std::fprintf(stderr, "the run failed (%d): %s\n", status, con.str().c_str());
    return t;
}

// After a LAPACK call on the pthreads build the library's own threads keep
// spinning for a while (about 2^28 processor cycles) before they sleep;
// the program's factorization timed right after would share the cores with
// them.  The pause lets them sleep first (the program itself never wakes
// them inside its parallel regions).
void pool_asleep() {
    if (zuv::blas_library().threading == zuv::BlasThreading::Pthreads)
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

constexpr int kRhs = 100;  // right-hand sides of the substitution timed

struct Row {
    int n, threads;
    double fill, factor, zgetrf, solve, zgetrs, run;
};

Row measure(int n, int threads, const Options& o) {
    omp_set_num_threads(threads);
    Row r{n, threads, 1e30, 1e30, 1e30, 1e30, 1e30, 0.0};
    zuv::bench::WireArray w(n);
    for (int k = 0; k < o.repeat; ++k) {
        const auto t0 = Clock::now();
        zuv::matrix::cmset(w.run, 1.0, 0);
        r.fill = std::min(r.fill, since(t0));
    }
    cplx* cm = w.run.cmb.store->whole().a;
    const std::vector<cplx> filled(cm, cm + static_cast<long>(n) * n);
    std::vector<cplx> copy(filled.size());
    std::vector<int> ipiv(static_cast<std::size_t>(n));
    for (int k = 0; k < o.repeat; ++k) {
        std::copy(filled.begin(), filled.end(), cm);
        auto t0 = Clock::now();
        zuv::solver::factrs(w.run);
        r.factor = std::min(r.factor, since(t0));

        std::copy(filled.begin(), filled.end(), copy.begin());
        int info = 0;
        {
            // LAPACK calls the BLAS outside every parallel region: the
            // library's own threads, as many as the program's.
            const zuv::BlasOnAllThreads all(threads);
            t0 = Clock::now();
            zgetrf_(&n, &n, copy.data(), &n, ipiv.data(), &info);
            r.zgetrf = std::min(r.zgetrf, since(t0));
        }
        pool_asleep();
    }
    // Substitution: both factorizations are in place now (the store's and
    // zgetrf's copy of the same matrix).
    std::vector<cplx> rhs(static_cast<std::size_t>(n) * kRhs), b(rhs.size());
    for (std::size_t i = 0; i < rhs.size(); ++i) rhs[i] = cplx(std::sin(0.37 * i), std::cos(0.11 * i));
    const zuv::Data& d = w.run.data;
    for (int k = 0; k < o.repeat; ++k) {
        b = rhs;
        auto t0 = Clock::now();
        zuv::solver::solves(w.run, b.data(), n, kRhs, d.NSEGCELL, d.NSEG, d.NPATCELL, d.NPAT);
        r.solve = std::min(r.solve, since(t0));
        b = rhs;
        const char trans = 'N';
        const int nrhs = kRhs;
        int info = 0;
        const zuv::BlasOnAllThreads all(threads);
        t0 = Clock::now();
        zgetrs_(&trans, &n, &nrhs, copy.data(), &n, ipiv.data(), b.data(), &n, &info);
        r.zgetrs = std::min(r.zgetrs, since(t0));
        pool_asleep();
    }
    if (o.run) r.run = whole_run(zuv::bench::wire_array_deck(n));
    return r;
}

// A three-element Yagi-Uda antenna (reflector, driven element, director;
// 21 segments each) over 280..320 MHz in nf steps, the gain forward and
// backward at each.
std::string yagi_sweep_deck(int nf) {
    std::ostringstream d;
    d << "CM YAGI SWEEP\nCE\nSZ 63 0\n"
         "GW 1 21 -0.2 0 -0.255 -0.2 0 0.255 0.003\n"
         "GW 2 21 0 0 -0.24 0 0 0.24 0.003\n"
         "GW 3 21 0.2 0 -0.225 0.2 0 0.225 0.003\n"
         "GE 0\nFR 0 "
      << nf << " 0 0 280 " << 40.0 / nf << "\nEX 0 2 11 0 1\nRP 0 1 2 1000 90 0 0 180\nEN\n";
    return d.str();
}

// K processes that each keep one core busy until they are ended (and end
// with this program if it stops first).
class BusyProcesses {
public:
    explicit BusyProcesses(int k) {
        for (int i = 0; i < k; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile unsigned long x = 0;
                for (;;) x = x + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyProcesses() {
        for (pid_t p : pids_) ::kill(p, SIGKILL);
        for (pid_t p : pids_) ::waitpid(p, nullptr, 0);
    }
    BusyProcesses(const BusyProcesses&) = delete;
    BusyProcesses& operator=(const BusyProcesses&) = delete;

private:
    std::vector<pid_t> pids_;
};

// The factorization of a matrix on scratch files (eight column blocks, a
// quarter of the matrix in memory) against the same matrix in memory, on
// all threads, best of --repeat each, taken alternately.
void outcore_table(const Options& o, int threads) {
    if (o.outcore.empty()) return;
    omp_set_num_threads(threads);
    std::printf("\nFactorization on scratch files (8 blocks, a quarter of the matrix in memory), %d threads\n"
                "%6s %11s %11s %9s\n",
                threads, "N", "memory s", "files s", "ratio");
    for (int n : o.outcore) {
        zuv::bench::WireArray mem(n);
        zuv::matrix::cmset(mem.run, 1.0, 0);
        cplx* cm = mem.run.cmb.store->whole().a;
        const std::vector<cplx> filled(cm, cm + static_cast<long>(n) * n);
        zuv::bench::FileArray files(n);
        double tm = 1e30, tf = 1e30;
        for (int k = 0; k < o.repeat; ++k) {
            std::copy(filled.begin(), filled.end(), cm);
            auto t0 = Clock::now();
            zuv::solver::factrs(mem.run);
            tm = std::min(tm, since(t0));
            t0 = Clock::now();
            zuv::solver::factrs(files.run);  // reads unit 11, which it leaves as it is
            tf = std::min(tf, since(t0));
        }
        std::printf("%6d %11.3f %11.3f %9.3f\n", n, tm, tf, tf / tm);
        std::fflush(stdout);
    }
}

// The whole table: every order on 1 and T threads, the substitution, the
// speed-ups and the sweep.
void table(const Options& o, const std::vector<int>& counts) {
    std::printf("%6s %7s %9s %9s %9s %8s %9s %9s %9s\n", "N", "threads", "fill s", "factor s", "zgetrf s",
                "fac/zge", "fac GF/s", "zge GF/s", "run s");
    std::vector<Row> rows;
    for (int n : o.sizes)
        for (int t : counts) {
            const Row r = measure(n, t, o);
            rows.push_back(r);
            const double flops = 8.0 * n * static_cast<double>(n) * n / 3.0;
            std::printf("%6d %7d %9.3f %9.3f %9.3f %8.3f %9.1f %9.1f %9.3f\n", r.n, r.threads, r.fill, r.factor,
                        r.zgetrf, r.factor / r.zgetrf, flops / r.factor * 1e-9, flops / r.zgetrf * 1e-9, r.run);
            std::fflush(stdout);
        }
    std::printf("\nSubstitution, %d right-hand sides\n%6s %7s %9s %9s %8s\n", kRhs, "N", "threads", "solve s",
                "zgetrs s", "sol/zgs");
    for (const Row& r : rows)
        std::printf("%6d %7d %9.4f %9.4f %8.3f\n", r.n, r.threads, r.solve, r.zgetrs, r.solve / r.zgetrs);
    if (counts.size() > 1) {
        std::printf("\n%6s %15s %17s %15s\n", "N", "fill speed-up", "factor speed-up", "run speed-up");
        for (std::size_t i = 0; i + 1 < rows.size(); i += 2)
            std::printf("%6d %15.2f %17.2f %15.2f\n", rows[i].n, rows[i].fill / rows[i + 1].fill,
                        rows[i].factor / rows[i + 1].factor, o.run ? rows[i].run / rows[i + 1].run : 0.0);
    }
    if (o.sweep) {
        std::printf("\nYagi-Uda, 63 segments, %d frequencies, 2 pattern directions each (whole run)\n%7s %9s %9s\n",
                    o.frequencies, "threads", "seconds", "speed-up");
        double one = 0.0;
        for (int t : counts) {
            omp_set_num_threads(t);
            const double s = whole_run(yagi_sweep_deck(o.frequencies));
            if (t == 1) one = s;
            std::printf("%7d %9.3f %9.2f\n", t, s, one / s);
            std::fflush(stdout);
        }
    }
    outcore_table(o, counts.back());
}

}  // namespace

int main(int argc, char** argv) {
    // As the program does: waiting threads sleep unless the user chose.
    zuv::startup::passive_openmp_waits(argv);
    const Options o = parse(argc, argv);
    const int all = o.threads > 0 ? o.threads : omp_get_max_threads();
    std::vector<int> counts{1};
    if (all != 1) counts.push_back(all);

    zuv::blas_in_regions();
    const zuv::BlasLibrary& blas = zuv::blas_library();
    std::printf("BLAS: %s (%s threading%s)%s%s\n", blas.file.c_str(), zuv::threading_name(blas.threading),
                blas.concurrent ? "" : ", one call at a time", blas.config.empty() ? "" : ": ", blas.config.c_str());
    const char* wait = std::getenv("OMP_WAIT_POLICY");
    const char* spin = std::getenv("GOMP_SPINCOUNT");
    std::printf("OMP_WAIT_POLICY=%s GOMP_SPINCOUNT=%s, %d cores\n\n", wait ? wait : "(unset)", spin ? spin : "(unset)",
                omp_get_num_procs());
    table(o, counts);
    if (o.busy > 0) {
        std::printf("\nThe same with %d busy processes in the background\n\n", o.busy);
        std::fflush(stdout);
        const BusyProcesses load(o.busy);
        table(o, counts);
    }
    return 0;
}
