// The compiled core of the Python module `zuv2d`.
//
// It runs a whole deck held in memory through the same entry as the console
// program, so a deck gives the same report here as from the command line,
// and hands back the run's result records as dictionaries of numpy arrays
// (one entry per quantity, one array element per port, segment, direction
// or grid point).  The pure-Python part of the package (python/zuv2d) wraps
// them in result objects, converts lengths to metres and builds decks.
//
// The computation runs with the interpreter lock released: other Python
// threads go on, and several threads may run decks at once (a run keeps all
// its state in its own run object).
#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>

#include "driver/entry.hpp"
#include "shared/exit_status.hpp"
#include "shared/frequency_groups.hpp"
#include "shared/merit.hpp"
#include "shared/numbers.hpp"
#include "shared/resources.hpp"
#include "shared/results.hpp"

namespace py = pybind11;
namespace R = zuv::results;

namespace {

struct RawRun {
    int status = 0;
    std::optional<std::string> report;  // none when the report went to a file or a callable
    std::string console;
    std::string errors;  // the stop line and the model warnings
    R::Results results;
};

// A report handed to a Python callable in pieces of up to 64 KiB of whole
// lines, as it is written, instead of being kept.  The callable runs on the
// run's thread with the interpreter lock taken for it; an exception it
// raises fails the stream (the run then stops as on a full disk) and is
// raised again by run_deck.
class CallbackBuf : public std::streambuf {
public:
    explicit CallbackBuf(py::object sink) : sink_(std::move(sink)) { buf_.reserve(kPiece); }
    ~CallbackBuf() override {
        py::gil_scoped_acquire locked;
        sink_ = py::object();
        error_.reset();
    }
    // Hands over what is left (the run has ended); false when the callable failed.
    bool finish() { return hand_over() && !error_; }
    // With the interpreter lock held: raises the callable's exception, if any.
    void raise_error() {
        if (error_) {
            py::error_already_set e = std::move(*error_);
            error_.reset();
            throw e;
        }
    }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        buf_.push_back(traits_type::to_char_type(c));
        if (buf_.size() >= kPiece && c == '\n' && !hand_over()) return traits_type::eof();
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        buf_.append(s, static_cast<std::size_t>(n));
        if (buf_.size() >= kPiece && !hand_over()) return 0;
        return n;
    }
    int sync() override { return error_ ? -1 : 0; }

private:
    static constexpr std::size_t kPiece = 65536;
    bool hand_over() {
        if (error_) return false;
        if (buf_.empty()) return true;
        py::gil_scoped_acquire locked;
        try {
            sink_(py::str(buf_));
        } catch (py::error_already_set& e) {
            error_.emplace(std::move(e));
            return false;
        }
        buf_.clear();
        return true;
    }
    py::object sink_;
    std::string buf_;
    std::optional<py::error_already_set> error_;
};

// The threads of a run: `threads` (all the processors the process may use
// when not given), never more than the thread budget (shared/resources.hpp):
// a count beyond it is cut, with a note after the console text.
int run_threads(std::optional<long long> threads, std::string& note) {
    const zuv::ThreadBudget budget = zuv::thread_budget();
    std::string why;
    const int n = zuv::threads_for(threads ? *threads : budget.usable(), budget, &why);
    if (!why.empty()) note = "zuv2d: note: threads=" + std::to_string(*threads) + " asks for more threads than the "
                             "process can use; " + why + "\n";
    return n;
}

// Runs `deck` on a thread of its own while the calling thread, which holds
// the interpreter lock only for moments, looks for Ctrl-C every 50 ms: a
// KeyboardInterrupt (or any exception a signal handler raises) sets the
// run's interrupt flag, the run stops at its next stage or checkpoint, and
// the exception is raised here once the run has ended.  The report goes to
// `report`: None keeps it in memory, a path writes it to that file, a
// callable receives it in pieces.  The deck's symbols are replaced as --set
// does, and the Sommerfeld ground taken as the command line's --ground-grid
// says (ground_grid "file", "auto" or "wide").
RawRun run_deck(const std::string& deck, std::optional<long long> threads, bool quiet,
                const std::vector<std::pair<std::string, double>>& set, const std::string& ground_grid,
                py::object report) {
    if (threads && *threads < 1) throw py::value_error("threads must be at least 1");
    if (ground_grid != "file" && ground_grid != "auto" && ground_grid != "wide")
        throw py::value_error("ground_grid must be 'file', 'auto' or 'wide'");
    RawRun out;
    std::string note;
    const int nthreads = run_threads(threads, note);
    std::unique_ptr<std::ostream> file;
    std::unique_ptr<CallbackBuf> callback;
    std::ostringstream kept;
    std::ostream* sink = &kept;
    if (!report.is_none()) {
        if (PyCallable_Check(report.ptr())) {
            callback = std::make_unique<CallbackBuf>(report);
            file = std::make_unique<std::ostream>(callback.get());
        } else {
            const std::string path = py::str(py::module_::import("os").attr("fspath")(report));
            auto f = std::make_unique<std::ofstream>();
            if (!zuv::driver::open_output(path, {}, *f))
                throw py::value_error("the report file " + path +
                                      " cannot be created (or names a directory or a side file the run reads or "
                                      "writes)");
            file = std::move(f);
        }
        sink = file.get();
    }
    std::atomic<bool> interrupt{false};
    std::optional<py::error_already_set> signal;
    std::ostringstream console, errors;
    {
        py::gil_scoped_release unlocked;
        std::promise<void> done;
        std::future<void> ended = done.get_future();
        std::exception_ptr failure;
        std::thread worker([&] {
            try {
                omp_set_num_threads(nthreads);
                std::istringstream in(deck);
                zuv::Options options;
                options.quiet = quiet;
                options.groundGridAuto = ground_grid == "auto";
                options.groundGridWide = ground_grid == "wide";
                options.symbols = set;  // as --set NAME=VALUE
                out.status = zuv::driver::run_program(in, *sink, console, errors, options, out.results, interrupt);
                if (callback && !callback->finish() && out.status == 0) out.status = zuv::kExitWrite;
                sink->flush();
            } catch (...) {
                failure = std::current_exception();
            }
            done.set_value();
        });
        while (ended.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (signal) continue;
            py::gil_scoped_acquire locked;
            if (PyErr_CheckSignals() != 0) {
                signal.emplace();  // takes the exception the handler raised
                interrupt.store(true);
            }
        }
        worker.join();
        if (failure) std::rethrow_exception(failure);
    }
    if (signal) throw std::move(*signal);
    if (callback) callback->raise_error();
    if (!callback && !file) out.report = kept.str();
    out.console = console.str() + note;
    out.errors = errors.str();
    return out;
}

// A 1-D numpy array of `n` values taken from each element of `v` by `get`.
template <typename T, typename V, typename F>
py::array_t<T> column(const std::vector<V>& v, F get) {
    // The array owns its memory and does not refer to `v`, so it stays valid after the records are
    // gone. An empty `v` gives an array of length 0.
    py::array_t<T> a(static_cast<py::ssize_t>(v.size()));
    // This accessor checks the number of dimensions once and then no index at all; the loop stays
    // in range because the array was sized from `v`.
    auto w = a.template mutable_unchecked<1>();
    for (std::size_t i = 0; i < v.size(); ++i) w(static_cast<py::ssize_t>(i)) = static_cast<T>(get(v[i]));
    return a;
}

// An n x 3 array from three values per element.
template <typename T, typename V, typename F>
py::array_t<T> rows3(const std::vector<V>& v, F get) {
    py::array_t<T> a({static_cast<py::ssize_t>(v.size()), py::ssize_t{3}});
    auto w = a.template mutable_unchecked<2>();
    for (std::size_t i = 0; i < v.size(); ++i) {
        // `get` runs once per element and must return something with at least three entries, such
        // as the std::array the callers build. Its order becomes the column order.
        const auto r = get(v[i]);
        for (py::ssize_t k = 0; k < 3; ++k) w(static_cast<py::ssize_t>(i), k) = static_cast<T>(r[k]);
    }
    return a;
}

using cplx = std::complex<double>;

const char* port_kind(R::Port::Kind k) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new kind. A value outside the enumeration falls through to "applied".
    switch (k) {
        case R::Port::Kind::Applied: return "applied";
        case R::Port::Kind::Slope: return "slope";
        case R::Port::Kind::Network: return "network";
    }
    return "applied";
}

py::dict ports(const std::vector<R::Port>& p) {
    py::dict d;
    py::list kinds;
    for (const R::Port& x : p) kinds.append(port_kind(x.kind));
    d["kind"] = kinds;
    d["tag"] = column<int>(p, [](const R::Port& x) { return x.tag; });
    d["segment"] = column<int>(p, [](const R::Port& x) { return x.segInTag; });
    d["absolute_segment"] = column<int>(p, [](const R::Port& x) { return x.seg; });
    d["voltage"] = column<cplx>(p, [](const R::Port& x) { return x.voltage; });
    d["current"] = column<cplx>(p, [](const R::Port& x) { return x.current; });
    d["impedance"] = column<cplx>(p, [](const R::Port& x) { return x.impedance; });
    d["admittance"] = column<cplx>(p, [](const R::Port& x) { return x.admittance; });
    d["power"] = column<double>(p, [](const R::Port& x) { return x.power; });
    return d;
}

py::dict solution(const R::Solution& s) {
    py::dict d;
    d["excitation"] = s.excitation;
    d["theta"] = s.theta;
    d["phi"] = s.phi;
    d["ports"] = ports(s.ports);
    d["network_ports"] = ports(s.networkPorts);
    const auto& c = s.currents;
    d["segment"] = column<int>(R::numbers_in_tag(c), [](int v) { return v; });
    d["absolute_segment"] = column<int>(c, [](const R::SegmentCurrent& x) { return x.seg; });
    d["tag"] = column<int>(c, [](const R::SegmentCurrent& x) { return x.tag; });
    d["centre"] = rows3<double>(c, [](const R::SegmentCurrent& x) { return std::array{x.x, x.y, x.z}; });
    d["length"] = column<double>(c, [](const R::SegmentCurrent& x) { return x.length; });
    d["current"] = column<cplx>(c, [](const R::SegmentCurrent& x) { return x.current; });
    const auto& q = s.patches;
    d["patch"] = column<int>(q, [](const R::PatchCurrent& x) { return x.patch; });
    d["patch_centre"] = rows3<double>(q, [](const R::PatchCurrent& x) { return std::array{x.x, x.y, x.z}; });
    d["patch_current"] = rows3<cplx>(q, [](const R::PatchCurrent& x) { return std::array{x.jx, x.jy, x.jz}; });
    if (s.power) {
        py::dict p;
        p["input"] = s.power->input;
        p["radiated"] = s.power->radiated;
        p["structure_loss"] = s.power->structureLoss;
        p["network_loss"] = s.power->networkLoss;
        p["efficiency"] = s.power->efficiency;
        d["power"] = p;
    } else {
        d["power"] = py::none();
    }
    return d;
}

// An undefined sense becomes an empty string, which Python treats as false.
const char* sense_name(R::PatternPoint::Sense s) {
    switch (s) {
        case R::PatternPoint::Sense::None: return "";
        case R::PatternPoint::Sense::Linear: return "linear";
        case R::PatternPoint::Sense::Right: return "right";
        case R::PatternPoint::Sense::Left: return "left";
    }
    return "";
}

py::object merit(const std::optional<R::Merit>& m) {
    if (!m) return py::none();
    const auto opt = [](const std::optional<double>& v) { return v ? py::object(py::float_(*v)) : py::object(py::none()); };
    py::dict d;
    d["gain"] = m->gain;
    d["theta"] = zuv::decimal12(m->theta);
    d["phi"] = zuv::decimal12(m->phi);
    d["front_to_back"] = opt(m->frontToBack);
    d["front_to_rear"] = opt(m->frontToRear);
    d["beamwidth_azimuth"] = opt(m->beamwidthAzimuth);
    d["beamwidth_elevation"] = opt(m->beamwidthElevation);
    d["radiation_efficiency"] = opt(m->radiationEfficiency);
    return d;
}

py::dict pattern(const R::Frequency& f, const R::Pattern& p) {
    py::dict d;
    d["merit"] = merit(R::figures_of_merit(f, p));
    d["mode"] = p.mode;
    d["directive"] = p.directive;
    d["vertical_axes"] = p.verticalAxes;
    d["range"] = p.range;
    d["n_theta"] = p.nTheta;
    d["n_phi"] = p.nPhi;
    d["theta0"] = p.theta0;
    d["d_theta"] = p.dTheta;
    d["phi0"] = p.phi0;
    d["d_phi"] = p.dPhi;
    const auto& v = p.points;
    using P = R::PatternPoint;
    d["theta"] = column<double>(v, [](const P& x) { return zuv::decimal12(x.theta); });
    d["phi"] = column<double>(v, [](const P& x) { return zuv::decimal12(x.phi); });
    d["gain_major"] = column<double>(v, [](const P& x) { return zuv::clean_gain(x.gainMajor); });
    d["gain_minor"] = column<double>(v, [](const P& x) { return zuv::clean_gain(x.gainMinor); });
    d["gain_vertical"] = column<double>(v, [](const P& x) { return zuv::clean_gain(x.gainVert); });
    d["gain_horizontal"] = column<double>(v, [](const P& x) { return zuv::clean_gain(x.gainHor); });
    d["gain_total"] = column<double>(v, [](const P& x) { return zuv::clean_gain(x.gainTotal); });
    d["axial_ratio"] = column<double>(v, [](const P& x) { return x.axialRatio; });
    d["tilt"] = column<double>(v, [](const P& x) { return x.tilt; });
    py::list senses;
    for (const P& x : v) senses.append(sense_name(x.sense));
    d["sense"] = senses;
    d["e_theta"] = column<cplx>(v, [](const P& x) { return std::polar(x.eThetaMag, x.eThetaPhase * M_PI / 180.0); });
    d["e_phi"] = column<cplx>(v, [](const P& x) { return std::polar(x.ePhiMag, x.ePhiPhase * M_PI / 180.0); });
    const auto& g = p.groundWave;
    using G = R::GroundWavePoint;
    d["ground_wave_position"] = rows3<double>(g, [](const G& x) { return std::array{x.rho, x.phi, x.z}; });
    d["ground_wave_field"] = rows3<cplx>(g, [](const G& x) { return std::array{x.eTheta, x.ePhi, x.eRadial}; });
    d["average_gain"] = p.averageGain ? py::object(py::float_(*p.averageGain)) : py::object(py::none());
    d["solid_angle"] = p.solidAngle;
    return d;
}

// One dictionary serves electric and magnetic fields alike; only the "magnetic" flag tells which
// one the three complex columns hold.
py::dict near_field(const R::NearField& n) {
    py::dict d;
    d["magnetic"] = n.magnetic;
    using N = R::NearFieldPoint;
    d["position"] = rows3<double>(n.points, [](const N& x) { return std::array{x.x, x.y, x.z}; });
    d["field"] = rows3<cplx>(n.points, [](const N& x) { return std::array{x.field[0], x.field[1], x.field[2]}; });
    return d;
}

py::dict coupling(const R::Coupling& c) {
    py::dict d;
    using PR = R::Coupling::PortRef;
    d["tag"] = column<int>(c.ports, [](const PR& x) { return x.tag; });
    d["segment"] = column<int>(c.ports, [](const PR& x) { return x.segInTag; });
    d["absolute_segment"] = column<int>(c.ports, [](const PR& x) { return x.seg; });
    const auto n = static_cast<py::ssize_t>(c.ports.size());
    py::array_t<cplx> y({n, n});
    auto w = y.mutable_unchecked<2>();
    for (py::ssize_t q = 0; q < n; ++q)
        for (py::ssize_t p = 0; p < n; ++p)
            w(q, p) = c.y.size() == static_cast<std::size_t>(n * n) ? c.Y(static_cast<int>(q + 1), static_cast<int>(p + 1))
                                                                     : cplx{};
    d["y"] = y;
    py::list pairs;
    for (const R::Coupling::Pair& pr : c.pairs) {
        py::dict e;
        e["i"] = pr.i;
        e["j"] = pr.j;
        e["valid"] = pr.valid;
        e["factor"] = pr.factor;
        e["gain_db"] = pr.gainDb;
        e["z_load"] = pr.zLoad;
        e["z_in"] = pr.zIn;
        pairs.append(e);
    }
    d["pairs"] = pairs;
    return d;
}

py::list frequencies(const R::Results& r) {
    py::list out;
    for (const R::Frequency& f : r.frequencies) {
        py::dict d;
        d["structure"] = f.structure;
        d["mhz"] = zuv::decimal12(f.mhz);  // the deck's decimal, not the sum of binary steps
        d["wavelength"] = f.wavelength;
        py::list s, p, n, c;
        for (const auto& x : f.solutions) s.append(solution(x));
        for (const auto& x : f.patterns) p.append(pattern(f, x));
        for (const auto& x : f.nearFields) n.append(near_field(x));
        for (const auto& x : f.couplings) c.append(coupling(x));
        d["solutions"] = s;
        d["patterns"] = p;
        d["near_fields"] = n;
        d["couplings"] = c;
        out.append(d);
    }
    return out;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "ZUV-2D method-of-moments engine (compiled core of the zuv2d package)";
    m.attr("__version__") = ZUV_VERSION;
    py::class_<RawRun>(m, "RawRun")
        .def_readonly("status", &RawRun::status)
        .def_readonly("report", &RawRun::report)
        .def_readonly("console", &RawRun::console)
        .def_readonly("errors", &RawRun::errors)
        .def_property_readonly("frequencies", [](const RawRun& r) { return frequencies(r.results); })
        .def_property_readonly("comments", [](const RawRun& r) { return r.results.comments; })
        .def_property_readonly("warnings", [](const RawRun& r) { return r.results.warnings; });
    m.def("run_deck", &run_deck, py::arg("deck"), py::arg("threads") = py::none(), py::arg("quiet") = true,
          py::arg("set") = std::vector<std::pair<std::string, double>>{}, py::arg("ground_grid") = "file",
          py::arg("report") = py::none(),
          "Runs a deck given as text (with symbol overrides, as --set gives them, and the Sommerfeld "
          "grid chosen as --ground-grid chooses it); returns the exit status, the report (unless it went to "
          "the file or callable `report`) and console texts and the result records.  Ctrl-C interrupts "
          "the run.");
}
