// The report writer.
//
// Every line of the report is described by a layout in the Fortran-like
// notation the program's report is defined in, for example
//   "1X, I5, 3F9.4, F9.5, 1X, 1P, 3E12.4, 0P, F9.3".
// `put(layout, values...)` starts a new line, formats the values by the
// layout and ends the line(s).  A layout text is parsed once and cached
// (keyed by the text), so hot report loops pay only for formatting.
//
// Values may be any integer, float or double, text (std::string, string_view,
// const char*, char), std::complex<double> (two reals: real, imaginary), or a
// std::vector / std::span of any of these (flattened in order).
//
// Rules (those the notation leaves open follow the usual Fortran run-time
// conventions): nX blanks; quoted text verbatim; Iw right-justified; Fw.d
// fixed point, "0." is written as "0." only when it fits, otherwise ".";
// Ew.d as 0.dddE+ee, after 1P as d.dddE+ee, three-digit exponents drop the
// "E"; Aw pads short text on the right and keeps the first w characters of
// long text; n(...) groups; / ends the line; when values remain after the
// layout is exhausted a new line starts at the last top-level group (the
// reversion point); a value too wide for its field is shown as w asterisks.
// Output stops at the first data descriptor that has no value left.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

namespace zuv {

// One formatted value: integer, real or text.
using FmtValue = std::variant<long long, double, std::string>;

namespace fmtdetail {
struct Layout;  // the parsed form of a layout text

template <class T>
void append(std::vector<FmtValue>& out, const T& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
        out.emplace_back(static_cast<long long>(v));
    } else if constexpr (std::is_same_v<D, char>) {
        out.emplace_back(std::string(1, v));
    } else if constexpr (std::is_integral_v<D>) {
        out.emplace_back(static_cast<long long>(v));
    } else if constexpr (std::is_floating_point_v<D>) {
        out.emplace_back(static_cast<double>(v));
    } else if constexpr (std::is_same_v<D, std::complex<double>> ||
                         std::is_same_v<D, std::complex<float>>) {
        out.emplace_back(static_cast<double>(v.real()));
        out.emplace_back(static_cast<double>(v.imag()));
    } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
        out.emplace_back(std::string(std::string_view(v)));
    } else if constexpr (std::is_same_v<D, FmtValue>) {
        out.push_back(v);
    } else {
        for (const auto& e : v) append(out, e);  // vectors, spans, arrays
    }
}
}  // namespace fmtdetail

// Formats values by a layout into text (each output line ends with '\n').
class Formatter {
public:
    Formatter();
    ~Formatter();
    Formatter(const Formatter&) = delete;
    Formatter& operator=(const Formatter&) = delete;

    std::string format(std::string_view layout, std::span<const FmtValue> values);

private:
    const fmtdetail::Layout& parsed(std::string_view layout);
    std::unordered_map<std::string, std::unique_ptr<fmtdetail::Layout>> cache_;
};

// Writes formatted lines to a stream it does not own (the stream must outlive
// the writer).
class Report {
public:
    explicit Report(std::ostream& os) : os_(&os) {}

    template <class... V>
    void put(std::string_view layout, const V&... values) {
        std::vector<FmtValue> vals;
        vals.reserve(sizeof...(V));
        (fmtdetail::append(vals, values), ...);
        put_values(layout, vals);
    }
    void put_values(std::string_view layout, std::span<const FmtValue> values);
    // Plain text line (no layout), used for verbatim texts such as card images.
    void line(std::string_view text);
    void flush();
    std::ostream& stream() { return *os_; }

private:
    std::ostream* os_;
    Formatter fmt_;
};

}  // namespace zuv
