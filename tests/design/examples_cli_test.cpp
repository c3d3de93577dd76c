// The two design examples, run by the program as the README runs them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Sandbox {
    fs::path dir = fs::temp_directory_path() /
                   ("zuv_design_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    Sandbox() {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Sandbox() { fs::remove_all(dir); }
    int run(const std::string& args) const {
        const std::string cmd = "cd '" + dir.string() + "' && '" ZUV_BINARY "' " + args +
                                " > console.txt 2> errors.txt";
        const int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
};

const std::string kExamples = std::string(ZUV_SOURCE_DIR) + "/examples/";

std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::istringstream l(line);
        for (std::string c; std::getline(l, c, ',');) cells.push_back(c);
        rows.push_back(cells);
    }
    return rows;
}

// Drooping the radials of a ground-plane vertical raises its feed
// resistance: from about 20 ohms with flat radials (a quarter-wave monopole
// over a small ground plane) toward the 36 ohms of a monopole over perfect
// ground and on toward a half-wave dipole's 73 as they hang down.
TEST(DesignExamples, VerticalDroopSweepRaisesTheFeedResistance) {
    Sandbox box;
    ASSERT_EQ(box.run("--sweep DROOP=0:60:7 --plot droop '" + kExamples + "vertical_droop.deck' droop.csv"), 0)
        << slurp(box.dir / "errors.txt");
    const auto rows = csv_rows(slurp(box.dir / "droop.csv"));
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0][0], "DROOP");
    EXPECT_EQ(rows[0][2], "R_OHMS");
    double last = 0.0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const double r = std::stod(rows[i][2]);
        EXPECT_GT(r, last) << "droop " << rows[i][0];
        last = r;
    }
    EXPECT_LT(std::stod(rows[1][2]), 25.0);
    EXPECT_GT(std::stod(rows[7][2]), 50.0);
    for (const char* svg : {"sweep_swr.svg", "sweep_gain.svg", "sweep_impedance.svg"})
        EXPECT_NE(slurp(box.dir / "droop" / svg).find("<svg"), std::string::npos) << svg;
}

// A grid sweep of a deck of three frequencies draws its curves at the first
// one, and its pictures say so: an SWR curve with no frequency named would
// pass for the band's.
TEST(DesignExamples, GridSweepPicturesNameTheirFrequency) {
    Sandbox box;
    ASSERT_EQ(box.run("--sweep HD=0.22:0.26:2 --sweep SR=0.15:0.25:2 --plot grid '" + kExamples +
                      "yagi_design.deck' grid.csv"),
              0)
        << slurp(box.dir / "errors.txt");
    for (const char* svg : {"sweep_swr.svg", "sweep_gain.svg", "sweep_impedance.svg"})
        EXPECT_NE(slurp(box.dir / "grid" / svg).find("against HD at 295 MHz"), std::string::npos) << svg;
}

// The optimised Yagi: the limits hold at every frequency of the band, and
// the deck written runs alone to the same report.
TEST(DesignExamples, OptimisedYagiDeckReproducesItsReport) {
    Sandbox box;
    ASSERT_EQ(box.run("--optimise '" + kExamples + "yagi_design.goals' '" + kExamples + "yagi_design.deck' yagi.out"),
              0)
        << slurp(box.dir / "errors.txt");
    const std::string console = slurp(box.dir / "console.txt");
    EXPECT_NE(console.find("best deck written to yagi.best.deck"), std::string::npos) << console;
    EXPECT_EQ(console.find("LIMITS NOT MET"), std::string::npos) << console;
    ASSERT_EQ(box.run("-q yagi.best.deck again.out"), 0) << slurp(box.dir / "errors.txt");
    const std::regex times("[^\\n]*(SEC\\.|RUN TIME =)[^\\n]*");
    EXPECT_EQ(std::regex_replace(slurp(box.dir / "yagi.out"), times, ""),
              std::regex_replace(slurp(box.dir / "again.out"), times, ""));
    // the summary: three frequencies, SWR at most 2 at each
    const std::regex row(" +(29[5-9]|30[0-5]) +[-0-9.e+]+ +[-0-9.e+]+ +([0-9.]+) +([-0-9.]+) .*");
    int rows = 0;
    std::istringstream in(console);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_match(l, m, row)) continue;
        ++rows;
        EXPECT_LE(std::stod(m[2]), 2.0 + 1e-3) << l;
        EXPECT_GT(std::stod(m[3]), 7.5) << l;  // dBi, forward
    }
    EXPECT_EQ(rows, 3) << console;
}

// Neither the sweep table nor the best deck may take the place of a file
// the run reads: the deck, the goal file, the report.
TEST(DesignExamples, NothingReplacesAFileOfTheRun) {
    Sandbox box;
    const std::string deck = slurp(kExamples + "vertical_droop.deck");
    std::ofstream(box.dir / "v.deck") << deck;
    std::ofstream(box.dir / "g.goals") << "vary DROOP 0 60\ntarget R 50\nbest v.deck\n";
    const char* const commands[] = {"--sweep DROOP=0:60:2 v.deck v.deck", "--optimise g.goals v.deck out.txt",
                                    "--sweep DROOP=0:60:2 --plot . v.deck sweep_swr.svg"};
    for (const char* c : commands) {
        EXPECT_EQ(box.run(c), 74) << c;
        EXPECT_NE(slurp(box.dir / "errors.txt").find("will not replace"), std::string::npos) << c;
        EXPECT_EQ(slurp(box.dir / "v.deck"), deck) << c;
    }
}

}  // namespace
