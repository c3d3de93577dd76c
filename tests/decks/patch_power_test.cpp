// Power bookkeeping of structures with surface patches.
//
// - The far field of the patches is the radiation of their surface currents:
//   each patch radiates as the current element J x area at its centre,
//       E R = -j (eta k / 4 pi) [v - r (r . v)],  v = sum J A exp(j k r . r'),
//   taken here from the printed currents (plot file, full precision) and the
//   areas and centres written on the deck.  On a conducting sphere in a plane
//   wave the same currents must also obey the optical theorem: the power they
//   scatter (the average "gain" of a plane-wave pattern is sigma / lambda^2)
//   equals the power they take from the incident wave, which is read from
//   the forward amplitude alone, sigma_ext = (2 / lambda) Im F_theta(180, 0)
//   for a wave from +z with E along x (time factor exp(+j w t)).  A wrong
//   scale of the patch currents (an area factor too many or too few, a
//   wavelength factor) changes the one side linearly and the other
//   quadratically; a wavelength of 2 m makes the wavelength factors show.
// - A dipole over a closed conducting box radiates the power it takes in:
//   the average power gain over the sphere is 1 up to the discretization
//   (the dipole alone reaches 0.997 with this pattern grid).  An open plate
//   of patches is no such check: the patch equations hold the magnetic-field
//   condition of a closed surface, and on a flat sheet they reduce to
//   J = 2 n x H of the wire (no current on the far side, nothing makes the
//   tangential electric field vanish), so the plate takes up power of its
//   own and the average gain of a dipole over it stays below 1 however finely
//   it is divided.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "deck_util.hpp"

namespace {

using cplx = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kEta = 376.73;

struct Patch {
    double x, y, z, area;  // metres, square metres
};

// The complex values of every plot record: parenthesized pairs.
std::vector<std::vector<cplx>> plot_values(const std::vector<std::string>& plot) {
    const std::regex item(R"(\(([^,]+),([^)]+)\))");
    std::vector<std::vector<cplx>> out;
    for (const std::string& line : plot) {
        std::vector<cplx> rec;
        for (auto m = std::sregex_iterator(line.begin(), line.end(), item); m != std::sregex_iterator(); ++m)
            rec.emplace_back(std::stod((*m)[1]), std::stod((*m)[2]));
        out.push_back(rec);
    }
    return out;
}

// E(theta) and E(phi) (volts: field times distance) of every pattern line,
// keyed by (theta, phi) in degrees.  A pattern line ends with the two
// magnitude/phase pairs.
std::map<std::pair<int, int>, std::array<cplx, 2>> pattern_fields(const std::string& report) {
    std::map<std::pair<int, int>, std::array<cplx, 2>> out;
    const auto start = report.find("- - - RADIATION PATTERNS - - -");
    if (start == std::string::npos) return out;
    std::istringstream in(report.substr(start));
    std::string line;
    for (int k = 0; k < 5 && std::getline(in, line); ++k) {
    }
    while (std::getline(in, line) && line.size() > 100) {
        std::istringstream f(line);
        std::vector<std::string> tok;
        for (std::string t; f >> t;) tok.push_back(t);
        const std::size_t n = tok.size();
        auto field = [&](std::size_t m) {
            return std::polar(std::stod(tok[m]), std::stod(tok[m + 1]) * kPi / 180);
        };
        out[{static_cast<int>(std::lround(std::stod(tok[0]))), static_cast<int>(std::lround(std::stod(tok[1])))}] =
            {field(n - 4), field(n - 2)};
    }
    return out;
}

std::string deck_text(const std::vector<std::string>& geometry, int nseg, int npat, const std::string& control) {
    std::string d = "CM PATCH POWER CHECK\nCE\nSZ " + std::to_string(nseg) + " " + std::to_string(npat) + "\n";
    for (const auto& c : geometry) d += c + "\n";
    return d + control + "EN\n";
}

std::string card(const char* f, std::initializer_list<double> v) {
    std::string out = f;
    char buf[32];
    for (double x : v) {
        std::snprintf(buf, sizeof buf, " %.10g", x);
        out += buf;
    }
    return out;
}

// A sphere of radius a (metres) of arbitrary patches, `bands` latitude bands
// of equal angular width, each band cut into cells of about square shape;
// every patch carries the area of its cell.  The patches are listed in `out`.
std::vector<std::string> sphere(double a, int bands, std::vector<Patch>& out) {
    std::vector<std::string> cards;
    const double dt = kPi / bands;
    for (int m = 0; m < bands; ++m) {
        const double t0 = m * dt, t1 = t0 + dt, tc = t0 + 0.5 * dt;
        const int np = std::max(4, static_cast<int>(std::lround(2 * kPi * std::sin(tc) / dt)));
        const double dp = 2 * kPi / np, area = a * a * dp * (std::cos(t0) - std::cos(t1));
        for (int k = 0; k < np; ++k) {
            const double p = (k + 0.5) * dp;
            const Patch q{a * std::sin(tc) * std::cos(p), a * std::sin(tc) * std::sin(p), a * std::cos(tc), area};
            out.push_back(q);
            cards.push_back(card("SP 0 0", {q.x, q.y, q.z, 90.0 - tc * 180 / kPi, p * 180 / kPi, area}));
        }
    }
    return cards;
}

// A closed box, side L (metres) in x and y, height H below z = 0, n x n
// patches on top and bottom and n x nh on each side, corners in the order
// that gives the outward normal.
std::vector<std::string> closed_box(double L, double H, int n, int nh) {
    const double h = L / 2;
    std::vector<std::string> c;
    auto face = [&](int n1, int n2, std::array<double, 9> p) {
        c.push_back(card(("SM " + std::to_string(n1) + " " + std::to_string(n2)).c_str(),
                         {p[0], p[1], p[2], p[3], p[4], p[5]}));
        c.push_back(card("SC 0 0", {p[6], p[7], p[8]}));
    };
    face(n, n, {-h, -h, 0, h, -h, 0, h, h, 0});      // top
    face(n, n, {-h, -h, -H, -h, h, -H, h, h, -H});   // bottom
    face(n, nh, {h, -h, -H, h, h, -H, h, h, 0});     // +x
    face(nh, n, {-h, -h, -H, -h, -h, 0, -h, h, 0});  // -x
    face(nh, n, {-h, h, -H, -h, h, 0, h, h, 0});     // +y
    face(n, nh, {-h, -h, -H, h, -h, -H, h, -h, 0});  // -y
    return c;
}

TEST(PatchPower, PatternIsTheRadiationOfThePrintedCurrentsAndObeysTheOpticalTheorem) {
    const double freq = 149.9, lambda = 299.8 / freq;  // 2 m
    const double k = 2 * kPi / lambda, a = 1.0 / k;    // ka = 1
    std::vector<Patch> patches;
    const auto cards = sphere(a, 9, patches);
    const int n = static_cast<int>(patches.size());
    // plane wave from +z, E along x, 1 V/m; pattern over the whole sphere
    const auto s = zuv::test::run_deck_with_plot(
        deck_text(cards, 0, n, "GE 0\nPL 1 0 4 0\nFR 0 1 0 0 149.9\nEX 1 1 1 0 0 0 0\nXQ\nRP 0 37 73 1001 0 0 5 5\n"),
        "patch_power");
    if (s.run.console.find("not built yet") != std::string::npos) GTEST_SKIP() << s.run.console;
    ASSERT_EQ(s.run.status, 0) << s.run.console << s.run.report;
    const auto currents = plot_values(s.plot);
    ASSERT_EQ(static_cast<int>(currents.size()), n);
    const auto pattern = pattern_fields(s.run.report);
    ASSERT_EQ(pattern.size(), 37u * 73u);

    // Radiation integral of J x area over the patches.
    auto radiated = [&](double thet, double phi) {
        const double st = std::sin(thet), ct = std::cos(thet), sp = std::sin(phi), cp = std::cos(phi);
        const double r[3] = {st * cp, st * sp, ct};
        cplx v[3] = {};
        for (int p = 0; p < n; ++p) {
            const Patch& q = patches[static_cast<std::size_t>(p)];
            const cplx w = std::polar(q.area, k * (r[0] * q.x + r[1] * q.y + r[2] * q.z));
            for (int c = 0; c < 3; ++c) v[c] += currents[static_cast<std::size_t>(p)][static_cast<std::size_t>(c)] * w;
        }
        const cplx f(0.0, -kEta * k / (4 * kPi));
        return std::array<cplx, 2>{f * (v[0] * ct * cp + v[1] * ct * sp - v[2] * st), f * (-v[0] * sp + v[1] * cp)};
    };
    double worst = 0, largest = 0;
    for (const auto& [angles, printed] : pattern) {
        const auto e = radiated(angles.first * kPi / 180, angles.second * kPi / 180);
        worst = std::max(worst, std::abs(e[0] - printed[0]) + std::abs(e[1] - printed[1]));
        largest = std::max(largest, std::abs(printed[0]) + std::abs(printed[1]));
    }
    ASSERT_GT(largest, 0.0);
    EXPECT_LT(worst / largest, 1e-3) << "largest printed field " << largest;

    // Scattered power against the power taken from the wave.
    const double scattered = zuv::test::number_after(s.run.report, "AVERAGE POWER GAIN=");
    const double extinct = 2.0 / lambda * pattern.at({180, 0})[0].imag();
    EXPECT_GT(scattered, 0.1);  // sigma of a sphere of ka = 1 is about 0.6 pi a^2
    EXPECT_NEAR(scattered, extinct, 0.02 * extinct);
}

TEST(PatchPower, DipoleOverAClosedBoxRadiatesItsInputPower) {
    const std::string dipole = "GW 1 11 -0.24 0 %H 0.24 0 %H 0.001";
    const std::string control = "GE 0\nFR 0 1 0 0 299.8\nEX 0 1 6 0 1 0\nXQ\nRP 0 37 73 1001 0 0 5 5\n";
    auto at_height = [&](double h) {
        std::string c = dipole;
        const std::string hs = card("", {h}).substr(1);
        for (auto p = c.find("%H"); p != std::string::npos; p = c.find("%H")) c.replace(p, 2, hs);
        return c;
    };
    ZUV_RUN_DECK(alone, deck_text({at_height(0.25)}, 11, 0, control));
    const double free_gain = zuv::test::number_after(alone.report, "AVERAGE POWER GAIN=");
    EXPECT_NEAR(free_gain, 1.0, 0.005);

    const int n = 8, nh = 2;
    for (double h : {0.25, 0.1}) {
        std::vector<std::string> geometry{at_height(h)};
        for (auto& c : closed_box(1.0, 0.2, n, nh)) geometry.push_back(c);
        ZUV_RUN_DECK(r, deck_text(geometry, 11, 2 * n * n + 4 * n * nh, control));
        const double gain = zuv::test::number_after(r.report, "AVERAGE POWER GAIN=");
        EXPECT_NEAR(gain, free_gain, 0.015) << "dipole " << h << " m above the box";
    }
}

}  // namespace
