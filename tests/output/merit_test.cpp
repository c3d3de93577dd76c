// Figures of merit of radiation patterns: patterns with a closed form, and
// whole decks whose figures antenna theory or an independent power budget
// gives.
#include "output/merit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>

#include "decks/deck_util.hpp"

namespace {

using zuv::output::figures_of_merit;
using zuv::output::Merit;
using zuv::results::Pattern;
using zuv::results::PowerBudget;
using cplx = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;

// Two z-directed short dipoles on the x axis, x/(2 pi) wavelengths apart,
// the second fed alpha behind the first: power gain
//   G = eta sin^2(theta) (1 + cos(x sin(theta) cos(phi) - alpha)) / N,
// where N = 2/3 + cos(alpha) (j0(x) - j1(x)/x) makes (1/4 pi) times the
// integral of G over the sphere equal to eta (j0, j1: spherical Bessel
// functions).
struct Pair {
    double x, alpha, eta;  // radians, radians, radiated fraction
    double norm() const {
        const double j0 = std::sin(x) / x, j1 = std::sin(x) / (x * x) - std::cos(x) / x;
        return 2.0 / 3.0 + std::cos(alpha) * (j0 - j1 / x);
    }
    double gain(double thetaDeg, double phiDeg) const {
        const double st = std::sin(thetaDeg * kRad);
        return eta * st * st * (1.0 + std::cos(x * st * std::cos(phiDeg * kRad) - alpha)) / norm();
    }
    double db(double t, double p) const {
        const double g = gain(t, p);
        return g < 1e-20 ? -999.99 : 10.0 * std::log10(g);
    }
};

Pattern grid_pattern(const std::function<double(double, double)>& db, double theta0, double dTheta, int nTheta,
                     double phi0, double dPhi, int nPhi) {
    Pattern pat;
    pat.nTheta = nTheta, pat.nPhi = nPhi;
    pat.theta0 = theta0, pat.dTheta = dTheta, pat.phi0 = phi0, pat.dPhi = dPhi;
    double phi = phi0;
    for (int ip = 0; ip < nPhi; ++ip, phi += dPhi) {
        double theta = theta0;
        for (int it = 0; it < nTheta; ++it, theta += dTheta) {
            zuv::results::PatternPoint p;
            p.theta = theta, p.phi = phi;
            p.gainTotal = db(theta, phi);
            pat.points.push_back(p);
        }
    }
    return pat;
}

// Half of the angle over which g(delta) stays above half of g(0), found on a
// fine march and refined by bisection: the half-power half-width.
double half_width(const std::function<double(double)>& g) {
    const double half = 0.5 * g(0.0);
    double lo = 0.0, hi = 0.0;
    while (g(hi) >= half) lo = hi, hi += 0.05;
    for (int k = 0; k < 60; ++k) {
        const double mid = 0.5 * (lo + hi);
        (g(mid) >= half ? lo : hi) = mid;
    }
    return lo;
}

}  // namespace

// Endfire and broadside pairs: the maximum, front-to-back and front-to-rear
// ratios, both beamwidths and the radiated fraction against the closed form.
TEST(Merit, TwoElementArrayMatchesClosedForm) {
    const struct {
        Pair pair;
        double theta, phi;  // the direction of the maximum
    } cases[] = {
        {{kPi / 2, 100 * kRad, 0.8}, 90, 0},   // quarter-wave spacing: nearly a cardioid
        {{kPi / 4, 60 * kRad, 0.5}, 90, 0},    // eighth-wave spacing, endfire
        {{kPi / 2, 130 * kRad, 1.0}, 90, 0},
        {{kPi, 0.0, 0.9}, 90, 90},             // half-wave broadside pair: maxima at phi 90 and 270 alike
    };
    for (const auto& c : cases) {
        const Pair& a = c.pair;
        SCOPED_TRACE(a.alpha / kRad);
        const Pattern pat = grid_pattern([&](double t, double p) { return a.db(t, p); }, 0, 2, 91, 0, 2, 180);
        const PowerBudget budget{1.0, 1.0, 0.0, 0.0, 100.0};
        const auto m = figures_of_merit(pat, &budget, false);
        ASSERT_TRUE(m);
        EXPECT_NEAR(m->theta, c.theta, 1e-9);
        EXPECT_NEAR(m->phi, c.phi, 1e-9);
        EXPECT_NEAR(m->gain, a.db(c.theta, c.phi), 1e-9);
        // The opposite direction of a maximum at theta 90 is phi + 180 there.
        ASSERT_TRUE(m->frontToBack);
        EXPECT_NEAR(*m->frontToBack, a.db(c.theta, c.phi) - a.db(c.theta, c.phi + 180), 1e-9);
        // The rear half: directions with a negative component along the front.
        double worst = -1e9;
        for (const auto& p : pat.points) {
            const double along = std::sin(p.theta * kRad) * std::cos((p.phi - c.phi) * kRad);
            if (along < -1e-9) worst = std::max(worst, p.gainTotal);
        }
        ASSERT_TRUE(m->frontToRear);
        EXPECT_NEAR(*m->frontToRear, m->gain - worst, 1e-9);
        EXPECT_LE(*m->frontToRear, *m->frontToBack + 1e-12);
        // Beamwidths: across phi at theta 90, across theta at the maximum's phi.
        const double az = 2 * half_width([&](double d) { return a.gain(c.theta, c.phi + d); });
        const double el = 2 * half_width([&](double d) { return a.gain(c.theta - d, c.phi); });
        ASSERT_TRUE(m->beamwidthAzimuth);
        ASSERT_TRUE(m->beamwidthElevation);
        EXPECT_NEAR(*m->beamwidthAzimuth, az, 0.05);
        EXPECT_NEAR(*m->beamwidthElevation, el, 0.05);
        ASSERT_TRUE(m->radiationEfficiency);
        EXPECT_NEAR(*m->radiationEfficiency, a.eta, 1e-3);
    }
}

// The same directions written another way name the same figures: theta
// from -180 to 180 at half the phi range, and phi running on to 360.
TEST(Merit, GridsOfOtherRangesGiveTheSameFigures) {
    const Pair a{kPi / 2, 100 * kRad, 0.8};
    const auto db = [&](double t, double p) { return a.db(t, p); };
    const PowerBudget budget{1.0, 1.0, 0.0, 0.0, 100.0};
    const auto ref = figures_of_merit(grid_pattern(db, 0, 2, 91, 0, 2, 180), &budget, false);
    for (const Pattern& pat : {grid_pattern(db, -180, 2, 181, 0, 2, 90), grid_pattern(db, 0, 2, 91, 0, 2, 181),
                               grid_pattern(db, 180, -2, 91, -180, 2, 180)}) {
        const auto m = figures_of_merit(pat, &budget, false);
        ASSERT_TRUE(m && ref);
        EXPECT_NEAR(m->gain, ref->gain, 1e-9);
        EXPECT_NEAR(m->phi, 0.0, 1e-9);
        EXPECT_NEAR(*m->frontToBack, *ref->frontToBack, 1e-9);
        EXPECT_NEAR(*m->beamwidthAzimuth, *ref->beamwidthAzimuth, 1e-6);
        EXPECT_NEAR(*m->beamwidthElevation, *ref->beamwidthElevation, 1e-6);
        ASSERT_TRUE(m->radiationEfficiency);
        EXPECT_NEAR(*m->radiationEfficiency, 0.8, 1e-3);
    }
}

// What a pattern does not hold gives no figure: a half sphere in free space
// has no radiated power, a cut that never falls to half power no
// beamwidth, a coarse grid no integral; directive gains are scaled by the
// radiated part of the budget; over a ground the upper half is enough.
TEST(Merit, FiguresOnlyWherePatternHoldsThem) {
    const Pair a{kPi / 2, 100 * kRad, 0.8};
    const auto db = [&](double t, double p) { return a.db(t, p); };
    const PowerBudget full{1.0, 1.0, 0.0, 0.0, 100.0}, lossy{2.0, 0.5, 1.5, 0.0, 25.0};
    EXPECT_FALSE(figures_of_merit(grid_pattern(db, 0, 2, 46, 0, 2, 180), &full, false)->radiationEfficiency);
    EXPECT_FALSE(figures_of_merit(grid_pattern(db, 0, 2, 91, 0, 2, 90), &full, false)->radiationEfficiency);
    EXPECT_FALSE(figures_of_merit(grid_pattern(db, 0, 20, 10, 0, 20, 18), &full, false)->radiationEfficiency);
    EXPECT_FALSE(figures_of_merit(grid_pattern(db, 0, 2, 91, 0, 2, 180), nullptr, false)->radiationEfficiency);
    // Upper half over a ground: the pattern is symmetric about the horizon,
    // so half of the power.
    const auto upper = figures_of_merit(grid_pattern(db, 0, 2, 46, 0, 2, 180), &full, true);
    EXPECT_NEAR(*upper->radiationEfficiency, 0.4, 1e-3);
    EXPECT_NEAR(*upper->frontToBack, a.db(90, 0) - a.db(90, 180), 1e-9);
    Pattern directive = grid_pattern(db, 0, 2, 91, 0, 2, 180);
    directive.directive = true;
    EXPECT_NEAR(*figures_of_merit(directive, &lossy, false)->radiationEfficiency, 0.8 * 0.25, 1e-3);
    // A single cut in phi: no elevation beamwidth from a cut of one side.
    const auto oneCut = figures_of_merit(grid_pattern(db, 90, 1, 1, 0, 1, 360), &full, false);
    EXPECT_TRUE(oneCut->beamwidthAzimuth);
    EXPECT_FALSE(oneCut->beamwidthElevation);
    EXPECT_FALSE(oneCut->radiationEfficiency);
    // No field anywhere, cross sections and fields near the ground: nothing.
    EXPECT_FALSE(figures_of_merit(grid_pattern([](double, double) { return -999.99; }, 0, 10, 19, 0, 10, 36),
                                  &full, false));
    Pattern cross = grid_pattern(db, 0, 2, 91, 0, 2, 180);
    cross.crossSection = true;
    EXPECT_FALSE(figures_of_merit(cross, &full, false));
}

// Over a ground the back of a beam at 20 degrees elevation is the same
// elevation behind, not its antipode under the ground.
TEST(Merit, OverGroundTheBackIsTheSameElevationBehind) {
    const auto gain = [](double t, double p) {
        const double e = std::exp(-std::pow((t - 70.0) / 15.0, 2)), af = 1.5 + std::cos(p * kRad);
        return e * af;
    };
    const Pattern pat =
        grid_pattern([&](double t, double p) { return 10 * std::log10(gain(t, p)); }, 0, 1, 91, 0, 2, 180);
    const PowerBudget budget{1.0, 1.0, 0.0, 0.0, 100.0};
    const auto m = figures_of_merit(pat, &budget, true);
    ASSERT_TRUE(m && m->frontToBack && m->frontToRear && m->beamwidthElevation && m->beamwidthAzimuth);
    EXPECT_NEAR(m->theta, 70.0, 1e-9);
    EXPECT_NEAR(m->phi, 0.0, 1e-9);
    EXPECT_NEAR(*m->frontToBack, 10 * std::log10(2.5 / 0.5), 1e-9);
    double worst = 0;
    for (const auto& p : pat.points)
        if (std::cos(p.phi * kRad) < -1e-9 && p.theta > 0) worst = std::max(worst, gain(p.theta, p.phi));
    EXPECT_NEAR(*m->frontToRear, 10 * std::log10(gain(70, 0) / worst), 1e-9);
    EXPECT_NEAR(*m->beamwidthElevation, 2 * 15 * std::sqrt(std::log(2.0)), 0.05);
    // 1.5 + cos(phi) falls to half of 2.5 where cos(phi) = -0.25
    EXPECT_NEAR(*m->beamwidthAzimuth, 2 * std::acos(-0.25) / kRad, 0.05);
}

namespace {

const zuv::results::Pattern& only_pattern(const zuv::test::RecordedRun& r) {
    EXPECT_EQ(r.status, 0) << r.report.substr(0, 2000);
    return r.res.frequencies.back().patterns.back();
}

// The power in the far field over a ground of relative permittivity epsc
// (complex; 0 for a perfect ground), found from the segment currents:
// each segment a short element at its centre, its image weighted by the
// Fresnel coefficients of the vertical and horizontal polarizations, the
// power density summed at the midpoints of a fine grid over the upper half
// space.  Watts.
double far_power_from_currents(const zuv::results::Solution& sol, cplx epsc) {
    const double eta0 = 376.73;
    const int nt = 180, np = 360;
    double sum = 0.0;
    for (int it = 0; it < nt; ++it) {
        const double th = (it + 0.5) * (kPi / 2) / nt;
        const double ct = std::cos(th), st = std::sin(th);
        const cplx root = std::sqrt(epsc - st * st);
        const cplx gv = epsc == 0.0 ? 1.0 : (epsc * ct - root) / (epsc * ct + root);
        const cplx gh = epsc == 0.0 ? -1.0 : (ct - root) / (ct + root);
        for (int ip = 0; ip < np; ++ip) {
            const double ph = (ip + 0.5) * 2 * kPi / np;
            const double u[3] = {st * std::cos(ph), st * std::sin(ph), ct};
            const double eth[3] = {ct * std::cos(ph), ct * std::sin(ph), -st}, eph[3] = {-std::sin(ph), std::cos(ph), 0};
            cplx ft = 0.0, fp = 0.0;
            for (const auto& c : sol.currents) {
                const double s[3] = {c.dirX, c.dirY, c.dirZ}, si[3] = {-c.dirX, -c.dirY, c.dirZ};
                const cplx m = c.current * (2 * kPi * c.length);
                const cplx w = std::polar(1.0, 2 * kPi * (u[0] * c.x + u[1] * c.y + u[2] * c.z));
                const cplx wi = std::polar(1.0, 2 * kPi * (u[0] * c.x + u[1] * c.y - u[2] * c.z));
                auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
                ft += m * (w * dot(s, eth) + gv * wi * dot(si, eth));
                fp += m * (w * dot(s, eph) - gh * wi * dot(si, eph));
            }
            sum += (std::norm(ft) + std::norm(fp)) * st;
        }
    }
    const double dOmega = (kPi / 2 / nt) * (2 * kPi / np);
    return eta0 / (32 * kPi * kPi) * sum * dOmega;
}

const char* kDipoleHead = "CM DIPOLE\nCE\nSZ 30 0\nGW 1 21 0 -0.25 0.15 0 0.25 0.15 0.0001\n";

}  // namespace

// A thin half-wave dipole in free space: the elevation beamwidth of about 78
// degrees, no azimuth beamwidth (the pattern is round), equal front and
// back, and all of the input power radiated; with a resistor in it, the
// radiated fraction is the structure efficiency of its power budget.
TEST(Merit, HalfWaveDipoleInFreeSpace) {
    for (const char* load : {"", "LD 0 1 11 11 20 0 0\n"}) {
        const auto r = zuv::test::run_deck_recorded(
            std::string("CM DIPOLE\nCE\nSZ 50 0\nGW 1 41 0 0 -0.25 0 0 0.25 0.00001\nGE 0\n") + load +
            "FR 0 1 0 0 299.8\nEX 0 1 21 0 1\nXQ\nRP 0 37 72 1000 0 0 5 5\nEN\n");
        const auto m = zuv::output::figures_of_merit(r.res.frequencies.back(), only_pattern(r));
        ASSERT_TRUE(m);
        EXPECT_NEAR(*m->beamwidthElevation, 78.0, 0.8);
        EXPECT_FALSE(m->beamwidthAzimuth);
        EXPECT_NEAR(*m->frontToBack, 0.0, 1e-6);
        EXPECT_NEAR(m->theta, 90.0, 1e-9);
        EXPECT_GE(m->phi, 0.0);
        EXPECT_LT(m->phi, 360.0);
        const auto& power = *r.res.frequencies.back().solutions.back().power;
        ASSERT_TRUE(m->radiationEfficiency);
        EXPECT_NEAR(*m->radiationEfficiency, power.efficiency / 100.0, 2e-3);
        if (*load) {
            EXPECT_LT(power.efficiency, 95.0);
        }
    }
}

// A horizontal dipole 0.15 wavelength over grounds: over a perfect ground
// the upper half space receives all of the input power; over lossy
// grounds the radiated fraction is the far-field power found independently
// from the currents, over the input power of the budget, and the ground
// takes a good part.
TEST(Merit, RadiationEfficiencyOverGrounds) {
    const struct {
        const char* ground;
        cplx epsc;  // relative permittivity at 299.8 MHz (59.96 sigma lambda the loss term)
    } cases[] = {
        {"GN 1\n", 0.0},
        {"GN 0 0 0 0 13 0.005\n", cplx(13.0, -59.96 * 0.005)},
        {"GN 0 0 0 0 5 0.1\n", cplx(5.0, -59.96 * 0.1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ground);
        const auto r = zuv::test::run_deck_recorded(std::string(kDipoleHead) + "GE 0\n" + c.ground +
                                                    "FR 0 1 0 0 299.8\nEX 0 1 11 0 1\nXQ\nRP 0 19 72 1000 0 0 5 5\nEN\n");
        const auto& f = r.res.frequencies.back();
        const auto m = zuv::output::figures_of_merit(f, only_pattern(r));
        ASSERT_TRUE(m && m->radiationEfficiency);
        const auto& sol = f.solutions.back();
        const double independent = far_power_from_currents(sol, c.epsc) / sol.power->input;
        EXPECT_NEAR(*m->radiationEfficiency, independent, 6e-3);
        if (c.epsc == 0.0) {
            EXPECT_NEAR(*m->radiationEfficiency, 1.0, 5e-3);
        } else {
            EXPECT_LT(*m->radiationEfficiency, 0.95);
        }
        // The structure itself loses nothing: its efficiency stays 100 %.
        EXPECT_NEAR(sol.power->efficiency, 100.0, 1e-9);
    }
}
