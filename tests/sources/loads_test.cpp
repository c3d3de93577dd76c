// Segment loading: the impedance each load card puts on its segments, the
// selection of segments, the loading table, the copy into symmetric cells,
// the protection of segments from an NGF file, the error stops, and the
// internal impedance of a round wire against its DC and skin-effect limits
// and the exact Bessel-function ratio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "shared/fatal.hpp"
#include "sources/loads.hpp"
#include "structure_fixture.hpp"

namespace zuv::sources {
namespace {

using test::Seg;

constexpr double PI = 3.14159265358979323846;
constexpr double C_LIGHT = 299.8e6;  // the program's speed of light, m/s

struct Card {
    int type, tag, first, last;
    double r, l, c;
};

// Six segments of 0.05 wavelength, tags 1, 1, 1, 2, 2, 2, at a wavelength of 10 m.
void six_segments(Run& run, double wavelen = 10.0) {
    std::vector<Seg> s;
    for (int i = 0; i < 6; ++i) s.push_back({0.0, 0.0, 0.05 * i, 0, 0, 1, 0.05, 0.001, i < 3 ? 1 : 2});
    test::build_structure(run, s, {}, wavelen);
}

void set_cards(Run& run, const std::vector<Card>& cards) {
    Prog& p = run.prog;
    int k = 0;
    for (const Card& c : cards) {
        ++k;
        p.LDTYP(k) = c.type;
        p.LDTAG(k) = c.tag;
        p.LDTAGF(k) = c.first;
        p.LDTAGT(k) = c.last;
        p.ZLR(k) = static_cast<float>(c.r);
        p.ZLI(k) = static_cast<float>(c.l);
        p.ZLC(k) = static_cast<float>(c.c);
    }
    run.zload.NLDCARD = k;
}

// Impedance of segment i in ohms (ZARRAY is per wavelength of wire).
cplx segment_z(const Run& run, int i) { return run.zload.ZARRAY(i) * run.data.SI(i); }

void expect_near(cplx a, cplx b, const std::string& what = {}) {
    EXPECT_NEAR(a.real(), b.real(), 1e-12 * (1.0 + std::abs(b))) << what;
    EXPECT_NEAR(a.imag(), b.imag(), 1e-12 * (1.0 + std::abs(b))) << what;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Load, CircuitImpedancesFollowCircuitTheory) {
    // Segment impedances from circuit theory at w = 2 pi c / lambda; the
    // per-metre values scale with the segment length in metres.
    const double lam = 10.0, dm = 0.05 * lam;
    const double w = 2.0 * PI * C_LIGHT / lam;
    const cplx J{0.0, 1.0};
    struct Case {
        Card card;
        cplx expected;
    };
    const double r = 12.5, l = 3.0e-7, c = 4.0e-11;
    const double rf = static_cast<float>(r), lf = static_cast<float>(l), cf = static_cast<float>(c);
    const Case cases[] = {
        {{0, 0, 2, 2, r, l, c}, rf + J * w * lf + 1.0 / (J * w * cf)},
        {{0, 0, 2, 2, r, l, 0.0}, rf + J * w * lf},  // no capacitor
        {{1, 0, 2, 2, r, l, c}, 1.0 / (1.0 / rf + 1.0 / (J * w * lf) + J * w * cf)},
        {{1, 0, 2, 2, 0.0, l, c}, 1.0 / (1.0 / (J * w * lf) + J * w * cf)},  // no resistor
        {{1, 0, 2, 2, r, 0.0, 0.0}, cplx{rf, 0.0}},
        {{2, 0, 2, 2, r, l, c}, (rf + J * w * lf) * dm + 1.0 / (J * w * cf * dm)},
        {{3, 0, 2, 2, r, l, c}, 1.0 / (1.0 / (rf * dm) + 1.0 / (J * w * lf * dm) + J * w * cf * dm)},
        {{4, 0, 2, 2, 75.0, -20.0, 0.0}, cplx{75.0, -20.0}},
    };
    for (const Case& cs : cases) {
        test::StringRun sr;
        six_segments(sr.run, lam);
        set_cards(sr.run, {cs.card});
        load(sr.run);
        const cplx z = segment_z(sr.run, 2);
        EXPECT_NEAR(z.real(), cs.expected.real(), 1e-9 * std::abs(cs.expected)) << "type " << cs.card.type;
        EXPECT_NEAR(z.imag(), cs.expected.imag(), 1e-9 * std::abs(cs.expected)) << "type " << cs.card.type;
        for (int i : {1, 3, 4, 5, 6}) EXPECT_EQ(sr.run.zload.ZARRAY(i), cplx{}) << i;
    }
}

TEST(Load, ResonantCircuitsAddNoReactance) {
    // At w^2 L C = 1 a series circuit is just its resistor and so is a
    // parallel one; the distributed forms resonate when the per-segment
    // values do.
    const double lam = 10.0, dm = 0.05 * lam;
    const double w = 2.0 * PI * C_LIGHT / lam;
    const double l = 1.0e-6, c = 1.0 / (w * w * l), r = 50.0;
    const double cd = 1.0 / (w * w * l * dm * dm);  // per metre: w^2 (L dm)(C dm) = 1
    const Card cards[] = {{0, 0, 1, 1, r, l, c}, {1, 0, 1, 1, r, l, c}, {2, 0, 1, 1, r, l, cd},
                          {3, 0, 1, 1, r, l, cd}};
    const double expected[] = {r, r, r * dm, r * dm};
    for (int n = 0; n < 4; ++n) {
        test::StringRun sr;
        six_segments(sr.run, lam);
        set_cards(sr.run, {cards[n]});
        load(sr.run);
        const cplx z = segment_z(sr.run, 1);
        // the values are held in single precision: the circuit is detuned by ~1e-7
        EXPECT_NEAR(z.real(), expected[n], 1e-4 * expected[n]) << "type " << n;
        EXPECT_NEAR(z.imag(), 0.0, 2e-4 * expected[n]) << "type " << n;
    }
}

TEST(Load, SegmentSelection) {
    struct Case {
        Card card;
        std::vector<int> loaded;
    };
    const Case cases[] = {
        {{4, 0, 0, 0, 10, 0, 0}, {1, 2, 3, 4, 5, 6}},  // all segments
        {{4, 2, 0, 0, 10, 0, 0}, {4, 5, 6}},           // every segment of tag 2
        {{4, 2, 2, 3, 10, 0, 0}, {5, 6}},              // 2nd and 3rd of tag 2
        {{4, 1, 3, 3, 10, 0, 0}, {3}},
        {{4, 1, 4, 9, 10, 0, 0}, {}},                  // beyond the count: nothing, no error
        {{4, 0, 2, 5, 10, 0, 0}, {2, 3, 4, 5}},        // absolute numbers
    };
    for (const Case& cs : cases) {
        test::StringRun sr;
        six_segments(sr.run);
        set_cards(sr.run, {cs.card});
        load(sr.run);
        for (int i = 1; i <= 6; ++i) {
            const bool on = std::find(cs.loaded.begin(), cs.loaded.end(), i) != cs.loaded.end();
            const cplx want = on ? cplx{10.0 / 0.05, 0.0} : cplx{};
            EXPECT_EQ(sr.run.zload.ZARRAY(i), want)
                << "tag " << cs.card.tag << " from " << cs.card.first << " seg " << i;
        }
    }
}

TEST(Load, TableLayout) {
    test::StringRun sr;
    six_segments(sr.run);
    set_cards(sr.run, {{0, 1, 2, 3, 10.0, 1.0e-6, 0.0},
                       {4, 0, 0, 0, 50.0, -25.0, 0.0},
                       {5, 2, 0, 0, 5.8e7, 0.0, 0.0},
                       {3, 2, 1, 1, 0.0, 0.0, 2.5e-12}});
    load(sr.run);
    const std::vector<std::string> lines = test::report_lines(sr);
    const std::string b13(13, ' ');
    const std::vector<std::string> expected = {
        "",
        "",
        "       LOCATION          RESISTANCE   INDUCTANCE  CAPACITANCE       IMPEDANCE (OHMS)     "
        "CONDUCTIVITY    TYPE",
        "    ITAG FROM THRU          OHMS        HENRYS       FARADS        REAL      IMAGINARY    "
        "MHOS/METER",
        "",
        "       1    2    3      1.0000E+01   1.0000E-06" + b13 + b13 + b13 + b13 + "    SERIES",
        "",
        "     ALL             " + b13 + b13 + b13 + "   5.0000E+01  -2.5000E+01" + b13 + "   FIXED IMPEDANCE",
        "",
        "       2             " + b13 + b13 + b13 + b13 + b13 + "   5.8000E+07     WIRE",
        "",
        "       2    1    1   " + b13 + b13 + "   2.5000E-12" + b13 + b13 + b13 + "   PARALLEL (PER METER)",
        // the second card loads segments the others load too
        "",
        "          NOTE, SOME OF THE ABOVE SEGMENTS HAVE BEEN LOADED TWICE - IMPEDANCES ADDED",
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t n = 0; n < lines.size(); ++n) EXPECT_EQ(test::rtrim(lines[n]), test::rtrim(expected[n])) << n;
}

TEST(Load, DoubleLoadNoteOnceAfterTheTable) {
    const std::string note =
        "          NOTE, SOME OF THE ABOVE SEGMENTS HAVE BEEN LOADED TWICE - IMPEDANCES ADDED";
    {
        test::StringRun sr;
        six_segments(sr.run);
        set_cards(sr.run, {{4, 0, 1, 3, 10, 0, 0}, {4, 0, 2, 4, 0, 5, 0}, {4, 0, 3, 3, 1, 0, 0}});
        load(sr.run);
        expect_near(segment_z(sr.run, 3), cplx(11.0, 5.0));
        expect_near(segment_z(sr.run, 4), cplx(0.0, 5.0));
        const auto lines = test::report_lines(sr);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), note), 1);
        EXPECT_EQ(lines.back(), note);
        EXPECT_EQ(lines[lines.size() - 2], "");
    }
    {
        test::StringRun sr;
        six_segments(sr.run);
        set_cards(sr.run, {{4, 0, 1, 3, 10, 0, 0}, {4, 0, 4, 6, 0, 5, 0}});
        load(sr.run);
        EXPECT_FALSE(contains(sr.report.str(), "LOADED TWICE"));
    }
}

TEST(Load, RebuiltFromScratchEachCall) {
    test::StringRun sr;
    six_segments(sr.run);
    set_cards(sr.run, {{4, 0, 2, 2, 10, 0, 0}});
    load(sr.run);
    load(sr.run);  // next frequency: not added again
    expect_near(segment_z(sr.run, 2), cplx(10.0, 0.0));
    EXPECT_FALSE(contains(sr.report.str(), "LOADED TWICE"));
}

TEST(Load, SymmetricCellsCarryTheLoadsOfTheFirst) {
    test::StringRun sr;
    six_segments(sr.run);
    sr.run.data.NSEGCELL = 2;  // three cells of two segments
    set_cards(sr.run, {{4, 0, 1, 1, 10, 0, 0}, {4, 0, 4, 4, 0, 7, 0}});
    load(sr.run);
    const Table<cplx>& za = sr.run.zload.ZARRAY;
    for (int i : {1, 3, 5}) EXPECT_EQ(za(i), cplx(10.0 / 0.05, 0.0)) << i;
    for (int i : {2, 4, 6}) EXPECT_EQ(za(i), cplx{}) << i;  // segment 4 overwritten by the copy
}

TEST(Load, SegmentsFromAnNgfFileAreLeftAlone) {
    test::StringRun sr;
    six_segments(sr.run);
    sr.run.data.NSEGNGF = 2;
    sr.run.zload.ZARRAY(1) = cplx(1, 2);
    sr.run.zload.ZARRAY(2) = cplx(3, 4);
    set_cards(sr.run, {{4, 0, 0, 0, 10, 0, 0}});
    load(sr.run);
    EXPECT_EQ(sr.run.zload.ZARRAY(1), cplx(1, 2));
    EXPECT_EQ(sr.run.zload.ZARRAY(2), cplx(3, 4));
    for (int i = 3; i <= 6; ++i) expect_near(segment_z(sr.run, i), cplx(10.0, 0.0), std::to_string(i));
}

TEST(Load, ErrorsStopTheRunWithTheirLine) {
    struct Case {
        const char* what;
        std::vector<Card> cards;
        int nsegngf;
        std::string line;
    } cases[] = {
        {"improper type", {{6, 0, 0, 0, 1, 0, 0}}, 0,
         "          IMPROPER LOAD TYPE CHOOSEN, REQUESTED TYPE IS   6"},
        {"no such tag", {{0, 7, 0, 0, 1, 0, 0}}, 0,
         "          LOADING DATA CARD ERROR, NO SEGMENT HAS AN ITAG =     7"},
        {"inside the NGF part", {{0, 0, 2, 4, 1, 0, 0}}, 2,
         " ERROR - LOADING MAY NOT BE ADDED TO SEGMENTS IN N.G.F. SECTION"},
        {"every segment from the NGF file", {{0, 0, 0, 0, 1, 0, 0}}, 6,
         "          LOADING DATA CARD ERROR, NO SEGMENT HAS AN ITAG =     0"},
        {"segments beyond the structure", {{0, 0, 5, 9, 1, 0, 0}}, 0,
         "          LOADING DATA CARD ERROR, SEGMENTS    5 THRU    9 ARE NOT ALL IN THE STRUCTURE"},
        {"segment 0", {{0, 0, 0, 3, 1, 0, 0}}, 0,
         "          LOADING DATA CARD ERROR, SEGMENTS    0 THRU    3 ARE NOT ALL IN THE STRUCTURE"},
        {"empty parallel circuit", {{4, 0, 1, 1, 1, 0, 0}, {1, 0, 2, 2, 0, 0, 0}}, 0,
         "          LOADING DATA CARD ERROR, LOAD ON CARD NO.    2 HAS NO FINITE IMPEDANCE"},
        {"empty distributed parallel circuit", {{3, 1, 0, 0, 0, 0, 0}}, 0,
         "          LOADING DATA CARD ERROR, LOAD ON CARD NO.    1 HAS NO FINITE IMPEDANCE"},
        {"wire without conductivity", {{5, 1, 0, 0, 0, 0, 0}}, 0,
         "          LOADING DATA CARD ERROR, LOAD ON CARD NO.    1 HAS NO FINITE IMPEDANCE"},
    };
    for (const Case& cs : cases) {
        test::StringRun sr;
        six_segments(sr.run);
        sr.run.data.NSEGNGF = cs.nsegngf;
        set_cards(sr.run, cs.cards);
        EXPECT_THROW(load(sr.run), Fatal) << cs.what;
        const auto lines = test::report_lines(sr);
        ASSERT_FALSE(lines.empty()) << cs.what;
        EXPECT_EQ(lines.back(), cs.line) << cs.what;
    }
}

// ---------------------------------------------------------------------------
// Internal impedance of a round wire.

// Z per wavelength of a round wire from the Bessel-function ratio:
// Z' = gamma / (2 pi a sigma) I0(gamma a) / I1(gamma a), gamma = sqrt(j w mu sigma),
// with w mu lambda = (2 pi)^2 60 (the program's free-space constants), so
// that in wavelength units Z = sqrt(j) sqrt(60/sigl) / rolam I0(z)/I1(z),
// z = sqrt(j) x.  Power series in long double.
std::complex<double> exact_zint(double sigl, double rolam) {
    using lc = std::complex<long double>;
    const long double x = std::sqrt(2368.705L * sigl) * rolam;
    const lc sj = std::sqrt(lc(0.0L, 1.0L));
    const lc z = sj * x;
    const lc q = z * z / 4.0L;
    lc i0 = 0, i1 = 0, term0 = 1, term1 = 1;  // (q^k / k!^2), (q^k / (k! (k+1)!))
    for (int k = 0; k < 400; ++k) {
        i0 += term0;
        i1 += term1;
        term0 *= q / static_cast<long double>((k + 1) * (k + 1));
        term1 *= q / static_cast<long double>((k + 1) * (k + 2));
    }
    i1 *= z / 2.0L;
    const lc zz = sj * std::sqrt(60.0L / sigl) / static_cast<long double>(rolam) * i0 / i1;
    return {static_cast<double>(zz.real()), static_cast<double>(zz.imag())};
}

double rolam_for(double x, double sigl) { return x / std::sqrt(2368.705 * sigl); }

TEST(Zint, MatchesTheBesselRatioInEveryRange) {
    const double sigl = 1.0e10;
    for (double x : {0.3, 2.0, 5.0, 7.99, 8.0, 8.01, 12.0, 25.0, 45.0, 60.0}) {
        const double rolam = rolam_for(x, sigl);
        const cplx z = zint(sigl, rolam), e = exact_zint(sigl, rolam);
        EXPECT_NEAR(std::abs(z - e) / std::abs(e), 0.0, 2e-6) << "x = " << x;
    }
}

TEST(Zint, LimitBeyond110IsTheSkinEffectValue) {
    const double sigl = 1.0e10;
    // Above 110 the ratio I0/I1 is taken as 1; the next term is 1/(2z).
    for (double x : {110.5, 300.0}) {
        const double rolam = rolam_for(x, sigl);
        const cplx zs = std::sqrt(cplx(0, 1)) * std::sqrt(60.0 / sigl) / rolam;
        EXPECT_NEAR(std::abs(zint(sigl, rolam) - zs) / std::abs(zs), 0.0, 1e-7) << x;
    }
    // and the asymptotic form at 110 is within the dropped term of it
    const double rolam = rolam_for(110.0, sigl);
    const cplx zs = std::sqrt(cplx(0, 1)) * std::sqrt(60.0 / sigl) / rolam;
    EXPECT_NEAR(std::abs(zint(sigl, rolam) - zs) / std::abs(zs), 1.0 / (2.0 * 110.0), 1e-4);
}

TEST(Zint, CopperWireAtDcAndWithSkinEffect) {
    const double sigma = 5.8e7, a = 1.0e-3, mu0 = 4.0e-7 * PI;
    // 10 Hz (x = 0.07): the DC resistance 1/(sigma pi a^2) and the internal inductance mu0/(8 pi)
    {
        const double f = 10.0, lam = C_LIGHT / f, w = 2.0 * PI * f;
        const cplx z = zint(sigma * lam, a / lam) / lam;  // ohms per metre
        EXPECT_NEAR(z.real(), 1.0 / (sigma * PI * a * a), 1e-6 * z.real());
        EXPECT_NEAR(z.imag(), w * mu0 / (8.0 * PI), 2e-3 * z.imag());
    }
    // 100 MHz: skin depth 6.6 um; Z' = (1 + j) Rs / (2 pi a), Rs = sqrt(w mu0 / (2 sigma))
    {
        const double f = 100.0e6, lam = C_LIGHT / f, w = 2.0 * PI * f;
        const cplx z = zint(sigma * lam, a / lam) / lam;
        const double rs = std::sqrt(w * mu0 / (2.0 * sigma)) / (2.0 * PI * a);
        EXPECT_NEAR(z.real(), rs, 2e-3 * rs);
        EXPECT_NEAR(z.imag(), rs, 2e-3 * rs);
    }
}

TEST(Load, WireLoadIsTheInternalImpedanceOfTheSegment) {
    test::StringRun sr;
    six_segments(sr.run, 10.0);
    set_cards(sr.run, {{5, 1, 0, 0, 5.8e7, 0, 0}});
    load(sr.run);
    const cplx expected = zint(static_cast<double>(5.8e7f) * 10.0, 0.001);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(sr.run.zload.ZARRAY(i), expected) << i;
    for (int i = 4; i <= 6; ++i) EXPECT_EQ(sr.run.zload.ZARRAY(i), cplx{}) << i;
}

}  // namespace
}  // namespace zuv::sources
