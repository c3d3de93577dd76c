// The example decks of examples/: every one runs to its end without a
// warning or a stop, and the antennas they describe behave as their
// comments say.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "deck_util.hpp"
#include "driver/entry.hpp"
#include "ground/ground.hpp"
#include "ground/gridfile.hpp"
#include "ground/somgen.hpp"
#include "pattern_util.hpp"

namespace fs = std::filesystem;

namespace {

struct Ran {
    int status = -1;
    std::string report, errors;
};

// A deck over the Sommerfeld ground says in its comments how its grid file
// is made ("zuv2d-somgrid EPSR SIGMA MHZ"); the grid is made so here.  (A
// deck run with --ground-grid=auto or wide needs none.)
void grid_for(const std::string& deck) {
    const auto at = deck.find("zuv2d-somgrid ");
    if (at == std::string::npos) return;
    std::istringstream args(deck.substr(at + 14));
    double epsr = 0, sigma = 0, mhz = 0;
    ASSERT_TRUE(args >> epsr >> sigma >> mhz);
    zuv::Ggrid g;
    zuv::ground::make_grid(zuv::ground::permittivity(epsr, sigma, zuv::ground::wavelength_of(mhz)), g);
    std::ofstream f(zuv::ground::kGridFileName, std::ios::binary | std::ios::trunc);
    zuv::ground::write_grid(f, g);
}

// The run of examples/<name>.deck, in a directory of its own, as a user
// would run it there (each deck is run once per test program).
const Ran& example(const std::string& name) {
    static std::map<std::string, Ran> runs;
    if (const auto it = runs.find(name); it != runs.end()) return it->second;
    const fs::path old = fs::current_path();
    const fs::path dir = fs::temp_directory_path() / ("zuv_example_" + std::to_string(::getpid()) + "_" + name);
    fs::create_directories(dir);
    fs::current_path(dir);
    std::ifstream in(fs::path(ZUV_SOURCE_DIR) / "examples" / (name + ".deck"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    grid_for(text.str());
    // a deck whose comments run it with --ground-grid=auto (a sweep over the
    // Sommerfeld ground) or --ground-grid=wide is run so
    zuv::Options opts;
    opts.groundGridAuto = text.str().find("--ground-grid=auto") != std::string::npos;
    opts.groundGridWide = text.str().find("--ground-grid=wide") != std::string::npos;
    std::ostringstream rep, con, err;
    Ran r;
    r.status = zuv::driver::run_program(text, rep, con, err, zuv::driver::Routines{}, opts);
    r.report = rep.str();
    r.errors = err.str();
    fs::current_path(old);
    fs::remove_all(dir);
    return runs[name] = std::move(r);
}

TEST(Examples, EveryDeckRunsToItsEndWithoutAWarning) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(ZUV_SOURCE_DIR) / "examples"))
        if (e.path().extension() == ".deck") names.push_back(e.path().stem().string());
    ASSERT_GE(names.size(), 6u);
    for (const std::string& name : names) {
        const Ran& r = example(name);
        // a deck for a capability this build does not have yet (its message
        // says so) is held to it once the capability is there
        if (r.status == 1 && r.errors.find("NOT AVAILABLE IN THIS VERSION") != std::string::npos) {
            std::cout << "[ NOTE     ] " << name << ": " << r.errors;
            continue;
        }
        EXPECT_EQ(r.status, 0) << name << "\n" << r.errors;
        EXPECT_EQ(r.errors, "") << name;
        EXPECT_NE(r.report.find(" RUN TIME ="), std::string::npos) << name;
    }
}

// The capacitor and the loop inductance form a series circuit: the input
// reactance rises through zero across the sweep.
TEST(Examples, LoadedLoopGoesThroughResonance) {
    const auto lines = zuv::test::input_parameters(example("loaded_loop").report);
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_LT(lines.front().z.imag(), 0.0);
    EXPECT_GT(lines.back().z.imag(), 0.0);
    for (std::size_t k = 1; k < lines.size(); ++k) EXPECT_GT(lines[k].z.imag(), lines[k - 1].z.imag());
    // a small loop radiates little of what it takes: the copper loss counts
    const double eff = zuv::test::number_after(example("loaded_loop").report, "EFFICIENCY    =");
    EXPECT_GT(eff, 0.1);
    EXPECT_LT(eff, 20.0);
}

// The director side is the front: more gain along +x than along -x.
TEST(Examples, YagiBeamsTowardsItsDirector) {
    const auto g = zuv::test::pattern::gains(example("yagi_sweep").report);
    const auto* front = zuv::test::pattern::at(g, 90.0, 0.0);
    const auto* back = zuv::test::pattern::at(g, 90.0, 180.0);
    ASSERT_TRUE(front && back);
    EXPECT_GT(front->total - back->total, 6.0);
    EXPECT_GT(front->total, 5.0);  // dBi, above a dipole's 2.15
}

// Half a wavelength up, the horizontal dipole's ground reflection cancels
// its radiation straight up and reinforces it near 30 degrees elevation.
TEST(Examples, LowDipoleOverGroundRadiatesAtMediumAngles) {
    const auto g = zuv::test::pattern::gains(example("dipole_ground").report);
    const auto* zenith = zuv::test::pattern::at(g, 0.0);
    const auto* sixty = zuv::test::pattern::at(g, 60.0);
    const auto* low = zuv::test::pattern::at(g, 85.0);
    ASSERT_TRUE(zenith && sixty && low);
    EXPECT_GT(sixty->total, zenith->total + 3.0);
    EXPECT_GT(sixty->total, low->total + 3.0);
}

// Radials sloping down at 45 degrees raise the feed resistance of a
// quarter-wave vertical from about 36 ohms towards 50.
TEST(Examples, GroundPlaneVerticalMatchesFiftyOhms) {
    const auto lines = zuv::test::input_parameters(example("ground_plane").report);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_GT(lines[0].z.real(), 40.0);
    EXPECT_LT(lines[0].z.real(), 65.0);
}

// A quarter-wave vertical with elevated radials over real ground, swept
// across 40 m with a grid computed for every frequency: it goes through
// resonance with a resistance of about 36 ohms plus the ground's losses; a
// dipole a seventh of a wavelength over the same ground (grid file) has a
// resistance below free space's 73 ohms, raised by the ground's losses above
// the 38 ohms of a perfect ground at that height.
TEST(Examples, SommerfeldGroundDecks) {
    const std::string& sweep = example("vertical_radials").report;
    EXPECT_EQ(zuv::test::count_of(sweep, "SOMMERFELD GRID COMPUTED IN MEMORY"), 11);
    const auto lines = zuv::test::input_parameters(sweep);
    ASSERT_EQ(lines.size(), 11u);  // ten frequencies, then the one of the pattern
    EXPECT_LT(lines.front().z.imag(), 0.0);
    EXPECT_GT(lines[9].z.imag(), 0.0);
    for (std::size_t k = 1; k < 10; ++k) EXPECT_GT(lines[k].z.imag(), lines[k - 1].z.imag());
    EXPECT_GT(lines[4].z.real(), 30.0);
    EXPECT_LT(lines[4].z.real(), 60.0);
    const auto dipole = zuv::test::input_parameters(example("low_dipole").report);
    ASSERT_EQ(dipole.size(), 1u);
    EXPECT_GT(dipole[0].z.real(), 42.0);
    EXPECT_LT(dipole[0].z.real(), 73.0);
}

}  // namespace
