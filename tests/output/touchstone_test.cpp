// Touchstone files of whole runs, read back by a parser written from the
// file format alone (and by scikit-rf when it is installed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "decks/deck_util.hpp"
#include "output/touchstone.hpp"
#include "output_fixture.hpp"

namespace {

using cplx = std::complex<double>;
using zuv::test::run_with;
using zuv::test::TempDir;

// Touchstone version 1: '!' starts a comment; the option line
// "# [unit] [parameter] [format] [R n]" (any order, any case, defaults GHZ S
// MA R 50); then per frequency 2 n^2 numbers, a two-port in the order
// 11 21 12 22, otherwise row by row.
struct Touchstone {
    double scale = 1e9, r = 50.0;
    std::string param = "S", format = "MA";
    int options = 0;  // option lines seen
    std::vector<double> hz;
    std::vector<std::vector<cplx>> m;  // row-major n x n
};

bool read_touchstone(const std::string& path, int n, Touchstone& t, std::string& why) {
    std::ifstream f(path);
    if (!f) {
        why = "no file " + path;
        return false;
    }
    std::vector<double> nums;
    for (std::string line; std::getline(f, line);) {
        if (const auto c = line.find('!'); c != std::string::npos) line.resize(c);
        std::string up = line;
        for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        std::istringstream is(up);
        std::string w;
        if (up.find('#') != std::string::npos) {
            if (!nums.empty() || t.options++ > 0) {
                why = "option line out of place";
                return false;
            }
            is >> w;  // '#'
            while (is >> w) {
                if (w == "HZ") t.scale = 1;
                else if (w == "KHZ") t.scale = 1e3;
                else if (w == "MHZ") t.scale = 1e6;
                else if (w == "GHZ") t.scale = 1e9;
                else if (w == "S" || w == "Y" || w == "Z" || w == "H" || w == "G") t.param = w;
                else if (w == "MA" || w == "DB" || w == "RI") t.format = w;
                else if (w == "R") is >> t.r;
                else {
                    why = "unknown option " + w;
                    return false;
                }
            }
            continue;
        }
        while (is >> w) {
            char* end = nullptr;
            const double v = std::strtod(w.c_str(), &end);
            if (*end != '\0' || !std::isfinite(v)) {
                why = "not a number: " + w;
                return false;
            }
            nums.push_back(v);
        }
    }
    const std::size_t per = 1 + 2 * static_cast<std::size_t>(n * n);
    if (nums.empty() || nums.size() % per != 0) {
        why = "the numbers do not form whole records";
        return false;
    }
    for (std::size_t k = 0; k < nums.size(); k += per) {
        t.hz.push_back(nums[k] * t.scale);
        std::vector<cplx> s(static_cast<std::size_t>(n * n));
        for (int e = 0; e < n * n; ++e) {
            const double a = nums[k + 1 + 2 * e], b = nums[k + 2 + 2 * e];
            cplx v;
            if (t.format == "RI") v = {a, b};
            else if (t.format == "MA") v = std::polar(a, b * M_PI / 180);
            else v = std::polar(std::pow(10.0, a / 20), b * M_PI / 180);
            int row = e / n, col = e % n;
            if (n == 2) std::swap(row, col);  // 11 21 12 22
            s[static_cast<std::size_t>(row * n + col)] = v;
        }
        t.m.push_back(s);
    }
    for (std::size_t k = 1; k < t.hz.size(); ++k)
        if (!(t.hz[k] > t.hz[k - 1])) {
            why = "frequencies not increasing";
            return false;
        }
    return true;
}

// The report without its timing lines (wall-clock figures differ between runs).
std::string untimed(const std::string& report) {
    static const std::regex timing(R"((FILL=|RUN TIME =).*)");
    return std::regex_replace(report, timing, "$1");
}

const std::string kSweep =
    "CM DIPOLE SWEEP\nCE\nSZ 21 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE 0\n"
    "FR 0 5 0 0 270 15\nEX 0 1 11 0 1\nXQ\nEN\n";

// The pair of parallel dipoles 0.3 m apart, each fed at its centre, swept
// over three frequencies; `extra` adds cards before the sweep.
std::string pair_deck(const std::string& extra) {
    return "CM TWO FED DIPOLES\nCE\nSZ 42 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\n"
           "GW 2 21 0.3 0 -0.25 0.3 0 0.25 0.001\nGE 0\n" +
           extra + "FR 0 3 0 0 280 20\nEX 0 1 11 0 1\nEX 0 2 11 0 0.5 -0.2\nXQ\nRP 0 1 5 1000 90 0 0 45\nEN\n";
}

// I - S^H S of a two-port is positive semidefinite for a passive network.
void expect_passive(const std::vector<cplx>& s, const std::string& what) {
    cplx p[2][2];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            cplx v = i == j ? 1.0 : 0.0;
            for (int k = 0; k < 2; ++k) v -= std::conj(s[static_cast<std::size_t>(k * 2 + i)]) * s[static_cast<std::size_t>(k * 2 + j)];
            p[i][j] = v;
        }
    EXPECT_GE(p[0][0].real(), -1e-9) << what;
    EXPECT_GE(p[1][1].real(), -1e-9) << what;
    EXPECT_GE((p[0][0] * p[1][1] - p[0][1] * p[1][0]).real(), -1e-9) << what;
}

TEST(Touchstone, DipoleSweepS11IsTheReflectionOfTheReportImpedances) {
    TempDir tmp;
    zuv::Options opts;
    opts.quiet = true;
    opts.z0 = 75.0;
    opts.touchstone = (tmp.dir / "dipole").string();
    opts.files = {"dipole.deck"};
    const auto r = run_with(kSweep, opts);
    ASSERT_EQ(r.status, 0) << r.console;
    const auto lines = zuv::test::input_parameters(r.report);
    ASSERT_EQ(lines.size(), 5u);

    Touchstone t;
    std::string why;
    const std::string file = (tmp.dir / "dipole.s1p").string();
    ASSERT_TRUE(read_touchstone(file, 1, t, why)) << why;
    EXPECT_EQ(t.options, 1);
    EXPECT_EQ(t.param, "S");
    EXPECT_DOUBLE_EQ(t.r, 75.0);
    ASSERT_EQ(t.hz.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(t.hz[k], (270.0 + 15.0 * static_cast<double>(k)) * 1e6, 1e-3);
        const cplx z = lines[k].z;  // as printed, six digits
        EXPECT_NEAR(std::abs(t.m[k][0] - (z - 75.0) / (z + 75.0)), 0.0, 2e-6) << k;
    }
    EXPECT_NE(zuv::test::slurp(file).find("dipole.deck"), std::string::npos) << "the comment names the deck";

    // an independent reader of the format, where installed (Debian's
    // interpreter first: the one on PATH may be another installation)
    const std::string out = (tmp.dir / "skrf.txt").string();
    const std::string script = " -c \"import skrf,sys; n=skrf.Network(sys.argv[1]); "
                               "print('DATA', n.number_of_ports, n.z0[0,0].real); "
                               "[print(f, s[0,0].real, s[0,0].imag) for f, s in zip(n.f, n.s)]\" '" +
                               file + "' > '" + out + "' 2>&1";
    bool read = false, missing = true;
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        read = std::system((python + script).c_str()) == 0;
        const std::string said = zuv::test::slurp(out);
        missing = !read && (said.find("No module named") != std::string::npos || said.find("not found") != std::string::npos);
        if (!missing) break;
    }
    if (missing) {
        std::cout << "scikit-rf not installed: the second reader is left out\n";
        return;
    }
    ASSERT_TRUE(read) << zuv::test::slurp(out);
    const std::string text = zuv::test::slurp(out);
    std::istringstream is(text.substr(std::min(text.find("DATA") + 4, text.size())));  // after any warnings
    int ports = 0;
    double z0 = 0;
    is >> ports >> z0;
    EXPECT_EQ(ports, 1);
    EXPECT_DOUBLE_EQ(z0, 75.0);
    for (std::size_t k = 0; k < 5; ++k) {
        double f = 0, re = 0, im = 0;
        ASSERT_TRUE(is >> f >> re >> im) << zuv::test::slurp(out);
        EXPECT_NEAR(f, t.hz[k], 1e-3);
        EXPECT_NEAR(re, t.m[k][0].real(), 1e-12);
        EXPECT_NEAR(im, t.m[k][0].imag(), 1e-12);
    }
}

// Two fed dipoles give a two-port at every frequency of the sweep; the
// structure is reciprocal and passive, and the report is the one of the
// run without the option (the extra solutions for the mutual terms are
// not reported).  With a transmission line joining the dipoles (lossless,
// reciprocal) the same holds for the network solution.
TEST(Touchstone, TwoFedDipolesGiveAReciprocalPassiveTwoPort) {
    const struct {
        const char* name;
        std::string extra;
    } cases[] = {
        {"free", ""},
        {"joined by a line", "TL 1 5 2 5 300 0.37 0 0 0 0\n"},
        {"loaded", "LD 4 1 3 3 40 0 0\n"},
        {"a line from a source", "TL 1 11 2 4 75 0.21 0 0 0 0\n"},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        zuv::Options opts;
        opts.quiet = true;
        opts.touchstone = (tmp.dir / "pair.s1p").string();  // the extension follows the ports
        const std::string deck = pair_deck(c.extra);
        const auto r = run_with(deck, opts);
        ASSERT_EQ(r.status, 0) << c.name << r.console;
        zuv::Options plain;
        plain.quiet = true;
        const auto ref = run_with(deck, plain);
        EXPECT_EQ(untimed(r.report), untimed(ref.report)) << c.name;

        Touchstone t;
        std::string why;
        ASSERT_TRUE(read_touchstone((tmp.dir / "pair.s2p").string(), 2, t, why)) << c.name << ": " << why;
        ASSERT_EQ(t.hz.size(), 3u) << c.name;
        for (std::size_t k = 0; k < 3; ++k) {
            const auto& s = t.m[k];
            EXPECT_NEAR(std::abs(s[1] - s[2]), 0.0, 2e-3 * std::abs(s[1])) << c.name << " S12 = S21 at " << t.hz[k];
            EXPECT_GT(std::abs(s[1]), 1e-3) << c.name << " the dipoles couple";
            expect_passive(s, c.name);
        }

        // The deck's own excitation is a combination of the two columns:
        // with V = (1, 0.5 - 0.2j) the port currents of the report are Y V.
        const auto lines = zuv::test::input_parameters(ref.report);
        ASSERT_EQ(lines.size(), 6u) << c.name;
        for (std::size_t k = 0; k < 3; ++k) {
            // Y from S: Y = (1 - S)(1 + S)^-1 / z0 for a 2 x 2
            const auto& s = t.m[k];
            const cplx a = 1.0 + s[0], b = s[1], cc = s[2], d = 1.0 + s[3];
            const cplx det = a * d - b * cc;
            const cplx inv[4] = {d / det, -b / det, -cc / det, a / det};
            const cplx m[4] = {1.0 - s[0], -s[1], -s[2], 1.0 - s[3]};
            cplx y[4];
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 2; ++j) y[i * 2 + j] = (m[i * 2] * inv[j] + m[i * 2 + 1] * inv[2 + j]) / 50.0;
            const cplx v1 = 1.0, v2{0.5, -0.2};
            const cplx i1 = y[0] * v1 + y[1] * v2, i2 = y[2] * v1 + y[3] * v2;
            EXPECT_NEAR(std::abs(i1 - lines[2 * k].i), 0.0, 2e-5 * std::abs(i1)) << c.name;
            EXPECT_NEAR(std::abs(i2 - lines[2 * k + 1].i), 0.0, 2e-5 * std::abs(i2)) << c.name;
        }
    }
}

// The ports of CP cards, excited one after the other, give the same
// two-port as the two sources solved together.
TEST(Touchstone, CouplingPortsAgreeWithTwoSources) {
    const std::string geometry =
        "CM PAIR\nCE\nSZ 42 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\nGW 2 21 0.3 0 -0.25 0.3 0 0.25 0.001\nGE 0\n";
    TempDir tmp;
    zuv::Options opts;
    opts.quiet = true;
    opts.touchstone = (tmp.dir / "cp").string();
    auto r = run_with(geometry + "CP 1 11 2 11\nEX 0 1 11 0 1\nXQ\nEX 0 2 11 0 1\nXQ\nEN\n", opts);
    ASSERT_EQ(r.status, 0) << r.console;
    opts.touchstone = (tmp.dir / "two").string();
    r = run_with(geometry + "EX 0 1 11 0 1\nEX 0 2 11 0 1\nXQ\nEN\n", opts);
    ASSERT_EQ(r.status, 0) << r.console;
    Touchstone a, b;
    std::string why;
    ASSERT_TRUE(read_touchstone((tmp.dir / "cp.s2p").string(), 2, a, why)) << why;
    ASSERT_TRUE(read_touchstone((tmp.dir / "two.s2p").string(), 2, b, why)) << why;
    ASSERT_EQ(a.hz.size(), 1u);
    ASSERT_EQ(b.hz.size(), 1u);
    EXPECT_DOUBLE_EQ(a.hz[0], b.hz[0]);
    for (std::size_t e = 0; e < 4; ++e) EXPECT_NEAR(std::abs(a.m[0][e] - b.m[0][e]), 0.0, 1e-9) << e;
}

// A deck of two structures (NX): the file describes the first one.
TEST(Touchstone, OneStructurePerFile) {
    TempDir tmp;
    zuv::Options opts;
    opts.touchstone = (tmp.dir / "first").string();
    const std::string second =
        "CM SHORTER DIPOLE\nCE\nSZ 21 0\nGW 1 21 0 0 -0.2 0 0 0.2 0.001\nGE 0\nFR 0 3 0 0 250 25\nEX 0 1 11 0 1\nXQ\nEN\n";
    std::string deck = kSweep;
    deck.replace(deck.rfind("EN\n"), 3, "NX\n" + second);
    const auto r = run_with(deck, opts);
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_EQ(r.res.frequencies.size(), 8u);
    Touchstone t;
    std::string why;
    ASSERT_TRUE(read_touchstone((tmp.dir / "first.s1p").string(), 1, t, why)) << why;
    ASSERT_EQ(t.hz.size(), 5u);
    EXPECT_DOUBLE_EQ(t.hz.front(), 270e6);
    EXPECT_NE(r.console.find("3 frequencies of later structures left out"), std::string::npos) << r.console;
}

TEST(Touchstone, RunWithoutPortsWritesNoFileAndFails) {
    TempDir tmp;
    zuv::Options opts;
    opts.quiet = true;
    opts.touchstone = (tmp.dir / "wave.s1p").string();
    const auto r = run_with("CM WAVE\nCE\nSZ 21 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE 0\nEX 1 1 1 0 90 0 0\nXQ\nEN\n",
                            opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("zuv2d: no Touchstone file"), std::string::npos) << r.errors;
    EXPECT_FALSE(std::filesystem::exists(tmp.dir / "wave.s1p"));
}

// Textbook networks (reference z0 at both ports): a series impedance Z has
// S11 = Z / (Z + 2 z0), S21 = 2 z0 / (Z + 2 z0); two separate loads y to
// ground reflect (1 - z0 y) / (1 + z0 y) each and transmit nothing.
TEST(Touchstone, ScatteringFromAdmittances) {
    const double z0 = 50.0;
    const cplx Z{30.0, 40.0}, Yp{0.01, -0.02};
    const cplx g = (1.0 - z0 * Yp) / (1.0 + z0 * Yp);
    struct Case {
        const char* name;
        int n;
        std::vector<cplx> y, s;
    } cases[] = {
        {"matched load", 1, {1.0 / z0}, {0.0}},
        {"open", 1, {0.0}, {1.0}},
        {"series", 2, {1.0 / Z, -1.0 / Z, -1.0 / Z, 1.0 / Z},
         {Z / (Z + 2 * z0), 2 * z0 / (Z + 2 * z0), 2 * z0 / (Z + 2 * z0), Z / (Z + 2 * z0)}},
        {"separate loads", 2, {Yp, 0.0, 0.0, Yp}, {g, 0.0, 0.0, g}},
    };
    for (const Case& c : cases) {
        std::vector<cplx> s;
        ASSERT_TRUE(zuv::output::s_from_y(c.y, c.n, z0, s)) << c.name;
        for (std::size_t e = 0; e < c.s.size(); ++e) EXPECT_NEAR(std::abs(s[e] - c.s[e]), 0.0, 1e-14) << c.name << e;
    }
    std::vector<cplx> s;
    EXPECT_FALSE(zuv::output::s_from_y({-1.0 / z0}, 1, z0, s)) << "1 + z0 Y singular";
}

TEST(Touchstone, FileNameCarriesThePortCount) {
    const struct {
        const char* given;
        int ports;
        const char* name;
    } cases[] = {
        {"out", 1, "out.s1p"},          {"out.s1p", 2, "out.s2p"},   {"run.S2P", 3, "run.s3p"},
        {"a.b/res", 2, "a.b/res.s2p"}, {"res.txt", 1, "res.txt.s1p"}, {"x.s12p", 4, "x.s4p"},
    };
    for (const auto& c : cases) EXPECT_EQ(zuv::output::touchstone_name(c.given, c.ports), c.name) << c.given;
}

}  // namespace
