// Optimisation of a deck's symbols toward the goals of a goal file.
//
// The optimiser is NLopt's COBYLA (Debian's libnlopt-cxx-dev): it needs no
// derivatives (each evaluation is a whole run of the deck, and the figures
// are not smooth in every symbol: a pattern's worst direction jumps from
// one grid point to another), it keeps to the bounds of every symbol, and
// it is the one derivative-free method of the library that takes general
// inequality constraints, which is what the hard limits are (an SWR
// ceiling, a front-to-back floor).  BOBYQA models the objective better but
// takes bounds only; Nelder-Mead would need the limits folded into
// penalties.  COBYLA is deterministic, and the library's random numbers are
// seeded from the goal file all the same, so a run is reproducible.
//
// The symbols are scaled to [0, 1] within their bounds, so that one
// tolerance and one first step serve symbols of any size.  The objective
// is the weighted sum of the goals (maximised quantities negated, targets
// as the distance from the target); a limit "q >= v" is the constraint
// v - q <= 0.  The best design is the feasible one with the lowest
// objective seen, or, while none is feasible, the one nearest to the
// limits.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "design/evaluate.hpp"
#include "design/goals.hpp"

namespace zuv::design {

// A goal's measure on a run: the worst case over the frequencies and
// directions it covers, as a "badness" to be made small (the quantity
// negated for maximise and >=, the quantity for minimise and <=, the
// distance from the target); nullopt when the run computed nothing it
// applies to.
std::optional<double> badness(const Goal& g, const results::Results& res, double z0);

// The quantity a badness stands for (undoing the negation).
double quantity_of(const Goal& g, double badness);

struct Outcome {
    Overrides best;            // the varied symbols' best values
    double objective = 0.0;
    bool feasible = false;     // every limit held
    std::vector<double> goals, limits;  // the quantities at the best design
    int evaluations = 0;
    bool interrupted = false;  // ended by a request to stop
    std::string ending;        // why the optimiser stopped
};

// Where the optimiser reports each evaluation (evaluation number, the
// objective, the best objective so far and whether it is feasible).
using ProgressFn = std::function<void(int, double, double, bool)>;

// Optimises `deck` within `goals`; `start` holds the deck's own values of
// the varied symbols (the first design tried, moved into the bounds).
// `stop` is polled before every evaluation: true ends the search with the
// best so far.  Throws GoalError when a goal cannot be measured on the
// first design.
Outcome optimise(const std::string& deck, const GoalFile& goals, const std::map<std::string, double>& start,
                 const Options& options, const ProgressFn& progress, const std::function<bool()>& stop);

// The deck with the SY definitions of the symbols in `values` replaced by
// their numbers: the deck of a design, which runs alone to the same report.
std::string design_deck(const std::string& deck, const std::map<std::string, double>& values);

}  // namespace zuv::design
