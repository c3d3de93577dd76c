// The pictures of a run: see plot_files.hpp.
//
// SWR from the reflection coefficient of the input impedance (output::mismatch);
// an infinite SWR (a lossless load) is not drawn.
#include "output/plot_files.hpp"

#include "shared/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <stdexcept>

#include "output/csv.hpp"

namespace zuv::output {

namespace {

constexpr double kAngleTol = 1e-6;  // degrees: grid angles are sums of card steps

std::string g_text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

bool same_angle(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 360.0);
    return std::min(d, 360.0 - d) < kAngleTol;
}

// The input impedance of one source against frequency, for one structure.
struct Sweep {
    std::vector<double> mhz;
    std::vector<results::cplx> z;
    int tag = 0, seg = 0, segInTag = 0;
};

// Sweeps of the sources of every structure, keyed by structure; within a
// structure one sweep per source segment, in the order the sources first
// appear (a deck that moves its source between executions gets a sweep for
// each place, not one sweep that jumps between them).
std::map<int, std::vector<Sweep>> sweeps(const results::Results& res) {
    // frequency -> the ports of its first solution with sources, per structure
    std::map<int, std::map<double, const std::vector<results::Port>*>> at;
    for (const results::Frequency& f : res.frequencies) {
        for (const results::Solution& sol : f.solutions) {
            if (sol.ports.empty()) continue;
            // a frequency computed again (whatever its last bits) keeps its first
            at[f.structure].emplace(decimal12(f.mhz), &sol.ports);
            break;
        }
    }
    std::map<int, std::vector<Sweep>> out;
    for (const auto& [structure, byf] : at) {
        std::vector<Sweep>& list = out[structure];
        for (const auto& [mhz, ports] : byf) {
            for (const results::Port& p : *ports) {
                auto it = std::find_if(list.begin(), list.end(), [&](const Sweep& s) { return s.seg == p.seg; });
                if (it == list.end()) {
                    list.push_back(Sweep{{}, {}, p.tag, p.seg, p.segInTag});
                    it = list.end() - 1;
                }
                it->mhz.push_back(mhz);
                it->z.push_back(p.impedance);
            }
        }
    }
    return out;
}

// The cut of a pattern through the points where `along` varies and `fixed`
// equals `value` (or, for a vertical cut, value + 180 degrees, drawn at
// negative theta).
PolarCut vertical_cut(const results::Pattern& pat, double phi) {
    PolarCut c;
    c.zero = PolarCut::Zero::Top;
    c.angle_name = "theta";
    bool opposite = false;
    for (const results::PatternPoint& p : pat.points) {
        if (same_angle(p.phi, phi)) {
            c.angle.push_back(p.theta);
        } else if (same_angle(p.phi, phi + 180.0)) {
            c.angle.push_back(-p.theta);
            opposite = true;
        } else {
            continue;
        }
        c.gain.push_back(p.gainTotal);
    }
    // Round the cut in angle order so that the curve does not jump.
    std::vector<std::size_t> order(c.angle.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return c.angle[a] < c.angle[b]; });
    PolarCut sorted = c;
    for (std::size_t k = 0; k < order.size(); ++k) {
        sorted.angle[k] = c.angle[order[k]];
        sorted.gain[k] = c.gain[order[k]];
    }
    sorted.subtitle = "vertical plane phi = " + g_text(phi) + "\u00b0" +
                      (opposite ? " and " + g_text(std::fmod(phi + 180.0, 360.0)) + "\u00b0" : "");
    return sorted;
}

PolarCut conical_cut(const results::Pattern& pat, double theta) {
    PolarCut c;
    c.zero = PolarCut::Zero::Right;
    c.angle_name = "phi";
    for (const results::PatternPoint& p : pat.points) {
        if (std::fabs(p.theta - theta) >= kAngleTol) continue;
        c.angle.push_back(p.phi);
        c.gain.push_back(p.gainTotal);
    }
    c.subtitle = (std::fabs(theta - 90.0) < kAngleTol ? "horizontal plane theta = " : "cone theta = ") +
                 g_text(theta) + "\u00b0";
    return c;
}

}  // namespace

std::vector<Cut> pattern_cuts(const results::Pattern& pat, double mhz) {
    std::vector<Cut> cuts;
    if (pat.mode == 1 || pat.points.size() < 3) return cuts;
    const results::PatternPoint* best = &pat.points.front();
    for (const results::PatternPoint& p : pat.points)
        if (p.gainTotal > best->gainTotal) best = &p;
    // The principal planes of a linearly polarized beam: the plane holding
    // the electric field at the maximum is its E-plane, the plane across it
    // its H-plane.  A vertical plane holds E-theta; the horizontal plane
    // (theta = 90 degrees, the only cone that is a plane) holds E-phi.  Named
    // only when one component leads the other by 6 dB or more.
    const double et = best->eThetaMag, ep = best->ePhiMag;
    const bool thetaPol = et > 2.0 * ep, phiPol = ep > 2.0 * et;
    auto plane = [](bool e, bool h) { return e ? " (E-plane)" : h ? " (H-plane)" : ""; };
    if (pat.nPhi <= 1 || pat.nTheta > 1) {
        Cut c{vertical_cut(pat, best->phi), "vertical-phi" + g_text(best->phi)};
        c.cut.subtitle += plane(thetaPol, phiPol);
        if (c.cut.angle.size() >= 3) cuts.push_back(std::move(c));
    }
    if (pat.nTheta <= 1 || pat.nPhi > 1) {
        Cut c{conical_cut(pat, best->theta), "conical-theta" + g_text(best->theta)};
        if (std::fabs(best->theta - 90.0) < kAngleTol) c.cut.subtitle += plane(phiPol, thetaPol);
        if (c.cut.angle.size() >= 3) cuts.push_back(std::move(c));
    }
    for (Cut& c : cuts) {
        if (pat.crossSection) {
            c.cut.title = "Bistatic cross section, " + g_text(mhz) + " MHz";
            c.cut.quantity = "cross section / wavelength squared";
            c.cut.unit = "dB";
        } else {
            c.cut.title = std::string(pat.directive ? "Directive" : "Power") + " gain, " + g_text(mhz) + " MHz";
        }
    }
    return cuts;
}

std::vector<Picture> pictures(const results::Results& res, double z0) {
    std::vector<Picture> out;
    for (const auto& [structure, list] : sweeps(res)) {
        const std::string pre = structure > 1 ? "s" + std::to_string(structure) + "-" : "";
        for (std::size_t k = 0; k < list.size(); ++k) {
            const Sweep& s = list[k];
            const std::string post = list.size() > 1 ? "-p" + std::to_string(k + 1) : "";
            std::string source = "source on tag " + std::to_string(s.tag) + " segment " + std::to_string(s.segInTag);
            if (s.segInTag != s.seg) source += " (segment " + std::to_string(s.seg) + ")";
            Chart sw;
            sw.title = "SWR, " + source;
            sw.x_label = "frequency (MHz)";
            sw.y_label = "SWR for Z0 = " + g_text(z0) + " ohms";
            sw.x = s.mhz;
            sw.has_floor = true;
            sw.floor = 1.0;
            Series v{"SWR", {}};
            double worst = 1.0;
            for (const auto& z : s.z) {
                v.y.push_back(mismatch(z, z0).swr);  // infinite ones are not drawn
                if (std::isfinite(v.y.back())) worst = std::max(worst, v.y.back());
            }
            // SWRs of tens and hundreds off resonance would flatten the
            // part that matters on a linear axis.
            sw.log_y = worst > 20.0;
            sw.series.push_back(std::move(v));
            out.push_back({pre + "swr" + post + ".svg", chart_svg(sw)});

            Chart rx;
            rx.title = "Input impedance, " + source;
            rx.x_label = "frequency (MHz)";
            rx.y_label = "impedance (ohms)";
            rx.x = s.mhz;
            Series r{"R (ohms)", {}}, x{"X (ohms)", {}};
            for (const auto& z : s.z) {
                r.y.push_back(z.real());
                x.y.push_back(z.imag());
            }
            rx.series = {std::move(r), std::move(x)};
            out.push_back({pre + "impedance" + post + ".svg", chart_svg(rx)});

            SmithSweep sm;
            sm.title = "Input impedance, " + source;
            sm.z0 = z0;
            sm.mhz = s.mhz;
            sm.z = s.z;
            out.push_back({pre + "smith" + post + ".svg", smith_svg(sm)});
        }
    }
    int k = 0;
    for (const results::Frequency& f : res.frequencies) {
        for (const results::Pattern& pat : f.patterns) {
            ++k;
            for (const Cut& c : pattern_cuts(pat, f.mhz))
                out.push_back({"pattern-" + std::to_string(k) + "-" + g_text(f.mhz) + "MHz-" + c.tag + ".svg",
                               polar_svg(c.cut)});
        }
    }
    return out;
}

std::vector<std::string> write_plots(const std::string& dir, const results::Results& res, double z0,
                                     const std::vector<std::string>& keep) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir))
        throw std::runtime_error("cannot create the plot directory " + dir + (ec ? ": " + ec.message() : ""));
    std::vector<std::string> names;
    for (const Picture& p : pictures(res, z0)) {
        const fs::path path = fs::path(dir) / p.name;
        write_side_file(path, p.svg, keep);
        names.push_back(p.name);
    }
    return names;
}

}  // namespace zuv::output
