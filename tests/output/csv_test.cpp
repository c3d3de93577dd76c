// CSV tables and the console summary against the report of the same run.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "decks/deck_util.hpp"
#include "driver/cmdline.hpp"
#include "output/csv.hpp"
#include "output/merit.hpp"
#include "output_fixture.hpp"

namespace {

using zuv::test::run_with;
using zuv::test::TempDir;

// A CSV file as columns by header name.
struct Csv {
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    double num(std::size_t row, const std::string& col) const {
        for (std::size_t c = 0; c < header.size(); ++c)
            if (header[c] == col) return std::stod(rows.at(row).at(c));
        ADD_FAILURE() << "no column " << col;
        return std::nan("");
    }
};

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, ',');) out.push_back(f);
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
}

Csv read_csv(const std::filesystem::path& p) {
    Csv c;
    std::ifstream f(p);
    std::string line;
    if (!std::getline(f, line)) {
        ADD_FAILURE() << "empty or missing " << p;
        return c;
    }
    c.header = split(line);
    while (std::getline(f, line)) {
        c.rows.push_back(split(line));
        EXPECT_EQ(c.rows.back().size(), c.header.size()) << p << ": " << line;
    }
    return c;
}

// A dipole of resistive wire swept over three frequencies, then a
// full-sphere pattern (with its average) of the currents of the last one.
const std::string kDeck =
    "CM LOSSY DIPOLE\nCE\nSZ 21 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.0005\nGE 0\nLD 5 1 0 0 2.0E5\n"
    "FR 0 3 0 0 280 20\nEX 0 1 11 0 1\nXQ\nRP 0 19 25 1001 0 0 10 15\nEN\n";

TEST(Csv, TablesAgreeWithTheReport) {
    TempDir tmp;
    zuv::Options opts;
    opts.quiet = true;
    opts.csvDir = (tmp.dir / "tables").string();  // created by the run
    const auto r = run_with(kDeck, opts);
    ASSERT_EQ(r.status, 0) << r.console;
    const auto lines = zuv::test::input_parameters(r.report);
    ASSERT_EQ(lines.size(), 3u);

    const Csv z = read_csv(tmp.dir / "tables" / "impedance.csv");
    ASSERT_EQ(z.rows.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(z.num(k, "frequency_Hz"), (280.0 + 20.0 * static_cast<double>(k)) * 1e6);
        EXPECT_NEAR(z.num(k, "R_ohm"), lines[k].z.real(), 1e-5 * std::abs(lines[k].z));
        EXPECT_NEAR(z.num(k, "X_ohm"), lines[k].z.imag(), 1e-5 * std::abs(lines[k].z));
        // SWR and return loss at 50 ohms from the printed impedance
        const double gamma = std::abs((lines[k].z - 50.0) / (lines[k].z + 50.0));
        EXPECT_NEAR(z.num(k, "SWR"), (1 + gamma) / (1 - gamma), 1e-4);
        EXPECT_EQ(z.num(k, "z0_ohm"), 50.0);
        EXPECT_NEAR(z.num(k, "return_loss_dB"), -20 * std::log10(gamma), 1e-4);
    }

    const Csv p = read_csv(tmp.dir / "tables" / "power.csv");
    ASSERT_EQ(p.rows.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        const int n = static_cast<int>(k) + 1;
        EXPECT_NEAR(p.num(k, "input_W"), zuv::test::number_after(r.report, "INPUT POWER   =", n), 1e-4 * p.num(k, "input_W"));
        EXPECT_NEAR(p.num(k, "structure_loss_W"), zuv::test::number_after(r.report, "STRUCTURE LOSS=", n),
                    1e-4 * p.num(k, "structure_loss_W"));
        EXPECT_GT(p.num(k, "structure_loss_W"), 0.0);
        EXPECT_NEAR(p.num(k, "radiated_W") + p.num(k, "structure_loss_W"), p.num(k, "input_W"), 1e-12);
    }

    // currents in amperes at positions in metres: the centre segment of the
    // first frequency carries the source current of the report
    const Csv c = read_csv(tmp.dir / "tables" / "currents.csv");
    ASSERT_EQ(c.rows.size(), 3u * 21u);
    EXPECT_NEAR(c.num(10, "z_m"), 0.0, 1e-7);
    EXPECT_NEAR(c.num(20, "z_m"), 0.25 - 0.25 / 21, 1e-7);
    EXPECT_NEAR(c.num(10, "length_m"), 0.5 / 21, 1e-7);
    EXPECT_NEAR(c.num(10, "I_real_A"), lines[0].i.real(), 1e-5 * std::abs(lines[0].i));
    EXPECT_NEAR(c.num(10, "I_imag_A"), lines[0].i.imag(), 1e-5 * std::abs(lines[0].i));
}

// The full-sphere pattern of the table integrates, with the weights of the
// grid cells, to the average power gain of the report: the efficiency of the
// lossy dipole.
TEST(Csv, FullSpherePatternIntegratesToTheReportAverageGain) {
    TempDir tmp;
    zuv::Options opts;
    opts.quiet = true;
    opts.csvDir = tmp.dir.string();
    const auto r = run_with(kDeck, opts);
    ASSERT_EQ(r.status, 0) << r.console;
    const Csv pat = read_csv(tmp.dir / "pattern_1.csv");
    ASSERT_EQ(pat.rows.size(), 19u * 25u);
    const double dt = 10 * M_PI / 180, dp = 15 * M_PI / 180;
    double sum = 0;
    for (std::size_t k = 0; k < pat.rows.size(); ++k) {
        const double th = pat.num(k, "theta_deg"), ph = pat.num(k, "phi_deg");
        const double w = (th == 0 || th == 180 ? 0.5 : 1.0) * (ph == 0 || ph == 360 ? 0.5 : 1.0);
        sum += w * std::pow(10.0, pat.num(k, "gain_total_dBi") / 10) * std::sin(th * M_PI / 180) * dt * dp;
    }
    const double avg = zuv::test::number_after(r.report, "AVERAGE POWER GAIN=");
    EXPECT_NEAR(sum / (4 * M_PI), avg, 0.01 * avg);
    const double eff = zuv::test::number_after(r.report, "EFFICIENCY    =", 3) / 100;  // the pattern frequency
    EXPECT_LT(eff, 0.99) << "the wire is lossy";
    EXPECT_NEAR(avg, eff, 0.02) << "power gain averages to the efficiency";
}

TEST(Csv, ReflectionAtTheReference) {
    const struct {
        std::complex<double> z;
        double swr, rl;
    } cases[] = {
        {50.0, 1.0, INFINITY},
        {100.0, 2.0, 20 * std::log10(3.0)},
        {25.0, 2.0, 20 * std::log10(3.0)},
        {0.0, INFINITY, 0.0},
        {{0.0, 50.0}, INFINITY, 0.0},  // a pure reactance reflects everything
    };
    for (const auto& c : cases) {
        const auto m = zuv::output::mismatch(c.z, 50.0);
        if (std::isinf(c.swr)) EXPECT_TRUE(std::isinf(m.swr)) << c.z;
        else EXPECT_NEAR(m.swr, c.swr, 1e-12) << c.z;
        if (std::isinf(c.rl)) EXPECT_TRUE(std::isinf(m.returnLoss)) << c.z;
        else EXPECT_NEAR(m.returnLoss, c.rl, 1e-12) << c.z;
    }
}

// A directory that cannot be made (below a plain file): the run says so on
// standard error and ends with the status of a failed write; the report
// is complete all the same.
TEST(Csv, UnwritableDirectoryFailsTheRun) {
    TempDir tmp;
    std::ofstream(tmp.dir / "file") << "x";
    zuv::Options opts;
    opts.quiet = true;
    opts.csvDir = (tmp.dir / "file" / "tables").string();
    const auto r = run_with(kDeck, opts);
    EXPECT_EQ(r.status, zuv::driver::kExitWrite);
    EXPECT_NE(r.errors.find("zuv2d: cannot create the directory"), std::string::npos) << r.errors;
    EXPECT_NE(r.report.find("RUN TIME"), std::string::npos);
}

// A side file never replaces the deck (or the report) of the run, even when
// the deck sits in the table directory under a table's name.
TEST(Csv, DeckIsNeverReplaced) {
    TempDir tmp;
    const auto deck = tmp.dir / "power.csv";
    std::ofstream(deck) << kDeck;
    zuv::Options opts;
    opts.quiet = true;
    opts.csvDir = tmp.dir.string();
    opts.files = {deck.string(), (tmp.dir / "report.txt").string()};
    const auto r = run_with(kDeck, opts);
    EXPECT_EQ(r.status, zuv::driver::kExitWrite);
    EXPECT_NE(r.errors.find("will not replace"), std::string::npos) << r.errors;
    EXPECT_EQ(zuv::test::slurp(deck), kDeck);
}

// The console summary: one line per frequency with the impedance of the
// report, the SWR at z0, the largest gain of the pattern and where it is,
// and the efficiency; nothing of it in the report, nothing with --quiet.
TEST(Summary, ConsoleLinesFollowTheReport) {
    zuv::Options opts;
    opts.z0 = 73.0;
    const auto r = run_with(kDeck, opts);
    ASSERT_EQ(r.status, 0) << r.console;
    const auto lines = zuv::test::input_parameters(r.report);
    ASSERT_EQ(lines.size(), 3u);
    const auto at = r.console.find("SUMMARY");
    ASSERT_NE(at, std::string::npos) << r.console;
    EXPECT_EQ(r.report.find("SUMMARY"), std::string::npos);
    std::istringstream is(r.console.substr(at));
    std::string line;
    std::getline(is, line);
    std::getline(is, line);  // column heads
    for (std::size_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(std::getline(is, line)) << r.console;
        std::istringstream ls(line);
        double f, rr, x, swr;
        ls >> f >> rr >> x >> swr;
        EXPECT_DOUBLE_EQ(f, 280.0 + 20.0 * static_cast<double>(k)) << line;
        EXPECT_NEAR(rr, lines[k].z.real(), 1e-4 * std::abs(lines[k].z)) << line;
        EXPECT_NEAR(x, lines[k].z.imag(), 1e-4 * std::abs(lines[k].z)) << line;
        const double gamma = std::abs((lines[k].z - 73.0) / (lines[k].z + 73.0));
        EXPECT_NEAR(swr, (1 + gamma) / (1 - gamma), 1e-3 * swr) << line;
        if (k == 2) {  // the pattern was computed at the last frequency
            // gain, theta, phi, F/B, F/R, two beamwidths, the efficiencies
            std::vector<std::string> t;
            for (std::string w; ls >> w;) t.push_back(w);
            ASSERT_GE(t.size(), 9u) << line;
            const double gain = std::stod(t[0]), eff = std::stod(t[7]), radiated = std::stod(t[8]);
            EXPECT_DOUBLE_EQ(std::stod(t[1]), 90.0);
            EXPECT_NEAR(std::stod(t[3]), 0.0, 0.005) << "a dipole radiates alike to both sides";
            EXPECT_EQ(t[5], "-") << "no azimuth beamwidth of a round pattern";
            // the figures of the pattern record, a dipole a little longer than half a wavelength
            const auto m = zuv::output::figures_of_merit(r.res.frequencies.back(), r.res.frequencies.back().patterns[0]);
            ASSERT_TRUE(m && m->beamwidthElevation && m->radiationEfficiency);
            EXPECT_NEAR(std::stod(t[6]), *m->beamwidthElevation, 0.05);
            EXPECT_LT(*m->beamwidthElevation, 78.0);
            EXPECT_NEAR(radiated, 100.0 * *m->radiationEfficiency, 0.005);
            EXPECT_NEAR(eff, zuv::test::number_after(r.report, "EFFICIENCY    =", 3), 0.006);
            // in free space the far field carries what the wires do not lose
            EXPECT_NEAR(radiated, eff, 1.0);
            EXPECT_LT(gain, 2.15) << "a lossy half-wave dipole";
        } else {
            std::string rest;
            ls >> rest;
            EXPECT_EQ(rest, "-") << "no pattern at " << f << " MHz: " << line;
        }
    }
    opts.quiet = true;
    EXPECT_EQ(run_with(kDeck, opts).console.find("SUMMARY"), std::string::npos);
}

}  // namespace
