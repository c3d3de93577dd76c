// zuv2d-somgrid.
//
// The grid is written to a temporary file in the directory of the target
// and given the target's name only once it is complete (shared/safefile.hpp),
// so that an interrupted or failed run never leaves a partial grid under the
// target's name.  Without --force an existing target is never replaced; with
// --force only a regular file is (a device node, a directory, a FIFO or a
// symbolic link of that name stays as it is).
#include "ground/somgrid_cli.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ground/gridfile.hpp"
#include "ground/ground.hpp"
#include "ground/somgen.hpp"
#include "shared/constants.hpp"
#include "shared/exit_status.hpp"
#include "shared/safefile.hpp"

namespace zuv::ground {

namespace {

const char* const kDescription =
    "zuv2d-somgrid computes the Sommerfeld ground grid that zuv2d interpolates\n"
    "for a GN 2 ground, for the relative dielectric constant EPSR, the\n"
    "conductivity SIGMA (S/m) and the frequency FREQ_MHZ, and writes it to FILE\n"
    "(SOM2D.ZUV in the working directory when not given).  The grid is made for\n"
    "the complex dielectric constant EPSR - j 59.96 SIGMA 299.8/FREQ_MHZ, the\n"
    "one zuv2d forms from the GN card at that frequency.  As on the GN card, a\n"
    "negative SIGMA gives the imaginary part itself: EPSR - j |SIGMA|.  An\n"
    "existing FILE is replaced only with --force, and only when it is a regular\n"
    "file.";

const char* const kFooter =
    "Exit status: 0 the grid was written; 1 it could not be written (the file\n"
    "exists, or a write failed); 64 the command line is wrong.";


// What is wrong with the values of the command line, or nullptr.
const char* argument_fault(double epsr, double sigma, double freq, const std::string& file) {
    // Grounds have relative dielectric constants up to about 81 (water); a
    // lossless one of a very high constant would need the integration path
    // to reach far out to its branch point, for no physical purpose.
    if (!std::isfinite(epsr) || epsr <= 0.0 || epsr > 1.0e4) return "EPSR must be a number above 0 and at most 10000";
    if (!std::isfinite(sigma)) return "SIGMA must be a number";
    if (!std::isfinite(freq) || freq <= 0.0) return "FREQ_MHZ must be a number above 0";
    if (file.empty()) return "FILE must not be empty";
    return nullptr;
}

// Why FILE cannot be written, said before the grid is computed (the
// publishing step checks again), or "".
std::string target_fault(const std::string& file, bool force) {
    struct stat existing {};
    if (lstat(file.c_str(), &existing) != 0) return {};
    if (!force) return file + " exists; give --force to replace it";
    if (const std::string why = regular_file_except({})(file, existing); !why.empty())
        return "cannot write " + file + ": " + why;
    return {};
}

// The complex dielectric constant of the grid.  A negative SIGMA is turned
// into the conductivity that gives it, as the execution sequence does with
// the GN card, so that the constant is formed with the same operations.
cplx grid_permittivity(double epsr, double sigma, double freq) {
    const double lambda = wavelength_of(freq);
    const double conductivity = sigma < 0.0 ? -sigma / (kSigmaFactor * lambda) : sigma;
    return permittivity(epsr, conductivity, lambda);
}

// The grid for eps, with the progress line on a terminal and a warning when
// some values could not be computed to full accuracy.
Ggrid computed_grid(cplx eps, bool progress, std::ostream& err) {
    Ggrid grid;
    std::function<void(int, int)> report;
    if (progress)
        report = [&err](int done, int total) {
            err << "\rzuv2d-somgrid: " << done << " of " << total << " grid points" << std::flush;
        };
    const double accuracy = make_grid(eps, grid, report);
    if (progress) err << "\n";
    if (accuracy > 1.0e-6)
        err << "zuv2d-somgrid: warning: some grid values are only accurate to about " << accuracy << "\n";
    return grid;
}

}  // namespace

int somgrid_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progress) {
    CLI::App app{kDescription, "zuv2d-somgrid"};
    app.footer(kFooter);
    double epsr = 0.0, sigma = 0.0, freq = 0.0;
    std::string file = kGridFileName;
    bool force = false;
    app.add_option("EPSR", epsr, "relative dielectric constant of the ground (above 0, at most 10000)")->required();
    app.add_option("SIGMA", sigma, "conductivity of the ground in S/m (negative: minus the imaginary part of the dielectric constant)")->required();
    app.add_option("FREQ_MHZ", freq, "frequency in MHz (above 0)")->required();
    app.add_option("FILE", file, "the grid file to write (default SOM2D.ZUV)");
    app.add_flag("-f,--force", force, "replace FILE when it exists");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return kExitNormal;
    } catch (const CLI::ParseError& e) {
        err << "zuv2d-somgrid: " << e.what() << "\nRun zuv2d-somgrid --help for the usage.\n";
        return kExitUsage;
    }
    if (const char* bad = argument_fault(epsr, sigma, freq, file)) {
        err << "zuv2d-somgrid: " << bad << "\nRun zuv2d-somgrid --help for the usage.\n";
        return kExitUsage;
    }
    if (const std::string why = target_fault(file, force); !why.empty()) {
        err << "zuv2d-somgrid: " << why << "\n";
        return kExitInput;
    }
    const cplx eps = grid_permittivity(epsr, sigma, freq);
    // A huge conductivity or a tiny frequency can make the loss term overflow:
    // no grid exists for an infinite dielectric constant.
    if (!std::isfinite(eps.real()) || !std::isfinite(eps.imag())) {
        err << "zuv2d-somgrid: the complex dielectric constant for SIGMA " << sigma << " at " << freq
            << " MHz is not a finite number\nRun zuv2d-somgrid --help for the usage.\n";
        return kExitUsage;
    }

    // The temporary file first, so that a directory that cannot be written
    // is reported before the grid is computed.
    std::unique_ptr<StagedFile> st;
    try {
        st = std::make_unique<StagedFile>(file);
    } catch (const FileRefused& e) {
        err << "zuv2d-somgrid: cannot write " << file << ": " << e.what() << "\n";
        return kExitInput;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const Ggrid grid = computed_grid(eps, progress, err);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    try {
        std::ostringstream bytes;
        if (!write_grid(bytes, grid)) throw FileRefused("writing failed");
        const std::string b = bytes.str();
        st->write(b.data(), b.size());
        st->publish(force ? regular_file_except({}) : MayReplace(), true);
    } catch (const FileRefused& e) {
        if (e.existed)
            err << "zuv2d-somgrid: " << file << " exists; give --force to replace it\n";
        else
            err << "zuv2d-somgrid: cannot write " << file << ": " << e.what() << "\n";
        return kExitInput;
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  ": Sommerfeld grid for EPSR=%g SIGMA=%g at %g MHz, complex dielectric constant "
                  "%.5E %.5E, %d points in %.2f s\n",
                  epsr, sigma, freq, eps.real(), eps.imag(), 11 * 10 + 17 * 5 + 9 * 8, secs);
    out << file << line;
    return kExitNormal;
}

}  // namespace zuv::ground
