// The SVG pictures read back: well-formed XML whatever the texts hold, the
// geometry of the drawn points against the numbers they stand for, and the
// pictures as a browser renders them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "output/svg_plot.hpp"
#include "svg_util.hpp"

namespace zuv::output {
namespace {

using test::path_points;
using test::XmlDoc;

constexpr double kPi = 3.14159265358979323846;

// Gain (dBi) of a half-wave dipole along z at angle theta from its axis.
double dipole_gain(double theta_deg) {
    const double t = theta_deg * kPi / 180.0;
    const double s = std::sin(t);
    if (std::fabs(s) < 1e-9) return -999.99;
    const double f = std::cos(kPi / 2 * std::cos(t)) / s;
    return 10.0 * std::log10(1.6409 * f * f);
}

PolarCut cut_of(PolarCut::Zero zero, const std::vector<double>& angles, double (*gain)(double)) {
    PolarCut c;
    c.title = "Radiation pattern, 300 MHz";
    c.subtitle = "test cut";
    c.angle_name = zero == PolarCut::Zero::Top ? "theta" : "phi";
    c.zero = zero;
    for (double a : angles) {
        c.angle.push_back(a);
        c.gain.push_back(gain(a));
    }
    return c;
}

std::vector<double> steps(double from, double to, double step) {
    std::vector<double> v;
    for (double a = from; a <= to + 1e-9; a += step) v.push_back(a);
    return v;
}

// The angle (degrees, in the cut's own convention) and the radius of the
// drawn curve point farthest from the centre of the polar plot.
struct Farthest {
    double angle = 0, radius = 0, outer = 0;
};

Farthest farthest(const XmlDoc& doc, PolarCut::Zero zero) {
    const double cx = doc.number("//s:circle[@class='axis ring']/@cx");
    const double cy = doc.number("//s:circle[@class='axis ring']/@cy");
    Farthest f;
    f.outer = doc.number("//s:circle[@class='axis ring']/@r");
    for (const auto& [x, y] : path_points(doc.one("//s:path[@class='curve']/@d"))) {
        const double r = std::hypot(x - cx, y - cy);
        if (r <= f.radius) continue;
        f.radius = r;
        // Screen y grows downward.
        f.angle = zero == PolarCut::Zero::Top ? std::atan2(x - cx, cy - y) * 180 / kPi
                                              : std::atan2(cy - y, x - cx) * 180 / kPi;
    }
    return f;
}

TEST(SvgPlot, EveryPictureIsWellFormedWhateverItsTexts) {
    const std::string hostile = "R&D <antenna> \"A\" 'B' \x01\x1f end";
    PolarCut pc = cut_of(PolarCut::Zero::Top, steps(0, 180, 10), dipole_gain);
    pc.title = pc.subtitle = pc.angle_name = hostile;
    Chart ch;
    ch.title = ch.x_label = ch.y_label = hostile;
    ch.x = {1, 2, 3};
    ch.series = {{hostile, {1, 2, 3}}, {"second", {3, 2, 1}}};
    SmithSweep sm;
    sm.title = hostile;
    sm.mhz = {1, 2};
    sm.z = {{50, 10}, {40, -20}};
    for (const std::string& svg : {polar_svg(pc), chart_svg(ch), smith_svg(sm)}) {
        const XmlDoc doc(svg);
        ASSERT_TRUE(doc.ok()) << svg;
        EXPECT_EQ(doc.root(), "svg");
        EXPECT_EQ(doc.one("/s:svg/s:title").substr(0, 4), "R&D ") << "texts survive escaping";
    }
}

TEST(SvgPlot, PolarMaximumIsDrawnAtItsAngle) {
    // A cardioid-like lobe with its maximum off the axes, in both
    // conventions, and the dipole of a vertical plane cut.
    struct Case {
        PolarCut::Zero zero;
        std::vector<double> angles;
        double (*gain)(double);
        double expect;  // angle of the maximum
    } cases[] = {
        {PolarCut::Zero::Top, steps(-180, 180, 5), [](double a) { return 3 + 10 * std::log10(1.01 + std::cos((a - 60) * kPi / 180)); }, 60},
        {PolarCut::Zero::Right, steps(0, 355, 5), [](double a) { return -4 + 10 * std::log10(1.01 + std::cos((a - 120) * kPi / 180)); }, 120},
        {PolarCut::Zero::Right, steps(0, 350, 10), [](double a) { return 7 + 10 * std::log10(1.01 + std::cos((a - 290) * kPi / 180)); }, -70},
        {PolarCut::Zero::Top, steps(0, 90, 2), dipole_gain, 90},
    };
    for (const Case& c : cases) {
        const PolarCut cut = cut_of(c.zero, c.angles, c.gain);
        const XmlDoc doc(polar_svg(cut));
        ASSERT_TRUE(doc.ok());
        const Farthest f = farthest(doc, c.zero);
        EXPECT_NEAR(f.angle, c.expect, 0.5);
        // The main lobe reaches into the outermost 5 dB band (outer ring at
        // most 5 dB above the maximum, 40 dB to the centre).
        EXPECT_GT(f.radius, f.outer * 35.0 / 40.0 - 0.5);
        EXPECT_LE(f.radius, f.outer + 0.01);
    }
}

TEST(SvgPlot, PolarCutsWithoutFieldOrBelowTheRangeStayAtTheCentre) {
    // Directions with no field (-999.99) and gains more than 40 dB down are
    // drawn at the centre, not outside the plot.
    PolarCut cut = cut_of(PolarCut::Zero::Top, steps(0, 180, 10), dipole_gain);
    cut.gain[5] = -80.0;
    const XmlDoc doc(polar_svg(cut));
    const double cx = doc.number("//s:circle[@class='axis ring']/@cx");
    const double cy = doc.number("//s:circle[@class='axis ring']/@cy");
    const auto pts = path_points(doc.one("//s:path[@class='curve']/@d"));
    ASSERT_EQ(pts.size(), cut.angle.size());
    for (std::size_t k : {std::size_t{0}, std::size_t{5}, cut.angle.size() - 1})
        EXPECT_NEAR(std::hypot(pts[k].first - cx, pts[k].second - cy), 0.0, 0.01) << k;

    PolarCut none = cut;
    for (double& g : none.gain) g = -999.99;
    const XmlDoc empty(polar_svg(none));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.all("//s:path[@class='curve']").empty());
}

TEST(SvgPlot, ChartPointsAreLinearInTheirValuesAndInsideTheTicks) {
    Chart ch;
    ch.title = "SWR";
    ch.x_label = "frequency (MHz)";
    ch.y_label = "SWR";
    ch.has_floor = true;
    ch.floor = 1.0;
    ch.x = {280, 290, 300, 310, 320};
    ch.series = {{"R (ohms)", {40, 55, 73, 95, 120}}, {"X (ohms)", {-60, -25, 5, 40, 80}}};
    const XmlDoc doc(chart_svg(ch));
    ASSERT_TRUE(doc.ok());
    ASSERT_FALSE(doc.all("//s:line[@class='axis x']").empty());
    ASSERT_FALSE(doc.all("//s:line[@class='axis y']").empty());

    // Tick labels span the data (and the floor).
    auto range = [&](const char* cls) {
        std::vector<double> v;
        for (const std::string& t : doc.all(std::string("//s:text[@class='tick-label ") + cls + "']")) v.push_back(std::stod(t));
        return std::make_pair(*std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
    };
    const auto [xlo, xhi] = range("x");
    const auto [ylo, yhi] = range("y");
    EXPECT_LE(xlo, 280);
    EXPECT_GE(xhi, 320);
    EXPECT_LE(ylo, -60);
    EXPECT_GE(yhi, 120);

    // Both curves on one linear map: screen x from frequency, screen y from
    // the value, higher values higher up.
    const auto r = path_points(doc.all("//s:path[@class='curve']/@d").at(0));
    const auto x = path_points(doc.all("//s:path[@class='curve']/@d").at(1));
    ASSERT_EQ(r.size(), 5u);
    ASSERT_EQ(x.size(), 5u);
    const double ax = (r[4].first - r[0].first) / (320 - 280);
    const double ay = (r[4].second - r[0].second) / (120 - 40);
    EXPECT_GT(ax, 0);
    EXPECT_LT(ay, 0);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(r[k].first - r[0].first, ax * (ch.x[k] - 280), 0.02);
        EXPECT_NEAR(x[k].first, r[k].first, 0.01);
        EXPECT_NEAR(r[k].second - r[0].second, ay * (ch.series[0].y[k] - 40), 0.02);
        EXPECT_NEAR(x[k].second - r[0].second, ay * (ch.series[1].y[k] - 40), 0.02);
    }
}

TEST(SvgPlot, LogarithmicChartRunsOverWholeDecades) {
    // SWR from near match to far off resonance.
    Chart ch;
    ch.title = "SWR";
    ch.x = {1, 2, 3, 4, 5};
    ch.series = {{"SWR", {1.2, 3.0, 40.0, 800.0, -1.0}}};  // the last cannot be drawn on a log axis
    ch.has_floor = true;
    ch.floor = 1.0;
    ch.log_y = true;
    const XmlDoc doc(chart_svg(ch));
    ASSERT_TRUE(doc.ok());
    std::vector<double> ticks;
    for (const std::string& t : doc.all("//s:text[@class='tick-label y']")) ticks.push_back(std::stod(t));
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.front(), 1.0);
    EXPECT_EQ(ticks.back(), 1000.0);
    for (double d : {10.0, 100.0, 2.0, 50.0}) EXPECT_NE(std::find(ticks.begin(), ticks.end(), d), ticks.end()) << d;
    const auto p = path_points(doc.one("//s:path[@class='curve']/@d"));
    ASSERT_EQ(p.size(), 4u);
    const double a = (p[3].second - p[0].second) / (std::log10(800.0) - std::log10(1.2));
    EXPECT_LT(a, 0);
    for (std::size_t k = 1; k < 3; ++k)
        EXPECT_NEAR(p[k].second - p[0].second, a * (std::log10(ch.series[0].y[k]) - std::log10(1.2)), 0.02) << k;
}

TEST(SvgPlot, SmithChartPlacesImpedancesByTheirReflectionCoefficient) {
    // Matched, short, open-ish, twice z0, inductive, capacitive: Gamma =
    // (Z - z0) / (Z + z0) is 0, -1, about 1, 1/3, (1 + 2j) / 5, (1 - 2j) / 5.
    const double z0 = 75.0;
    SmithSweep sw;
    sw.title = "sweep";
    sw.z0 = z0;
    sw.mhz = {1, 2, 3, 4, 5, 6};
    sw.z = {{z0, 0}, {0, 0}, {1e7, 0}, {2 * z0, 0}, {z0, z0}, {z0, -z0}};
    const std::complex<double> gamma[] = {0.0, -1.0, 1.0, 1.0 / 3.0, {0.2, 0.4}, {0.2, -0.4}};
    const XmlDoc doc(smith_svg(sw));
    ASSERT_TRUE(doc.ok());
    const double cx = doc.number("//s:circle[@class='axis unit-circle']/@cx");
    const double cy = doc.number("//s:circle[@class='axis unit-circle']/@cy");
    const double R = doc.number("//s:circle[@class='axis unit-circle']/@r");
    const auto pts = path_points(doc.one("//s:path[@class='curve']/@d"));
    ASSERT_EQ(pts.size(), 6u);
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_NEAR((pts[k].first - cx) / R, gamma[k].real(), 1e-4) << k;
        EXPECT_NEAR((cy - pts[k].second) / R, gamma[k].imag(), 1e-4) << k << " (inductive is the upper half)";
    }
    // The r = 1 circle passes through the centre (a matched load).
    bool unit_r = false;
    for (const std::string& r : doc.all("//s:circle[@class='grid resistance']/@r"))
        unit_r = unit_r || std::fabs(std::stod(r) - R / 2) < 0.01;
    EXPECT_TRUE(unit_r);
}

TEST(SvgPlot, NiceTicks) {
    struct Case {
        double lo, hi;
        int count;
        double tlo, thi, step;
    } cases[] = {
        {0.3, 9.7, 5, 0, 10, 2},
        {280, 320, 8, 280, 320, 5},
        {281, 319, 8, 280, 320, 5},
        {-62, 118, 6, -100, 150, 50},
        {1.0, 1.0, 6, 0.94, 1.06, 0.02},  // one value: a range around it
        {0.0, 0.0, 6, -1, 1, 0.5},
        {1.0, 27.3, 6, 0, 30, 5},
    };
    for (const Case& c : cases) {
        const Ticks t = nice_ticks(c.lo, c.hi, c.count);
        EXPECT_NEAR(t.step, c.step, 1e-12) << c.lo << " " << c.hi;
        EXPECT_NEAR(t.lo, c.tlo, 1e-9) << c.lo << " " << c.hi;
        EXPECT_NEAR(t.hi, c.thi, 1e-9) << c.lo << " " << c.hi;
    }
}

// Rendered by a browser: the picture is not blank, shows its curve in the
// curve colour, and has its axes as long straight dark lines.
TEST(SvgRender, PicturesRenderWithCurvesAndAxesInABrowser) {
    const std::string browser = test::chromium();
    if (browser.empty()) GTEST_SKIP() << "no chromium on this machine (Debian package chromium): rendering not checked";
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("zuv_svgrender_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    Chart ch;
    ch.title = "SWR against frequency";
    ch.x_label = "frequency (MHz)";
    ch.y_label = "SWR";
    ch.x = {280, 290, 300, 310, 320};
    ch.series = {{"SWR", {3.1, 1.9, 1.2, 1.6, 2.7}}};
    SmithSweep sw;
    sw.title = "Input impedance";
    sw.mhz = ch.x;
    sw.z = {{40, -60}, {55, -25}, {73, 5}, {95, 40}, {120, 80}};
    struct Picture {
        std::string name, svg;
        int w, h;
    } pics[] = {
        {"polar", polar_svg(cut_of(PolarCut::Zero::Top, steps(-180, 180, 5), dipole_gain)), 640, 700},
        {"chart", chart_svg(ch), 760, 480},
        {"smith", smith_svg(sw), 640, 700},
    };
    std::vector<test::SvgFile> files;
    for (const Picture& p : pics) {
        files.push_back({dir / (p.name + ".svg"), p.w, p.h});
        std::ofstream(files.back().file) << p.svg;
    }
    std::vector<test::Image> images;
    ASSERT_TRUE(test::render_all(browser, dir, files, images));
    for (std::size_t k = 0; k < images.size(); ++k) test::expect_picture(images[k], pics[k].name, pics[k].name != "smith");
    if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
}  // namespace zuv::output
