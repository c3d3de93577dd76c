// The side outputs of a run.
#include "output/outputs.hpp"

#include <cstdio>
#include <sstream>
#include <ostream>
#include <stdexcept>

#include "output/csv.hpp"
#include "output/plot_files.hpp"
#include "output/touchstone.hpp"
#include "shared/exit_status.hpp"
#include "view/html.hpp"

namespace zuv::output {

namespace {

// A Touchstone file asked of a run that solved for no port.
struct NoPortData : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void write_touchstone_file(const results::Results& res, const Options& opts, std::ostream& console) {
    const SParameters sp = s_parameters(res, opts.z0);
    if (sp.ports == 0 || sp.mhz.empty())
        throw NoPortData("no Touchstone file: the run solved for no voltage source or CP ports");
    const std::string name = touchstone_name(opts.touchstone, sp.ports);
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

const results::PatternPoint* max_gain(const results::Frequency& f) {
    const results::PatternPoint* best = nullptr;
    for (const auto& pat : f.patterns) {
        if (pat.mode == 1 || pat.crossSection) continue;
        for (const auto& p : pat.points)
            if (!best || p.gainTotal > best->gainTotal) best = &p;
    }
    return best;
}

SummaryRow summary_row(const results::Frequency& f) {
    SummaryRow row;
    for (const auto& sol : f.solutions) {
        if (sol.ports.empty()) continue;
        row.port = &sol.ports[0];
        row.sources = static_cast<int>(sol.ports.size());
        if (sol.power) row.power = &*sol.power;
        break;
    }
    row.gain = max_gain(f);
    return row;
}

void summary(std::ostream& out, const results::Results& res, double z0) {
    bool header = false;
    char line[200];
    for (const auto& f : res.frequencies) {
        const SummaryRow row = summary_row(f);
        const results::Port* port = row.port;
        const results::PowerBudget* power = row.power;
        const int sources = row.sources;
        const results::PatternPoint* g = row.gain;
        if (!port && !g) continue;
        if (!header) {
            std::snprintf(line, sizeof line, " %12s %12s %12s %9s %9s %7s %7s %8s\n", "FREQ. MHZ", "R OHMS", "X OHMS",
                          "SWR", "GAIN DB", "THETA", "PHI", "EFF. %");
            out << "\n - - - SUMMARY (SWR FOR " << number(z0) << " OHMS) - - -\n" << line;
            header = true;
        }
        std::string text;
        std::snprintf(line, sizeof line, " %12.5g", f.mhz);
        text += line;
        if (port) {
            const Mismatch m = mismatch(port->impedance, z0);
            std::snprintf(line, sizeof line, " %12.5g %12.5g %9.4g", port->impedance.real(), port->impedance.imag(),
                          m.swr);
        } else {
            std::snprintf(line, sizeof line, " %12s %12s %9s", "-", "-", "-");
        }
        text += line;
        if (g) std::snprintf(line, sizeof line, " %9.2f %7.2f %7.2f", g->gainTotal, g->theta, g->phi);
        else std::snprintf(line, sizeof line, " %9s %7s %7s", "-", "-", "-");
        text += line;
        if (power) std::snprintf(line, sizeof line, " %8.2f", power->efficiency);
        else std::snprintf(line, sizeof line, " %8s", "-");
        text += line;
        if (sources > 1) text += "  (first of " + std::to_string(sources) + " sources)";
        out << text << "\n";
    }
}

namespace {

// The interactive page of the run (the program's own check that the view is
// built in comes before the run starts).
void write_view(const results::Results& res, const Options& opts) {
    view::PageInfo info;
    info.deck = opts.files.empty() ? std::string() : opts.files.front();
    info.title = res.comments.empty() ? info.deck : res.comments.front();
    info.z0 = opts.z0;
    info.warnings = res.warnings;
    std::ostringstream page;
    if (!view::write_html(page, res, info)) throw std::runtime_error("cannot write the HTML view " + opts.html);
    write_side_file(opts.html, page.str(), opts.files);
}

}  // namespace

int finish_run(const results::Results& res, const Options& opts, std::ostream& console, std::ostream& errors) {
    int status = kExitNormal;
    auto failed = [&](const std::exception& e, int code) {
        errors << "zuv2d: " << e.what() << '\n' << std::flush;
        if (status == kExitNormal) status = code;
    };
    if (!opts.touchstone.empty()) {
        try {
            write_touchstone_file(res, opts, console);
        } catch (const NoPortData& e) {
            failed(e, kExitInput);
        } catch (const std::exception& e) {
            failed(e, kExitWrite);
        }
    }
    // A directory of files: how many were written, or why not.
    auto directory = [&](const std::string& dir, const char* what, auto write) {
        if (dir.empty()) return;
        try {
            const std::size_t n = write().size();
            if (!opts.quiet) console << " " << what << ": " << n << " files in " << dir << "\n";
        } catch (const std::exception& e) {
            failed(e, kExitWrite);
        }
    };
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
    if (!opts.quiet) summary(console, res, opts.z0);
    console.flush();
    return status;
}

}  // namespace zuv::output
