// Near fields over a Sommerfeld ground against an independent computation
// from the printed currents: the free-space field of the wire's current
// plus the field the ground reflects, the latter from the reference
// evaluation of the Sommerfeld integrals (tests/ground), for a short
// vertical and a short horizontal dipole (0.1 wavelength, 0.1 to 0.25
// wavelength above the ground) at 0.1 to 1 wavelength from them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "decks/deck_util.hpp"
#include "ground/gridfile.hpp"
#include "ground/ground.hpp"
#include "ground/somgen.hpp"
#include "ground/sommerfeld_reference.hpp"

namespace {

namespace fs = std::filesystem;
using zuv::test::rcplx;
using V3 = std::array<rcplx, 3>;
using P3 = std::array<double, 3>;

struct Seg {
    P3 c;
    double len;
    rcplx i;
};

// The segment lines of the current table (lengths in wavelengths, here
// metres: the frequency is 299.8 MHz).
std::vector<Seg> currents(const std::string& report) {
    std::vector<Seg> out;
    const auto at = report.find("- - - CURRENTS AND LOCATION - - -");
    if (at == std::string::npos) return out;
    std::istringstream s(report.substr(at));
    std::string line;
    for (int k = 0; k < 7; ++k) std::getline(s, line);  // title, units and column heads
    while (std::getline(s, line)) {
        std::istringstream ls(line);
        int seg, tag;
        double x, y, z, len, re, im, mag, ph;
        if (!(ls >> seg >> tag >> x >> y >> z >> len >> re >> im >> mag >> ph)) break;
        out.push_back({{x, y, z}, len, {re, im}});
    }
    return out;
}

struct Near {
    P3 p;
    V3 e;
};

std::vector<Near> near_fields(const std::string& report) {
    std::vector<Near> out;
    const auto at = report.find("- - - NEAR ELECTRIC FIELDS - - -");
    if (at == std::string::npos) return out;
    std::istringstream s(report.substr(at));
    std::string line;
    for (int k = 0; k < 5; ++k) std::getline(s, line);
    while (std::getline(s, line)) {
        std::istringstream ls(line);
        Near n;
        double m[3], ph[3];
        if (!(ls >> n.p[0] >> n.p[1] >> n.p[2] >> m[0] >> ph[0] >> m[1] >> ph[1] >> m[2] >> ph[2])) break;
        for (int k = 0; k < 3; ++k) n.e[k] = std::polar(m[k], ph[k] * M_PI / 180.0);
        out.push_back(n);
    }
    return out;
}

double norm(const V3& v) { return std::sqrt(std::norm(v[0]) + std::norm(v[1]) + std::norm(v[2])); }

struct Fields {
    V3 total{}, without_correction{};
};

// The field at `obs` of a straight wire of segments along `dir` with free
// ends: the current runs linearly between the segment centres and falls to
// zero at the ends (with 21 segments this model of the current gives the
// free-space field to 0.5 %).  The free-space and image parts are summed
// over fine current elements.
Fields expected(const std::vector<Seg>& segs, const P3& dir, const P3& obs, const zuv::test::SommerfeldReference& ref,
                rcplx fratio) {
    using R = zuv::test::SommerfeldReference;
    Fields f;
    const int n = static_cast<int>(segs.size());
    auto add = [](V3& a, const V3& b, rcplx w) {
        for (int k = 0; k < 3; ++k) a[k] += w * b[k];
    };
    auto current_at = [&](int i, double s) {  // s in [-len/2, len/2] on segment i
        const double l = segs[i].len;
        if (s >= 0.0) {
            const rcplx next = i + 1 < n ? segs[i + 1].i : rcplx(0.0);
            const double span = i + 1 < n ? 0.5 * (l + segs[i + 1].len) : 0.5 * l;
            return segs[i].i + (next - segs[i].i) * (s / span);
        }
        const rcplx prev = i > 0 ? segs[i - 1].i : rcplx(0.0);
        const double span = i > 0 ? 0.5 * (l + segs[i - 1].len) : 0.5 * l;
        return segs[i].i + (prev - segs[i].i) * (-s / span);
    };
    const int sub = 8;
    for (int i = 0; i < n; ++i) {
        const double l = segs[i].len;
        for (int j = 0; j < sub; ++j) {
            const double s = -0.5 * l + (j + 0.5) * l / sub;
            const rcplx m = current_at(i, s) * (l / sub);
            const P3 at{segs[i].c[0] + s * dir[0], segs[i].c[1] + s * dir[1], segs[i].c[2] + s * dir[2]};
            const V3 p{m * dir[0], m * dir[1], m * dir[2]};
            add(f.without_correction, R::dipole_field(p, at, obs), 1.0);
            add(f.without_correction, R::dipole_field({-p[0], -p[1], p[2]}, {at[0], at[1], -at[2]}, obs), fratio);
        }
    }
    // The correction varies slowly along the wire at these distances from
    // its image: one element per group of seven segments, at the group's
    // centre, carrying the group's moment.
    f.total = f.without_correction;
    for (int g0 = 0; g0 < n; g0 += 7) {
        rcplx m = 0.0;
        P3 c{0.0, 0.0, 0.0};
        const int g1 = std::min(n, g0 + 7);
        for (int i = g0; i < g1; ++i) {
            m += segs[i].i * segs[i].len;
            for (int k = 0; k < 3; ++k) c[k] += segs[i].c[k] / (g1 - g0);
        }
        const V3 p{m * dir[0], m * dir[1], m * dir[2]};
        add(f.total, ref.reflected_field(c, p, obs), 1.0);
        add(f.total, R::dipole_field({-p[0], -p[1], p[2]}, {c[0], c[1], -c[2]}, obs), -fratio);
    }
    return f;
}

struct Dipole {
    const char* name;
    const char* wire;
    P3 dir;
};

}  // namespace

TEST(SommerfeldNearFields, ShortDipolesCloseToTheGroundMatchTheirCurrentsFieldsWithTheReflection) {
    const zuv::test::InTempDir in("zuv_somnear");
    const double epsr = 10.0, sigma = 0.1;  // eps = 10 - j 6 at a wavelength of 1 m
    const zuv::cplx eps = zuv::ground::permittivity(epsr, sigma, zuv::ground::wavelength_of(299.8));
    zuv::Ggrid g;
    zuv::ground::make_grid(eps, g);
    {
        std::ofstream f(zuv::ground::kGridFileName, std::ios::binary);
        ASSERT_TRUE(zuv::ground::write_grid(f, g));
    }
    const zuv::test::SommerfeldReference ref(eps);
    const rcplx fratio = (eps - 1.0) / (eps + 1.0);
    const Dipole dipoles[] = {
        {"vertical", "GW 1 21 0 0 0.15 0 0 0.25 0.0001", {0.0, 0.0, 1.0}},
        {"horizontal", "GW 1 21 -0.05 0 0.1 0.05 0 0.1 0.0001", {1.0, 0.0, 0.0}},
    };
    for (const Dipole& d : dipoles) {
        const std::string deck = std::string("CM short dipole over Sommerfeld ground\nCE\nSZ 30 0\n") + d.wire +
                                 "\nGE 0\nFR 0 1 0 0 299.8\nGN 2 0 0 0 10 0.1\nEX 0 1 11 0 1\n"
                                 "NE 0 3 1 1 0.1 0.15 0.1 0.4 0 0\nEN\n";
        const zuv::test::DeckRun r = zuv::test::run_deck(deck);
        if (r.report.find("SOMMERFELD GROUND CORRECTION IS NOT AVAILABLE") != std::string::npos)
            GTEST_SKIP() << "the Sommerfeld correction of the wire fields is not in this build";
        ASSERT_EQ(r.status, 0) << r.console << r.report;
        const auto segs = currents(r.report);
        const auto pts = near_fields(r.report);
        ASSERT_EQ(segs.size(), 21u) << d.name;
        ASSERT_EQ(pts.size(), 3u) << d.name;
        double largest_correction = 0.0;
        for (const Near& p : pts) {
            const Fields want = expected(segs, d.dir, p.p, ref, fratio);
            V3 diff, corr;
            for (int k = 0; k < 3; ++k) {
                diff[k] = p.e[k] - want.total[k];
                corr[k] = want.total[k] - want.without_correction[k];
            }
            EXPECT_LT(norm(diff), 0.01 * norm(want.total))
                << d.name << " at x = " << p.p[0] << ": printed " << p.e[0] << p.e[1] << p.e[2] << " expected "
                << want.total[0] << want.total[1] << want.total[2];
            largest_correction = std::max(largest_correction, norm(corr) / norm(want.total));
        }
        // The ground correction is far above the tolerance somewhere on the
        // line, so the comparison would see it missing or wrong.
        EXPECT_GT(largest_correction, 0.1) << d.name;
    }
}
