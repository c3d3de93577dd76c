// The card reader.
//
// A deck line is upper-cased; columns 1-2 are the mnemonic and the rest of
// the line, however long, is split into fields at blanks, tabs and commas
// (several in a row count as one, so no field is ever empty) up to a "!",
// which starts a comment.  A card used to be read to column 80 only, and a
// number that straddled that column lost its last characters without a word
// ("2.5E-3" became 2.5): now every column counts, and only the echo of the
// card in the report keeps to 80 columns.  The leading fields are integers, the others
// reals, converted strictly: an integer is an optional sign and digits (a
// trailing point is allowed and dropped) that fits in 32 bits; a real is an
// optional sign, digits with at most one point, and an optional exponent of
// "E", an optional sign and digits.  A real written without a point gets one
// before its exponent or at its end ("50" and "5E1" both read as 50.0).
// Anything else, a "D" exponent, a lone sign, "1.5E", an exponent
// that overflows a double, is an invalid number, reported with the card
// text, and the run ends: a deck is never read with a guessed value.
//
// A field is converted whole, whatever its length: decks written by scripts
// carry numbers with all seventeen digits of a double (and more), and cutting
// them to a short work buffer would change their value silently.  Decks edited on Windows end their lines with CR LF; the CR is
// not part of the card.
#include "deck/cards.hpp"

#include <algorithm>
#include <vector>
#include <charconv>
#include <climits>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "shared/fatal.hpp"

namespace zuv::deck {

namespace {

constexpr std::size_t kColumns = 80;  // the echo of a card
constexpr int kTracked = 12;          // fields whose columns are kept

bool separator(char c) { return c == ' ' || c == ',' || c == '\t'; }

// Free-form integer: optional sign and digits, within 32 bits.
bool read_int(std::string_view f, int& v) {
    if (const auto dot = f.find('.'); dot != std::string_view::npos) {
        if (dot != f.size() - 1) return false;
        f.remove_suffix(1);  // "2." is the integer 2
    }
    std::size_t i = 0;
    bool neg = false;
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) neg = f[i++] == '-';
    if (i == f.size()) return false;
    long long m = 0;
    for (; i < f.size(); ++i) {
        if (f[i] < '0' || f[i] > '9') return false;
        m = m * 10 + (f[i] - '0');
        if (m > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (neg) m = -m;
    if (m > INT_MAX || m < INT_MIN) return false;
    v = static_cast<int>(m);
    return true;
}

// Free-form real: [sign] digits [. digits] [E [sign] digits], at least one
// mantissa digit; the point has been made present by the caller.
bool read_real_text(std::string_view t, double& v) {
    std::size_t i = 0;
    const std::size_t n = t.size();
    bool neg = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    const std::size_t mant = i;
    int digits = 0;
    int points = 0;
    for (; i < n && t[i] != 'E'; ++i) {
        if (t[i] == '.') ++points;
        else if (t[i] >= '0' && t[i] <= '9') ++digits;
        else return false;
    }
    if (digits == 0 || points > 1) return false;
    const std::size_t mantEnd = i;
    long expo = 0;
    if (i < n) {  // t[i] == 'E'
        ++i;
        bool eneg = false;
        if (i < n && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
        if (i == n) return false;
        for (; i < n; ++i) {
            if (t[i] < '0' || t[i] > '9') return false;
            if (expo < 100000) expo = expo * 10 + (t[i] - '0');
        }
        if (eneg) expo = -expo;
    }
    const char* first = t.data() + (t[0] == '+' ? 1 : 0);
    const auto r = std::from_chars(first, t.data() + n, v);
    if (r.ec == std::errc() && r.ptr == t.data() + n) return true;
    if (r.ec != std::errc::result_out_of_range) return false;
    // Out of range: an underflow reads as zero, an overflow is invalid.  The
    // decimal place of the first non-zero mantissa digit tells which.
    long intDigits = 0;
    for (std::size_t j = mant; j < mantEnd && t[j] != '.'; ++j) ++intDigits;
    long k = 0;
    for (std::size_t j = mant; j < mantEnd; ++j) {
        if (t[j] == '.') continue;
        if (t[j] != '0') {
            if (intDigits - 1 - k + expo >= 0) return false;  // too large for a double
            break;
        }
        ++k;
    }
    v = neg ? -0.0 : 0.0;
    return true;
}

bool read_real(std::string_view f, double& v) {
    std::string buf(f);
    buf.push_back(' ');  // room for the inserted point
    std::size_t n = f.size();
    if (f.find('.') == std::string_view::npos) {
        // make a real number text: a point before the exponent, or at the end
        const auto e = f.find('E');
        const std::size_t at = e == std::string_view::npos ? n : e;
        for (std::size_t j = n; j > at; --j) buf[j] = buf[j - 1];
        buf[at] = '.';
        ++n;
    }
    return read_real_text(std::string_view(buf.data(), n), v);
}

}  // namespace

void card_error(Report& rpt, const std::string& text, std::string reason) {
    rpt.put("\" ***** TEXT -->  \", A80", text);
    throw zuv::Fatal("CARD ERROR", std::move(reason));
}

std::string decimal_comma(std::string_view fields) {
    if (const auto bang = fields.find('!'); bang != std::string_view::npos) fields = fields.substr(0, bang);
    std::vector<std::string_view> words;  // split at blanks and tabs only
    for (std::size_t i = 0; i < fields.size();) {
        if (fields[i] == ' ' || fields[i] == '\t') {
            ++i;
            continue;
        }
        const std::size_t e = std::min(fields.find_first_of(" \t", i), fields.size());
        words.push_back(fields.substr(i, e - i));
        i = e;
    }
    if (words.size() < 2) return {};  // fields given with commas only, or one field
    const auto digits = [](std::string_view t) {
        return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
    };
    for (std::string_view w : words) {
        const auto comma = w.find(',');
        if (comma == std::string_view::npos || w.find(',', comma + 1) != std::string_view::npos) continue;
        std::string_view whole = w.substr(0, comma);
        if (!whole.empty() && (whole[0] == '+' || whole[0] == '-')) whole.remove_prefix(1);
        if (digits(whole) && digits(w.substr(comma + 1))) return std::string(w);
    }
    return {};
}

void upcase(std::string& s) {
    for (char& c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 96 && u < 128) c = static_cast<char>(u - 32);
    }
}

bool deck_line(std::istream& in, Report& rpt, std::string& line, DeckPos* pos) {
    line.clear();
    bool any = false;
    for (char c; in.get(c);) {
        any = true;
        if (c == '\n') break;
        if (line.size() == kMaxDeckLine) {
            const long n = pos != nullptr ? pos->line + 1 : 0;
            if (pos != nullptr) {
                pos->line = n;
                pos->code = line.substr(0, 2);
                pos->reportLines = rpt.text_lines();
            }
            rpt.put("/, /, \" ***** CARD ERROR - DECK LINE\", I8, \" IS LONGER THAN\", I6, \" CHARACTERS\"", n,
                    kMaxDeckLine);
            throw zuv::Fatal("CARD ERROR", "A DECK LINE LONGER THAN " + std::to_string(kMaxDeckLine) +
                                               " CHARACTERS (NOT A TEXT FILE?)");
        }
        line.push_back(c);
    }
    if (!any) {
        if (in.bad()) {
            rpt.put("/, /, \" ***** CARD ERROR - THE INPUT DECK COULD NOT BE READ\"");
            throw zuv::Fatal("CARD ERROR", "THE INPUT DECK COULD NOT BE READ");
        }
        if (pos != nullptr) pos->code.clear();
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (pos != nullptr) {
        if (pos->line == 0 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);  // byte-order mark
        ++pos->line;
        pos->reportLines = rpt.text_lines();
    }
    return true;
}

namespace {

// The columns (first, last) of the fields of a card: maximal runs of
// characters other than blank, tab and comma from column 3 up to a "!".
struct Fields {
    int count = 0;
    std::array<std::size_t, kTracked> first{}, last{};
};

Fields split_fields(const std::string& line) {
    Fields f;
    bool inField = false;
    for (std::size_t col = 2; col < line.size(); ++col) {
        const char c = line[col];
        if (c == '!') break;
        if (separator(c)) {
            inField = false;
            continue;
        }
        if (!inField) {
            inField = true;
            ++f.count;
            if (f.count <= kTracked) f.first[f.count - 1] = col;
        }
        if (f.count <= kTracked) f.last[f.count - 1] = col;
    }
    return f;
}

// Whether every field reads as a plain number of its kind.
bool plain_numbers(const std::string& line, const Fields& f, int nint) {
    const int tracked = f.count < kTracked ? f.count : kTracked;
    for (int i = 0; i < tracked; ++i) {
        const auto t = std::string_view(line).substr(f.first[i], f.last[i] - f.first[i] + 1);
        int iv = 0;
        double rv = 0.0;
        if (i < nint ? !read_int(t, iv) : !read_real(t, rv)) return false;
    }
    return true;
}

}  // namespace

void too_many_fields(Report& rpt, const std::string& text, int nf, int allowed) {
    rpt.put("/, /, \" ***** CARD ERROR - TOO MANY FIELDS IN RECORD\"");
    const std::string comma = decimal_comma(std::string_view(text).substr(std::min<std::size_t>(2, text.size())));
    card_error(rpt, text,
               "TOO MANY FIELDS (" + std::to_string(nf) + ", AT MOST " + std::to_string(allowed) + ")" +
                   (comma.empty() ? std::string()
                                  : " - \"" + comma + "\" IS TWO FIELDS: THE DECIMAL MARK IS A POINT, NOT A COMMA"));
}

bool plain_int(std::string_view field, int& v) { return read_int(field, v); }
bool plain_real(std::string_view field, double& v) { return read_real(field, v); }

Card parsit(std::istream& in, Report& rpt, int nint, int nreal, int& ieof, DeckPos* pos, Symbols* symbols) {
    if (nint < 0 || nint > 4 || nreal < 0 || nreal > 7)
        throw std::invalid_argument("parsit: field counts out of range");
    Card card;
    ieof = 0;
    std::string line;
    for (;;) {
        if (!deck_line(in, rpt, line, pos)) {
            ieof = -1;
            card.code = "  ";
            card.text.assign(kColumns, ' ');
            return card;
        }
        if (line.size() < kColumns) line.resize(kColumns, ' ');  // a short line is padded
        upcase(line);
        card.code = line.substr(0, 2);
        card.text = line.substr(0, kColumns);
        if (pos != nullptr) pos->code = card.code;
        // Symbol cards are the reader's own: the stages never see them.
        if (symbols == nullptr || card.code != "SY") break;
        define_symbols(line, *symbols, rpt);
    }

    const std::string comma = decimal_comma(std::string_view(line).substr(2));
    if (pos != nullptr && !comma.empty())
        pos->notices.push_back("deck line " + std::to_string(pos->line) + ", card " + card.code + ": \"" + comma +
                               "\" reads as two numbers: a comma separates fields, the decimal mark is a point");

    const Fields fields = split_fields(line);
    const int nf = fields.count;
    if (nf == 0) return card;
    if (symbols != nullptr && symbols->any() && !plain_numbers(line, fields, nint)) {
        expression_fields(line, *symbols, nint, nreal, card, rpt);
        return card;
    }
    if (nf > nint + nreal) too_many_fields(rpt, card.text, nf, nint + nreal);
    auto field = [&](int i) {
        return std::string_view(line).substr(fields.first[i], fields.last[i] - fields.first[i] + 1);
    };
    const int ni = nf < nint ? nf : nint;
    for (int i = 0; i < ni; ++i) {
        if (!read_int(field(i), card.ints[i])) {
            rpt.put("/, /, \" ***** CARD ERROR - INVALID NUMBER AT INTEGER\", \" POSITION \", I1", i + 1);
            card_error(rpt, card.text,
                       "INVALID NUMBER \"" + std::string(field(i)) + "\" AT INTEGER POSITION " + std::to_string(i + 1));
        }
    }
    for (int j = nint; j < nf; ++j) {
        if (!read_real(field(j), card.reals[j - nint])) {
            rpt.put("/, /, \" ***** CARD ERROR - INVALID NUMBER AT REAL\", \" POSITION \", I1", j - nint + 1);
            card_error(rpt, card.text,
                       "INVALID NUMBER \"" + std::string(field(j)) + "\" AT REAL POSITION " +
                           std::to_string(j - nint + 1));
        }
    }
    return card;
}

namespace {
Card read_kind(std::istream& in, Report& rpt, int nint, int nreal, const char* atEnd, DeckPos* pos,
               Symbols* symbols) {
    int ieof = 0;
    Card card = parsit(in, rpt, nint, nreal, ieof, pos, symbols);
    if (ieof < 0) card.code = atEnd;
    return card;
}
}  // namespace

Card readgm(std::istream& in, Report& rpt, DeckPos* pos, Symbols* symbols) {
    return read_kind(in, rpt, 2, 7, "GE", pos, symbols);
}

Card readmn(std::istream& in, Report& rpt, DeckPos* pos, Symbols* symbols) {
    return read_kind(in, rpt, 4, 6, "EN", pos, symbols);
}

}  // namespace zuv::deck
