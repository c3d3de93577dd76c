// The search over a deck's symbols (NLopt's COBYLA).
#include "design/optimise.hpp"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>

#include <nlopt.hpp>
#include <omp.h>

#include "deck/symbols.hpp"
#include "output/csv.hpp"
#include "output/merit.hpp"
#include "output/outputs.hpp"

namespace zuv::design {

namespace {

// Frequencies are computed numbers, so they are compared with a relative tolerance: 3e-7 MHz at
// 300 MHz, and never less than 1e-9 MHz. A goal without a frequency matches all of them.
bool at_frequency(const Goal& g, double mhz) {
    return !g.mhz || std::abs(mhz - *g.mhz) <= 1e-9 * std::max(1.0, std::abs(*g.mhz));
}

// The margin lets a direction given as one angle, a range of zero width, match a pattern point
// whose angle carries a rounding error.
bool within(double angle, const std::optional<std::pair<double, double>>& range) {
    return !range || (angle >= range->first - 1e-6 && angle <= range->second + 1e-6);
}

// Turns a quantity into a number that is better when smaller, so the worst case is a maximum for
// every aim. A gain of 7 to maximise gives -7; an R of 43 with a target of 50 gives 7. quantity_of
// undoes the sign.
double bad(const Goal& g, double q) {
    switch (g.aim) {
        case Aim::Maximise:
        case Aim::AtLeast: return -q;
        case Aim::Minimise:
        case Aim::AtMost: return q;
        case Aim::Target: return std::abs(q - g.value);
    }
    return q;
}

// The worst gain of the directions a goal names, at one frequency.
std::optional<double> gain_badness(const Goal& g, const results::Frequency& f) {
    if (!g.theta && !g.phi) {
        const auto m = output::best_figures(f);
        return m ? std::optional(bad(g, m->gain)) : std::nullopt;
    }
    // Stays empty when no pattern point lies in the directions asked for, which the caller reports
    // instead of taking it for a value.
    std::optional<double> worst;
    for (const auto& pat : f.patterns) {
        if (pat.mode == 1 || pat.crossSection) continue;
        for (const auto& p : pat.points)
            if (within(p.theta, g.theta) && within(p.phi, g.phi)) worst = std::max(worst.value_or(-HUGE_VAL), bad(g, p.gainTotal));
    }
    return worst;
}

// Empty when this frequency has no data for the quantity, for example an SWR without a port. `z0`
// matters to the SWR only.
std::optional<double> frequency_badness(const Goal& g, const results::Frequency& f, double z0) {
    if (g.quantity == Quantity::Gain) return gain_badness(g, f);
    if (g.quantity == Quantity::FrontToBack) {
        const auto m = output::best_figures(f);
        return m && m->frontToBack ? std::optional(bad(g, *m->frontToBack)) : std::nullopt;
    }
    const output::SummaryRow row = output::summary_row(f);
    switch (g.quantity) {
        case Quantity::Swr:
            if (row.port) return bad(g, output::mismatch(row.port->impedance, z0).swr);
            break;
        case Quantity::R:
            if (row.port) return bad(g, row.port->impedance.real());
            break;
        case Quantity::X:
            if (row.port) return bad(g, row.port->impedance.imag());
            break;
        case Quantity::Efficiency:
            if (row.power) return bad(g, row.power->efficiency);
            break;
        default: break;
    }
    return std::nullopt;
}

// One design tried: its measures and where it stands.
struct Point {
    // While this is false the measures may be incomplete; at() then fills in a substitute
    // objective and constraints.
    bool ok = false;
    std::string why;  // of a point that could not be measured
    double objective = 0.0;
    std::vector<double> goalBad, limitBad;
    std::vector<double> constraint;  // <= 0 where the limit holds
    // The largest amount by which a limit is missed, 0 when all hold. Constraints of 0.5 and -2
    // give 0.5: room in one limit does not make up for another.
    double violation() const {
        double v = 0.0;
        for (double c : constraint) v = std::max(v, c);
        return v;
    }
};

// Runs designs for NLopt and remembers each one. Coordinates are scaled to 0..1 between a symbol's
// bounds, so symbols of very different size get equal steps. The deck, goals, options and
// callbacks are held by reference and must outlive the search.
class Search {
public:
    Search(const std::string& deck, const GoalFile& gf, const Options& opts, const ProgressFn& progress,
           const std::function<bool()>& stop)
        : deck_(deck), gf_(gf), opts_(opts), progress_(progress), stop_(stop) {}

    Overrides overrides_at(const std::vector<double>& u) const {
        Overrides set;
        for (std::size_t k = 0; k < u.size(); ++k) {
            const Variable& v = gf_.vary[k];
            // With bounds 0.4 and 0.6, a coordinate of 0.25 gives 0.45. The clamp keeps the deck
            // inside the bounds even if a coordinate strays past them.
            set.emplace_back(v.name, v.lower + std::clamp(u[k], 0.0, 1.0) * (v.upper - v.lower));
        }
        return set;
    }

    // NLopt asks for the objective and for each limit in separate calls at the same coordinates;
    // the map makes that one run of the deck. The key is the exact coordinates, so the slightest
    // change is a new run.
    const Point& at(const std::vector<double>& u) {
        if (const auto it = seen_.find(u); it != seen_.end()) return it->second;
        // Asked only before a new run, so a stop request waits for the run in progress. The
        // exception ends NLopt's search and is caught in optimise().
        if (stop_ && stop_()) {
            interrupted_ = true;
            throw nlopt::forced_stop();
        }
        Point p = measure(u);
        if (!p.ok) {
            // If the very first design cannot be measured, the fault lies in the deck or the
            // goals, and the search ends with the reason. Later failures are only bad places to be
            // steered away from.
            if (seen_.empty()) throw GoalError(p.why);
            // Worse than everything seen, whatever the sign: a worst of 4 gives 9, a worst of -10
            // gives 1. It also becomes the new worst, so a further failure after 9 gets 19. Each
            // limit counts as missed by 1.
            p.objective = worst_ + 1.0 + std::abs(worst_);
            p.constraint.assign(gf_.limits.size(), 1.0);
        }
        // The first objective replaces the initial 0, which would be wrong as a worst value when
        // objectives are negative, as for a gain to maximise.
        worst_ = seen_.empty() ? p.objective : std::max(worst_, p.objective);
        const Point& kept = seen_.emplace(u, std::move(p)).first->second;
        // Must be given the point stored in the map, not the local one, since its address is kept
        // in `best_`.
        consider(u, kept);
        if (progress_) progress_(static_cast<int>(seen_.size()), kept.objective, best_->objective, best_->violation() <= 0.0);
        return kept;
    }

    const std::vector<double>& best_u() const { return bestU_; }
    const Point& best() const { return *best_; }
    int evaluations() const { return static_cast<int>(seen_.size()); }
    bool interrupted() const { return interrupted_; }

    // The threads of every run: one when a run of this deck is faster on
    // one thread than on all (small structures, where starting the
    // threads costs more than they save).  The numbers are the same.
    void choose_threads(const std::vector<double>& u) {
        // Times the same design twice and discards the results, so neither run is in `seen_` or in
        // the count of evaluations. With 5 ms on all threads and 3 ms on one, it stays at one; a
        // tie goes back to all.
        const int all = omp_get_max_threads();
        if (all == 1) return;
        const auto t0 = std::chrono::steady_clock::now();
        evaluate(deck_, overrides_at(u), opts_);
        const auto t1 = std::chrono::steady_clock::now();
        omp_set_num_threads(1);
        evaluate(deck_, overrides_at(u), opts_);
        const auto t2 = std::chrono::steady_clock::now();
        if (t2 - t1 >= t1 - t0) omp_set_num_threads(all);
    }

private:
    Point measure(const std::vector<double>& u) const {
        Point p;
        const Evaluation e = evaluate(deck_, overrides_at(u), opts_);
        if (e.status != 0) {
            p.why = "the deck stopped: " + e.stop;
            return p;
        }
        // Stops at the first goal the run gives no value for and leaves the reason in `why`; the
        // point then returns with `ok` still false.
        auto measure_all = [&](const std::vector<Goal>& gs, std::vector<double>& out) {
            for (const Goal& g : gs) {
                const auto b = badness(g, e.results, g.z0.value_or(opts_.z0));
                if (!b) {
                    p.why = "line " + std::to_string(g.line) + " (" + g.text + "): the run computes no " +
                            quantity_name(g.quantity) + (g.mhz ? " at that frequency" : "") +
                            (g.theta || g.phi ? " in those directions" : "");
                    return false;
                }
                out.push_back(*b);
            }
            return true;
        };
        if (!measure_all(gf_.goals, p.goalBad) || !measure_all(gf_.limits, p.limitBad)) return p;
        for (std::size_t i = 0; i < gf_.goals.size(); ++i) p.objective += gf_.goals[i].weight * p.goalBad[i];
        for (std::size_t i = 0; i < gf_.limits.size(); ++i) {
            const Goal& g = gf_.limits[i];
            // For AtLeast the badness is the negated quantity, so GAIN >= 10 with 9.5 gives 10 -
            // 9.5 = 0.5, missed by half a dB. For AtMost, SWR <= 2 with 1.5 gives -0.5, which
            // holds.
            p.constraint.push_back(g.aim == Aim::AtLeast ? g.value + p.limitBad[i] : p.limitBad[i] - g.value);
        }
        p.ok = true;
        return p;
    }

    void consider(const std::vector<double>& u, const Point& p) {
        if (!p.ok) return;
        // A design that meets the limits beats one that does not, whatever their objectives. Two
        // that meet them are compared by objective, two that miss them by violation. A tie keeps
        // the earlier one.
        const bool better = best_ == nullptr ||
                            (p.violation() <= 0.0 ? best_->violation() > 0.0 || p.objective < best_->objective
                                                  : p.violation() < best_->violation());
        if (better) {
            best_ = &p;
            bestU_ = u;
        }
    }

    const std::string& deck_;
    const GoalFile& gf_;
    const Options& opts_;
    const ProgressFn& progress_;
    const std::function<bool()>& stop_;
    std::map<std::vector<double>, Point> seen_;  // node-based: the best point's address stays
    const Point* best_ = nullptr;
    std::vector<double> bestU_;
    double worst_ = 0.0;
    bool interrupted_ = false;
};

// What NLopt hands back to constraint_of, as its callbacks take a single data pointer.
struct ConstraintRef {
    Search* search;
    std::size_t index;
};

// The gradient is not filled in, because COBYLA works without derivatives.
double objective_of(unsigned n, const double* x, double* /*grad*/, void* data) {
    return static_cast<Search*>(data)->at(std::vector<double>(x, x + n)).objective;
}

double constraint_of(unsigned n, const double* x, double* /*grad*/, void* data) {
    const auto* c = static_cast<ConstraintRef*>(data);
    return c->search->at(std::vector<double>(x, x + n)).constraint[c->index];
}

// Sees only the successful endings: NLopt's C++ interface throws its failures, which optimise()
// handles.
std::string ending_of(nlopt::result r) {
    switch (r) {
        case nlopt::XTOL_REACHED: return "the steps fell below the tolerance";
        case nlopt::MAXEVAL_REACHED: return "the evaluations allowed were spent";
        case nlopt::FTOL_REACHED: return "the objective stopped changing";
        default: return "converged";
    }
}

}  // namespace

// The worst frequency decides: gains of 7.1 and 6.8 dB to maximise give -7.1 and -6.8, so the
// result is -6.8. Frequencies without a value are passed over; the result is empty only if none
// has one.
std::optional<double> badness(const Goal& g, const results::Results& res, double z0) {
    std::optional<double> worst;
    for (const auto& f : res.frequencies) {
        if (!at_frequency(g, f.mhz)) continue;
        if (const auto b = frequency_badness(g, f, z0)) worst = std::max(worst.value_or(-HUGE_VAL), *b);
    }
    return worst;
}

// Turns a badness back into the quantity. A target keeps its distance, since the side on which it
// was missed is no longer known.
double quantity_of(const Goal& g, double b) {
    return g.aim == Aim::Maximise || g.aim == Aim::AtLeast ? -b : b;
}

// Scales the start values, picks the thread count, measures the start and lets COBYLA search from
// there.
Outcome optimise(const std::string& deck, const GoalFile& gf, const std::map<std::string, double>& start,
                 const Options& options, const ProgressFn& progress, const std::function<bool()>& stop) {
    const unsigned n = static_cast<unsigned>(gf.vary.size());
    std::vector<double> u(n);
    for (unsigned k = 0; k < n; ++k) {
        const Variable& v = gf.vary[k];
        const auto s = start.find(v.name);
        // A start value outside its bounds begins at the nearer bound, and a symbol without one in
        // the middle. With bounds 0.4 and 0.6, a start of 0.45 gives 0.25.
        u[k] = s == start.end() ? 0.5 : std::clamp((s->second - v.lower) / (v.upper - v.lower), 0.0, 1.0);
    }
    Search search(deck, gf, options, progress, stop);
    // Has to be set up before choose_threads, which may lower the thread count; the destructor
    // also runs when an exception leaves this function.
    struct KeepThreads {  // restored however the search ends
        int n = omp_get_max_threads();
        ~KeepThreads() { omp_set_num_threads(n); }
    } keepThreads;
    search.choose_threads(u);
    search.at(u);  // the deck as written: a goal it cannot measure stops here
    nlopt::srand(gf.seed);
    nlopt::opt opt(nlopt::LN_COBYLA, n);
    opt.set_lower_bounds(std::vector<double>(n, 0.0));
    opt.set_upper_bounds(std::vector<double>(n, 1.0));
    opt.set_min_objective(objective_of, &search);
    std::vector<ConstraintRef> refs;
    for (std::size_t i = 0; i < gf.limits.size(); ++i) refs.push_back({&search, i});
    // NLopt keeps the address of each element, so `refs` must be complete first: a later push_back
    // could move them. It must also live until optimize() returns.
    for (auto& r : refs) opt.add_inequality_constraint(constraint_of, &r, 1e-9);
    opt.set_maxeval(gf.evaluations);
    // Both this and the first step below are in scaled units: a step of 0.1 is a tenth of the
    // distance between a symbol's bounds.
    opt.set_xtol_abs(gf.tolerance);
    opt.set_initial_step(std::vector<double>(n, 0.1));
    Outcome out;
    try {
        double f = 0.0;
        out.ending = ending_of(opt.optimize(u, f));
    } catch (const nlopt::forced_stop&) {
        out.ending = search.interrupted() ? "stopped on request" : "stopped";
    } catch (const nlopt::roundoff_limited&) {
        out.ending = "rounding errors limited the progress";
    }
    out.interrupted = search.interrupted();
    out.evaluations = search.evaluations();
    // The result comes from the search's own record, not from `u` and `f`, so an interrupted
    // search still gives its best design. There is one, since a first point that fails ends in an
    // exception.
    const Point& best = search.best();
    out.best = search.overrides_at(search.best_u());
    out.objective = best.objective;
    out.feasible = best.violation() <= 0.0;
    for (std::size_t i = 0; i < gf.goals.size(); ++i) out.goals.push_back(quantity_of(gf.goals[i], best.goalBad[i]));
    for (std::size_t i = 0; i < gf.limits.size(); ++i)
        out.limits.push_back(quantity_of(gf.limits[i], best.limitBad[i]));
    return out;
}

// Rewrites only the SY cards and copies the other lines as they are. Each line is ended with a
// newline, so a last line without one gains it.
std::string design_deck(const std::string& deck, const std::map<std::string, double>& values) {
    std::istringstream in(deck);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        // The carriage return is taken off and put back at the end, so a deck with CRLF line ends
        // keeps them and it never becomes part of an expression.
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr) line.pop_back();
        if (line.size() >= 2 && std::toupper(static_cast<unsigned char>(line[0])) == 'S' &&
            std::toupper(static_cast<unsigned char>(line[1])) == 'Y') {
            // A comment after "!" is cut off before the definitions are parsed, since it may hold
            // commas or equals signs, and is appended again unchanged.
            const std::size_t bang = line.find('!', 2);
            const std::string body = line.substr(2, bang == std::string::npos ? std::string::npos : bang - 2);
            std::string rewritten = line.substr(0, 2) + " " + deck::rewrite_definitions(body, values);
            if (bang != std::string::npos) rewritten.append(" ").append(line, bang, std::string::npos);
            line = rewritten;
        }
        out += line;
        if (cr) out += '\r';
        out += '\n';
    }
    return out;
}

}  // namespace zuv::design
