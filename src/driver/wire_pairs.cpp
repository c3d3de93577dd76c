#include "driver/wire_pairs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace zuv::driver {

namespace {

Point minus(const Point& p, const Point& q) { return {p.x - q.x, p.y - q.y, p.z - q.z}; }
double dot(const Point& p, const Point& q) { return p.x * q.x + p.y * q.y + p.z * q.z; }
double norm(const Point& p) { return std::sqrt(dot(p, p)); }
Point along(const Point& p, const Point& d, double s) { return {p.x + s * d.x, p.y + s * d.y, p.z + s * d.z}; }

constexpr double kJoined = 1.0e-3;   // ends this close (in the shorter segment's length) are one junction
constexpr double kParallel = 0.966;  // |cos| of the angle between axes: within 15 degrees

// Closest points of two segments p1 + s d1 and q1 + t d2 (s, t in [0, 1]).
struct Closest {
    double s = 0.0, t = 0.0, distance = 0.0;
};

Closest closest(const Point& p1, const Point& d1, const Point& q1, const Point& d2) {
    const Point r = minus(p1, q1);
    const double a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r), c = dot(d1, r), b = dot(d1, d2);
    const double denom = a * e - b * b;
    double s = denom > 1.0e-14 * a * e ? std::clamp((b * f - c * e) / denom, 0.0, 1.0) : 0.0;
    double t = (b * s + f) / e;
    if (t < 0.0) {
        t = 0.0;
        s = std::clamp(-c / a, 0.0, 1.0);
    } else if (t > 1.0) {
        t = 1.0;
        s = std::clamp((b - c) / a, 0.0, 1.0);
    }
    return {s, t, norm(minus(along(p1, d1, s), along(q1, d2, t)))};
}

// The distance of point p from the segment q1 + t d (t in [0, 1]).
double from_segment(const Point& p, const Point& q1, const Point& d) {
    const double t = std::clamp(dot(minus(p, q1), d) / dot(d, d), 0.0, 1.0);
    return norm(minus(p, along(q1, d, t)));
}

// The common length of two nearly parallel segments, measured along the
// first one's axis.
double common_length(const WireSegment& a, const Point& ua, double la, const WireSegment& b) {
    const double t1 = dot(minus(b.end1, a.end1), ua), t2 = dot(minus(b.end2, a.end1), ua);
    return std::min(la, std::max(t1, t2)) - std::max(0.0, std::min(t1, t2));
}

}  // namespace

double crowding_error(double d, double a, double b) {
    const double arg = (d * d - a * a - b * b) / (2.0 * a * b);
    if (!(arg > 1.0)) return std::numeric_limits<double>::infinity();
    return std::log(d * d / (a * b)) / std::acosh(arg) - 1.0;
}

PairFinding classify_pair(const WireSegment& a, const WireSegment& b) {
    const Point da = minus(a.end2, a.end1), db = minus(b.end2, b.end1);
    const double la = norm(da), lb = norm(db);
    if (!(la > 0.0) || !(lb > 0.0)) return {};
    const double tol = kJoined * std::min(la, lb);
    const double thick = std::max(a.radius, b.radius), sum = a.radius + b.radius;
    const auto meet = [tol](const Point& p, const Point& q) { return norm(minus(p, q)) <= tol; };
    const bool same = (meet(a.end1, b.end1) && meet(a.end2, b.end2)) || (meet(a.end1, b.end2) && meet(a.end2, b.end1));
    if (same) return {PairFault::Coincide, 1.0};
    const Closest c = closest(a.end1, da, b.end1, db);
    const Point ua{da.x / la, da.y / la, da.z / la};
    const bool joined =
        meet(a.end1, b.end1) || meet(a.end1, b.end2) || meet(a.end2, b.end1) || meet(a.end2, b.end2);
    if (joined) {
        // a bend: a fault only when the wire folds back onto itself, the far
        // end of one within the radii of the other
        const bool sharedB1 = meet(a.end1, b.end1) || meet(a.end2, b.end1);
        const bool sharedA1 = meet(a.end1, b.end1) || meet(a.end1, b.end2);
        const double fold = std::min(from_segment(sharedB1 ? b.end2 : b.end1, a.end1, da),
                                     from_segment(sharedA1 ? a.end2 : a.end1, b.end1, db));
        const bool folded = std::fabs(dot(ua, db)) / lb > kParallel && fold < sum;
        return folded ? PairFinding{PairFault::Overlap, common_length(a, ua, la, b) / std::min(la, lb)} : PairFinding{};
    }
    if (std::fabs(dot(ua, db)) / lb > kParallel) {
        const double common = common_length(a, ua, la, b);
        if (common > tol) {
            // (surfaces that only touch, to the rounding of the radii, are crowded, not one in the other)
            if (c.distance < sum * (1.0 - 1.0e-6)) return {PairFault::Overlap, common / std::min(la, lb)};
            if (crowding_error(c.distance, a.radius, b.radius) > kCrowding)
                return {PairFault::Crowded, c.distance / thick};
            return {};
        }
    }
    if (c.distance >= sum) return {};
    const bool insideA = c.s * la > tol && (1.0 - c.s) * la > tol;
    const bool insideB = c.t * lb > tol && (1.0 - c.t) * lb > tol;
    if (insideA && insideB) return {PairFault::Cross, c.distance / sum};
    if (insideA || insideB) return {PairFault::EndOnWire, c.distance / sum};
    if (c.distance < thick) return {PairFault::EndsApart, c.distance / thick};
    return {};
}

void find_faulty_pairs(const std::vector<WireSegment>& segments,
                       const std::function<void(int, int, const PairFinding&)>& visit) {
    const std::size_t n = segments.size();
    if (n < 2) return;
    // the sweep runs along the axis on which the structure is longest, so
    // that a long wire along any axis has few segments side by side
    const auto coord = [](const Point& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
    int axis = 0;
    double widest = -1.0;
    for (int a = 0; a < 3; ++a) {
        double lo = coord(segments[0].end1, a), hi = lo;
        for (const WireSegment& w : segments)
            for (const Point& p : {w.end1, w.end2}) {
                lo = std::min(lo, coord(p, a));
                hi = std::max(hi, coord(p, a));
            }
        if (hi - lo > widest) {
            widest = hi - lo;
            axis = a;
        }
    }
    std::vector<double> lo(n), hi(n);
    for (std::size_t i = 0; i < n; ++i) {
        const WireSegment& w = segments[i];
        const double reach = 10.0 * w.radius;
        lo[i] = std::min(coord(w.end1, axis), coord(w.end2, axis)) - reach;
        hi[i] = std::max(coord(w.end1, axis), coord(w.end2, axis)) + reach;
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t p, std::size_t q) { return lo[p] < lo[q]; });
    const auto box_apart = [&](const WireSegment& p, const WireSegment& q) {
        const double reach = 10.0 * (p.radius + q.radius);
        for (int a = 0; a < 3; ++a) {
            const double p1 = coord(p.end1, a), p2 = coord(p.end2, a), q1 = coord(q.end1, a), q2 = coord(q.end2, a);
            if (std::min(q1, q2) - std::max(p1, p2) > reach || std::min(p1, p2) - std::max(q1, q2) > reach)
                return true;
        }
        return false;
    };
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = order[k];
        for (std::size_t m = k + 1; m < n && lo[order[m]] <= hi[i]; ++m) {
            const std::size_t j = order[m];
            if (box_apart(segments[i], segments[j])) continue;
            const PairFinding f = classify_pair(segments[i], segments[j]);
            if (f.fault == PairFault::None) continue;
            const int a = static_cast<int>(std::min(i, j)) + 1, b = static_cast<int>(std::max(i, j)) + 1;
            visit(a, b, f);
        }
    }
}

}  // namespace zuv::driver
