#include "driver/warnings.hpp"

#include "deck/position.hpp"

#include <ostream>
#include <string>

namespace zuv::driver {

namespace {
void say(Run& run, const char* kind, std::string_view text) {
    // kept for the side outputs (the HTML view lists them) even when quiet
    if (std::string_view(kind) == "warning") run.results.warnings.emplace_back(text);
    if (run.opts.quiet) return;
    run.progress.clear();  // the line starts at the left margin, not after a progress bar
    *run.errors << "zuv2d: " << kind << ": " << text << '\n';
    run.errors->flush();
}
}  // namespace

void note(Run& run, std::string_view text) { say(run, "note", text); }

void warn(Run& run, std::string_view text) { say(run, "warning", text); }

void deck_notices(Run& run) {
    if (run.pos == nullptr || run.pos->notices.empty()) return;
    for (const std::string& n : run.pos->notices) warn(run, n);
    run.pos->notices.clear();
}

}  // namespace zuv::driver
