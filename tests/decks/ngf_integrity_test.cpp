// What an NGF file must be before a GF card uses it, and how it comes to be.
//
// A damaged file never gives an answer: its checksum record catches any
// changed byte, and a file without one (as written before it existed) still
// has to agree with itself (the wavelength with the frequency, ground kind
// with images, unit direction cosines and tangents, positive lengths,
// pivots that a factorization can have made, the stored grid with the stored
// ground constants).  Writing: runs that store at once in one directory
// leave the whole file of one of them, nothing planted at a temporary name
// is written through, and an interrupted run leaves nothing behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "deck_util.hpp"
#include "ground/grid_bytes.hpp"

namespace {

namespace fs = std::filesystem;
using zuv::test::DeckRun;
using zuv::test::InTempDir;
using zuv::test::run_deck;

std::string slurp(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}
void spit(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

// The payloads of a file of framed records (4-byte little-endian lengths
// before and after), and the file made of payloads.
std::vector<std::string> records_of(const std::string& file) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at + 8 <= file.size()) {
        std::uint32_t n = 0;
        std::memcpy(&n, file.data() + at, 4);
        out.push_back(file.substr(at + 4, n));
        at += 8 + n;
    }
    EXPECT_EQ(at, file.size()) << "not a file of framed records";
    return out;
}
std::string file_of(const std::vector<std::string>& recs) {
    std::string f;
    for (const std::string& r : recs) {
        const auto n = static_cast<std::uint32_t>(r.size());
        f.append(reinterpret_cast<const char*>(&n), 4);
        f += r;
        f.append(reinterpret_cast<const char*>(&n), 4);
    }
    return f;
}
double get_d(const std::string& r, std::size_t at) {
    double v;
    std::memcpy(&v, r.data() + at, 8);
    return v;
}
void set_d(std::string& r, std::size_t at, double v) { std::memcpy(r.data() + at, &v, 8); }
int get_i(const std::string& r, std::size_t at) {
    std::int32_t v;
    std::memcpy(&v, r.data() + at, 4);
    return v;
}
void set_i(std::string& r, std::size_t at, int v) { std::memcpy(r.data() + at, &v, 4); }

// Two wires and a patch over a perfect ground, loaded; stored in memory
// (one record of matrix).  Records: 1 header, 2-7 segments (7: loads), 8-12
// the patch, 13 layout, 16 pivots and comments, 17 matrix, then the checksum
// (16 in all; below they are counted from 0).
const char* const kStoring =
    "CM MAST SECTION A\nCE\nSZ 60 20\n"
    "GW 1 7 0.013 -0.021 0.05 0.31 0.17 0.43 0.004\nGW 2 5 -0.2 0.1 0.1 -0.2 0.1 0.6 0.002\n"
    "SP 0 0 0.4 0.4 0.3 30 45 0.01\nGE 0\nFR 0 1 0 0 150\nGN 1\nLD 0 2 0 0 25 1e-6\nWG\nEN\n";
const char* const kReading = "CM READER\nCE\nSZ 60 20\nGF\nGE 0\nEX 0 1 4 0 1 0\nXQ\nEN\n";
constexpr int kSegs = 12;
constexpr std::size_t kHeader = 0, kLengths = 2, kTags = 5, kPatchTangents = 8, kPivots = 13, kMatrix = 14;

TEST(NgfIntegrity, DamagedFilesAreRefused) {
    InTempDir here("zuv_ngfint");
    ASSERT_EQ(run_deck(kStoring).status, 0);
    const std::vector<std::string> good = records_of(slurp("NGF2D.ZUV"));
    ASSERT_EQ(good.size(), 16u);
    ASSERT_EQ(good.back().substr(0, 8), "ZUV2DSUM");
    ASSERT_EQ(good[kHeader].size(), 88u);
    ASSERT_EQ(good[kPivots].size(), 4u * (kSegs + 2) + 380u);
    struct Case {
        const char* name;
        bool keepSum;  // false: the file as written before the checksum record
        void (*edit)(std::vector<std::string>&);
        const char* message;
    };
    const Case cases[] = {
        {"one bit of the matrix", true, [](auto& r) { r[kMatrix][1000] ^= 0x04; }, "DOES NOT MATCH ITS CHECKSUM"},
        {"a tag", true, [](auto& r) { set_i(r[kTags], 0, 9); }, "DOES NOT MATCH ITS CHECKSUM"},
        {"the frequency, not the wavelength", false,
         [](auto& r) { set_d(r[kHeader], 24, 2 * get_d(r[kHeader], 24)); }, "THE WAVELENGTH IS NOT THAT OF THE FREQUENCY"},
        {"no images over a perfect ground", false, [](auto& r) { set_i(r[kHeader], 36, 1); },
         "THE GROUND SETTINGS DO NOT DESCRIBE A GROUND"},
        {"a negative segment length", false, [](auto& r) { set_d(r[kLengths], 0, -get_d(r[kLengths], 0)); },
         "A SEGMENT HAS NO FINITE CENTRE, LENGTH OR RADIUS"},
        {"a direction cosine", false, [](auto& r) { set_d(r[kLengths], 16 * kSegs + 8, 0.3); },
         "THE DIRECTION COSINES OF A SEGMENT ARE NOT THOSE OF A UNIT VECTOR"},
        {"a patch tangent", false, [](auto& r) { set_d(r[kPatchTangents], 0, 2.0); },
         "THE TANGENTS OF A PATCH ARE NOT UNIT VECTORS"},
        {"two pivots swapped", false,
         [](auto& r) {
             const int n = kSegs + 2, first = get_i(r[kPivots], 0);
             ASSERT_NE(first, n) << "the swap would change nothing";
             set_i(r[kPivots], 0, get_i(r[kPivots], 4 * (n - 1)));
             set_i(r[kPivots], 4 * (n - 1), first);
         },
         "A PIVOT ROW LIES ABOVE ITS ELIMINATION STEP"},
        {"a record after the checksum", true, [](auto& r) { r.push_back("more"); }, "GOES ON AFTER ITS CHECKSUM"},
        {"a record in place of the checksum", true, [](auto& r) { r.back() = "not a checksum"; },
         "NOT ITS CHECKSUM"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> r = good;
        if (!c.keepSum) r.pop_back();
        c.edit(r);
        spit("NGF2D.ZUV", file_of(r));
        const DeckRun g = run_deck(kReading);
        EXPECT_EQ(g.status, 1) << c.name;
        EXPECT_NE(g.report.find(" ERROR - N.G.F. FILE NGF2D.ZUV: "), std::string::npos) << c.name;
        EXPECT_NE(g.report.find(c.message), std::string::npos) << c.name << "\n" << g.report;
        EXPECT_EQ(g.report.find("NUMERICAL GREEN'S FUNCTION"), std::string::npos) << c.name;
    }
    // The same file without its checksum (as an older run wrote it) still
    // reads, and gives the currents of the file with it.
    std::vector<std::string> old = good;
    old.pop_back();
    spit("NGF2D.ZUV", file_of(old));
    const DeckRun a = run_deck(kReading);
    spit("NGF2D.ZUV", file_of(good));
    const DeckRun b = run_deck(kReading);
    ASSERT_EQ(a.status, 0) << a.report;
    ASSERT_EQ(b.status, 0) << b.report;
    EXPECT_EQ(zuv::test::current_values(a.report), zuv::test::current_values(b.report));
}

// A comment line of the file with control bytes (a file from elsewhere, or
// damaged where no check looks): the box shows them as '?', never raw.
TEST(NgfIntegrity, ControlBytesOfAStoredCommentAreNotCopiedRaw) {
    InTempDir here("zuv_ngfint");
    ASSERT_EQ(run_deck(kStoring).status, 0);
    std::vector<std::string> r = records_of(slurp("NGF2D.ZUV"));
    r.pop_back();
    const std::size_t text = 4 * (kSegs + 2);
    r[kPivots][text + 3] = '\x1b';  // " MAST SECTION A": the S of MAST
    r[kPivots][text + 10] = '\a';   // the I of SECTION
    spit("NGF2D.ZUV", file_of(r));
    const DeckRun g = run_deck(kReading);
    ASSERT_EQ(g.status, 0) << g.report;
    EXPECT_EQ(g.report.find('\x1b'), std::string::npos);
    EXPECT_EQ(g.report.find('\a'), std::string::npos);
    std::string shown = " MA?T SECT?ON A";
    shown.resize(76, ' ');
    const std::string line = "     ** " + shown + " **";
    EXPECT_NE(g.report.find(line), std::string::npos) << g.report;
}

// A Sommerfeld grid stored with the structure must be the grid of the
// stored ground constants (here a dielectric constant edited from 10 to 12
// in an older file, which has no checksum to catch it).
TEST(NgfIntegrity, StoredGridMustFitTheStoredGround) {
    InTempDir here("zuv_ngfint");
    spit("SOM2D.ZUV", zuv::test::grid_record(zuv::cplx(10.0, -0.01 * static_cast<double>(59.96f))));
    const char* deck =
        "CM OVER SOIL\nCE\nSZ 20 0\nGW 1 5 0 0 0.1 0 0 0.4 0.002\nGE 0\nFR 0 1 0 0 299.8\nGN 2 0 0 0 10 0.01\nWG\nEN\n";
    ASSERT_EQ(run_deck(deck).status, 0);
    std::vector<std::string> r = records_of(slurp("NGF2D.ZUV"));
    r.pop_back();
    const DeckRun fits = [&] {
        spit("NGF2D.ZUV", file_of(r));
        return run_deck("CM READER\nCE\nSZ 20 0\nGF\nGE 0\nEN\n");
    }();
    EXPECT_EQ(fits.status, 0) << fits.report;
    set_d(r[0], 48, 12.0);  // GNDEPS
    spit("NGF2D.ZUV", file_of(r));
    const DeckRun g = run_deck("CM READER\nCE\nSZ 20 0\nGF\nGE 0\nEN\n");
    EXPECT_EQ(g.status, 1);
    EXPECT_NE(g.report.find("RECORD 14: THE SOMMERFELD GRID IS NOT THAT OF THE STORED GROUND CONSTANTS"),
              std::string::npos)
        << g.report;
}

// An NGF name that stands for no file: a FIFO is refused without waiting
// for a writer (should the open block, a writer opened here releases it and
// the test fails), and WG does not replace it.
TEST(NgfIntegrity, FifoOfTheNgfNameIsRefusedWithoutBlocking) {
    InTempDir here("zuv_ngfint");
    ASSERT_EQ(::mkfifo("NGF2D.ZUV", 0600), 0);
    auto run = std::async(std::launch::async, [] { return run_deck(kReading); });
    if (run.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the GF card waits on the FIFO";
        const int w = ::open("NGF2D.ZUV", O_WRONLY | O_NONBLOCK);
        if (w >= 0) ::close(w);
    }
    const DeckRun g = run.get();
    EXPECT_EQ(g.status, 1);
    EXPECT_NE(g.report.find("THE FILE CANNOT BE OPENED: IT IS NOT A REGULAR FILE"), std::string::npos) << g.report;
    const DeckRun w = run_deck(kStoring);
    EXPECT_EQ(w.status, 1);
    EXPECT_NE(w.report.find("IS NOT A REGULAR FILE; IT IS LEFT AS IT IS"), std::string::npos) << w.report;
    struct stat st {};
    ASSERT_EQ(::lstat("NGF2D.ZUV", &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Nothing planted where a run once put its temporary file (a symbolic link
// under the old shared name) is written through.
TEST(NgfIntegrity, PlantedLinkAtATemporaryNameIsNotWrittenThrough) {
    InTempDir here("zuv_ngfint");
    spit("victim", "keep me\n");
    fs::create_symlink(fs::absolute("victim"), "NGF2D.ZUV.part" + std::to_string(::getpid()));
    ASSERT_EQ(run_deck(kStoring).status, 0);
    EXPECT_EQ(slurp("victim"), "keep me\n");
    EXPECT_EQ(records_of(slurp("NGF2D.ZUV")).size(), 16u);
}

// Runs that store at once in one directory: every one ends normally, and
// the file left is the whole file of one of them (a GF run reads it and finds
// one of the structures).  No temporary file stays behind.
TEST(NgfIntegrity, ConcurrentStoringRunsLeaveOneWholeFile) {
    InTempDir here("zuv_ngfint");
    auto deck = [](int n) {
        return "CM WIRE OF " + std::to_string(n) + "\nCE\nSZ 40 0\nGW 1 " + std::to_string(n) +
               " 0 0 -0.25 0 0 0.25 0.001\nGE 0\nFR 0 1 0 0 299.8\nWG\nEN\n";
    };
    const int kRuns = 6;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::future<DeckRun>> runs;
        for (int k = 0; k < kRuns; ++k)
            runs.push_back(std::async(std::launch::async, [&, k] { return run_deck(deck(9 + 2 * k)); }));
        for (int k = 0; k < kRuns; ++k) {
            const DeckRun r = runs[k].get();
            EXPECT_EQ(r.status, 0) << "round " << round << " run " << k << "\n" << r.report;
        }
        const DeckRun g = run_deck("CM READER\nCE\nSZ 40 0\nGF\nGE 0\nEX 0 1 3 0 1 0\nXQ\nEN\n");
        ASSERT_EQ(g.status, 0) << g.report;
        bool one = false;
        for (int k = 0; k < kRuns; ++k) {
            char line[80];
            std::snprintf(line, sizeof line, "** NO. SEGMENTS =%4d          NO. PATCHES =   0", 9 + 2 * k);
            one = one || g.report.find(line) != std::string::npos;
        }
        EXPECT_TRUE(one) << g.report;
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(".")) names.insert(e.path().filename().string());
        EXPECT_EQ(names, std::set<std::string>{"NGF2D.ZUV"}) << "round " << round;
    }
}

// SIGTERM while the program stores an NGF file of 16 MB: no temporary file
// is left.  The signal goes as soon as anything new appears in the directory
// (a temporary file with a name, were there one) or the run has ended.
TEST(NgfIntegrity, TerminatedRunLeavesNoTemporaryFile) {
    InTempDir here("zuv_ngfint");
    std::string deck = "CM MANY WIRES\nCE\nSZ 1000 0\n";
    for (int w = 0; w < 10; ++w)
        deck += "GW " + std::to_string(w + 1) + " 99 " + std::to_string(0.1 * w) + " 0 -2 " + std::to_string(0.1 * w) +
                " 0 2 0.001\n";
    deck += "GE 0\nFR 0 1 0 0 299.8\nWG\nEN\n";
    spit("big.deck", deck);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(ZUV_BINARY, ZUV_BINARY, "-q", "big.deck", "big.out", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::set<std::string> start{"big.deck", "big.out"};
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        bool appeared = false;
        for (const auto& e : fs::directory_iterator("."))
            appeared = appeared || start.count(e.path().filename().string()) == 0;
        if (appeared) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (const auto& e : fs::directory_iterator(".")) {
        const std::string n = e.path().filename().string();
        EXPECT_TRUE(start.count(n) || n == "NGF2D.ZUV") << "left behind: " << n;
    }
    if (fs::exists("NGF2D.ZUV")) {
        const DeckRun g = run_deck("CM READER\nCE\nSZ 1000 0\nGF\nGE 0\nEN\n");
        EXPECT_EQ(g.status, 0) << "a file under the NGF name is whole\n" << g.report;
    }
}

}  // namespace
