// Whole-deck physics checks of structures with surface patches.
//
// - A small conducting sphere in a plane wave: in the quasi-static limit
//   (ka -> 0) the surface current is known in closed form.  The uniform
//   incident H0 is raised to 3/2 H0 along the surface where the surface is
//   parallel to H0, so J = 3/2 n x H0 at the points on the E axis.  At the
//   points on the H axis that part vanishes and the first-order part
//   remains: the electric-dipole current (the incident field's curl part,
//   raised by half by the dipole's own field) less the quadrupole response to
//   the incident field's gradient (5/3 of it), J = (3/2 - 5/6) j ka H0 along
//   E, i.e. 2/3 j ka H0.
// - A quarter-wave monopole standing on the top of a large closed box: its
//   radiation resistance and the current distribution along it approach
//   those over a perfect ground, and at the junction the current flows from
//   the surface into the wire, I / (2 pi r) at distance r.
// - The same sphere built as one octant completed by reflections, or one
//   quarter completed by rotation, in an oblique plane wave: the patch
//   currents are those of the explicit sphere.
//
// Patch and segment currents are read from the plot data file (full
// precision), patch centres from the surface patch data of the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "deck_util.hpp"

namespace {

namespace fs = std::filesystem;
using cplx = std::complex<double>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kEta = 376.73;

std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// Runs a deck in a fresh working directory (the plot file is created there)
// and returns the report and the plot records.
struct Solved {
    zuv::test::DeckRun run;
    std::vector<std::vector<cplx>> records;  // complex values of each plot record
    std::vector<std::array<double, 3>> centres;  // patch centres (metres) from the report
};

Solved solve(const std::string& deck) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir = fs::temp_directory_path() /
                         ("zuv_patch_" + std::to_string(::getpid()) + "_" + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    Solved s;
    s.run = zuv::test::run_deck(deck);
    {
        std::ifstream plot("PLTDAT.ZUV");
        const std::regex item(R"(\(([^,]+),([^)]+)\))");
        for (std::string line; std::getline(plot, line);) {
            std::vector<cplx> rec;
            for (auto m = std::sregex_iterator(line.begin(), line.end(), item); m != std::sregex_iterator(); ++m)
                rec.emplace_back(std::stod((*m)[1]), std::stod((*m)[2]));
            s.records.push_back(rec);
        }
    }
    fs::current_path(old);
    fs::remove_all(dir);
    const std::string& rep = s.run.report;
    const auto at = rep.find("- - - SURFACE PATCH DATA - - -");
    if (at != std::string::npos) {
        std::istringstream in(rep.substr(at));
        std::string line;
        for (int k = 0; k < 6 && std::getline(in, line); ++k) {
        }
        while (std::getline(in, line) && line.size() > 35) {
            s.centres.push_back({std::stod(line.substr(5, 10)), std::stod(line.substr(15, 10)),
                                 std::stod(line.substr(25, 10))});
        }
    }
    return s;
}

#define SOLVE(var, deck)                                                               \
    const Solved var = solve(deck);                                                    \
    if (var.run.console.find("not built yet") != std::string::npos)                    \
        GTEST_SKIP() << "a routine of the chain is not built yet: " << var.run.console; \
    ASSERT_EQ(var.run.status, 0) << var.run.console << var.run.report

// A sphere of radius a (metres, at 299.8 MHz a wavelength is 1 m) made of
// nt bands of arbitrary patches (SP cards), each band split into a multiple
// of four patches.  offset: the patch centres of a band lie at half-cell
// azimuths (no patch on a coordinate plane) instead of whole ones.  part:
// 0 the whole sphere, 8 the first octant only, 4 the first quadrant only.
std::vector<std::string> sphere_cards(double a, int nt, bool offset, int part) {
    std::vector<std::string> cards;
    const double dt = kPi / nt;
    for (int i = 0; i < nt; ++i) {
        const double t1 = i * dt, t2 = (i + 1) * dt, tc = (i + 0.5) * dt;
        const int nphi = std::max(4, 4 * static_cast<int>(std::floor(kPi * std::sin(tc) / dt / 2 + 0.5)));
        const double dphi = 2 * kPi / nphi;
        const double area = a * a * dphi * (std::cos(t1) - std::cos(t2));
        for (int j = 0; j < nphi; ++j) {
            const double ph = (j + (offset ? 0.5 : 0.0)) * dphi;
            if (part != 0 && ph > kPi / 2) continue;
            if (part == 8 && tc > kPi / 2) continue;
            cards.push_back(fmt("SP 0 0 %.9f %.9f %.9f %.5f %.5f %.8e", a * std::sin(tc) * std::cos(ph),
                                a * std::sin(tc) * std::sin(ph), a * std::cos(tc), 90 - tc * 180 / kPi,
                                ph * 180 / kPi, area));
        }
    }
    return cards;
}

std::string deck(const std::vector<std::string>& geometry, int nseg, int npat, const std::string& control) {
    std::string d = "CM patch solution check\nCE\n" + fmt("SZ %d %d\n", nseg, npat);
    for (const auto& c : geometry) d += c + "\n";
    return d + control + "EN\n";
}

// Index of the patch centred at p (metres), or -1.
int patch_at(const Solved& s, std::array<double, 3> p) {
    for (std::size_t k = 0; k < s.centres.size(); ++k)
        if (std::fabs(s.centres[k][0] - p[0]) + std::fabs(s.centres[k][1] - p[1]) +
                std::fabs(s.centres[k][2] - p[2]) < 2e-5)
            return static_cast<int>(k);
    return -1;
}

TEST(PatchSolution, SmallSphereCurrentsApproachQuasiStaticLimit) {
    const double a = 0.01;  // ka = 0.063
    const auto cards = sphere_cards(a, 9, false, 0);
    const int n = static_cast<int>(cards.size());
    // plane wave along -z, E along x, H along -y, 1 V/m
    SOLVE(s, deck(cards, 0, n, "GE 0\nPL 1 0 4 0\nFR 0 1 0 0 299.8\nEX 1 1 1 0 0 0 0\nXQ\n"));
    ASSERT_EQ(static_cast<int>(s.records.size()), n);
    ASSERT_EQ(static_cast<int>(s.centres.size()), n);
    const double h0 = 1.0 / kEta, ka = 2 * kPi * a;

    // On the E axis: J = 3/2 n x H0 = -/+ 3/2 H0 z at x = +/- a.
    for (double sx : {1.0, -1.0}) {
        const int k = patch_at(s, {sx * a, 0, 0});
        ASSERT_GE(k, 0);
        const auto& j = s.records[k];
        EXPECT_NEAR(j[2].real(), -sx * 1.5 * h0, 0.01 * 1.5 * h0) << sx;
        EXPECT_NEAR(j[2].imag(), 0.0, 0.01 * 1.5 * h0) << sx;
        EXPECT_LT(std::abs(j[0]) + std::abs(j[1]), 1e-6 * h0) << sx;
    }
    // On the H axis: J = 2/3 j ka H0 x, in quadrature with the incident field.
    for (double sy : {1.0, -1.0}) {
        const int k = patch_at(s, {0, sy * a, 0});
        ASSERT_GE(k, 0);
        const auto& j = s.records[k];
        const double want = 2.0 / 3.0 * ka * h0;
        EXPECT_NEAR(j[0].imag(), want, 0.03 * want) << sy;
        EXPECT_NEAR(j[0].real(), 0.0, 0.03 * want) << sy;
        EXPECT_LT(std::abs(j[1]) + std::abs(j[2]), 1e-3 * want) << sy;
    }
}

// Octant + reflections, quadrant + rotation: the patches of the symmetric
// structure are those of the explicit one, with the same currents.
TEST(PatchSolution, SymmetricSphereMatchesExplicitSphere) {
    const double a = 0.2;
    const std::string control = "GE 0\nPL 1 0 4 0\nFR 0 1 0 0 299.8\nEX 1 1 1 0 60 30 20\nXQ\n";
    const auto full = sphere_cards(a, 8, true, 0);
    const int n = static_cast<int>(full.size());
    SOLVE(ex, deck(full, 0, n, control));
    ASSERT_EQ(static_cast<int>(ex.records.size()), n);
    double jmax = 0;
    for (const auto& r : ex.records)
        for (cplx c : r) jmax = std::max(jmax, std::abs(c));
    struct Sym {
        int part;
        const char* card;
        const char* line;
    };
    for (const Sym& sym : {Sym{8, "GX 0 111", "STRUCTURE HAS 3 PLANES OF SYMMETRY"},
                           Sym{4, "GR 0 4", "STRUCTURE HAS   4 FOLD ROTATIONAL SYMMETRY"}}) {
        auto cell = sphere_cards(a, 8, true, sym.part);
        cell.push_back(sym.card);
        SOLVE(sy, deck(cell, 0, n, control));
        EXPECT_NE(sy.run.report.find(sym.line), std::string::npos) << sym.card;
        ASSERT_EQ(static_cast<int>(sy.records.size()), n) << sym.card;
        for (int k = 0; k < n; ++k) {
            const int e = patch_at(ex, sy.centres[k]);
            ASSERT_GE(e, 0) << sym.card << " patch " << k + 1 << " has no twin";
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(std::abs(sy.records[k][c] - ex.records[e][c]), 0.0, 1e-8 * jmax)
                    << sym.card << " patch " << k + 1 << " component " << c;
        }
    }
}

// A closed box (side L, height H, n x n patches on top and bottom, n x nh on
// each side) with a quarter-wave monopole standing on the centre of its top.
std::vector<std::string> box_with_monopole(double L, double H, int n, int nh, int nseg) {
    const double h = L / 2;
    std::vector<std::string> c;
    c.push_back(fmt("GW 1 %d 0 0 0 0 0 0.25 0.001", nseg));
    auto sm = [&](int n1, int n2, std::array<double, 9> p) {
        c.push_back(fmt("SM %d %d %g %g %g %g %g %g", n1, n2, p[0], p[1], p[2], p[3], p[4], p[5]));
        c.push_back(fmt("SC 0 0 %g %g %g", p[6], p[7], p[8]));
    };
    // corners in the order that gives the outward normal
    sm(n, n, {-h, -h, 0, h, -h, 0, h, h, 0});             // top
    sm(n, n, {-h, -h, -H, -h, h, -H, h, h, -H});          // bottom
    sm(n, nh, {h, -h, -H, h, h, -H, h, h, 0});            // +x
    sm(nh, n, {-h, -h, -H, -h, -h, 0, -h, h, 0});         // -x
    sm(nh, n, {-h, h, -H, -h, h, 0, h, h, 0});            // +y
    sm(n, nh, {-h, -h, -H, h, -h, -H, h, -h, 0});         // -y
    return c;
}

TEST(PatchSolution, MonopoleOnALargeBoxApproachesMonopoleOverGround) {
    const int nseg = 8, n = 9, nh = 2;
    const double L = 1.0, H = 0.2;
    const std::string control = "PL 1 1 0 0\nFR 0 1 0 0 299.8\nEX 0 1 1 0 1 0\nXQ\n";
    SOLVE(gnd, deck({fmt("GW 1 %d 0 0 0 0 0 0.25 0.001", nseg)}, nseg, 0, "GE 1\nGN 1\n" + control));
    const int npat = 2 * n * n + 4 * n * nh + 3;
    std::string boxdeck = deck(box_with_monopole(L, H, n, nh, nseg), nseg, npat, "GE 0\n" + control);
    boxdeck.replace(boxdeck.find("PL 1 1 0 0"), 10, "PL 1 1 4 0");
    SOLVE(box, boxdeck);

    const auto zg = zuv::test::input_parameters(gnd.run.report);
    const auto zb = zuv::test::input_parameters(box.run.report);
    ASSERT_EQ(zg.size(), 1u);
    ASSERT_EQ(zb.size(), 1u);
    // Radiation resistance of the monopole on a plate a wavelength across:
    // that over the infinite ground within a few percent.
    EXPECT_NEAR(zb[0].z.real(), zg[0].z.real(), 0.05 * zg[0].z.real());

    // Current along the wire, relative to the feed current.
    ASSERT_GE(gnd.records.size(), static_cast<std::size_t>(nseg));
    ASSERT_EQ(box.records.size(), static_cast<std::size_t>(nseg + npat));
    const cplx ig = gnd.records[0][0], ib = box.records[0][0];
    for (int k = 1; k < nseg; ++k) {
        const cplx rg = gnd.records[k][0] / ig, rb = box.records[k][0] / ib;
        EXPECT_NEAR(std::abs(rb - rg), 0.0, 0.02 * std::abs(rg)) << "segment " << k + 1;
    }

    // The four quarters of the split centre patch carry the current from the
    // surface into the wire: radial, towards the wire end, I / (2 pi r) at
    // their centres (r = sqrt(2) d, well inside a wavelength).
    const double d = 0.25 * L / n;  // half the side of a quarter
    const double jr = std::abs(ib) / (2 * kPi * std::sqrt(2.0) * d);
    const double sx[4] = {1, -1, -1, 1}, sy[4] = {1, 1, -1, -1};
    for (int q = 0; q < 4; ++q) {
        const int k = patch_at(box, {sx[q] * d, sy[q] * d, 0});
        ASSERT_GE(k, 0) << q;
        const auto& j = box.records[nseg + k];
        // inward radial: J = -|J| (sx, sy) / sqrt 2 in phase with the wire current
        const cplx ux = j[0] / (ib / std::abs(ib)), uy = j[1] / (ib / std::abs(ib));
        EXPECT_NEAR(-sx[q] * ux.real() * std::sqrt(2.0), jr, 0.05 * jr) << q;
        EXPECT_NEAR(-sy[q] * uy.real() * std::sqrt(2.0), jr, 0.05 * jr) << q;
        EXPECT_LT(std::abs(ux.imag()) + std::abs(uy.imag()), 0.1 * jr) << q;
        EXPECT_LT(std::abs(j[2]), 1e-6 * jr) << q;
    }
}

}  // namespace
