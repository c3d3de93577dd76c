// The report writer: layouts in the Fortran edit-descriptor notation.
//
// A layout text is parsed once into a flat list of nodes (texts, blanks,
// data descriptors, slashes, scale factors and group brackets, each group
// bracket knowing its partner), and cached by its text.  Writing a line is
// then a small interpreter over that list, the way a Fortran run-time walks a
// FORMAT: data descriptors take the next value, group ends loop back until
// their repeat count is spent, and when the layout runs out while values
// remain the line ends and the walk resumes at the reversion point, the last
// group that opened at the top level.
//
// Numbers are converted with std::to_chars at a given precision, which rounds
// the exact binary value (a tie, an exactly representable half, goes to the
// even digit), as gfortran's formatted output does; the digits go to stack
// buffers and are appended to one output string that the report reuses from
// line to line.
#include "shared/report.hpp"

#include "shared/exit_status.hpp"
#include "shared/fatal.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>
#include <cstdlib>
#include <stdexcept>

namespace zuv {

namespace fmtdetail {

struct Node {
    enum Kind : std::uint8_t { Text, Blank, Int, Fix, Exp, Alpha, Slash, Colon, Scale, Open, Close };
    Kind kind;
    int rep = 1;   // repeat count (data descriptors, groups, slashes)
    int w = 0;     // field width; blanks of nX; -1 for plain A
    int d = 0;     // digits after the point
    int aux = 0;   // Text: index into texts; Scale: k; Open: its Close; Close: its Open
};

struct Layout {
    std::vector<Node> nodes;
    std::vector<std::string> texts;
    int revert = 0;        // node where reversion resumes (Open of the last top-level group, or 0)
    bool hasData = false;  // whether any data descriptor exists
};

}  // namespace fmtdetail

namespace {

using fmtdetail::Layout;
using fmtdetail::Node;

constexpr int kMaxDepth = 32;   // nesting of groups
constexpr int kMaxWidth = 500;  // widest field a layout may ask for

[[noreturn]] void bad_layout(std::string_view text, std::size_t at, const char* why) {
    throw std::invalid_argument("report layout \"" + std::string(text) + "\" at column " +
                                std::to_string(at + 1) + ": " + why);
}

// ---------------------------------------------------------------- parsing

class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    std::unique_ptr<Layout> run() {
        lay_ = std::make_unique<Layout>();
        for (;;) {
            skip_separators();
            if (i_ >= s_.size()) break;
            const std::size_t start = i_;
            const Node n = descriptor(prefix(start), start);
            if (n.kind == Node::Int || n.kind == Node::Fix || n.kind == Node::Exp ||
                n.kind == Node::Alpha)
                lay_->hasData = true;
            lay_->nodes.push_back(n);
            require_separator_after(n.kind, start);
        }
        if (depth_ != 0) bad_layout(s_, s_.size(), "unbalanced '('");
        return std::move(lay_);
    }

private:
    // What stands before a descriptor: a sign (of a scale factor only) and
    // a repeat count; and the descriptor's letter, upper-cased.
    struct Prefix {
        int num = 1;
        bool haveNum = false;
        bool negative = false;
        char c = 0;
    };

    Prefix prefix(std::size_t start) {
        Prefix p;
        if (s_[i_] == '+' || s_[i_] == '-') {
            p.negative = s_[i_] == '-';
            ++i_;
            skip_blanks();
            if (!digit_here()) bad_layout(s_, start, "sign without a number");
        }
        if (digit_here()) {
            p.num = number();
            p.haveNum = true;
            skip_blanks();
        }
        if (i_ >= s_.size()) bad_layout(s_, start, "number without a descriptor");
        p.c = upper(s_[i_]);
        if (p.negative && p.c != 'P') bad_layout(s_, start, "a sign belongs only to a scale factor");
        if ((p.c == '"' || p.c == '\'') && p.haveNum) bad_layout(s_, start, "repeat count before a text");
        if (p.haveNum && p.num == 0 && p.c != 'P') bad_layout(s_, start, "zero repeat count");
        return p;
    }

    // The node of the descriptor at i_ (a group's brackets are linked to
    // each other as the closing one is read).
    Node descriptor(const Prefix& p, std::size_t start) {
        Node n{};
        n.rep = p.num;
        switch (p.c) {
            case '"':
            case '\'':
                n.kind = Node::Text;
                n.rep = 1;
                n.aux = static_cast<int>(lay_->texts.size());
                lay_->texts.push_back(quoted(p.c));
                break;
            case 'X':
                ++i_;
                n.kind = Node::Blank;
                n.w = p.num;
                n.rep = 1;
                break;
            case 'P':
                ++i_;
                if (!p.haveNum) bad_layout(s_, start, "P without a scale factor");
                if (p.num > kMaxWidth) bad_layout(s_, start, "scale factor out of range");
                n.kind = Node::Scale;
                n.aux = p.negative ? -p.num : p.num;
                n.rep = 1;
                break;
            case '/':
                ++i_;
                n.kind = Node::Slash;
                break;
            case ':':
                ++i_;
                n.kind = Node::Colon;
                n.rep = 1;
                break;
            case 'I':
                ++i_;
                n.kind = Node::Int;
                n.w = width(start);
                break;
            case 'F':
            case 'E':
                ++i_;
                n.kind = p.c == 'F' ? Node::Fix : Node::Exp;
                n.w = width(start);
                skip_blanks();
                if (i_ >= s_.size() || s_[i_] != '.') bad_layout(s_, start, "F and E need .d");
                ++i_;
                skip_blanks();
                if (!digit_here()) bad_layout(s_, start, "F and E need .d");
                n.d = number();
                if (n.d > kMaxWidth) bad_layout(s_, start, "too many digits");
                break;
            case 'A':
                ++i_;
                n.kind = Node::Alpha;
                skip_blanks();
                n.w = digit_here() ? width(start) : -1;
                break;
            case '(':
                ++i_;
                if (depth_ == kMaxDepth) bad_layout(s_, start, "groups nested too deeply");
                n.kind = Node::Open;
                open_[depth_++] = static_cast<int>(lay_->nodes.size());
                break;
            case ')': {
                ++i_;
                if (p.haveNum) bad_layout(s_, start, "number before ')'");
                if (depth_ == 0) bad_layout(s_, start, "unbalanced ')'");
                const int o = open_[--depth_];
                n.kind = Node::Close;
                n.rep = 1;
                n.aux = o;
                lay_->nodes[o].aux = static_cast<int>(lay_->nodes.size());
                if (depth_ == 0) lay_->revert = o;
                break;
            }
            default:
                bad_layout(s_, start, "unknown descriptor");
        }
        return n;
    }

    static char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
    bool digit_here() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }
    void skip_blanks() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    }
    void skip_separators() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == ',')) ++i_;
    }
    int number() {
        long v = 0;
        while (digit_here()) {
            v = v * 10 + (s_[i_++] - '0');
            if (v > 100000) bad_layout(s_, i_, "number too large");
        }
        return static_cast<int>(v);
    }
    int width(std::size_t start) {
        skip_blanks();
        if (!digit_here()) bad_layout(s_, start, "descriptor needs a width");
        const int w = number();
        if (w == 0 || w > kMaxWidth) bad_layout(s_, start, "width out of range");
        return w;
    }
    std::string quoted(char q) {
        const std::size_t start = i_++;
        std::string t;
        for (;;) {
            if (i_ >= s_.size()) bad_layout(s_, start, "unterminated text");
            if (s_[i_] == q) {
                if (i_ + 1 < s_.size() && s_[i_ + 1] == q) {  // doubled quote
                    t += q;
                    i_ += 2;
                    continue;
                }
                ++i_;
                return t;
            }
            t += s_[i_++];
        }
    }
    // Items are separated by commas; '/', ':' and the brackets separate by
    // themselves, and a scale factor may run straight into its descriptor
    // ("1PE12.4").
    void require_separator_after(Node::Kind k, std::size_t start) {
        skip_blanks();
        if (i_ >= s_.size()) return;
        const char c = s_[i_];
        if (c == ',' || c == '/' || c == ':' || c == ')') return;
        if (k == Node::Slash || k == Node::Colon || k == Node::Scale || k == Node::Open) return;
        bad_layout(s_, start, "missing comma");
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::unique_ptr<Layout> lay_;
    std::array<int, kMaxDepth> open_{};  // indices of the open groups
    int depth_ = 0;
};

// ------------------------------------------------------- number conversion

void stars(std::string& out, int w) { out.append(static_cast<std::size_t>(w), '*'); }

void right(std::string& out, int w, const char* text, std::size_t len) {
    out.append(static_cast<std::size_t>(w) - len, ' ');
    out.append(text, len);
}

// The blanks, the sign and the optional zero before the digits of a number
// whose text without that zero is `need` characters long.
void number_start(std::string& out, int w, int need, int lead, bool neg) {
    out.append(static_cast<std::size_t>(w - need - lead), ' ');
    if (neg) out += '-';
    if (lead) out += '0';
}

// NaN and infinities, the same for F and E.
void put_nonfinite(std::string& out, double x, int w) {
    if (std::isnan(x)) {
        if (w >= 3) return right(out, w, "NaN", 3);
    } else if (std::signbit(x)) {
        if (w >= 9) return right(out, w, "-Infinity", 9);
        if (w >= 4) return right(out, w, "-Inf", 4);
    } else {
        if (w >= 8) return right(out, w, "Infinity", 8);
        if (w >= 3) return right(out, w, "Inf", 3);
    }
    stars(out, w);
}

void put_int(std::string& out, long long v, int w) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    const std::size_t len = static_cast<std::size_t>(r.ptr - buf);
    if (len > static_cast<std::size_t>(w)) return stars(out, w);
    right(out, w, buf, len);
}

// Fw.d under scale factor k: the value times 10**k, d digits after the point.
void put_fixed(std::string& out, double x, int w, int d, int k) {
    if (!std::isfinite(x)) return put_nonfinite(out, x, w);
    if (d + 1 > w) return stars(out, w);  // not even the point and the decimals fit
    const bool neg = std::signbit(x);
    double a = std::fabs(x);
    // Far too large for the field: say so before converting hundreds of digits.
    if (a != 0.0 && std::log10(a) + k > w + 1) return stars(out, w);

    // digits of the scaled, rounded value without its point; `ip` = number of
    // digits before the point.  Rounding happens on the exact binary value at
    // the last printed place, so shifting the point afterwards is exact.
    char buf[2 * kMaxWidth + 64];
    int len;
    int places = d + k;
    if (places < 0) {  // rounding left of the point (negative scale beyond d)
        a *= std::pow(10.0, k);
        places = d;
        k = 0;
    }
    {
        const auto r = std::to_chars(buf, buf + sizeof buf - 1, a, std::chars_format::fixed, places);
        if (r.ec != std::errc()) return stars(out, w);
        *r.ptr = '\0';
        len = static_cast<int>(r.ptr - buf);
    }
    // "III.FFF" -> digits "IIIFFF" with ip = len(III) + k
    int ip = 0;
    while (buf[ip] != '.' && buf[ip] != '\0') ++ip;
    int nd = ip;
    if (buf[ip] == '.') {
        for (int j = ip + 1; j < len; ++j) buf[nd++] = buf[j];
    }
    ip += k;
    // leading zeros of the integer part are not written
    int first = 0;
    while (first < ip && first < nd - d && buf[first] == '0') ++first;
    // when k < 0 the point may move left of the first digit: pad with zeros
    char frac[kMaxWidth + 8];
    const char* digits = buf + first;
    int intLen = ip - first;  // digits before the point (0 = the value is below 1)
    if (intLen < 0) {
        // the point lies -intLen places before the first digit
        int z = -intLen;
        for (int j = 0; j < z && j < d; ++j) frac[j] = '0';
        for (int j = z; j < d; ++j) frac[j] = digits[j - z];
        digits = frac;
        intLen = 0;
    }
    const bool zeroInt = intLen == 0;
    const int body = intLen + 1 + d;  // without sign and optional zero
    const int need = body + (neg ? 1 : 0);
    int lead = 0;  // the optional "0" before the point
    if (zeroInt) {
        if (need + 1 <= w) lead = 1;
        else if (d == 0) return stars(out, w);  // "." alone is not a number
    }
    if (need + lead > w) return stars(out, w);
    number_start(out, w, need, lead, neg);
    out.append(digits, static_cast<std::size_t>(intLen));
    out += '.';
    out.append(digits + intLen, static_cast<std::size_t>(d));
}

// Ew.d under scale factor k: k <= 0 gives 0.[-k zeros][d+k digits]E+ee,
// k > 0 gives k digits, the point and d-k+1 digits.
void put_exp(std::string& out, double x, int w, int d, int k) {
    if (!std::isfinite(x)) return put_nonfinite(out, x, w);
    const int nd = k <= 0 ? d + k : d + 1;  // significant digits
    if (nd <= 0 || (k > 0 && k >= d + 2)) return stars(out, w);
    const bool neg = std::signbit(x);
    const double a = std::fabs(x);
    char mant[kMaxWidth + 16];
    int e = 0;  // exponent as printed
    if (a == 0.0) {
        for (int j = 0; j < nd; ++j) mant[j] = '0';
    } else {
        char buf[kMaxWidth + 32];
        const auto r = std::to_chars(buf, buf + sizeof buf - 1, a, std::chars_format::scientific, nd - 1);
        if (r.ec != std::errc()) return stars(out, w);
        *r.ptr = '\0';
        int m = 0;
        int j = 0;
        for (; buf[j] != 'e'; ++j)
            if (buf[j] != '.') mant[m++] = buf[j];
        const int e10 = std::atoi(buf + j + 1);  // value = d.ddd * 10**e10
        e = e10 + 1 - k;
    }
    // E+ee, or +eee without the letter when the exponent needs three digits
    char expo[4];
    const int ae = e < 0 ? -e : e;
    if (ae > 999) return stars(out, w);
    int elen = 0;
    if (ae <= 99) expo[elen++] = 'E';
    expo[elen++] = e < 0 ? '-' : '+';
    if (ae > 99) expo[elen++] = static_cast<char>('0' + ae / 100);
    expo[elen++] = static_cast<char>('0' + ae / 10 % 10);
    expo[elen++] = static_cast<char>('0' + ae % 10);

    const int before = k > 0 ? k : 0;           // digits before the point
    const int lz = k < 0 ? -k : 0;              // zeros after the point
    const int after = k > 0 ? nd - k : nd;      // mantissa digits after the point
    const int need = (neg ? 1 : 0) + before + 1 + lz + after + elen;
    int lead = 0;
    if (before == 0 && need + 1 <= w) lead = 1;  // optional "0" before the point
    if (need + lead > w) return stars(out, w);
    number_start(out, w, need, lead, neg);
    out.append(mant, static_cast<std::size_t>(before));
    out += '.';
    out.append(static_cast<std::size_t>(lz), '0');
    out.append(mant + before, static_cast<std::size_t>(after));
    out.append(expo, static_cast<std::size_t>(elen));
}

// Aw: the first w characters, a shorter text padded on the right; plain A
// (w < 0): the text as it is.
void put_text(std::string& out, std::string_view t, int w) {
    if (w < 0) {
        out.append(t);
        return;
    }
    const std::size_t ww = static_cast<std::size_t>(w);
    out.append(t.substr(0, ww));
    if (t.size() < ww) out.append(ww - t.size(), ' ');
}

// A number given to A: its shortest decimal text.
void put_alpha_number(std::string& out, const FmtValue& v, int w) {
    char buf[64];
    std::to_chars_result r;
    if (const auto* i = std::get_if<long long>(&v)) r = std::to_chars(buf, buf + sizeof buf, *i);
    else r = std::to_chars(buf, buf + sizeof buf, std::get<double>(v));
    put_text(out, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), w);
}

void put_value(std::string& out, const Node& n, const FmtValue& v, int scale) {
    switch (n.kind) {
        case Node::Int:
            if (const auto* i = std::get_if<long long>(&v)) return put_int(out, *i, n.w);
            if (const auto* r = std::get_if<double>(&v)) {
                // a real where an integer is expected: the nearest integer
                if (std::isfinite(*r) && std::fabs(*r) < 9.2e18) return put_int(out, std::llround(*r), n.w);
            }
            return stars(out, n.w);
        case Node::Fix:
        case Node::Exp: {
            double x;
            if (const auto* r = std::get_if<double>(&v)) x = *r;
            else if (const auto* i = std::get_if<long long>(&v)) x = static_cast<double>(*i);
            else return stars(out, n.w);
            if (n.kind == Node::Fix) put_fixed(out, x, n.w, n.d, scale);
            else put_exp(out, x, n.w, n.d, scale);
            return;
        }
        case Node::Alpha: {
            if (const auto* t = std::get_if<std::string>(&v)) return put_text(out, *t, n.w);
            return put_alpha_number(out, v, n.w);
        }
        default:
            return;
    }
}

// --------------------------------------------------------------- writing

void run_layout(std::string& out, const Layout& lay, std::span<const FmtValue> values) {
    struct Frame {
        int open;  // the group's Open node
        int left;  // passes still to make
    };
    std::array<Frame, kMaxDepth> stack{};
    int depth = 0;
    std::size_t vi = 0;
    int scale = 0;
    int pending = 0;  // blanks of nX not yet written (dropped at the end of a line)
    bool consumed = false;  // a value was taken since the start or the last reversion
    const int n = static_cast<int>(lay.nodes.size());
    int pc = 0;

    auto end_line = [&] {
        pending = 0;
        out += '\n';
    };
    auto flush_blanks = [&] {
        if (pending) out.append(static_cast<std::size_t>(pending), ' ');
        pending = 0;
    };

    for (;;) {
        if (pc == n) {
            // Reversion needs a data descriptor that takes a value, or it would loop forever.
            if (vi >= values.size() || !lay.hasData || !consumed) break;
            end_line();
            depth = 0;
            pc = lay.revert;
            consumed = false;
            continue;
        }
        const Node& nd = lay.nodes[static_cast<std::size_t>(pc)];
        switch (nd.kind) {
            case Node::Text:
                flush_blanks();
                out += lay.texts[static_cast<std::size_t>(nd.aux)];
                break;
            case Node::Blank:
                pending += nd.w;
                break;
            case Node::Slash:
                for (int r = 0; r < nd.rep; ++r) end_line();
                break;
            case Node::Colon:
                if (vi >= values.size()) goto done;
                break;
            case Node::Scale:
                scale = nd.aux;
                break;
            case Node::Open:
                stack[static_cast<std::size_t>(depth++)] = Frame{pc, nd.rep};
                break;
            case Node::Close: {
                Frame& f = stack[static_cast<std::size_t>(depth - 1)];
                if (--f.left > 0) {
                    pc = f.open + 1;
                    continue;
                }
                --depth;
                break;
            }
            default:  // a data descriptor
                for (int r = 0; r < nd.rep; ++r) {
                    if (vi >= values.size()) goto done;
                    flush_blanks();
                    put_value(out, nd, values[vi++], scale);
                    consumed = true;
                }
                break;
        }
        ++pc;
    }
done:
    end_line();
}

}  // namespace

// ---------------------------------------------------------------- Formatter

Formatter::Formatter() = default;
Formatter::~Formatter() = default;
Formatter::Formatter(Formatter&& o) noexcept
    : cache_(std::move(o.cache_)), last_(o.last_), lastText_(o.lastText_) {
    o.last_ = nullptr;
    o.lastText_ = {};
}
Formatter& Formatter::operator=(Formatter&& o) noexcept {
    if (this != &o) {
        cache_ = std::move(o.cache_);
        last_ = o.last_;
        lastText_ = o.lastText_;
        o.last_ = nullptr;
        o.lastText_ = {};
    }
    return *this;
}

const fmtdetail::Layout& Formatter::parsed(std::string_view layout) {
    if (last_ && layout == lastText_) return *last_;
    auto it = cache_.find(layout);
    if (it == cache_.end()) {
        auto lay = Parser(layout).run();
        it = cache_.emplace(std::string(layout), std::move(lay)).first;
    }
    last_ = it->second.get();
    lastText_ = it->first;
    return *last_;
}

void Formatter::format_to(std::string& out, std::string_view layout, std::span<const FmtValue> values) {
    run_layout(out, parsed(layout), values);
}

std::string Formatter::format(std::string_view layout, std::span<const FmtValue> values) {
    std::string out;
    format_to(out, layout, values);
    return out;
}

// ------------------------------------------------------------------- Report

void Report::note_text(std::string_view lines) {
    // the last line that holds more than blanks
    std::size_t end = lines.size();
    while (end > 0) {
        std::size_t start = lines.rfind('\n', end - 1);
        start = start == std::string_view::npos ? 0 : start + 1;
        const std::string_view l = lines.substr(start, end - start);
        const auto a = l.find_first_not_of(" \n");
        if (a != std::string_view::npos) {
            const auto b = l.find_last_not_of(" \n");
            lastText_.assign(l.substr(a, b - a + 1));
            ++textLines_;
            return;
        }
        if (start == 0) break;
        end = start - 1;
    }
}

void Report::check() const {
    if (!os_->good()) throw WriteFailed("THE REPORT");
}

void Report::count(std::size_t n) {
    bytes_ += n;
    if (limit_ == 0 || bytes_ <= limit_) return;
    const unsigned long long most = limit_;
    limit_ = 0;  // the last line itself is let through
    put(R"L(/, " ERROR - THE REPORT HAS PASSED ITS SIZE LIMIT OF ", A, " BYTES (--report-limit) - RUN STOPPED")L",
        std::to_string(most));
    throw Fatal(" ERROR - THE REPORT HAS PASSED ITS SIZE LIMIT (--report-limit) - RUN STOPPED",
                "THE REPORT HAS PASSED ITS SIZE LIMIT OF " + std::to_string(most) + " BYTES (--report-limit)",
                kExitWrite);
}

void Report::put_values(std::string_view layout, std::span<const FmtValue> values) {
    if (silent_) return;
    for (const FmtValue& v : values)
        if (const double* x = std::get_if<double>(&v); x != nullptr && !std::isfinite(*x)) ++nonfinite_;
    buf_.clear();
    fmt_.format_to(buf_, layout, values);
    os_->write(buf_.data(), static_cast<std::streamsize>(buf_.size()));
    note_text(buf_);
    check();
    count(buf_.size());
}

void Report::line(std::string_view text) {
    if (silent_) return;
    os_->write(text.data(), static_cast<std::streamsize>(text.size()));
    os_->put('\n');
    note_text(text);
    check();
    count(text.size() + 1);
}

void Report::splice(std::string_view text, const Report& from) {
    splice(text, from.textLines_, from.lastText_, from.nonfinite_);
}

void Report::splice(std::string_view text, long long lines, const std::string& last, long long nonfinite) {
    os_->write(text.data(), static_cast<std::streamsize>(text.size()));
    if (lines > 0) {
        textLines_ += lines;
        lastText_ = last;
    }
    nonfinite_ += nonfinite;
    check();
    count(text.size());
}

void Report::flush() {
    os_->flush();
    check();
}

}  // namespace zuv
