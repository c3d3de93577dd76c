// Running one design point in memory.
#include "design/evaluate.hpp"

#include <sstream>

#include "driver/entry.hpp"
#include "output/csv.hpp"
#include "output/merit.hpp"
#include "output/outputs.hpp"

namespace zuv::design {

// Works on a copy of the options with the side outputs cleared, so many points can run from one
// set of options without writing over each other's files. A run that ends on an error comes back
// as `status` and `stop`.
Evaluation evaluate(const std::string& deck, const Overrides& overrides, const Options& options) {
    Options o = options;
    o.quiet = true;
    o.designPoint = true;
    o.touchstone.clear();
    o.csvDir.clear();
    o.plotDir.clear();
    o.html.clear();
    o.sweeps.clear();
    o.goals.clear();
    o.symbols.insert(o.symbols.end(), overrides.begin(), overrides.end());
    std::istringstream in(deck);
    std::ostringstream report, console, errors;
    Evaluation e;
    e.status = driver::run_program(in, report, console, errors, o, e.results);
    if (e.status != 0) {
        e.stop = errors.str();
        while (!e.stop.empty() && e.stop.back() == '\n') e.stop.pop_back();
        // Only the last line of the error text is kept: two lines A and B give B. The trailing
        // newlines have to go first, or this search would find the final one and leave an empty
        // string.
        if (const auto nl = e.stop.rfind('\n'); nl != std::string::npos) e.stop.erase(0, nl + 1);
    }
    return e;
}

std::vector<Figures> figures(const results::Results& res, double z0) {
    std::vector<Figures> out;
    for (const auto& f : res.frequencies) {
        const output::SummaryRow row = output::summary_row(f);
        // A frequency with neither a port nor a gain is left out, so an index into the result need
        // not match one into `res.frequencies`.
        if (!row.port && !row.gain) continue;
        Figures fig;
        fig.mhz = f.mhz;
        if (row.port) {
            fig.z = row.port->impedance;
            fig.swr = output::mismatch(row.port->impedance, z0).swr;
        }
        if (const auto m = output::best_figures(f)) {
            fig.gain = m->gain;
            fig.theta = m->theta;
            fig.phi = m->phi;
            fig.frontToBack = m->frontToBack;
        }
        if (row.power) fig.efficiency = row.power->efficiency;
        out.push_back(fig);
    }
    return out;
}

}  // namespace zuv::design
