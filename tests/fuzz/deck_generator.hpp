// A generator of hostile decks.
//
// Each deck is built from the card grammar -- comment cards, the SZ card,
// geometry cards, program control cards -- with values drawn from sets that
// matter: ordinary values of the right size, zeros and signs, the edges of
// the integer range, numbers near the ends of the double range, counts just
// beyond the limits.  Then some decks are damaged at the byte level (a line
// cut, doubled or dropped, a tab, a comma, a byte-order mark, a stray byte,
// a lower-case mnemonic).  The same seed gives the same decks, so a deck
// that shows a fault is found again from the seed and its number.
//
// Counts that would make a deck run long while being valid (many segments,
// big pattern or near-field grids, long sweeps) stay small, so that a run
// of thousands of decks takes seconds; the counts beyond the limits are
// there to be refused.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace zuv::fuzz {

class DeckGenerator {
public:
    explicit DeckGenerator(std::uint64_t seed) : rng_(seed) {}

    std::string deck() {
        std::string d;
        const int n = pick(0, 9);
        if (n == 0) d += "CE\n";
        else {
            for (int k = pick(0, 2); k > 0; --k) d += "CM HOSTILE DECK " + std::to_string(pick(0, 999)) + "\n";
            d += chance(0.97) ? "CE\n" : "CX\n";
        }
        d += chance(0.98) ? "SZ " + std::to_string(pick(0, 60)) + " " + std::to_string(pick(0, 16)) + "\n"
                          : line("SZ", {ival(), ival()}, {});
        geometry(d);
        control(d);
        if (chance(0.3)) damage(d);
        return d;
    }

    // The same deck with symbols: an SY card after SZ defines a few symbols
    // (now and then a hostile definition: a division by zero, an undefined
    // name, a malformed expression, a huge power, a bad name), and some
    // numeric fields of the later cards become expressions of them.
    std::string symbolic_deck() {
        std::string d = deck();
        const std::size_t sz = d.find("SZ");
        if (sz == std::string::npos) return d;
        const std::size_t after = d.find('\n', sz);
        if (after == std::string::npos) return d;
        static const char* const hostile[] = {"B=1/(A-A)", "B=C+1", "B=2*(A", "B=10^400", "2B=1", "B=SQRT(-A)",
                                              "B=MIN()", "B=A,,C=2", "SIN=1", "B=ATAN2(A)"};
        std::string sy = "SY A=" + std::to_string(pick(1, 9)) + ", R=0.001, L=0.5*A/A";
        if (chance(0.2)) sy += ", " + std::string(hostile[pick(0, static_cast<int>(std::size(hostile)) - 1)]);
        std::string out = d.substr(0, after + 1) + sy + "\n";
        // fields of the later cards: numbers or, now and then, expressions
        static const char* const exprs[] = {"A", "L/2", "-L/2", "R", "A*R", "(A+1)/2", "L", "MAX(A,2)", "2^-A"};
        for (std::size_t a = after + 1; a < d.size();) {
            std::size_t b = d.find('\n', a);
            if (b == std::string::npos) b = d.size();
            std::string l = d.substr(a, b - a);
            // past the integer fields (at most four), so that most cards still read
            const bool touch = chance(0.4);
            for (std::size_t c = 3, field = 1; touch && c < l.size(); ++field) {
                const std::size_t end = l.find(' ', c);
                const std::size_t stop = end == std::string::npos ? l.size() : end;
                if (field > 4 && chance(0.3)) {
                    const std::string e = exprs[pick(0, static_cast<int>(std::size(exprs)) - 1)];
                    l.replace(c, stop - c, e);
                    c += e.size() + 1;
                } else {
                    c = stop + 1;
                }
            }
            out += l + "\n";
            a = b + 1;
        }
        return out;
    }

private:
    std::mt19937_64 rng_;

    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }

    // An integer field: mostly small, sometimes an edge.
    long long ival() {
        static const long long edges[] = {0, 1, -1, 2, 5, 10, 11, 100, 111, 1000, 1001, 1111, 46341,
                                          10000001, 2147483647LL, -2147483647LL, 2147483648LL};
        return chance(0.8) ? pick(-1, 12) : edges[pick(0, static_cast<int>(std::size(edges)) - 1)];
    }
    // A real field: mostly of a size that makes sense in metres, MHz or
    // ohms, sometimes zero, tiny, huge or at the ends of the range.
    double rval(double scale) {
        static const double edges[] = {0.0, 1.0, -1.0, 1e-30, -1e-30, 1e-300, 1e300, -1e300, 1.7e308,
                                       4.9e-324, 1e10, 90.0, 360.0, 1e-6};
        if (chance(0.75)) return uniform(-scale, scale);
        return edges[pick(0, static_cast<int>(std::size(edges)) - 1)];
    }

    std::string line(const char* code, std::initializer_list<long long> ints, std::initializer_list<double> reals) {
        std::string s = code;
        char buf[40];
        for (long long v : ints) {
            std::snprintf(buf, sizeof buf, " %lld", v);
            s += buf;
        }
        for (double v : reals) {
            std::snprintf(buf, sizeof buf, chance(0.5) ? " %.6g" : " %.17g", v);
            s += buf;
        }
        return s + "\n";
    }

    void geometry(std::string& d) {
        const int cards = pick(0, 5);
        for (int k = 0; k < cards; ++k) {
            const double L = 0.6;  // metres: a wavelength is 1 m near 300 MHz
            switch (pick(0, 12)) {
                case 0: case 1: case 2: case 3:
                    d += line("GW", {pick(0, 4), chance(0.9) ? pick(1, 9) : ival()},
                              {rval(L), rval(L), rval(L), rval(L), rval(L), rval(L),
                               chance(0.85) ? uniform(1e-4, 5e-3) : rval(0.1)});
                    break;
                case 4:
                    d += line("GA", {pick(0, 4), pick(1, 8)}, {uniform(0.01, 0.3), rval(180), rval(360), uniform(1e-4, 2e-3)});
                    break;
                case 5:
                    d += line("GH", {pick(0, 4), pick(1, 12)},
                              {rval(0.1), rval(0.5), rval(0.1), rval(0.1), rval(0.1), rval(0.1), uniform(1e-4, 2e-3)});
                    break;
                case 6:
                    d += line("SP", {0, pick(0, 3)}, {rval(L), rval(L), rval(L), rval(90), rval(180), rval(0.02)});
                    if (chance(0.5)) d += line("SC", {0, pick(0, 3)}, {rval(L), rval(L), rval(L), rval(L), rval(L), rval(L)});
                    break;
                case 7:
                    d += line("SM", {pick(1, 3), pick(1, 3)}, {rval(L), rval(L), rval(L), rval(L), rval(L), rval(L)});
                    d += line("SC", {0, 0}, {rval(L), rval(L), rval(L)});
                    break;
                case 8:
                    d += line("GX", {pick(0, 10), chance(0.7) ? pick(0, 1) * 100 + pick(0, 1) * 10 + pick(0, 1) : ival()}, {});
                    break;
                case 9:
                    d += line("GR", {pick(0, 10), chance(0.8) ? pick(0, 5) : ival()}, {});
                    break;
                case 10:
                    d += line("GM", {pick(0, 10), pick(0, 2)}, {rval(90), rval(90), rval(90), rval(L), rval(L), rval(L), 0.0});
                    break;
                case 11:
                    d += line("GS", {0, 0}, {chance(0.8) ? uniform(0.1, 3.0) : rval(1.0)});
                    break;
                default:
                    d += line(chance(0.5) ? "GC" : "GF", {ival(), ival()}, {rval(1.0), rval(0.01), rval(0.01)});
                    break;
            }
        }
        d += line("GE", {chance(0.8) ? 0 : pick(-1, 1)}, {});
    }

    void control(std::string& d) {
        const int cards = pick(0, 8);
        for (int k = 0; k < cards; ++k) {
            switch (pick(0, 19)) {
                case 0: case 1:
                    d += line("FR", {pick(0, 1), chance(0.9) ? pick(0, 3) : ival(), 0, 0},
                              {chance(0.8) ? uniform(1.0, 600.0) : rval(300.0), rval(50.0)});
                    break;
                case 2: case 3: case 4:
                    d += line("EX", {chance(0.8) ? pick(0, 1) * 5 : ival(), pick(0, 4), pick(0, 9), chance(0.8) ? pick(0, 1) * 11 : ival()},
                              {rval(2.0), rval(2.0), rval(100.0), rval(90.0), rval(90.0), rval(2.0)});
                    break;
                case 5:
                    d += line("LD", {pick(-1, 6), pick(0, 4), pick(0, 5), pick(0, 9)}, {rval(1e3), rval(1e-6), rval(1e-11)});
                    break;
                case 6:
                    d += line("GN", {pick(-1, 2), chance(0.8) ? 0 : pick(0, 120), 0, 0},
                              {rval(20.0), rval(0.1), rval(10.0), rval(0.01), rval(5.0), rval(5.0)});
                    break;
                case 7:
                    d += line(chance(0.5) ? "NT" : "TL", {pick(0, 3), pick(-1, 5), pick(0, 3), pick(0, 5)},
                              {rval(100.0), rval(1.0), rval(1.0), rval(1.0), rval(1.0), rval(1.0)});
                    break;
                case 8:
                    d += line(chance(0.5) ? "PT" : "PQ", {pick(-2, 3), pick(0, 3), pick(0, 5), pick(0, 5)}, {});
                    break;
                case 9: case 10:
                    d += line("XQ", {pick(0, 3)}, {});
                    break;
                case 11:
                    d += line(chance(0.5) ? "NE" : "NH",
                              {pick(0, 1), chance(0.95) ? pick(0, 3) : ival(), pick(0, 3), pick(0, 3)},
                              {rval(1.0), rval(1.0), rval(1.0), rval(0.5), rval(0.5), rval(0.5)});
                    break;
                case 12: case 13:
                    d += line("RP", {pick(0, 4), chance(0.95) ? pick(0, 7) : ival(), pick(0, 5), chance(0.7) ? pick(0, 1) * 1000 + pick(0, 4) * 100 + pick(0, 1) * 10 + pick(0, 2) : ival()},
                              {rval(90.0), rval(90.0), rval(30.0), rval(45.0), rval(1e3), rval(10.0)});
                    break;
                case 14:
                    d += line(chance(0.5) ? "KH" : "EK", {pick(-1, 1)}, {rval(2.0)});
                    break;
                case 15:
                    d += line("CP", {pick(0, 3), pick(0, 5), pick(0, 3), pick(0, 5)}, {});
                    break;
                case 16:
                    d += line("GD", {}, {rval(20.0), rval(0.1), rval(10.0), rval(5.0)});
                    break;
                case 17:
                    d += line("PL", {pick(0, 4), pick(0, 3), pick(0, 5), pick(0, 4)}, {});
                    break;
                case 18:
                    d += "WG\n";
                    break;
                default:
                    d += chance(0.5) ? "NX\n" : "ZZ 1 2\n";
                    break;
            }
        }
        if (chance(0.9)) d += "EN\n";
    }

    // Byte-level damage.
    void damage(std::string& d) {
        std::vector<std::string> lines;
        for (std::size_t a = 0; a < d.size();) {
            const std::size_t b = d.find('\n', a);
            lines.push_back(d.substr(a, b - a));
            a = b == std::string::npos ? d.size() : b + 1;
        }
        for (int k = pick(1, 3); k > 0 && !lines.empty(); --k) {
            std::string& l = lines[static_cast<std::size_t>(pick(0, static_cast<int>(lines.size()) - 1))];
            switch (pick(0, 8)) {
                case 0: l = l.substr(0, static_cast<std::size_t>(pick(0, static_cast<int>(l.size())))); break;
                case 1: l += std::string(static_cast<std::size_t>(pick(1, 120)), ' ') + "7"; break;
                case 2: for (char& c : l) if (c == ' ' && chance(0.5)) c = chance(0.5) ? '\t' : ','; break;
                case 3: if (!l.empty()) l[static_cast<std::size_t>(pick(0, static_cast<int>(l.size()) - 1))] = static_cast<char>(pick(0, 255)); break;
                case 4: for (char& c : l) if (c >= 'A' && c <= 'Z' && chance(0.5)) c = static_cast<char>(c + 32); break;
                case 5: l += " ! a comment, 1 2 3"; break;
                case 6: l += "\r"; break;
                case 7: l.insert(0, "\xEF\xBB\xBF"); break;
                default: l = l + "\n" + l; break;
            }
        }
        d.clear();
        for (const std::string& l : lines) d += l + "\n";
        if (chance(0.1)) d.pop_back();  // no line end at the end
    }
};

}  // namespace zuv::fuzz
