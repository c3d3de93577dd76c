// Symbol cards and fields written as expressions.
//
// An SY card ("SY LEN=0.47, SP=0.2*LEN ! comment") defines symbols, in
// order, each from the ones before it; the report echoes the card as
// written and the value each symbol takes.  Once a symbol is defined, a
// card whose fields are not all plain numbers is read as expressions:
//
// - the fields are separated by the commas outside parentheses when the
//   card has any, otherwise by the blanks outside parentheses (several
//   separators in a row count as one).  So "GW 1 21 0 0 -L/2 0 0 L/2 R"
//   needs no commas, and an expression with blanks inside needs them:
//   "GW 1, 21, 0, 0, -L / 2, 0, 0, L / 2, R";
// - a field that reads as a plain number is that number, every other is an
//   expression; an integer field must come out a whole number;
// - the report echoes the card as written before its usual echo, which
//   shows the values used.
//
// A card of plain numbers reads exactly as without symbols, so a deck
// without SY cards, and every card of numbers in a deck with them, gives
// the report it always gave.
#include <cmath>
#include <climits>

#include "deck/cards.hpp"

namespace zuv::deck {

namespace {

std::string trimmed(const std::string& line) {
    std::size_t end = line.size();
    while (end > 0 && line[end - 1] == ' ') --end;
    return line.substr(0, end);
}

std::string column_of(int position, std::size_t base) {
    return position < 0 ? std::string() : " AT COLUMN " + std::to_string(base + 1 + static_cast<std::size_t>(position));
}

// The fields of an expression card: [first, last) columns, split as above.
std::vector<std::pair<std::size_t, std::size_t>> expression_split(const std::string& line) {
    std::size_t end = line.find('!', 2);
    if (end == std::string::npos) end = line.size();
    bool commas = false;
    int depth = 0;
    for (std::size_t c = 2; c < end; ++c) {
        if (line[c] == '(') ++depth;
        else if (line[c] == ')') --depth;
        else if (line[c] == ',' && depth <= 0) commas = true;
    }
    auto sep = [&](char c) { return commas ? c == ',' : (c == ' ' || c == '\t'); };
    std::vector<std::pair<std::size_t, std::size_t>> out;
    depth = 0;
    std::size_t start = 2;
    for (std::size_t c = 2; c <= end; ++c) {
        const bool atEnd = c == end;
        if (!atEnd && line[c] == '(') ++depth;
        else if (!atEnd && line[c] == ')') --depth;
        if (atEnd || (depth <= 0 && sep(line[c]))) {
            std::size_t a = start, b = c;
            while (a < b && (line[a] == ' ' || line[a] == '\t')) ++a;
            while (b > a && (line[b - 1] == ' ' || line[b - 1] == '\t')) --b;
            if (b > a) out.emplace_back(a, b);
            start = c + 1;
        }
    }
    return out;
}

[[noreturn]] void expression_error(Report& rpt, const std::string& text, const std::string& what) {
    rpt.put("/, /, \" ***** CARD ERROR - \", A", what);
    card_error(rpt, text, what);
}

double field_value(const std::string& line, std::pair<std::size_t, std::size_t> f, const Symbols& symbols,
                   const std::string& where, const std::string& text, Report& rpt) {
    const std::string_view t = std::string_view(line).substr(f.first, f.second - f.first);
    double v = 0.0;
    if (plain_real(t, v)) return v;
    try {
        return symbols.evaluate(t);
    } catch (const ExprError& e) {
        expression_error(rpt, text,
                         std::string(e.what()) + " IN \"" + std::string(t) + "\" AT " + where +
                             column_of(e.position < 0 ? 0 : e.position, f.first));
    }
}

}  // namespace

void define_symbols(const std::string& line, Symbols& symbols, Report& rpt) {
    std::size_t end = line.find('!', 2);
    if (end == std::string::npos) end = line.size();
    const std::string body = line.substr(2, end - 2);
    rpt.put("1X, \"***** SYMBOLS\", 2X, A", trimmed(line));
    std::string name;
    std::vector<Definition> defs;
    try {
        defs = symbols.define(body, &name);
    } catch (const ExprError& e) {
        const std::string what =
            (name.empty() ? std::string("SYMBOL CARD: ") : "SYMBOL " + name + ": ") + e.what() + column_of(e.position, 2);
        expression_error(rpt, line.substr(0, 80), what);
    }
    for (const auto& d : defs)
        rpt.put("15X, A, \" = \", 1P, E16.9, A", d.name, d.value, d.overridden ? "  (SET ON THE COMMAND LINE)" : "");
}

void expression_fields(const std::string& line, const Symbols& symbols, int nint, int nreal, Card& card,
                       Report& rpt) {
    const auto fields = expression_split(line);
    const int nf = static_cast<int>(fields.size());
    if (nf > nint + nreal) too_many_fields(rpt, card.text, nf, nint + nreal);
    rpt.put("1X, \"***** AS WRITTEN\", 2X, A", trimmed(line));
    for (int i = 0; i < nf; ++i) {
        const bool integer = i < nint;
        const std::string where = (integer ? "INTEGER POSITION " : "REAL POSITION ") +
                                  std::to_string(integer ? i + 1 : i - nint + 1);
        const std::string_view t = std::string_view(line).substr(fields[i].first, fields[i].second - fields[i].first);
        if (integer && plain_int(t, card.ints[i])) continue;
        const double v = field_value(line, fields[i], symbols, where, card.text, rpt);
        if (!integer) {
            card.reals[i - nint] = v;
            continue;
        }
        const double r = std::nearbyint(v);
        if (std::abs(v - r) > 1e-9 * std::max(1.0, std::abs(v)) || r > INT_MAX || r < INT_MIN)
            expression_error(rpt, card.text,
                             std::string(1, '"').append(t).append("\" IS NOT A WHOLE NUMBER (") + exact_number(v) +
                                 ") AT " + where + column_of(0, fields[i].first));
        card.ints[i] = static_cast<int>(r);
    }
}

}  // namespace zuv::deck
