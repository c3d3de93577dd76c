// zuv2d-somgrid.
//
// The grid is written to a temporary file in the directory of the target
// and moved into place only once it is complete, so that an interrupted or
// failed run never leaves a partial grid under the target's name.  Where the
// file system offers them the temporary file has no name at all (O_TMPFILE)
// until it is complete, so that not even an interrupted run leaves one
// behind; elsewhere it is a hidden file made with mkstemp.  Without --force
// the move is a hard link, which fails when the target exists (no window in
// which another file of that name could be overwritten); with --force it is
// a rename, which replaces the target in one step.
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
#include <ostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ground/gridfile.hpp"
#include "ground/ground.hpp"
#include "ground/somgen.hpp"
#include "shared/constants.hpp"
#include "shared/exit_status.hpp"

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

// The temporary file of a grid: an open descriptor and, when the file
// system could not give an unnamed one, its name.
struct Staged {
    int fd = -1;
    std::string name;  // empty: unnamed (O_TMPFILE)
};

// Opens a new temporary file in the directory of `path`; false, with the
// reason in `why`, when the directory cannot take one.
bool stage(const std::string& path, Staged& st, std::string& why) {
    const std::string dir = directory_of(path);
#ifdef O_TMPFILE
    st.fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (st.fd >= 0) return true;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        why = std::strerror(errno);
        return false;
    }
#endif
    std::string tmpl = dir + "/.zuv2d-somgrid-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    st.fd = mkstemp(name.data());
    if (st.fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    // An ordinary new file: the permissions the user's umask leaves.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(st.fd, 0666 & ~mask);
    st.name = name.data();
    return true;
}

void discard(Staged& st) {
    if (st.fd >= 0) close(st.fd);
    if (!st.name.empty()) unlink(st.name.c_str());
    st = Staged{};
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return fsync(fd) == 0;
}

// Gives the complete temporary file the target's name.  Returns 0 or the
// errno of the failure (EEXIST: the target exists and force is not set).
int publish(Staged& st, const std::string& target, bool force) {
    int rc = 0;
    if (st.name.empty()) {
        // An unnamed file is linked in through its descriptor; to replace an
        // existing target it gets a hidden name first and is renamed.
        const std::string self = "/proc/self/fd/" + std::to_string(st.fd);
        if (!force) {
            rc = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
        } else {
            const std::string base = directory_of(target) + "/.zuv2d-somgrid-" + std::to_string(getpid()) + "-";
            for (int i = 0; i < 100; ++i) {
                const std::string hidden = base + std::to_string(i);
                if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                    st.name = hidden;
                    break;
                }
                if (errno != EEXIST) break;
            }
            rc = st.name.empty() ? errno : (std::rename(st.name.c_str(), target.c_str()) == 0 ? 0 : errno);
            if (rc == 0) st.name.clear();
        }
    } else {
        rc = (force ? std::rename(st.name.c_str(), target.c_str()) : link(st.name.c_str(), target.c_str())) == 0
                 ? 0
                 : errno;
        if (rc == 0 && force) st.name.clear();
    }
    discard(st);
    return rc;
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
    const char* bad = nullptr;
    // Grounds have relative dielectric constants up to about 81 (water); a
    // lossless one of a very high constant would need the integration path
    // to reach far out to its branch point, for no physical purpose.
    if (!std::isfinite(epsr) || epsr <= 0.0 || epsr > 1.0e4)
        bad = "EPSR must be a number above 0 and at most 10000";
    else if (!std::isfinite(sigma))
        bad = "SIGMA must be a number";
    else if (!std::isfinite(freq) || freq <= 0.0)
        bad = "FREQ_MHZ must be a number above 0";
    else if (file.empty())
        bad = "FILE must not be empty";
    if (bad) {
        err << "zuv2d-somgrid: " << bad << "\nRun zuv2d-somgrid --help for the usage.\n";
        return kExitUsage;
    }
    struct stat existing{};
    if (!force && stat(file.c_str(), &existing) == 0) {
        err << "zuv2d-somgrid: " << file << " exists; give --force to replace it\n";
        return kExitInput;
    }

    // The temporary file first, so that a directory that cannot be written
    // is reported before the grid is computed.
    std::string why;
    Staged st;
    if (!stage(file, st, why)) {
        err << "zuv2d-somgrid: cannot write " << file << ": " << why << "\n";
        return kExitInput;
    }
    const double lambda = wavelength_of(freq);
    // A negative value is turned into the conductivity that gives it, as the
    // execution sequence does with the GN card, so that the grid's constant
    // is formed with the same operations.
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
    std::ostringstream bytes;
    if (!write_grid(bytes, grid) || !write_all(st.fd, bytes.str())) {
        discard(st);
        err << "zuv2d-somgrid: cannot write " << file << ": writing failed\n";
        return kExitInput;
    }
    if (const int e = publish(st, file, force); e != 0) {
        if (e == EEXIST)
            err << "zuv2d-somgrid: " << file << " exists; give --force to replace it\n";
        else
            err << "zuv2d-somgrid: cannot write " << file << ": " << std::strerror(e) << "\n";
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
