// The plot data file through the whole program: for every kind of record
// the PL card (or the GE card) asks for, the file holds exactly those
// records, one per printed report line, in report order, and each record
// reads back to the values printed on its line.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "deck_util.hpp"

namespace {

// A record read back: its items, a complex value counted as one item.
struct Record {
    std::vector<double> v;  // every real, complex values as (re, im)
    int items = 0, complexItems = 0;
};

Record parse_record(const std::string& line) {
    Record r;
    std::istringstream is(line);
    for (std::string item; is >> item;) {
        ++r.items;
        if (item.front() == '(') {
            ++r.complexItems;
            const auto comma = item.find(',');
            r.v.push_back(std::strtod(item.c_str() + 1, nullptr));
            r.v.push_back(std::strtod(item.c_str() + comma + 1, nullptr));
        } else {
            r.v.push_back(std::strtod(item.c_str(), nullptr));
        }
    }
    return r;
}

struct PlotRun {
    zuv::test::DeckRun run;
    bool fileExists = false;
    std::vector<Record> records;
};

// Runs the deck in a fresh working directory (the plot file has a fixed
// name there); `existing` is put into a plot file beforehand when given.
PlotRun run_in_dir(const std::string& deck, const char* existing = nullptr) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("zuv_plot_deck_" + std::to_string(::getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    if (existing) std::ofstream(zuv::kPlotFileName) << existing;
    PlotRun r;
    r.run = zuv::test::run_deck(deck);
    r.fileExists = std::filesystem::exists(zuv::kPlotFileName);
    std::ifstream f(zuv::kPlotFileName);
    for (std::string line; std::getline(f, line);) r.records.push_back(parse_record(line));
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
    return r;
}

#define ZUV_RUN_PLOT(var, ...)                                                               \
    const PlotRun var = run_in_dir(__VA_ARGS__);                                             \
    if (var.run.console.find("not built yet") != std::string::npos)                          \
        GTEST_SKIP() << "a routine of the chain is not built yet: " << var.run.console;      \
    ASSERT_EQ(var.run.status, 0) << var.run.console << var.run.report

// Lines of the report after the line containing `title`, skipping `skip`
// further lines, up to the first line that `keep` refuses.
template <class Keep>
std::vector<std::string> section(const std::string& report, const std::string& title, int skip, Keep keep,
                                 int occurrence = 1) {
    std::vector<std::string> out;
    std::size_t at = std::string::npos, from = 0;
    for (int k = 0; k < occurrence; ++k) {
        at = report.find(title, from);
        if (at == std::string::npos) return out;
        from = at + 1;
    }
    std::istringstream s(report.substr(at));
    std::string line;
    std::getline(s, line);
    for (int k = 0; k < skip && std::getline(s, line); ++k) {
    }
    while (std::getline(s, line) && keep(line)) out.push_back(line);
    return out;
}
std::vector<double> numbers(const std::string& line) {
    std::istringstream is(line);
    std::vector<double> v;
    for (double x; is >> x;) v.push_back(x);
    return v;
}
double field(const std::string& line, std::size_t from, std::size_t width) {
    return std::stod(line.substr(from, width));
}
bool nonblank(const std::string& l) { return l.find_first_not_of(' ') != std::string::npos; }

// A printed value agrees with the full-precision one to its printed digits.
void expect_printed(double printed, double full, double absTol, double relTol, const std::string& what) {
    EXPECT_NEAR(printed, full, absTol + relTol * std::abs(full)) << what;
}

// A 5-segment dipole (1 m wavelength) and one loose square-metre-hundredth
// patch with its normal along z (t1 = x, t2 = y), driven on segment 3.
const std::string kStructure =
    "CM PLOT\nCE\nSZ 10 1\nGW 1 5 0 0 -0.25 0 0 0.25 0.001\nSP 0 0 0.5 0 0.3 90 0 0.01\nGE 0\n";

// Currents: a segment record after each printed segment line (complex, or
// magnitude and phase, or none), then a patch record after each patch line
// (one component or all three, complex, or none).
TEST(PlotDecks, CurrentRecordsFollowTheCurrentAndPatchLines) {
    struct Case {
        int sel2, sel3;
    } cases[] = {{1, 1}, {2, 4}, {0, 2}, {1, 0}, {2, 3}};
    for (const Case& cs : cases) {
        SCOPED_TRACE("PL 1 " + std::to_string(cs.sel2) + " " + std::to_string(cs.sel3));
        ZUV_RUN_PLOT(r, kStructure + "PL 1 " + std::to_string(cs.sel2) + " " + std::to_string(cs.sel3) +
                            " 0\nEX 0 1 3 0 1\nXQ\nEN\n");
        const auto seg = section(r.run.report, "- - - CURRENT (AMPS) - - -", 1, nonblank);
        const auto pat = section(r.run.report, "SURFACE PATCH CURRENTS", 7, nonblank);
        ASSERT_EQ(seg.size(), 5u);
        ASSERT_EQ(pat.size(), 2u);  // patch number, then its values
        const size_t nseg = cs.sel2 ? 5 : 0, npat = cs.sel3 ? 1 : 0;
        ASSERT_EQ(r.records.size(), nseg + npat);
        for (size_t i = 0; i < nseg; ++i) {
            const Record& rec = r.records[i];
            const auto p = numbers(seg[i]);  // i, tag, x, y, z, length, re, im, mag, phase
            if (cs.sel2 == 1) {
                ASSERT_EQ(rec.items, 1);
                ASSERT_EQ(rec.complexItems, 1);
                expect_printed(p[6], rec.v[0], 0.0, 5e-5, "real");
                expect_printed(p[7], rec.v[1], 0.0, 5e-5, "imag");
            } else {
                ASSERT_EQ(rec.items, 2);
                ASSERT_EQ(rec.complexItems, 0);
                expect_printed(p[8], rec.v[0], 0.0, 5e-5, "magnitude");
                expect_printed(p[9], rec.v[1], 5e-4, 0.0, "phase");
            }
        }
        if (npat) {
            const Record& rec = r.records[nseg];
            const int ncomp = cs.sel3 == 4 ? 3 : 1;
            ASSERT_EQ(rec.items, ncomp);
            ASSERT_EQ(rec.complexItems, ncomp);
            const std::string& l = pat[1];
            for (int c = 0; c < ncomp; ++c) {
                const int comp = cs.sel3 == 4 ? c : cs.sel3 - 1;
                // 1X, 3F7.3, 2(E11.4, F8.2), then 6E10.2: Re, Im of x, y, z
                expect_printed(field(l, 60 + 20 * comp, 10), rec.v[2 * c], 1e-300, 5e-3, "re");
                expect_printed(field(l, 70 + 20 * comp, 10), rec.v[2 * c + 1], 1e-300, 5e-3, "im");
            }
        }
    }
}

// Near fields, PL 2 2 4 3: one record of seven values per point, the point's
// z first, then magnitude and phase of x, y and z; PL 2 1 2 2: the point's y
// and the complex y component; also for the magnetic field.
TEST(PlotDecks, NearFieldRecordsFollowTheNearFieldLines) {
    struct Case {
        const char* pl;
        const char* card;
        int items, complexItems;
    } cases[] = {{"PL 2 2 4 3", "NE", 7, 0}, {"PL 2 1 2 2", "NE", 2, 1}, {"PL 2 2 1 0", "NH", 3, 0}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(std::string(cs.pl) + " " + cs.card);
        ZUV_RUN_PLOT(r, kStructure + "EX 0 1 3 0 1\n" + cs.pl + "\n" + cs.card + " 0 2 2 2 0.1 0.2 0.3 0.2 0.1 0.4\nEN\n");
        const auto pts = section(r.run.report, cs.card[1] == 'E' ? "NEAR ELECTRIC FIELDS" : "NEAR MAGNETIC FIELDS",
                                 4, nonblank);
        ASSERT_EQ(pts.size(), 8u);
        ASSERT_EQ(r.records.size(), 8u);
        for (size_t i = 0; i < 8; ++i) {
            const Record& rec = r.records[i];
            const auto p = numbers(pts[i]);  // x, y, z, then magnitude and phase of x, y, z
            ASSERT_EQ(rec.items, cs.items);
            ASSERT_EQ(rec.complexItems, cs.complexItems);
            if (cs.items == 7) {
                expect_printed(p[2], rec.v[0], 5e-5, 0.0, "z");
                for (int k = 0; k < 3; ++k) {
                    expect_printed(p[3 + 2 * k], rec.v[1 + 2 * k], 0.0, 5e-5, "magnitude");
                    expect_printed(p[4 + 2 * k], rec.v[2 + 2 * k], 5e-3, 0.0, "phase");
                }
            } else if (cs.complexItems == 1) {
                expect_printed(p[1], rec.v[0], 5e-5, 0.0, "y");
                const std::complex<double> ey(rec.v[1], rec.v[2]);
                expect_printed(p[5], std::abs(ey), 1e-300, 5e-5, "|Ey|");
                if (std::abs(ey) > 0) expect_printed(p[6], std::arg(ey) * 180.0 / M_PI, 5e-3, 0.0, "phase Ey");
            } else {
                expect_printed(p[0], rec.v[0], 5e-5, 0.0, "x");
                expect_printed(p[3], rec.v[1], 0.0, 5e-5, "|Hx|");
                expect_printed(p[4], rec.v[2], 5e-3, 0.0, "phase Hx");
            }
        }
    }
}

// Pattern, PL 3 1 0 3 with 19 theta values: 19 records of theta and total
// gain.  PL 3 2 1 1: per point the field record (phi, |E theta|, phase)
// first and the gain record (phi, first gain column) second.  PL 3 3 1 1:
// no abscissa, no records.
TEST(PlotDecks, PatternRecordsFollowThePatternLines) {
    {
        ZUV_RUN_PLOT(r, kStructure + "PL 3 1 0 3\nEX 0 1 3 0 1\nXQ\nRP 0 19 1 1000 0 0 5 0\nEN\n");
        const auto lines = section(r.run.report, "RADIATION PATTERNS", 4, nonblank);
        ASSERT_EQ(lines.size(), 19u);
        ASSERT_EQ(r.records.size(), 19u);
        for (size_t i = 0; i < 19; ++i) {
            const Record& rec = r.records[i];
            ASSERT_EQ(rec.items, 2);
            EXPECT_EQ(rec.v[0], 5.0 * i);
            expect_printed(field(lines[i], 1, 7), rec.v[0], 5e-3, 0.0, "theta");
            expect_printed(field(lines[i], 36, 8), rec.v[1], 5e-3, 0.0, "total gain");
        }
    }
    {
        ZUV_RUN_PLOT(r, kStructure + "PL 3 2 1 1\nEX 0 1 3 0 1\nXQ\nRP 0 1 5 1000 60 0 0 30\nEN\n");
        const auto lines = section(r.run.report, "RADIATION PATTERNS", 4, nonblank);
        ASSERT_EQ(lines.size(), 5u);
        ASSERT_EQ(r.records.size(), 10u);
        for (size_t i = 0; i < 5; ++i) {
            const Record& f = r.records[2 * i];
            const Record& g = r.records[2 * i + 1];
            ASSERT_EQ(f.items, 3);
            ASSERT_EQ(g.items, 2);
            expect_printed(field(lines[i], 8, 9), f.v[0], 5e-3, 0.0, "phi");
            EXPECT_EQ(g.v[0], f.v[0]);
            expect_printed(field(lines[i], 72, 15), f.v[1], 0.0, 5e-6, "|E theta|");
            expect_printed(field(lines[i], 87, 9), f.v[2], 5e-3, 0.0, "phase E theta");
            expect_printed(field(lines[i], 20, 8), g.v[1], 5e-3, 0.0, "vertical gain");
        }
    }
    {
        ZUV_RUN_PLOT(r, kStructure + "PL 3 3 1 1\nEX 0 1 3 0 1\nXQ\nRP 0 3 1 1000 0 0 30 0\nEN\n");
        EXPECT_TRUE(r.fileExists);
        EXPECT_TRUE(r.records.empty());
    }
}

// Geometry: a GE card asking for it writes one record of ten values per
// segment during the geometry print: X, Y, Z, length, alpha, beta, radius,
// I-, I, I+.  A later PL card of the run finds the file open and adds its
// records after them.
TEST(PlotDecks, GeometryRecordsFollowTheSegmentLines) {
    ZUV_RUN_PLOT(r, "CM PLOT\nCE\nSZ 10 0\nGW 1 5 0 0 -0.25 0 0 0.25 0.001\nGW 2 2 0.1 0 0 0.3 0.1 0.2 0.002\nGE 0 1\n"
                    "PL 1 2 0 0\nEX 0 1 3 0 1\nXQ\nEN\n");
    const auto lines = section(r.run.report, "SEGMENTATION DATA", 8, nonblank);
    ASSERT_EQ(lines.size(), 7u);
    ASSERT_EQ(r.records.size(), 7u + 7u);
    for (size_t i = 0; i < 7; ++i) {
        const Record& rec = r.records[i];
        ASSERT_EQ(rec.items, 10);
        const auto p = numbers(lines[i]);  // i, x, y, z, length, alpha, beta, radius, I-, I, I+, tag
        for (int k = 0; k < 7; ++k) expect_printed(p[1 + k], rec.v[k], 5e-6, 0.0, "geometry");
        for (int k = 7; k < 10; ++k) EXPECT_EQ(rec.v[k], p[1 + k]);
        EXPECT_EQ(rec.v[8], static_cast<double>(i + 1));
    }
    for (size_t i = 7; i < 14; ++i) EXPECT_EQ(r.records[i].items, 2) << "current records after the geometry";
}

// With PT choosing segments 2 to 4 only their lines are printed, and only
// they get records; a receiving-pattern listing (PT 2) gets none.
TEST(PlotDecks, CurrentRecordsOnlyForPrintedLines) {
    {
        ZUV_RUN_PLOT(r, kStructure + "PL 1 2 0 0\nPT 0 1 2 4\nEX 0 1 3 0 1\nXQ\nEN\n");
        const auto seg = section(r.run.report, "- - - CURRENT (AMPS) - - -", 1, nonblank);
        ASSERT_EQ(seg.size(), 3u);
        ASSERT_EQ(r.records.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(numbers(seg[i])[0], i + 2.0);
            expect_printed(numbers(seg[i])[8], r.records[i].v[0], 0.0, 5e-5, "magnitude");
        }
    }
    {
        ZUV_RUN_PLOT(r, kStructure + "PL 1 2 0 0\nPT 2 1 3 3\nEX 1 3 1 0 0 0 0 30 0\nXQ\nEN\n");
        EXPECT_NE(r.run.report.find("RECEIVING PATTERN PARAMETERS"), std::string::npos);
        EXPECT_TRUE(r.records.empty());
    }
}

// PL with all choices 0: the file is created and stays empty.
TEST(PlotDecks, NoChoiceCreatesAnEmptyFile) {
    ZUV_RUN_PLOT(r, kStructure + "PL 0 0 0 0\nEX 0 1 3 0 1\nXQ\nNE 0 1 1 1 0.1 0.1 0.1 0 0 0\nRP 0 3 1 1000 0 0 30 0\nEN\n");
    EXPECT_TRUE(r.fileExists);
    EXPECT_TRUE(r.records.empty());
}

// A plot file left from an earlier run is kept: the PL card ends the run
// with the message in the report.
TEST(PlotDecks, ExistingFileEndsTheRun) {
    const PlotRun r = run_in_dir(kStructure + "PL 1 1 0 0\nEX 0 1 3 0 1\nXQ\nEN\n", "1 2 3\n");
    if (r.run.console.find("not built yet") != std::string::npos) GTEST_SKIP() << r.run.console;
    EXPECT_EQ(r.run.status, 1);
    EXPECT_NE(r.run.report.find("PLTDAT.ZUV - THE FILE EXISTS ALREADY"), std::string::npos) << r.run.report;
    EXPECT_EQ(r.run.report.find("CURRENTS AND LOCATION"), std::string::npos);
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(r.records[0].v, (std::vector<double>{1, 2, 3}));
}

}  // namespace
