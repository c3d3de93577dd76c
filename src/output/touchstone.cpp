// S parameters from the port admittances, and the Touchstone file.
//
// With the same real reference impedance z0 at every port, the incident and
// reflected waves are a = (V + z0 I) / 2 sqrt(z0), b = (V - z0 I) / 2 sqrt(z0);
// with I = Y V this gives b = (1 - z0 Y)(1 + z0 Y)^-1 a.  For one port it is
// (1 - z0 y) / (1 + z0 y) = (Z - z0) / (Z + z0).
#include "output/touchstone.hpp"

#include "shared/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <ostream>

namespace zuv::output {

std::string number(double v) { return shortest_text(v); }

// Gives X in `s`. The matrix `y` must hold at least n * n entries, as its size is not checked
// here. A singular system returns before `s` is touched, while a result that is not finite is
// already stored when false comes back, so use `s` only after true. One port with y = 0.01 and z0
// = 50 gives a = 1.5, b = 0.5 and S = 1/3, the reflection of 100 ohms.
bool s_from_y(const std::vector<cplx>& y, int n, double z0, std::vector<cplx>& s) {
    const auto N = static_cast<std::size_t>(n);
    // Solve (1 + z0 Y) X = (1 - z0 Y) by Gauss-Jordan with partial pivoting;
    // 1 + z0 Y and 1 - z0 Y commute, so X = (1 - z0 Y)(1 + z0 Y)^-1.
    std::vector<cplx> a(N * N), b(N * N);
    for (std::size_t i = 0; i < N; ++i)
        for (std::size_t j = 0; j < N; ++j) {
            const cplx zy = z0 * y[i * N + j];
            const double d = i == j ? 1.0 : 0.0;
            a[i * N + j] = d + zy;
            b[i * N + j] = d - zy;
        }
    for (std::size_t c = 0; c < N; ++c) {
        std::size_t piv = c;
        for (std::size_t r = c + 1; r < N; ++r)
            if (std::abs(a[r * N + c]) > std::abs(a[piv * N + c])) piv = r;
        // Written as a negated comparison so that a NaN pivot, for which every comparison is
        // false, ends here too and not only an exact zero.
        if (!(std::abs(a[piv * N + c]) > 0.0)) return false;
        if (piv != c)
            for (std::size_t j = 0; j < N; ++j) {
                std::swap(a[c * N + j], a[piv * N + j]);
                std::swap(b[c * N + j], b[piv * N + j]);
            }
        // Taken before the row is scaled: the loop below turns the pivot itself into 1.
        const cplx inv = 1.0 / a[c * N + c];
        for (std::size_t j = 0; j < N; ++j) {
            a[c * N + j] *= inv;
            b[c * N + j] *= inv;
        }
        // Rows above the pivot are cleared as well as those below, so `a` ends as the identity and
        // `b` holds X without back substitution.
        for (std::size_t r = 0; r < N; ++r) {
            if (r == c) continue;
            // A copy, because the step j = c overwrites this element while the rest of the row
            // still needs the factor.
            const cplx f = a[r * N + c];
            if (f == cplx{}) continue;
            for (std::size_t j = 0; j < N; ++j) {
                a[r * N + j] -= f * a[c * N + j];
                b[r * N + j] -= f * b[c * N + j];
            }
        }
    }
    s = std::move(b);
    return std::all_of(s.begin(), s.end(), [](cplx v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); });
}

namespace {

// Tag 2 with 11 and 31 gives "tag 2 segment 11 (segment 31)"; when both numbers agree the bracket
// is dropped.
std::string port_name(int tag, int segInTag, int seg) {
    std::string t = "tag " + std::to_string(tag) + " segment " + std::to_string(segInTag);
    if (segInTag != seg) t += " (segment " + std::to_string(seg) + ")";
    return t;
}

// The admittance matrix and port names of one frequency, if it has any.
bool port_data(const results::Frequency& f, std::vector<cplx>& y, std::vector<std::string>& names) {
    // The caller reuses both buffers from one frequency to the next, so names left over would
    // raise the port count.
    y.clear();
    names.clear();
    // The last coupling result takes precedence; the solutions are then not looked at.
    if (!f.couplings.empty()) {
        const results::Coupling& c = f.couplings.back();
        y = c.y;
        for (const auto& p : c.ports) names.push_back(port_name(p.tag, p.segInTag, p.seg));
        return true;
    }
    // The first solution with ports decides. If it has several ports but no full n x n matrix, the
    // frequency counts as having no data, and later solutions are not tried.
    for (const results::Solution& sol : f.solutions) {
        if (sol.ports.empty()) continue;
        const std::size_t n = sol.ports.size();
        if (n == 1) y = {sol.ports[0].admittance};
        else if (sol.portAdmittance.size() == n * n) y = sol.portAdmittance;
        else return false;
        for (const auto& p : sol.ports) {
            std::string name = port_name(p.tag, p.segInTag, p.seg);
            if (p.kind == results::Port::Kind::Slope) name += " (current-slope source)";
            names.push_back(std::move(name));
        }
        return true;
    }
    return false;
}

}  // namespace

SParameters s_parameters(const results::Results& res, double z0) {
    SParameters sp;
    std::vector<std::size_t> order(res.frequencies.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The sort must be stable: equal frequencies stay in run order, which lets the first
    // computation win below.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return res.frequencies[a].mhz < res.frequencies[b].mhz; });
    std::vector<cplx> y, s;
    std::vector<std::string> names;
    // This search goes in run order, not by frequency. If the first structure ran at 300 MHz and a
    // second one at 100 MHz, the sorted order would pick the second.
    for (const results::Frequency& f : res.frequencies)
        if (port_data(f, y, names)) {
            sp.structure = f.structure;
            break;
        }
    for (std::size_t k : order) {
        const results::Frequency& f = res.frequencies[k];
        if (!port_data(f, y, names)) continue;
        if (f.structure != sp.structure) {
            ++sp.otherStructures;
            continue;
        }
        // computed again (its last bits may differ): the first stands
        if (!sp.mhz.empty() && same_frequency(sp.mhz.back(), f.mhz)) continue;
        const int n = static_cast<int>(names.size());
        // Set by the lowest frequency of the chosen structure that has data, even if its matrix
        // then proves singular. Without any data it stays 0 and the lists stay empty.
        if (sp.ports == 0) {
            sp.ports = n;
            sp.portNames = names;
        }
        // A singular or non-finite result is counted here along with a differing port count.
        if (n != sp.ports || !s_from_y(y, n, z0, s)) {
            ++sp.skipped;
            continue;
        }
        // Both lists grow together, so index k means the same frequency in each. A skipped
        // frequency is not entered, so a repeated computation of it still gets its turn.
        sp.mhz.push_back(decimal12(f.mhz));
        sp.s.push_back(s);
    }
    return sp;
}

std::string touchstone_name(const std::string& name, int ports) {
    const std::string ext = ".s" + std::to_string(ports) + "p";
    const std::size_t dot = name.rfind('.');
    // A dot followed by a slash belongs to a directory. The length test asks for three characters
    // after the dot, hence at least one digit: for two ports "ant.S1P" becomes "ant.s2p", but
    // "ant.sp" becomes "ant.sp.s2p".
    if (dot != std::string::npos && name.find('/', dot) == std::string::npos && name.size() >= dot + 4) {
        const std::string e = name.substr(dot + 1);
        const bool snp = (e.front() == 's' || e.front() == 'S') && (e.back() == 'p' || e.back() == 'P') &&
                         std::all_of(e.begin() + 1, e.end() - 1, [](char c) { return c >= '0' && c <= '9'; });
        if (snp) return name.substr(0, dot) + ext;
    }
    return name + ext;
}

// The matrices are written as they stand, so `z0` must be the value they were computed with.
void write_touchstone(std::ostream& os, const SParameters& sp, double z0, const std::string& deck,
                      const std::vector<std::string>& comments) {
    os << "! S parameters computed by ZUV-2D (method of moments)\n";
    os << "! deck: " << (deck.empty() ? "(unnamed)" : deck) << "\n";
    for (const std::string& c : comments)
        if (c.find_first_not_of(' ') != std::string::npos) os << "!   " << c << "\n";
    os << "! " << sp.ports << (sp.ports == 1 ? " port" : " ports") << ", reference impedance " << number(z0)
       << " ohms at every port\n";
    for (std::size_t i = 0; i < sp.portNames.size(); ++i)
        os << "! port " << i + 1 << ": " << sp.portNames[i] << "\n";
    os << "# MHZ S RI R " << number(z0) << "\n";
    const auto n = static_cast<std::size_t>(sp.ports);
    for (std::size_t k = 0; k < sp.mhz.size(); ++k) {
        const std::vector<cplx>& s = sp.s[k];
        auto put = [&](cplx v) { os << ' ' << number(v.real()) << ' ' << number(v.imag()); };
        os << decimal_text(sp.mhz[k]);
        if (n <= 2) {
            // one line; a two-port in the order S11 S21 S12 S22
            if (n == 1) put(s[0]);
            else {
                // Storage is row-major, so s[2] is S21 and goes out before s[1], which is S12.
                put(s[0]);
                put(s[2]);
                put(s[1]);
                put(s[3]);
            }
            os << '\n';
            continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                // Row 1 continues the line that holds the frequency, and each further row starts a
                // new one. With six ports a row is split into four pairs and two.
                if (j > 0 && j % 4 == 0) os << "\n";
                put(s[i * n + j]);
            }
            os << '\n';
        }
    }
}

}  // namespace zuv::output
