// Decks an engineer may get wrong: every one either runs to its end with
// numbers in every field, or stops with status 1 and a message in the
// report that names the fault.  Never a crash, an internal failure, or a
// NaN or Infinity printed where a value or a message belongs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "deck_util.hpp"

using zuv::test::count_of;
using zuv::test::run_deck;

namespace {

// "NaN", "Infinity" (or "Inf") anywhere in a report.
bool has_nan(const std::string& report) {
    static const std::regex re("(^|[^A-Za-z])(NaN|nan|Inf|inf|Infinity)([^A-Za-z]|$)");
    return std::regex_search(report, re);
}

// The last line of the report that is not blank.
std::string last_line(const std::string& report) {
    const std::size_t end = report.find_last_not_of(" \n");
    if (end == std::string::npos) return {};
    const std::size_t start = report.rfind('\n', end);
    return report.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

const std::string kHead = "CE\nSZ 20 8\n";
const std::string kDipole = kHead + "GW 1 5 0 0 -0.25 0 0 0.25 0.001\nGE 0\n";

// The report without its last `n` lines.
std::string without_last_lines(const std::string& report, int n) {
    std::size_t end = report.find_last_not_of(" \n");
    for (int k = 0; k < n && end != std::string::npos; ++k) {
        end = report.rfind('\n', end);
        if (end != std::string::npos) end = report.find_last_not_of(" \n", end);
    }
    return end == std::string::npos ? std::string{} : report.substr(0, end + 1);
}

struct Stop {
    const char* what;
    std::string deck;
    const char* message;  // the last line of the report
    bool lineBefore = false;  // the offending segment or patch line precedes the message
};

}  // namespace

// Input the program cannot take stops the run with status 1 and the message
// as the last line of the report.
TEST(Robustness, BadInputStopsWithAMessage) {
    const Stop cases[] = {
        // A segment number given without a tag (tag 0) is an absolute
        // number: beyond the last segment there is no segment (for the
        // excitation the tables hold nothing there, or patch data).
        {"source beyond the last segment", kDipole + "EX 0 0 6 0 1\nXQ\nEN\n",
         "          SEGMENT NUMBER         6 DOES NOT EXIST - THE STRUCTURE HAS     5 SEGMENTS"},
        {"slope source beyond the last segment", kDipole + "EX 5 0 99 0 1\nXQ\nEN\n",
         "          SEGMENT NUMBER        99 DOES NOT EXIST - THE STRUCTURE HAS     5 SEGMENTS"},
        {"network port at the largest number", kDipole + "EX 0 1 3 0 1\nNT 0 2147483647 1 5 0 0.01\nXQ\nEN\n",
         "          SEGMENT NUMBER2147483647 DOES NOT EXIST - THE STRUCTURE HAS     5 SEGMENTS"},
        {"line port beyond the last segment", kDipole + "EX 0 1 3 0 1\nTL 1 1 0 6 50 1\nXQ\nEN\n",
         "          SEGMENT NUMBER         6 DOES NOT EXIST - THE STRUCTURE HAS     5 SEGMENTS"},
        {"coupling port beyond the last segment", kDipole + "CP 1 1 0 7\nEX 0 1 1 0 1\nXQ\nEN\n",
         "          SEGMENT NUMBER         7 DOES NOT EXIST - THE STRUCTURE HAS     5 SEGMENTS"},
        {"source on a structure of patches only",
         kHead + "SP 0 0 0 0 0.5 90 0 0.01\nGE 0\nEX 0 0 1 0 1\nXQ\nEN\n",
         "          SEGMENT NUMBER         1 DOES NOT EXIST - THE STRUCTURE HAS     0 SEGMENTS"},
        // A patch needs a positive, finite area.
        {"arbitrary patch without area", kHead + "SP 0 0 0 0 0.5 90 0 0\nGE 0\n", " PATCH DATA ERROR"},
        {"arbitrary patch of negative area", kHead + "SP 0 0 0 0 0.5 90 0 -0.01\nGE 0\n", " PATCH DATA ERROR"},
        {"patches scaled to nothing", kHead + "SM 2 2 0 0 0.5 0.2 0 0.5\nSC 0 0 0.2 0.2 0.5\nGS 0 0 0\nGE 0\n",
         " PATCH DATA ERROR"},
        {"surface whose area overflows", kHead + "SM 1 1 0 0 0.5 1e300 0 0.5\nSC 0 0 1e300 1e300 0.5\nGE 0\n",
         " PATCH DATA ERROR", true},
        // A wire whose ends are near the largest double has a centre that is
        // not a number.
        {"segment centre beyond the numbers", kHead + "GW 1 1 1.7e308 0 0 1.7e308 0 1 0.001\nGE 0\n",
         " SEGMENT DATA ERROR", true},
        {"helix without spacing between turns", kHead + "GH 1 8 0 0.5 0.1 0 0.1 0 0.001\nGE 0\n",
         " GEOMETRY DATA ERROR-- HELIX SPACING BETWEEN TURNS IS ZERO"},
        // Tags raised beyond the range of tag numbers.
        {"reflection raising a tag too far", kHead + "GW 1 1 0 0 0.1 0 0 0.5 0.001\nGX 2147483647 1\nGE 0\n",
         " GEOMETRY DATA ERROR--TAG          1 RAISED BY 2147483647 IS BEYOND THE RANGE OF TAG NUMBERS"},
        {"rotation raising a tag too far", kHead + "GW 2147483647 1 0.1 0 0 0.1 0 0.5 0.001\nGR 1 2\nGE 0\n",
         " GEOMETRY DATA ERROR--TAG 2147483647 RAISED BY          1 IS BEYOND THE RANGE OF TAG NUMBERS"},
        {"move raising a tag too far", kHead + "GW -2147483647 1 0.1 0 0 0.1 0 0.5 0.001\nGM -9 1 0 0 0 0.2 0 0 0\nGE 0\n",
         " GEOMETRY DATA ERROR--TAG-2147483647 RAISED BY         -9 IS BEYOND THE RANGE OF TAG NUMBERS"},
        // A count is a number of things: a negative one is refused, as the
        // card that gives it (a wire numbered backwards, a loop sized by it).
        {"wire of a negative number of segments", kHead + "GW 1 -2 0 0 -0.25 0 0 0.25 0.001\nGE 0\n",
         " GW  1   -2   0.00000   0.00000  -0.25000   0.00000   0.00000   0.25000   0.00100"},
        {"arc of a negative number of segments", kHead + "GA 1 -3 0.5 0 90 0.001\nGE 0\n",
         " GA  1   -3   0.50000   0.00000  90.00000   0.00100   0.00000   0.00000   0.00000"},
        {"helix of a negative number of segments", kHead + "GH 1 -8 0.1 0.5 0.1 0 0.1 0 0.001\nGE 0\n",
         " GH  1   -8   0.10000   0.50000   0.10000   0.00000   0.10000   0.00000   0.00100"},
        {"pattern of the most negative theta count", kDipole + "EX 0 1 3 0 1\nRP 0 -2147483648 1 0 0 0 1 0\nEN\n",
         "          RP CARD ASKS FOR -2147483648 DIRECTIONS - A COUNT CANNOT BE NEGATIVE"},
        {"pattern of a negative phi count", kDipole + "EX 0 1 3 0 1\nRP 0 3 -1 0 0 0 1 0\nEN\n",
         "          RP CARD ASKS FOR          -1 DIRECTIONS - A COUNT CANNOT BE NEGATIVE"},
        {"near field of a negative count", kDipole + "EX 0 1 3 0 1\nNH 0 1 -1 1 0 0 0 0.1 0.1 0.1\nEN\n",
         "          NH CARD ASKS FOR          -1 FIELD POINTS - A COUNT CANNOT BE NEGATIVE"},
        {"negative number of frequencies", kDipole + "FR 0 -3 0 0 100 10\nEX 0 1 3 0 1\nXQ\nEN\n",
         "          FR CARD ASKS FOR          -3 FREQUENCIES - A COUNT CANNOT BE NEGATIVE"},
        // Load values are held in single precision.
        {"load value beyond single precision", kDipole + "LD 1 1 1 2 0 1e39 1e-11\nEX 0 1 3 0 1\nXQ\nEN\n",
         "          LOADING DATA CARD ERROR, VALUE 2 ON LOADING CARD NO.    1 IS BEYOND THE RANGE OF THE LOAD VALUES "
         "1.00000E+39"},
        // A frequency that puts the structure beyond the range of the
        // numbers in wavelengths, far above or far below.
        {"frequency far too high", kDipole + "FR 0 1 0 0 1e300\nEX 0 1 3 0 1\nXQ\nEN\n",
         "          AT FREQUENCY= 1.00000+300 MHZ THE STRUCTURE IN WAVELENGTHS IS BEYOND THE RANGE OF THE NUMBERS - RUN "
         "STOPPED"},
        {"frequency far too low", kDipole + "FR 0 1 0 0 1e-300\nEX 0 1 3 0 1\nXQ\nEN\n",
         "          AT FREQUENCY= 1.00000-300 MHZ THE STRUCTURE IN WAVELENGTHS IS BEYOND THE RANGE OF THE NUMBERS - RUN "
         "STOPPED"},
        {"wire far too long", kHead + "GW 1 1 0 0 0 0 0 1e120 0.001\nGE 0\nEX 0 1 1 0 1\nXQ\nEN\n",
         "          AT FREQUENCY= 2.99800E+02 MHZ THE STRUCTURE IN WAVELENGTHS IS BEYOND THE RANGE OF THE NUMBERS - RUN "
         "STOPPED"},
        // The surface wave is that of sources above the ground: fields near
        // the ground of a wire that goes into it are refused.
        {"fields near ground of a wire below it",
         kHead + "GW 1 5 0 0 -0.5 0 0 0.5 0.001\nGE 0\nGN 0 0 0 0 10 1000\nEX 0 1 3 0 1\nRP 1 1 1 0 0 0 0 0 500 0\nEN\n",
         " GEOMETRY DATA ERROR-- SEGMENT    1 EXTENDS BELOW GROUND"},
    };
    for (const Stop& c : cases) {
        const auto r = run_deck(c.deck);
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.console << r.report;
        EXPECT_EQ(last_line(r.report), c.message) << c.what;
        // The line of the offending segment or patch is printed before the
        // message, with the values as they are.
        EXPECT_FALSE(has_nan(without_last_lines(r.report, c.lineBefore ? 2 : 0))) << c.what;
    }
}

// A tapered wire of one segment: the radius ratio 1 / (NS - 1) is never
// applied, and the segment keeps the first radius.  A tapered wire of no
// segments generates nothing (one of the most negative count is refused,
// among the bad input above).
TEST(Robustness, TaperedWireOfOneOrNoSegment) {
    const auto r = run_deck(kHead + "GW 1 1 0 0 -0.25 0 0 0.25 0\nGC 0 0 1 0.001 0.002\n" +
                            "GW 2 0 0 0 -0.25 0 0 0.25 0\nGC 0 0 1 0.001 0.002\nGE 0\nEX 0 1 1 0 1\nXQ\nEN\n");
    ASSERT_EQ(r.status, 0) << r.console << r.report;
    EXPECT_FALSE(has_nan(r.report));
    EXPECT_NE(r.report.find("   0.00100     0    1    0      1\n"), std::string::npos);
    EXPECT_NE(r.report.find("TOTAL SEGMENTS USED=    1"), std::string::npos);
}

// Without any source the structure carries no current.  Nothing is radiated
// and nothing is put in: the power budget reports an efficiency of 0, and the
// ports of a network, which see neither voltage nor current, an impedance
// and admittance of 0 (not 0 / 0).
TEST(Robustness, StructureWithoutSourceHasNumbersInItsReport) {
    const auto r = run_deck(kDipole + "RP 0 3 1 1000 0 0 45\nTL 1 2 1 4 50 0\nXQ\nEN\n");
    ASSERT_EQ(r.status, 0) << r.console << r.report;
    EXPECT_FALSE(has_nan(r.report)) << r.report;
    EXPECT_EQ(count_of(r.report, "EFFICIENCY    =   0.00 PERCENT"), 2);
    for (const char* port : {"     1     2", "     1     4"})
        EXPECT_EQ(count_of(r.report, std::string(port) + "-0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00 "
                                                         "0.00000E+00 0.00000E+00 0.00000E+00 0.00000E+00"),
                  1)
            << port;
}

// The first line of numbers after `title`, split at blanks.
std::vector<std::string> first_line_after(const std::string& report, const std::string& title) {
    const std::size_t at = report.find(title);
    if (at == std::string::npos) return {};
    std::istringstream s(report.substr(at));
    std::string line;
    std::getline(s, line);
    while (std::getline(s, line)) {
        std::istringstream ls(line);
        std::vector<std::string> t;
        for (std::string w; ls >> w;) t.push_back(w);
        char* end = nullptr;
        if (!t.empty() && (std::strtod(t[0].c_str(), &end), *end == '\0')) return t;
    }
    return {};
}

// Fields near the ground of a wire that goes into it: where the space wave
// alone is used (a ground whose ratio |u| exceeds 0.5, or a point beyond
// 1e5 wavelengths) they are computed: the far field in the direction of
// the point times exp(-jkR)/R, as the range pattern gives it at the same
// distance (rho 4 and z 3 parts of R, theta = atan(4/3)), with no radial
// component.
TEST(Robustness, FieldsNearGroundOfAWireBelowItWhereTheSpaceWaveAloneIsUsed) {
    struct Case {
        const char* what;
        const char* gn;
        double rho;  // metres; the wavelength is 1 metre
    } cases[] = {{"ground of |u| = 0.71", "GN 0 0 0 0 2 0\n", 400.0},
                 {"point beyond 1e5 wavelengths", "GN 0 0 0 0 10 1000\n", 2.0e5}};
    const double theta = std::atan2(4.0, 3.0) * 180.0 / 3.14159265358979323846;
    for (const Case& c : cases) {
        char rp[200];
        std::snprintf(rp, sizeof rp, "RP 1 1 1 0 %.1f 30 0 0 %.1f 0\nRP 0 1 1 1000 %.14f 30 0 0 %.1f 0\n", 0.75 * c.rho,
                      c.rho, theta, 1.25 * c.rho);
        const auto r = run_deck(kHead + "GW 1 5 0 0 -0.5 0 0 0.5 0.001\nGE 0\n" + c.gn + "EX 0 1 3 0 1\n" + rp +
                                "EN\n");
        ASSERT_EQ(r.status, 0) << c.what << "\n" << r.console << r.report;
        EXPECT_FALSE(has_nan(r.report)) << c.what;
        // rho, phi, z, then magnitude and phase of E(theta), E(phi), E(radial)
        const auto near = first_line_after(r.report, "- - - RADIATED FIELDS NEAR GROUND - - -");
        // theta, phi, three gains, axial ratio, tilt, sense, then E(theta), E(phi)
        const auto far = first_line_after(r.report, "- - - RADIATION PATTERNS - - -");
        ASSERT_EQ(near.size(), 9u) << c.what;
        ASSERT_EQ(far.size(), 12u) << c.what;
        EXPECT_EQ(far[0], "53.13");
        const double mn = std::stod(near[3]), mf = std::stod(far[8]);
        EXPECT_GT(mn, 1e-3 / c.rho) << c.what;
        EXPECT_NEAR(mn, mf, 2e-4 * mf) << c.what;
        const double dph = std::remainder(std::stod(near[4]) - std::stod(far[9]), 360.0);
        // 2 pi held to ten digits turns the phase of exp(-jkR) by 0.012
        // degrees at 2.5e5 wavelengths; each phase is printed to 0.01
        EXPECT_NEAR(dph, 0.0, 0.03) << c.what;
        EXPECT_EQ(near[7], "0.0000E+00") << c.what;
    }
}

// The same checks leave good decks alone: a wire touching a finite ground
// from above, a source on the last segment, patches of positive area.
TEST(Robustness, GoodDecksStillRun) {
    const std::string decks[] = {
        kHead + "GW 1 5 0 0 0 0 0 0.5 0.001\nGE 1\nGN 0 0 0 0 10 1000\nEX 0 1 1 0 1\nRP 1 2 1 0 0 1 0 0 500 0\nEN\n",
        kDipole + "EX 0 0 5 0 1\nNT 0 1 0 5 0 0.01\nCP 0 1 0 5\nXQ\nEN\n",
        kHead + "SP 0 0 0 0 0.5 90 0 0.01\nGW 1 3 0.3 0 0 0.3 0 0.5 0.001\nGE 0\nEX 0 0 3 0 1\nXQ\nEN\n",
    };
    for (const std::string& d : decks) {
        const auto r = run_deck(d);
        EXPECT_EQ(r.status, 0) << d << r.console << r.report;
        EXPECT_FALSE(has_nan(r.report)) << d;
    }
}
