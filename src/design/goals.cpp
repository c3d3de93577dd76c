// Reading the goal file.
#include "design/goals.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <sstream>

#include "deck/symbols.hpp"

namespace zuv::design {

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, which a plain char outside ASCII can be.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Applied to the names after VARY, because the symbol names they are later matched with exactly
// are upper case.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Where reading stands, for the messages. read_goals advances `line`; the parsing functions get
// the reader const and use it to convert words and to report errors.
struct Reader {
    std::string file;
    int line = 0;
    // Being noreturn, it lets callers such as quantity_of end on a call to it without returning a
    // value.
    [[noreturn]] void fail(const std::string& why) const {
        throw GoalError(file + ":" + std::to_string(line) + ": " + why);
    }
    // A word index past the end is reported as a missing `what`, so callers need not check the
    // word count first.
    double number(const std::vector<std::string>& w, std::size_t i, const char* what) const {
        if (i >= w.size()) fail(std::string("missing ") + what);
        char* end = nullptr;
        const double v = std::strtod(w[i].c_str(), &end);
        // The number must use up the whole word, so "14.2MHz" is refused. The finite test refuses
        // "inf", "nan" and a value too large for a double, such as 1e999.
        if (end != w[i].c_str() + w[i].size() || !std::isfinite(v)) fail("\"" + w[i] + "\" is not a number (" + what + ")");
        return v;
    }
    // A single angle becomes a range of zero width: "90" gives {90, 90} and "10:80" gives {10,
    // 80}.
    std::pair<double, double> range(const std::vector<std::string>& w, std::size_t i, const char* what) const {
        if (i >= w.size()) fail(std::string("missing ") + what);
        const auto colon = w[i].find(':');
        if (colon == std::string::npos) {
            const double v = number(w, i, what);
            return {v, v};
        }
        // The split is at the first colon, so "1:2:3" leaves "2:3" as the second part, which
        // number() refuses.
        const std::vector<std::string> parts{w[i].substr(0, colon), w[i].substr(colon + 1)};
        const double a = number(parts, 0, what), b = number(parts, 1, what);
        if (b < a) fail(std::string(what) + " range runs backwards");
        return {a, b};
    }
};

Quantity quantity_of(const Reader& r, const std::string& w) {
    const std::string q = lower(w);
    if (q == "gain") return Quantity::Gain;
    if (q == "fb") return Quantity::FrontToBack;
    if (q == "swr") return Quantity::Swr;
    if (q == "r") return Quantity::R;
    if (q == "x") return Quantity::X;
    if (q == "efficiency") return Quantity::Efficiency;
    r.fail("unknown quantity \"" + w + "\" (GAIN, FB, SWR, R, X or EFFICIENCY)");
}

// The qualifiers after a goal: at, theta, phi, z0, weight.
void qualifiers(const Reader& r, const std::vector<std::string>& w, std::size_t i, Goal& g) {
    // Qualifiers come as pairs of a word and its value, in whatever order; when one is repeated,
    // the last one counts.
    for (; i < w.size(); i += 2) {
        const std::string k = lower(w[i]);
        if (k == "at") g.mhz = r.number(w, i + 1, "frequency after AT");
        else if (k == "theta") g.theta = r.range(w, i + 1, "theta");
        else if (k == "phi") g.phi = r.range(w, i + 1, "phi");
        else if (k == "z0") {
            // Without this word `z0` stays empty, and the optimiser then takes the reference
            // impedance of the options.
            g.z0 = r.number(w, i + 1, "z0");
            if (!(*g.z0 > 0)) r.fail("z0 must be positive");
        } else if (k == "weight") {
            g.weight = r.number(w, i + 1, "weight");
            if (!(g.weight > 0)) r.fail("a weight must be positive");
        } else r.fail("unknown word \"" + w[i] + "\"");
    }
    // Tested after the loop, so it holds wherever the direction stands in the line. The caller
    // must have set `quantity` before.
    if ((g.theta || g.phi) && g.quantity != Quantity::Gain) r.fail("a direction applies to GAIN only");
}

// Sorts one statement into `gf`. Each branch checks its words before it stores anything. `w` must
// hold at least one word.
void statement(const Reader& r, const std::vector<std::string>& w, const std::string& text, GoalFile& gf) {
    const std::string k = lower(w[0]);
    if (k == "vary") {
        if (w.size() != 4) r.fail("expected: vary NAME LOWER UPPER");
        Variable v{upper(w[1]), r.number(w, 2, "lower bound"), r.number(w, 3, "upper bound")};
        if (!deck::Symbols::valid_name(v.name)) r.fail("\"" + w[1] + "\" is not a symbol name");
        // The optimiser divides by the distance between the bounds, so they may not be equal.
        if (!(v.upper > v.lower)) r.fail("the upper bound must exceed the lower");
        // The names are upper case by now, so "len" and "LEN" count as the same symbol.
        for (const auto& o : gf.vary)
            if (o.name == v.name) r.fail(v.name + " is varied twice");
        gf.vary.push_back(v);
        return;
    }
    if (k == "evaluations" || k == "tolerance" || k == "seed" || k == "best") {
        if (w.size() != 2) r.fail("expected: " + k + " VALUE");
        if (k == "best") gf.best = w[1];
        else {
            const double v = r.number(w, 1, k.c_str());
            if (k == "tolerance" && !(v > 0)) r.fail("the tolerance must be positive");
            // Whole values may be written as 3e2, but 300.5 is refused. The ceiling of 1e9 keeps
            // the casts below within the range of a 32-bit int. A seed may be 0, a number of
            // evaluations may not.
            if (k != "tolerance" && (v != std::floor(v) || v < (k == "seed" ? 0 : 1) || v > 1e9))
                r.fail(k + " must be a whole number" + (k == "seed" ? "" : " from 1"));
            if (k == "evaluations") gf.evaluations = static_cast<int>(v);
            else if (k == "seed") gf.seed = static_cast<unsigned>(v);
            else gf.tolerance = v;
        }
        return;
    }
    Goal g;
    g.line = r.line;
    g.text = text;
    // Index of the first qualifier: 2 after "maximise GAIN", 3 after "target R 50", 4 after "limit
    // SWR <= 2".
    std::size_t next = 2;
    if (k == "maximise" || k == "maximize") g.aim = Aim::Maximise;
    else if (k == "minimise" || k == "minimize") g.aim = Aim::Minimise;
    else if (k == "target") g.aim = Aim::Target;
    else if (k == "limit") g.aim = Aim::AtLeast;
    else r.fail("unknown statement \"" + w[0] + "\"");
    if (w.size() < 2) r.fail("missing quantity");
    g.quantity = quantity_of(r, w[1]);
    if (g.aim == Aim::Target) {
        g.value = r.number(w, 2, "target value");
        next = 3;
    } else if (g.aim == Aim::AtLeast) {
        // The comparison must be a word of its own: "<=2" without a blank is refused. LIMIT was
        // entered as AtLeast above and changes to AtMost only once the sign is known.
        if (w.size() < 3 || (w[2] != ">=" && w[2] != "<=")) r.fail("expected: limit QUANTITY >= VALUE (or <=)");
        if (w[2] == "<=") g.aim = Aim::AtMost;
        g.value = r.number(w, 3, "limit value");
        next = 4;
    }
    qualifiers(r, w, next, g);
    (g.aim == Aim::AtLeast || g.aim == Aim::AtMost ? gf.limits : gf.goals).push_back(g);
}

}  // namespace

GoalFile read_goals(std::istream& in, const std::string& name) {
    GoalFile gf;
    Reader r{name};
    for (std::string text; std::getline(in, text);) {
        // Counted before blank and comment lines are skipped, so messages give the line an editor
        // shows.
        ++r.line;
        std::string body = text.substr(0, text.find('#'));
        std::istringstream words(body);
        std::vector<std::string> w;
        for (std::string t; words >> t;) w.push_back(t);
        if (w.empty()) continue;
        statement(r, w, body, gf);
    }
    r.line = 0;
    // These two faults belong to no single line, so they are thrown with the file name alone
    // instead of through the reader.
    if (gf.vary.empty()) throw GoalError(name + ": no symbol to vary (vary NAME LOWER UPPER)");
    if (gf.goals.empty()) throw GoalError(name + ": no goal (maximise, minimise or target)");
    return gf;
}

// Gives the words quantity_of accepts, so messages and the outcome use the spelling of the goal
// file.
std::string quantity_name(Quantity q) {
    switch (q) {
        case Quantity::Gain: return "GAIN";
        case Quantity::FrontToBack: return "FB";
        case Quantity::Swr: return "SWR";
        case Quantity::R: return "R";
        case Quantity::X: return "X";
        case Quantity::Efficiency: return "EFFICIENCY";
    }
    return "?";
}

}  // namespace zuv::design
