// The command line, parsed with CLI11.
//
// The program's own dialogue (file-name prompts, the banner) belongs to the
// entry; this file only turns argv into an Options record.  Every option is
// declared once here, with its help text, so `--help` lists them all.
#include "driver/cmdline.hpp"

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>

#include <CLI/CLI.hpp>

#ifndef ZUV_VERSION
#define ZUV_VERSION "unknown"
#endif
#ifndef ZUV_DOCDIR
#define ZUV_DOCDIR "/usr/local/share/doc/zuv2d"
#endif

namespace zuv::driver {

namespace {

const char* const kDescription =
    "ZUV-2D analyses the structure described by the card deck INPUT and writes\n"
    "the report to OUTPUT (created or replaced).  A file name that is not given\n"
    "is asked on the console.  The plot data file PLTDAT.ZUV (PL card) is created\n"
    "in the working directory and never overwritten; a Sommerfeld ground reads\n"
    "its grid from SOM2D.ZUV there; WG writes and GF reads NGF2D.ZUV there.  The\n"
    "cards of a deck are described in the manual page zuv2d-cards(5) (man\n"
    "zuv2d-cards) and in " ZUV_DOCDIR "/cards.md, with example decks in\n"
    ZUV_DOCDIR "/examples.";

const char* const kFooter =
    "Exit status: 0 normal end; 1 the run ended on an error in the deck or its\n"
    "files (the message is in the report or on the console); 2 an internal\n"
    "failure; 64 the command line is wrong; 74 the report or a side file could not\n"
    "be written (disk full, file-size limit).  Every stop also writes one line on\n"
    "standard error naming the deck line, the card and the reason.";

}  // namespace

Command parse_command_line(int argc, const char* const* argv, std::ostream& out) {
    Command cmd;
    CLI::App app{kDescription, "zuv2d"};
    app.footer(kFooter);
    app.set_version_flag("--version", "zuv2d (ZUV-2D) " ZUV_VERSION);
    std::string input, output;
    unsigned long long matrixMemory = 0;
    app.add_option("INPUT", input, "the card deck to run (asked on the console when not given)");
    app.add_option("OUTPUT", output, "the report file to write (asked when not given)");
    app.add_flag("-q,--quiet", cmd.options.quiet,
                 "no start-up banner, summary, warnings or progress on the console (prompts and error messages stay)");
    app.add_option("--matrix-memory", matrixMemory,
                   "cap the matrix store at SIZE bytes (K, M, G, T: powers of 1024), e.g. 8G; a matrix that "
                   "does not fit is stored on scratch files in blocks, which the report's storage lines show")
        ->transform(CLI::AsSizeValue(false))
        ->check(CLI::Range(1ULL, ~0ULL));
    app.add_option("--touchstone", cmd.options.touchstone,
                   "write the S parameters of every frequency to the Touchstone file FILE: one port for one "
                   "source, N ports for N voltage sources or N CP ports (extension .sNp set or added)")
        ->type_name("FILE");
    app.add_option("--z0", cmd.options.z0,
                   "reference impedance in ohms of the Touchstone file, SWR and return loss (default 50)")
        ->type_name("OHMS")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                char* end = nullptr;
                const double v = std::strtod(text.c_str(), &end);
                if (end == text.c_str() || *end != '\0' || !std::isfinite(v) || !(v > 0.0))
                    return "the reference impedance must be a positive number of ohms, not " + text;
                return {};
            },
            ""));
    app.add_option("--csv", cmd.options.csvDir,
                   "write the results as CSV files (header row, SI units) into directory DIR, created if needed")
        ->type_name("DIR");
    app.add_option("--plot", cmd.options.plotDir,
                   "write SVG pictures into directory DIR, created if needed: polar cuts of every radiation "
                   "pattern, SWR (at --z0) and input impedance against frequency, Smith chart of the impedance sweep")
        ->type_name("DIR");
    app.add_option("--html", cmd.options.html,
                   "write an interactive view of the run to FILE: one HTML page, opened offline in any browser "
                   "(structure and currents in 3-D, patterns, sweeps, matching)")
        ->type_name("FILE");
    app.add_flag("--distributed-lu", cmd.options.distributedLU,
                 "under mpirun with several ranks: fill the matrix of each frequency spread over the ranks "
                 "and factor it with ScaLAPACK (no rank holds the whole matrix; the currents equal those of one "
                 "process to rounding, so the last printed digit may differ); without several ranks, no effect");
    std::string groundGrid = "file";
    app.add_option("--ground-grid", groundGrid,
                   "where a Sommerfeld ground (GN 2) takes its grid: 'file' reads SOM2D.ZUV and stops when "
                   "it is missing or made for another ground; 'auto' computes the grid in memory whenever "
                   "the file is missing or made for another dielectric constant, at every frequency that "
                   "needs one, and says so in one line of the report's ground section")
        ->type_name("MODE")
        ->check(CLI::IsMember({"file", "auto"}))
        ->default_str("file");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        cmd.action = Command::Action::Exit;
        cmd.status = kExitNormal;
        return cmd;
    } catch (const CLI::CallForVersion&) {
        out << app.version() << "\n";
        cmd.action = Command::Action::Exit;
        cmd.status = kExitNormal;
        return cmd;
    } catch (const CLI::ParseError& e) {
        out << "zuv2d: " << e.what() << "\nRun zuv2d --help for the options.\n";
        cmd.action = Command::Action::Exit;
        cmd.status = kExitUsage;
        return cmd;
    }
    cmd.options.matrix_memory = matrixMemory;
    cmd.options.groundGridAuto = groundGrid == "auto";
    if (!input.empty()) cmd.options.files.push_back(input);
    if (!output.empty()) cmd.options.files.push_back(output);
    return cmd;
}

}  // namespace zuv::driver
