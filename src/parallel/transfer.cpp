// What one frequency computed, as bytes.
#include "parallel/transfer.hpp"

#include <cstring>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace zuv::parallel {

namespace {

using namespace zuv::results;

// The records with members of their own that are not plain bytes, member by
// member.  A member added to one of them must be added here: the sizes
// below stop the build until it is.
template <class A> void fields(A& a, Solution& s) {
    // The argument order is the byte order. Writer and Reader both walk these lists, so a member
    // moved or added here changes the two directions together.
    a(s.excitation, s.theta, s.phi, s.ports, s.networkPorts, s.currents, s.patches, s.power, s.portAdmittance);
}
template <class A> void fields(A& a, Pattern& p) {
    a(p.mode, p.directive, p.verticalAxes, p.crossSection, p.range, p.nTheta, p.nPhi, p.theta0, p.dTheta,
      p.phi0, p.dPhi, p.points, p.groundWave, p.averageGain, p.solidAngle);
}
template <class A> void fields(A& a, NearField& n) { a(n.magnetic, n.points); }
template <class A> void fields(A& a, Coupling& c) { a(c.ports, c.y, c.pairs); }
template <class A> void fields(A& a, Frequency& f) {
    a(f.structure, f.mhz, f.wavelength, f.ground, f.solutions, f.patterns, f.nearFields, f.couplings);
}
template <class A> void fields(A& a, FrequencyOutput& o) {
    a(o.failed, o.report, o.console, o.errors, o.plot, o.reportLines, o.lastText, o.nonfinite, o.frequencies, o.warnings,
      o.deferredWarnings, o.impedances, o.znormval);
}
#if defined(__x86_64__) && defined(__GLIBCXX__)
// The sizes hold only for one standard library on one machine type, since strings, vectors and
// optionals are laid out differently elsewhere; hence the guard around these checks.
static_assert(sizeof(Solution) == 192, "a member of results::Solution is not transferred");
static_assert(sizeof(Pattern) == 128, "a member of results::Pattern is not transferred");
static_assert(sizeof(NearField) == 32, "a member of results::NearField is not transferred");
static_assert(sizeof(Coupling) == 72, "a member of results::Coupling is not transferred");
static_assert(sizeof(Frequency) == 128, "a member of results::Frequency is not transferred");
#endif

template <class T> inline constexpr bool plain = std::is_trivially_copyable_v<T>;

struct Writer {
    std::string b;
    template <class... T> void operator()(const T&... v) { (put(v), ...); }
    // Plain values, whole structs included, go out as their raw bytes, padding too. Anything else
    // must have a `fields` overload or one of the more specific `put` overloads below.
    template <class T> void put(const T& v) {
        if constexpr (plain<T>) {
            b.append(reinterpret_cast<const char*>(&v), sizeof v);
        } else {
            // `fields` takes a non-const reference because Reader fills the same members through
            // it. Writer takes them back as const, so the record is not changed by the cast.
            fields(*this, const_cast<T&>(v));
        }
    }
    // The count goes first because the text may hold zero bytes and has no end mark. With an
    // 8-byte size_t, "abc" takes 8 + 3 = 11 bytes.
    void put(const std::string& s) {
        put(s.size());
        b.append(s);
    }
    template <class T> void put(const std::vector<T>& v) {
        put(v.size());
        if constexpr (plain<T>) {
            b.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
        } else {
            for (const T& x : v) put(x);
        }
    }
    template <class T, class U> void put(const std::pair<T, U>& v) {
        put(v.first);
        put(v.second);
    }
    template <class T> void put(const std::optional<T>& v) {
        put(v.has_value());
        if (v) put(*v);
    }
};

// Mirrors Writer overload by overload. It refers to the caller's bytes without copying them, so
// they must outlive it. `at` never passes the end, which keeps `b.size() - at` from wrapping
// around.
struct Reader {
    const std::string& b;
    std::size_t at = 0;
    template <class... T> void operator()(T&... v) { (get(v), ...); }
    void take(void* to, std::size_t n) {
        if (n > b.size() - at) throw std::runtime_error("a frequency's records arrived cut short");
        std::memcpy(to, b.data() + at, n);
        at += n;
    }
    template <class T> void get(T& v) {
        if constexpr (plain<T>) {
            take(&v, sizeof v);
        } else {
            fields(*this, v);
        }
    }
    void get(std::string& s) {
        std::size_t n = 0;
        get(n);
        if (n > b.size() - at) throw std::runtime_error("a frequency's records arrived cut short");
        s.assign(b, at, n);
        at += n;
    }
    template <class T> void get(std::vector<T>& v) {
        std::size_t n = 0;
        get(n);
        if constexpr (plain<T>) {
            // Dividing the bytes left, rather than multiplying `n`, keeps a huge count from
            // overflowing, and the test comes before `resize` so that such a count allocates
            // nothing.
            if (n > (b.size() - at) / sizeof(T)) throw std::runtime_error("a frequency's records arrived cut short");
            v.resize(n);
            take(v.data(), n * sizeof(T));
        } else {
            v.clear();
            // Nothing is reserved from `n`: a count larger than the input ends in the exception at
            // the first element that runs past the bytes.
            for (std::size_t i = 0; i < n; ++i) get(v.emplace_back());
        }
    }
    template <class T, class U> void get(std::pair<T, U>& v) {
        get(v.first);
        get(v.second);
    }
    template <class T> void get(std::optional<T>& v) {
        bool has = false;
        get(has);
        // Any old value is dropped first, so an absent one arrives as empty whatever the target
        // held.
        v.reset();
        if (has) get(v.emplace());
    }
};

}  // namespace

std::string pack(const FrequencyOutput& out) {
    Writer w;
    w.put(out);
    // A member of a local object is not moved on return by itself; without the move the whole
    // buffer would be copied.
    return std::move(w.b);
}

FrequencyOutput unpack(const std::string& bytes) {
    Reader r{bytes};
    FrequencyOutput o;
    r.get(o);
    // Bytes left over mean that the two ends disagree about the layout, even though each single
    // read succeeded.
    if (r.at != bytes.size()) throw std::runtime_error("a frequency's records arrived with bytes left over");
    return o;
}

}  // namespace zuv::parallel
