// Whole decks over a Sommerfeld ground, the grid computed in memory
// (--ground-grid=auto): the near field of short dipoles against the direct
// field plus the reflected field evaluated point by point from the
// Sommerfeld integrals, over all three regions of the grid; continuity where
// the wire fields change from the grid to the asymptotic formulas; one
// thread against many.  (The impedance limits are in
// sommerfeld_impedance_test.cpp, the near field against the independent
// reference in sommerfeld_near_test.cpp, the sweep with a grid per frequency
// in examples_test.cpp.)
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "deck_util.hpp"
#include "driver/entry.hpp"
#include "driver/routines.hpp"
#include "ground/widegrid.hpp"
#include "ground/ground.hpp"
#include "ground/somgen.hpp"
#include "shared/options.hpp"
#include "testutil.hpp"

namespace zuv::test {
namespace {

using V3 = std::array<double, 3>;
using C3 = std::array<cplx, 3>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kK = 2.0 * kPi;
const double kEta = static_cast<double>(376.73f);
const cplx kJ(0.0, 1.0);

// Runs the deck with the grid computed in memory (or, wide, the table of
// the structure's reach), in an empty working directory of its own (no grid
// file can be found there).
DeckRun run_auto(const std::string& deck, bool wide = false) {
    namespace fs = std::filesystem;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = fs::temp_directory_path() / ("zuv_somdeck_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    Options opts;
    opts.groundGridAuto = !wide;
    opts.groundGridWide = wide;
    const DeckRun r = run_deck_with(deck, opts);
    fs::current_path(old);
    fs::remove_all(dir);
    return r;
}

// Field of a current element of moment m (A wavelengths) along u at c.
C3 element(const V3& r, const V3& c, const V3& u, cplx m) {
    const V3 d = {r[0] - c[0], r[1] - c[1], r[2] - c[2]};
    const double R = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const V3 rh = {d[0] / R, d[1] / R, d[2] / R};
    const cplx c0 = kEta * m * std::exp(-kJ * kK * R) / (4.0 * kPi);
    const cplx a = kJ * kK / R + 1.0 / (R * R) - kJ / (kK * R * R * R);
    const cplx b = 2.0 / (R * R) - 2.0 * kJ / (kK * R * R * R);
    const double ct = u[0] * rh[0] + u[1] * rh[1] + u[2] * rh[2];
    C3 e;
    for (int i = 0; i < 3; ++i) e[i] = c0 * (b * ct * rh[i] + a * (ct * rh[i] - u[i]));
    return e;
}

// The field of an element at c along u together with its quasi-static
// image in the ground (the element mirrored, its horizontal part reversed,
// times (eps - 1)/(eps + 1)).
C3 with_image(const V3& r, const V3& c, const V3& u, cplx m, cplx eps) {
    C3 e = element(r, c, u, m);
    const cplx ratio = (eps - 1.0) / (eps + 1.0);
    const C3 img = element(r, {c[0], c[1], -c[2]}, {-u[0], -u[1], u[2]}, m);
    for (int i = 0; i < 3; ++i) e[i] += ratio * img[i];
    return e;
}

// The rest of the reflected field of that element, the Sommerfeld
// correction, evaluated at the point itself from the integrals.
C3 correction(const V3& r, const V3& c, const V3& u, cplx m, cplx eps) {
    const double dx = r[0] - c[0], dy = r[1] - c[1], zs = r[2] + c[2];
    const double rho = std::hypot(dx, dy), R = std::hypot(rho, zs);
    const auto F = ground::sommerfeld_correction(eps, R, std::atan2(zs, rho));
    const cplx w = m * std::exp(-kJ * kK * R) / R;
    const V3 rr = rho > 0 ? V3{dx / rho, dy / rho, 0} : V3{1, 0, 0}, pp = {-rr[1], rr[0], 0};
    const double hs = std::hypot(u[0], u[1]);
    const V3 hh = hs > 0 ? V3{u[0] / hs, u[1] / hs, 0} : V3{1, 0, 0};
    const double cf = rr[0] * hh[0] + rr[1] * hh[1], sf = rr[1] * hh[0] - rr[0] * hh[1];
    const cplx er = w * (u[2] * F[0] + hs * cf * F[2]), ep = w * hs * sf * F[3];
    const cplx ez = w * (u[2] * F[1] - hs * cf * F[0]);
    C3 e;
    for (int i = 0; i < 2; ++i) e[i] = er * rr[i] + ep * pp[i];
    e[2] = ez;
    return e;
}

// The segment currents of the report (complex, in segment order).
std::vector<cplx> currents(const std::string& report) {
    std::vector<cplx> out;
    for (const auto& l : segment_currents(report)) out.push_back(l.i);
    return out;
}

// The n-th near electric field table of the report: the points (metres) and
// the fields.
std::vector<std::pair<V3, C3>> near_fields(const std::string& report, int n = 1) {
    std::vector<std::pair<V3, C3>> out;
    for (const NearLine& l : near_lines(report, "- - - NEAR ELECTRIC FIELDS - - -", n))
        out.push_back({{l.x, l.y, l.z}, {l.field(0), l.field(1), l.field(2)}});
    return out;
}

// The current along a straight wire of n equal segments from -half to half,
// rebuilt from the segment currents printed at the segment centres: linear
// between the centres and down to zero at the free ends.  Returns the
// positions t and moments I dt of m elements per segment.
std::vector<std::pair<double, cplx>> moments(const std::vector<cplx>& cur, double half, int m = 10) {
    const int n = static_cast<int>(cur.size());
    const double ds = 2 * half / n;
    std::vector<double> tk = {-half};
    std::vector<cplx> ik = {0.0};
    for (int s = 0; s < n; ++s) {
        tk.push_back(-half + (s + 0.5) * ds);
        ik.push_back(cur[s]);
    }
    tk.push_back(half);
    ik.push_back(0.0);
    std::vector<std::pair<double, cplx>> out;
    const double dt = ds / m;
    for (int q = 0; q < n * m; ++q) {
        const double t = -half + (q + 0.5) * dt;
        std::size_t k = 1;
        while (tk[k] < t) ++k;
        const double f = (t - tk[k - 1]) / (tk[k] - tk[k - 1]);
        out.push_back({t, (ik[k - 1] * (1.0 - f) + ik[k] * f) * dt});
    }
    return out;
}

double norm3(const C3& a) { return std::sqrt(std::norm(a[0]) + std::norm(a[1]) + std::norm(a[2])); }

// The field at p of a straight dipole along u, centred at height h, of
// half-length half, carrying the printed currents cur: the direct field and
// the quasi-static image element by element; the correction, smooth over
// the dipole, from its three thirds.
C3 dipole_over_ground(const V3& p, const std::vector<cplx>& cur, double half, double h, const V3& u, cplx eps) {
    C3 want{};
    cplx third[3] = {};
    for (const auto& [t, m] : moments(cur, half)) {
        const C3 f = with_image(p, {t * u[0], 0.0, h + t * u[2]}, u, m, eps);
        for (int i = 0; i < 3; ++i) want[i] += f[i];
        third[std::min(2, static_cast<int>((t + half) / (2 * half / 3)))] += m;
    }
    for (int q = 0; q < 3; ++q) {
        const double t = -half + (q + 0.5) * (2 * half / 3);
        const C3 f = correction(p, {t * u[0], 0.0, h + t * u[2]}, u, third[q], eps);
        for (int i = 0; i < 3; ++i) want[i] += f[i];
    }
    return want;
}

// A short dipole (0.04 wavelength in 5 segments) at height 0.1 over a lossy
// ground, vertical or horizontal; the near field printed at 0.1 to 1
// wavelength against the direct and reflected fields of its printed
// currents, each segment an element.
TEST(SommerfeldDeck, NearFieldOfShortDipolesAgainstTheSommerfeldIntegrals) {
    const double h = 0.1, half = 0.02, epsr = 10.0, sigma = 0.01;
    const cplx eps = ground::permittivity(epsr, sigma, 299.8f / 299.8);
    for (const V3 u : {V3{0, 0, 1}, V3{1, 0, 0}}) {
        const V3 a = {-half * u[0], 0.0, h - half * u[2]}, b = {half * u[0], 0.0, h + half * u[2]};
        const std::string deck = "CM SHORT DIPOLE\nCE\nSZ 30 0\n" +
                                 fmt("GW 1 21 %.4f %.4f %.4f %.4f %.4f %.4f 0.0002\n", a[0], a[1], a[2], b[0],
                                     b[1], b[2]) +
                                 "GE 0\n" + fmt("GN 2 0 0 0 %g %g\n", epsr, sigma) +
                                 "FR 0 1 0 0 299.8\nEX 0 1 11 0 1\nXQ\n"
                                 "NE 0 4 3 3 0.1 0.1 0.05 0.3 0.4 0.3\n"
                                 "NE 0 3 1 1 0.0 0.7 0.3 0.0 0.0 0.0\nEN\n";
        const DeckRun r = run_auto(deck);
        ASSERT_EQ(r.status, 0) << r.report;
        const std::vector<cplx> cur = currents(r.report);
        ASSERT_EQ(cur.size(), 21u);
        std::vector<std::pair<V3, C3>> pts = near_fields(r.report);
        const auto more = near_fields(r.report, 2);
        pts.insert(pts.end(), more.begin(), more.end());
        ASSERT_EQ(pts.size(), 4u * 3 * 3 + 3);
        int checked = 0;
        for (const auto& [p, e] : pts) {
            const double R = std::hypot(std::hypot(p[0], p[1]), p[2] + h);
            if (R >= 0.975) continue;
            const C3 want = dipole_over_ground(p, cur, half, h, u, eps);
            const C3 d = {e[0] - want[0], e[1] - want[1], e[2] - want[2]};
            // Only where the grid serves (within 0.975 wavelength of the
            // image); beyond, the asymptotic formulas hold to some per cent
            // at one wavelength (the continuity test below).  A horizontal
            // element seen at an elevation below 30 degrees is interpolated
            // in the region with five elevations only, where its functions
            // vary fastest: a few per cent there.
            ++checked;
            const double elev = std::atan2(p[2] + h, std::hypot(p[0], p[1]));
            const double tol = u[2] != 0 || elev >= kPi / 6 ? 0.01 : 0.05;
            EXPECT_LT(norm3(d), tol * norm3(want))
                << (u[2] ? "vertical" : "horizontal") << " at " << p[0] << " " << p[1] << " " << p[2];
        }
        EXPECT_GE(checked, 15);
    }
}

// One short dipole along u (vertical or horizontal) 0.1 wavelength over the
// ground (eps 10, sigma) with the table of the structure's reach: the near
// field at the first `count` of `points` against the direct and reflected
// fields of the printed currents.
template <std::size_t N>
void wide_near_field(const V3& u, double sigma, const V3 (&points)[N], int count) {
    const double h = 0.1, half = 0.02, epsr = 10.0;
    const cplx eps = ground::permittivity(epsr, sigma, 299.8f / 299.8);
    std::string ne;
    for (int n = 0; n < count; ++n)
        ne += fmt("NE 0 1 1 1 %g %g %g 0 0 0\n", points[n][0], points[n][1], points[n][2]);
    const V3 a = {-half * u[0], 0.0, h - half * u[2]}, b = {half * u[0], 0.0, h + half * u[2]};
    const std::string deck = "CM SHORT DIPOLE\nCE\nSZ 30 0\n" +
                             fmt("GW 1 21 %.4f %.4f %.4f %.4f %.4f %.4f 0.0002\n", a[0], a[1], a[2], b[0],
                                 b[1], b[2]) +
                             "GE 0\n" + fmt("GN 2 0 0 0 %g %g\n", epsr, sigma) +
                             "FR 0 1 0 0 299.8\nEX 0 1 11 0 1\nXQ\n" + ne + "EN\n";
    const DeckRun r = run_auto(deck, true);
    ASSERT_EQ(r.status, 0) << r.report;
    const std::vector<cplx> cur = currents(r.report);
    ASSERT_EQ(cur.size(), 21u);
    for (int n = 1; n <= count; ++n) {
        const auto pts = near_fields(r.report, n);
        ASSERT_EQ(pts.size(), 1u);
        const auto& [p, e] = pts[0];
        const C3 want = dipole_over_ground(p, cur, half, h, u, eps);
        const C3 d = {e[0] - want[0], e[1] - want[1], e[2] - want[2]};
        EXPECT_LT(norm3(d), 0.01 * norm3(want))
            << (u[2] ? "vertical" : "horizontal") << " sigma " << sigma << " at " << p[0] << " " << p[1] << " "
            << p[2] << ": " << norm3(d) / norm3(want);
    }
}

// The same dipoles with the correction tabulated over the whole reach
// (--ground-grid=wide): the near field within 1 % of the direct and
// reflected fields of the printed currents at every distance, from a tenth
// of a wavelength to fifty over a lossy ground (eps 10 - j 12), low and
// high; and to six over a ground of little loss (eps 10 - j 0.6), whose
// lateral wave ripples along the ground for wavelengths.  (The grid of the
// file reaches one wavelength, and the asymptotic formulas beyond are
// several per cent off at a few.)
TEST(SommerfeldDeck, WideNearFieldOfShortDipolesAtEveryDistance) {
    const V3 points[] = {{0.1, 0.05, 0.05}, {0.5, 0.4, 0.3}, {1.3, 0.2, 0.05}, {2.5, 1.5, 1.0},
                         {5.5, 2.0, 0.1},  {14.0, 3.0, 6.0}, {30.0, 4.0, 0.5}, {49.0, 7.0, 2.0}};
    for (const V3 u : {V3{0, 0, 1}, V3{1, 0, 0}}) wide_near_field(u, 0.2, points, 8);
    // the lateral wave shows in the field of the horizontal dipole
    wide_near_field({1, 0, 0}, 0.01, points, 5);
}

// The most common wire antenna at its most common height: a horizontal
// half-wave dipole (0.001 wavelength radius, 41 segments) half a wavelength
// over average ground (relative dielectric constant 13, 5 mS/m) at 7.1 MHz.
// An independent Galerkin solution with the Sommerfeld integrals evaluated
// exactly gives 78.60 + j37.53 ohm; with the grid of the file the pairs of
// segments more than a wavelength apart take the asymptotic formulas and R
// comes out about 1 ohm low, with the table of the structure's reach within
// a quarter of an ohm.  Lower down, where every pair is within the grid's
// reach, the grid and the table (two interpolations of the same integrals)
// agree.
TEST(SommerfeldDeck, WideHalfWaveDipoleHalfAWavelengthOverAverageGround) {
    const double lam = 299.8 / 7.1;
    auto deck = [lam](double height) {
        return "CM HALF-WAVE DIPOLE\nCE\nSZ 50 0\n" +
               fmt("GW 1 41 %.6f 0 %.6f %.6f 0 %.6f %.6f\n", -lam / 4, height * lam, lam / 4, height * lam,
                   0.001 * lam) +
               "GE 1\nGN 2 0 0 0 13 0.005\nFR 0 1 0 0 7.1\nEX 0 1 21 0 1\nXQ\nEN\n";
    };
    auto z = [](const DeckRun& r) {
        EXPECT_EQ(r.status, 0) << r.report;
        const auto in = input_parameters(r.report);
        return in.empty() ? cplx() : in[0].z;
    };
    const cplx wide = z(run_auto(deck(0.5), true));
    EXPECT_NEAR(wide.real(), 78.60, 0.25);
    EXPECT_NEAR(wide.imag(), 37.53, 0.25);
    EXPECT_GT(std::abs(z(run_auto(deck(0.5))).real() - 78.60), 0.5);  // the fault the table removes
    const cplx low_wide = z(run_auto(deck(0.1), true)), low_grid = z(run_auto(deck(0.1)));
    EXPECT_NEAR(low_wide.real(), low_grid.real(), 0.15);
    EXPECT_NEAR(low_wide.imag(), low_grid.imag(), 0.15);
}

// In the table's place, the Sommerfeld integrals themselves at every point
// the wire fields ask for (each distinct point once: a straight wire asks
// for the same few hundred again and again), out to any distance.
class IntegralsAtEveryPoint : public ground::WideGrid {
public:
    IntegralsAtEveryPoint(cplx e, double r) {
        eps = e;
        reach = r;
        nx = ny = 1;
    }
    void at(double r, double theta, cplx out[4]) const override {
        const auto key = std::make_pair(std::llround(r * 1e10), std::llround(theta * 1e10));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (const auto it = held_.find(key); it != held_.end()) {
                std::copy(it->second.begin(), it->second.end(), out);
                return;
            }
        }
        const auto v = ground::sommerfeld_correction(eps, r, theta);
        std::copy(v.begin(), v.end(), out);
        std::lock_guard<std::mutex> lock(mutex_);
        held_.emplace(key, v);
    }

private:
    mutable std::mutex mutex_;
    mutable std::map<std::pair<long long, long long>, std::array<cplx, 4>> held_;
};

// The half-wave dipole of the test above (horizontal at 0.1, 0.5 and 1
// wavelength, vertical with its middle 0.3 wavelength up) with the table,
// and with the integrals evaluated at every point instead (the same moment
// method, the ground's part computed another way): the impedances agree to
// a hundredth of an ohm, where the grid of the file is an ohm off at half a
// wavelength.
TEST(SommerfeldDeck, WideTableGivesTheImpedancesOfTheIntegralsThemselves) {
    const double lam = 299.8 / 7.1;
    struct Case {
        double height;
        bool vertical;
    };
    auto deck = [lam](const Case& c) {
        const std::string wire = c.vertical
                                     ? fmt("GW 1 41 0 0 %.6f 0 0 %.6f %.6f\n", (c.height - 0.25) * lam,
                                           (c.height + 0.25) * lam, 0.001 * lam)
                                     : fmt("GW 1 41 %.6f 0 %.6f %.6f 0 %.6f %.6f\n", -lam / 4, c.height * lam,
                                           lam / 4, c.height * lam, 0.001 * lam);
        return "CM HALF-WAVE DIPOLE\nCE\nSZ 50 0\n" + wire +
               "GE 1\nGN 2 0 0 0 13 0.005\nFR 0 1 0 0 7.1\nEX 0 1 21 0 1\nXQ\nEN\n";
    };
    auto z = [](const std::string& d, const driver::Routines& rt) {
        std::istringstream in(d);
        std::ostringstream rep, con;
        Options opts;
        opts.groundGridWide = true;
        EXPECT_EQ(driver::run_program(in, rep, con, rt, opts), 0) << rep.str();
        const auto lines = input_parameters(rep.str());
        return lines.empty() ? cplx() : lines[0].z;
    };
    driver::Routines exact;
    exact.make_wide_grid = [](const std::shared_ptr<const ground::WideGrid>&, cplx eps, double reach) {
        return std::make_shared<IntegralsAtEveryPoint>(eps, reach);
    };
    for (const Case c : {Case{0.1, false}, Case{0.5, false}, Case{1.0, false}, Case{0.3, true}}) {
        const cplx table = z(deck(c), driver::Routines{}), integrals = z(deck(c), exact);
        EXPECT_NEAR(table.real(), integrals.real(), 0.01) << c.height << (c.vertical ? " vertical" : "");
        EXPECT_NEAR(table.imag(), integrals.imag(), 0.01) << c.height << (c.vertical ? " vertical" : "");
    }
}

// Across the distance where the wire field takes the asymptotic formulas
// instead of the grid (0.975 wavelength from the image), the near field of a
// dipole changes by no more than the asymptotic formulas' own error there:
// along x at height 0.1 the distance passes 0.975 for each of its segments
// in turn, near x = 0.954, and the second differences of the field (1e-4 of
// it where nothing switches) measure the steps.  The formulas keep only the
// first two orders in 1/R: at one wavelength they are a few per cent off
// the Sommerfeld integrals for a vertical element, up to a fifth for a
// horizontal one (falling as 1/R), so its steps are larger.
TEST(SommerfeldDeck, NearFieldIsContinuousWhereTheAsymptoticFormulasTakeOver) {
    struct Case {
        const char* wire;
        double steps;
    };
    for (const Case& c : {Case{"GW 1 21 0 0 0.08 0 0 0.12 0.0002\n", 0.03},
                          Case{"GW 1 21 -0.02 0 0.1 0.02 0 0.1 0.0002\n", 0.25}}) {
        const std::string deck = std::string("CM DIPOLE\nCE\nSZ 30 0\n") + c.wire +
                                 "GE 0\nGN 2 0 0 0 10 0.01\nFR 0 1 0 0 299.8\nEX 0 1 11 0 1\nXQ\n"
                                 "NE 0 9 1 1 0.9502 0.0 0.1 0.001 0.0 0.0\nEN\n";
        const DeckRun r = run_auto(deck);
        ASSERT_EQ(r.status, 0) << r.report;
        const auto pts = near_fields(r.report);
        ASSERT_EQ(pts.size(), 9u);
        for (int i = 1; i + 1 < 9; ++i) {
            C3 d2;
            for (int k = 0; k < 3; ++k) d2[k] = pts[i + 1].second[k] - 2.0 * pts[i].second[k] + pts[i - 1].second[k];
            EXPECT_LT(norm3(d2), c.steps * norm3(pts[i].second)) << c.wire << " point " << i;
        }
    }
}

TEST(SommerfeldDeck, SameReportWithOneAndManyThreads) {
    const std::string deck =
        "CM BENT WIRE OVER SOMMERFELD GROUND\nCE\nSZ 40 0\nGW 1 8 0 0 0.05 0 0 0.3 0.001\n"
        "GW 2 8 0 0 0.3 0.3 0.1 0.35 0.001\nGW 3 6 0.5 0.5 0.02 0.9 0.5 0.02 0.001\nGE 0\n"
        "GN 2 0 0 0 8 0.003\nFR 0 1 0 0 299.8\nEX 0 1 2 0 1\nXQ\n"
        "NE 0 2 2 2 0.1 0.1 0.05 0.4 0.4 0.3\nNH 0 2 1 2 0.1 0.1 0.05 0.4 0.4 0.3\n"
        "RP 0 7 2 1000 0 0 15 90\nEN\n";
    const int saved = omp_get_max_threads();
    for (const bool wide : {false, true}) {  // the grid, and the table of the structure's reach
        omp_set_num_threads(1);
        const DeckRun one = run_auto(deck, wide);
        omp_set_num_threads(7);
        const DeckRun many = run_auto(deck, wide);
        omp_set_num_threads(saved);
        ASSERT_EQ(one.status, 0) << one.report;
        for (const char* section : {"SOMMERFELD SOLUTION", "NEAR ELECTRIC FIELDS", "NEAR MAGNETIC FIELDS",
                                    "RADIATION PATTERNS"})
            EXPECT_NE(one.report.find(section), std::string::npos) << section;
        EXPECT_EQ(untimed(one.report), untimed(many.report)) << (wide ? "wide" : "auto");
    }
}

}  // namespace
}  // namespace zuv::test
