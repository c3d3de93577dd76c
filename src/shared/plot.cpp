// Record formatting of the plot data file: shortest text that reads back to
// the same double (round-trip precision), blank separated.
#include "shared/plot.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "shared/fatal.hpp"
#include "shared/nullstream.hpp"
#include "shared/report.hpp"
#include "shared/safefile.hpp"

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

namespace {

// The plot file of a run: the empty file that holds the name, and the
// staged file of the records that replaces it at the end.
class PlotFileStream : public StagedStream {
public:
    explicit PlotFileStream(const struct stat& claimed)
        : StagedStream(kPlotFileName), claimed_(claimed), held_(std::make_unique<RemovedOnSignal>(kPlotFileName)) {}
    ~PlotFileStream() override {
        // a run that ends without finishing keeps what it wrote, as the report does
        try {
            finish();
        } catch (const FileRefused&) {
        }
    }
    void finish() {
        if (published_) return;
        publish([this](const std::string&, const struct stat& now) -> std::string {
            if (now.st_dev == claimed_.st_dev && now.st_ino == claimed_.st_ino) return {};
            return "another file took its name during the run; it is left as it is";
        });
        published_ = true;
        held_.reset();
    }

private:
    struct stat claimed_;
    std::unique_ptr<RemovedOnSignal> held_;  // an interrupted run leaves no empty plot file behind
    bool published_ = false;
};

}  // namespace

void open_plot_file(Plot& plot, Report& rpt) {
    if (plot.file) return;
    if (plot.discard) {
        plot.file = std::make_unique<NullStream>();
        return;
    }
    // Created exclusively, never through a symbolic link: the one step that
    // both tests for an existing file and takes the name.
    const int fd = ::open(kPlotFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    const bool exists = fd < 0 && errno == EEXIST;
    struct stat claimed {};
    bool ok = fd >= 0 && ::fstat(fd, &claimed) == 0;
    if (fd >= 0) ::close(fd);
    if (ok) {
        try {
            plot.file = std::make_unique<PlotFileStream>(claimed);
        } catch (const FileRefused&) {
            ::unlink(kPlotFileName);
            ok = false;
        }
    }
    if (!ok) {
        rpt.put(R"(/, " ERROR - CANNOT CREATE PLOT FILE ", A, A)", kPlotFileName,
                exists ? " - THE FILE EXISTS ALREADY" : "");
        throw Fatal("ERROR CREATING PLOT FILE");
    }
}

std::string finish_plot_file(Plot& plot) {
    auto* f = dynamic_cast<PlotFileStream*>(plot.file.get());
    if (f == nullptr) return plot.file && !plot.file->flush() ? "writing failed" : "";
    try {
        f->finish();
    } catch (const FileRefused& e) {
        return e.what();
    }
    return "";
}

}  // namespace zuv
