// The side outputs of a run.
#include "output/outputs.hpp"

#include <cstdio>
#include <optional>
#include <sstream>
#include <ostream>
#include <stdexcept>

#include "output/csv.hpp"
#include "output/merit.hpp"
#include "output/plot_files.hpp"
#include "output/touchstone.hpp"
#include "shared/exit_status.hpp"
#include "shared/frequency_groups.hpp"
#include "shared/numbers.hpp"
#include "view/html.hpp"

namespace zuv::output {

namespace {

using results::frequency_groups;
using results::FrequencyGroup;

// A Touchstone file asked of a run that solved for no port.
struct NoPortData : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Works in two stages: s_parameters reduces the results to one port count and one structure, then
// the text is built and written. NoPortData leaves before a name is formed or a file touched, and
// finish_run tells it from a failed write by its type.
void write_touchstone_file(const results::Results& res, const Options& opts, std::ostream& console) {
    const SParameters sp = s_parameters(res, opts.z0);
    if (sp.ports == 0 || sp.mhz.empty())
        throw NoPortData("no Touchstone file: the run solved for no voltage source or CP ports");
    // The name depends on the port count, so s_parameters has to run first.
    const std::string name = touchstone_name(opts.touchstone, sp.ports);
    // The text is completed in memory, so an exception while formatting leaves the disk as it was.
    std::ostringstream f;
    write_touchstone(f, sp, opts.z0, opts.files.empty() ? std::string() : opts.files[0], res.comments);
    write_side_file(name, f.str(), opts.files);
    if (!opts.quiet) {
        console << " Touchstone file " << name << ": " << sp.ports << (sp.ports == 1 ? " port, " : " ports, ")
                << sp.mhz.size() << (sp.mhz.size() == 1 ? " frequency" : " frequencies") << "\n";
        if (sp.skipped > 0)
            console << " (" << sp.skipped << " frequencies with another number of ports left out)\n";
        if (sp.otherStructures > 0)
            console << " (" << sp.otherStructures << " frequencies of later structures left out: the file describes"
                    << " structure " << sp.structure << ")\n";
    }
}

}  // namespace

// The strict comparison keeps the earliest of equal gains. The result points into `f`, which must
// outlive it.
const results::PatternPoint* max_gain(const results::Frequency& f) {
    const results::PatternPoint* best = nullptr;
    for (const auto& pat : f.patterns) {
        if (pat.mode == 1 || pat.crossSection) continue;
        for (const auto& p : pat.points)
            if (!best || p.gainTotal > best->gainTotal) best = &p;
    }
    return best;
}

// Port, source count and power come from the same solution. If the first solution with ports has
// no power budget, power stays null even when a later solution has one.
SummaryRow summary_row(const results::Frequency& f) {
    SummaryRow row;
    for (const auto& sol : f.solutions) {
        if (sol.ports.empty()) continue;
        row.port = &sol.ports[0];
        row.sources = static_cast<int>(sol.ports.size());
        if (sol.power) row.power = &*sol.power;
        break;
    }
    // The gain is searched over all the patterns of `f`, so it can be set while port is null.
    row.gain = max_gain(f);
    return row;
}

namespace {

// The figures of the pattern with the largest gain over every computation
// of one frequency.
std::optional<Merit> group_figures(const FrequencyGroup& g) {
    // Stays empty when no record has figures. On equal gains the earlier record wins: gains of
    // 5.1, 7.3 and 7.3 give the second.
    std::optional<Merit> best;
    for (const results::Frequency* f : g.records) {
        const auto m = best_figures(*f);
        if (m && (!best || m->gain > best->gain)) best = m;
    }
    return best;
}

// `format` must start with a blank and use the same width as `width`, or rows with missing values
// lose their alignment. With " %7.2f" and 7, both 3.14159 and an empty value take eight
// characters, the latter ending in a dash.
std::string field(const char* format, const std::optional<double>& v, int width) {
    char b[64];
    if (v) std::snprintf(b, sizeof b, format, *v);
    else std::snprintf(b, sizeof b, " %*s", width, "-");
    return b;
}

// Frequency (the deck's decimal), resistance and reactance of the first source.
std::string summary_line(const FrequencyGroup& g, const SummaryRow& src) {
    char b[64];
    std::snprintf(b, sizeof b, " %12s", decimal_text(g.mhz).c_str());
    std::string text = b;
    std::optional<double> r, x;
    // The comma operator puts both assignments under the one if, so R and X are either both set or
    // both dashes.
    if (src.port) r = src.port->impedance.real(), x = src.port->impedance.imag();
    text += field(" %12.5g", r, 12);
    text += field(" %12.5g", x, 12);
    return text;
}

}  // namespace

// The header waits for the first frequency with something to show, so a run without sources or
// figures prints nothing at all.
void summary(std::ostream& out, const results::Results& res, double z0) {
    bool header = false;
    for (const FrequencyGroup& g : frequency_groups(res)) {
        // Impedance and efficiency come from the single record solved() gives, the figures of
        // merit from the best over every record of the group, so one row can combine several
        // computations of a frequency.
        const SummaryRow src = summary_row(g.solved());
        const std::optional<Merit> m = group_figures(g);
        if (!src.port && !m) continue;
        if (!header) {
            char line[256];
            // The widths repeat those of summary_line and the field calls below; change them
            // together. A line takes 127 characters with its newline, well within the buffer.
            std::snprintf(line, sizeof line, " %12s %12s %12s %9s %9s %7s %7s %7s %7s %7s %7s %8s %9s\n", "FREQ. MHZ",
                          "R OHMS", "X OHMS", "SWR", "GAIN DB", "THETA", "PHI", "F/B DB", "F/R DB", "BW AZ", "BW EL",
                          "EFF. %", "RAD.EFF %");
            out << "\n - - - SUMMARY (SWR FOR " << number(z0) << " OHMS) - - -\n" << line;
            header = true;
        }
        std::string text = summary_line(g, src);
        std::optional<double> swr;
        // A total reflection has an infinite SWR and prints as such; the dash is kept for a
        // frequency without a port.
        if (src.port) swr = mismatch(src.port->impedance, z0).swr;
        text += field(" %9.4g", swr, 9);
        auto merit = [&](auto get) { return m ? get(*m) : std::optional<double>(); };
        text += field(" %9.2f", merit([](const Merit& x) { return std::optional<double>(x.gain); }), 9);
        text += field(" %7.2f", merit([](const Merit& x) { return std::optional<double>(x.theta); }), 7);
        text += field(" %7.2f", merit([](const Merit& x) { return std::optional<double>(x.phi); }), 7);
        text += field(" %7.2f", merit([](const Merit& x) { return x.frontToBack; }), 7);
        text += field(" %7.2f", merit([](const Merit& x) { return x.frontToRear; }), 7);
        text += field(" %7.1f", merit([](const Merit& x) { return x.beamwidthAzimuth; }), 7);
        text += field(" %7.1f", merit([](const Merit& x) { return x.beamwidthElevation; }), 7);
        // This efficiency is printed as stored, whereas the radiation efficiency below is a
        // fraction: 0.85 prints as 85.00.
        text += field(" %8.2f", src.power ? std::optional<double>(src.power->efficiency) : std::nullopt, 8);
        text += field(" %9.2f", merit([](const Merit& x) {
                          return x.radiationEfficiency ? std::optional<double>(100.0 * *x.radiationEfficiency)
                                                       : std::nullopt;
                      }), 9);
        // A count above 1 implies that summary_row set port too, so the pointer can be followed
        // here.
        if (src.sources > 1)
            text += "  (tag " + std::to_string(src.port->tag) + " segment " + std::to_string(src.port->segInTag) +
                    ", first of " + std::to_string(src.sources) + " sources)";
        out << text << "\n";
    }
    if (header)
        out << " EFF. %: input power less the losses in wires, loads and networks; RAD.EFF %: the part of the input"
               " power in the far field (less the ground's losses), from a pattern over the whole sphere or the upper"
               " half\n";
}

namespace {

// The interactive page of the run (the program's own check that the view is
// built in comes before the run starts).
void write_view(const results::Results& res, const Options& opts) {
    view::PageInfo info;
    info.deck = opts.files.empty() ? std::string() : opts.files.front();
    // every comment card, one line each (the page wraps them)
    for (const std::string& c : res.comments) {
        // Leading blanks go and blank cards are dropped: "  Dipole", "   " and " 20 m" give a
        // title of two lines, Dipole and 20 m.
        const std::size_t a = c.find_first_not_of(' ');
        if (a == std::string::npos) continue;
        if (!info.title.empty()) info.title += '\n';
        info.title += c.substr(a);
    }
    // Without any comment text the deck name serves as title.
    if (info.title.empty()) info.title = info.deck;
    info.z0 = opts.z0;
    info.warnings = res.warnings;
    std::ostringstream page;
    if (!view::write_html(page, res, info)) throw std::runtime_error("cannot write the HTML view " + opts.html);
    write_side_file(opts.html, page.str(), opts.files);
}

}  // namespace

// The outputs are independent: each failure is caught and reported where it happens, and the next
// output is still tried.
int finish_run(const results::Results& res, const Options& opts, std::ostream& console, std::ostream& errors) {
    int status = kExitNormal;
    // The first failure decides the exit status. A Touchstone request without ports followed by a
    // failed CSV table prints two lines and returns kExitInput.
    auto failed = [&](const std::exception& e, int code) {
        errors << "zuv2d: " << e.what() << '\n' << std::flush;
        if (status == kExitNormal) status = code;
    };
    if (!opts.touchstone.empty()) {
        try {
            write_touchstone_file(res, opts, console);
        } catch (const NoPortData& e) {
            // This handler must precede the one for std::exception, a base of NoPortData, which
            // would otherwise take it and give kExitWrite.
            failed(e, kExitInput);
        } catch (const std::exception& e) {
            failed(e, kExitWrite);
        }
    }
    // A directory of files: how many were written, or why not.
    auto directory = [&](const std::string& dir, const char* what, auto write) {
        // An empty directory name means the output was not asked for.
        if (dir.empty()) return;
        try {
            const std::size_t n = write().size();
            if (!opts.quiet) console << " " << what << ": " << n << " files in " << dir << "\n";
        } catch (const std::exception& e) {
            failed(e, kExitWrite);
        }
    };
    // The call is wrapped in a lambda so that it runs inside the try block of `directory`; as a
    // plain argument its exception would escape finish_run.
    directory(opts.csvDir, "CSV tables", [&] { return write_csv(opts.csvDir, res, opts.z0, opts.files); });
    directory(opts.plotDir, "SVG pictures", [&] { return write_plots(opts.plotDir, res, opts.z0, opts.files); });
    if (!opts.html.empty()) {
        try {
            write_view(res, opts);
            if (!opts.quiet) console << " HTML view: " << opts.html << "\n";
        } catch (const std::exception& e) {
            failed(e, kExitWrite);
        }
    }
    // Reads the records rather than the files, so it appears even when an output above failed.
    if (!opts.quiet) summary(console, res, opts.z0);
    console.flush();
    return status;
}

}  // namespace zuv::output
