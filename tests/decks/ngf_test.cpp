// Whole decks through the numerical Green's function file.
//
// A structure is split into a fixed part, solved and stored by one deck
// (WG card), and a new part added by a second deck that starts from the
// file (GF card).  The second deck must give the currents of the whole
// structure solved directly: the stored part keeps its factored matrix,
// and the new wires and patches, and the old basis functions that now
// reach onto them, are solved for through the reduced system.  The cases
// cover new wires joined to old wires, new wires ending on old patches,
// new patches, a symmetric stored part, a ground, loads in the stored part
// and every storage case of the new blocks.  Each case runs in a directory
// of its own, where NGF2D.ZUV is written.
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deck_util.hpp"
#include "driver/entry.hpp"
#include "shared/options.hpp"

namespace {

namespace fs = std::filesystem;

using Result = zuv::test::DeckRun;

Result run_deck(const std::string& deck, unsigned long long memory = 0) {
    return zuv::test::run_deck_capped(deck, memory);
}

// A working directory of the test's own for the NGF file.
struct InDirectory {
    fs::path dir, old;
    explicit InDirectory(const std::string& tag) {
        dir = fs::temp_directory_path() / ("zuv_ngf_" + tag + "_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        old = fs::current_path();
        fs::current_path(dir);
    }
    ~InDirectory() {
        fs::current_path(old);
        fs::remove_all(dir);
    }
};

// The segment currents (real, imaginary) of the first current table.
std::vector<double> segment_currents(const std::string& report, int nseg) {
    std::vector<double> v = zuv::test::current_values(report);
    if (v.size() > 2u * nseg) v.resize(2u * nseg);
    return v;
}

void expect_same(const std::vector<double>& a, const std::vector<double>& b, double rel = 2e-4) {
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    double big = 0;
    for (double x : a) big = std::max(big, std::fabs(x));
    for (std::size_t k = 0; k < a.size(); ++k)
        EXPECT_NEAR(a[k], b[k], rel * std::max(std::fabs(a[k]), 1e-2 * big)) << "value " << k;
}

std::string head(const std::string& title, int sz = 400, int szpat = 40) {
    return "CM " + title + "\nCE\nSZ " + std::to_string(sz) + " " + std::to_string(szpat) + "\n";
}

struct Split {
    const char* name;
    const char* old;      // geometry of the stored part (GE card included)
    const char* before;   // control cards of the storing deck before WG (ground, loads)
    const char* added;    // geometry cards of the new part (GE card included)
    const char* whole;    // geometry of the whole structure (GE included)
    const char* ground;   // control cards of the direct deck for the same ground and loads
    const char* source;   // EX card(s)
    int nseg;             // segments whose currents are compared
    bool patches;         // compare the patch currents too (same patch list)
    unsigned long long storeMemory = 0, useMemory = 0;  // --matrix-memory of the two decks
    const char* storage = "";  // a line the NGF run must print
};

void PrintTo(const Split& c, std::ostream* os) { *os << c.name; }

#define DIPOLE_LOW "GW 1 10 0 0 -0.25 0 0 0 0.001\n"
#define DIPOLE_HIGH "GW 2 9 0 0 0 0 0 0.23 0.001\n"
#define PARASITE "GW 3 11 0.12 0 -0.24 0.12 0 0.24 0.001\n"
#define PLATE "SM 4 4 -0.2 -0.2 0 0.2 -0.2 0\nSC 0 0 0.2 0.2 0\n"
#define SPOKES "GW 1 5 0.02 0 0.1 0.25 0 0.1 0.001\n"

const Split kSplits[] = {
    // the stored structure alone, read back and solved with its own factors
    {"nothing_added", DIPOLE_LOW PARASITE "GE 0\n", "", "GE 0\n", DIPOLE_LOW PARASITE "GE 0\n", "", "EX 0 1 5 0 1 0\n",
     21, false, 0, 0, " N.G.F. - NUMBER OF NEW UNKNOWNS IS   0"},
    // a new wire continues an old one: the old end segment's basis function
    // reaches onto the new wire
    {"wire_joined_to_wire", DIPOLE_LOW PARASITE "GE 0\n", "", DIPOLE_HIGH "GE 0\n", DIPOLE_LOW PARASITE DIPOLE_HIGH "GE 0\n",
     "", "EX 0 1 5 0 1 0\n", 30, false, 0, 0, " N.G.F. - NUMBER OF NEW UNKNOWNS IS  10"},
    // the source on the new wire, and loads in the stored part
    {"loaded_stored_part", DIPOLE_LOW PARASITE "GE 0\n", "LD 0 3 0 0 30 1e-6\n", DIPOLE_HIGH "GE 0\n",
     DIPOLE_LOW PARASITE DIPOLE_HIGH "GE 0\n", "LD 0 3 0 0 30 1e-6\n", "EX 0 2 3 0 1 0\n", 30, false},
    // loads on the new wire
    {"loaded_new_part", DIPOLE_LOW PARASITE "GE 0\n", "", DIPOLE_HIGH "GE 0\n", DIPOLE_LOW PARASITE DIPOLE_HIGH "GE 0\n",
     "", "LD 0 2 0 0 40 1e-6\nEX 0 1 5 0 1 0\n", 30, false},
    // new patches, not touching the stored wires
    {"new_patches", DIPOLE_LOW "GW 3 11 0.12 0 0.05 0.12 0 0.5 0.001\nGE 0\n", "", PLATE "GE 0\n",
     DIPOLE_LOW "GW 3 11 0.12 0 0.05 0.12 0 0.5 0.001\n" PLATE "GE 0\n", "", "EX 0 1 5 0 1 0\n", 21, true},
    // over a perfect ground, both wires joined to the ground and each other
    {"perfect_ground", "GW 1 8 0 0 0 0 0 0.2 0.001\nGE 1\n", "GN 1\n", "GW 2 6 0 0 0.2 0.1 0 0.3 0.001\nGE 1\n",
     "GW 1 8 0 0 0 0 0 0.2 0.001\nGW 2 6 0 0 0.2 0.1 0 0.3 0.001\nGE 1\n", "GN 1\n", "EX 0 1 1 0 1 0\n", 14, false},
    // a new wire ends on an old patch: the patch is replaced by four new ones
    {"wire_joined_to_old_patch", PLATE "GE 0\n", "", "GW 2 8 0.05 0.05 0 0.05 0.05 0.3 0.001\nGE 0\n",
     PLATE "GW 2 8 0.05 0.05 0 0.05 0.05 0.3 0.001\nGE 0\n", "", "EX 0 2 4 0 1 0\n", 8, false, 0, 0,
     " N.G.F. - NUMBER OF NEW UNKNOWNS IS  18"},
    // an old wire ends on a new patch
    {"old_wire_on_new_patch", "GW 2 8 0.05 0.05 0 0.05 0.05 0.3 0.001\nGE 0\n", "", PLATE "GE 0\n",
     "GW 2 8 0.05 0.05 0 0.05 0.05 0.3 0.001\n" PLATE "GE 0\n", "", "EX 0 2 4 0 1 0\n", 8, false, 0, 0,
     " N.G.F. - NUMBER OF NEW UNKNOWNS IS  39"},
    // the new blocks on scratch files: 21 stored unknowns (441 places), 10
    // new ones; D' in memory, then D' out of core as well
    {"new_blocks_on_files", DIPOLE_LOW PARASITE "GE 0\n", "", DIPOLE_HIGH "GE 0\n",
     DIPOLE_LOW PARASITE DIPOLE_HIGH "GE 0\n", "", "EX 0 1 5 0 1 0\n", 30, false, 0, 741 * 16,
     " B BY COLUMNS, C AND D BY ROWS -  NO. BLOCKS =  2    R/C PER BLOCK =  5    R/C IN LAST BLOCK =  5"},
    {"reduced_matrix_on_files", DIPOLE_LOW "GW 3 11 0.12 0 0.05 0.12 0 0.5 0.001\nGE 0\n", "", PLATE "GE 0\n",
     DIPOLE_LOW "GW 3 11 0.12 0 0.05 0.12 0 0.5 0.001\n" PLATE "GE 0\n", "", "EX 0 1 5 0 1 0\n", 21, true, 0,
     1141 * 16, " FILE STORAGE FOR NEW MATRIX SECTIONS -  ICASX = 4"},
    {"new_blocks_short_last", DIPOLE_LOW "GW 3 11 0.12 0 0.05 0.12 0 0.5 0.001\nGE 0\n", "", PLATE "GE 0\n",
     DIPOLE_LOW "GW 3 11 0.12 0 0.05 0.12 0 0.5 0.001\n" PLATE "GE 0\n", "", "EX 0 1 5 0 1 0\n", 21, true, 0,
     1941 * 16, " B BY COLUMNS, C AND D BY ROWS -  NO. BLOCKS =  2    R/C PER BLOCK = 20    R/C IN LAST BLOCK = 12"},
    // the stored matrix itself on scratch files (half the store is kept
    // for the later solution): the new blocks in memory, or on files too
    {"stored_matrix_on_files", DIPOLE_LOW PARASITE "GE 0\n", "", DIPOLE_HIGH "GE 0\n",
     DIPOLE_LOW PARASITE DIPOLE_HIGH "GE 0\n", "", "EX 0 1 5 0 1 0\n", 30, false, 600 * 16, 600 * 16,
     " FILE STORAGE FOR NEW MATRIX SECTIONS -  ICASX = 2"},
    {"stored_and_new_on_files", DIPOLE_LOW PARASITE "GE 0\n", "", DIPOLE_HIGH "GE 0\n",
     DIPOLE_LOW PARASITE DIPOLE_HIGH "GE 0\n", "", "EX 0 1 5 0 1 0\n", 30, false, 600 * 16, 450 * 16,
     " B FILLED BY ROWS -               NO. BLOCKS =  1   ROWS PER BLOCK = 21   ROWS IN LAST BLOCK = 21"},
    // large enough (300 stored, 62 new unknowns) for the reduced matrix to be
    // formed in parallel: a mast of three wires and two new wires joined to it
    {"larger_structure", "GW 1 100 0 0 0 0 0 5 0.01\nGM 1 2 0 0 0 0.4 0 0 0\nGE 0\n", "",
     "GW 4 31 0 0 5 0 1.5 6 0.005\nGW 5 31 0.4 0 5 0.4 -1.5 6 0.005\nGE 0\n",
     "GW 1 100 0 0 0 0 0 5 0.01\nGM 1 2 0 0 0 0.4 0 0 0\nGW 4 31 0 0 5 0 1.5 6 0.005\n"
     "GW 5 31 0.4 0 5 0.4 -1.5 6 0.005\nGE 0\n",
     "", "EX 0 1 20 0 1 0\nEX 0 5 10 0 0.5 0.5\n", 362, false, 0, 0, " N.G.F. - NUMBER OF NEW UNKNOWNS IS  64"},
    // a symmetric stored part (four rotated spokes) and a new wire touching
    // none of them
    {"symmetric_stored_part", SPOKES "GR 10 4\nGE 0\n", "", "GW 5 7 0 0 -0.2 0 0 0.05 0.001\nGE 0\n",
     SPOKES "GM 10 3 0 0 90 0 0 0 0\nGW 5 7 0 0 -0.2 0 0 0.05 0.001\nGE 0\n", "", "EX 0 1 2 0 1 0\nEX 0 5 4 0 1 0\n",
     27, false},
    // the same with the stored mode matrices on files: one at a time in
    // memory, or themselves in blocks
    {"symmetric_stored_on_files", SPOKES "GR 10 4\nGE 0\n", "", "GW 5 7 0 0 -0.2 0 0 0.05 0.001\nGE 0\n",
     SPOKES "GM 10 3 0 0 90 0 0 0 0\nGW 5 7 0 0 -0.2 0 0 0.05 0.001\nGE 0\n", "", "EX 0 1 2 0 1 0\nEX 0 5 4 0 1 0\n",
     27, false, 100 * 16, 340 * 16, "CORE STORAGE =     25 COMPLEX NUMBERS,  CASE 4"},
    {"symmetric_stored_in_blocks", SPOKES "GR 10 4\nGE 0\n", "", "GW 5 7 0 0 -0.2 0 0 0.05 0.001\nGE 0\n",
     SPOKES "GM 10 3 0 0 90 0 0 0 0\nGW 5 7 0 0 -0.2 0 0 0.05 0.001\nGE 0\n", "", "EX 0 1 2 0 1 0\nEX 0 5 4 0 1 0\n",
     27, false, 40 * 16, 0, "CORE STORAGE =     20 COMPLEX NUMBERS,  CASE 5"},
};

class NgfSplit : public ::testing::TestWithParam<Split> {};

TEST_P(NgfSplit, SameCurrentsAsTheWholeStructure) {
    const Split& c = GetParam();
    InDirectory here(c.name);
    const std::string control = std::string(c.source) + "XQ\nEN\n";
    const Result store = run_deck(head("STORED PART") + c.old + "FR 0 1 0 0 299.8\n" + c.before + "WG\nEN\n",
                                  c.storeMemory);
    ASSERT_EQ(store.status, 0) << store.console << store.report;
    ASSERT_NE(store.report.find(" ****NUMERICAL GREEN'S FUNCTION FILE ON TAPE 20****,"), std::string::npos)
        << store.report;
    ASSERT_TRUE(fs::exists("NGF2D.ZUV"));

    const Result ngf = run_deck(head("NEW PART") + "GF\n" + c.added + control, c.useMemory);
    ASSERT_EQ(ngf.status, 0) << ngf.console << ngf.report;
    EXPECT_NE(ngf.report.find(c.storage), std::string::npos) << ngf.report;
    const Result whole = run_deck(head("WHOLE") + c.whole + "FR 0 1 0 0 299.8\n" + c.ground + control);
    ASSERT_EQ(whole.status, 0) << whole.console << whole.report;

    if (c.patches) expect_same(zuv::test::current_values(whole.report), zuv::test::current_values(ngf.report));
    else expect_same(segment_currents(whole.report, c.nseg), segment_currents(ngf.report, c.nseg));
    const auto a = zuv::test::input_parameters(whole.report), b = zuv::test::input_parameters(ngf.report);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(std::abs(a[k].z - b[k].z), 0.0, 1e-3 * std::abs(a[k].z));
}

INSTANTIATE_TEST_SUITE_P(Decks, NgfSplit, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);) v.push_back(l);
    return v;
}

std::string pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// The stored structure: comments, wires and patches, loads, a perfect
// ground and a frequency of 150 MHz, all of which the reading deck gets
// from the file alone.
const char* const kStoring =
    "CM MAST SECTION A, STORED FOR LATER RUNS\nCM Second comment line\nCE\nSZ 60 20\n"
    "GW 1 7 0.013 -0.021 0.05 0.31 0.17 0.43 0.004\nGW 2 5 -0.2 0.1 0.1 -0.2 0.1 0.6 0.002\n"
    "SP 0 0 0.4 0.4 0.3 30 45 0.01\nGE 0\nFR 0 1 0 0 150\nGN 1\nLD 0 2 0 0 25 1e-6\nWG\nEN\n";

TEST(NgfFile, WriteThenReadRestoresTheStructureAndItsSettings) {
    InDirectory here("roundtrip");
    const Result store = run_deck(kStoring);
    ASSERT_EQ(store.status, 0) << store.report;
    const Result r = run_deck("CM READER\nCE\nSZ 60 20\nGF 1\nGE 0\nEX 0 1 4 0 1 0\nXQ\nEN\n");
    ASSERT_EQ(r.status, 0) << r.console << r.report;
    const std::vector<std::string> l = lines_of(r.report);

    // The summary box, line by line as its layouts give it.
    const std::string stars = "     " + std::string(50, '*') + std::string(34, '*');
    const std::string empty = "     **" + std::string(80, ' ') + "**";
    const std::vector<std::string> box = {
        stars,
        stars,
        empty,
        "     ** NUMERICAL GREEN'S FUNCTION" + std::string(53, ' ') + "**",
        "     ** NO. SEGMENTS =  12          NO. PATCHES =   1" + std::string(34, ' ') + "**",
        // 12 + 2 unknowns in memory: 14 x 14 places, storage case 1
        "     ** N.G.F. MATRIX -  CORE STORAGE =    196 COMPLEX NUMBERS,  CASE 1" + std::string(16, ' ') + "**",
        "     ** FREQUENCY = 1.50000E+02 MHZ." + std::string(51, ' ') + "**",
        "     ** PERFECT GROUND" + std::string(65, ' ') + "**",
        empty,
        // columns 3 to 78 of the comment cards, the blank after the mnemonic included
        "     ** " + pad(" MAST SECTION A, STORED FOR LATER RUNS", 76) + " **",
        "     ** " + pad(" Second comment line", 76) + " **",
        "     ** " + pad("", 76) + " **",  // the CE card's text is the third comment line
        empty,
        stars,
        stars,
    };
    std::size_t at = 0;
    while (at < l.size() && l[at] != stars) ++at;
    ASSERT_LT(at + box.size(), l.size()) << r.report;
    for (std::size_t k = 0; k < box.size(); ++k) EXPECT_EQ(l[at + k], box[k]) << "box line " << k;

    // The segment ends, in metres, as the GW cards gave them: through the
    // stored centre, length and single-precision z cosine, to about 1e-7
    // of the segment length.
    std::size_t t = 0;
    while (t < l.size() && l[t].find("COORDINATES OF SEGMENT ENDS") == std::string::npos) ++t;
    ASSERT_LT(t + 3 + 12, l.size());
    const double a1[3] = {0.013, -0.021, 0.05}, b1[3] = {0.31, 0.17, 0.43};
    for (int i = 1; i <= 7; ++i) {
        std::istringstream s(l[t + 3 + i]);
        int n;
        double e[6];
        s >> n >> e[0] >> e[1] >> e[2] >> e[3] >> e[4] >> e[5];
        ASSERT_EQ(n, i);
        for (int c = 0; c < 3; ++c) {
            const double want1 = a1[c] + (b1[c] - a1[c]) * (i - 1) / 7.0, want2 = a1[c] + (b1[c] - a1[c]) * i / 7.0;
            EXPECT_NEAR(e[c], want1, 2e-7) << "segment " << i;
            EXPECT_NEAR(e[3 + c], want2, 2e-7) << "segment " << i;
        }
    }

    // Frequency, ground and loads come from the file.
    EXPECT_NE(r.report.find("FREQUENCY= 1.5000E+02 MHZ"), std::string::npos);
    EXPECT_NE(r.report.find("PERFECT GROUND"), std::string::npos);
    EXPECT_NE(r.report.find(" LOADING ONLY IN N.G.F. SECTION"), std::string::npos);
    // The segmentation table of the stored segments is the one of the
    // storing run (coordinates in metres).
    auto seg_table = [](const std::vector<std::string>& v) {
        std::vector<std::string> rows;
        std::size_t k = 0;
        while (k < v.size() && v[k].find("SEGMENTATION DATA") == std::string::npos) ++k;
        for (k += 6; k < v.size() && rows.size() < 12; ++k) rows.push_back(v[k].substr(0, 60));
        return rows;
    };
    EXPECT_EQ(seg_table(l), seg_table(lines_of(store.report)));
}

// Damaged, foreign and missing NGF files end the run with their message
// before anything of them is used.
TEST(NgfFile, DamagedFilesAreRefused) {
    InDirectory here("damaged");
    ASSERT_EQ(run_deck(kStoring).status, 0);
    std::string good;
    {
        std::ifstream f("NGF2D.ZUV", std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(f), {});
    }
    ASSERT_GT(good.size(), 200u);
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    std::string bigCount = good;
    bigCount[4] = '\x7f';  // the header's segment count made huge: record 2 cannot hold it
    std::string badMarker = good;
    badMarker[good.size() - 1] ^= 0x55;  // the length after the last record no longer matches
    const Case cases[] = {
        {"inside the header", good.substr(0, 50), "RECORD 1 IS CUT OFF OR NOT FRAMED AS AN N.G.F. RECORD"},
        {"after the header", good.substr(0, 96), "THE FILE ENDS BEFORE RECORD 2 (TRUNCATED)"},
        {"inside the matrix", good.substr(0, good.size() - 100), "IS CUT OFF OR NOT FRAMED AS AN N.G.F. RECORD"},
        {"empty", "", "THE FILE ENDS BEFORE RECORD 1 (TRUNCATED)"},
        {"a card deck", "CM THIS IS A DECK\nCE\nSZ 10 0\n", "NOT FRAMED AS AN N.G.F. RECORD"},
        {"counts", bigCount, "DOES NOT FIT THE TABLES OF THE SZ CARD"},
        {"last marker", badMarker, "IS CUT OFF OR NOT FRAMED AS AN N.G.F. RECORD"},
    };
    for (const Case& c : cases) {
        {
            std::ofstream f("NGF2D.ZUV", std::ios::binary | std::ios::trunc);
            f << c.bytes;
        }
        const Result r = run_deck("CM READER\nCE\nSZ 60 20\nGF 1\nGE 0\nEX 0 1 4 0 1 0\nXQ\nEN\n");
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_NE(r.report.find(" ERROR - N.G.F. FILE NGF2D.ZUV: "), std::string::npos) << c.name << r.report;
        EXPECT_NE(r.report.find(c.message), std::string::npos) << c.name << "\n" << r.report;
        EXPECT_EQ(r.report.find("NUMERICAL GREEN'S FUNCTION"), std::string::npos) << c.name;
    }
    std::filesystem::remove("NGF2D.ZUV");
    const Result r = run_deck("CM READER\nCE\nSZ 60 20\nGF 1\nGE 0\nEN\n");
    EXPECT_NE(r.report.find("THE FILE CANNOT BE OPENED"), std::string::npos);
}

// With an NGF file in use the frequency and ground are the stored ones,
// and a second NGF file cannot be written.
TEST(NgfFile, CardsRefusedWithAnNgfFileInUse) {
    InDirectory here("refused");
    ASSERT_EQ(run_deck(kStoring).status, 0);
    const struct {
        const char* card;
        const char* message;
    } cases[] = {
        {"FR 0 1 0 0 100\n", " ERROR - FR CARD IS NOT ALLOWED WITH N.G.F."},
        {"GN -1\n", " ERROR - GN CARD IS NOT ALLOWED WITH N.G.F."},
        {"WG\n", " ERROR - N.G.F. IN USE.  CANNOT WRITE NEW N.G.F."},
    };
    for (const auto& c : cases) {
        const Result r = run_deck(std::string("CM READER\nCE\nSZ 60 20\nGF\nGE 0\n") + c.card + "EN\n");
        EXPECT_EQ(r.status, 1) << c.card;
        EXPECT_NE(r.report.find(c.message), std::string::npos) << c.card << r.report;
    }
}

// WG replaces an earlier NGF file, but never a file of that name that is
// not one.
TEST(NgfFile, WgReplacesOnlyAnNgfFile) {
    InDirectory here("replace");
    {
        std::ofstream f("NGF2D.ZUV");
        f << "notes the user keeps under this name\n";
    }
    const Result r = run_deck(kStoring);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.report.find("A FILE OF THAT NAME EXISTS AND IS NOT AN N.G.F. FILE; IT IS LEFT AS IT IS"),
              std::string::npos)
        << r.report;
    {
        std::ifstream f("NGF2D.ZUV");
        std::string s;
        std::getline(f, s);
        EXPECT_EQ(s, "notes the user keeps under this name");
    }
    std::filesystem::remove("NGF2D.ZUV");
    ASSERT_EQ(run_deck(kStoring).status, 0);
    // a second storing run with another structure replaces the file
    ASSERT_EQ(run_deck("CM OTHER\nCE\nSZ 60 20\nGW 1 9 0 0 0 0 0 0.5 0.001\nGE 0\nWG\nEN\n").status, 0);
    const Result g = run_deck("CM READER\nCE\nSZ 60 20\nGF\nGE 0\nEN\n");
    EXPECT_NE(g.report.find("** NO. SEGMENTS =   9          NO. PATCHES =   0"), std::string::npos) << g.report;
    int others = 0;
    for (const auto& e : fs::directory_iterator(".")) others += e.path().filename() != "NGF2D.ZUV";
    EXPECT_EQ(others, 0) << "no temporary file left";
}

// A store too small for even one row or column of the new blocks: the
// storage error with the sizes, and no fill.
TEST(NgfFile, StoreTooSmallForTheNewBlocks) {
    InDirectory here("small");
    ASSERT_EQ(run_deck(head("STORED") + DIPOLE_LOW PARASITE "GE 0\nFR 0 1 0 0 299.8\nWG\nEN\n").status, 0);
    // 21 stored unknowns in 441 places, 10 new ones, 40 places left
    const Result r = run_deck(head("NEW") + "GF\n" DIPOLE_HIGH "GE 0\nEX 0 1 5 0 1 0\nXQ\nEN\n", 481 * 16);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.report.find(" ERROR - INSUFFICIENT STORAGE FOR INTERACTION MATRICIES  IRESRV,IMAT,NEQ,NEQ2 =  481  441   21   10"),
              std::string::npos)
        << r.report;
    EXPECT_EQ(r.report.find("MATRIX TIMING"), std::string::npos);
}

// The NGF solution gives the same report, timing lines apart, with one
// thread and with several, for every split above: the new blocks are filled
// over the threads (wires and patches, joined segments and replaced patches,
// loads), the stored part in memory and on files, the new blocks in memory
// and out of core.
TEST(NgfFile, SameReportWithOneAndManyThreads) {
    auto without_timing = [](const std::string& report) {
        std::string out;
        for (const std::string& l : lines_of(report))
            if (l.find("FILL=") == std::string::npos && l.find("RUN TIME =") == std::string::npos &&
                l.find("CP TIME TAKEN") == std::string::npos)
                out += l + "\n";
        return out;
    };
    for (const Split& split : kSplits) {
        const Split* c = &split;
        const std::string name = c->name;
        InDirectory here("threads_" + name);
        ASSERT_EQ(run_deck(head("STORED PART") + c->old + "FR 0 1 0 0 299.8\n" + c->before + "WG\nEN\n", c->storeMemory)
                      .status,
                  0);
        const std::string deck = head("NEW PART") + "GF\n" + c->added + c->source + "XQ\nEN\n";
        const int saved = omp_get_max_threads();
        omp_set_num_threads(1);
        const Result one = run_deck(deck, c->useMemory);
        omp_set_num_threads(std::max(4, saved));
        const Result many = run_deck(deck, c->useMemory);
        omp_set_num_threads(saved);
        ASSERT_EQ(one.status, 0) << name << one.report;
        EXPECT_EQ(without_timing(one.report), without_timing(many.report)) << name;
    }
}

}  // namespace
