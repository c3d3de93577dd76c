// The plot data file: record formatting that re-reads to the exact values,
// and the creation rules of the file (never overwritten, opened once).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "shared/fatal.hpp"
#include "shared/plot.hpp"
#include "shared/report.hpp"

namespace zuv {
namespace {

// Reads a record back: reals, and complex items "(re,im)" as two reals.
// Returns false when the record is not of that form.
bool number(const std::string& t, double& v) {
    char* end = nullptr;
    v = std::strtod(t.c_str(), &end);  // strtod keeps subnormal values
    return !t.empty() && *end == '\0';
}
bool reread(const std::string& rec, std::vector<double>& out, int& complexItems) {
    out.clear();
    complexItems = 0;
    std::istringstream is(rec);
    std::string item;
    double a = 0.0, b = 0.0;
    while (is >> item) {
        if (item.front() == '(') {
            const auto comma = item.find(',');
            if (item.back() != ')' || comma == std::string::npos) return false;
            if (!number(item.substr(1, comma - 1), a)) return false;
            if (!number(item.substr(comma + 1, item.size() - comma - 2), b)) return false;
            out.push_back(a);
            out.push_back(b);
            ++complexItems;
        } else {
            if (!number(item, a)) return false;
            out.push_back(a);
        }
    }
    return true;
}

std::string record_text(const auto&... values) {
    Plot plot;
    auto os = std::make_unique<std::ostringstream>();
    auto* text = os.get();
    plot.file = std::move(os);
    plot_record(plot, values...);
    return text->str();
}

TEST(PlotRecord, RealsReadBackExactly) {
    const double vals[] = {0.1,     1.0 / 3.0, -2.0 / 7.0, 6.02214076e23, 1.0e-300,
                           4.9e-324, 123456789.0, -0.0,     std::numeric_limits<double>::max() / 4.0, 360.0};
    for (double v : vals) {
        const std::string t = record_text(v, -v * 3.0);
        ASSERT_EQ(t.back(), '\n');
        EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 1);
        std::vector<double> got;
        int nc = 0;
        ASSERT_TRUE(reread(t, got, nc)) << t;
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(nc, 0);
        EXPECT_EQ(got[0], v) << t;
        EXPECT_EQ(got[1], -v * 3.0) << t;
        EXPECT_EQ(std::signbit(got[0]), std::signbit(v)) << t;
    }
}

TEST(PlotRecord, ComplexIsOneParenthesizedPair) {
    const std::complex<double> z(0.1, -1.0 / 3.0), w(-7.5e-12, 2.0);
    const std::string t = record_text(1.5, z, w);
    std::vector<double> got;
    int nc = 0;
    ASSERT_TRUE(reread(t, got, nc)) << t;
    EXPECT_EQ(nc, 2);
    EXPECT_EQ(got, (std::vector<double>{1.5, z.real(), z.imag(), w.real(), w.imag()}));
    // a pair is one blank-free item
    std::istringstream is(t);
    std::vector<std::string> items;
    for (std::string s; is >> s;) items.push_back(s);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].front(), '(');
    EXPECT_EQ(items[1].back(), ')');
}

TEST(PlotRecord, IntegersAndFloatsAreWrittenAsTheirValues) {
    std::vector<double> got;
    int nc = 0;
    ASSERT_TRUE(reread(record_text(7, 0.1f), got, nc));
    EXPECT_EQ(got, (std::vector<double>{7.0, static_cast<double>(0.1f)}));
}

TEST(PlotRecord, NothingWithoutAFile) {
    Plot plot;
    plot_record(plot, 1.0, std::complex<double>(2.0, 3.0));  // must not fail
    EXPECT_FALSE(plot.file);
}

// Runs each test in a fresh directory, since the plot file has a fixed name
// in the working directory.
class PlotFile : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = std::filesystem::current_path();
        std::string tmpl = (std::filesystem::temp_directory_path() / "zuv_plot_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    static std::string contents() {
        std::ifstream f(kPlotFileName);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    std::filesystem::path old_, dir_;
};

TEST_F(PlotFile, CreatedEmptyAndWrittenRecordByRecord) {
    Plot plot;
    std::ostringstream rep;
    Report rpt(rep);
    open_plot_file(plot, rpt);
    ASSERT_TRUE(plot.file);
    EXPECT_TRUE(std::filesystem::exists(kPlotFileName));
    plot.file->flush();
    EXPECT_EQ(contents(), "");
    plot_record(plot, 0.25, std::complex<double>(1.0, -1.0));
    plot_record(plot, 0.5);
    plot.file->flush();
    EXPECT_EQ(contents(), "") << "never seen half-written";
    EXPECT_EQ(finish_plot_file(plot), "");
    const std::string t = contents();
    std::istringstream is(t);
    std::string l1, l2, l3;
    ASSERT_TRUE(std::getline(is, l1));
    ASSERT_TRUE(std::getline(is, l2));
    EXPECT_FALSE(std::getline(is, l3));
    std::vector<double> got;
    int nc = 0;
    ASSERT_TRUE(reread(l1, got, nc));
    EXPECT_EQ(got, (std::vector<double>{0.25, 1.0, -1.0}));
    ASSERT_TRUE(reread(l2, got, nc));
    EXPECT_EQ(got, (std::vector<double>{0.5}));
    EXPECT_EQ(rep.str(), "");
}

// A second request in the same run keeps the open file and its records.
TEST_F(PlotFile, SecondOpenKeepsTheFile) {
    Plot plot;
    std::ostringstream rep;
    Report rpt(rep);
    open_plot_file(plot, rpt);
    plot_record(plot, 1.0);
    std::ostream* first = plot.file.get();
    open_plot_file(plot, rpt);
    EXPECT_EQ(plot.file.get(), first);
    plot_record(plot, 2.0);
    EXPECT_EQ(finish_plot_file(plot), "");
    EXPECT_EQ(contents(), " 1\n 2\n");
    EXPECT_EQ(rep.str(), "");
}

// A file of that name left from an earlier run is never overwritten: the
// run ends with the message in the report.
TEST_F(PlotFile, ExistingFileIsRefused) {
    {
        std::ofstream f(kPlotFileName);
        f << "earlier results\n";
    }
    Plot plot;
    std::ostringstream rep;
    Report rpt(rep);
    EXPECT_THROW(open_plot_file(plot, rpt), Fatal);
    EXPECT_FALSE(plot.file);
    EXPECT_EQ(rep.str(), "\n ERROR - CANNOT CREATE PLOT FILE PLTDAT.ZUV - THE FILE EXISTS ALREADY\n");
    EXPECT_EQ(contents(), "earlier results\n");
}

// A dangling symbolic link of that name counts as an existing file: the
// run never creates the file it points to, elsewhere.
TEST_F(PlotFile, DanglingLinkIsRefused) {
    std::filesystem::create_symlink("target-elsewhere", kPlotFileName);
    Plot plot;
    std::ostringstream rep;
    Report rpt(rep);
    EXPECT_THROW(open_plot_file(plot, rpt), Fatal);
    EXPECT_EQ(rep.str(), "\n ERROR - CANNOT CREATE PLOT FILE PLTDAT.ZUV - THE FILE EXISTS ALREADY\n");
    EXPECT_FALSE(std::filesystem::exists("target-elsewhere"));
    EXPECT_TRUE(std::filesystem::is_symlink(kPlotFileName));
}

// Many runs in one directory ask for the plot file at once: exactly one
// gets it, the others are refused, and the file holds the records of the
// one, whole.
TEST_F(PlotFile, OneOfManyRunsAtOnceCreatesIt) {
    const int kRuns = 20;
    std::vector<Plot> plots(kRuns);
    std::vector<std::ostringstream> reps(kRuns);
    std::vector<std::future<bool>> got;
    for (int k = 0; k < kRuns; ++k)
        got.push_back(std::async(std::launch::async, [&, k] {
            Report rpt(reps[k]);
            try {
                open_plot_file(plots[k], rpt);
            } catch (const Fatal&) {
                return false;
            }
            for (int i = 0; i < 1000; ++i) plot_record(plots[k], k, i);
            return finish_plot_file(plots[k]).empty();
        }));
    int winner = -1, created = 0;
    for (int k = 0; k < kRuns; ++k)
        if (got[k].get()) {
            ++created;
            winner = k;
        } else {
            EXPECT_NE(reps[k].str().find("THE FILE EXISTS ALREADY"), std::string::npos) << reps[k].str();
        }
    ASSERT_EQ(created, 1);
    std::string want;
    for (int i = 0; i < 1000; ++i) want.append(" ").append(std::to_string(winner)).append(" ").append(std::to_string(i)).append("\n");
    EXPECT_EQ(contents(), want);
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(".")) entries += e.exists();
    EXPECT_EQ(entries, 1) << "no temporary file stays";
}

}  // namespace
}  // namespace zuv
