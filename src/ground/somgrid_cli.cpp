// zuv2d-somgrid.
//
// The grid is written to a temporary file in the directory of the target
// and moved into place only once it is complete, so that an interrupted or
// failed run never leaves a partial grid under the target's name.  Without
// --force the move is a hard link, which fails when the target exists (no
// window in which another file of that name could be overwritten); with
// --force it is a rename, which replaces the target in one step.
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
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "driver/cmdline.hpp"
#include "ground/gridfile.hpp"
#include "ground/ground.hpp"
#include "ground/somgen.hpp"
#include "shared/constants.hpp"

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
    "existing FILE is replaced only with --force.";

const char* const kFooter =
    "Exit status: 0 the grid was written; 1 it could not be written (the file\n"
    "exists, or a write failed); 64 the command line is wrong.";

std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Creates a new, empty temporary file next to `path`; returns its name, or
// an empty string with the reason in `why`.
std::string create_temporary(const std::string& path, std::string& why) {
    std::string tmpl = directory_of(path) + "/.zuv2d-somgrid-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        why = std::strerror(errno);
        return {};
    }
    // An ordinary new file: the permissions the user's umask leaves.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    return name.data();
}

bool write_file(const std::string& name, const Ggrid& grid) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    bool ok = f && write_grid(f, grid);
    f.close();
    return ok && !f.fail();
}

}  // namespace

int somgrid_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool progress) {
    CLI::App app{kDescription, "zuv2d-somgrid"};
    app.footer(kFooter);
    double epsr = 0.0, sigma = 0.0, freq = 0.0;
    std::string file = kGridFileName;
    bool force = false;
    app.add_option("EPSR", epsr, "relative dielectric constant of the ground (above 0)")->required();
    app.add_option("SIGMA", sigma, "conductivity of the ground in S/m (negative: minus the imaginary part of the dielectric constant)")->required();
    app.add_option("FREQ_MHZ", freq, "frequency in MHz (above 0)")->required();
    app.add_option("FILE", file, "the grid file to write (default SOM2D.ZUV)");
    app.add_flag("-f,--force", force, "replace FILE when it exists");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return driver::kExitNormal;
    } catch (const CLI::ParseError& e) {
        err << "zuv2d-somgrid: " << e.what() << "\nRun zuv2d-somgrid --help for the usage.\n";
        return driver::kExitUsage;
    }
    const char* bad = nullptr;
    if (!std::isfinite(epsr) || epsr <= 0.0)
        bad = "EPSR must be a number above 0";
    else if (!std::isfinite(sigma))
        bad = "SIGMA must be a number";
    else if (!std::isfinite(freq) || freq <= 0.0)
        bad = "FREQ_MHZ must be a number above 0";
    else if (file.empty())
        bad = "FILE must not be empty";
    if (bad) {
        err << "zuv2d-somgrid: " << bad << "\nRun zuv2d-somgrid --help for the usage.\n";
        return driver::kExitUsage;
    }
    struct stat st{};
    if (!force && stat(file.c_str(), &st) == 0) {
        err << "zuv2d-somgrid: " << file << " exists; give --force to replace it\n";
        return driver::kExitInput;
    }

    // The temporary file first, so that a directory that cannot be written
    // is reported before the grid is computed.
    std::string why;
    const std::string tmp = create_temporary(file, why);
    if (tmp.empty()) {
        err << "zuv2d-somgrid: cannot write " << file << ": " << why << "\n";
        return driver::kExitInput;
    }
    // A negative value is turned into the conductivity that gives it, as the
    // execution sequence does with the GN card, so that the grid's constant
    // is formed with the same operations.
    const double lambda = wavelength_of(freq);
    const double conductivity = sigma < 0.0 ? -sigma / (kSigmaFactor * lambda) : sigma;
    const cplx eps = permittivity(epsr, conductivity, lambda);
    const auto t0 = std::chrono::steady_clock::now();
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
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!write_file(tmp, grid)) {
        unlink(tmp.c_str());
        err << "zuv2d-somgrid: cannot write " << file << ": writing failed\n";
        return driver::kExitInput;
    }
    int rc = force ? std::rename(tmp.c_str(), file.c_str()) : link(tmp.c_str(), file.c_str());
    const int e = errno;
    if (!force) unlink(tmp.c_str());
    if (rc != 0) {
        if (force) unlink(tmp.c_str());
        if (!force && e == EEXIST)
            err << "zuv2d-somgrid: " << file << " exists; give --force to replace it\n";
        else
            err << "zuv2d-somgrid: cannot write " << file << ": " << std::strerror(e) << "\n";
        return driver::kExitInput;
    }
    char line[200];
    std::snprintf(line, sizeof line,
                  ": Sommerfeld grid for EPSR=%g SIGMA=%g at %g MHz, complex dielectric constant "
                  "%.5E %.5E, %d points in %.2f s\n",
                  epsr, sigma, freq, eps.real(), eps.imag(), 11 * 10 + 17 * 5 + 9 * 8, secs);
    out << file << line;
    return driver::kExitNormal;
}

}  // namespace zuv::ground
