// Program entry: console dialogue, files, and the run of a whole deck.
#pragma once

#include <atomic>
#include <fstream>
#include <string>

#include <iosfwd>

#include "driver/control.hpp"
#include "driver/routines.hpp"
#include "shared/options.hpp"
#include "shared/run.hpp"

namespace zuv::parallel {
class Context;
}

namespace zuv::driver {

// Runs a whole deck read from `deck`, writing the report to `report` and
// console messages to `console`: structure after structure until EN (or
// the end of the deck).  Returns the exit status: 0 after a normal end,
// the status of the fatal condition (1) after an error written to the
// report or console, 2 after an internal failure, kExitWrite when the report
// could not be written (driver/cmdline.hpp).  The report stream is flushed
// in every case, and every stop also writes one line on standard error that
// names the deck line, its card and the reason.  Side files (plot file, Sommerfeld grid) are
// created and read in the working directory.
int run_program(std::istream& deck, std::ostream& report, std::ostream& console);
// The same with the computing routines given (tests check the driver's
// sequencing with stand-ins).
int run_program(std::istream& deck, std::ostream& report, std::ostream& console, const Routines& rt);
// With the options of the command line.
int run_program(std::istream& deck, std::ostream& report, std::ostream& console, const Options& options);
int run_program(std::istream& deck, std::ostream& report, std::ostream& console, const Routines& rt,
                const Options& options);
// With a terminal for the progress of the long stages (nullptr: none); the
// report is the same with or without it.
int run_program(std::istream& deck, std::ostream& report, std::ostream& console, const Routines& rt,
                const Options& options, std::ostream* tty, const Progress::Settings& settings = {});

// Whether the progress line is drawn on the file descriptor `fd`: only on a
// terminal, and not with --quiet; `settings.width` takes the terminal's width.
bool progress_terminal(const Options& options, int fd, Progress::Settings& settings);
// With the result records of the run handed back in `results` (what was
// computed up to the end, or up to the stop on an error).
int run_program(std::istream& deck, std::ostream& report, std::ostream& console, const Options& options,
                results::Results& results);
// With the stream of the stop line and the warnings (standard error for the
// others).
int run_program(std::istream& deck, std::ostream& report, std::ostream& console, std::ostream& errors,
                const Routines& rt, const Options& options);
// Both: the stop line and warnings to `errors`, the records handed back.
int run_program(std::istream& deck, std::ostream& report, std::ostream& console, std::ostream& errors,
                const Options& options, results::Results& results);
// The same, stopping with status 130 (Interrupted) at the next stage or
// checkpoint once `interrupt` is set (from another thread).
int run_program(std::istream& deck, std::ostream& report, std::ostream& console, std::ostream& errors,
                const Options& options, results::Results& results, const std::atomic<bool>& interrupt);

// Opens the report file `name` (created or replaced).  The report may not
// replace the deck `input` that is about to be read, nor a side file of the
// program that the run may read (the Sommerfeld grid, the NGF file) or
// write (the plot file), nor a directory: false then, and when it cannot be
// opened.
bool open_output(const std::string& name, const std::string& input, std::ofstream& f);

// The whole program: `zuv2d [options] [INPUT [OUTPUT]]` (driver/cmdline.hpp).  File
// names not given on the command line are asked on the console (`in`,
// `out`), again and again until the file opens; the end of the console
// input while a name is asked stops the program.
int main_entry(int argc, const char* const* argv, std::istream& in, std::ostream& out);
// The same as one of the ranks of `par` (parallel/context.hpp): rank 0 is
// the program above; with --distributed-lu and several ranks the others run
// the deck that rank 0 reads, writing nothing; without it they have nothing
// to do and end at once.
int main_entry(int argc, const char* const* argv, std::istream& in, std::ostream& out, parallel::Context& par);

// The pieces of one structure (exposed for tests).

// Comment cards up to CE: the report banner, the echo, the comment store.
void comments(Run& run);
// The SZ card and the sizing of every table.
void size_tables(Run& run);
// Comments, SZ card, geometry section, numbers of unknowns, control deck.
DeckEnd structure(Run& run, const Routines& rt);

}  // namespace zuv::driver
