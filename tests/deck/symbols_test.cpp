// Expressions of deck fields: operators, functions, earlier symbols, and the
// faults that must stop a deck instead of running it with a wrong value.
#include "deck/symbols.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace {

using zuv::deck::ExprError;
using zuv::deck::Symbols;

struct ValueCase {
    const char* expr;
    double expected;
};

TEST(Symbols, OperatorsFunctionsAndEarlierSymbols) {
    Symbols s;
    // Definitions in one body build on those to their left: WL is about 21.113, LEN about 10.134
    // and HALF about 5.067, so HALF is 0.24*WL and MAX(HALF, 1) picks HALF.
    s.define("WL=299.8/14.2, LEN=0.48*WL, HALF=LEN/2");
    const double wl = 299.8 / 14.2;
    const ValueCase cases[] = {
        {"2+3*4", 14.0},         {"(2+3)*4", 20.0},      {"2^3^2", 512.0},  // ^ groups to the right
        {"-2^2", -4.0},          {"8/2/2", 2.0},          {"1-2-3", -4.0},
        {"SIN(PI/6)", 0.5},      {"cos(0)", 1.0},         {"TAN(PI/4)", 1.0},
        {"ATAN2(1,1)", M_PI / 4}, {"ATAN(1)", M_PI / 4},  {"SQRT(16)", 4.0},
        {"EXP(LOG(3))", 3.0},    {"LOG10(1000)", 3.0},    {"ABS(-2.5)", 2.5},
        {"MIN(3,1,2)", 1.0},     {"MAX(3,1,2)", 3.0},     {"5E-1", 0.5},
        {"half", 0.24 * wl},     {"Len-2*HALF", 0.0},     {"MAX(HALF, 1)+0", 0.24 * wl},
    };
    // The tolerance is relative above 1 (5.12e-10 for 512) and a flat 1e-12 below it; a purely
    // relative one would demand an exact zero from Len-2*HALF.
    for (const auto& c : cases) EXPECT_NEAR(s.evaluate(c.expr), c.expected, 1e-12 * std::max(1.0, std::abs(c.expected))) << c.expr;
    // The list keeps the order of definition, not alphabetical order, which would put HALF first.
    const auto v = s.values();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].first, "WL");
    EXPECT_EQ(v[2].first, "HALF");
}

struct ErrorCase {
    const char* body;   // an SY body
    const char* reason; // part of the reason
    int position;       // where it is reported (0-based in the body)
};

TEST(Symbols, FaultsNameTheReasonAndPlace) {
    const ErrorCase cases[] = {
        {"A=1, B=A+C", "UNDEFINED SYMBOL C", 9},
        {"A=1/(2-2)", "DIVISION BY ZERO", 2},
        {"A=SQRT(-1)", "NOT A FINITE NUMBER", 2},
        {"A=LOG(0)", "NOT A FINITE NUMBER", 2},
        {"A=10^400", "NOT A FINITE NUMBER", 2},
        {"A=2*(3", "MISSING PARENTHESIS", 6},
        {"A=", "NO EXPRESSION", 2},
        {"A 1", "NO \"=\"", 0},
        {"2A=1", "INVALID SYMBOL NAME", 0},
        {"SIN=1", "INVALID SYMBOL NAME", 0},
        {"A=1,,B=2", "EMPTY DEFINITION", 4},
        {"A=ATAN2(1)", "TOO FEW ARGUMENTS", 2},
    };
    for (const auto& c : cases) {
        // A fresh table for each case keeps symbols defined before a fault, such as A in the first
        // body, out of the next one.
        Symbols s;
        try {
            s.define(c.body);
            ADD_FAILURE() << c.body << " was accepted";
        } catch (const ExprError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.body << ": " << e.what();
            // The position is a lower bound, with the body's length as the upper one. A fault at
            // the very end is thus pinned exactly: "A=2*(3" has six characters and must report 6.
            EXPECT_GE(e.position, c.position) << c.body;
            EXPECT_LE(e.position, static_cast<int>(std::string(c.body).size())) << c.body;
        }
    }
}

TEST(Symbols, AnErrorNamesTheSymbolBeingDefined) {
    Symbols s;
    std::string name;
    // Definitions take effect one by one: A is stored before B fails, and the failure does not
    // roll it back.
    EXPECT_THROW(s.define("A=1, B=A/0", &name), ExprError);
    EXPECT_EQ(name, "B");
    EXPECT_DOUBLE_EQ(s.evaluate("A"), 1.0);  // what came before stays defined
}

TEST(Symbols, OverridesReplaceTheDefinitionEverywhere) {
    Symbols s;
    // Override names match without regard to case: "len" applies to LEN, and "nowhere" is reported
    // back in upper case.
    s.set_overrides({{"len", 0.5}, {"nowhere", 1.0}});
    // The override is taken even where the written expression could not be evaluated.
    const auto defs = s.define("LEN=1/0, TWICE=2*LEN");
    EXPECT_TRUE(defs[0].overridden);
    // TWICE sees the override, 2*0.5 = 1, because later expressions read the replaced value.
    EXPECT_DOUBLE_EQ(s.evaluate("TWICE"), 1.0);
    // Defining LEN again does not displace the override.
    s.define("LEN=7");
    EXPECT_DOUBLE_EQ(s.evaluate("LEN"), 0.5);
    EXPECT_EQ(s.unused_overrides(), std::vector<std::string>{"NOWHERE"});
}

TEST(Symbols, RewrittenDefinitionsReproduceTheValuesExactly) {
    // The sum is 0.30000000000000004, which needs 17 significant digits; text rounded to 0.3 would
    // fail the exact comparison below.
    const double v = 0.1 + 0.2;  // not a short decimal
    const std::string body = zuv::deck::rewrite_definitions(" LEN = 0.47 , SP=MAX(0.2, LEN/3), K=3", {{"LEN", v}});
    EXPECT_EQ(body.substr(0, 4), "LEN=");
    // A definition without a new value keeps its text, and the comma inside MAX does not end it.
    EXPECT_NE(body.find("SP=MAX(0.2, LEN/3)"), std::string::npos);
    Symbols s;
    s.define(body);
    EXPECT_EQ(s.evaluate("LEN"), v);
    EXPECT_EQ(s.evaluate("K"), 3.0);
}

}  // namespace
