// SVG pictures of patterns and sweeps: see svg_plot.hpp.
//
// Geometry of the pictures.  A polar cut maps gain g (dBi) to the radius
// R (g - gmin) / (gmax - gmin), with gmax the first multiple of 5 dB at or
// above the largest gain and gmin 40 dB lower: the usual look of a pattern
// plot, where the main lobe touches the outer ring and nulls fall to the
// centre.  The Smith chart is the plane of the reflection coefficient
// Gamma = (z - 1) / (z + 1), z = Z / z0: a circle of constant resistance r
// has its centre at (r / (1 + r), 0) and radius 1 / (1 + r); an arc of
// constant reactance x has its centre at (1, 1 / x) and radius 1 / |x|, and
// is drawn inside the unit circle only (a clip path).
#include "output/svg_plot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

namespace zuv::output {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNoField = -999.0;  // gains at or below this are "no field" in the report

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// A tick label with as many decimals as the step needs.
std::string tick_text(double v, double step) {
    int dec = 0;
    if (step > 0.0 && std::isfinite(step)) dec = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 6);
    if (std::fabs(v) < step * 1e-6) v = 0.0;  // no "-0"
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f", dec, v);
    return buf;
}

std::string g_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string escape(const std::string& s) {
    std::string r;
    for (char c : s) {
        switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '"': r += "&quot;"; break;
            case '\'': r += "&apos;"; break;
            default:
                // Control characters have no place in XML 1.0 text.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') r += c;
        }
    }
    return r;
}

// An SVG document under construction.
class Svg {
public:
    Svg(int w, int h, const std::string& title) {
        s_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << w << "\" height=\"" << h
           << "\" viewBox=\"0 0 " << w << ' ' << h << "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n"
           << "<title>" << escape(title) << "</title>\n"
           << "<rect x=\"0\" y=\"0\" width=\"" << w << "\" height=\"" << h << "\" fill=\"#ffffff\"/>\n";
    }
    void line(double x1, double y1, double x2, double y2, const char* colour, double width,
              const char* cls, const char* extra = "") {
        s_ << "<line class=\"" << cls << "\" x1=\"" << num(x1) << "\" y1=\"" << num(y1) << "\" x2=\"" << num(x2)
           << "\" y2=\"" << num(y2) << "\" stroke=\"" << colour << "\" stroke-width=\"" << width << '"'
           << (crisp ? " shape-rendering=\"crispEdges\"" : "") << extra << "/>\n";
    }
    void circle(double cx, double cy, double r, const char* stroke, double width, const char* fill,
                const char* cls, const char* extra = "") {
        s_ << "<circle class=\"" << cls << "\" cx=\"" << num(cx) << "\" cy=\"" << num(cy) << "\" r=\"" << num(r)
           << "\" stroke=\"" << stroke << "\" stroke-width=\"" << width << "\" fill=\"" << fill << '"' << extra
           << "/>\n";
    }
    void text(double x, double y, const std::string& t, int size, const char* anchor, const char* cls,
              const char* extra = "") {
        s_ << "<text class=\"" << cls << "\" x=\"" << num(x) << "\" y=\"" << num(y) << "\" font-size=\"" << size
           << "\" text-anchor=\"" << anchor << "\" fill=\"#000000\"" << extra << '>' << escape(t) << "</text>\n";
    }
    // A polyline through the points (as one path), optionally closed.
    void path(const std::vector<std::pair<double, double>>& pts, const char* colour, double width, bool closed,
              const char* cls, const std::string& name, const char* extra = "") {
        if (pts.empty()) return;
        s_ << "<path class=\"" << cls << "\" data-name=\"" << escape(name) << "\" d=\"";
        for (std::size_t k = 0; k < pts.size(); ++k)
            s_ << (k == 0 ? "M" : " L") << num(pts[k].first) << ' ' << num(pts[k].second);
        if (closed) s_ << " Z";
        s_ << "\" stroke=\"" << colour << "\" stroke-width=\"" << width
           << "\" fill=\"none\" stroke-linejoin=\"round\"" << extra << "/>\n";
    }
    void raw(const std::string& t) { s_ << t; }
    // Lines along the axes drawn on whole pixels, sharp instead of smoothed.
    bool crisp = false;
    std::string done() {
        s_ << "</svg>\n";
        return s_.str();
    }

private:
    std::ostringstream s_;
};

}  // namespace

Ticks nice_ticks(double lo, double hi, int count) {
    Ticks t;
    if (!std::isfinite(lo) || !std::isfinite(hi)) return t;
    if (hi < lo) std::swap(lo, hi);
    if (hi - lo < 1e-12 * std::max(1.0, std::fabs(hi))) {
        // A single value: a small range around it.
        const double pad = std::fabs(lo) > 0.0 ? std::fabs(lo) * 0.05 : 1.0;
        lo -= pad;
        hi += pad;
    }
    const double raw = (hi - lo) / std::max(count, 1);
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    const double m = raw / p;
    t.step = (m <= 1.0 ? 1.0 : m <= 2.0 ? 2.0 : m <= 5.0 ? 5.0 : 10.0) * p;
    t.lo = std::floor(lo / t.step + 1e-9) * t.step;
    t.hi = std::ceil(hi / t.step - 1e-9) * t.step;
    return t;
}

std::string polar_svg(const PolarCut& cut) {
    const int W = 640, H = 700;
    const double cx = 320.0, cy = 370.0, R = 250.0;
    Svg svg(W, H, cut.title + (cut.subtitle.empty() ? "" : " - " + cut.subtitle));
    svg.text(W / 2.0, 30, cut.title, 18, "middle", "title", " font-weight=\"bold\"");
    svg.text(W / 2.0, 54, cut.subtitle, 14, "middle", "subtitle");

    double gmax = -std::numeric_limits<double>::infinity();
    std::size_t imax = 0;
    const std::size_t n = std::min(cut.angle.size(), cut.gain.size());
    for (std::size_t k = 0; k < n; ++k)
        if (std::isfinite(cut.gain[k]) && cut.gain[k] > kNoField && cut.gain[k] > gmax) {
            gmax = cut.gain[k];
            imax = k;
        }
    const bool field = std::isfinite(gmax);
    const double top = field ? std::ceil(gmax / 5.0 - 1e-9) * 5.0 : 0.0;
    const double bottom = top - 40.0;
    auto radius = [&](double g) {
        if (!std::isfinite(g) || g <= kNoField) return 0.0;
        return R * std::clamp((g - bottom) / (top - bottom), 0.0, 1.0);
    };
    // Screen position of (angle, radius).
    auto at = [&](double deg, double r) {
        const double a = deg * kPi / 180.0;
        if (cut.zero == PolarCut::Zero::Top) return std::make_pair(cx + r * std::sin(a), cy - r * std::cos(a));
        return std::make_pair(cx + r * std::cos(a), cy - r * std::sin(a));
    };

    // Rings every 10 dB, labelled along the upward axis.
    for (int k = 0; k <= 4; ++k) {
        const double r = R * (4 - k) / 4.0;
        if (k < 4) svg.circle(cx, cy, r, k == 0 ? kAxisColour : kGridColour, k == 0 ? 1.5 : 1.0, "none", k == 0 ? "axis ring" : "grid ring");
        char lab[64];
        std::snprintf(lab, sizeof lab, "%g %s", top - 10.0 * k, cut.unit.c_str());
        svg.text(cx + 4, cy - r - 3, lab, 11, "start", "ring-label");
    }
    // Spokes every 30 degrees; the four through the axes in black.
    for (int a = 0; a < 360; a += 30) {
        const auto [x, y] = at(a, R);
        const bool axis = a % 90 == 0;
        svg.crisp = axis;  // the axes lie along the pixel grid
        svg.line(cx, cy, x, y, axis ? kAxisColour : kGridColour, axis ? 1.5 : 1.0, axis ? "axis spoke" : "grid spoke");
        svg.crisp = false;
        const auto [lx, ly] = at(a, R + 18);
        int shown = a;
        if (cut.zero == PolarCut::Zero::Top && a > 180) shown = a - 360;
        char lab[16];
        std::snprintf(lab, sizeof lab, "%d\u00b0", shown);
        svg.text(lx, ly + 4, lab, 12, "middle", "angle-label");
    }

    if (field) {
        std::vector<std::pair<double, double>> pts;
        for (std::size_t k = 0; k < n; ++k) pts.push_back(at(cut.angle[k], radius(cut.gain[k])));
        // A cut that goes all the way round closes on itself.
        double lo = cut.angle.front(), hi = lo;
        for (std::size_t k = 0; k < n; ++k) {
            lo = std::min(lo, cut.angle[k]);
            hi = std::max(hi, cut.angle[k]);
        }
        const double step = n > 1 ? (hi - lo) / (n - 1) : 360.0;
        const bool closed = n > 2 && hi - lo + step >= 359.999;
        svg.path(pts, kCurveColours[0], 2.0, closed, "curve", "gain");
        const auto [mx, my] = at(cut.angle[imax], radius(gmax));
        svg.circle(mx, my, 4.0, kCurveColours[0], 1.5, kCurveColours[0], "max-marker");
        char lab[160];
        std::snprintf(lab, sizeof lab, "maximum %.2f %s at %s = %g\u00b0", gmax, cut.unit.c_str(), cut.angle_name.c_str(),
                      cut.angle[imax] > 180.0 && cut.zero == PolarCut::Zero::Top ? cut.angle[imax] - 360.0
                                                                                 : cut.angle[imax]);
        svg.text(W / 2.0, H - 40, lab, 14, "middle", "max-label");
    } else {
        svg.text(W / 2.0, H - 40, "no radiated field in this cut", 14, "middle", "max-label");
    }
    char scale[160];
    std::snprintf(scale, sizeof scale, "%s in %s, %s in degrees", cut.quantity.c_str(), cut.unit.c_str(),
                  cut.angle_name.c_str());
    svg.text(W / 2.0, H - 18, scale, 12, "middle", "units");
    return svg.done();
}

std::string chart_svg(const Chart& c) {
    const int W = 760, H = 480;
    const double x0 = 90, x1 = 730, y0 = 60, y1 = 400;  // plot area
    Svg svg(W, H, c.title);
    svg.crisp = true;
    svg.text(W / 2.0, 30, c.title, 18, "middle", "title", " font-weight=\"bold\"");

    double xlo = std::numeric_limits<double>::infinity(), xhi = -xlo, ylo = xlo, yhi = -xlo;
    for (double v : c.x)
        if (std::isfinite(v)) {
            xlo = std::min(xlo, v);
            xhi = std::max(xhi, v);
        }
    for (const Series& s : c.series)
        for (double v : s.y)
            if (std::isfinite(v) && (!c.log_y || v > 0.0)) {
                ylo = std::min(ylo, v);
                yhi = std::max(yhi, v);
            }
    if (c.has_floor) {
        ylo = std::min(ylo, c.floor);
        yhi = std::max(yhi, c.floor);
    }
    if (!std::isfinite(xlo)) xlo = xhi = 0.0;
    if (!std::isfinite(ylo)) ylo = yhi = 0.0;
    const Ticks tx = nice_ticks(xlo, xhi, 8);
    // A logarithmic y axis runs over whole decades, with ticks at 1, 2 and 5
    // times each power of ten.
    const bool logy = c.log_y && ylo > 0.0;
    Ticks ty;
    std::vector<double> yticks;
    if (logy) {
        ty.lo = std::floor(std::log10(ylo) + 1e-9);
        ty.hi = std::max(ty.lo + 1.0, std::ceil(std::log10(yhi) - 1e-9));
        for (double d = ty.lo; d <= ty.hi + 1e-9; d += 1.0)
            for (double m : {1.0, 2.0, 5.0})
                if (d + std::log10(m) <= ty.hi + 1e-9) yticks.push_back(m * std::pow(10.0, d));
    } else {
        ty = nice_ticks(ylo, yhi, 6);
        for (int k = 0;; ++k) {
            const double v = ty.lo + k * ty.step;
            if (v > ty.hi + ty.step * 1e-6) break;
            yticks.push_back(v);
        }
    }
    auto px = [&](double v) { return x0 + (v - tx.lo) / (tx.hi - tx.lo) * (x1 - x0); };
    auto py = [&](double v) {
        const double u = logy ? std::log10(v) : v;
        return y1 - (u - ty.lo) / (ty.hi - ty.lo) * (y1 - y0);
    };

    // Grid and tick labels.
    for (int k = 0;; ++k) {
        const double v = tx.lo + k * tx.step;
        if (v > tx.hi + tx.step * 1e-6) break;
        svg.line(px(v), y0, px(v), y1, kGridColour, 1.0, "grid x");
        svg.line(px(v), y1, px(v), y1 + 5, kAxisColour, 1.0, "tick x");
        svg.text(px(v), y1 + 20, tick_text(v, tx.step), 12, "middle", "tick-label x");
    }
    for (double v : yticks) {
        svg.line(x0, py(v), x1, py(v), kGridColour, 1.0, "grid y");
        svg.line(x0 - 5, py(v), x0, py(v), kAxisColour, 1.0, "tick y");
        svg.text(x0 - 8, py(v) + 4, logy ? g_text(v) : tick_text(v, ty.step), 12, "end", "tick-label y");
    }
    if (!logy && ty.lo < 0.0 && ty.hi > 0.0) svg.line(x0, py(0.0), x1, py(0.0), "#808080", 1.0, "zero", " stroke-dasharray=\"6 4\"");
    // The axes: left and bottom in black, the frame closed in grey.
    svg.line(x0, y0, x1, y0, kGridColour, 1.0, "frame");
    svg.line(x1, y0, x1, y1, kGridColour, 1.0, "frame");
    svg.line(x0, y1, x1, y1, kAxisColour, 1.5, "axis x");
    svg.line(x0, y0, x0, y1, kAxisColour, 1.5, "axis y");
    svg.text((x0 + x1) / 2, H - 30, c.x_label, 14, "middle", "axis-label x");
    svg.text(24, (y0 + y1) / 2, c.y_label, 14, "middle", "axis-label y",
             (" transform=\"rotate(-90 24 " + num((y0 + y1) / 2) + ")\"").c_str());

    for (std::size_t s = 0; s < c.series.size(); ++s) {
        const Series& ser = c.series[s];
        const char* colour = kCurveColours[s % 4];
        std::vector<std::pair<double, double>> pts;
        const std::size_t n = std::min(ser.y.size(), c.x.size());
        for (std::size_t k = 0; k < n; ++k)
            if (std::isfinite(ser.y[k]) && std::isfinite(c.x[k]) && (!logy || ser.y[k] > 0.0))
                pts.emplace_back(px(c.x[k]), py(ser.y[k]));
        svg.path(pts, colour, 2.0, false, "curve", ser.name);
        // Markers show the computed frequencies (and a curve of one point).
        if (pts.size() <= 60)
            for (const auto& [x, y] : pts) svg.circle(x, y, 3.0, colour, 1.0, colour, "marker");
        if (c.series.size() > 1) {
            const double ly = y0 + 18 + 20.0 * s;
            svg.line(x1 - 150, ly - 4, x1 - 120, ly - 4, colour, 2.5, "legend-line");
            svg.text(x1 - 112, ly, ser.name, 13, "start", "legend");
        }
    }
    return svg.done();
}

std::string smith_svg(const SmithSweep& sw) {
    const int W = 640, H = 700;
    const double cx = 320.0, cy = 360.0, R = 270.0;
    Svg svg(W, H, sw.title);
    svg.text(W / 2.0, 30, sw.title, 18, "middle", "title", " font-weight=\"bold\"");
    char sub[96];
    std::snprintf(sub, sizeof sub, "normalized to Z0 = %g ohms", sw.z0);
    svg.text(W / 2.0, 54, sub, 14, "middle", "subtitle");
    auto at = [&](std::complex<double> g) { return std::make_pair(cx + R * g.real(), cy - R * g.imag()); };

    svg.raw("<defs><clipPath id=\"unit\"><circle cx=\"" + num(cx) + "\" cy=\"" + num(cy) + "\" r=\"" + num(R) +
            "\"/></clipPath></defs>\n");
    const double rs[] = {0.2, 0.5, 1.0, 2.0, 5.0};
    for (double r : rs) {
        svg.circle(cx + R * r / (1 + r), cy, R / (1 + r), kGridColour, 1.0, "none", "grid resistance");
        // Label where the circle crosses the real axis on its left.
        const auto [lx, ly] = at({(r - 1) / (r + 1), 0.0});
        svg.text(lx + 2, ly - 4, tick_text(r, r < 1 ? 0.1 : 1.0), 11, "start", "r-label");
    }
    for (double x : rs) {
        for (double sgn : {1.0, -1.0}) {
            const double xs = sgn * x;
            svg.circle(cx + R, cy - R / xs, R / x, kGridColour, 1.0, "none", "grid reactance",
                       " clip-path=\"url(#unit)\"");
            // The arc meets the unit circle at Gamma of z = j x.
            const std::complex<double> g = (std::complex<double>(0, xs) - 1.0) / (std::complex<double>(0, xs) + 1.0);
            const auto [lx, ly] = at(g * 1.07);
            svg.text(lx, ly + 4, (sgn > 0 ? "+j" : "-j") + tick_text(x, x < 1 ? 0.1 : 1.0), 11, "middle", "x-label");
        }
    }
    svg.crisp = true;
    svg.line(cx - R, cy, cx + R, cy, kAxisColour, 1.5, "axis real");
    svg.crisp = false;
    svg.circle(cx, cy, R, kAxisColour, 1.8, "none", "axis unit-circle");

    std::vector<std::pair<double, double>> pts;
    std::vector<std::size_t> idx;
    const std::size_t n = std::min(sw.mhz.size(), sw.z.size());
    for (std::size_t k = 0; k < n; ++k) {
        const std::complex<double> z = sw.z[k] / sw.z0;
        if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) continue;
        pts.push_back(at((z - 1.0) / (z + 1.0)));
        idx.push_back(k);
    }
    svg.path(pts, kCurveColours[0], 2.0, false, "curve", "impedance");
    if (!pts.empty()) {
        for (const auto& [x, y] : pts) svg.circle(x, y, 2.5, kCurveColours[0], 1.0, kCurveColours[0], "marker");
        // The first and the last frequency marked and named.
        svg.circle(pts.front().first, pts.front().second, 6.0, kCurveColours[1], 2.0, "none", "start-marker");
        char lab[64];
        std::snprintf(lab, sizeof lab, "%g MHz", sw.mhz[idx.front()]);
        // Labels lean towards the centre, so that they stay inside the picture.
        auto label = [&](const std::pair<double, double>& at, double dy, const char* t) {
            const bool right = at.first > cx;
            svg.text(at.first + (right ? -9 : 9), at.second + dy, t, 12, right ? "end" : "start", "freq-label");
        };
        label(pts.front(), -8, lab);
        if (pts.size() > 1) {
            svg.raw("<rect class=\"end-marker\" x=\"" + num(pts.back().first - 5) + "\" y=\"" +
                    num(pts.back().second - 5) + "\" width=\"10\" height=\"10\" stroke=\"" + kCurveColours[1] +
                    "\" stroke-width=\"2\" fill=\"none\"/>\n");
            std::snprintf(lab, sizeof lab, "%g MHz", sw.mhz[idx.back()]);
            label(pts.back(), 16, lab);
        }
        char leg[128];
        std::snprintf(leg, sizeof leg, "%zu frequencies, %g to %g MHz (circle: first, square: last)", pts.size(),
                      sw.mhz[idx.front()], sw.mhz[idx.back()]);
        svg.text(W / 2.0, H - 20, leg, 12, "middle", "units");
    }
    return svg.done();
}

}  // namespace zuv::output
