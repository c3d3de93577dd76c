// Program entry.
//
// The program asks for the deck and the report file (or takes them from
// the command line), then works through the deck structure by structure:
// comment cards and their banner, the SZ card that sizes every table, the
// geometry section, and the program control deck, until EN.  An NX card
// starts the next structure with new tables; the open files, the start
// time and a Sommerfeld grid already read carry over.
//
// Every fatal condition has written its message where it belongs (report or
// console) before it unwinds to here as zuv::Fatal; the report is flushed
// and the exit status tells the caller that the run did not end normally.
#include "driver/entry.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <omp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "deck/cards.hpp"
#include "deck/position.hpp"
#include "deck/symbols.hpp"
#include "driver/allocate.hpp"
#include "driver/checks.hpp"
#include "driver/cmdline.hpp"
#include "driver/warnings.hpp"
#include "output/outputs.hpp"
#include "parallel/context.hpp"
#include "shared/fatal.hpp"
#include "shared/nullstream.hpp"
#include "shared/plot.hpp"
#include "shared/safefile.hpp"
#include "shared/side_files.hpp"
#include "view/html.hpp"
#include "shared/numeric.hpp"
#include "shared/blas.hpp"
#include "shared/resources.hpp"
#include "solver/ngfsol.hpp"

#ifndef ZUV_VERSION
#define ZUV_VERSION "unknown"
#endif

namespace zuv::driver {

namespace {

void banner(std::ostream& out) {
    out << " ==================================================================\n"
        << "   ZUV-2D   version " ZUV_VERSION "\n"
        << "   Analysis of antennas and scatterers by the method of moments:\n"
        << "   thin-wire segments and surface patches in the frequency domain,\n"
        << "   in free space or over a perfect, lossy or Sommerfeld ground.\n"
        << " ------------------------------------------------------------------\n"
        << "   The input deck is a file of cards; the report goes to the output\n"
        << "   file.  Both names are asked below unless given on the command\n"
        << "   line:  zuv2d [INPUT [OUTPUT]]     (zuv2d --help tells more)\n"
        << "   Side files: PLTDAT.ZUV (plot data), SOM2D.ZUV (Sommerfeld grid).\n"
        << " ==================================================================\n"
        << "\n";
}

// A name typed on the console: the whole line, trailing blanks dropped.  (A
// name cut to its first 80 characters would open, or overwrite, another
// file than the one typed.)
std::string console_name(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    return line;
}

// Why a file cannot be opened, as the system says it ("No such file or
// directory", "Permission denied"), or that the name is a directory.
std::string open_failure(const std::string& name, int flags) {
    std::error_code ec;
    if (name.empty()) return "no file name was given";
    if (std::filesystem::is_directory(name, ec)) return "it is a directory, not a file";
    const int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return "it cannot be opened as a stream";
}

// Opens the deck; empty when open, else why it is not.
std::string open_input(const std::string& name, std::ifstream& f) {
    std::error_code ec;
    if (name.empty() || std::filesystem::is_directory(name, ec)) return open_failure(name, O_RDONLY);
    f.open(name);
    return f ? std::string() : open_failure(name, O_RDONLY);
}

// The report may not replace the deck that is about to be read, nor a side
// file of the program that the run may read (the Sommerfeld grid, the NGF
// file) or write (the plot file).  Empty when open, else why it is not.
std::string open_report(const std::string& name, const std::string& input, std::ofstream& f) {
    std::error_code ec;
    if (name.empty() || std::filesystem::is_directory(name, ec)) return open_failure(name, O_WRONLY);
    struct stat st {};
    std::vector<std::string> names(std::begin(kSideFileNames), std::end(kSideFileNames));
    names.push_back(input);
    const KnownFiles own(names);
    if (::stat(name.c_str(), &st) == 0) {
        const std::string which = own.name_of(st);
        if (which == input) return "it is the input deck";
        if (!which.empty()) return "it is the program's own file " + which;
    }
    f.open(name, std::ios::out | std::ios::trunc);
    return f ? std::string() : open_failure(name, O_WRONLY | O_CREAT);
}

}  // namespace

bool open_output(const std::string& name, const std::string& input, std::ofstream& f) {
    return open_report(name, input, f).empty();
}

namespace {

struct ConsoleEnd {};  // the console input ended while a name was asked

// Asks for a name.  On a terminal the typed line end ends the prompt line;
// when the console input is a file or a pipe the program ends it, so that
// what follows starts on a line of its own either way.
// A typed name is read whole, but a console line longer than any file name
// (console input that is no text, such as a device that never ends a line)
// stops the program rather than the memory filling up.
constexpr std::size_t kMaxConsoleLine = 4096;
struct ConsoleNotText {};

std::string ask(std::istream& in, std::ostream& out, const char* prompt, bool terminal) {
    out << prompt << std::flush;
    std::string line;
    bool got = false, tooLong = false;
    for (char c; in.get(c);) {
        got = true;
        if (c == '\n') break;
        if (line.size() == kMaxConsoleLine) {
            tooLong = true;
            break;
        }
        line.push_back(c);
    }
    if (!terminal) out << '\n';
    if (tooLong) throw ConsoleNotText{};
    if (!got) throw ConsoleEnd{};
    return console_name(std::move(line));
}

[[noreturn]] void error1(Run& run, int code) {
    std::ostream& c = *run.console;
    std::string reason = "THE RUN STOPPED";
    if (code == 1) {
        c << " ERROR: This version of ZUV-2D requires an 'SZ' card following the 'CE' card\n"
          << " THE FORMAT IS:  SZ   # SEGEMENTS,   # PATCHES,  \n"
          << " EXAMPLE:   SZ  200,0,   (200 SEGEMENTS AND 0 PATCHES)\n";
        reason = "AN 'SZ' CARD (SEGMENTS, PATCHES) MUST FOLLOW THE 'CE' CARD";
    } else if (code == 2) {
        c << " ERROR READING 'SZ' CARD\n"
          << " Remember 'SZ' must be upper case\n";
        reason = "THE TWO SIZES OF THE 'SZ' CARD CANNOT BE READ";
    }
    c.flush();
    throw Fatal({}, reason);
}

// A deck line without its line end (CR LF decks included), counted.
bool deck_line(Run& run, std::string& line) {
    if (!deck::deck_line(*run.deck, run.rpt, line, run.pos)) return false;
    if (run.pos != nullptr) {
        run.pos->code = line.substr(0, std::min<std::size_t>(2, line.size()));
        deck::upcase(run.pos->code);
    }
    return true;
}

// Free-form integer of the SZ card: optional sign and digits, within 32 bits.
bool to_int(std::string_view t, int& v) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    return res.ec == std::errc{} && res.ptr == t.data() + t.size();
}

}  // namespace

void comments(Run& run) {
    Prog& p = run.prog;
    std::string line;
    for (;;) {
        if (!deck_line(run, line)) {
            run.rpt.put(R"L(/, /, /, 10X, "END OF THE INPUT DECK BEFORE THE CE CARD OF A STRUCTURE")L");
            throw Fatal("END OF THE INPUT DECK WHILE READING COMMENT CARDS",
                        "END OF THE INPUT DECK BEFORE THE CE CARD OF A STRUCTURE");
        }
        p.NCMTEXT = std::min(p.NCMTEXT + 1, 5);
        line.resize(80, ' ');
        std::string code = line.substr(0, 2);
        const std::string text = line.substr(2, 76);  // 19 groups of 4 characters
        p.CMTEXT[p.NCMTEXT - 1] = text;
        // The side outputs keep every comment card of the first structure,
        // also those past the five lines of the store.
        if (run.results.structure == 1) {
            std::string kept = text;
            while (!kept.empty() && kept.back() == ' ') kept.pop_back();
            run.results.comments.push_back(std::move(kept));
        }
        deck::upcase(code);
        if (p.NCMTEXT == 1) {
            run.rpt.put(R"L("1.02")L");
            run.rpt.put(R"L(/, /, /, 33X, "*********************************************", /, /, 36X, "KORVALIS (ZUV-2D)", /, /, 33X, "*********************************************")L");
            run.rpt.put(R"L(/, /, /, /, 37X, "- - - - COMMENTS - - - -", /, /)L");
        }
        std::vector<std::string> groups;
        for (int g = 0; g < 19; ++g) groups.push_back(text.substr(4 * g, 4));
        run.rpt.put("25X, 20A4", groups);
        if (code != "CM") {
            if (code != "CE") {
                run.rpt.put(R"L(/, /, /, 10X, "INCORRECT LABEL FOR A COMMENT CARD")L");
                throw Fatal("INCORRECT LABEL FOR A COMMENT CARD - SEE THE REPORT");
            }
            return;
        }
    }
}

void size_tables(Run& run) {
    std::string line;
    // (the mnemonic reads in either case, as every other card's)
    const bool read = deck_line(run, line);
    std::string code = line.substr(0, std::min<std::size_t>(2, line.size()));
    deck::upcase(code);
    if (!read || code != "SZ") error1(run, 1);
    // The two sizes are the first two fields after the mnemonic; what follows
    // them on the line is not read.  Fewer than two numbers on the line is an
    // error: the sizes are never taken from the next card.
    int v[2] = {0, 0};
    int got = 0;
    std::size_t i = 2;
    while (got < 2) {
        i = line.find_first_not_of(" ,\t", i);
        if (i == std::string::npos) error1(run, 2);
        const std::size_t e = std::min(line.find_first_of(" ,\t", i), line.size());
        if (!to_int(std::string_view(line).substr(i, e - i), v[got])) error1(run, 2);
        ++got;
        i = e;
    }
    allocate(run, v[0], v[1]);
}

DeckEnd structure(Run& run, const Routines& rt) {
    Prog& p = run.prog;
    p.NCMTEXT = 0;
    p.wiresSaved = p.patchesSaved = false;
    comments(run);
    size_tables(run);

    p.NCARD = 0;
    run.matpar.IMAT = 0;
    rt.datagn(run);
    deck_notices(run);
    run.rpt.flush();

    const Data& d = run.data;
    Matpar& mp = run.matpar;
    if (mp.IMAT == 0) {
        p.NEQ = d.NSEG + 2 * d.NPAT;
        p.NEQ2 = 0;
        mp.IB11 = mp.IC11 = mp.ID11 = mp.IX11 = 1;
        mp.ICASX = 0;
        std::vector<cplx>().swap(run.cmb.NGFCM);  // an earlier structure's NGF blocks
    } else {
        // A structure read from an NGF file: the stored unknowns keep their
        // factored matrix; the new ones, and the old ones whose basis
        // functions reach the new part, are solved for in addition.
        p.NEQ = d.NSEGNGF + 2 * d.NPATNGF;
        p.NEQ2 = solver::neq2_of(d);
        if (static_cast<long long>(p.NEQ) + p.NEQ2 > 2LL * d.NDIM) {
            run.rpt.put(R"L(/, " ERROR - THE N.G.F. STRUCTURE AND ITS NEW PART NEED", I6, " UNKNOWNS; THE SZ CARD ALLOWS", I6)L",
                        p.NEQ + p.NEQ2, 2 * d.NDIM);
            throw Fatal("THE SZ CARD IS TOO SMALL FOR THE N.G.F. STRUCTURE - SEE THE REPORT");
        }
        solver::fbngf(run, p.NEQ, p.NEQ2, d.IRESRV);
    }
    p.NEQCELL = d.NSEGCELL + 2 * d.NPATCELL;

    run.rpt.put("/, /, /, /, /");
    initial_values(run);
    check_geometry(run);
    return control_deck(run, rt);
}

namespace {

// The one line on standard error that every stop writes: where in the deck
// the run was, and why it stopped.  The report and the console keep their
// own messages; this line is the one a script or a user scanning many runs
// can rely on.
void stop_line(const Run& run, const std::string& reason, const FatalAt* at = nullptr) {
    std::ostream& e = *run.errors;
    deck::DeckPos cause;
    if (at != nullptr) {
        cause.line = at->line();
        cause.code = at->code();
    }
    e << "zuv2d: "
      << deck::deck_reference(at != nullptr ? cause : run.pos != nullptr ? *run.pos : deck::DeckPos{});
    // the reason on one line, its runs of blanks (report columns) as one
    e << ": ";
    bool blank = true;
    for (const char c : reason) {
        const bool b = c == ' ' || c == '\n';
        if (!b || !blank) e << (b ? ' ' : c);
        blank = b;
    }
    e << '\n';
    e.flush();
}

// The reason of a stop: its own, else the message it has just written to
// the report, else its console text.
std::string reason_of(const Run& run, const Fatal& f) {
    if (!f.reason().empty()) return f.reason();
    if (run.rpt.text_lines() > (run.pos != nullptr ? run.pos->reportLines : 0)) return run.rpt.last_text();
    if (!f.console().empty()) return f.console();
    return "THE RUN STOPPED";
}

// The report as far as it was written goes to the file; returns false when
// even that fails.
bool flush_report(Run& run) {
    run.out->flush();
    return run.out->good();
}

int run_deck(std::istream& deck, std::ostream& report, std::ostream& console, std::ostream& errors,
             const Routines& rt, const Options& options, results::Results* kept, std::ostream* tty = nullptr,
             const Progress::Settings& bar = {}, parallel::Context* par = nullptr,
             const std::atomic<bool>* interrupt = nullptr) {
    Run run(deck, report, console, errors);
    run.progress.watch(interrupt);
    deck::DeckPos pos;
    run.pos = &pos;
    run.par = par;
    const bool lead = par == nullptr || par->lead();
    run.plot.discard = !lead || options.designPoint;
    deck::Symbols symbols;  // of SY cards, for the whole deck
    symbols.set_overrides(options.symbols);
    run.symbols = &symbols;
    struct Keep {  // hands the records over however the run ends
        Run& run;
        const deck::Symbols& symbols;
        results::Results* to;
        ~Keep() {
            run.results.symbols = symbols.values();
            if (to) *to = std::move(run.results);
        }
    } keep{run, symbols, kept};
    run.opts = options;
    run.rpt.limit(options.report_limit);
    if (tty != nullptr) run.progress.attach(*tty, bar);
    run.prog.TSTART = second();
    run.ggrid.GRIDNX(1) = 0;  // the Sommerfeld grid is read at most once per run
    // The BLAS set for the program's parallel regions before the first call;
    // a slow reference BLAS is worth one line on the console.
    blas_in_regions();
    if (const std::string note = blas_note(); lead && !options.quiet && !note.empty())
        console << note << '\n' << std::flush;
    const WriteFailed lost("THE REPORT");
    // The records of the plot file up to a stop are kept, as the report is.
    auto keep_plot = [&run] { finish_plot_file(run.plot); };
    try {
        while (structure(run, rt) == DeckEnd::NextStructure) ++run.results.structure;
        if (lead)
            for (const auto& name : symbols.unused_overrides())
                *run.errors << "zuv2d: --set " << name << ": the deck defines no symbol " << name << '\n';
        run.rpt.flush();
        if (const std::string why = finish_plot_file(run.plot); !why.empty())
            throw WriteFailed("THE PLOT FILE PLTDAT.ZUV (" + why + ")");
        if (!lead) return kExitNormal;  // the side outputs are rank 0's
        return output::finish_run(run.results, run.opts, console, *run.errors);
    } catch (const WriteFailed& f) {
        keep_plot();
        console << f.console() << '\n' << std::flush;
        stop_line(run, f.reason());
        return kExitWrite;
    } catch (const ScratchFailed& f) {
        keep_plot();
        run.rpt.put("/, A", f.console());
        console << f.console() << '\n' << std::flush;
        stop_line(run, f.reason());
        if (!flush_report(run)) console << lost.console() << '\n' << std::flush;
        return kExitWrite;
    } catch (const Fatal& f) {
        keep_plot();
        if (!f.console().empty()) console << ' ' << f.console() << '\n';
        console.flush();
        deck_notices(run);  // a slip the reader noticed may be the cause
        stop_line(run, reason_of(run, f), dynamic_cast<const FatalAt*>(&f));
        if (!flush_report(run)) {
            console << lost.console() << '\n' << std::flush;
            return kExitWrite;
        }
        return f.status() != 0 ? f.status() : kExitInput;
    } catch (const std::bad_alloc& e) {
        // The deck's requests are checked against the memory before they
        // are taken; a refusal that still comes (the memory taken by others
        // meanwhile, a limit met by a part not sized in advance) ends the
        // run with its own message and status.
        console << " ERROR - THE RUN STOPPED: THE SYSTEM REFUSED THE MEMORY IT NEEDED (OUT OF MEMORY, OR A MEMORY "
                   "OR ADDRESS-SPACE LIMIT)\n";
        console.flush();
        stop_line(run, std::string("OUT OF MEMORY: THE SYSTEM REFUSED THE MEMORY THE RUN NEEDED (") + e.what() + ")");
        flush_report(run);
        return kExitResources;
    } catch (const std::exception& e) {
        keep_plot();
        console << " ERROR - THE RUN STOPPED ON AN INTERNAL FAILURE: " << e.what() << '\n';
        console.flush();
        stop_line(run, std::string("INTERNAL FAILURE: ") + e.what());
        flush_report(run);
        return kExitInternal;
    } catch (...) {
        console << " ERROR - THE RUN STOPPED ON AN INTERNAL FAILURE\n";
        console.flush();
        stop_line(run, "INTERNAL FAILURE");
        flush_report(run);
        return kExitInternal;
    }
}

}  // namespace

int run_program(std::istream& deck, std::ostream& report, std::ostream& console, std::ostream& errors,
                const Routines& rt, const Options& options) {
    return run_deck(deck, report, console, errors, rt, options, nullptr);
}

int run_program(std::istream& deck, std::ostream& report, std::ostream& console, std::ostream& errors,
                const Options& options, results::Results& results) {
    return run_deck(deck, report, console, errors, Routines{}, options, &results);
}

int run_program(std::istream& deck, std::ostream& report, std::ostream& console, std::ostream& errors,
                const Options& options, results::Results& results, const std::atomic<bool>& interrupt) {
    return run_deck(deck, report, console, errors, Routines{}, options, &results, nullptr, {}, nullptr, &interrupt);
}

int run_program(std::istream& deck, std::ostream& report, std::ostream& console, const Routines& rt,
                const Options& options) {
    return run_deck(deck, report, console, std::cerr, rt, options, nullptr);
}

int run_program(std::istream& deck, std::ostream& report, std::ostream& console, const Options& options,
                results::Results& results) {
    return run_deck(deck, report, console, std::cerr, Routines{}, options, &results);
}

int run_program(std::istream& deck, std::ostream& report, std::ostream& console, const Routines& rt,
                const Options& options, std::ostream* tty, const Progress::Settings& settings) {
    return run_deck(deck, report, console, std::cerr, rt, options, nullptr, tty, settings);
}

int run_program(std::istream& deck, std::ostream& report, std::ostream& console) {
    return run_program(deck, report, console, Routines{}, Options{});
}

int run_program(std::istream& deck, std::ostream& report, std::ostream& console, const Routines& rt) {
    return run_program(deck, report, console, rt, Options{});
}

int run_program(std::istream& deck, std::ostream& report, std::ostream& console, const Options& options) {
    return run_program(deck, report, console, Routines{}, options);
}

bool progress_terminal(const Options& options, int fd, Progress::Settings& settings) {
    if (options.quiet || isatty(fd) == 0) return false;
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) settings.width = ws.ws_col;
    return true;
}


namespace {

int lead_entry(const Command& cmd, std::istream& in, std::ostream& out, parallel::Context& par);

// A rank other than 0: the deck comes from rank 0 and nothing is written.
// With the matrix spread over the ranks the stages that only write (near
// fields, patterns) are left to rank 0; in a sweep dealt out to the ranks
// every stage runs, as the frequencies this rank computes for rank 0 start
// from the state of the frequency before.  Its stop line is the reason it
// gives the others when it stops.
int follow_rank(const Options& options, parallel::Context& par) {
    std::string text;
    try {
        par.share(text);
    } catch (const parallel::PeerStopped&) {
        return kExitInput;  // rank 0 stopped before the run (its console says why)
    }
    std::istringstream deck(text);
    NullStream report, console;
    std::ostringstream errors;
    Routines rt;
    if (par.spread()) {
        rt.nfpat = [](Run&) {};
        rt.rdpat = [](Run&) {};
    }
    const int status = run_deck(deck, report, console, errors, rt, options, nullptr, nullptr, {}, &par);
    std::string reason = errors.str();
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    if (const auto nl = reason.rfind('\n'); nl != std::string::npos) reason.erase(0, nl + 1);
    if (reason.rfind("zuv2d: ", 0) == 0) reason.erase(0, 7);
    int peer = 0;
    std::string why;
    par.leave(status == kExitNormal, reason, peer, why);
    return status;
}

}  // namespace

int main_entry(int argc, const char* const* argv, std::istream& in, std::ostream& out) {
    parallel::Context one;
    return main_entry(argc, argv, in, out, one);
}

namespace {

// The threads of the run: never more than the thread budget (the program
// started with OMP_NUM_THREADS cut to it, see main.cpp, and a count set
// otherwise is cut here).  When the environment asked for more, or the
// address-space limit left room for fewer than the processors, a note says
// so.
void size_threads(const Options& options, std::ostream& err) {
    const ThreadBudget budget = thread_budget();
    omp_set_num_threads(threads_for(omp_get_max_threads(), budget, nullptr));
    const char* mark = std::getenv("ZUV2D_THREADS_ASKED");
    if (mark == nullptr || options.quiet) return;
    const long long asked = std::strtoll(mark, nullptr, 10);
    std::string why;
    threads_for(asked > 0 ? asked : budget.affinity, budget, &why);
    if (why.empty()) return;
    err << "zuv2d: note: "
        << (asked > 0 ? std::string("OMP_NUM_THREADS=") + mark + " asks for more threads than the process can use"
                      : std::to_string(budget.affinity) + " processors")
        << "; " << why << '\n';
}

}  // namespace

int main_entry(int argc, const char* const* argv, std::istream& in, std::ostream& out, parallel::Context& par) {
    NullStream quiet;
    const Command cmd = parse_command_line(argc, argv, par.lead() ? out : quiet, par.lead() ? std::cerr : quiet);
    if (cmd.action == Command::Action::Exit) return cmd.status;
    size_threads(cmd.options, par.lead() ? std::cerr : quiet);
    par.set_mode(cmd.options.distributedLU ? parallel::Context::Mode::Spread : parallel::Context::Mode::Sweep);
    if (!par.lead()) return par.together() ? follow_rank(cmd.options, par) : kExitNormal;
    const int status = lead_entry(cmd, in, out, par);
    // The others leave with rank 0; a rank that stopped after rank 0's last
    // step together with it is named here.
    int peer = 0;
    std::string why;
    if (par.leave(status == kExitNormal, {}, peer, why)) {
        std::cerr << "zuv2d: process " << peer << " of the run stopped: " << why << '\n';
        return status == kExitNormal ? kExitInternal : status;
    }
    return status;
}

namespace {

int lead_entry(const Command& cmd, std::istream& in, std::ostream& out, parallel::Context& par) {
    if (!cmd.options.html.empty() && !view::html_available()) {
        std::cerr << "zuv2d: --html is not available: this build has no HTML view (it needs Node.js and npm at "
                     "build time)\n";
        return kExitUsage;
    }
    const std::vector<std::string>& names = cmd.options.files;

    if (!cmd.options.quiet) banner(out);
    const bool terminal = &in == &std::cin && isatty(STDIN_FILENO) != 0;
    std::ifstream deck;
    std::ofstream report;
    std::string input, output;
    try {
        std::string why;
        if (!names.empty()) {
            input = names[0];
            if (!(why = open_input(input, deck)).empty()) {
                out << " ERROR opening input file " << input << "\n";
                std::cerr << "zuv2d: the input file " << input << " cannot be opened: " << why << "\n";
                return kExitInput;
            }
        } else {
            for (;;) {
                input = ask(in, out, " ENTER NAME OF INPUT FILE >", terminal);
                if ((why = open_input(input, deck)).empty()) break;
                out << " ERROR opening input file\n";
                std::cerr << "zuv2d: the input file " << input << " cannot be opened: " << why << "\n";
            }
        }
        if (names.size() == 2) {
            output = names[1];
            if (!(why = open_report(output, input, report)).empty()) {
                out << " ERROR opening output file " << names[1] << "\n";
                std::cerr << "zuv2d: the output file " << names[1] << " cannot be created: " << why << "\n";
                return kExitInput;
            }
        } else {
            for (;;) {
                out << "\n";
                output = ask(in, out, " ENTER NAME OF OUTPUT FILE >", terminal);
                if ((why = open_report(output, input, report)).empty()) break;
                out << " ERROR opening output file\n";
                std::cerr << "zuv2d: the output file " << output << " cannot be created: " << why << "\n";
            }
        }
    } catch (const ConsoleEnd&) {
        out << " ERROR - THE CONSOLE INPUT ENDED WHILE A FILE NAME WAS ASKED.  RUN STOPPED.\n";
        out.flush();
        std::cerr << "zuv2d: the console input ended while a file name was asked\n";
        return kExitInput;
    } catch (const ConsoleNotText&) {
        out << " ERROR - THE CONSOLE INPUT IS NOT A FILE NAME (A LINE OF MORE THAN " << kMaxConsoleLine
            << " CHARACTERS).  RUN STOPPED.\n";
        out.flush();
        std::cerr << "zuv2d: the console input is not a file name (a line of more than " << kMaxConsoleLine
                  << " characters)\n";
        return kExitInput;
    }
    out << "\n" << std::flush;
    Options options = cmd.options;
    options.files = {input, output};  // the names in use, also those asked
    // Progress goes to standard error, and only when that is a terminal:
    // a log file or a pipe gets none of it.
    Progress::Settings bar;
    std::ostream* tty = progress_terminal(options, STDERR_FILENO, bar) ? &std::cerr : nullptr;
    if (!par.together()) return run_program(deck, report, out, Routines{}, options, tty, bar);
    // Every rank runs the deck read here.
    std::string text{std::istreambuf_iterator<char>(deck), std::istreambuf_iterator<char>()};
    par.share(text);
    std::istringstream shared(text);
    return run_deck(shared, report, out, std::cerr, Routines{}, options, nullptr, tty, bar, &par);
}

}  // namespace

}  // namespace zuv::driver
