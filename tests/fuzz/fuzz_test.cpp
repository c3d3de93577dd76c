// Hostile decks, generated: whatever a deck holds, the run ends with a
// normal status and finite results, or with a message for the stop.  No deck
// may crash the program, leave it running, print NaN or Infinity with
// status 0, end in an internal failure, or stop without a line on standard
// error.  With the sanitizers (cmake -DZUV_SANITIZE=ON) the same run also
// shows memory and undefined-behaviour faults.
//
// The number of decks and the seed come from ZUV_FUZZ_DECKS and
// ZUV_FUZZ_SEED (a short seeded run by default, as CI runs it); a failing
// deck is written to the working directory as fuzz_failure_<seed>_<n>.deck.
// The NGF file a WG card writes stays for the decks after it (so GF cards
// read real files); a failing GF deck is reproduced by the seed's run up to
// it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "deck_generator.hpp"
#include "driver/cmdline.hpp"
#include "driver/entry.hpp"

namespace fs = std::filesystem;

namespace {

std::uint64_t env(const char* name, std::uint64_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
}

// What is wrong with one run, or "" when nothing is.
std::string fault(int status, const std::string& report, const std::string& errors) {
    if (status == zuv::driver::kExitInternal) return "internal failure: " + errors;
    if (status != zuv::driver::kExitNormal && status != zuv::driver::kExitInput) return "unexpected status";
    if (status != 0) {
        // the last line on standard error is the stop line (warnings and notes come before it)
        const std::size_t from = errors.rfind('\n', errors.size() >= 2 ? errors.size() - 2 : 0);
        const std::string last = errors.substr(from == std::string::npos ? 0 : from + 1);
        if (last.rfind("zuv2d: ", 0) != 0 || last.rfind("zuv2d: warning:", 0) == 0 || last.rfind("zuv2d: note:", 0) == 0)
            return "a stop without its line on standard error";
    }
    if (status == 0)
        for (const char* bad : {"NaN", "Inf"})
            if (report.find(bad) != std::string::npos) return std::string("a normal end with ") + bad + " in the report";
    return "";
}

// Runs `count` decks from `next` and fails on every fault (at most five
// shown); returns how many ran to their end.
template <typename Next>
int run_hostile(std::uint64_t seed, std::uint64_t count, const char* kind, Next next) {
    // The plot file of a PL card and the grid file of a Sommerfeld ground
    // are looked for in the working directory: a directory of its own.
    const fs::path dir = fs::temp_directory_path() / ("zuv_fuzz_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    zuv::Options quiet, talkative;
    quiet.quiet = true;
    int failures = 0, normal = 0;
    for (std::uint64_t n = 1; n <= count; ++n) {
        const std::string deck = next();
        std::istringstream in(deck);
        std::ostringstream rep, con, err;
        const auto start = std::chrono::steady_clock::now();
        // every other deck with its warnings and notes; every third with a
        // matrix store of a few hundred elements, so that the matrix goes to
        // scratch files
        zuv::Options opts = n % 2 == 0 ? quiet : talkative;
        if (n % 3 == 0) opts.matrix_memory = 16ull * (64ull << (n % 4));
        const int status = zuv::driver::run_program(in, rep, con, err, zuv::driver::Routines{}, opts);
        fs::remove("PLTDAT.ZUV");
        normal += status == 0;
        std::string why = fault(status, rep.str(), err.str());
        // a deck of this size that runs for seconds is close to one that never ends
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (why.empty() && seconds > 20.0) why = "ran for " + std::to_string(seconds) + " s";
        if (why.empty()) continue;
        ++failures;
        const std::string name =
            std::string("fuzz_failure_") + kind + std::to_string(seed) + "_" + std::to_string(n) + ".deck";
        std::ofstream(old / name, std::ios::binary) << deck;
        ADD_FAILURE() << "deck " << n << " of seed " << seed << " (" << name << "): " << why << "\n" << deck;
        if (failures >= 5) break;
    }
    fs::current_path(old);
    fs::remove_all(dir);
    return normal;
}

TEST(Fuzz, HostileDecksEndWithResultsOrAMessage) {
    const std::uint64_t seed = env("ZUV_FUZZ_SEED", 15), count = env("ZUV_FUZZ_DECKS", 200);
    zuv::fuzz::DeckGenerator gen(seed);
    const int normal = run_hostile(seed, count, "", [&] { return gen.deck(); });
    // The decks must reach the solution, not only the card checks.
    EXPECT_GT(normal, static_cast<int>(count / 20)) << "too few decks ran to their end";
}

// Decks once found to misbehave: each ends with results or a message (and,
// in the sanitizer build, without undefined behaviour), and none floods the
// report.  A stored NGF file whose header claims counts near the largest
// integer is refused as well.
TEST(Fuzz, KnownHostileDecksEndSoundly) {
    const fs::path dir = fs::temp_directory_path() / ("zuv_fuzz_known_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    const std::string dipole = "CE\nSZ 20 0\nGW 1 5 0 0 -0.25 0 0 0.25 0.001\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 3 0 1\n";
    struct Case {
        const char* what;
        std::string deck;
    };
    const Case cases[] = {
        {"pattern of the most negative theta count", dipole + "RP 0 -2147483648 1 0 0 0 1 0\nEN\n"},
        {"pattern of the largest theta count", dipole + "RP 0 2147483647 0 0 0 0 1 0\nEN\n"},
        {"pattern of the largest counts both ways", dipole + "RP 0 2147483647 2147483647 1001 0 0 1 1\nEN\n"},
        {"wire of negative segments", "CE\nSZ 20 0\nGW 1 -2 0 0 -0.25 0 0 0.25 0.001\nGE 0\nXQ\nEN\n"},
        {"near field of negative counts", dipole + "NE 0 -1 -2147483648 1 0 0 0 0.1 0.1 0.1\nEN\n"},
        {"near field far beyond the numbers", dipole + "NH 0 10 1 1 1E200 0 0 1E200 0 0\nEN\n"},
        {"near field at the largest double", dipole + "NE 0 2 1 1 1.7E308 0 0 1.7E308 0 0\nEN\n"},
        {"negative frequency count", dipole + "FR 0 -5 0 0 100 1\nXQ\nEN\n"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.deck);
        std::ostringstream rep, con, err;
        zuv::Options o;
        o.quiet = true;
        const int status = zuv::driver::run_program(in, rep, con, err, zuv::driver::Routines{}, o);
        EXPECT_EQ(fault(status, rep.str(), err.str()), "") << c.what;
        EXPECT_LT(rep.str().size(), 200000u) << c.what;
    }
    // An NGF file whose header claims INT_MAX segments and patches.
    {
        std::istringstream in(dipole + "WG\nEN\n");
        std::ostringstream rep, con, err;
        ASSERT_EQ(zuv::driver::run_program(in, rep, con, err, zuv::driver::Routines{}, zuv::Options{}), 0) << err.str();
        std::fstream f("NGF2D.ZUV", std::ios::in | std::ios::out | std::ios::binary);
        const std::int32_t big = 2147483647;
        for (const std::streamoff at : {4, 8, 12, 16}) {  // NS, NSC, NP, NPC after the record's length
            f.seekp(at);
            f.write(reinterpret_cast<const char*>(&big), sizeof big);
        }
    }
    {
        std::istringstream in("CE\nSZ 20 0\nGF 0\nGE 0\nFR 0 1 0 0 299.8\nEX 0 1 3 0 1\nXQ\nEN\n");
        std::ostringstream rep, con, err;
        const int status = zuv::driver::run_program(in, rep, con, err, zuv::driver::Routines{}, zuv::Options{});
        EXPECT_EQ(status, zuv::driver::kExitInput) << rep.str();
        EXPECT_EQ(fault(status, rep.str(), err.str()), "");
    }
    fs::current_path(old);
    fs::remove_all(dir);
}

// The same decks with symbols and expression fields, hostile ones among them.
TEST(Fuzz, HostileSymbolDecksEndWithResultsOrAMessage) {
    const std::uint64_t seed = env("ZUV_FUZZ_SEED", 15), count = env("ZUV_FUZZ_DECKS", 200) / 2;
    zuv::fuzz::DeckGenerator gen(seed + 1);
    const int normal = run_hostile(seed, count, "symbols_", [&] { return gen.symbolic_deck(); });
    // (a fifth of them carry a faulty definition and stop at it)
    EXPECT_GT(normal, static_cast<int>(count / 50)) << "too few decks ran to their end";
}

}  // namespace
