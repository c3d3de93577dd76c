// Figures of merit of a radiation pattern.
//
// Every direction of the pattern is first brought to theta in [0, 180] and
// phi in [0, 360), so that grids written with negative theta, theta past
// 180 or phi past 360 name their directions once.  Angles are compared to
// a millionth of a degree: the pattern grid is formed by adding steps, so
// its angles carry rounding in their last bits.
#include "shared/merit.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace zuv::results {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180.0;
constexpr double kAngleTol = 1.0e-6;      // degrees
constexpr double kTieTol = 1.0e-6;        // dB: gains closer than this are one maximum
constexpr double kNoField = -999.0;       // dB: at or below, the floor of a direction without field
constexpr double kMaxStep = 15.0;         // degrees: the coarsest grid a radiated power is integrated on
const double kHalfPowerDb = 10.0 * std::log10(2.0);

struct Dir {
    double theta, phi, gain;  // normalized degrees, total gain in dB
};

double wrap360(double a) {
    a = std::fmod(a, 360.0);
    if (a < 0.0) a += 360.0;
    if (a >= 360.0 - kAngleTol) a = 0.0;
    return a;
}

// Theta in [0, 180] and phi in [0, 360) for the same direction.
Dir normalized(double theta, double phi, double gain) {
    double t = wrap360(theta);
    if (t > 180.0) {
        t = 360.0 - t;
        phi += 180.0;
    }
    return {t, wrap360(phi), gain};
}

bool is_pole(double theta) { return theta < kAngleTol || theta > 180.0 - kAngleTol; }
bool same_angle(double a, double b) { return std::abs(a - b) < kAngleTol; }
// Two azimuths on the circle.
bool same_phi(double a, double b) {
    const double d = std::abs(a - b);
    return d < kAngleTol || d > 360.0 - kAngleTol;
}
bool same_direction(const Dir& d, double theta, double phi) {
    return same_angle(d.theta, theta) && (is_pole(theta) || same_phi(d.phi, phi));
}

void unit(double theta, double phi, double u[3]) {
    const double t = theta * kDegToRad, p = phi * kDegToRad;
    u[0] = std::sin(t) * std::cos(p);
    u[1] = std::sin(t) * std::sin(p);
    u[2] = std::cos(t);
}

std::vector<Dir> directions(const Pattern& pat) {
    std::vector<Dir> dirs;
    dirs.reserve(pat.points.size());
    for (const auto& p : pat.points) dirs.push_back(normalized(p.theta, p.phi, p.gainTotal));
    return dirs;
}

// The first direction in grid order within kTieTol of the largest gain.
const Dir* maximum(const std::vector<Dir>& dirs) {
    double top = -1.0e300;
    for (const Dir& d : dirs) top = std::max(top, d.gain);
    if (top <= kNoField) return nullptr;
    for (const Dir& d : dirs)
        if (d.gain >= top - kTieTol) return &d;
    return nullptr;
}

// Front-to-back and front-to-rear.  The front is the maximum's direction
// in free space and its horizontal bearing over a ground; the back is the
// mirror image of the maximum in the plane across the front.
void front_ratios(const std::vector<Dir>& dirs, const Dir& top, bool overGround, Merit& m) {
    double front[3];
    unit(top.theta, top.phi, front);
    if (overGround) {
        if (std::hypot(front[0], front[1]) < 1.0e-9) return;  // straight up: no bearing
        front[2] = 0.0;
    }
    const double backTheta = overGround ? top.theta : 180.0 - top.theta;
    const double backPhi = wrap360(top.phi + 180.0);
    std::optional<double> rear;
    for (const Dir& d : dirs) {
        // never below 0: the maximum was taken to within kTieTol
        if (!m.frontToBack && same_direction(d, backTheta, backPhi)) m.frontToBack = std::max(0.0, top.gain - d.gain);
        double u[3];
        unit(d.theta, d.phi, u);
        if (u[0] * front[0] + u[1] * front[1] + u[2] * front[2] < -1.0e-9 && (!rear || d.gain > *rear))
            rear = d.gain;
    }
    if (rear) m.frontToRear = std::max(0.0, top.gain - *rear);
}

// A cut through the maximum as points on a circle: angle in [0, 360) and
// gain, sorted by angle, one point per angle.
using Cut = std::vector<std::pair<double, double>>;

Cut sorted_cut(Cut cut) {
    std::stable_sort(cut.begin(), cut.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Cut out;
    for (const auto& c : cut)
        if (out.empty() || !same_angle(out.back().first, c.first)) out.push_back(c);
    if (out.size() > 1 && same_phi(out.front().first, out.back().first)) out.pop_back();
    return out;
}

// Angle from the maximum to the half-power point walking one way round the
// cut, or none when the cut ends (or has a gap wider than its step) first.
std::optional<double> half_power_reach(const Cut& cut, std::size_t top, int way, double step, double level) {
    const std::size_t n = cut.size();
    double travelled = 0.0;
    std::size_t i = top;
    for (std::size_t k = 1; k < n + 1; ++k) {
        const std::size_t j = way > 0 ? (i + 1) % n : (i + n - 1) % n;
        const double d = wrap360(way > 0 ? cut[j].first - cut[i].first : cut[i].first - cut[j].first);
        if (d <= 0.0 || d > step * 1.01 + kAngleTol) return std::nullopt;
        if (cut[j].second < level) return travelled + d * (cut[i].second - level) / (cut[i].second - cut[j].second);
        travelled += d;
        i = j;
    }
    return std::nullopt;
}

std::optional<double> half_power_width(const Cut& unsorted, double topAngle, double topGain) {
    const Cut cut = sorted_cut(unsorted);
    if (cut.size() < 3) return std::nullopt;
    double step = 360.0;
    std::size_t top = 0;
    for (std::size_t i = 0; i < cut.size(); ++i) {
        const std::size_t j = (i + 1) % cut.size();
        const double d = wrap360(cut[j].first - cut[i].first);
        if (d > 0.0) step = std::min(step, d);
        if (same_phi(cut[i].first, topAngle)) top = i;
    }
    const double level = topGain - kHalfPowerDb;
    const auto ahead = half_power_reach(cut, top, +1, step, level);
    const auto behind = half_power_reach(cut, top, -1, step, level);
    if (!ahead || !behind || *ahead + *behind >= 360.0) return std::nullopt;
    return *ahead + *behind;
}

void beamwidths(const std::vector<Dir>& dirs, const Dir& top, Merit& m) {
    Cut azimuth, elevation;
    const double backPhi = wrap360(top.phi + 180.0);
    for (const Dir& d : dirs) {
        if (!is_pole(top.theta) && same_angle(d.theta, top.theta)) azimuth.emplace_back(d.phi, d.gain);
        if (is_pole(d.theta) || same_phi(d.phi, top.phi)) elevation.emplace_back(d.theta, d.gain);
        else if (same_phi(d.phi, backPhi)) elevation.emplace_back(360.0 - d.theta, d.gain);
    }
    m.beamwidthAzimuth = half_power_width(azimuth, top.phi, top.gain);
    m.beamwidthElevation = half_power_width(elevation, top.theta, top.gain);
}

// Distinct values of a list, sorted, to within kAngleTol.
std::vector<double> distinct(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::vector<double> out;
    for (double x : v)
        if (out.empty() || !same_angle(out.back(), x)) out.push_back(x);
    return out;
}

std::size_t index_of(const std::vector<double>& v, double x) {
    const auto it = std::lower_bound(v.begin(), v.end(), x - kAngleTol);
    return static_cast<std::size_t>(it - v.begin());
}

// The integral of the linear gain over the sphere (or the upper half) by
// the trapezoidal rule in theta of G sin(theta) and around the circle in
// phi, over 4 pi: the far-field power over the power the gains refer to.
// None when the grid leaves part of the domain out or is too coarse.
std::optional<double> far_field_fraction(const std::vector<Dir>& dirs, bool overGround) {
    std::vector<double> thetaList, phiList;
    for (const Dir& d : dirs) {
        thetaList.push_back(d.theta);
        if (!is_pole(d.theta)) phiList.push_back(d.phi);
    }
    const std::vector<double> th = distinct(thetaList), ph = distinct(phiList);
    const double top = overGround ? 90.0 : 180.0;
    if (th.size() < 3 || ph.size() < 2 || th.front() > kAngleTol || !same_angle(th.back(), top)) return std::nullopt;
    for (std::size_t i = 1; i < th.size(); ++i)
        if (th[i] - th[i - 1] > kMaxStep + kAngleTol) return std::nullopt;
    std::vector<double> phiWeight(ph.size());
    for (std::size_t k = 0; k < ph.size(); ++k) {
        const double next = wrap360(ph[(k + 1) % ph.size()] - ph[k]);
        if (next > kMaxStep + kAngleTol) return std::nullopt;
        phiWeight[k] += 0.5 * next * kDegToRad;
        phiWeight[(k + 1) % ph.size()] += 0.5 * next * kDegToRad;
    }
    std::vector<double> grid(th.size() * ph.size(), -1.0);
    for (const Dir& d : dirs) {
        if (is_pole(d.theta)) continue;
        double& g = grid[index_of(th, d.theta) * ph.size() + index_of(ph, d.phi)];
        if (g < 0.0) g = d.gain <= kNoField ? 0.0 : std::pow(10.0, d.gain / 10.0);
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < th.size(); ++i) {
        if (is_pole(th[i])) continue;  // no solid angle at a pole
        const double lo = i > 0 ? th[i - 1] : th[i], hi = i + 1 < th.size() ? th[i + 1] : th[i];
        const double w = std::sin(th[i] * kDegToRad) * 0.5 * (hi - lo) * kDegToRad;
        for (std::size_t k = 0; k < ph.size(); ++k) {
            const double g = grid[i * ph.size() + k];
            if (g < 0.0) return std::nullopt;  // a direction of the grid missing
            sum += w * phiWeight[k] * g;
        }
    }
    return sum / (4.0 * kPi);
}

}  // namespace

std::optional<Merit> figures_of_merit(const Pattern& pattern, const PowerBudget* power,
                                      bool overGround) {
    if (pattern.mode == 1 || pattern.crossSection) return std::nullopt;
    const std::vector<Dir> dirs = directions(pattern);
    const Dir* top = maximum(dirs);
    if (!top) return std::nullopt;
    Merit m;
    m.gain = top->gain;
    m.theta = top->theta;
    m.phi = top->phi;
    front_ratios(dirs, *top, overGround, m);
    beamwidths(dirs, *top, m);
    if (power && power->input > 0.0) {
        if (const auto f = far_field_fraction(dirs, overGround))
            // Directive gains refer to the power the structure leaves after
            // its own and the networks' losses; power gains to the input.
            m.radiationEfficiency = pattern.directive ? *f * power->radiated / power->input : *f;
    }
    return m;
}

std::optional<Merit> figures_of_merit(const Frequency& f, const Pattern& pattern) {
    const PowerBudget* power = nullptr;
    for (const auto& sol : f.solutions)
        if (sol.power) power = &*sol.power;
    return figures_of_merit(pattern, power, f.ground != 0);
}

std::optional<Merit> best_figures(const Frequency& f) {
    std::optional<Merit> best;
    for (const auto& pat : f.patterns) {
        auto m = figures_of_merit(f, pat);
        if (m && (!best || m->gain > best->gain + kTieTol)) best = m;
    }
    return best;
}

}  // namespace zuv::results
