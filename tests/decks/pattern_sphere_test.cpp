// Scattering by a conducting sphere of surface patches against the exact
// Mie series.  With a plane-wave excitation the pattern gain column is the
// bistatic cross section per square wavelength, sigma / lambda^2, in dB.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "deck_util.hpp"
#include "pattern_util.hpp"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Spherical Bessel functions j_n (downward recurrence, normalized by j_0)
// and y_n (upward recurrence), n = 0..nmax.
void spherical_bessel(int nmax, double x, std::vector<double>& j, std::vector<double>& y) {
    const int top = nmax + 40;
    std::vector<double> t(static_cast<std::size_t>(top + 2), 0.0);
    t[static_cast<std::size_t>(top)] = 1e-30;
    for (int k = top; k >= 1; --k)
        t[static_cast<std::size_t>(k - 1)] = (2 * k + 1) / x * t[static_cast<std::size_t>(k)] - t[static_cast<std::size_t>(k + 1)];
    const double s = std::sin(x) / x / t[0];
    j.assign(t.begin(), t.begin() + nmax + 1);
    for (double& v : j) v *= s;
    y.assign(static_cast<std::size_t>(nmax + 1), 0.0);
    y[0] = -std::cos(x) / x;
    if (nmax >= 1) y[1] = -std::cos(x) / (x * x) - std::sin(x) / x;
    for (int k = 1; k < nmax; ++k)
        y[static_cast<std::size_t>(k + 1)] = (2 * k + 1) / x * y[static_cast<std::size_t>(k)] - y[static_cast<std::size_t>(k - 1)];
}

// Bistatic cross section (sigma / lambda^2) of a perfectly conducting
// sphere of size ka at scattering angle ts (0 = forward), in the plane
// of the incident electric field (eplane) or normal to it.  Mie series with
// the electric coefficients a_n = [x j_n]'/[x h_n]' and the magnetic b_n =
// j_n/h_n; S1 (normal plane) = sum c_n (a_n pi_n + b_n tau_n), S2 (E-plane)
// = sum c_n (a_n tau_n + b_n pi_n), c_n = (2n+1)/(n(n+1)); sigma/lambda^2 =
// |S|^2/pi.
double mie(double ka, double ts, bool eplane) {
    const int nmax = static_cast<int>(ka + 4 * std::cbrt(ka) + 10);
    std::vector<double> j, y;
    spherical_bessel(nmax, ka, j, y);
    const double mu = std::cos(ts);
    std::vector<double> pi(static_cast<std::size_t>(nmax + 1), 0.0), tau(pi);
    pi[1] = 1.0;
    for (int n = 2; n <= nmax; ++n)
        pi[static_cast<std::size_t>(n)] =
            ((2 * n - 1) * mu * pi[static_cast<std::size_t>(n - 1)] - n * pi[static_cast<std::size_t>(n - 2)]) / (n - 1);
    for (int n = 1; n <= nmax; ++n)
        tau[static_cast<std::size_t>(n)] =
            n * mu * pi[static_cast<std::size_t>(n)] - (n + 1) * pi[static_cast<std::size_t>(n - 1)];
    std::complex<double> s{0.0, 0.0};
    for (int n = 1; n <= nmax; ++n) {
        const std::size_t u = static_cast<std::size_t>(n);
        const std::complex<double> h{j[u], y[u]}, hm{j[u - 1], y[u - 1]};
        const double dxj = j[u] + ka * (j[u - 1] - (n + 1) / ka * j[u]);
        const std::complex<double> dxh = h + ka * (hm - (n + 1) / ka * h);
        const std::complex<double> an = dxj / dxh, bn = j[u] / h;
        const double c = (2.0 * n + 1.0) / (n * (n + 1.0));
        s += eplane ? c * (an * tau[u] + bn * pi[u]) : c * (an * pi[u] + bn * tau[u]);
    }
    return 10 * std::log10(std::norm(s) / kPi);
}

// A sphere of radius ka / (2 pi) m (wavelength 1 m) of shape-0 patches:
// `bands` latitude bands of equal width, each with a number of patches of
// about square shape, every patch carrying the area of its cell.
std::string sphere_deck(double ka, int bands) {
    const double a = ka / (2 * kPi), dt = kPi / bands;
    std::string cards;
    int n = 0;
    char line[160];
    for (int m = 0; m < bands; ++m) {
        const double t0 = m * dt, t1 = t0 + dt, tc = 0.5 * (t0 + t1);
        const int np = std::max(3, static_cast<int>(std::lround(2 * kPi * std::sin(tc) / dt)));
        const double dp = 2 * kPi / np, area = a * a * dp * (std::cos(t0) - std::cos(t1));
        for (int k = 0; k < np; ++k, ++n) {
            const double p = (k + 0.5) * dp;
            std::snprintf(line, sizeof line, "SP 0 0 %.9f %.9f %.9f %.9f %.9f %.9g\n", a * std::sin(tc) * std::cos(p),
                          a * std::sin(tc) * std::sin(p), a * std::cos(tc), 90.0 - tc * 180 / kPi, p * 180 / kPi, area);
            cards += line;
        }
    }
    return "CM PATCH SPHERE\nCE\nSZ 0 " + std::to_string(n) + "\n" + cards +
           "GE 0\nFR 0 1 0 0 299.8\nEX 1 1 1 0 0 0 0\nXQ\nRP 0 3 2 0 0 0 90 90\nEN\n";
}

}  // namespace

TEST(PatternDecks, MieSeriesOfItsOwn) {
    // Rayleigh limit of a small conducting sphere: backscatter 9 (ka)^4 pi a^2
    const double ka = 0.05, a = ka / (2 * kPi);
    EXPECT_NEAR(mie(ka, kPi, true), 10 * std::log10(9 * std::pow(ka, 4) * kPi * a * a), 0.01);
    EXPECT_NEAR(mie(ka, kPi, true), mie(ka, kPi, false), 1e-9);
}

// The wave comes from +z with its electric field along x: theta = 0 is the
// backscatter, theta = 180 the forward direction, (90, 0) lies in the
// E-plane and (90, 90) in the H-plane.
TEST(PatternDecks, PatchSphereCrossSectionMatchesMieSeries) {
    for (double ka : {0.5, 1.0, 1.5}) {
        ZUV_RUN_DECK(r, sphere_deck(ka, 12));
        const auto g = zuv::test::pattern::gains(r.report);
        ASSERT_EQ(g.size(), 6u);
        auto total_at = [&](double thet, double phi) { return zuv::test::pattern::at(g, thet, phi)->total; };
        EXPECT_NEAR(total_at(0, 0), mie(ka, kPi, true), 0.3) << ka;
        EXPECT_NEAR(total_at(0, 90), mie(ka, kPi, true), 0.3) << ka;
        EXPECT_NEAR(total_at(180, 0), mie(ka, 0.0, true), 0.3) << ka;
        EXPECT_NEAR(total_at(90, 0), mie(ka, kPi / 2, true), 0.3) << ka;
        EXPECT_NEAR(total_at(90, 90), mie(ka, kPi / 2, false), 0.3) << ka;
    }
}
