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

struct Result {
    std::string report, console;
    int status;
};

Result run_deck(const std::string& deck, unsigned long long memory = 0) {
    std::istringstream in(deck);
    std::ostringstream out, con;
    zuv::Options o;
    o.matrix_memory = memory;
    Result r;
    r.status = zuv::driver::run_program(in, out, con, o);
    r.report = out.str();
    r.console = con.str();
    return r;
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

std::string head(const std::string& title, int sz = 150, int szpat = 40) {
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
