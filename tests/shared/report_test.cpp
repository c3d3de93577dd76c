// The report writer against the Fortran edit-descriptor rules.
//
// Each case is a layout, its values and the exact text expected, line ends
// included.  The numeric texts are what a Fortran run-time (gfortran) writes
// for the same edit descriptors; the text (A) cases follow this program's own
// rule that a short text is padded on the right.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "shared/exit_status.hpp"
#include "shared/fatal.hpp"
#include "shared/report.hpp"

namespace {

using zuv::FmtValue;

// Each of these three helpers fixes the kind of a value by its parameter type. INT_MIN widens to
// long long here, so the row for the most negative integer still passes an integer.
FmtValue I(long long v) { return FmtValue{v}; }
// Taking a double turns a bare integer literal into a real: R(1) feeds E10.3 a real 1.0, where
// I(1) would test the conversion from an integer as well.
FmtValue R(double v) { return FmtValue{v}; }
// The characters are copied into a std::string first, so the value holds text, not a pointer.
FmtValue T(const char* s) { return FmtValue{std::string(s)}; }

// Used with both signs, because the sign decides which spelling fits: Infinity fills F8.3 exactly,
// while -Infinity needs nine columns, so F8.3 shows -Inf and F9.3 the long form. With fewer
// columns than the short form needs, the field becomes asterisks.
constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN is right-justified in a real field, but an integer field has no number to show for it and is
// filled with asterisks.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One row of the table. The members are filled by position, so their order must match the braces
// in the rows.
struct Case {
    // Becomes the last part of the test name, so it must be unique in the table and hold only
    // letters, digits and underscores; googletest rejects other names.
    const char* name;
    // Written without outer parentheses. A scale factor stays in force until the next one: in
    // "1PE12.4, 1P2E10.2, F8.3" the last field still has 1P, so 4.5 prints as 45.000.
    const char* layout;
    // The count need not match the layout. With too few values, output stops at the first
    // descriptor left without one, so "I5, F8.3" with only 7 writes just the first field. With
    // values left over, a new line starts and the layout is reused from its last outer group,
    // repeat count included, or from the beginning if it has no group.
    std::vector<FmtValue> values;
    // Includes the newline that ends the last line, so a trailing slash gives two: one from the
    // slash and one for the empty line it began.
    const char* expected;
};

// Found by googletest through the namespace of Case, so it must stay beside it. Without it a
// failure message would show the parameter in a generic form instead of the row name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Both ends are included, so ints(1, 5) gives five values; the layout "1X, I3, 1X, I3" takes two
// on each line and needs three lines for them.
std::vector<FmtValue> ints(int from, int to) {
    std::vector<FmtValue> v;
    for (int i = from; i <= to; ++i) v.push_back(I(i));
    return v;
}

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<Case>& cases() {
    // The digits under a scale factor are the least obvious part. For 0.000123456789, 2P with
    // E12.5 puts two digits before the point and four after it, and lowers the exponent to match:
    // 12.3457E-05. With -1P one zero follows the point and four significant digits remain:
    // 0.01235E-02. With F the scale changes the value shown instead, so 1.2345 under -1P prints as
    // 0.123.
    static const std::vector<Case> c = {
        // ---- F: rounding at the last digit (on the binary value; exact halves to even)
        {"F_round_down_binary", "F8.3", {R(1.2345)}, "   1.234\n"},
        {"F_round_up_binary", "F8.3", {R(1.2355)}, "   1.236\n"},
        {"F_tie_to_even_down", "F5.2", {R(0.125)}, " 0.12\n"},
        {"F_tie_to_even_up", "F5.2", {R(0.375)}, " 0.38\n"},
        {"F_carry_new_digit", "F6.2", {R(99.995)}, "100.00\n"},
        {"F_carry_negative", "F7.2", {R(-179.995)}, "-180.00\n"},
        {"F_round_to_one", "F4.2", {R(0.999)}, "1.00\n"},
        // ---- F: negative values, values rounding to zero, the optional zero
        {"F_negative_to_zero_keeps_sign", "F8.3", {R(-0.0004)}, "  -0.000\n"},
        {"F_negative_zero", "F8.3", {R(-0.0)}, "  -0.000\n"},
        {"F_zero", "F8.3", {R(0.0)}, "   0.000\n"},
        {"F_zero_fits", "F5.3", {R(0.5)}, "0.500\n"},
        {"F_zero_dropped", "F4.3", {R(0.5)}, ".500\n"},
        {"F_zero_dropped_negative", "F5.3", {R(-0.5)}, "-.500\n"},
        {"F_negative_to_zero_narrow", "F4.2", {R(-0.001)}, "-.00\n"},
        {"F_no_decimals", "F5.0", {R(3.0)}, "   3.\n"},
        {"F_no_decimals_zero", "F3.0", {R(0.4)}, " 0.\n"},
        {"F_no_decimals_negative_zero", "F3.0", {R(-0.4)}, "-0.\n"},
        {"F_scaled_by_1P", "1P, F8.3", {R(-0.0004)}, "  -0.004\n"},
        {"F_scaled_by_minus_1P", "-1P, F10.3", {R(1.2345)}, "     0.123\n"},
        {"F_nan", "F8.3", {R(kNaN)}, "     NaN\n"},
        {"F_inf", "F8.3", {R(kInf)}, "Infinity\n"},
        {"F_minus_inf_short", "F8.3", {R(-kInf)}, "    -Inf\n"},
        {"F_minus_inf_long", "F9.3", {R(-kInf)}, "-Infinity\n"},
        // ---- asterisks, every numeric descriptor
        {"F_too_wide", "F6.2", {R(999.995)}, "******\n"},
        {"F_too_wide_negative", "F6.2", {R(-99.995)}, "******\n"},
        {"F_huge", "F8.3", {R(1e300)}, "********\n"},
        {"F_no_room_for_sign", "F4.3", {R(-0.5)}, "****\n"},
        {"F_no_room_for_zero", "F2.0", {R(-0.4)}, "**\n"},
        {"F_sign_rounded_zero_narrow", "F3.2", {R(-0.001)}, "***\n"},
        {"F_inf_narrow", "F2.1", {R(kInf)}, "**\n"},
        {"F_minus_inf_narrow", "F3.1", {R(-kInf)}, "***\n"},
        {"I_too_wide_negative", "I2", {I(-12)}, "**\n"},
        {"I_too_wide", "I1", {I(10)}, "*\n"},
        {"E_too_wide_1P", "1P, E10.4", {R(-1.2345678)}, "**********\n"},
        {"E_too_wide", "E9.4", {R(-1.23456)}, "*********\n"},
        // ---- E: forms, optional zero, carries
        {"E_basic", "E11.4", {R(1.23456)}, " 0.1235E+01\n"},
        {"E_zero_fits", "E10.4", {R(1.23456)}, "0.1235E+01\n"},
        {"E_zero_dropped", "E9.4", {R(1.23456)}, ".1235E+01\n"},
        {"E_zero_dropped_negative", "E10.4", {R(-1.23456)}, "-.1235E+01\n"},
        {"E_negative", "E12.5", {R(-1.0 / 3.0)}, "-0.33333E+00\n"},
        {"E_carry", "E11.4", {R(9.99995)}, " 0.1000E+02\n"},
        {"E_carry_1P", "1P, E11.4", {R(9.99995)}, " 1.0000E+01\n"},
        {"E_no_carry", "E11.4", {R(9.9995)}, " 0.9999E+01\n"},
        {"E_carry_below_one", "E11.4", {R(0.99995)}, " 0.1000E+01\n"},
        {"E_carry_power", "E11.4", {R(99999.5)}, " 0.1000E+06\n"},
        {"E_1P", "1P, E12.4", {R(-1.2345678)}, " -1.2346E+00\n"},
        {"E_2P", "2P, E12.5", {R(0.000123456789)}, " 12.3457E-05\n"},
        {"E_minus_1P", "-1P, E12.5", {R(0.000123456789)}, " 0.01235E-02\n"},
        {"E_zero", "E11.4", {R(0.0)}, " 0.0000E+00\n"},
        {"E_negative_zero_1P", "1P, E11.4", {R(-0.0)}, "-0.0000E+00\n"},
        {"E_negative_zero_narrow", "E10.4", {R(-0.0)}, "-.0000E+00\n"},
        {"E_nan", "E11.4", {R(kNaN)}, "        NaN\n"},
        {"E_minus_inf", "E11.4", {R(-kInf)}, "  -Infinity\n"},
        // ---- exponents: tiny and huge, three digits drop the letter
        {"E_exp_99", "E11.4", {R(1.234e-99)}, " 0.1234E-98\n"},
        {"E_exp_100", "E11.4", {R(1.234e99)}, " 0.1234+100\n"},
        {"E_exp_101", "E11.4", {R(1.234e100)}, " 0.1234+101\n"},
        {"E_exp_minus_100_1P", "1P, E11.4", {R(1.234e-100)}, " 1.2340-100\n"},
        {"E_exp_99_1P", "1P, E11.4", {R(1.234e99)}, " 1.2340E+99\n"},
        {"E_largest", "1P, E11.4", {R(1.7976931348623157e308)}, " 1.7977+308\n"},
        {"E_smallest_subnormal", "E11.4", {R(4.9406564584124654e-324)}, " 0.4941-323\n"},
        // ---- I
        {"I_negative", "I5", {I(-12)}, "  -12\n"},
        {"I_zero", "I1", {I(0)}, "0\n"},
        {"I_most_negative", "I11", {I(INT_MIN)}, "-2147483648\n"},
        // ---- values of another kind are converted
        {"I_given_real_rounds", "I5", {R(2.6)}, "    3\n"},
        {"I_given_nan", "I3", {R(kNaN)}, "***\n"},
        {"F_given_integer", "F6.2", {I(3)}, "  3.00\n"},
        {"E_given_integer", "E11.4", {I(12)}, " 0.1200E+02\n"},
        {"I_given_text", "I5", {T("x")}, "*****\n"},
        {"A_given_integer", "A4", {I(42)}, "42  \n"},
        // ---- A: short text padded on the right, long text cut, plain A as is
        {"A_cut", "A3", {T("abcdef")}, "abc\n"},
        {"A_pad_right", "\"[\", A5, \"]\"", {T("ab")}, "[ab   ]\n"},
        {"A_plain", "\"[\", A, \"]\"", {T("abc")}, "[abc]\n"},
        {"A_repeat", "3A, \"|\", 2A3", {T("ab"), T("c"), T("de"), T("x"), T("yyyy")}, "abcde|x  yyy\n"},
        {"A_card_image", "A2, 19A4", {T("CM"), T(" A DIPOLE")}, "CM A D\n"},
        // ---- blanks and texts
        {"X_then_text", "A, 5X, \"x\"", {T("abc")}, "abc     x\n"},
        {"X_trailing_not_written", "A, 5X", {T("abc")}, "abc\n"},
        {"quotes_both_kinds", "1X, 'it''s', \" ok\", ' a\"b'", {}, " it's ok a\"b\n"},
        {"text_with_brackets_and_commas", "6X, \"(ON\", \"E,ONE)\"", {}, "      (ONE,ONE)\n"},
        // ---- slashes
        {"slashes_leading", "/, /, 1X, \"x\"", {}, "\n\n x\n"},
        {"slashes_inner", "\"x\", /, /, \"y\"", {}, "x\n\ny\n"},
        {"slash_trailing", "\" STRUCTURE HAS\", I2, \" PLANES OF SYMMETRY\", /", {I(3)},
         " STRUCTURE HAS 3 PLANES OF SYMMETRY\n\n"},
        {"slash_alone", "/", {}, "\n\n"},
        {"slash_repeat_no_comma", "1X, 2I3, 3/1X, 2I3", {I(1), I(2), I(3), I(4)}, "   1  2\n\n\n   3  4\n"},
        // ---- the end of the values
        {"stop_at_descriptor", "1X, I3, 2X, \"a\", I3, \"b\", I3, \"c\"", {I(1), I(2)}, "   1  a  2b\n"},
        {"stop_no_values", "1X, I3, 2X, \"a\"", {}, "\n"},
        {"stop_colon", "1X, I3, \"a\", :, \"b\", I3", {I(1)}, "   1a\n"},
        {"stop_before_second", "I5, F8.3", {I(7)}, "    7\n"},
        // ---- reversion
        {"reversion_no_group", "1X, I3, 1X, I3", ints(1, 5), "   1   2\n   3   4\n   5\n"},
        {"reversion_to_group", "1X, I3, 2(1X, I2, \"|\"), I3, \" end\"", ints(1, 10),
         "   1  2|  3|  4 end\n  5|  6|  7 end\n  8|  9| 10 end\n"},
        {"reversion_nested", "1X, I2, 2(1X, 2(I2, \"+\"), \"|\")", ints(1, 12),
         "  1  2+ 3+|  4+ 5+|\n  6+ 7+|  8+ 9+|\n 10+11+| 12+\n"},
        {"reversion_after_slash", "1X, I2, 3I3, /, 1(4X, 3I3)", ints(1, 10),
         "  1  2  3  4\n      5  6  7\n      8  9 10\n"},
        {"reversion_exact_fill_leaves_line", "1X, I2, 3I3, /, 1(4X, 3I3)", ints(1, 4), "  1  2  3  4\n\n"},
        {"reversion_keeps_scale", "1X, 1P, E10.3, 2(0P, F6.2, 1X), 1P, E10.3",
         {R(1), R(2), R(3), R(4), R(5), R(6), R(7)},
         "  1.000E+00  2.00   3.00  4.000E+00\n  5.00   6.00  7.000E+00\n"},
        {"scale_runs_into_descriptor", "1PE12.4, 1P2E10.2, F8.3", {R(1.5), R(2.5), R(3.5), R(4.5)},
         "  1.5000E+00  2.50E+00  3.50E+00  45.000\n"},
        {"timing_line", "/, /, /, 32X, \"- - - MATRIX TIMING - - -\", /, /, 24X, \"FILL=\", F9.3, "
                        "\" SEC.,  FACTOR=\", F9.3, \" SEC.\"",
         {R(1.25), R(1234567.0)},
         "\n\n\n                                - - - MATRIX TIMING - - -\n\n"
         "                        FILL=    1.250 SEC.,  FACTOR=********* SEC.\n"},
    };
    return c;
}

// Empty because the rows need no shared set-up; it only ties the parameter type to the test suite.
class ReportLayout : public ::testing::TestWithParam<Case> {};

TEST_P(ReportLayout, WritesExpectedText) {
    const Case& c = GetParam();
    // A new formatter for each row, so neither a parsed layout nor a scale factor from one row can
    // affect another.
    zuv::Formatter f;
    // The layout is added to the message because the row name alone does not show which
    // descriptors were in play.
    EXPECT_EQ(f.format(c.layout, c.values), c.expected) << "layout: " << c.layout;
}

// The last argument names each test after its row instead of its index, so a single case can be
// picked with a filter and keeps its name when rows are inserted.
INSTANTIATE_TEST_SUITE_P(Cases, ReportLayout, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The parsed form is cached by the text: a different text in the same
// storage must not be taken for the previous one.
TEST(Report, CacheIsKeyedByText) {
    std::ostringstream os;
    zuv::Report r(os);
    std::string layout = "I3";
    r.put(layout, 1);
    // The new text has the same length as the old one and normally reuses the same storage, so a
    // cache that compared address or length would still write three columns here.
    layout = "I4";
    r.put(layout, 1);
    // The earlier text returns from a different address, and must again give three columns after
    // I4 was used.
    r.put("I3", 2);
    r.put(layout, 2);
    EXPECT_EQ(os.str(), "  1\n   1\n  2\n   2\n");
}

// Every put and every line starts a line of its own; the value kinds of the
// put interface (complex, vectors, chars) are flattened in order.
TEST(Report, PutAndLineOnTheirOwnLines) {
    std::ostringstream os;
    zuv::Report r(os);
    // The complex number supplies two reals for 2F6.2 and the vector two integers for 2I3, so two
    // arguments fill four fields.
    r.put("1X, 2F6.2, 2I3", std::complex<double>(1.5, -2.0), std::vector<int>{7, 8});
    r.line(" ***** TEXT");
    // The char must arrive as text: as a number it would print its character code instead of x.
    r.put("A, A", 'x', std::string("yz"));
    // A bool counts as an integer, so true fills I3 with 1, and the float is taken as a real.
    r.put("I3, F6.2", true, 2.0f);
    EXPECT_EQ(os.str(), "   1.50 -2.00  7  8\n ***** TEXT\nxyz\n  1  2.00\n");
}

TEST(Report, MalformedLayoutsAreRejected) {
    zuv::Formatter f;
    // A single value is enough, since the whole layout must be checked and not just the part the
    // values reach: in "I5 I5" the missing comma lies after the descriptor that uses up the value.
    const std::vector<FmtValue> v{I(1)};
    // In order: missing decimals twice, a missing width, a parenthesis unbalanced either way, an
    // unknown letter, an unclosed text, a missing comma, a negative repeat count, a repeat count
    // on a text, and a zero repeat count. A minus sign is accepted before P, and a count before a
    // slash, as the table above shows.
    for (const char* bad : {"F8", "E12", "I", "(I5", "I5)", "Q3", "\"abc", "I5 I5", "-2I5", "3\"x\"", "0I5"})
        EXPECT_THROW(f.format(bad, v), std::invalid_argument) << bad;
}

}  // namespace

namespace {

// A report that passes its size limit ends with one line that says so and a
// stop with the write-failure status; up to the limit, and without one,
// nothing changes.  Lines written through every path (layouts, plain
// lines, text spliced from another writer) count.
TEST(Report, SizeLimitStopsARunawayReportWithALastLine) {
    struct Case {
        const char* what;
        unsigned long long limit;
        int lines;     // lines of 10 characters written
        bool stops;
    };
    for (const Case& c : {Case{"no limit", 0, 1000, false}, Case{"well within", 100000, 1000, false},
                          Case{"exactly at it", 11000, 1000, false}, Case{"one line past it", 10999, 1000, true},
                          Case{"far past it", 500, 1000, true}}) {
        std::ostringstream out;
        zuv::Report rpt(out);
        rpt.limit(c.limit);
        int written = 0;
        try {
            for (; written < c.lines; ++written) {
                if (written % 3 == 0) rpt.put(R"("0123456789")");
                else if (written % 3 == 1) rpt.line("0123456789");
                else rpt.splice("0123456789\n", 1, "0123456789", 0);
            }
            EXPECT_FALSE(c.stops) << c.what;
        } catch (const zuv::Fatal& f) {
            EXPECT_TRUE(c.stops) << c.what;
            EXPECT_EQ(f.status(), zuv::kExitWrite) << c.what;
            EXPECT_NE(rpt.last_text().find("SIZE LIMIT OF " + std::to_string(c.limit) + " BYTES"), std::string::npos)
                << c.what << rpt.last_text();
            // the stop comes at the first line past the limit
            EXPECT_EQ(static_cast<unsigned long long>(written) * 11, c.limit / 11 * 11) << c.what;
        }
        if (!c.stops) {
            EXPECT_EQ(out.str().size(), 11u * c.lines) << c.what;
        }
    }
}

}  // namespace
