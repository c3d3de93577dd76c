// Symbols of a deck and the expressions written in its numeric fields.
//
// A designer names the dimensions of a structure once (an SY card:
// "SY LEN=0.47, SP=0.2*LEN") and writes every field that depends on them as
// an expression ("GW 1 21 0 0 -LEN/2 0 0 LEN/2 .001").  The expressions are
// parsed and evaluated by muparser (Debian's libmuparser-dev), a small,
// well-tested library for exactly this; this file only adds the deck's
// rules on top:
//
// - The card reader upper-cases every line, so names are case-insensitive:
//   LEN, len and Len are one symbol.  A name is a letter or "_" followed by
//   letters, digits and "_"; it may not be one of the function names or PI.
// - Operators + - * / ^ with the usual precedence (^ binds tightest and
//   groups to the right, a leading minus applies after it: -2^2 = -4),
//   parentheses, the constant PI, the functions SIN COS TAN ASIN ACOS ATAN
//   ATAN2(Y,X) SINH COSH TANH SQRT EXP LOG (natural) LOG10 ABS MIN MAX
//   (any number of arguments) and earlier symbols.  Angles of the
//   trigonometric functions are in radians (deck angles are in degrees:
//   write SIN(30*PI/180)).
// - A division by zero is an error, and so is any result that is not a
//   finite number (SQRT(-1), LOG(0), an overflow): a deck is never run with
//   a value it did not mean.
// - An override (the command line's --set NAME=VALUE) replaces the
//   definition of that symbol wherever the deck defines it; the expression
//   written there is then not evaluated.
//
// Errors are `ExprError`: the reason in the report's upper-case style and
// the position (0-based) in the expression text where the library found it,
// or -1 when the fault belongs to no single place (a division by zero).
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zuv::deck {

struct ExprError : std::runtime_error {
    ExprError(std::string reason, int position) : std::runtime_error(reason), position(position) {}
    int position;  // 0-based in the expression, -1 when none applies
};

// One definition of an SY card, as written and as evaluated.
struct Definition {
    std::string name;        // upper case
    std::string text;        // the expression as written (trimmed)
    std::size_t offset = 0;  // where `text` starts in the card body
    double value = 0.0;
    bool overridden = false;  // the value came from an override
};

class Symbols {
public:
    // Overrides by name (any case); they replace the deck's definitions.
    void set_overrides(const std::vector<std::pair<std::string, double>>& overrides);

    // Splits the body of an SY card (the text after the mnemonic, comment
    // removed) into `name=expression` definitions separated by commas and
    // defines them in order: each may use the ones before it.  Throws
    // ExprError with the position in `body`; the definitions before the
    // faulty one stay defined.  `symbol` (when given) receives the name of
    // the definition being read when an error is thrown.
    std::vector<Definition> define(std::string_view body, std::string* symbol = nullptr);

    // The value of an expression of the symbols defined so far.
    double evaluate(std::string_view expr) const;

    // True once any symbol is defined.
    bool any() const { return !order_.empty(); }

    // Every symbol with its value, in the order first defined.
    std::vector<std::pair<std::string, double>> values() const;

    // The names of overrides that no definition has used (upper case).
    std::vector<std::string> unused_overrides() const;

    // Whether `name` is a valid symbol name (letters, digits, "_", not
    // starting with a digit, not a function or constant of expressions).
    static bool valid_name(std::string_view name);

private:
    std::map<std::string, double> value_;  // by upper-case name
    std::vector<std::string> order_;
    std::map<std::string, double> override_;
    std::map<std::string, bool> overrideUsed_;
};

// The text of a number that reads back as the same double (shortest form).
std::string exact_number(double v);

// The body of an SY card with the definitions of the symbols in `values`
// replaced by their numbers (the others and their order kept as written):
// the card that reproduces a design.
std::string rewrite_definitions(std::string_view body, const std::map<std::string, double>& values);

}  // namespace zuv::deck
