// Pairs of segments the thin-wire model cannot treat as separate wires.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "driver/wire_pairs.hpp"

namespace {

using zuv::driver::PairFault;
using zuv::driver::WireSegment;

WireSegment seg(double x1, double y1, double z1, double x2, double y2, double z2, double a = 0.001) {
    return {{x1, y1, z1}, {x2, y2, z2}, a};
}

TEST(WirePairs, EachFaultAndItsSoundTwin) {
    const WireSegment a = seg(0, 0, 0, 0, 0, 0.1);
    const struct {
        const char* name;
        WireSegment b;
        PairFault fault;
    } cases[] = {
        {"the same segment", seg(0, 0, 0, 0, 0, 0.1), PairFault::Coincide},
        {"the same segment the other way round", seg(0, 0, 0.1, 0, 0, 0), PairFault::Coincide},
        {"half of it again", seg(0, 0, 0.05, 0, 0, 0.15), PairFault::Overlap},
        {"side by side within the radii", seg(0.0015, 0, 0, 0.0015, 0, 0.1), PairFault::Overlap},
        {"parallel 2 radii apart", seg(0.002, 0, 0, 0.002, 0, 0.1), PairFault::Crowded},
        {"parallel 5 radii apart", seg(0.005, 0, 0, 0.005, 0, 0.1), PairFault::Crowded},
        {"parallel 6 radii apart", seg(0.006, 0, 0, 0.006, 0, 0.1), PairFault::None},
        {"parallel 20 radii apart", seg(0.02, 0, 0, 0.02, 0, 0.1), PairFault::None},
        {"tilted by 10 degrees, 2 radii apart", seg(0.002, 0, 0, 0.002 + 0.1 * std::sin(0.1745), 0, 0.1 * std::cos(0.1745)),
         PairFault::Crowded},
        {"crossing at the middle", seg(-0.05, 0, 0.05, 0.05, 0, 0.05), PairFault::Cross},
        {"passing 3 radii from the middle", seg(-0.05, 0.003, 0.05, 0.05, 0.003, 0.05), PairFault::None},
        {"an end on the side", seg(0, 0, 0.05, 0.1, 0, 0.05), PairFault::EndOnWire},
        {"joined at an end, at right angles", seg(0, 0, 0.1, 0.1, 0, 0.1), PairFault::None},
        {"joined at an end, going on", seg(0, 0, 0.1, 0, 0, 0.2), PairFault::None},
        {"a sharp bend at a joined end", seg(0, 0, 0.1, 0.01, 0, 0), PairFault::None},
        {"folded back onto itself", seg(0, 0, 0.1, 0.001, 0, 0.02), PairFault::Overlap},
        {"going on after a gap of half a radius", seg(0, 0, 0.1005, 0, 0, 0.2), PairFault::EndsApart},
        {"going on after a gap of two radii", seg(0, 0, 0.102, 0, 0, 0.2), PairFault::None},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zuv::driver::classify_pair(a, c.b).fault, c.fault) << c.name;
        EXPECT_EQ(zuv::driver::classify_pair(c.b, a).fault, c.fault) << c.name << " (the other way round)";
    }
}

// The filament model of two parallel wires against the exact line
// constants: exact when far apart, 2 percent off at about 5.6 radii for
// equal wires (the limit the check uses), without bound when they touch.
TEST(WirePairs, CrowdingErrorOfTheFilamentModel) {
    using zuv::driver::crowding_error;
    EXPECT_LT(crowding_error(100.0, 1.0, 1.0), 1.0e-4);
    EXPECT_GT(crowding_error(5.5, 1.0, 1.0), zuv::driver::kCrowding);
    EXPECT_LT(crowding_error(5.7, 1.0, 1.0), zuv::driver::kCrowding);
    EXPECT_TRUE(std::isinf(crowding_error(2.0, 1.0, 1.0)));
    double last = crowding_error(2.5, 1.0, 1.0);
    for (double d = 3.0; d < 50.0; d += 0.5) {
        const double e = crowding_error(d, 1.0, 1.0);
        EXPECT_LT(e, last) << d;
        last = e;
    }
    // a thin wire beside a thick one: the thick wire's radius sets the scale
    EXPECT_LT(crowding_error(10.0, 0.1, 1.0), zuv::driver::kCrowding);
    EXPECT_GT(crowding_error(1.3, 0.1, 1.0), zuv::driver::kCrowding);
}

// The search finds the pairs of a structure whatever its size and shape:
// a long wire along y with a second one pasted over part of it.
TEST(WirePairs, FindsThePairsOfALongStructure) {
    std::vector<WireSegment> segs;
    for (int i = 0; i < 2000; ++i) segs.push_back(seg(0, 0.01 * i, 0, 0, 0.01 * (i + 1), 0));
    segs.push_back(seg(0, 5.0, 0, 0, 5.01, 0));  // segment 500 again
    std::vector<std::pair<int, int>> found;
    zuv::driver::find_faulty_pairs(segs, [&](int i, int j, const zuv::driver::PairFinding& f) {
        EXPECT_EQ(f.fault, PairFault::Coincide);
        found.emplace_back(i, j);
    });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], std::make_pair(501, 2001));
}

}  // namespace
