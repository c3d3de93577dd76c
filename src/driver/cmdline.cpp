// The command line, parsed with CLI11.
//
// The program's own dialogue (file-name prompts, the banner) belongs to the
// entry; this file only turns argv into an Options record.  Every option is
// declared once here, with its help text, so `--help` lists them all.
#include "driver/cmdline.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "deck/symbols.hpp"

#ifndef ZUV_VERSION
// Turns argv into a Command: each option is declared on one CLI11 app, which writes plain values
// straight into cmd.options and holds names, sizes and NAME=... settings as text in an
// OptionTexts. Validators judge each text during the parse, and the size validators also store the
// number they read. check_combinations then looks at the options together, inside the same try
// block, so its errors end like those of the parser. Only after both have passed does take_texts
// move the remaining texts into the options. Help, version and a wrong command line leave early
// through exit_with, and take_texts is then not run.
#define ZUV_VERSION "unknown"
#endif
#ifndef ZUV_DOCDIR
// Both macros are joined to neighbouring string literals below, so a value given by the build must
// itself be a quoted literal.
#define ZUV_DOCDIR "/usr/local/share/doc/zuv2d"
#endif

namespace zuv::driver {

namespace {

std::string upper(std::string s) {
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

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
    "failure; 64 the command line is wrong; 71 the system refused memory or a\n"
    "thread the run needed; 74 the report or a side file could not\n"
    "be written (disk full, file-size limit).  Every stop also writes one line on\n"
    "standard error naming the deck line, the card and the reason.";

// A size in bytes: whole digits and an optional unit (K, M, G, T, P, E:
// powers of 1024, with or without a trailing "B" or "iB"; "B" alone for
// bytes), blanks allowed between them.  Anything else, a sign included,
// and a size beyond the 64-bit range are refused: neither -1 nor 2^64 may
// wrap round into some other cap.
bool parse_size(const std::string& text, unsigned long long& bytes, std::string& why, const char* what) {
    // `bytes` is written only at the very end, so a refused text leaves the caller's default as it
    // was. For "8G" the digit loop gives v = 8, the unit "g" gives power 3, and three
    // multiplications by 1024 give 8589934592.
    std::size_t i = 0;
    unsigned long long v = 0;
    bool overflow = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        // The builtins store the wrapped result and report the overflow, and |= keeps that report
        // through later digits that may not overflow themselves. 18446744073709551615 passes; with
        // a final 6 instead of 5 the addition overflows and the size is refused.
        overflow |= __builtin_mul_overflow(v, 10ULL, &v);
        overflow |= __builtin_add_overflow(v, static_cast<unsigned long long>(text[i] - '0'), &v);
        ++i;
    }
    // No digit was read: this catches an empty text, a leading blank, a sign as in "-1" and a unit
    // without a number.
    if (i == 0) {
        why = std::string(what) + " must be a whole number of bytes with an optional unit K, M, G or T, not " + text;
        return false;
    }
    while (i < text.size() && text[i] == ' ') ++i;
    std::string unit;
    // All the remaining characters become the unit, so "1.5G" gives the unit ".5g" and a blank
    // after the unit stays part of it; both are refused below. Blanks after a bare number were
    // already skipped and do no harm.
    for (; i < text.size(); ++i) unit.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))));
    static constexpr std::string_view kPowers = "kmgtpe";
    int power = 0;
    if (!unit.empty() && unit != "b") {
        // The position in kPowers is the exponent less one: 'k' at 0 means 1024 once, 'e' at 5
        // means 1024 six times. The letters must therefore stay in rising order.
        const auto at = kPowers.find(unit[0]);
        const std::string_view rest = std::string_view(unit).substr(1);
        if (at == std::string_view::npos || !(rest.empty() || rest == "b" || rest == "ib")) {
            why = "unknown unit '" + unit + "' in " + what + " " + text + " (K, M, G, T, P or E)";
            return false;
        }
        power = static_cast<int>(at) + 1;
    }
    // Runs on the same sticky flag as the digits: 15E still fits, while 16E is 16 times 2^60 =
    // 2^64 and is refused.
    for (int k = 0; k < power; ++k) overflow |= __builtin_mul_overflow(v, 1024ULL, &v);
    if (overflow) {
        why = std::string(what) + " " + text + " is beyond the range of a 64-bit size";
        return false;
    }
    bytes = v;
    return true;
}

// An option of a size in bytes (parse_size), at least `least`: CLI11 keeps
// its text in `text`, the size goes to `bytes`.
void add_size_option(CLI::App& app, const char* name, std::string& text, unsigned long long& bytes,
                     const char* what, unsigned long long least, const std::string& leastText, const std::string& help) {
    // CLI11 keeps a reference to `text` and the validator one to `bytes`, so both must outlive the
    // parse. `what` is held as a bare pointer and must be a literal or last as long; `leastText`
    // is copied, since the callers pass temporaries.
    app.add_option(name, text, help)
        ->type_name("SIZE")
        ->check(CLI::Validator(
            [&bytes, what, least, leastText](std::string& t) -> std::string {
                std::string why;
                // A validator answers with an empty string to accept and with the message to
                // refuse. The parsing is done here, as a side effect of the check, so an option
                // that is not given leaves `bytes` at its default.
                if (!parse_size(t, bytes, why, what)) return why;
                // `bytes` already holds the too small value at this point, which is harmless only
                // because the refusal ends the parse.
                if (bytes < least) return std::string(what) + " " + t + " is below " + leastText;
                return {};
            },
            ""));
}

// A number written whole, finite.
bool read_number(const std::string& t, double& v) {
    char* end = nullptr;
    v = std::strtod(t.c_str(), &end);
    // The end pointer must have reached the last character, so "12abc" is refused. The test for an
    // empty text is needed because strtod stops at the start there, which is also its end. An
    // overflow such as 1e999 comes back infinite and fails isfinite, as do written "inf" and
    // "nan".
    return !t.empty() && end == t.c_str() + t.size() && std::isfinite(v);
}

// NAME=VALUE of --set.
bool read_setting(const std::string& text, std::pair<std::string, double>& s) {
    const auto eq = text.find('=');
    if (eq == std::string::npos) return false;
    s.first = upper(text.substr(0, eq));
    // The text is split at the first '=', so a second one falls into the value, where read_number
    // refuses it. The name is stored in upper case before it is judged, so `len` and `LEN` give
    // the same symbol.
    return deck::Symbols::valid_name(s.first) && read_number(text.substr(eq + 1), s.second);
}

// NAME=START:STOP:COUNT of --sweep.
bool read_sweep(const std::string& text, Options::SweepAxis& a) {
    const auto eq = text.find('=');
    if (eq == std::string::npos) return false;
    a.name = upper(text.substr(0, eq));
    const std::string rest = text.substr(eq + 1);
    const auto c1 = rest.find(':');
    // When the first colon is missing, c2 takes over its npos, so the one test on c2 covers both
    // colons.
    const auto c2 = c1 == std::string::npos ? c1 : rest.find(':', c1 + 1);
    if (c2 == std::string::npos) return false;
    double count = 0.0;
    // For "1:2:11" the colons are at 1 and 3, which gives the parts "1", "2" and "11". A further
    // colon stays in the last part and makes read_number refuse it. START and STOP are not
    // compared, so a falling or an empty range passes.
    if (!deck::Symbols::valid_name(a.name) || !read_number(rest.substr(0, c1), a.start) ||
        !read_number(rest.substr(c1 + 1, c2 - c1 - 1), a.stop) || !read_number(rest.substr(c2 + 1), count))
        return false;
    // COUNT is read as a double, so 1e3 is accepted as 1000 and 2.5 is refused. The range must be
    // tested before the cast, because converting a double that does not fit an int is undefined.
    if (count != std::floor(count) || count < 1 || count > 100000) return false;
    a.count = static_cast<int>(count);
    return true;
}

// What CLI11 holds as text until the parse is over: the file names, the
// sizes, the ground-grid mode and the repeatable symbol options.
struct OptionTexts {
    std::string input, output;
    std::string matrixMemory, reportLimit;
    // The starting value is what take_texts sees when --ground-grid is not given; it then sets
    // neither of the two mode flags.
    std::string groundGrid = "file";
    std::vector<std::string> sets, sweeps;
};

// The deck, the report and how the run goes: console, memory, report size.
void add_run_options(CLI::App& app, Options& o, OptionTexts& t) {
    app.add_option("INPUT", t.input, "the card deck to run (asked on the console when not given)");
    app.add_option("OUTPUT", t.output, "the report file to write (asked when not given)");
    app.add_flag("-q,--quiet", o.quiet,
                 "no start-up banner, summary, warnings or progress on the console (prompts and error messages stay)");
    // The least size refuses 0 here, whereas --report-limit below passes a least of 0, which an
    // unsigned size can never fall under, so its empty least text is never shown.
    add_size_option(app, "--matrix-memory", t.matrixMemory, o.matrix_memory, "the matrix memory",
                    kSmallestMatrixStore, "the smallest usable matrix store, 16 bytes (one matrix element)",
                    "cap the matrix store at SIZE bytes (K, M, G, T: powers of 1024), e.g. 8G, at least 16 (one "
                    "matrix element); a matrix that does not fit is stored on scratch files in blocks, which the "
                    "report's storage lines show");
    add_size_option(app, "--report-limit", t.reportLimit, o.report_limit, "the report limit", 0, "",
                    "stop the run when the report passes SIZE bytes (K, M, G, T: powers of 1024; 0: no limit; "
                    "default 8G): a report that large has run away, and the run ends with a last line saying so "
                    "before it fills the disk");
}

// Files written beside the report: Touchstone, CSV, pictures, the HTML view.
void add_side_outputs(CLI::App& app, Options& o) {
    app.add_option("--touchstone", o.touchstone,
                   "write the S parameters of every frequency to the Touchstone file FILE: one port for one "
                   "source, N ports for N voltage sources or N CP ports (extension .sNp set or added)")
        ->type_name("FILE");
    app.add_option("--z0", o.z0,
                   "reference impedance in ohms of the Touchstone file, SWR and return loss (default 50)")
        ->type_name("OHMS")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                char* end = nullptr;
                const double v = std::strtod(text.c_str(), &end);
                // The validator only judges the text and leaves it unchanged; CLI11 converts it
                // into o.z0 afterwards. Zero and negative values are refused along with infinite
                // ones.
                if (end == text.c_str() || *end != '\0' || !std::isfinite(v) || !(v > 0.0))
                    return "the reference impedance must be a positive number of ohms, not " + text;
                return {};
            },
            ""));
    app.add_option("--csv", o.csvDir,
                   "write the results as CSV files (header row, SI units) into directory DIR, created if needed")
        ->type_name("DIR");
    app.add_option("--plot", o.plotDir,
                   "write SVG pictures into directory DIR, created if needed: polar cuts of every radiation "
                   "pattern, SWR (at --z0) and input impedance against frequency, Smith chart of the impedance sweep")
        ->type_name("DIR");
    app.add_option("--html", o.html,
                   "write an interactive view of the run to FILE: one HTML page, opened offline in any browser "
                   "(structure and currents in 3-D, patterns, sweeps, matching)")
        ->type_name("FILE");
}

// How the solution is computed: the distributed factorisation, the
// Sommerfeld ground's grid.
void add_solution_options(CLI::App& app, Options& o, OptionTexts& t) {
    // This flag and the quiet flag are bound directly to the options, so they need no step in
    // take_texts.
    app.add_flag("--distributed-lu", o.distributedLU,
                 "under mpirun with several ranks: fill the matrix of each frequency spread over the ranks "
                 "and factor it with ScaLAPACK (no rank holds the whole matrix; the currents equal those of one "
                 "process to rounding, so the last printed digit may differ); without several ranks, no effect");
    // IsMember compares exactly, so take_texts can rely on one of these three spellings.
    // default_str only sets what the help shows; the default itself is the initial value in
    // OptionTexts.
    app.add_option("--ground-grid", t.groundGrid,
                   "where a Sommerfeld ground (GN 2) takes its grid: 'file' reads SOM2D.ZUV and stops when "
                   "it is missing or made for another ground; 'auto' computes the grid in memory whenever "
                   "the file is missing or made for another dielectric constant, at every frequency that "
                   "needs one, and says so in one line of the report's ground section; 'wide' computes "
                   "the exact Sommerfeld field in memory over every distance the structure and its near "
                   "fields need (to 0.1 %, where the grid reaches one wavelength and Norton's formulas "
                   "take over beyond), at every dielectric constant met, and never reads the file")
        ->type_name("MODE")
        ->check(CLI::IsMember({"file", "auto", "wide"}))
        ->default_str("file");
}

// Runs of the deck for changed symbols: set, swept or optimised.
void add_design_options(CLI::App& app, Options& o, OptionTexts& t) {
    // A vector option takes several values in a row by default. With allow_extra_args(false) each
    // --set takes one, so in `--set A=1 deck` the deck remains the INPUT instead of being read as
    // a second setting.
    app.add_option("--set", t.sets,
                   "replace the definition of the deck's symbol NAME (SY card) by the number VALUE wherever the "
                   "deck defines it, as if the card were edited (repeatable)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false)
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                // The result is thrown away: this run of read_setting only tests the text, and
                // take_texts reads it again once the whole command line is accepted.
                std::pair<std::string, double> s;
                return read_setting(text, s) ? std::string() : "expected NAME=NUMBER, not " + text;
            },
            ""));
    app.add_option("--sweep", t.sweeps,
                   "run the deck for COUNT values of the symbol NAME from START to STOP (once, or twice for a "
                   "grid) and write one CSV table of the figures of every value and frequency to OUTPUT, or to "
                   "standard output without it; --plot DIR adds pictures against the swept symbol")
        ->type_name("NAME=START:STOP:COUNT")
        ->allow_extra_args(false)
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                Options::SweepAxis a;
                return read_sweep(text, a) ? std::string()
                                           : "expected NAME=START:STOP:COUNT with COUNT from 1 to 100000, not " + text;
            },
            ""));
    app.add_option("--optimise,--optimize", o.goals,
                   "vary the symbols named in the goal file GOALS within their bounds toward its goals and "
                   "limits (NLopt's COBYLA); writes the best deck with an SY card of the final values and its "
                   "full report to OUTPUT; Ctrl-C ends with the best design so far")
        ->type_name("GOALS");
}

// Options that cannot go together, and what the design runs need.
void check_combinations(const Options& o, const OptionTexts& t) {
    // The count is tested here since the option itself may be repeated freely.
    // CLI::ValidationError is a ParseError, so these throws reach the usage exit of
    // parse_command_line.
    if (t.sweeps.size() > 2) throw CLI::ValidationError("--sweep", "at most two symbols can be swept");
    if (!t.sweeps.empty() && !o.goals.empty())
        throw CLI::ValidationError("--sweep", "--sweep and --optimise cannot be combined");
    // --plot is left out of this list on purpose of its use with a sweep, where it adds pictures;
    // --set also goes with every kind of run.
    if (!t.sweeps.empty() && (!o.touchstone.empty() || !o.csvDir.empty() || !o.html.empty()))
        throw CLI::ValidationError("--sweep", "a sweep writes its own table: --touchstone, --csv and --html "
                                              "apply to single runs");
    // Both kinds of design run need the deck's name here, as it is not asked on the console for
    // them. A sweep may go without OUTPUT, but --optimise may not.
    if ((!t.sweeps.empty() || !o.goals.empty()) && t.input.empty())
        throw CLI::ValidationError("INPUT", "--sweep and --optimise need the INPUT deck on the command line");
    if (!o.goals.empty() && t.output.empty())
        throw CLI::ValidationError("OUTPUT", "--optimise needs the OUTPUT report file on the command line");
}

// A command that ends the program at once with the given status.
Command exit_with(Command cmd, int status) {
    cmd.action = Command::Action::Exit;
    cmd.status = status;
    return cmd;
}

// The parsed texts into the options record.
void take_texts(Options& o, const OptionTexts& t) {
    // The results are ignored because the validators have already accepted the same texts with the
    // same functions. Entries follow the command line, and a symbol set twice gives two entries.
    for (const auto& s : t.sets) read_setting(s, o.symbols.emplace_back());
    for (const auto& s : t.sweeps) read_sweep(s, o.sweeps.emplace_back());
    o.groundGridAuto = t.groundGrid == "auto";
    o.groundGridWide = t.groundGrid == "wide";
    // The deck must go in before the report, as the list carries no other mark of which is which.
    // A name not given adds no entry.
    if (!t.input.empty()) o.files.push_back(t.input);
    if (!t.output.empty()) o.files.push_back(t.output);
}

}  // namespace

Command parse_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    // The app holds references into cmd.options and texts, so both are declared in this scope and
    // cmd is moved away only when the parse is over.
    Command cmd;
    CLI::App app{kDescription, "zuv2d"};
    app.footer(kFooter);
    app.set_version_flag("--version", "zuv2d (ZUV-2D) " ZUV_VERSION);
    OptionTexts texts;
    add_run_options(app, cmd.options, texts);
    add_side_outputs(app, cmd.options);
    add_solution_options(app, cmd.options, texts);
    add_design_options(app, cmd.options, texts);
    try {
        app.parse(argc, argv);
        check_combinations(cmd.options, texts);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return exit_with(std::move(cmd), kExitNormal);
    } catch (const CLI::CallForVersion&) {
        out << app.version() << "\n";
        return exit_with(std::move(cmd), kExitNormal);
    } catch (const CLI::ParseError& e) {
        // The message goes to `err`, while help and version go to `out` with the normal status.
        // The options may be half filled here, so a caller must look at the action before using
        // them.
        err << "zuv2d: " << e.what() << "\nRun zuv2d --help for the options.\n";
        err.flush();
        return exit_with(std::move(cmd), kExitUsage);
    }
    // Must come after the try block: the readers inside do not report a refused text.
    take_texts(cmd.options, texts);
    return cmd;
}

}  // namespace zuv::driver
