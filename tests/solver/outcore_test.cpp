// Matrices on scratch files: the record files themselves (framing, end of
// file, rewind, backspace, truncation), and the out-of-core factorization
// and substitution against the in-memory solver on the same systems, over
// several blockings (two blocks, many blocks, a last short block, a last
// block of one column, several matrices on one file).
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "shared/binfile.hpp"
#include "shared/fatal.hpp"
#include "solver/lu.hpp"
#include "solver/outcore.hpp"
#include "testutil.hpp"

namespace zuv::solver {
namespace {

namespace fs = std::filesystem;

std::vector<double> values(int n, double base) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[i] = base + i;
    return v;
}

TEST(RecordFile, WriteReadRewindBackspaceAndEnd) {
    RecordFile f = RecordFile::scratch();
    const std::vector<double> a = values(3, 1.0), b = values(0, 0.0), c = values(5, 10.0);
    f.write(a.data(), a.size() * 8);
    f.write(b.data(), 0);
    f.write(c.data(), c.size() * 8);
    f.rewind();
    std::vector<double> buf(8, -1.0);
    std::size_t len = 0;
    ASSERT_EQ(f.read(buf.data(), 64, len), RecordFile::Status::Ok);
    EXPECT_EQ(len, 24u);
    EXPECT_EQ(buf[2], 3.0);
    ASSERT_EQ(f.read(buf.data(), 64, len), RecordFile::Status::Ok);
    EXPECT_EQ(len, 0u);
    ASSERT_EQ(f.read(buf.data(), 64, len), RecordFile::Status::Ok);
    EXPECT_EQ(buf[4], 14.0);
    EXPECT_EQ(f.read(buf.data(), 64, len), RecordFile::Status::End);
    // back over the last two records, then read the empty one again
    ASSERT_TRUE(f.backspace());
    ASSERT_TRUE(f.backspace());
    ASSERT_EQ(f.read(buf.data(), 64, len), RecordFile::Status::Ok);
    EXPECT_EQ(len, 0u);
    // writing here cuts off what followed
    f.write(a.data(), 8);
    EXPECT_EQ(f.read(buf.data(), 64, len), RecordFile::Status::End);
    f.rewind();
    ASSERT_TRUE(!f.backspace());  // nothing before the start
    int n = 0;
    while (f.read(buf.data(), 64, len) == RecordFile::Status::Ok) ++n;
    EXPECT_EQ(n, 3);
}

TEST(RecordFile, ScratchFilesLeaveNothingInTheTemporaryDirectory) {
    const fs::path dir = fs::temp_directory_path() / ("zuv_scratch_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old ? old : "";
    ::setenv("TMPDIR", dir.c_str(), 1);
    {
        ScratchUnits units;
        const double x = 1.5;
        units.unit(11).write(&x, sizeof x);
        units.unit(14).write(&x, sizeof x);
        EXPECT_TRUE(fs::is_empty(dir));  // unlinked at once: nothing to clean up, whatever ends the run
    }
    if (old) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
    fs::remove_all(dir);
}

TEST(RecordFile, TruncatedAndForeignFilesAreRecognised) {
    const fs::path p = fs::temp_directory_path() / ("zuv_rec_" + std::to_string(::getpid()));
    {
        RecordFile w = RecordFile::open_write(p.string(), true);
        ASSERT_TRUE(w.open());
        const std::vector<double> a = values(4, 0.0);
        w.write(a.data(), 32);
        w.write(a.data(), 32);
        EXPECT_FALSE(RecordFile::open_write(p.string(), false).open());  // never over an existing file
    }
    std::vector<double> buf(4);
    std::size_t len = 0;
    // cut inside the second record
    fs::resize_file(p, 40 + 20);
    RecordFile r = RecordFile::open_read(p.string());
    ASSERT_TRUE(r.open());
    EXPECT_EQ(r.read(buf.data(), 32, len), RecordFile::Status::Ok);
    EXPECT_EQ(r.read(buf.data(), 32, len), RecordFile::Status::Bad);
    // a text file is not a record file
    {
        std::ofstream t(p);
        t << "this is a card deck, not a record file\n";
    }
    RecordFile r2 = RecordFile::open_read(p.string());
    EXPECT_EQ(r2.read(buf.data(), 32, len), RecordFile::Status::Bad);
    fs::remove(p);
    EXPECT_FALSE(RecordFile::open_read(p.string()).open());
}

// Records large enough to be moved in pieces on several threads come back
// whole, after a small one and before another, and a file cut inside such
// a record is still recognised as broken.
TEST(RecordFile, LargeRecordsMovedInPiecesComeBackWhole) {
    constexpr std::size_t n = (40u << 20) / sizeof(double) + 12345;  // 40 MiB and an odd tail
    std::vector<double> big(n);
    for (std::size_t i = 0; i < n; ++i) big[i] = 0.5 * static_cast<double>(i) - 7.0;
    const std::vector<double> small = values(3, 2.0);
    const fs::path p = fs::temp_directory_path() / ("zuv_big_" + std::to_string(::getpid()));
    {
        RecordFile w = RecordFile::open_write(p.string(), true);
        ASSERT_TRUE(w.open());
        w.write(small.data(), 24);
        w.write(big.data(), n * sizeof(double));
        w.write(small.data(), 24);
    }
    std::vector<double> back(n, -1.0), tiny(3);
    std::size_t len = 0;
    {
        RecordFile r = RecordFile::open_read(p.string());
        ASSERT_EQ(r.read(tiny.data(), 24, len), RecordFile::Status::Ok);
        ASSERT_EQ(r.read(back.data(), n * sizeof(double), len), RecordFile::Status::Ok);
        EXPECT_EQ(len, n * sizeof(double));
        EXPECT_EQ(back, big);
        ASSERT_EQ(r.read(tiny.data(), 24, len), RecordFile::Status::Ok);
        EXPECT_EQ(tiny, small);
    }
    fs::resize_file(p, 32 + 4 + n * sizeof(double) / 2);
    RecordFile r = RecordFile::open_read(p.string());
    ASSERT_EQ(r.read(tiny.data(), 24, len), RecordFile::Status::Ok);
    EXPECT_EQ(r.read(back.data(), n * sizeof(double), len), RecordFile::Status::Bad);
    fs::remove(p);
}

// Records of one length placed slot by slot in reversed order read back in
// file order as the reversed sequence, on a named file (which write() would
// cut after every record) and on a scratch file alike; a record written
// after them ends the file again.
TEST(RecordFile, RecordsPlacedInReversedSlotsReadBackInOrder) {
    const fs::path p = fs::temp_directory_path() / ("zuv_place_" + std::to_string(::getpid()));
    for (bool named : {true, false}) {
        RecordFile f = named ? RecordFile::open_write(p.string(), true) : RecordFile::scratch();
        ASSERT_TRUE(f.open());
        const std::vector<double> head = values(2, 100.0);
        f.write(head.data(), 16);
        const std::int64_t base = f.position(), slot = 8 + 4 * 8;
        for (int b = 0; b < 5; ++b) {
            const std::vector<double> v = values(4, 10.0 * b);
            f.place(base + (4 - b) * slot, v.data(), 32);
        }
        ASSERT_TRUE(f.seek(base + 5 * slot));
        f.rewind();
        std::vector<double> buf(4);
        std::size_t len = 0;
        ASSERT_EQ(f.read(buf.data(), 16, len), RecordFile::Status::Ok);
        for (int b = 4; b >= 0; --b) {
            ASSERT_EQ(f.read(buf.data(), 32, len), RecordFile::Status::Ok) << named << " " << b;
            EXPECT_EQ(buf, values(4, 10.0 * b)) << named;
        }
        EXPECT_EQ(f.read(buf.data(), 32, len), RecordFile::Status::End);
        // a write after the second slot cuts off the three after it
        ASSERT_TRUE(f.seek(base + 2 * slot));
        f.write(head.data(), 16);
        EXPECT_EQ(f.read(buf.data(), 32, len), RecordFile::Status::End);
    }
    fs::remove(p);
}

// ---------------------------------------------------------------------------

struct Layout {
    int nrow, cols, nop;
    bool sameUnit = false;  // the work file u4 is the input file u1, the forward factors replace it
};

// Random stored matrices T (column = equation) of nop systems, each with a
// dominant but not too dominant diagonal so that pivoting happens.
std::vector<cplx> random_stored(int nrow, int nop, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<cplx> t(static_cast<size_t>(nrow) * nrow * nop);
    for (auto& x : t) x = cplx(u(gen), u(gen));
    return t;
}

void set_blocking(Run& run, int nrow, int cols) {
    Matpar& mp = run.matpar;
    mp.SYMCOLS = cols;
    mp.NBLKSYM = (nrow - 1) / cols + 1;
    mp.LASTSYMCOLS = nrow - (mp.NBLKSYM - 1) * cols;
}

class OutOfCore : public ::testing::TestWithParam<Layout> {};

TEST_P(OutOfCore, SameSolutionAsInMemory) {
    const Layout L = GetParam();
    test::StringRun sr;
    zuv::Run& run = sr.run;
    set_blocking(run, L.nrow, L.cols);
    run.scratm.D.resize(2L * L.nrow);
    const std::vector<cplx> t = random_stored(L.nrow, L.nop, 7u + L.nrow + L.cols);
    const long s = L.cols;
    const long blk = s * L.nrow;
    std::vector<cplx> a(2 * blk);
    // write the blocks of every matrix to unit 11 (full-width last record)
    for (int k = 0; k < L.nop; ++k)
        for (int b = 1; b <= run.matpar.NBLKSYM; ++b) {
            std::fill(a.begin(), a.end(), cplx(0.0, 0.0));
            const int w = b == run.matpar.NBLKSYM ? run.matpar.LASTSYMCOLS : L.cols;
            for (int c = 0; c < w; ++c)
                for (int r = 0; r < L.nrow; ++r)
                    a[r + c * L.nrow] =
                        t[static_cast<size_t>(k) * L.nrow * L.nrow + r + ((b - 1) * s + c) * L.nrow];
            blckot(run, a.data(), 11, blk);
        }
    std::vector<int> piv(static_cast<size_t>(L.nrow) * L.nop), perm(piv.size());
    const int fwd = L.sameUnit ? 11 : 13, rev = L.sameUnit ? 16 : 14;
    facio(run, a.data(), L.nrow, L.nop, piv.data(), 11, 12, L.sameUnit ? 16 : 13, L.sameUnit ? 11 : 14);
    lunscr(run, a.data(), L.nrow, L.nop, perm.data(), piv.data(), 12, fwd, rev);
    EXPECT_NE(sr.report.str().find(" CP TIME TAKEN FOR FACTORIZATION = "), std::string::npos);

    // two right-hand sides per matrix
    const int nrh = 2;
    std::vector<cplx> e(static_cast<size_t>(L.nrow) * nrh);
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    run.scratch.unit(fwd).rewind();
    run.scratch.unit(rev).rewind();
    for (int k = 0; k < L.nop; ++k) {
        for (auto& x : e) x = cplx(u(gen), u(gen));
        std::vector<cplx> x = e;
        ltsolv(run, a.data(), L.nrow, perm.data() + k * L.nrow, x.data(), L.nrow, nrh, fwd, rev);
        // the in-memory factorization of the same system
        std::vector<cplx> m(t.begin() + static_cast<long>(k) * L.nrow * L.nrow,
                            t.begin() + static_cast<long>(k + 1) * L.nrow * L.nrow);
        std::vector<int> ip(L.nrow);
        std::vector<cplx> d(2 * L.nrow);
        factr(L.nrow, m.data(), ip.data(), L.nrow, d.data(), run.rpt);
        for (int h = 0; h < nrh; ++h) {
            std::vector<cplx> y(e.begin() + h * L.nrow, e.begin() + (h + 1) * L.nrow);
            solve(L.nrow, m.data(), ip.data(), y.data(), L.nrow, d.data());
            double err = 0, ref = 0;
            for (int i = 0; i < L.nrow; ++i) {
                err = std::max(err, std::abs(x[h * L.nrow + i] - y[i]));
                ref = std::max(ref, std::abs(y[i]));
            }
            EXPECT_LT(err, 1e-10 * ref) << "matrix " << k << " rhs " << h;
            // and the residual of the system M x = e itself (M = T^T)
            double res = 0;
            for (int i = 0; i < L.nrow; ++i) {
                cplx s2 = -e[h * L.nrow + i];
                for (int j = 0; j < L.nrow; ++j)
                    s2 += t[static_cast<size_t>(k) * L.nrow * L.nrow + j + static_cast<size_t>(i) * L.nrow] *
                          x[h * L.nrow + j];
                res = std::max(res, std::abs(s2));
            }
            EXPECT_LT(res, 1e-10 * L.nrow);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Blockings, OutOfCore,
                         ::testing::Values(Layout{10, 5, 1},     // two blocks
                                           Layout{23, 7, 1},     // four blocks, last of two columns
                                           Layout{25, 8, 1},     // last block of one column
                                           Layout{9, 1, 1},      // blocks of one column
                                           Layout{97, 20, 1},    // recursion inside the pivot steps
                                           Layout{130, 33, 1},   // more than one row tile below
                                           Layout{17, 6, 3},     // three matrices on one file
                                           Layout{300, 40, 1},    // eight blocks
                                           Layout{520, 230, 1},   // blocks of three strips
                                           Layout{32, 9, 1, true},   // units shared as for a reduced matrix
                                           Layout{640, 150, 1}));    // block steps large enough for the threads

// Factors do not depend on the number of threads.
TEST(OutOfCore, SameFactorsForOneAndManyThreads) {
    // Blocks of two strips, and blocks of five (a block's own steps then run
    // beside the products of several strips before it).
    struct Shape {
        int nrow, cols;
    };
    for (const Shape shape : {Shape{600, 150}, Shape{700, 450}}) {
        auto run_with = [&](int threads) {
            const int nt = omp_get_max_threads();
            omp_set_num_threads(threads);
            test::StringRun sr;
            zuv::Run& run = sr.run;
            const int nrow = shape.nrow, cols = shape.cols;  // large enough for the block steps to use the threads
            set_blocking(run, nrow, cols);
            run.scratm.D.resize(2L * nrow);
            const std::vector<cplx> t = random_stored(nrow, 1, 11u);
            std::vector<cplx> a(2L * cols * nrow);
            for (int b = 1; b <= run.matpar.NBLKSYM; ++b) {
                std::fill(a.begin(), a.end(), cplx(0.0, 0.0));
                const int w = b == run.matpar.NBLKSYM ? run.matpar.LASTSYMCOLS : cols;
                for (int c = 0; c < w; ++c)
                    for (int r = 0; r < nrow; ++r) a[r + c * nrow] = t[r + ((b - 1) * cols + c) * nrow];
                blckot(run, a.data(), 11, static_cast<long>(cols) * nrow);
            }
            std::vector<int> piv(nrow), perm(nrow);
            facio(run, a.data(), nrow, 1, piv.data(), 11, 12, 13, 14);
            lunscr(run, a.data(), nrow, 1, perm.data(), piv.data(), 12, 13, 14);
            std::vector<cplx> x(nrow, cplx(1.0, -0.5));
            ltsolv(run, a.data(), nrow, perm.data(), x.data(), nrow, 1, 13, 14);
            omp_set_num_threads(nt);
            return x;
        };
        const auto one = run_with(1), many = run_with(std::max(4, omp_get_max_threads()));
        for (size_t i = 0; i < one.size(); ++i) ASSERT_EQ(one[i], many[i]) << shape.nrow << " " << i;
    }
}

TEST(OutOfCore, EmptyFactorFileEndsTheRunWithTheEofLine) {
    test::StringRun sr;
    zuv::Run& run = sr.run;
    set_blocking(run, 10, 5);
    std::vector<cplx> a(100);
    std::vector<int> piv(10, 1), perm(10);
    run.scratch.unit(12);  // exists, empty
    EXPECT_THROW(lunscr(run, a.data(), 10, 1, perm.data(), piv.data(), 12, 13, 14), Fatal);
    EXPECT_EQ(sr.report.str(), "  EOF ON UNIT 12  NBLKS=   1  NEOF=   121\n");
    // 777 asks to be told instead
    int neof = 777;
    blckin(run, a.data(), 15, 10, 1, neof);
    EXPECT_EQ(neof, 0);
}

TEST(OutOfCore, SingularMatrixStopsTheRun) {
    test::StringRun sr;
    zuv::Run& run = sr.run;
    const int nrow = 6;
    set_blocking(run, nrow, 3);
    run.scratm.D.resize(2L * nrow);
    std::vector<cplx> a(2L * 3 * nrow, cplx(0.0, 0.0));
    for (int r = 0; r < nrow; ++r) a[r] = cplx(1.0 + r, 0.0);  // one column, the rest zero
    blckot(run, a.data(), 11, 3L * nrow);
    blckot(run, a.data() + 3 * nrow, 11, 3L * nrow);
    std::vector<int> piv(nrow);
    EXPECT_THROW(facio(run, a.data(), nrow, 1, piv.data(), 11, 12, 13, 14), Fatal);
    EXPECT_NE(sr.report.str().find("PIVOT(  2)=  0.00000000E+00"), std::string::npos) << sr.report.str();
}

}  // namespace
}  // namespace zuv::solver
