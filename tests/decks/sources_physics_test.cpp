// Loads, transmission lines, networks and sources through the whole
// program, checked against circuit theory and physics: a load at the feed
// adds in series, a line is the two-port its admittances describe, a
// lossless quarter-wave line delivers the current -jV/Z0 whatever it
// feeds and adds Z2/Z0^2 to the input admittance, the power budget agrees
// with the power found by integrating the pattern, the driving-point
// admittances are reciprocal, and the current received from a plane wave
// follows from the transmitting pattern.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "deck_util.hpp"

using zuv::test::input_parameters;
using zuv::test::InputLine;
using zuv::test::number_after;

namespace {

using cplx = std::complex<double>;
constexpr double PI = 3.14159265358979323846;
// The wavelength at 299.8 MHz as the program forms it: 299.8 held in single
// precision over the frequency.
const double WL = static_cast<double>(299.8f) / 299.8;

// Two half-wave dipoles (21 segments each: segments 1..21 and 22..42) at
// the given distance, centres on the x axis.
std::string two_dipoles(double dist) {
    char b[256];
    std::snprintf(b, sizeof b,
                  "CM TWO DIPOLES\nCE\nSZ 60 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\n"
                  "GW 2 21 %.10g 0 -0.25 %.10g 0 0.25 0.001\nGE 0\nFR 0 1 0 0 299.8\n",
                  dist, dist);
    return b;
}

using zuv::test::fmt;

// Data lines (2(1X, I5), 9E12.5) of the n-th table under `title`: the
// title line, a blank line and two heading lines come first.
std::vector<InputLine> table(const std::string& report, const std::string& title, int n) {
    std::size_t at = std::string::npos;
    for (int k = 0; k < n; ++k) {
        at = report.find(title, at == std::string::npos ? 0 : at + 1);
        if (at == std::string::npos) return {};
    }
    std::istringstream s(report.substr(at));
    std::string line;
    for (int k = 0; k < 5; ++k) std::getline(s, line);
    std::vector<InputLine> out;
    for (; line.size() >= 12 + 9 * 12; std::getline(s, line)) {
        double v[9];
        for (int k = 0; k < 9; ++k) v[k] = std::stod(line.substr(12 + 12 * static_cast<std::size_t>(k), 12));
        // a current-slope source is marked " *" before its segment number
        const bool slope = line.compare(6, 2, " *") == 0;
        const int seg = std::stoi(slope ? line.substr(8, 4) : line.substr(6, 6));
        out.push_back({std::stoi(line.substr(0, 6)), seg, {v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}, {v[6], v[7]}, v[8]});
        if (s.eof()) break;
    }
    return out;
}

// The current of segment seg (tag 1) in the first current table.
cplx segment_current(const std::string& report, int seg) {
    const std::size_t at = report.find("CURRENTS AND LOCATION");
    char key[16];
    std::snprintf(key, sizeof key, "\n %5d%5d ", seg, 1);
    const std::size_t l = report.find(key, at);
    if (at == std::string::npos || l == std::string::npos) return {std::nan(""), 0.0};
    return {std::stod(report.substr(l + 1 + 48, 12)), std::stod(report.substr(l + 1 + 60, 12))};
}

std::vector<InputLine> connection_points(const std::string& report, int n = 1) {
    return table(report, "- - - STRUCTURE EXCITATION DATA AT NETWORK CONNECTION POINTS - - -", n);
}

void expect_close(cplx a, cplx b, double tol, const std::string& what) {
    EXPECT_LE(std::abs(a - b), tol * std::abs(b)) << what << ": " << a << " vs " << b;
}

TEST(SourcesDeck, LoadAtTheFeedAddsInSeries) {
    // Load and source on the same segment: the input impedance is the
    // antenna's plus the load's, and a series circuit at resonance is its
    // resistor alone.
    const double w = 1883698955.0 / WL, l = 1.0e-6, c = 1.0 / (w * w * l);
    const std::string dip = "CM DIPOLE\nCE\nSZ 40 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE 0\nFR 0 1 0 0 299.8\n";
    const std::string deck = dip + "EX 0 1 11 0 1 0\nXQ\n" + "LD 4 1 11 11 35 -20\nXQ\n" +
                             "LD 0 1 11 11 10 " + fmt("%.9g %.9g", l, c) + "\nXQ\n" + "LD 4 1 11 11 10 0\nXQ\nEN\n";
    ZUV_RUN_DECK(r, deck);
    const auto in = input_parameters(r.report);
    ASSERT_EQ(in.size(), 4u);
    expect_close(in[1].z, in[0].z + cplx(35, -20), 2e-5, "fixed impedance");
    expect_close(in[3].z, in[0].z + 10.0, 2e-5, "resistor");
    expect_close(in[2].z, in[3].z, 2e-5, "resonant series circuit");
}

TEST(SourcesDeck, LineIsTheNetworkOfItsAdmittances) {
    // A line between two coupled dipoles, and the same line given by its
    // short-circuit admittances; the crossed line reverses the transfer
    // admittance.
    const double z0 = 75.0, len = 0.4;
    const cplx sh1(0.002, -0.001), sh2(0.0005, 0.003);
    const double bl = 2.0 * PI * len / WL;
    const cplx y12(0.0, 1.0 / (z0 * std::sin(bl)));
    const cplx y11 = sh1 - cplx(0.0, 1.0 / (z0 * std::tan(bl)));
    const cplx y22 = sh2 - cplx(0.0, 1.0 / (z0 * std::tan(bl)));
    for (int crossed = 0; crossed < 2; ++crossed) {
        const double s = crossed ? -1.0 : 1.0;
        const std::string tl = fmt("TL 1 11 2 11 %.10g %.10g %.10g %.10g %.10g %.10g\n", s * z0, len, sh1.real(),
                                   sh1.imag(), sh2.real(), sh2.imag());
        const cplx t = s * y12;
        const std::string nt = fmt("NT 1 11 2 11 %.12g %.12g %.12g %.12g %.12g %.12g\n", y11.real(), y11.imag(),
                                   t.real(), t.imag(), y22.real(), y22.imag());
        const std::string ex = "EX 0 1 11 0 1 0\nXQ\n";
        ZUV_RUN_DECK(a, two_dipoles(0.3) + tl + ex + "EN\n");
        ZUV_RUN_DECK(b, two_dipoles(0.3) + nt + ex + "EN\n");
        const auto ia = input_parameters(a.report), ib = input_parameters(b.report);
        ASSERT_EQ(ia.size(), 1u);
        ASSERT_EQ(ib.size(), 1u);
        expect_close(ia[0].i, ib[0].i, 2e-5, crossed ? "crossed line" : "line");
        const auto ca = connection_points(a.report), cb = connection_points(b.report);
        ASSERT_EQ(ca.size(), 2u);
        ASSERT_EQ(cb.size(), 2u);
        EXPECT_EQ(ca[0].seg, 32);
        expect_close(ca[0].v, cb[0].v, 2e-5, "far-end voltage");
        expect_close(ca[0].i, cb[0].i, 2e-5, "far-end current");
    }
}

TEST(SourcesDeck, QuarterWaveLineDeliversACurrentSetByItsImpedance) {
    // A lossless quarter-wave line driven by V delivers I = -jV/Z0 into
    // whatever it feeds; terminated by an impedance Z2 it presents Z0^2/Z2.
    // The dipoles stand 1000 wavelengths apart, so their coupling is small.
    const std::string geo = two_dipoles(1000.0);
    const std::string deck = geo + "EX 0 1 11 0 1 0\nXQ\nEX 0 2 11 0 1 0\nXQ\n" +
                             "TL 1 11 2 11 100 0.25\nEX 0 1 11 0 1 0\nXQ\n" +
                             "TL 1 11 2 11 50 0.25\nXQ\n" + "TL 1 11 2 11 100 0.25 0 0 0.001 0.002\nXQ\nEN\n";
    ZUV_RUN_DECK(r, deck);
    const auto in = input_parameters(r.report);
    ASSERT_EQ(in.size(), 5u);
    const cplx z1 = in[0].z, z2 = in[1].z;
    const double z0s[2] = {100.0, 50.0};
    for (int k = 0; k < 2; ++k) {
        const auto far = connection_points(r.report, k + 1);
        ASSERT_EQ(far.size(), 2u) << k;
        EXPECT_EQ(far[0].seg, 32);
        // the structure current at the far end: -jV/Z0, to the precision of 2 pi
        expect_close(far[0].i, cplx(0.0, -1.0 / z0s[k]), 1e-5, "far-end current " + std::to_string(k));
    }
    for (int k = 0; k < 2; ++k)
        expect_close(in[2 + static_cast<std::size_t>(k)].y, 1.0 / z1 + z2 / (z0s[k] * z0s[k]), 2e-3,
                     "input admittance " + std::to_string(k));
    // the lossless line loses nothing; with the shunt conductance it loses G |V2|^2 / 2
    EXPECT_LT(std::abs(number_after(r.report, "NETWORK LOSS  =", 3)), 1e-12);
    const auto far = connection_points(r.report, 3);
    EXPECT_NEAR(number_after(r.report, "NETWORK LOSS  =", 5), 0.5 * 0.001 * std::norm(far[0].v), 2e-8);
}

TEST(SourcesDeck, HalfWaveLineAtItsDesignFrequencyIsContinuousWithNearbyLengths) {
    // A half-wave phasing line at its design frequency: its sin bl is of
    // order 1e-7 (the rounding of the length in wavelengths and of 2 pi), its
    // admittances are large but finite.  The solution is continuous through
    // that length: the lines 2e-6 wavelengths shorter and longer give the
    // same printed currents to the printed precision, on either side of the
    // half wave.  The lossless half-wave line repeats the voltage inverted
    // and passes the current on reversed, V2 = -V1 and I1 = -I2 (the crossed
    // line both upright).
    for (double s : {1.0, -1.0}) {
        std::vector<std::vector<InputLine>> in, far;
        for (double len : {0.5, 0.5 - 2e-6, 0.5 + 2e-6}) {
            const std::string deck = two_dipoles(0.3) + fmt("TL 1 11 2 11 %.10g %.10g\n", s * 75.0, len) +
                                     "EX 0 1 11 0 1 0\nXQ\nEN\n";
            ZUV_RUN_DECK(r, deck);
            in.push_back(input_parameters(r.report));
            far.push_back(connection_points(r.report));
            ASSERT_EQ(in.back().size(), 1u) << len;
            ASSERT_EQ(far.back().size(), 2u) << len;
        }
        const double bl = 2.0 * PI * 0.5 / WL;
        EXPECT_LT(std::abs(std::sin(bl)), 1e-6);
        for (std::size_t k = 1; k < 3; ++k) {
            const std::string side = std::string(s > 0 ? "line " : "crossed line ") + (k == 1 ? "shorter" : "longer");
            expect_close(in[0][0].i, in[k][0].i, 2e-5, side + ": input current");
            expect_close(far[0][0].v, far[k][0].v, 2e-5, side + ": far-end voltage");
            expect_close(far[0][0].i, far[k][0].i, 2e-5, side + ": far-end current");
        }
        EXPECT_EQ(far[0][0].seg, 32);
        expect_close(far[0][0].v, cplx(-s, 0.0), 1e-5, "far-end voltage of the half-wave line");
        // the current into the line at the source (the source current less
        // the structure's) against the structure current at the far port
        expect_close(in[0][0].i - far[0][1].i, -s * far[0][0].i, 1e-4, "current passed on");
    }
}

TEST(SourcesDeck, PowerBudgetAgreesWithTheIntegratedPattern) {
    // Lossy wires and a lossy line: the average power gain over the sphere is
    // the radiated fraction of the input power, which the budget finds as
    // input power less the structure and network losses.
    const std::string deck = two_dipoles(0.3) + "LD 5 1 0 0 1e5\nTL 1 11 2 11 100 0.25 0 0 0.001 0\n" +
                             "EX 0 1 11 0 1 0\nRP 0 37 73 1001 0 0 5 5\nEN\n";
    ZUV_RUN_DECK(r, deck);
    const double pin = number_after(r.report, "INPUT POWER   ="), pnet = number_after(r.report, "NETWORK LOSS  =");
    const double pstr = number_after(r.report, "STRUCTURE LOSS=");
    const double gain = number_after(r.report, "AVERAGE POWER GAIN=");
    EXPECT_GT(pnet, 0.05 * pin);
    EXPECT_GT(pstr, 0.01 * pin);
    EXPECT_NEAR(gain, (pin - pnet - pstr) / pin, 3e-3);
}

TEST(SourcesDeck, DrivingPointAdmittancesAreReciprocal) {
    // Two different dipoles, one tilted: the mutual admittances Y12 and Y21
    // agree to the accuracy of the discretization.
    const std::string deck =
        "CM RECIPROCITY\nCE\nSZ 60 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\nGW 2 15 0.4 0.1 -0.2 0.5 0.3 0.15 0.002\nGE 0\n"
        "FR 0 1 0 0 299.8\nEX 0 1 11 10 1 0\nEX 0 2 8 10 1 0\nXQ\nEN\n";
    ZUV_RUN_DECK(r, deck);
    const double amax = number_after(r.report, "ADMITTANCE MATRIX IS");
    EXPECT_LT(amax, 2e-3);
    EXPECT_NE(r.report.find("FOR SEGMENTS   29 AND   11"), std::string::npos);
}

TEST(SourcesDeck, ReceivedCurrentFollowsFromTheTransmittingPattern) {
    // Reciprocity: a dipole driven by 1 V radiates r E(theta); the same
    // dipole, short-circuited, receives from a 1 V/m plane wave arriving from
    // that direction the current |I| = 2 lambda |r E(theta)| / eta, a quarter
    // period ahead of the transmitted field.
    const std::string deck =
        "CM RECEIVING\nCE\nSZ 40 0\nGW 1 21 0 0 -0.25 0 0 0.25 0.001\nGE 0\nFR 0 1 0 0 299.8\n"
        "EX 0 1 11 0 1 0\nRP 0 1 1 1000 60 0 0 0\nEX 1 1 1 0 60 0 0\nXQ\nEN\n";
    ZUV_RUN_DECK(r, deck);
    // the pattern line at theta = 60
    const std::size_t p = r.report.find("\n   60.00     0.00", r.report.find("RADIATION PATTERNS"));
    ASSERT_NE(p, std::string::npos);
    std::istringstream pl(r.report.substr(p + 1, 140));
    std::string tok;
    std::vector<std::string> t;
    while (pl >> tok) t.push_back(tok);
    ASSERT_GE(t.size(), 12u);
    const double ethe = std::stod(t[8]), ephase = std::stod(t[9]);
    // the current of the middle segment in the second current table
    std::size_t at = r.report.find("CURRENTS AND LOCATION");
    at = r.report.find("CURRENTS AND LOCATION", at + 1);
    ASSERT_NE(at, std::string::npos);
    const std::size_t l = r.report.find("\n    11    1 ", at);
    ASSERT_NE(l, std::string::npos);
    const double mag = std::stod(r.report.substr(l + 1 + 72, 12)), phase = std::stod(r.report.substr(l + 1 + 84, 9));
    EXPECT_NEAR(mag, 2.0 * WL * ethe / 376.73, 3e-3 * mag);
    EXPECT_NEAR(phase - ephase, 90.0, 0.05);
}

TEST(SourcesDeck, SlopeSourceAtTheCentreDrivesASymmetricCurrent) {
    // The current-slope source sits at the first end of segment 11, the
    // centre of a 20-segment dipole.  Its impressed current lies on one side
    // of the gap only; the solution must still be symmetric about the gap,
    // with the ordinary and with the extended thin-wire kernel, and with
    // loads placed symmetrically (the loads see the impressed current too).
    for (const char* kernel : {"", "EK 0\n", "LD 0 1 9 12 20 1e-8\n"}) {
        const std::string deck =
            std::string("CM SLOPE SOURCE\nCE\nSZ 40 0\nGW 1 20 0 0 -0.25 0 0 0.25 0.001\nGE 0\nFR 0 1 0 0 299.8\n") +
            kernel + "EX 5 1 11 0 1 0\nXQ\nEN\n";
        ZUV_RUN_DECK(r, deck);
        auto current = [&](int seg) { return segment_current(r.report, seg); };
        for (int i = 1; i <= 10; ++i)
            expect_close(current(i), current(21 - i), 2e-4, std::string(kernel) + "segment " + std::to_string(i));
        // the current through the gap is printed with the source
        const auto in = table(r.report, "- - - ANTENNA INPUT PARAMETERS - - -", 1);
        ASSERT_EQ(in.size(), 1u);
        EXPECT_EQ(in[0].seg, 11);
        EXPECT_NE(r.report.find("\n     1 *  11 "), std::string::npos);
        EXPECT_NEAR(std::abs(in[0].i), std::abs(current(11)), 0.05 * std::abs(current(11)));
    }
}

TEST(SourcesDeck, SlopeSourceOverAPlateKeepsTheMirrorSymmetry) {
    // A horizontal dipole over a square plate of 4 x 4 patches, both
    // symmetric about x = 0, fed by the one-sided slope source at x = 0: the
    // magnetic field of the impressed current excites the patches, and the
    // wire and patch currents come out mirror-symmetric.
    const std::string deck =
        "CM SLOPE SOURCE OVER A PLATE\nCE\nSZ 40 16\nGW 1 20 -0.25 0 0.1 0.25 0 0.1 0.001\n"
        "SM 4 4 -0.3 -0.3 0 0.3 -0.3 0\nSC 0 0 0.3 0.3 0\nGE 0\nFR 0 1 0 0 299.8\nEX 5 1 11 0 1 0\nXQ\nEN\n";
    ZUV_RUN_DECK(r, deck);
    auto current = [&](int seg) { return segment_current(r.report, seg); };
    for (int i = 1; i <= 10; ++i) expect_close(current(i), current(21 - i), 2e-4, "segment " + std::to_string(i));
    // patch p: its number on one line, then centre, |J1|, phase, ... on the next
    const std::size_t pat = r.report.find("SURFACE PATCH CURRENTS");
    ASSERT_NE(pat, std::string::npos);
    auto patch = [&](int p) {
        const std::size_t l = r.report.find(fmt("\n   %2.0f\n", p), pat);
        std::istringstream s(r.report.substr(l + 6, 120));
        double x, y, z, mag, ph;
        s >> x >> y >> z >> mag >> ph;
        return std::pair{mag, ph};
    };
    // rows of four patches along x: 1 2 3 4, 5 6 7 8, ...
    for (int row = 0; row < 4; ++row) {
        for (int k = 1; k <= 2; ++k) {
            const auto a = patch(4 * row + k), b = patch(4 * row + 5 - k);
            EXPECT_GT(a.first, 1e-4);
            EXPECT_NEAR(a.first, b.first, 2e-4 * a.first) << "row " << row << " patch " << k;
            EXPECT_NEAR(a.second, b.second, 0.02) << "row " << row << " patch " << k;
        }
    }
}

// Input impedance and average power gain of a half-wave dipole of the given
// radius (metres, about wavelengths here) fed at its centre: by the
// current-slope source at the first end of segment 11 of 20 segments, or by
// the applied-field source on segment 11 of 21.
struct FeedResult {
    cplx z;
    double gain;
};

FeedResult dipole_feed(bool slope, double radius) {
    const std::string deck =
        fmt("CM FEED\nCE\nSZ 40 0\nGW 1 %.0f 0 0 -0.25 0 0 0.25 %.10g\nGE 0\nFR 0 1 0 0 299.8\n", slope ? 20 : 21,
            radius) +
        (slope ? "EX 5 1 11 0 1 0\n" : "EX 0 1 11 0 1 0\n") + "PT -1 0 0 0\nRP 0 19 37 1001 0 0 10 10\nEN\n";
    const zuv::test::DeckRun r = zuv::test::run_deck(deck);
    EXPECT_EQ(r.status, 0) << r.console << r.report;
    const auto in = table(r.report, "- - - ANTENNA INPUT PARAMETERS - - -", 1);
    if (in.size() != 1u) return {cplx(std::nan(""), 0.0), std::nan("")};
    return {in[0].z, number_after(r.report, "AVERAGE POWER GAIN=")};
}

TEST(SourcesDeck, SlopeSourceIsAThinWireEstimateOfTheGapVoltage) {
    // The slope source fixes the charge step at its gap through the
    // quasi-static estimate q = 2 pi eps V / (ln(2h/a) - 1); the discretized
    // solution responds as if the constant were about 1.28 instead of 1, so
    // it sees a gap voltage smaller than V by a fraction of about
    // 0.3 / ln(2h/a).  Its currents are the applied-field source's currents
    // scaled by that voltage: the radiated power fraction equals the
    // impedance ratio, and both approach 1 as the wire gets thinner.
    const double delta = 0.5 / 20;
    double last_deficit = 1.0;
    for (double radius : {1e-3, 1e-4, 1e-6}) {
        const FeedResult s = dipole_feed(true, radius), a = dipole_feed(false, radius);
        const cplx ratio = a.z / s.z;  // gap voltage the solution sees, per volt
        const double ln = std::log(delta / radius);
        const std::string what = "radius " + fmt("%g", radius);
        // a lossless dipole: the applied-field source conserves power
        EXPECT_NEAR(a.gain, 1.0, 5e-3) << what;
        // same current shape: only the voltage scale differs
        EXPECT_LT(std::abs(ratio.imag()), 0.02 * ratio.real()) << what;
        EXPECT_NEAR(s.gain / a.gain, ratio.real(), 0.01) << what;
        // the deficit is of order 1 / ln(2h/a) and shrinks with the radius
        const double deficit = 1.0 - s.gain / a.gain;
        EXPECT_GT(deficit * ln, 0.25) << what;
        EXPECT_LT(deficit * ln, 0.45) << what;
        EXPECT_LT(deficit, last_deficit) << what;
        last_deficit = deficit;
    }
    EXPECT_LT(last_deficit, 0.04);
}

TEST(SourcesDeck, SlopeSourceOnASegmentNotLongerThanETimesItsRadiusIsRefused) {
    // ln(2h/a) - 1 vanishes at 2h = e a: no gap charge estimate exists.
    const std::string deck =
        "CM FAT\nCE\nSZ 40 0\nGW 1 20 0 0 -0.25 0 0 0.25 0.01\nGE 0\nFR 0 1 0 0 299.8\nEX 5 1 11 0 1 0\nXQ\nEN\n";
    const zuv::test::DeckRun r = zuv::test::run_deck(deck);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.report.find("\n ERROR - CURRENT SLOPE DISCONTINUITY SOURCE ON SEGMENT   11 IS UNDEFINED\n"
                            "          SEGMENT LENGTH/RADIUS = 2.5000E+00 DOES NOT EXCEED E = 2.7183"),
              std::string::npos)
        << r.report;
    EXPECT_EQ(r.report.find("ANTENNA INPUT PARAMETERS"), std::string::npos);
}

}  // namespace
