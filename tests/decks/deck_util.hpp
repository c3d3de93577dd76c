// Running whole decks through the program, and reading numbers back from
// the report.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <complex>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/entry.hpp"
#include "tempdir.hpp"
#include "shared/options.hpp"
#include "shared/results.hpp"

namespace zuv::test {

struct DeckRun {
    std::string report, console;
    int status = -1;
};

// Runs `deck` with the program's own routines.  A routine that is not built
// yet skips the calling test (the caller uses ZUV_RUN_DECK).
inline DeckRun run_deck(const std::string& deck) {
    std::istringstream in(deck);
    std::ostringstream rep, con;
    DeckRun r;
    r.status = driver::run_program(in, rep, con);
    r.report = rep.str();
    r.console = con.str();
    return r;
}

// Runs `deck` with the options of a command line (for example a cap on the
// matrix store).
inline DeckRun run_deck_with(const std::string& deck, const Options& options) {
    std::istringstream in(deck);
    std::ostringstream rep, con;
    DeckRun r;
    r.status = driver::run_program(in, rep, con, options);
    r.report = rep.str();
    r.console = con.str();
    return r;
}

// A run with the records of what it computed (results.hpp) and what it
// wrote on standard error.
struct RecordedRun {
    std::string report, console, errors;
    int status = -1;
    results::Results res;
};
inline RecordedRun run_deck_recorded(const std::string& deck, const Options& options = Options{}) {
    std::istringstream in(deck);
    std::ostringstream rep, con, err;
    RecordedRun r;
    r.status = driver::run_program(in, rep, con, err, options, r.res);
    r.report = rep.str();
    r.console = con.str();
    r.errors = err.str();
    return r;
}

// The same with the matrix store capped at `memory` bytes (0: no cap).
inline DeckRun run_deck_capped(const std::string& deck, unsigned long long memory) {
    Options o;
    o.matrix_memory = memory;
    return run_deck_with(deck, o);
}

// Runs `deck` in a fresh working directory named after `tag` (the plot file
// "PLTDAT.ZUV" is created there) and returns the run with the lines of the
// plot file; the directory is removed afterwards.
struct PlotRun {
    DeckRun run;
    std::vector<std::string> plot;
};

inline PlotRun run_deck_with_plot(const std::string& deck, const std::string& tag) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("zuv_" + tag + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    PlotRun r;
    r.run = run_deck(deck);
    {
        std::ifstream plot("PLTDAT.ZUV");
        for (std::string line; std::getline(plot, line);) r.plot.push_back(line);
    }
    fs::current_path(old);
    fs::remove_all(dir);
    return r;
}

#define ZUV_RUN_DECK(var, deck)                                                        \
    const ::zuv::test::DeckRun var = ::zuv::test::run_deck(deck);                      \
    if (var.console.find("not built yet") != std::string::npos)                        \
        GTEST_SKIP() << "a routine of the chain is not built yet: " << var.console;    \
    ASSERT_EQ(var.status, 0) << var.console << var.report

inline int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The data lines of every "ANTENNA INPUT PARAMETERS" table, in report order:
// 2(1X, I5), then nine E12.5 values (voltage, current, impedance,
// admittance as real and imaginary parts, and the power).
struct InputLine {
    int tag = 0, seg = 0;
    std::complex<double> v, i, z, y;
    double power = 0;
};

inline std::vector<InputLine> input_parameters(const std::string& report) {
    std::vector<InputLine> out;
    const std::string title = "- - - ANTENNA INPUT PARAMETERS - - -";
    for (auto at = report.find(title); at != std::string::npos; at = report.find(title, at + 1)) {
        std::istringstream s(report.substr(at));
        std::string line;
        for (int k = 0; k < 5 && std::getline(s, line); ++k) {
        }
        // line now holds the first data line
        while (line.size() >= 12 + 9 * 12) {
            InputLine l;
            l.tag = std::stoi(line.substr(0, 6));
            l.seg = std::stoi(line.substr(6, 6));
            double v[9];
            for (int k = 0; k < 9; ++k) v[k] = std::stod(line.substr(12 + 12 * k, 12));
            l.v = {v[0], v[1]};
            l.i = {v[2], v[3]};
            l.z = {v[4], v[5]};
            l.y = {v[6], v[7]};
            l.power = v[8];
            out.push_back(l);
            if (!std::getline(s, line)) break;
        }
    }
    return out;
}

// printf-style text of a deck line: up to six real values.
inline std::string fmt(const char* f, double a = 0, double b = 0, double c = 0, double d = 0, double e = 0,
                       double g = 0) {
    char buf[512];
    std::snprintf(buf, sizeof buf, f, a, b, c, d, e, g);
    return buf;
}

// The data lines of the n-th near-field table under `title` ("- - - NEAR
// ELECTRIC FIELDS - - -" or the magnetic one): the point in metres, then
// magnitude and phase (degrees) of the x, y and z components.
struct NearLine {
    double x = 0, y = 0, z = 0;
    double mag[3] = {}, ph[3] = {};
    std::complex<double> field(int k) const { return std::polar(mag[k], ph[k] * 3.14159265358979323846 / 180.0); }
};
inline std::vector<NearLine> near_lines(const std::string& report, const std::string& title, int n = 1) {
    std::vector<NearLine> out;
    std::size_t at = std::string::npos, from = 0;
    for (int k = 0; k < n; ++k) {
        at = report.find(title, from);
        if (at == std::string::npos) return out;
        from = at + 1;
    }
    std::istringstream s(report.substr(at));
    std::string line;
    for (int k = 0; k < 5 && std::getline(s, line); ++k) {
    }
    while (std::getline(s, line)) {
        std::istringstream ls(line);
        NearLine l;
        if (!(ls >> l.x >> l.y >> l.z >> l.mag[0] >> l.ph[0] >> l.mag[1] >> l.ph[1] >> l.mag[2] >> l.ph[2])) break;
        out.push_back(l);
    }
    return out;
}

// The segment lines of the first current table: centre (wavelengths),
// length and current.
struct SegmentLine {
    double x = 0, y = 0, z = 0, len = 0;
    std::complex<double> i;
};
inline std::vector<SegmentLine> segment_currents(const std::string& report) {
    std::vector<SegmentLine> out;
    const auto at = report.find("- - - CURRENTS AND LOCATION - - -");
    if (at == std::string::npos) return out;
    std::istringstream s(report.substr(at));
    std::string line;
    for (int k = 0; k < 7; ++k) std::getline(s, line);  // title, units and column heads
    while (std::getline(s, line)) {
        std::istringstream ls(line);
        int seg, tag;
        double re, im, mag, ph;
        SegmentLine l;
        if (!(ls >> seg >> tag >> l.x >> l.y >> l.z >> l.len >> re >> im >> mag >> ph)) break;
        l.i = {re, im};
        out.push_back(l);
    }
    return out;
}

// The number after `label` (e.g. "INPUT POWER   =") at its n-th occurrence.
inline double number_after(const std::string& report, const std::string& label, int n = 1) {
    std::size_t at = std::string::npos, from = 0;
    for (int k = 0; k < n; ++k) {
        at = report.find(label, from);
        if (at == std::string::npos) return std::nan("");
        from = at + 1;
    }
    return std::stod(report.substr(at + label.size(), 14));
}

// Every number of the current tables (segments: real and imaginary part of
// the current; patches: the six rectangular components), in report order.
inline std::vector<double> current_values(const std::string& report) {
    std::vector<double> v;
    std::istringstream s(report);
    std::string line;
    int mode = 0;  // 1 in the segment table, 2 in the patch table
    while (std::getline(s, line)) {
        if (line.find("- - - CURRENTS AND LOCATION - - -") != std::string::npos) {
            mode = 1;
            for (int k = 0; k < 6; ++k) std::getline(s, line);
            continue;
        }
        if (line.find("SURFACE PATCH CURRENTS") != std::string::npos) {
            mode = 2;
            for (int k = 0; k < 9; ++k) std::getline(s, line);
            continue;
        }
        if (mode == 1) {
            std::istringstream l(line);
            double f[10];
            int n = 0;
            while (n < 10 && (l >> f[n])) ++n;
            if (n != 10) {
                mode = 0;
                continue;
            }
            v.push_back(f[6]);
            v.push_back(f[7]);
        } else if (mode == 2) {
            // a patch is a line with its number, then a line of 13 values
            std::istringstream l(line);
            double f[13];
            int n = 0;
            while (n < 13 && (l >> f[n])) ++n;
            if (n == 1) continue;
            if (n != 13) {
                mode = 0;
                continue;
            }
            for (int k = 7; k < 13; ++k) v.push_back(f[k]);
        }
    }
    return v;
}

}  // namespace zuv::test
