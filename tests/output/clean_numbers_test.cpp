// Numbers in side files as a person would write them: a sweep in steps that
// are not binary fractions reads back as its decimals, a frequency computed
// twice gives one record, single-precision coordinates are written to their
// significance, the gain floor as the report writes it, and column names do
// not change with the reference impedance.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shared/numbers.hpp"
#include "output_fixture.hpp"

namespace {

using zuv::test::run_with;
using zuv::test::TempDir;

// A 40-metre dipole swept from 6.95 MHz in steps of 0.05 MHz (the sweep
// reaches 7.1 as 7.1000000000000005), then 7.1 MHz again with a pattern;
// six comment cards.
const std::string kSweep =
    "CM 40 M DIPOLE, SIX COMMENT CARDS\nCM SECOND\nCM THIRD\nCM FOURTH\nCM FIFTH LINE\nCE SIXTH LINE\n"
    "SZ 30 0\nGW 1 21 0 -10.6 10 0 10.6 10 0.001\nGE 0\n"
    "FR 0 8 0 0 6.95 0.05\nEX 0 1 11 0 1\nXQ\nFR 0 1 0 0 7.1\nRP 0 19 1 1000 0 0 10 0\nEN\n";

std::vector<std::vector<std::string>> rows_of(const std::filesystem::path& p) {
    std::vector<std::vector<std::string>> out;
    std::ifstream f(p);
    for (std::string line; std::getline(f, line);) {
        std::vector<std::string> row;
        std::stringstream s(line);
        for (std::string cell; std::getline(s, cell, ',');) row.push_back(cell);
        out.push_back(row);
    }
    return out;
}

std::size_t column(const std::vector<std::string>& header, const std::string& name) {
    for (std::size_t c = 0; c < header.size(); ++c)
        if (header[c] == name) return c;
    ADD_FAILURE() << "no column " << name;
    return 0;
}

const char* kDecimals[] = {"6950000", "7000000", "7050000", "7100000", "7150000", "7200000", "7250000", "7300000"};

}  // namespace

TEST(CleanNumbers, SweepReadsBackAsTheDecksDecimals) {
    TempDir tmp;
    zuv::Options opts;
    opts.quiet = true;
    opts.csvDir = (tmp.dir / "csv").string();
    opts.touchstone = (tmp.dir / "sweep").string();
    const auto r = run_with(kSweep, opts);
    ASSERT_EQ(r.status, 0) << r.errors << r.report.substr(0, 3000);

    // One impedance row per frequency, written as the deck's decimals.
    const auto z = rows_of(tmp.dir / "csv" / "impedance.csv");
    ASSERT_EQ(z.size(), 1u + 8u);
    const std::size_t fc = column(z[0], "frequency_Hz");
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(z[k + 1][fc], kDecimals[k]);

    // The Touchstone file: every comment card, then one record per frequency
    // in MHz as the decimals.
    std::ifstream ts(tmp.dir / "sweep.s1p");
    std::vector<std::string> records, comments;
    for (std::string line; std::getline(ts, line);) {
        if (line.rfind("!   ", 0) == 0) comments.push_back(line.substr(line.find_first_not_of("! ")));
        else if (!line.empty() && line[0] != '!' && line[0] != '#') records.push_back(line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(comments, (std::vector<std::string>{"40 M DIPOLE, SIX COMMENT CARDS", "SECOND", "THIRD", "FOURTH",
                                                  "FIFTH LINE", "SIXTH LINE"}));
    EXPECT_EQ(records, (std::vector<std::string>{"6.95", "7", "7.05", "7.1", "7.15", "7.2", "7.25", "7.3"}));

    // Coordinates held in single precision: the shortest text of the float.
    const auto c = rows_of(tmp.dir / "csv" / "currents.csv");
    ASSERT_GT(c.size(), 21u);
    for (const char* name : {"x_m", "y_m", "z_m", "length_m"}) {
        const std::size_t col = column(c[0], name);
        for (std::size_t k = 1; k <= 21; ++k) {
            const std::string& t = c[k][col];
            float v = 0;
            std::from_chars(t.data(), t.data() + t.size(), v);
            char shortest[32];
            *std::to_chars(shortest, shortest + sizeof shortest, v, std::chars_format::fixed).ptr = 0;
            EXPECT_EQ(t, shortest) << name;
        }
    }
    // Segments by tag and number within the tag, the absolute number beside.
    EXPECT_EQ(c[11][column(c[0], "segment")], "11");
    EXPECT_EQ(c[11][column(c[0], "tag")], "1");

    // The gain floor of a direction without a component (no theta
    // component across the wire), as the report has it.
    const auto p = rows_of(tmp.dir / "csv" / "pattern_1.csv");
    const std::size_t hor = column(p[0], "gain_vertical_dBi"), th = column(p[0], "theta_deg");
    std::set<std::string> floors, thetas;
    for (std::size_t k = 1; k < p.size(); ++k) {
        if (p[k][hor].rfind("-99", 0) == 0) floors.insert(p[k][hor]);
        thetas.insert(p[k][th]);
        EXPECT_EQ(p[k][column(p[0], "frequency_Hz")], "7100000");
    }
    EXPECT_EQ(floors, std::set<std::string>{"-999.99"});
    EXPECT_TRUE(thetas.count("90") && thetas.count("170"));
}

// The same run at another reference impedance has the same columns.
TEST(CleanNumbers, ColumnNamesDoNotDependOnZ0) {
    std::vector<std::string> headers[2];
    const double z0s[2] = {50.0, 0.137};
    for (int k = 0; k < 2; ++k) {
        TempDir tmp;
        zuv::Options opts;
        opts.quiet = true;
        opts.z0 = z0s[k];
        opts.csvDir = tmp.dir.string();
        ASSERT_EQ(run_with(kSweep, opts).status, 0);
        for (const auto& e : std::filesystem::directory_iterator(tmp.dir)) {
            std::ifstream f(e.path());
            std::string h;
            std::getline(f, h);
            headers[k].push_back(e.path().filename().string() + ": " + h);
        }
        std::sort(headers[k].begin(), headers[k].end());
    }
    EXPECT_EQ(headers[0], headers[1]);
}

// The helpers on numbers of the kinds a run produces.
TEST(CleanNumbers, TextOfEachKindOfNumber) {
    using zuv::decimal_text;
    const struct {
        double v;
        const char* text;
    } decimals[] = {{7.050000000000001, "7.05"}, {7.1000000000000005, "7.1"}, {7050000.000000001, "7050000"},
                    {1.4e7, "14000000"},          {0.30000000000000004, "0.3"}, {-0.1, "-0.1"},
                    {1e-12, "1e-12"},             {0.0, "0"},                  {299.79998779296875, "299.799987793"}};
    for (const auto& d : decimals) EXPECT_EQ(decimal_text(d.v), d.text) << d.v;
    EXPECT_EQ(zuv::single_text(static_cast<double>(-9.5714285f)), "-9.571428");
    EXPECT_EQ(zuv::clean_gain(-999.989990234375), -999.99);
    EXPECT_EQ(zuv::clean_gain(-42.125), -42.125);
    EXPECT_TRUE(zuv::same_frequency(7.1, 7.1000000000000005));
    EXPECT_FALSE(zuv::same_frequency(7.1, 7.1000001));
}
