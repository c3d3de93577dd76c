// The goal file of --optimise: what to vary, what to aim at, what to hold.
//
// A plain text file, one statement a line, "#" starts a comment, words are
// separated by blanks, case does not matter:
//
//   vary NAME LOWER UPPER          a symbol of the deck and its bounds
//   maximise QUANTITY [where]      (or maximize) a goal
//   minimise QUANTITY [where]      (or minimize)
//   target QUANTITY VALUE [where]  bring the quantity to VALUE
//   limit QUANTITY >= VALUE [where]  a hard limit (also <=)
//   evaluations N                  at most N runs of the deck (default 300)
//   tolerance T                    stop when a step changes every scaled
//                                  symbol by less than T (default 1e-7)
//   seed N                         seed of the optimiser's random numbers
//   best FILE                      where the best deck goes
//
// QUANTITY is one of GAIN (dB), FB (front-to-back, dB), SWR, R, X (ohms of
// the first source) and EFFICIENCY (percent).  [where] is any of
// "at MHZ" (one frequency of the deck's FR cards; without it every
// frequency counts), "theta A" or "theta A:B", "phi A" or "phi A:B"
// (degrees; a gain in that direction or over that range instead of the
// largest gain), "z0 OHMS" (the SWR's reference, default the command
// line's --z0) and "weight W" (of a goal, default 1).
//
// Over several frequencies and over a range of directions the worst case
// counts: the smallest value for maximise and >=, the largest for minimise
// and <=, the largest distance from a target.
#pragma once

#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zuv::design {

struct GoalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Quantity { Gain, FrontToBack, Swr, R, X, Efficiency };
enum class Aim { Maximise, Minimise, Target, AtLeast, AtMost };

struct Goal {
    Aim aim = Aim::Maximise;
    Quantity quantity = Quantity::Gain;
    double value = 0.0;   // target or limit
    double weight = 1.0;
    std::optional<double> mhz;  // one frequency, or all
    std::optional<std::pair<double, double>> theta, phi;  // degrees, a direction when lo == hi
    std::optional<double> z0;
    int line = 0;  // in the goal file
    std::string text;  // the statement as written, for messages
};

struct Variable {
    std::string name;  // upper case
    double lower = 0.0, upper = 0.0;
};

struct GoalFile {
    std::vector<Variable> vary;
    std::vector<Goal> goals;   // maximise, minimise, target
    std::vector<Goal> limits;  // >= and <=
    int evaluations = 300;
    double tolerance = 1e-7;
    unsigned seed = 1;
    std::string best;  // empty: beside the deck
};

// Reads a goal file; a statement it cannot read throws GoalError naming the
// file, the line and the reason.
GoalFile read_goals(std::istream& in, const std::string& name);

std::string quantity_name(Quantity q);

}  // namespace zuv::design
