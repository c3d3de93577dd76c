// The solution report: current selection, charges, patch currents, the
// power budget, network tables and the plot records of the currents.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "driver/allocate.hpp"
#include "driver/report_solution.hpp"
#include "driver_fakes.hpp"
#include "testutil.hpp"

using zuv::cplx;
using zuv::test::occurrences;

namespace {

// Eight segments along x, 0.1 wavelength long, 2 m wavelength; tags
// 1 2 1 2 2 2 2 1; every segment carries 1 + 0j per wavelength (2 A).
struct Solved {
    zuv::test::StringRun sr;
    zuv::Run& run = sr.run;
    Solved() {
        zuv::driver::allocate(run, 8, 1);
        zuv::Data& d = run.data;
        d.NSEG = 8;
        d.WAVELEN = 2.0;
        run.save.FREQMHZ = 100.0;
        const int tags[] = {1, 2, 1, 2, 2, 2, 2, 1};
        for (int i = 1; i <= 8; ++i) {
            d.X(i) = 0.1 * (i - 1);
            d.SI(i) = 0.1;
            d.ITAG(i) = tags[i - 1];
            run.crnt.CUR(i) = cplx(1.0, 0.0);
        }
        run.netcx.PWRIN = 10.0;
        run.netcx.PWRNET = 1.0;
    }
    std::string report() const { return sr.report.str(); }
    // the report lines that list segment `i` (in the current or charge table)
    int lines_of(int i) const {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\n %5d%5d ", i, run.data.ITAG(i));
        return occurrences(report(), buf);
    }
};

}  // namespace

TEST(SolutionReport, AllSegmentsAndThePowerBudget) {
    Solved s;
    zuv::driver::solution_report(s.run);
    const std::string r = s.report();
    EXPECT_EQ(occurrences(r, "CURRENTS AND LOCATION"), 1);
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(s.lines_of(i), 1) << i;
    EXPECT_NE(r.find("\n     3    1   0.2000   0.0000   0.0000  0.10000   2.0000E+00  0.0000E+00  2.0000E+00    0.000"),
              std::string::npos)
        << r;
    EXPECT_NE(r.find("INPUT POWER   = 1.0000E+01 WATTS\n"), std::string::npos);
    EXPECT_NE(r.find("RADIATED POWER= 9.0000E+00 WATTS\n"), std::string::npos);
    EXPECT_NE(r.find("EFFICIENCY    =  90.00 PERCENT"), std::string::npos);
    EXPECT_EQ(occurrences(r, "CHARGE DENSITIES"), 0);
}

TEST(SolutionReport, NoCurrentLinesButTheLossIsStillSummed) {
    Solved s;
    s.run.prog.CURPRINT = -1;
    s.run.zload.NLDCARD = 1;
    for (int i : {1, 2, 3}) s.run.zload.ZARRAY(i) = cplx(5.0, 7.0);
    zuv::driver::solution_report(s.run);
    const std::string r = s.report();
    EXPECT_EQ(occurrences(r, "CURRENTS AND LOCATION"), 0);
    EXPECT_EQ(s.lines_of(1), 0);
    // 1/2 |I|^2 R l per loaded segment: 0.5 x 4 x 5 x 0.1 = 1 W, three segments
    EXPECT_DOUBLE_EQ(s.run.fpat.PSTRLOSS, 3.0);
    EXPECT_NE(r.find("STRUCTURE LOSS= 3.0000E+00 WATTS"), std::string::npos);
    EXPECT_NE(r.find("RADIATED POWER= 6.0000E+00 WATTS"), std::string::npos);
    EXPECT_NE(r.find("EFFICIENCY    =  60.00 PERCENT"), std::string::npos);
}

TEST(SolutionReport, RangeWithinATag) {
    // PT 0 2 3 5: the 3rd to 5th segments of tag 2, i.e. segments 5, 6, 7
    Solved s;
    s.run.prog.CURPRINT = 0;
    s.run.prog.CURPTAG = 2;
    s.run.prog.CURPSEG1 = 3;
    s.run.prog.CURPSEG2 = 5;
    zuv::driver::solution_report(s.run);
    EXPECT_EQ(occurrences(s.report(), "CURRENTS AND LOCATION"), 1);
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(s.lines_of(i), (i >= 5 && i <= 7) ? 1 : 0) << i;
}

TEST(SolutionReport, ChargeDensities) {
    Solved s;
    s.run.prog.CURPRINT = -1;
    s.run.prog.CHGPRINT = -2;  // PQ with first segment 0: all segments
    for (int i = 1; i <= 8; ++i) {
        s.run.crnt.BIR(i) = 2.0;
        s.run.crnt.BII(i) = -1.0;
    }
    zuv::driver::solution_report(s.run);
    const std::string r = s.report();
    EXPECT_EQ(occurrences(r, "- - - CHARGE DENSITIES - - -"), 1);
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(s.lines_of(i), 1) << i;
    // q = 1e-6 / f (-BII + j BIR) at 100 MHz: 1e-8 + 2e-8 j
    EXPECT_NE(r.find("   1.0000E-08  2.0000E-08  2.2361E-08   63.435"), std::string::npos) << r;

    Solved t;  // PQ 0 1 2 3: the 2nd and 3rd segments of tag 1 (3 and 8)
    t.run.prog.CURPRINT = -1;
    t.run.prog.CHGPRINT = 0;
    t.run.prog.CHGPTAG = 1;
    t.run.prog.CHGPSEG1 = 2;
    t.run.prog.CHGPSEG2 = 3;
    zuv::driver::solution_report(t.run);
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(t.lines_of(i), (i == 3 || i == 8) ? 1 : 0) << i;
}

TEST(SolutionReport, PlaneWaveHasNoPowerBudget) {
    Solved s;
    s.run.fpat.EXTYPE = 1;
    zuv::driver::solution_report(s.run);
    EXPECT_EQ(occurrences(s.report(), "POWER BUDGET"), 0);
    EXPECT_EQ(occurrences(s.report(), "CURRENTS AND LOCATION"), 1);
}

TEST(SolutionReport, PatchCurrentsAndPlotRecords) {
    Solved s;
    zuv::Data& d = s.run.data;
    d.NPAT = 1;
    const int k = d.NDIM;  // patch 1 at the top of the tables
    d.X(k) = 0.5;
    d.Y(k) = 0.25;
    d.Z(k) = 1.0;
    d.T1X(k) = 1.0;  // tangents along x and y
    d.T2Y(k) = 1.0;
    s.run.crnt.CUR(9) = cplx(3.0, 4.0);   // Jx
    s.run.crnt.CUR(10) = cplx(0.0, -2.0); // Jy
    s.run.crnt.CUR(11) = cplx(1.0, 0.0);  // Jz
    auto* plot = new std::ostringstream;
    s.run.plot.file.reset(plot);
    s.run.plot.PLOTSEL1 = 1;
    s.run.plot.PLOTSEL2 = 2;
    s.run.plot.PLOTSEL3 = 4;
    s.run.prog.CURPRINT = 0;  // PT 0 0 1 2: segments 1 and 2
    s.run.prog.CURPSEG1 = 1;
    s.run.prog.CURPSEG2 = 2;
    zuv::driver::solution_report(s.run);
    const std::string r = s.report();
    EXPECT_NE(r.find("SURFACE PATCH CURRENTS"), std::string::npos);
    EXPECT_NE(r.find("\n    1\n   0.500  0.250  1.000 5.0000E+00   53.13 2.0000E+00  -90.00  3.00E+00  4.00E+00  0.00E+00 -2.00E+00  1.00E+00  0.00E+00"),
              std::string::npos)
        << r;
    // two segment records (magnitude, phase), then the patch record of three complex values
    EXPECT_EQ(plot->str(), " 2 0\n 2 0\n (3,4) (0,-2) (1,0)\n");
}

TEST(SolutionReport, PlotRecordsOfComplexCurrents) {
    Solved s;
    auto* plot = new std::ostringstream;
    s.run.plot.file.reset(plot);
    s.run.plot.PLOTSEL1 = 1;
    s.run.plot.PLOTSEL2 = 1;
    s.run.prog.CURPRINT = 2;  // receiving-pattern lines never get records
    s.run.prog.CURPSEG1 = 1;
    s.run.prog.CURPSEG2 = 8;
    zuv::driver::solution_report(s.run);
    EXPECT_EQ(plot->str(), "");
    s.run.prog.CURPRINT = -2;
    zuv::driver::solution_report(s.run);
    EXPECT_EQ(occurrences(plot->str(), " (2,0)\n"), 8);
}

TEST(SolutionReport, NetworkTablesAndLineLength) {
    Solved s;
    zuv::Netcx& nc = s.run.netcx;
    nc.NNETWK = 3;
    // a network, then a line of length 0 between segments 1 and 8, then a crossed line
    nc.NETTYPE(1) = 1;
    nc.NETSEG1(1) = 1;
    nc.NETSEG2(1) = 2;
    nc.NETPAR1(1) = 0.5;
    nc.NETTYPE(2) = 2;
    nc.NETSEG1(2) = 1;
    nc.NETSEG2(2) = 8;
    nc.NETPAR1(2) = 50.0;
    nc.NETTYPE(3) = 3;
    nc.NETSEG1(3) = 2;
    nc.NETSEG2(3) = 3;
    nc.NETPAR1(3) = 75.0;
    nc.NETPAR2(3) = 3.0;
    // segments 1 and 8 are 0.7 wavelength apart; at 10 m wavelength: 7 m
    s.run.data.WAVELEN = 10.0;
    zuv::driver::network_data(s.run);
    std::string r = s.report();
    const auto net = r.find("(ONE,ONE)");
    const auto lines = r.find("TRANSMISSION LINE");
    ASSERT_NE(net, std::string::npos);
    ASSERT_NE(lines, std::string::npos);
    EXPECT_LT(net, lines) << "the class of the first entry first";
    EXPECT_NE(r.find("\n        1     1     2     2     5.0000E-01"), std::string::npos) << r;
    EXPECT_NE(r.find("\n        1     1     1     8     5.0000E+01    7.0000E+00"), std::string::npos);
    EXPECT_NE(r.find("   STRAIGHT\n"), std::string::npos);
    EXPECT_NE(r.find("3.0000E+00    0.0000E+00    0.0000E+00    0.0000E+00    0.0000E+00    CROSSED\n"),
              std::string::npos);
    EXPECT_DOUBLE_EQ(nc.NETPAR2(2), 7.0);
    // at another frequency the length stays in metres
    s.run.data.WAVELEN = 5.0;
    zuv::driver::network_data(s.run);
    EXPECT_DOUBLE_EQ(nc.NETPAR2(2), 7.0);
}

TEST(SolutionReport, NormalizedReceivingPatternFloor) {
    Solved s;
    zuv::Fpat& fp = s.run.fpat;
    fp.EXTYPE = 1;
    fp.NEXCTH = 2;
    fp.NEXCPH = 0;  // a count of 0 acts as 1
    fp.EXCIT1 = 10.0;
    fp.EXCIT4 = 5.0;
    s.run.prog.NORMSTORE(1) = 4.0;
    s.run.prog.NORMSTORE(2) = 0.0;
    s.run.prog.ISAVE = 3;
    zuv::driver::normalized_receiving_pattern(s.run);
    const std::string r = s.report();
    EXPECT_NE(r.find("TYPE -LINEAR\n"), std::string::npos);
    EXPECT_NE(r.find("\n                      10.00      0.00       0.00     1.0000E+00\n"), std::string::npos) << r;
    EXPECT_NE(r.find("\n                      15.00      0.00    -999.99     0.0000E+00\n"), std::string::npos);
}
