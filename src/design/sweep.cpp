// Sweeps over symbol values, side by side on the cores.
#include "design/sweep.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <stdexcept>

#include <omp.h>

#include "deck/symbols.hpp"
#include "output/csv.hpp"
#include "output/svg_plot.hpp"
#include "parallel/context.hpp"
#include "shared/bytes.hpp"

namespace zuv::design {

namespace {

// Builds the grid one axis at a time: it starts from one empty point, and each axis replaces every
// point by `count` extended copies, so the last axis varies fastest. With counts 3 and 2, the
// point with first index 2 and second index 1 lands at 2 * 2 + 1 = 5. chart_of computes its
// positions from this order. With no axes the result is one point without values; an axis of count
// 0 leaves no points.
std::vector<std::vector<double>> grid(const std::vector<Options::SweepAxis>& axes) {
    std::vector<std::vector<double>> pts{{}};
    for (const auto& a : axes) {
        std::vector<std::vector<double>> next;
        for (const auto& p : pts)
            for (int i = 0; i < a.count; ++i) {
                next.push_back(p);
                next.back().push_back(a.value(i));
            }
        pts = std::move(next);
    }
    return pts;
}

// An absent figure becomes an empty string, so that it stays distinct from a computed 0.
std::string cell(const std::optional<double>& v) { return v ? deck::exact_number(*v) : std::string(); }

}  // namespace

namespace {

// Runs the points i = first, first + stride, ... of the grid side by side.
void run_points(const std::string& deck, const Options& options, std::vector<SweepPoint>& points, long first,
                long stride) {
    const auto values = grid(options.sweeps);
    // Sized before the loop starts, so that the threads write to separate elements and no
    // reallocation moves them.
    points.resize(values.size());
    // Every point gets its values, also those outside this stride: put_point does not send them,
    // so the receiving rank relies on having them from here.
    for (std::size_t i = 0; i < values.size(); ++i) points[i].values = values[i];
    const long n = static_cast<long>(points.size());
    // Rounds up the number of indices first, first + stride, ... below n. With n = 10, first = 1
    // and stride = 4 it is (10 - 1 + 3) / 4 = 3, for the points 1, 5 and 9. A rank beyond the end
    // of a small grid gets 0.
    const long mine = n > first ? (n - first + stride - 1) / stride : 0;
    // A single point keeps every thread for its own stages.
    const bool sideBySide = mine > 1 && omp_get_max_threads() > 1;
#pragma omp parallel for schedule(dynamic, 1) if (sideBySide)
    for (long k = 0; k < mine; ++k) {
        if (sideBySide) omp_set_num_threads(1);  // for this point's nested regions only
        const auto i = static_cast<std::size_t>(first + k * stride);
        SweepPoint& p = points[i];
        Overrides set;
        // Names and values are paired by position, which holds because grid() appends the values
        // in the order of options.sweeps.
        for (std::size_t a = 0; a < p.values.size(); ++a) set.emplace_back(options.sweeps[a].name, p.values[a]);
        p.run = evaluate(deck, set, options);
        p.figures = figures(p.run.results, options.z0);
    }
}

// The figures of a point as bytes for another rank (both ends are the same
// build): status, stop line, then per frequency a presence mask and the
// values.
void put_point(LeWriter<std::string>& w, const SweepPoint& p) {
    w.i32(p.run.status);
    // The length goes before the text because the reader has to know how much to take.
    w.i32(static_cast<int>(p.run.stop.size()));
    w.text(p.run.stop);
    w.i32(static_cast<int>(p.figures.size()));
    for (const Figures& f : p.figures) {
        // The order of these eight slots is the format: get_point assigns them back by index, so a
        // change here needs the same change there.
        const std::optional<double> v[] = {f.z ? std::optional(f.z->real()) : std::nullopt,
                                           f.z ? std::optional(f.z->imag()) : std::nullopt,
                                           f.swr, f.gain, f.theta, f.phi, f.frontToBack, f.efficiency};
        w.f64(f.mhz);
        for (const auto& x : v) {
            w.u(x ? 1 : 0, 1);
            // A value is written even when it is absent (0.0 as a filler), which gives every slot
            // the same layout.
            w.f64(x.value_or(0.0));
        }
    }
}

// Reads the fields in exactly the order put_point wrote them. Of the run only status and stop are
// filled in; its results stay as they were, since they are not part of the message.
void get_point(LeReader& r, SweepPoint& p) {
    p.run.status = r.i32();
    p.run.stop = r.text(static_cast<std::size_t>(r.i32()));
    p.figures.resize(static_cast<std::size_t>(r.i32()));
    for (Figures& f : p.figures) {
        f.mhz = r.f64();
        std::optional<double> v[8];
        for (auto& x : v) {
            const bool has = r.u(1) != 0;
            // Read before the mask is tested: skipping the filler of an absent value would shift
            // everything after it.
            const double d = r.f64();
            if (has) x = d;
        }
        // Testing the real part is enough, since put_point takes both parts from the same
        // optional.
        if (v[0]) f.z = std::complex<double>(*v[0], *v[1]);
        f.swr = v[2];
        f.gain = v[3];
        f.theta = v[4];
        f.phi = v[5];
        f.frontToBack = v[6];
        f.efficiency = v[7];
    }
}

constexpr int kPointsTag = 7101;

}  // namespace

std::vector<SweepPoint> run_sweep(const std::string& deck, const Options& options) {
    std::vector<SweepPoint> points;
    run_points(deck, options, points, 0, 1);
    return points;
}

std::vector<SweepPoint> run_sweep(const std::string& deck, const Options& options, parallel::Context& par) {
    if (par.size() == 1) return run_sweep(deck, options);
    std::vector<SweepPoint> points;
    // Each rank builds the same grid from the same options, so an index means the same point
    // everywhere. With 3 ranks, rank 1 runs the points 1, 4, 7 and so on.
    run_points(deck, options, points, par.rank(), par.size());
    const auto n = static_cast<long>(points.size());
    if (!par.lead()) {
        LeWriter<std::string> w;
        // No index is sent with a point, so this loop and the receiving one must walk the same
        // indices in the same order.
        for (long i = par.rank(); i < n; i += par.size()) put_point(w, points[static_cast<std::size_t>(i)]);
        par.send(0, kPointsTag, std::move(w.b));
        par.flush_sends();
        return {};
    }
    for (int rank = 1; rank < par.size(); ++rank) {
        const std::string bytes = par.receive(rank, kPointsTag);
        // The reader works through a bare pointer into `bytes`, which must therefore outlive it.
        LeReader r{reinterpret_cast<const unsigned char*>(bytes.data())};
        for (long i = rank; i < n; i += par.size()) get_point(r, points[static_cast<std::size_t>(i)]);
    }
    return points;
}

void write_sweep_csv(std::ostream& out, const std::vector<Options::SweepAxis>& axes,
                     const std::vector<SweepPoint>& points) {
    for (const auto& a : axes) out << a.name << ',';
    out << "FREQ_MHZ,R_OHMS,X_OHMS,SWR,GAIN_DB,THETA_DEG,PHI_DEG,FB_DB,EFFICIENCY_PCT\n";
    for (const auto& p : points) {
        std::string lead;
        for (double v : p.values) lead += deck::exact_number(v) + ',';
        // `lead` already ends in a comma, so eight more commas make the nine empty figure columns
        // of the header.
        if (p.figures.empty()) out << lead << ",,,,,,,,\n";
        for (const auto& f : p.figures) {
            out << lead << deck::exact_number(f.mhz) << ',' << cell(f.z ? std::optional(f.z->real()) : std::nullopt)
                << ',' << cell(f.z ? std::optional(f.z->imag()) : std::nullopt) << ',' << cell(f.swr) << ','
                << cell(f.gain) << ',' << cell(f.theta) << ',' << cell(f.phi) << ',' << cell(f.frontToBack) << ','
                << cell(f.efficiency) << '\n';
        }
    }
}

namespace {

// One chart of a figure against the first symbol: curves keyed by frequency
// (one symbol) or by the second symbol's value (a grid, first frequency).
output::Chart chart_of(const std::vector<Options::SweepAxis>& axes, const std::vector<SweepPoint>& points,
                       const std::string& title, const std::string& yLabel,
                       const std::vector<std::pair<std::string, std::optional<double> (*)(const Figures&)>>& what) {
    output::Chart c;
    c.title = title;
    // At least one axis is required from here on.
    c.x_label = axes[0].name;
    c.y_label = yLabel;
    for (int i = 0; i < axes[0].count; ++i) c.x.push_back(axes[0].value(i));
    // The number of points between two neighbouring values of the first symbol.
    const int inner = axes.size() > 1 ? axes[1].count : 1;
    const std::size_t curves = axes.size() > 1 ? static_cast<std::size_t>(inner)
                                               : (points.empty() ? 0 : points[0].figures.size());
    // At most 12 keys are drawn; further frequencies or second values appear only in the table.
    // The impedance picture has two series per key, hence up to 24.
    for (std::size_t k = 0; k < curves && k < 12; ++k) {
        for (const auto& [name, get] : what) {
            output::Series s;
            const std::string key =
                axes.size() > 1 ? axes[1].name + "=" + deck::exact_number(axes[1].value(static_cast<int>(k)))
                                : deck::exact_number(points[0].figures[k].mhz) + " MHz";
            s.name = name.empty() ? key : name + " " + key;
            for (int i = 0; i < axes[0].count; ++i) {
                // On a grid with 3 second values, i = 2 and k = 1 give point 2 * 3 + 1 = 7. With
                // one symbol the point is i itself, and k selects the frequency instead.
                const SweepPoint& p = points[static_cast<std::size_t>(i * inner) + (axes.size() > 1 ? k : 0)];
                const std::size_t fk = axes.size() > 1 ? 0 : k;
                const auto v = fk < p.figures.size() ? get(p.figures[fk]) : std::nullopt;
                // A missing figure still takes a place, as NaN, so that y stays aligned with x.
                s.y.push_back(v ? *v : std::nan(""));
            }
            c.series.push_back(std::move(s));
        }
    }
    return c;
}

// These getters are plain functions because chart_of takes function pointers.
std::optional<double> swr_of(const Figures& f) { return f.swr; }
std::optional<double> gain_of(const Figures& f) { return f.gain; }
std::optional<double> r_of(const Figures& f) { return f.z ? std::optional(f.z->real()) : std::nullopt; }
std::optional<double> x_of(const Figures& f) { return f.z ? std::optional(f.z->imag()) : std::nullopt; }

}  // namespace

std::vector<std::string> write_sweep_plots(const std::string& dir, const std::vector<Options::SweepAxis>& axes,
                                           const std::vector<SweepPoint>& points, double z0,
                                           const std::vector<std::string>& keep) {
    std::error_code ec;
    // A directory that already exists is no error here, so a sweep can write into an earlier one.
    std::filesystem::create_directories(dir, ec);
    if (ec) throw std::runtime_error("cannot create the directory " + dir + ": " + ec.message());
    std::vector<std::string> written;
    auto put = [&](const std::string& name, output::Chart c) {
        const std::filesystem::path path = std::filesystem::path(dir) / name;
        output::write_side_file(path, output::chart_svg(c), keep);
        written.push_back(path.string());
    };
    // A grid draws its curves at the deck's first frequency: the title says
    // which when the deck has several.
    const std::string at = axes.size() > 1 && !points.empty() && points[0].figures.size() > 1
                               ? " at " + deck::exact_number(points[0].figures[0].mhz) + " MHz"
                               : "";
    output::Chart swr = chart_of(axes, points,
                                 "SWR (" + deck::exact_number(z0) + " ohms) against " + axes[0].name + at, "SWR",
                                 {{"", swr_of}});
    // An SWR cannot be below 1, so the chart is given that value as its floor.
    swr.has_floor = true;
    swr.floor = 1.0;
    put("sweep_swr.svg", swr);
    put("sweep_gain.svg",
        chart_of(axes, points, "Largest gain against " + axes[0].name + at, "gain, dB", {{"", gain_of}}));
    // R and X share one picture because both are in ohms; the prefix tells their curves apart, as
    // in "R 14 MHz".
    put("sweep_impedance.svg", chart_of(axes, points, "Input impedance against " + axes[0].name + at, "ohms",
                                        {{"R", r_of}, {"X", x_of}}));
    return written;
}

}  // namespace zuv::design
