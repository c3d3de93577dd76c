// Damaged side files and runs at once, generated.
//
// Damaged files: a good NGF file (matrix in memory, and one on scratch-file
// blocks) and a good grid file are damaged at random -- a bit flipped, a
// byte overwritten, a run of bytes zeroed, two words swapped, the file cut
// or lengthened -- and every damaged file must be refused with a message
// (status 1 and the stop line), never used with status 0.  Their checksum
// records make that hold for any change of any byte.
//
// Runs at once: several threads run generated decks in one working
// directory, where their WG, GF and PL cards meet on the same NGF and plot
// files; each run must end as the deck fuzz test demands of one run alone,
// a GF card after a store always finds a whole NGF file, and no temporary
// file may stay.
//
// ZUV_FUZZ_SEED chooses the seed; ZUV_FUZZ_DAMAGES and ZUV_FUZZ_DECKS the
// numbers (a short seeded run by default, as CI runs it).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "deck_generator.hpp"
#include "driver/entry.hpp"
#include "ground/grid_bytes.hpp"
#include "ground/gridfile.hpp"
#include "shared/exit_status.hpp"
#include "tempdir.hpp"

namespace fs = std::filesystem;

namespace {

std::uint64_t env(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

std::string slurp(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}
void spit(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

struct Outcome {
    int status;
    std::string report, errors;
};
Outcome run(const std::string& deck, unsigned long long memory = 0) {
    std::istringstream in(deck);
    std::ostringstream rep, con, err;
    zuv::Options o;
    o.quiet = true;
    o.matrix_memory = memory;
    const int st = zuv::driver::run_program(in, rep, con, err, zuv::driver::Routines{}, o);
    return {st, rep.str(), err.str()};
}

// One damage of `good`, drawn from `rng` (it may leave the bytes as they were).
std::string damage_once(const std::string& good, std::mt19937_64& rng) {
    auto at = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    std::string s = good;
    switch (at(6)) {
        case 0: s[at(s.size())] ^= static_cast<char>(1u << at(8)); break;
        case 1: s[at(s.size())] = static_cast<char>(at(256)); break;
        case 2: {
            const std::size_t from = at(s.size()), n = 1 + at(64);
            for (std::size_t k = from; k < std::min(s.size(), from + n); ++k) s[k] = '\0';
            break;
        }
        case 3: {
            const std::size_t a = at(s.size() - 4), b = at(s.size() - 4);
            for (int k = 0; k < 4; ++k) std::swap(s[a + k], s[b + k]);
            break;
        }
        case 4: s.resize(at(s.size())); break;
        default: s += std::string(1 + at(40), static_cast<char>(at(256))); break;
    }
    return s;
}

// One damage of `good` that changes it.
std::string damaged(const std::string& good, std::mt19937_64& rng) {
    for (;;)
        if (std::string s = damage_once(good, rng); s != good) return s;
}

// A damaged file, read by `deck`: refused with a message.
void expect_refused(const std::string& name, const std::string& bad, const std::string& deck, int n) {
    spit(name, bad);
    const Outcome o = run(deck);
    EXPECT_EQ(o.status, zuv::kExitInput) << name << " damage " << n << " used, status " << o.status;
    EXPECT_NE(o.errors.rfind("zuv2d: "), std::string::npos) << name << " damage " << n;
}

TEST(FuzzFiles, EveryDamagedNgfOrGridFileIsRefused) {
    const std::uint64_t seed = env("ZUV_FUZZ_SEED", 15), count = env("ZUV_FUZZ_DAMAGES", 60);
    zuv::test::InTempDir here("zuv_fuzzfiles");
    std::mt19937_64 rng(seed);
    // A wire and a patch over a perfect ground, loaded; stored in memory, and
    // (with a store of a few columns) in scratch-file blocks.
    const std::string store =
        "CM STORED\nCE\nSZ 30 10\nGW 1 7 0 0 0.05 0 0.1 0.4 0.003\nSP 0 0 0.3 0.2 0.2 20 40 0.01\nGE 0\n"
        "FR 0 1 0 0 200\nGN 1\nLD 0 1 0 0 30 1e-6\nWG\nEN\n";
    const std::string reader = "CM READER\nCE\nSZ 30 10\nGF\nGE 0\nEX 0 1 3 0 1 0\nXQ\nEN\n";
    for (unsigned long long memory : {0ull, 16ull * 9 * 3}) {
        fs::remove("NGF2D.ZUV");
        ASSERT_EQ(run(store, memory).status, 0);
        const std::string good = slurp("NGF2D.ZUV");
        const Outcome ok = run(reader);
        ASSERT_EQ(ok.status, 0) << ok.report;
        for (std::uint64_t n = 1; n <= count; ++n)
            expect_refused("NGF2D.ZUV", damaged(good, rng), reader, static_cast<int>(n));
    }
    // The grid file as the generator writes it, read by a Sommerfeld ground.
    std::istringstream rec(zuv::test::grid_record(zuv::cplx(10.0, -0.01 * static_cast<double>(59.96f))));
    zuv::Ggrid g;
    std::string why;
    ASSERT_TRUE(zuv::ground::read_grid(rec, g, why)) << why;
    std::ostringstream file;
    ASSERT_TRUE(zuv::ground::write_grid(file, g));
    const std::string grid = file.str();
    const std::string soil = "CM SOIL\nCE\nSZ 9 0\nGW 1 5 0 0 0.1 0 0 0.4 0.002\nGE 0\nGN 2 0 0 0 10 0.01\nEX 0 1 3 0 1\nXQ\nEN\n";
    spit("SOM2D.ZUV", grid);
    const Outcome ok = run(soil);
    ASSERT_EQ(ok.status, 0) << ok.report;
    for (std::uint64_t n = 1; n <= count; ++n)
        expect_refused("SOM2D.ZUV", damaged(grid, rng), soil, static_cast<int>(n));
}

TEST(FuzzFiles, RunsAtOnceInOneDirectory) {
    const std::uint64_t seed = env("ZUV_FUZZ_SEED", 15), decks = env("ZUV_FUZZ_DECKS", 200) / 10 + 4;
    zuv::test::InTempDir here("zuv_fuzzfiles");
    const int kThreads = 6;
    std::vector<std::future<std::string>> faults;
    for (int t = 0; t < kThreads; ++t)
        faults.push_back(std::async(std::launch::async, [=] {
            zuv::fuzz::DeckGenerator gen(seed * 131 + static_cast<std::uint64_t>(t));
            std::string found;
            // Between the generated decks, a store of this thread's own wire and
            // a read of whatever file stands there then: always a whole one.
            const std::string wire = "CM T\nCE\nSZ 40 0\nGW 1 " + std::to_string(5 + 2 * t) +
                                     " 0 0 -0.2 0 0 0.2 0.001\nGE 0\nFR 0 1 0 0 299.8\nWG\nEN\n";
            const std::string reader = "CM R\nCE\nSZ 60 16\nGF\nGE 0\nEN\n";  // fits every generated structure
            for (std::uint64_t n = 1; n <= decks; ++n) {
                if (n % 3 == 1) {
                    const Outcome w = run(wire), r = run(reader);
                    if (w.status != 0 || r.status != 0) found += "stored and read: " + w.errors + r.errors;
                }
                const std::string deck = gen.deck();
                const Outcome o = run(deck, n % 3 == 0 ? 16ull * 256 : 0);
                const bool known = o.status == zuv::kExitNormal || o.status == zuv::kExitInput;
                const bool said = o.status == 0 || o.errors.rfind("zuv2d: ") != std::string::npos;
                if (!known || !said) found += "status " + std::to_string(o.status) + " of\n" + deck + "\n";
            }
            return found;
        }));
    for (auto& f : faults) EXPECT_EQ(f.get(), "");
    for (const auto& e : fs::directory_iterator(".")) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "NGF2D.ZUV" || name == "PLTDAT.ZUV") << "left behind: " << name;
    }
}

}  // namespace
