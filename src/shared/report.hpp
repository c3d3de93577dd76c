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
// conventions, as gfortran applies them): nX blanks (blanks that nothing
// follows on the line are not written); quoted text verbatim (double or
// single quotes, a doubled quote stands for one); Iw right-justified; Fw.d
// fixed point, the "0" before the point only when it fits (with d = 0 it is
// required); Ew.d as 0.dddE+ee, after 1P as d.dddE+ee, three-digit exponents
// drop the "E"; a scale factor kP also multiplies F output by 10**k and stays
// in force to the end of the layout, across reversion; a negative value that
// rounds to zero keeps its sign; NaN and infinities print as "NaN", "Inf",
// "Infinity"; Aw pads short text on the right and keeps the first w
// characters of long text, plain A writes the text as it is; n(...) groups
// (nested); / ends the line; ':' ends the output when no value is left; when
// values remain after the layout is exhausted a new line starts at the last
// top-level group (the reversion point); a value too wide for its field is
// shown as w asterisks.  Output stops at the first data descriptor that has
// no value left.  A value of the wrong kind is converted rather than
// rejected: an integer given to F or E is written as a real, a real given to
// I is rounded to the nearest integer, a number given to A is written as its
// shortest decimal text; a text given to I, F or E fills the field with
// asterisks.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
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
// A malformed layout text is a programming error: std::invalid_argument.
class Formatter {
public:
    Formatter();
    ~Formatter();
    Formatter(const Formatter&) = delete;
    Formatter& operator=(const Formatter&) = delete;
    Formatter(Formatter&&) noexcept;
    Formatter& operator=(Formatter&&) noexcept;

    std::string format(std::string_view layout, std::span<const FmtValue> values);
    // Appends the formatted lines to `out` (no temporary string).
    void format_to(std::string& out, std::string_view layout, std::span<const FmtValue> values);

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    const fmtdetail::Layout& parsed(std::string_view layout);
    std::unordered_map<std::string, std::unique_ptr<fmtdetail::Layout>, TextHash, std::equal_to<>> cache_;
    const fmtdetail::Layout* last_ = nullptr;  // the layout of the previous call
    std::string_view lastText_;                // its key (owned by cache_)
};

// Writes formatted lines to a stream it does not own (the stream must outlive
// the writer).
class Report {
public:
    explicit Report(std::ostream& os) : os_(&os) {}

    // While a Silence lives, the writer writes nothing: a side computation
    // (one that re-runs a reporting routine for its numbers only) leaves
    // the report as it was.
    class Silence {
    public:
        explicit Silence(Report& r) : r_(r), was_(r.silent_) { r.silent_ = true; }
        ~Silence() { r_.silent_ = was_; }
        Silence(const Silence&) = delete;
        Silence& operator=(const Silence&) = delete;

    private:
        Report& r_;
        bool was_;
    };

    template <class... V>
    void put(std::string_view layout, const V&... values) {
        if (silent_) return;
        vals_.clear();  // reused from line to line: no allocation in report loops
        (fmtdetail::append(vals_, values), ...);
        put_values(layout, vals_);
    }
    void put_values(std::string_view layout, std::span<const FmtValue> values);
    // Plain text line (no layout), used for verbatim texts such as card images.
    void line(std::string_view text);
    // Every write is checked: when the stream has failed (a full disk, a
    // file-size limit), the writer throws WriteFailed, so a cut report never
    // ends as a normal run.  flush() pushes the buffered text to the file
    // and checks that too.
    void flush();
    std::ostream& stream() { return *os_; }
    // Writes the text that another writer produced (whole lines), as if its
    // lines had been written here: the line count and the last line follow.
    void splice(std::string_view text, const Report& from);
    // The same for text written by a report elsewhere (another process):
    // its number of text lines, the last of them, its non-finite values.
    void splice(std::string_view text, long long lines, const std::string& last, long long nonfinite);

    // The last line with any text that was written, without its leading and
    // trailing blanks, and the number of such lines so far: a fatal
    // condition names its reason on the console from the message it has
    // just written to the report.
    const std::string& last_text() const { return lastText_; }
    long long text_lines() const { return textLines_; }
    // How many values written so far were not finite numbers (NaN or an
    // infinity): a result that reaches the report so is no result, and the
    // driver stops the run on it.
    long long nonfinite_values() const { return nonfinite_; }

    // The most bytes the report may take (0: no limit).  A report that
    // passes it has run away (a request far beyond what anyone reads, an
    // output that does not end): the writer ends it with one last line that
    // says so and throws Fatal with the write-failure status, as a file-size
    // limit would, before the disk or the memory fills.
    void limit(unsigned long long bytes) { limit_ = bytes; }
    unsigned long long limit() const { return limit_; }
    unsigned long long bytes() const { return bytes_; }

private:
    void note_text(std::string_view lines);
    void check() const;
    void count(std::size_t n);

    std::ostream* os_;
    bool silent_ = false;
    std::string lastText_;
    long long textLines_ = 0;
    long long nonfinite_ = 0;
    unsigned long long limit_ = 0, bytes_ = 0;
    Formatter fmt_;
    std::vector<FmtValue> vals_;  // values of the line being written
    std::string buf_;             // text of the line being written
};

}  // namespace zuv
