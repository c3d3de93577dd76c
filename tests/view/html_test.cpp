// The page's embedded data: what the view script reads must be the run's
// numbers, in metres, and nothing in a name or warning may break the page.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "view/html.hpp"

namespace {

using namespace zuv;

results::Results one_dipole() {
    results::Results r;
    results::Frequency& f = r.open(299.8, 1.0);
    f.wavelength = 0.5;  // the structure's lengths in the records are in wavelengths
    results::Solution& s = f.solutions.emplace_back();
    results::Port p;
    p.tag = 1;
    p.seg = 2;
    p.impedance = {73.1, 42.5};
    s.ports.push_back(p);
    for (int i = 1; i <= 3; ++i) {
        results::SegmentCurrent c;
        c.seg = i;
        c.tag = 1;
        c.z = (i - 2) * 0.2;
        c.length = 0.2;
        c.radius = 0.002;
        c.dirZ = 1.0;
        c.current = {0.01 * i, 0.0};
        s.currents.push_back(c);
    }
    return r;
}

TEST(HtmlView, DataHoldsTheStructureInMetresAndTheImpedance) {
    const std::string d = view::page_data(one_dipole(), {});
    // lengths 0.2 wavelength of 0.5 m: 0.1 m; centres at -0.1, 0, 0.1 m
    EXPECT_NE(d.find("\"len\":[0.1,0.1,0.1]"), std::string::npos) << d;
    EXPECT_NE(d.find("\"z\":[73.1,42.5]"), std::string::npos) << d;
    EXPECT_NE(d.find("\"segmentCurrent\":[0.01,0.02,0.03]"), std::string::npos) << d;
}

TEST(HtmlView, NamesAndWarningsCannotEndTheDataElement) {
    view::PageInfo info;
    info.deck = "a</script><script>alert(1)</script>.deck";
    info.warnings = {"segment 3 \"long\" & <b>"};
    const std::string d = view::page_data(one_dipole(), info);
    EXPECT_EQ(d.find('<'), std::string::npos);
    EXPECT_EQ(d.find('>'), std::string::npos);
    EXPECT_NE(d.find("\\u003c/script\\u003e"), std::string::npos);
    EXPECT_NE(d.find("\\\"long\\\" \\u0026"), std::string::npos);
}

TEST(HtmlView, NonFiniteNumbersBecomeNull) {
    results::Results r = one_dipole();
    r.frequencies[0].solutions[0].ports[0].impedance = {std::numeric_limits<double>::quiet_NaN(), INFINITY};
    const std::string d = view::page_data(r, {});
    EXPECT_NE(d.find("\"z\":[null,null]"), std::string::npos) << d;
}

// A frequency computed twice, its last bits different (a sweep reaching
// 7.1 as 7.1000000000000005, then a pattern card at 7.1): one entry, with the
// first computation's port table and the second one's pattern, named as
// the deck wrote it.
TEST(HtmlView, AFrequencyComputedTwiceIsOneEntry) {
    results::Results r = one_dipole();
    r.frequencies[0].mhz = 7.1000000000000005;
    results::Frequency again = r.frequencies[0];
    again.mhz = 7.1;
    again.solutions[0].ports[0].impedance = {1.0, 2.0};
    results::Pattern& pat = again.patterns.emplace_back();
    pat.nTheta = 2, pat.nPhi = 1;
    for (double t : {80.0, 90.0}) {
        results::PatternPoint q;
        q.theta = t;
        q.gainTotal = t == 90.0 ? 2.0 : -999.989990234375;
        pat.points.push_back(q);
    }
    r.frequencies.push_back(again);
    const std::string d = view::page_data(r, {});
    const auto count = [&d](const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = d.find(what); at != std::string::npos; at = d.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("\"mhzText\""), 1u) << d;
    EXPECT_NE(d.find("\"mhzText\":\"7.1\""), std::string::npos) << d;
    EXPECT_NE(d.find("\"z\":[73.1,42.5]"), std::string::npos) << "the first computation's impedance: " << d;
    EXPECT_NE(d.find("\"gain\":[-999.99,2]"), std::string::npos) << "the second one's pattern: " << d;
    EXPECT_NE(d.find("\"maxGain\":{\"gain\":2,\"theta\":90"), std::string::npos) << d;
}

TEST(HtmlView, PageIsWrittenWhenTheViewIsBuilt) {
    std::ostringstream page;
    const bool ok = view::write_html(page, one_dipole(), {});
    EXPECT_EQ(ok, view::html_available());
    if (ok) {
        const std::string t = page.str();
        EXPECT_EQ(t.rfind("<!DOCTYPE html>", 0), 0u);
        // one data element and scripts inlined: no external reference at all
        EXPECT_EQ(t.find("src=\"http"), std::string::npos);
        EXPECT_EQ(t.find("href=\"http"), std::string::npos);
        EXPECT_NE(t.find("id=\"zuv-data\""), std::string::npos);
    }
}

}  // namespace
