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

#include <optional>
#include <sstream>
#include <string>

#include "driver/entry.hpp"
#include "shared/results.hpp"

namespace py = pybind11;
namespace R = zuv::results;

namespace {

struct RawRun {
    int status = 0;
    std::string report;
    std::string console;
    std::string errors;  // the stop line and the model warnings
    R::Results results;
};

// Runs `deck` with at most `threads` threads for the parallel stages
// (all cores when not given), the deck's symbols replaced as --set does,
// the Sommerfeld ground taken as the command line's --ground-grid says
// (ground_grid "file", "auto" or "wide").  The thread count is set for the
// calling thread only, so concurrent runs from other threads keep their own.
RawRun run_deck(const std::string& deck, std::optional<int> threads, bool quiet,
                const std::vector<std::pair<std::string, double>>& set, const std::string& ground_grid) {
    if (threads && *threads < 1) throw py::value_error("threads must be at least 1");
    if (ground_grid != "file" && ground_grid != "auto" && ground_grid != "wide")
        throw py::value_error("ground_grid must be 'file', 'auto' or 'wide'");
    RawRun out;
    {
        py::gil_scoped_release unlocked;
        const int before = omp_get_max_threads();
        omp_set_num_threads(threads ? *threads : omp_get_num_procs());
        std::istringstream in(deck);
        std::ostringstream report, console, errors;
        zuv::Options options;
        options.quiet = quiet;
        options.groundGridAuto = ground_grid == "auto";
        options.groundGridWide = ground_grid == "wide";
        options.symbols = set;  // as --set NAME=VALUE
        out.status = zuv::driver::run_program(in, report, console, errors, options, out.results);
        omp_set_num_threads(before);
        out.report = report.str();
        out.console = console.str();
        out.errors = errors.str();
    }
    return out;
}

// A 1-D numpy array of `n` values taken from each element of `v` by `get`.
template <typename T, typename V, typename F>
py::array_t<T> column(const std::vector<V>& v, F get) {
    py::array_t<T> a(static_cast<py::ssize_t>(v.size()));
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
        const auto r = get(v[i]);
        for (py::ssize_t k = 0; k < 3; ++k) w(static_cast<py::ssize_t>(i), k) = static_cast<T>(r[k]);
    }
    return a;
}

using cplx = std::complex<double>;

const char* port_kind(R::Port::Kind k) {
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
    d["segment"] = column<int>(p, [](const R::Port& x) { return x.seg; });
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
    d["segment"] = column<int>(c, [](const R::SegmentCurrent& x) { return x.seg; });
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

const char* sense_name(R::PatternPoint::Sense s) {
    switch (s) {
        case R::PatternPoint::Sense::None: return "";
        case R::PatternPoint::Sense::Linear: return "linear";
        case R::PatternPoint::Sense::Right: return "right";
        case R::PatternPoint::Sense::Left: return "left";
    }
    return "";
}

py::dict pattern(const R::Pattern& p) {
    py::dict d;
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
    d["theta"] = column<double>(v, [](const P& x) { return x.theta; });
    d["phi"] = column<double>(v, [](const P& x) { return x.phi; });
    d["gain_major"] = column<double>(v, [](const P& x) { return x.gainMajor; });
    d["gain_minor"] = column<double>(v, [](const P& x) { return x.gainMinor; });
    d["gain_vertical"] = column<double>(v, [](const P& x) { return x.gainVert; });
    d["gain_horizontal"] = column<double>(v, [](const P& x) { return x.gainHor; });
    d["gain_total"] = column<double>(v, [](const P& x) { return x.gainTotal; });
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
    d["segment_in_tag"] = column<int>(c.ports, [](const PR& x) { return x.segInTag; });
    d["segment"] = column<int>(c.ports, [](const PR& x) { return x.seg; });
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
        d["mhz"] = f.mhz;
        d["wavelength"] = f.wavelength;
        py::list s, p, n, c;
        for (const auto& x : f.solutions) s.append(solution(x));
        for (const auto& x : f.patterns) p.append(pattern(x));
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
          "Runs a deck given as text (with symbol overrides, as --set gives them, and the Sommerfeld "
          "grid chosen as --ground-grid chooses it); returns the exit status, the report and console "
          "texts and the result records.");
}
