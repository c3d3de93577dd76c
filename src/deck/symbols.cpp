// Symbols and expressions of a deck over muparser.
//
// muparser's own binary operators are switched off and + - * / ^ defined
// again here with the same precedences, so that a division by zero stops
// with its own message instead of giving an infinity that would run the
// deck with a meaningless dimension.  Every name is handed to the library
// in lower case (the card reader has upper-cased the line), so the
// library's function names (sin, sqrt, ...) are found whatever case the
// deck used.
#include "deck/symbols.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cctype>

#include <muParser.h>

namespace zuv::deck {

namespace {

// Kept in lower case because valid_name lowers a name before comparing.
constexpr std::array<const char*, 21> kReserved = {"sin",  "cos",   "tan", "asin", "acos", "atan", "atan2",
                                                   "sinh", "cosh",  "tanh", "sqrt", "exp", "log", "ln",
                                                   "log10", "abs",  "min", "max",  "pi",  "sign", "rint"};

std::string lower(std::string_view s) {
    std::string t(s);
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

std::string upper(std::string_view s) {
    std::string t(s);
    for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
}

// `lead` receives the number of blanks dropped in front, which define() needs to turn a place in
// the trimmed text back into one in the card body.
std::string_view trim(std::string_view s, std::size_t* lead = nullptr) {
    std::size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    if (lead) *lead = a;
    return s.substr(a, b - a);
}

// Called by the library during Eval, so the error leaves through the same catch in evaluate() as
// the parser's own. The test also holds for negative zero.
double divide(double a, double b) {
    if (b == 0.0) throw mu::ParserError("DIVISION BY ZERO");
    return a / b;
}
double add(double a, double b) { return a + b; }
double subtract(double a, double b) { return a - b; }
double multiply(double a, double b) { return a * b; }
double power(double a, double b) { return std::pow(a, b); }
double natural_log(double a) { return std::log(a); }
double arc_tangent2(double y, double x) { return std::atan2(y, x); }

// A parser with the deck's operators, functions and constant.
void prepare(mu::Parser& p) {
    // Must come before the DefineOprt calls: the library refuses an operator that has the name of
    // a built-in one while those are enabled.
    p.EnableBuiltInOprt(false);
    p.DefineOprt("+", add, mu::prADD_SUB);
    p.DefineOprt("-", subtract, mu::prADD_SUB);
    p.DefineOprt("*", multiply, mu::prMUL_DIV);
    p.DefineOprt("/", divide, mu::prMUL_DIV);
    // Right associative: 2^3^2 is 2^9 = 512, not 8^2 = 64.
    p.DefineOprt("^", power, mu::prPOW, mu::oaRIGHT);
    p.DefineFun("log", natural_log);
    p.DefineFun("atan2", arc_tangent2);
    p.DefineConst("pi", 3.14159265358979323846);
}

bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The reason for a library error, in the report's words.
std::string reason_of(const mu::ParserError& e) {
    // The parser saw the expression in lower case, so its token is raised again to match the
    // upper-cased card in the report.
    const std::string tok = upper(e.GetToken());
    switch (e.GetCode()) {
        case mu::ecUNASSIGNABLE_TOKEN:
            if (!tok.empty() && (std::isalpha(static_cast<unsigned char>(tok[0])) || tok[0] == '_'))
                return "UNDEFINED SYMBOL " + tok;
            return "UNEXPECTED \"" + tok + "\"";
        case mu::ecUNEXPECTED_EOF:
        case mu::ecEMPTY_EXPRESSION: return "INCOMPLETE EXPRESSION";
        case mu::ecMISSING_PARENS: return "MISSING PARENTHESIS";
        case mu::ecUNEXPECTED_PARENS: return "UNEXPECTED PARENTHESIS";
        case mu::ecTOO_MANY_PARAMS: return "TOO MANY ARGUMENTS FOR " + tok;
        case mu::ecTOO_FEW_PARAMS: return "TOO FEW ARGUMENTS FOR " + tok;
        case mu::ecUNEXPECTED_ARG_SEP: return "UNEXPECTED COMMA";
        case mu::ecGENERIC: return upper(e.GetMsg());  // our own: division by zero
        default: return tok.empty() ? "INVALID EXPRESSION" : "INVALID EXPRESSION AT \"" + tok + "\"";
    }
}

// Splits an SY body at the commas outside parentheses.
std::vector<std::pair<std::size_t, std::string_view>> split_definitions(std::string_view body) {
    std::vector<std::pair<std::size_t, std::string_view>> parts;
    int depth = 0;
    std::size_t start = 0;
    // Runs one step past the end, where a made-up comma closes the last part even inside an open
    // parenthesis. "A=1, B=MAX(A,2)" gives "A=1" at 0 and " B=MAX(A,2)" at 4; an empty body gives
    // one empty part.
    for (std::size_t i = 0; i <= body.size(); ++i) {
        const char c = i < body.size() ? body[i] : ',';
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (c == ',' && (depth <= 0 || i == body.size())) {
            parts.emplace_back(start, body.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

}  // namespace

bool Symbols::valid_name(std::string_view name) {
    // A leading digit is refused because the parser would start reading a number there.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    if (!std::all_of(name.begin(), name.end(), identifier_char)) return false;
    const std::string l = lower(name);
    return std::none_of(kReserved.begin(), kReserved.end(), [&](const char* r) { return l == r; });
}

// Names are stored in upper case, the form define() looks up. An override acts only on definitions
// read after this call, and the last value given for a name wins.
void Symbols::set_overrides(const std::vector<std::pair<std::string, double>>& overrides) {
    for (const auto& [name, v] : overrides) {
        override_[upper(name)] = v;
        overrideUsed_[upper(name)] = false;
    }
}

// Builds a fresh parser for each call and loads the symbols defined so far as constants, so a
// symbol defined later on the deck is still unknown here.
double Symbols::evaluate(std::string_view expr) const {
    mu::Parser p;
    prepare(p);
    for (const auto& [name, v] : value_) p.DefineConst(lower(name), v);
    double v = 0.0;
    try {
        p.SetExpr(lower(expr));
        v = p.Eval();
    } catch (const mu::ParserError& e) {
        // Lowering keeps the length, so the library's position also fits `expr`; it is capped at
        // the end of the text.
        const int at = std::min(e.GetPos(), static_cast<int>(expr.size()));
        throw ExprError(reason_of(e), e.GetCode() == mu::ecGENERIC ? -1 : at);
    }
    // Catches results that raise no parser error, such as 10^400, which overflows to infinity.
    if (!std::isfinite(v)) throw ExprError("THE VALUE IS NOT A FINITE NUMBER", -1);
    return v;
}

// Stores each value before reading the next definition, so "LEN=0.47, SP=0.2*LEN" gives SP =
// 0.094. When a definition fails, those before it on the card stay defined. `symbol` is cleared
// for each part, so after an error an empty one means that no name had been read.
std::vector<Definition> Symbols::define(std::string_view body, std::string* symbol) {
    std::vector<Definition> defs;
    for (const auto& [start, part] : split_definitions(body)) {
        std::size_t lead = 0;
        const std::string_view d = trim(part, &lead);
        if (symbol) symbol->clear();
        const std::size_t eq = d.find('=');
        if (eq == std::string_view::npos)
            throw ExprError(d.empty() ? "EMPTY DEFINITION" : "NO \"=\" IN \"" + upper(d) + "\"",
                            static_cast<int>(start + lead));
        Definition def;
        def.name = upper(trim(d.substr(0, eq)));
        if (symbol) *symbol = def.name;
        if (!valid_name(def.name))
            throw ExprError("INVALID SYMBOL NAME \"" + def.name + "\"", static_cast<int>(start + lead));
        std::size_t exprLead = 0;
        def.text = std::string(trim(d.substr(eq + 1), &exprLead));
        // Counted from the start of the body: for " LEN = 0.47" it is 0 + 1 + 4 + 1 + 1 = 7, where
        // the 0 of 0.47 stands.
        def.offset = start + lead + eq + 1 + exprLead;
        // An override replaces the expression without evaluating it.
        if (const auto o = override_.find(def.name); o != override_.end()) {
            def.value = o->second;
            def.overridden = true;
            overrideUsed_[def.name] = true;
        } else {
            try {
                if (def.text.empty()) throw ExprError("NO EXPRESSION", -1);
                def.value = evaluate(def.text);
            } catch (const ExprError& e) {
                // Moves the position from the expression to the body: 3 in an expression at offset
                // 7 becomes 10. An error without a position points at the start of the expression.
                throw ExprError(e.what(), static_cast<int>(def.offset) + std::max(e.position, 0));
            }
        }
        // Must precede the store into value_, or no name would look new. A symbol defined again
        // keeps its first place in the order and takes the new value.
        if (!value_.count(def.name)) order_.push_back(def.name);
        value_[def.name] = def.value;
        defs.push_back(def);
    }
    return defs;
}

std::vector<std::pair<std::string, double>> Symbols::values() const {
    std::vector<std::pair<std::string, double>> out;
    for (const auto& name : order_) out.emplace_back(name, value_.at(name));
    return out;
}

// Tells the full story only once the whole deck is read, since define() marks an override when it
// meets that name.
std::vector<std::string> Symbols::unused_overrides() const {
    std::vector<std::string> out;
    for (const auto& [name, used] : overrideUsed_)
        if (!used) out.push_back(name);
    return out;
}

std::string exact_number(double v) {
    char buf[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double.
    // It adds no terminating null, hence the end pointer below.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Puts values in place of expressions: "len=0.47, SP=0.2*LEN" with LEN at 0.5 becomes "LEN=0.5,
// SP=0.2*LEN". Keys of `values` must be upper case to be found; a part without "=" or with a name
// not listed is kept as written, trimmed.
std::string rewrite_definitions(std::string_view body, const std::map<std::string, double>& values) {
    std::string out;
    for (const auto& [start, part] : split_definitions(body)) {
        const std::string_view d = trim(part);
        const std::size_t eq = d.find('=');
        std::string def(d);
        if (eq != std::string_view::npos) {
            const std::string name = upper(trim(d.substr(0, eq)));
            if (const auto v = values.find(name); v != values.end()) def = name + "=" + exact_number(v->second);
        }
        if (!out.empty()) out += ", ";
        out += def;
    }
    return out;
}

}  // namespace zuv::deck
