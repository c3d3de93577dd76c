// The pictures of real runs (--plot): the drawn numbers against the report
// of the same run, the cuts taken from a pattern grid, the files and their
// failures, and the pictures as a browser shows them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "decks/deck_util.hpp"
#include "decks/pattern_util.hpp"
#include "driver/entry.hpp"
#include "output/plot_files.hpp"
#include "svg_util.hpp"
#include "testutil.hpp"

namespace zuv::output {
namespace {

namespace fs = std::filesystem;
using test::path_points;
using test::untimed;
using test::XmlDoc;

constexpr double kPi = 3.14159265358979323846;

using Ran = test::RecordedRun;

Ran run(const std::string& deck) { return test::run_deck_recorded(deck); }

const Picture* find(const std::vector<Picture>& pics, const std::string& name) {
    for (const Picture& p : pics)
        if (p.name == name) return &p;
    return nullptr;
}

// A dipole swept over five frequencies, then a pattern at 300 MHz again: the
// 300 MHz record appears twice and the sweep must draw it once.
const std::string kSweep =
    "CM dipole sweep\n"
    "CE\n"
    "SZ 40 0\n"
    "GW 1 21 0 0 -0.25 0 0 0.25 0.001\n"
    "GE 0\n"
    "FR 0 5 0 0 280 10\n"
    "EX 0 1 11 0 1.0 0.0\n"
    "XQ\n"
    "FR 0 1 0 0 300\n"
    "RP 0 37 1 1000 0 0 5 0\n"
    "EN\n";

TEST(PlotFiles, SweepPicturesDrawTheReportedImpedances) {
    const Ran r = run(kSweep);
    ASSERT_EQ(r.status, 0) << r.report;
    const auto lines = test::input_parameters(r.report);
    ASSERT_EQ(lines.size(), 6u);  // five of the sweep, 300 MHz again
    const std::vector<Picture> pics = pictures(r.res, 50.0);

    // Smith chart: every point at Gamma = (Z - 50) / (Z + 50) of the report.
    const Picture* smith = find(pics, "smith.svg");
    ASSERT_NE(smith, nullptr);
    const XmlDoc doc(smith->svg);
    ASSERT_TRUE(doc.ok());
    const double cx = doc.number("//s:circle[@class='axis unit-circle']/@cx");
    const double cy = doc.number("//s:circle[@class='axis unit-circle']/@cy");
    const double R = doc.number("//s:circle[@class='axis unit-circle']/@r");
    const auto pts = path_points(doc.one("//s:path[@class='curve']/@d"));
    ASSERT_EQ(pts.size(), 5u) << "the repeated frequency is drawn once";
    for (std::size_t k = 0; k < 5; ++k) {
        const std::complex<double> g = (lines[k].z - 50.0) / (lines[k].z + 50.0);
        EXPECT_NEAR((pts[k].first - cx) / R, g.real(), 1e-4) << k;
        EXPECT_NEAR((cy - pts[k].second) / R, g.imag(), 1e-4) << k;
    }

    // SWR chart: the curve is linear in (1 + |G|) / (1 - |G|) of the report.
    const Picture* swr = find(pics, "swr.svg");
    ASSERT_NE(swr, nullptr);
    const XmlDoc sdoc(swr->svg);
    const auto s = path_points(sdoc.one("//s:path[@class='curve']/@d"));
    ASSERT_EQ(s.size(), 5u);
    auto vswr = [&](std::size_t k) {
        const double g = std::abs((lines[k].z - 50.0) / (lines[k].z + 50.0));
        return (1 + g) / (1 - g);
    };
    const double a = (s[4].second - s[0].second) / (vswr(4) - vswr(0));
    for (std::size_t k = 1; k < 4; ++k) EXPECT_NEAR(s[k].second - s[0].second, a * (vswr(k) - vswr(0)), 0.05) << k;
    // The frequencies run from left to right.
    for (std::size_t k = 1; k < 5; ++k) EXPECT_GT(s[k].first, s[k - 1].first);

    EXPECT_NE(find(pics, "impedance.svg"), nullptr);
    const Picture* cut = find(pics, "pattern-1-300MHz-vertical-phi0.svg");
    ASSERT_NE(cut, nullptr);
    // A wire along z radiates E-theta only: its vertical plane is the E-plane.
    EXPECT_EQ(XmlDoc(cut->svg).one("//s:text[@class='subtitle']"), "vertical plane phi = 0\u00b0 (E-plane)");
}

// Two sources in one structure, then a second structure (NX): each source
// has its own sweep, named after its place in the port table, and the
// second structure's names start with "s2-".
TEST(PlotFiles, EverySourceAndStructureHasItsOwnSweep) {
    const std::string dipole2 =
        "CE\n"
        "SZ 40 0\n"
        "GW 1 11 0 0 -0.25 0 0 0.25 0.001\n"
        "GW 2 11 0.3 0 -0.2 0.3 0 0.2 0.001\n"
        "GE 0\n"
        "FR 0 3 0 0 290 10\n"
        "EX 0 1 6 0 1.0 0.0\n"
        "EX 0 2 6 0 0.5 0.0\n"
        "XQ\n"
        "NX\n"
        "CE\n"
        "SZ 40 0\n"
        "GW 1 11 0 0 -0.25 0 0 0.25 0.001\n"
        "GE 0\n"
        "FR 0 2 0 0 295 10\n"
        "EX 0 1 6 0 1.0 0.0\n"
        "XQ\n"
        "EN\n";
    const Ran r = run(dipole2);
    ASSERT_EQ(r.status, 0) << r.report;
    const auto lines = test::input_parameters(r.report);
    ASSERT_EQ(lines.size(), 8u);  // 3 frequencies x 2 sources, then 2 x 1
    const std::vector<Picture> pics = pictures(r.res, 50.0);
    std::set<std::string> names;
    for (const Picture& p : pics) names.insert(p.name);
    const std::set<std::string> expect = {"swr-p1.svg", "impedance-p1.svg", "smith-p1.svg",
                                          "swr-p2.svg", "impedance-p2.svg", "smith-p2.svg",
                                          "s2-swr.svg", "s2-impedance.svg", "s2-smith.svg"};
    EXPECT_EQ(names, expect);
    // Source k of the sweep is the k-th line of each port table.
    struct Check {
        const char* name;
        std::vector<std::size_t> lines;
    } checks[] = {{"smith-p1.svg", {0, 2, 4}}, {"smith-p2.svg", {1, 3, 5}}, {"s2-smith.svg", {6, 7}}};
    for (const Check& c : checks) {
        const XmlDoc doc(find(pics, c.name)->svg);
        const double cx = doc.number("//s:circle[@class='axis unit-circle']/@cx");
        const double cy = doc.number("//s:circle[@class='axis unit-circle']/@cy");
        const double R = doc.number("//s:circle[@class='axis unit-circle']/@r");
        const auto pts = path_points(doc.one("//s:path[@class='curve']/@d"));
        ASSERT_EQ(pts.size(), c.lines.size()) << c.name;
        for (std::size_t k = 0; k < pts.size(); ++k) {
            const std::complex<double> z = lines[c.lines[k]].z, g = (z - 50.0) / (z + 50.0);
            EXPECT_NEAR((pts[k].first - cx) / R, g.real(), 1e-4) << c.name << " " << k;
            EXPECT_NEAR((cy - pts[k].second) / R, g.imag(), 1e-4) << c.name << " " << k;
        }
    }
}

// A source moved between executions: each place gets its own sweep, with
// the frequencies computed there.
TEST(PlotFiles, AMovedSourceGetsASweepOfItsOwn) {
    const Ran r = run(
        "CM source moved\n"
        "CE\n"
        "SZ 40 0\n"
        "GW 1 21 0 0 -0.25 0 0 0.25 0.001\n"
        "GE 0\n"
        "FR 0 2 0 0 280 10\n"
        "EX 0 1 11 0 1.0 0.0\n"
        "XQ\n"
        "FR 0 3 0 0 300 10\n"
        "EX 0 1 5 0 1.0 0.0\n"
        "XQ\n"
        "EN\n");
    ASSERT_EQ(r.status, 0) << r.report;
    const std::vector<Picture> pics = pictures(r.res, 50.0);
    const Picture* p1 = find(pics, "swr-p1.svg");
    const Picture* p2 = find(pics, "swr-p2.svg");
    ASSERT_NE(p1, nullptr);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(path_points(XmlDoc(p1->svg).one("//s:path[@class='curve']/@d")).size(), 2u);
    EXPECT_EQ(path_points(XmlDoc(p2->svg).one("//s:path[@class='curve']/@d")).size(), 3u);
    EXPECT_EQ(XmlDoc(p2->svg).one("/s:svg/s:title"), "SWR, source on tag 1 segment 5");
}

// A wire about 1.5 wavelengths long (0.5 m at 900 MHz), tilted in the x-z
// plane and fed off centre, has one strongest lobe off broadside; the
// pattern covers phi = 0 and 180, so the cut shows the whole x-z plane and
// the lobe has a single place in it.
TEST(PlotFiles, PolarCutHasItsMaximumWhereTheReportHasIt) {
    const Ran r = run(
        "CM long tilted dipole fed off centre\n"
        "CE\n"
        "SZ 40 0\n"
        "GW 1 31 -0.08 0 -0.237 0.08 0 0.237 0.001\n"
        "GE 0\n"
        "FR 0 1 0 0 900\n"
        "EX 0 1 8 0 1.0 0.0\n"
        "RP 0 37 2 1000 0 0 5 180\n"
        "EN\n");
    ASSERT_EQ(r.status, 0) << r.report;
    const auto gains = test::pattern::gains(r.report);
    ASSERT_EQ(gains.size(), 74u);
    const test::pattern::Gain* best = &gains.front();
    int ties = 0;
    for (const auto& g : gains) {
        if (g.total > best->total) {
            best = &g;
            ties = 0;
        } else if (g.total == best->total && &g != best) {
            ++ties;
        }
    }
    ASSERT_EQ(ties, 0) << "the test needs a single strongest direction";
    const double drawn = best->phi == 0.0 ? best->thet : -best->thet;  // the phi = 180 half on the left
    ASSERT_GT(std::fabs(std::remainder(drawn, 180.0)), 10.0) << "the lobe lies off the axes";

    const std::vector<Picture> pics = pictures(r.res, 50.0);
    const Picture* cut = nullptr;
    for (const Picture& p : pics)
        if (p.name.find("-vertical-phi") != std::string::npos) cut = &p;
    ASSERT_NE(cut, nullptr);
    const XmlDoc doc(cut->svg);
    ASSERT_TRUE(doc.ok());
    const double cx = doc.number("//s:circle[@class='axis ring']/@cx");
    const double cy = doc.number("//s:circle[@class='axis ring']/@cy");
    const auto pts = path_points(doc.one("//s:path[@class='curve']/@d"));
    EXPECT_EQ(pts.size(), 74u);
    double far = -1, angle = 0;
    for (const auto& [x, y] : pts) {
        const double rr = std::hypot(x - cx, y - cy);
        if (rr > far) {
            far = rr;
            angle = std::atan2(x - cx, cy - y) * 180 / kPi;  // from the zenith, clockwise
        }
    }
    EXPECT_NEAR(std::remainder(angle - drawn, 360.0), 0.0, 0.5)
        << "drawn maximum at " << angle << " deg, the report's at theta " << best->thet << ", phi " << best->phi;
}

results::Pattern grid(int ntheta, double theta0, double dtheta, int nphi, double phi0, double dphi,
                      double (*gain)(double, double)) {
    results::Pattern p;
    p.nTheta = ntheta;
    p.nPhi = nphi;
    for (int j = 0; j < nphi; ++j)
        for (int i = 0; i < ntheta; ++i) {
            results::PatternPoint q;
            q.theta = theta0 + i * dtheta;
            q.phi = phi0 + j * dphi;
            q.gainTotal = gain(q.theta, q.phi);
            p.points.push_back(q);
        }
    return p;
}

TEST(PlotFiles, CutsOfAPatternGrid) {
    // A lobe at theta 60, phi 120 on a whole sphere: the vertical plane
    // through phi 120 (with phi 300 opposite) and the cone theta = 60.
    auto lobe = [](double t, double p) {
        const double ct = std::cos(t * kPi / 180), st = std::sin(t * kPi / 180);
        const double d = st * std::sin(kPi / 3) * std::cos((p - 120) * kPi / 180) + ct * std::cos(kPi / 3);
        return 10 * std::log10(1.001 + d);
    };
    const auto sphere = pattern_cuts(grid(19, 0, 10, 36, 0, 10, lobe), 300);  // no field given: no plane named
    ASSERT_EQ(sphere.size(), 2u);
    EXPECT_EQ(sphere[0].tag, "vertical-phi120");
    EXPECT_EQ(sphere[0].cut.angle.size(), 38u) << "19 at phi 120 and 19 at phi 300";
    EXPECT_EQ(sphere[1].tag, "conical-theta60");
    EXPECT_EQ(sphere[1].cut.angle.size(), 36u);
    EXPECT_EQ(sphere[0].cut.title, "Power gain, 300 MHz");
    for (std::size_t k = 1; k < sphere[0].cut.angle.size(); ++k)
        EXPECT_LE(sphere[0].cut.angle[k - 1], sphere[0].cut.angle[k]) << "a cut runs round in order";

    // One phi: the vertical cut only; one theta: the cone only; the fields
    // near the ground and too few directions: nothing.
    const auto vert = pattern_cuts(grid(37, 0, 5, 1, 45, 0, lobe), 300);
    ASSERT_EQ(vert.size(), 1u);
    EXPECT_EQ(vert[0].tag, "vertical-phi45");
    results::Pattern scattered = grid(1, 90, 0, 73, 0, 5, lobe);
    scattered.crossSection = true;
    for (auto& q : scattered.points) q.eThetaMag = 1.0;  // vertically polarized
    const auto cone = pattern_cuts(scattered, 300);
    ASSERT_EQ(cone.size(), 1u);
    EXPECT_EQ(cone[0].tag, "conical-theta90");
    EXPECT_EQ(cone[0].cut.subtitle, "horizontal plane theta = 90\u00b0 (H-plane)");
    EXPECT_EQ(cone[0].cut.unit, "dB") << "an incident wave gives cross sections, not gains";
    results::Pattern near = grid(19, 0, 10, 4, 0, 90, lobe);
    near.mode = 1;
    EXPECT_TRUE(pattern_cuts(near, 300).empty());
    EXPECT_TRUE(pattern_cuts(grid(2, 0, 90, 1, 0, 0, lobe), 300).empty());
}

// An incident plane wave has no source to sweep, and its pattern is a
// bistatic cross section, not a gain.
TEST(PlotFiles, PlaneWaveGivesCrossSectionCutsAndNoSweep) {
    const Ran r = run(
        "CM scattering\n"
        "CE\n"
        "SZ 40 0\n"
        "GW 1 21 0 0 -0.25 0 0 0.25 0.001\n"
        "GE 0\n"
        "FR 0 1 0 0 300\n"
        "EX 1 1 1 0 90 0 0\n"
        "RP 0 37 1 1000 0 0 5 0\n"
        "EN\n");
    ASSERT_EQ(r.status, 0) << r.report;
    const std::vector<Picture> pics = pictures(r.res, 50.0);
    ASSERT_EQ(pics.size(), 1u);
    const XmlDoc doc(pics[0].svg);
    EXPECT_EQ(doc.one("//s:text[@class='title']"), "Bistatic cross section, 300 MHz");
    EXPECT_EQ(find(pics, "swr.svg"), nullptr);
}

struct TempDir {
    fs::path dir;
    explicit TempDir(const std::string& tag) {
        dir = fs::temp_directory_path() / ("zuv_plots_" + tag + "_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~TempDir() { fs::remove_all(dir); }
};

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The program with --plot: the pictures are written and well-formed, the
// report is what it is without the option, and a directory that cannot be
// made gives a message and the write-failure status.
TEST(PlotFiles, CommandLineWritesThePicturesAndLeavesTheReportAlone) {
    TempDir t("cli");
    std::ofstream(t.dir / "sweep.deck") << kSweep;
    std::ofstream(t.dir / "blocker") << "a file where the directory should go";
    auto zuv2d = [&](const std::string& args) {
        const std::string cmd = "cd '" + t.dir.string() + "' && '" ZUV_BINARY "' " + args + " > console.txt 2> errors.txt";
        const int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    };
    ASSERT_EQ(zuv2d("sweep.deck plain.out"), 0);
    ASSERT_EQ(zuv2d("--plot pics/new sweep.deck plotted.out"), 0) << slurp(t.dir / "errors.txt");
    EXPECT_EQ(untimed(slurp(t.dir / "plotted.out")), untimed(slurp(t.dir / "plain.out")));
    int files = 0;
    for (const auto& e : fs::directory_iterator(t.dir / "pics" / "new")) {
        ++files;
        EXPECT_TRUE(XmlDoc(slurp(e.path())).ok()) << e.path();
    }
    EXPECT_EQ(files, 4);  // swr, impedance, smith, one pattern cut

    EXPECT_EQ(zuv2d("--plot blocker/pics sweep.deck blocked.out"), 74);
    EXPECT_NE(slurp(t.dir / "errors.txt").find("cannot create the plot directory blocker/pics"), std::string::npos)
        << slurp(t.dir / "errors.txt");
    EXPECT_EQ(untimed(slurp(t.dir / "blocked.out")), untimed(slurp(t.dir / "plain.out")))
        << "the report is complete before the pictures are made";
}

// The pictures of a run as a browser renders them: not blank, the curve in
// its colour, the axes as long dark lines.
TEST(PlotRender, PicturesOfARunRenderInABrowser) {
    const std::string browser = test::chromium();
    if (browser.empty()) GTEST_SKIP() << "no chromium on this machine (Debian package chromium): rendering not checked";
    const Ran r = run(kSweep);
    ASSERT_EQ(r.status, 0);
    TempDir t("render");
    const std::vector<Picture> pics = pictures(r.res, 50.0);
    const std::vector<std::string> names = {"swr.svg", "smith.svg", "pattern-1-300MHz-vertical-phi0.svg"};
    std::vector<test::SvgFile> files;
    for (const std::string& name : names) {
        const Picture* p = find(pics, name);
        ASSERT_NE(p, nullptr) << name;
        const XmlDoc doc(p->svg);
        files.push_back({t.dir / name, static_cast<int>(doc.number("/s:svg/@width")),
                         static_cast<int>(doc.number("/s:svg/@height"))});
        std::ofstream(files.back().file) << p->svg;
    }
    std::vector<test::Image> images;
    ASSERT_TRUE(test::render_all(browser, t.dir, files, images));
    for (std::size_t k = 0; k < images.size(); ++k) test::expect_picture(images[k], names[k], names[k] != "smith.svg");
}

}  // namespace
}  // namespace zuv::output
