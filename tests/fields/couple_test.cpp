// Coupling between ports: the admittances recorded from one excitation per
// port, and the isolation table against two-port theory (the maximum
// available gain of a reciprocal two-port and the transducer gain with the
// printed terminations).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "driver/allocate.hpp"
#include "fields/couple.hpp"
#include "shared/fatal.hpp"
#include "testutil.hpp"

namespace zuv::fields {
namespace {

using YMat = std::vector<std::vector<cplx>>;  // 0-based port admittances

// Six segments per tag; port p is segment 2 of tag p + 1 (absolute segment
// 6 p + 2), so that tag and absolute numbers differ.
struct Ports {
    test::StringRun sr;
    Run& run = sr.run;
    int n;
    explicit Ports(int nports, double wavelen = 2.0) : n(nports) {
        driver::allocate(run, 6 * (nports + 1), 0);
        Data& d = run.data;
        d.NSEG = 6 * (nports + 1);
        for (int i = 1; i <= d.NSEG; ++i) d.ITAG(i) = (i - 1) / 6 + 1;
        d.WAVELEN = wavelen;
        Yparm& y = run.yparm;
        y.NCPSEG = nports;
        y.CPCOUNT = 0;
        for (int p = 1; p <= nports; ++p) {
            y.CPTAG(p) = p + 1;
            y.CPSEG(p) = 2;
        }
    }
    static int segment(int p) { return 6 * p + 2; }
    // Solution of the structure with port p driven by v and every other
    // port shorted: the current at port q is Y(q, p) v.  CUR holds current
    // per wavelength.
    void excite(const YMat& Y, int p, cplx v = {1.0, 0.0}) {
        run.vsorc.NAPPSRC = 1;
        run.vsorc.NSLPSRC = 0;
        run.vsorc.APPSEG(1) = segment(p);
        run.vsorc.APPVOLT(1) = v;
        run.crnt.CUR.fill(cplx(99.0, 99.0));
        for (int q = 1; q <= n; ++q) run.crnt.CUR(segment(q)) = Y[q - 1][p - 1] * v / run.data.WAVELEN;
        couple(run);
    }
    void excite_all(const YMat& Y) {
        for (int p = 1; p <= n; ++p) excite(Y, p, cplx(0.5 * p, -0.25));
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream is(sr.report.str());
        for (std::string l; std::getline(is, l);) out.push_back(l);
        return out;
    }
};

const char* const kHeader[] = {
    "",
    "",
    "",
    "                                    - - - ISOLATION DATA - - -",
    "",
    "      - - COUPLING BETWEEN - -        MAXIMUM               - - - FOR MAXIMUM COUPLING - - -",
    "            SEG.              SEG.   COUPLING    LOAD IMPEDANCE (2ND SEG.)       INPUT IMPEDANCE",
    "  TAG/SEG.   NO.    TAG/SEG.   NO.      (DB)        REAL         IMAG.         REAL         IMAG.",
};

// One data line, parsed.
struct Line {
    int tag1, seg1, abs1, tag2, seg2, abs2;
    double db;
    cplx zload, zin;
};
bool parse(const std::string& s, Line& l) {
    double zr, zi, ir, ii;
    const int n = std::sscanf(s.c_str(), "%d %d %d %d %d %d %lf %lf %lf %lf %lf", &l.tag1, &l.seg1, &l.abs1,
                              &l.tag2, &l.seg2, &l.abs2, &l.db, &zr, &zi, &ir, &ii);
    l.zload = {zr, zi};
    l.zin = {ir, ii};
    return n == 11;
}

// Two-port theory, independent of the program: the maximum available gain
// of a reciprocal two-port from the Rollett factor K, G = K - sqrt(K^2 - 1);
// and the transducer gain with a load YL at port 2 and a source conjugately
// matched to the input admittance at port 1.
double max_available_gain(cplx y11, cplx y12, cplx y22) {
    const double k = (2.0 * y11.real() * y22.real() - (y12 * y12).real()) / std::norm(y12);
    return k - std::sqrt(k * k - 1.0);
}
double matched_gain(cplx y11, cplx y12, cplx y22, cplx yl) {
    const cplx yin = y11 - y12 * y12 / (y22 + yl);
    return yl.real() * std::norm(y12) / (std::norm(y22 + yl) * yin.real());
}

// A passive reciprocal n-port: conductive diagonal, weak mutual terms.
YMat passive(int n) {
    YMat y(n, std::vector<cplx>(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            y[i][j] = i == j ? cplx(0.012 + 0.002 * i, -0.004 + 0.003 * i)
                             : cplx(-0.002 + 0.0004 * (i + j), 0.0015 - 0.0003 * i * j);
    return y;
}

TEST(Couple, RecordsSelfAndMutualAdmittancesPortByPort) {
    const YMat Y = passive(3);
    Ports pt(3);
    pt.excite(Y, 1, {2.0, 1.0});
    EXPECT_EQ(pt.run.yparm.CPCOUNT, 1);
    pt.excite(Y, 2, {0.5, 0.0});
    EXPECT_EQ(pt.run.yparm.CPCOUNT, 2);
    EXPECT_EQ(pt.sr.report.str(), "");  // nothing printed before the last port
    pt.excite(Y, 3, {1.0, -1.0});
    EXPECT_EQ(pt.run.yparm.CPCOUNT, 3);
    const Yparm& y = pt.run.yparm;
    for (int p = 1; p <= 3; ++p) {
        EXPECT_NEAR(std::abs(y.CPYSELF(p) - Y[p - 1][p - 1]), 0.0, 1e-17) << p;
        int l = (p - 1) * 2;
        for (int q = 1; q <= 3; ++q) {
            if (q == p) continue;
            EXPECT_NEAR(std::abs(y.CPYMUT(++l) - Y[q - 1][p - 1]), 0.0, 1e-17) << p << q;
        }
    }
}

// An excitation that is not the single voltage source of the next port
// records nothing: two sources, a current-slope source, the wrong segment,
// or all ports done already.
TEST(Couple, OtherExcitationsRecordNothing) {
    const YMat Y = passive(2);
    struct Case {
        const char* what;
        int napp, nslp, seg;
        int done;
    } cases[] = {{"two sources", 2, 0, Ports::segment(1), 0},
                 {"slope source", 1, 1, Ports::segment(1), 0},
                 {"second port first", 1, 0, Ports::segment(2), 0},
                 {"all done", 1, 0, Ports::segment(1), 2}};
    for (const Case& cs : cases) {
        Ports pt(2);
        pt.run.yparm.CPCOUNT = cs.done;
        pt.run.vsorc.NAPPSRC = cs.napp;
        pt.run.vsorc.NSLPSRC = cs.nslp;
        pt.run.vsorc.APPSEG(1) = cs.seg;
        pt.run.vsorc.APPSEG(2) = cs.seg;
        pt.run.vsorc.APPVOLT(1) = 1.0;
        pt.run.crnt.CUR(Ports::segment(1)) = Y[0][0];
        pt.run.crnt.CUR(Ports::segment(2)) = Y[1][0];
        couple(pt.run);
        EXPECT_EQ(pt.run.yparm.CPCOUNT, cs.done) << cs.what;
        EXPECT_EQ(pt.run.yparm.CPYSELF(1), cplx(0.0, 0.0)) << cs.what;
        EXPECT_EQ(pt.sr.report.str(), "") << cs.what;
    }
}

// Two ports give the header and one line.  The printed coupling is the
// maximum available gain of the two-port; the printed load at port 2 with a
// conjugate match at port 1 realizes it, and no nearby load does better.
TEST(Couple, MaximumCouplingAndItsTerminations) {
    const YMat Y = passive(2);
    Ports pt(2);
    pt.excite_all(Y);
    const auto got = pt.lines();
    ASSERT_EQ(got.size(), 9u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], kHeader[i]) << i;
    Line l;
    ASSERT_TRUE(parse(got[8], l)) << got[8];
    EXPECT_EQ(got[8].substr(0, 36), "    2    2     8      3    2    14  ");
    const cplx y11 = Y[0][0], y22 = Y[1][1], y12 = Y[0][1];
    const double g = max_available_gain(y11, y12, y22);
    EXPECT_NEAR(l.db, 10.0 * std::log10(g), 6e-4);
    const cplx yl = 1.0 / l.zload;
    EXPECT_NEAR(matched_gain(y11, y12, y22, yl) / g, 1.0, 1e-4);
    const cplx yin = y11 - y12 * y12 / (y22 + yl);
    EXPECT_NEAR(std::abs(1.0 / yin - l.zin) / std::abs(l.zin), 0.0, 1e-4);
    for (int k = 0; k < 8; ++k) {
        const cplx dy = 0.05 * std::abs(yl) * std::polar(1.0, k * 0.785398);
        EXPECT_LT(matched_gain(y11, y12, y22, yl + dy), g) << k;
    }
}

// Five ports give ten lines, pair by pair in port order, each the two-port
// of its pair.
TEST(Couple, FivePortsGiveTenPairs) {
    const YMat Y = passive(5);
    Ports pt(5);
    pt.excite_all(Y);
    const auto got = pt.lines();
    ASSERT_EQ(got.size(), 8u + 10u);
    int k = 8;
    for (int i = 1; i <= 4; ++i)
        for (int j = i + 1; j <= 5; ++j) {
            Line l;
            ASSERT_TRUE(parse(got[k], l)) << got[k];
            EXPECT_EQ(l.tag1, i + 1);
            EXPECT_EQ(l.seg1, 2);
            EXPECT_EQ(l.abs1, Ports::segment(i));
            EXPECT_EQ(l.tag2, j + 1);
            EXPECT_EQ(l.abs2, Ports::segment(j));
            const double g = max_available_gain(Y[i - 1][i - 1], Y[i - 1][j - 1], Y[j - 1][j - 1]);
            EXPECT_NEAR(l.db, 10.0 * std::log10(g), 6e-4) << got[k];
            ++k;
        }
}

// A nonreciprocal pair is treated as the reciprocal pair with the mean
// mutual admittance.
TEST(Couple, NonreciprocalPairIsAveraged) {
    YMat Y = passive(2);
    const cplx mean = Y[0][1];
    Ports recip(2);
    recip.excite_all(Y);
    Y[0][1] = mean + cplx(0.0004, -0.0002);
    Y[1][0] = mean - cplx(0.0004, -0.0002);
    Ports nonrecip(2);
    nonrecip.excite_all(Y);
    EXPECT_EQ(nonrecip.lines().back(), recip.lines().back());
}

// The coupling factor of a passive pair lies in [0, 1]; C = 1 exactly is
// lossless full coupling (0 dB), anything outside prints the error line.
TEST(Couple, CouplingFactorLimits) {
    // C = |Y12^2| / (2 Re Y11 Re Y22 - Re Y12^2) = 0.25 / (0.5 - 0.25) = 1
    YMat Y = {{{0.5, 0.25}, {0.5, 0.0}}, {{0.5, 0.0}, {0.5, -0.75}}};
    Ports full(2);
    full.excite_all(Y);
    Line l;
    ASSERT_TRUE(parse(full.lines().back(), l)) << full.lines().back();
    EXPECT_EQ(l.db, 0.0);

    Y[0][1] = Y[1][0] = cplx(0.5000001, 0.0);  // C slightly above 1
    Ports over(2);
    over.excite_all(Y);
    const double y12sq = 0.5000001 * 0.5000001;
    const double c = y12sq / (2.0 * 0.5 * 0.5 - y12sq);
    char want[160];
    std::snprintf(want, sizeof want, "    2    2     8      3    2    14  **ERROR** COUPLING IS NOT BETWEEN 0 AND 1. (=%12.5E)",
                  c);
    EXPECT_EQ(over.lines().back(), want);

    Y = {{{-0.01, 0.0}, {0.005, 0.0}}, {{0.005, 0.0}, {0.02, 0.0}}};  // an active port: C < 0
    Ports active(2);
    active.excite_all(Y);
    EXPECT_NE(active.lines().back().find("**ERROR** COUPLING IS NOT BETWEEN 0 AND 1. (=-"), std::string::npos);
}

// Uncoupled ports: no coupling at all (printed at the dB floor), each port
// then terminated in its own conjugate.
TEST(Couple, UncoupledPortsHaveNoCoupling) {
    YMat Y = {{{0.02, 0.01}, {0.0, 0.0}}, {{0.0, 0.0}, {0.01, -0.02}}};
    Ports pt(2);
    pt.excite_all(Y);
    Line l;
    ASSERT_TRUE(parse(pt.lines().back(), l)) << pt.lines().back();
    EXPECT_NEAR(l.db, -999.99, 1e-3);
    EXPECT_NEAR(std::abs(l.zload - 1.0 / std::conj(Y[1][1])), 0.0, 1e-3);
    EXPECT_NEAR(std::abs(l.zin - 1.0 / Y[0][0]), 0.0, 1e-3);
}

}  // namespace
}  // namespace zuv::fields
