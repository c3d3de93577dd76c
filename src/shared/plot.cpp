// Record formatting of the plot data file: shortest text that reads back to
// the same double (round-trip precision), blank separated.
#include "shared/plot.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>

#include "shared/fatal.hpp"
#include "shared/nullstream.hpp"
#include "shared/report.hpp"

namespace zuv::plotdetail {

static void num(std::string& line, double v) {
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    line.append(buf, res.ptr);
}

void put(std::string& line, double v) {
    line += ' ';
    num(line, v);
}

void put(std::string& line, std::complex<double> v) {
    line += " (";
    num(line, v.real());
    line += ',';
    num(line, v.imag());
    line += ')';
}

}  // namespace zuv::plotdetail

namespace zuv {

void open_plot_file(Plot& plot, Report& rpt) {
    if (plot.file) return;
    if (plot.discard) {
        plot.file = std::make_unique<NullStream>();
        return;
    }
    std::error_code ec;
    bool exists = std::filesystem::exists(kPlotFileName, ec);
    std::unique_ptr<std::ofstream> f;
    if (!exists) {
        // noreplace semantics: refuse to clobber a file that appeared meanwhile
        f = std::make_unique<std::ofstream>(kPlotFileName, std::ios::out | std::ios::trunc);
    }
    if (exists || !f || !*f) {
        rpt.put(R"(/, " ERROR - CANNOT CREATE PLOT FILE ", A, A)", kPlotFileName,
                exists ? " - THE FILE EXISTS ALREADY" : "");
        throw Fatal("ERROR CREATING PLOT FILE");
    }
    plot.file = std::move(f);
}

}  // namespace zuv
