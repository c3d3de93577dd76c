// Sweeps and optimisations from the command line.
//
// Both read the deck once and run it many times in memory (design/evaluate).
// A sweep writes its table (and pictures) and no report; an optimisation
// writes the deck of the best design and then runs that deck as the program
// always runs a deck, so the report, the console summary and every side
// output the command line asks for are those of the deck written.
//
// Ctrl-C during an optimisation ends the search with the best design so far
// (written as usual); the flag the signal handler sets is the one piece of
// process-wide state here, as a handler can reach nothing else.
#include "design/entry.hpp"

#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "deck/symbols.hpp"
#include "design/goals.hpp"
#include "design/optimise.hpp"
#include "design/sweep.hpp"
#include "driver/cmdline.hpp"
#include "driver/entry.hpp"
#include "output/csv.hpp"
#include "parallel/context.hpp"
#include "shared/nullstream.hpp"
#include "shared/safefile.hpp"

namespace zuv::design {

namespace {

volatile std::sig_atomic_t gStopRequested = 0;

extern "C" void request_stop(int) { gStopRequested = 1; }

// The best deck is written only at the end of a search: a name it may not
// take (not a regular file, or a file of the run) is refused before the search.
void refuse_early(const std::string& name, const std::vector<std::string>& keep) {
    struct stat st {};
    if (lstat(name.c_str(), &st) != 0) return;  // a new file
    if (const std::string why = regular_file_except(keep)(name, st); !why.empty())
        throw std::runtime_error("will not replace " + name + ": " + why);
}

bool read_file(const std::string& name, std::string& text) {
    std::ifstream f(name, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    text = s.str();
    return !f.bad();
}

// The names of `wanted` that the deck's run did not define.
std::string undefined(const results::Results& res, const std::vector<std::string>& wanted) {
    std::string missing;
    for (const auto& w : wanted) {
        bool found = false;
        for (const auto& [name, v] : res.symbols) found = found || name == w;
        if (!found) missing += (missing.empty() ? "" : ", ") + w;
    }
    return missing;
}

int sweep_entry(const Options& opts, std::ostream& out, parallel::Context& par) {
    // The first rank reads the deck and hands it to the others, marked
    // with whether it could be read.
    std::string deck;
    if (par.lead()) deck = read_file(opts.files[0], deck) ? "1" + deck : "0";
    if (par.size() > 1) par.share(deck);
    if (deck.empty() || deck[0] != '1') {
        if (par.lead()) std::cerr << "zuv2d: the input file " << opts.files[0] << " cannot be opened\n";
        return driver::kExitInput;
    }
    deck.erase(0, 1);
    const std::vector<SweepPoint> points = run_sweep(deck, opts, par);
    if (!par.lead()) return driver::kExitNormal;
    std::vector<std::string> names;
    for (const auto& a : opts.sweeps) names.push_back(a.name);
    if (const std::string m = undefined(points.front().run.results, names); !m.empty()) {
        std::cerr << "zuv2d: --sweep: the deck defines no symbol " << m << " (SY card)\n";
        return driver::kExitUsage;
    }
    int status = driver::kExitNormal;
    for (const auto& p : points)
        if (p.run.status != 0) {
            std::cerr << "zuv2d: sweep point";
            for (std::size_t k = 0; k < p.values.size(); ++k)
                std::cerr << ' ' << names[k] << '=' << deck::exact_number(p.values[k]);
            std::cerr << ": " << p.run.stop << '\n';
            status = driver::kExitInput;
        }
    try {
        if (opts.files.size() > 1) {
            std::ostringstream table;
            write_sweep_csv(table, opts.sweeps, points);
            output::write_side_file(opts.files[1], table.str(), {opts.files[0]});
        } else {
            write_sweep_csv(out, opts.sweeps, points);
        }
        if (!opts.plotDir.empty()) write_sweep_plots(opts.plotDir, opts.sweeps, points, opts.z0, opts.files);
    } catch (const std::exception& e) {
        std::cerr << "zuv2d: " << e.what() << '\n';
        return driver::kExitWrite;
    }
    if (!opts.quiet && opts.files.size() > 1)
        out << " sweep: " << points.size() << (points.size() == 1 ? " point" : " points") << ", table in "
            << opts.files[1] << '\n';
    return status;
}

// Where the best deck goes: the goal file's choice, else beside the deck
// ("yagi.deck" gives "yagi.best.deck").
std::string best_name(const GoalFile& gf, const std::string& input) {
    if (!gf.best.empty()) return gf.best;
    const auto slash = input.find_last_of('/');
    const auto dot = input.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return input + ".best";
    return input.substr(0, dot) + ".best" + input.substr(dot);
}

void show_outcome(std::ostream& out, const GoalFile& gf, const Outcome& o, const std::string& bestDeck) {
    out << " optimise: " << o.evaluations << " runs, " << o.ending << "; best design"
        << (o.feasible ? "" : " (LIMITS NOT MET)") << ":";
    for (const auto& [name, v] : o.best) out << ' ' << name << '=' << deck::exact_number(v);
    out << "\n   objective " << deck::exact_number(o.objective) << '\n';
    for (std::size_t i = 0; i < gf.goals.size(); ++i)
        out << "   goal  " << quantity_name(gf.goals[i].quantity) << " = " << deck::exact_number(o.goals[i])
            << "   (line " << gf.goals[i].line << ")\n";
    for (std::size_t i = 0; i < gf.limits.size(); ++i)
        out << "   limit " << quantity_name(gf.limits[i].quantity) << " = " << deck::exact_number(o.limits[i])
            << (gf.limits[i].aim == Aim::AtLeast ? " >= " : " <= ") << deck::exact_number(gf.limits[i].value)
            << "   (line " << gf.limits[i].line << ")\n";
    out << " best deck written to " << bestDeck << '\n';
}

int optimise_entry(const Options& opts, std::ostream& out, std::string& bestDeck) {
    std::string deck, goalText;
    if (!read_file(opts.files[0], deck)) {
        std::cerr << "zuv2d: the input file " << opts.files[0] << " cannot be opened\n";
        return driver::kExitInput;
    }
    if (!read_file(opts.goals, goalText)) {
        std::cerr << "zuv2d: the goal file " << opts.goals << " cannot be opened\n";
        return driver::kExitInput;
    }
    GoalFile gf;
    Outcome o;
    try {
        std::istringstream g(goalText);
        gf = read_goals(g, opts.goals);
        bestDeck = best_name(gf, opts.files[0]);
        refuse_early(bestDeck, {opts.files[0], opts.files[1], opts.goals});
        const Evaluation first = evaluate(deck, {}, opts);
        std::vector<std::string> names;
        for (const auto& v : gf.vary) names.push_back(v.name);
        if (const std::string m = undefined(first.results, names); !m.empty())
            throw GoalError(opts.goals + ": the deck defines no symbol " + m + " (SY card)");
        std::map<std::string, double> start(first.results.symbols.begin(), first.results.symbols.end());
        const bool tty = !opts.quiet && isatty(STDERR_FILENO) != 0;
        auto drawn = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        const ProgressFn progress = [&](int k, double f, double best, bool feasible) {
            const auto now = std::chrono::steady_clock::now();
            if (now - drawn < std::chrono::milliseconds(100)) return;  // at most 10 lines a second
            drawn = now;
            if (tty)
                std::cerr << "\r optimise: run " << k << ", objective " << deck::exact_number(f) << ", best "
                          << deck::exact_number(best) << (feasible ? "" : " (limits not met)") << "\x1b[K"
                          << std::flush;
        };
        gStopRequested = 0;
        const auto previous = std::signal(SIGINT, request_stop);
        o = optimise(deck, gf, start, opts, progress, [] { return gStopRequested != 0; });
        std::signal(SIGINT, previous);
        if (tty) std::cerr << "\r\x1b[K" << std::flush;
    } catch (const GoalError& e) {
        std::signal(SIGINT, SIG_DFL);
        std::cerr << "zuv2d: " << e.what() << '\n';
        return driver::kExitInput;
    } catch (const std::runtime_error& e) {  // the best deck would replace a file of the run
        std::cerr << "zuv2d: " << e.what() << '\n';
        return driver::kExitWrite;
    }
    // The design deck: the optimised values and the command line's settings.
    std::map<std::string, double> values(opts.symbols.begin(), opts.symbols.end());
    for (const auto& [name, v] : o.best) values[name] = v;
    try {
        output::write_side_file(bestDeck, design_deck(deck, values), {opts.files[0], opts.files[1], opts.goals});
    } catch (const std::runtime_error& e) {
        std::cerr << "zuv2d: " << e.what() << '\n';
        return driver::kExitWrite;
    }
    if (!opts.quiet) show_outcome(out, gf, o, bestDeck);
    return driver::kExitNormal;
}

// The report of the best design: the deck written, run as the program runs
// any deck, with the side outputs the command line asks for.
int final_run(const Options& opts, const std::string& bestDeck, std::ostream& out) {
    Options o = opts;
    o.goals.clear();
    o.symbols.clear();  // they are in the deck now
    o.files = {bestDeck, opts.files[1]};
    std::ifstream deck(bestDeck);
    std::ofstream report(opts.files[1], std::ios::trunc);
    if (!deck || !report) {
        std::cerr << "zuv2d: the output file " << opts.files[1] << " cannot be created\n";
        return driver::kExitInput;
    }
    Progress::Settings bar;
    const bool tty = driver::progress_terminal(o, STDERR_FILENO, bar);
    return driver::run_program(deck, report, out, driver::Routines{}, o, tty ? &std::cerr : nullptr, bar);
}

}  // namespace

int main_entry(int argc, const char* const* argv, std::istream& in, std::ostream& out, parallel::Context& par) {
    NullStream quiet;
    const driver::Command cmd = driver::parse_command_line(argc, argv, quiet, quiet);
    const bool design = cmd.action == driver::Command::Action::Run &&
                        (!cmd.options.sweeps.empty() || !cmd.options.goals.empty());
    if (!design) return driver::main_entry(argc, argv, in, out, par);
    par.set_mode(parallel::Context::Mode::Sweep);  // every rank from the same command line
    if (!cmd.options.sweeps.empty()) return sweep_entry(cmd.options, out, par);
    if (!par.lead()) return driver::kExitNormal;  // an optimisation runs in the first process
    std::string bestDeck;
    const int status = optimise_entry(cmd.options, out, bestDeck);
    if (status != driver::kExitNormal) return status;
    return final_run(cmd.options, bestDeck, out);
}

}  // namespace zuv::design
