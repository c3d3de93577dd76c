// Installation and the manual page: `cmake --install` puts the program, its
// companion programs and the manual page in place, and the manual page keeps
// up with the command line, the exit statuses and the example deck.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/cmdline.hpp"

namespace {

namespace fs = std::filesystem;

// Reads in binary, so comparisons of two files are byte for byte. A file that can't be opened
// gives an empty string and no error, which is why existence is checked separately where a missing
// file has to be told apart.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// std::system returns a wait status, not the exit code: on Linux an exit with 3 comes back as 768,
// and WEXITSTATUS makes it 3 again. A shell that didn't exit normally gives -1, which no expected
// status equals.
int sh(const std::string& cmd) {
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

const fs::path kManPage = fs::path(ZUV_SOURCE_DIR) / "docs" / "zuv2d.1";
const fs::path kSomgridPage = fs::path(ZUV_SOURCE_DIR) / "docs" / "zuv2d-somgrid.1";

// The text of a manual page as a reader sees it in roff source: "\-" is a
// minus sign.
std::string man_text(const fs::path& page = kManPage) {
    std::string s = slurp(page);
    // Only the backslash is erased, so the search resumes at the minus sign that moved into its
    // place: "\-\-help" becomes "-\-help", then "--help".
    for (auto at = s.find("\\-"); at != std::string::npos; at = s.find("\\-", at)) s.erase(at, 1);
    return s;
}

TEST(Install, ProgramCompanionsAndManualPageAreInstalled) {
    // The process id keeps simultaneous runs apart; remove_all clears what an earlier run with the
    // same id may have left.
    const fs::path prefix = fs::temp_directory_path() / ("zuv_install_" + std::to_string(::getpid()));
    fs::remove_all(prefix);
    // The log lies beside the prefix, not in it, because the shell opens it before the install has
    // created the prefix directory.
    ASSERT_EQ(sh("cmake --install '" ZUV_BUILD_DIR "' --prefix '" + prefix.string() + "' > '" +
                 prefix.string() + ".log' 2>&1"),
              0)
        << slurp(prefix.string() + ".log");
    const fs::path bin = prefix / "bin" / "zuv2d";
    ASSERT_TRUE(fs::exists(bin));
    EXPECT_EQ(sh("'" + bin.string() + "' --version > /dev/null"), 0) << "the installed program runs";
    for (const fs::path& page : {kManPage, kSomgridPage}) {
        const fs::path installed = prefix / "share" / "man" / "man1" / page.filename();
        EXPECT_TRUE(fs::exists(installed)) << installed;
        EXPECT_EQ(slurp(installed), slurp(page));
    }
    // The card reference: the text beside the examples, and its manual page.
    const fs::path doc = prefix / "share" / "doc" / "zuv2d";
    EXPECT_EQ(slurp(doc / "cards.md"), slurp(fs::path(ZUV_SOURCE_DIR) / "docs" / "cards.md"));
    EXPECT_TRUE(fs::exists(doc / "examples" / "dipole.deck"));
    const std::string page = slurp(prefix / "share" / "man" / "man5" / "zuv2d-cards.5");
    EXPECT_NE(page.find(".TH \"zuv2d-cards\" \"5\""), std::string::npos) << page.substr(0, 400);
    // It renders without troff warnings on terminals of 80 and 100 columns,
    // as man shows it (its tables of narrow columns included).
    if (sh("command -v groff > /dev/null") == 0) {
        const fs::path cards = prefix / "share" / "man" / "man5" / "zuv2d-cards.5";
        // Two columns less than the terminal width: 80 gives 78n, 100 gives 98n.
        for (const char* width : {"78n", "98n"}) {
            const fs::path err = prefix.string() + ".groff";
            EXPECT_EQ(sh(std::string("groff -k -t -man -Tutf8 -ww -rLL=") + width + " -z '" + cards.string() +
                         "' 2> '" + err.string() + "'"),
                      0);
            // Warnings alone need not change groff's exit status, so its error output must be
            // empty as well.
            EXPECT_EQ(slurp(err), "") << "groff warnings on zuv2d-cards.5 at line length " << width;
            fs::remove(err);
        }
    }
    // Every companion program built beside zuv2d (zuv2d-...) is installed too.
    for (const auto& e : fs::directory_iterator(ZUV_BUILD_DIR)) {
        const std::string name = e.path().filename().string();
        // rfind with position 0 is a prefix test. The file type and execute permission keep out
        // directories and data files whose names begin the same way.
        if (name.rfind("zuv2d-", 0) == 0 && e.is_regular_file() && ::access(e.path().c_str(), X_OK) == 0) {
            EXPECT_TRUE(fs::exists(prefix / "bin" / name)) << name << " is built but not installed";
        }
    }
    fs::remove_all(prefix);
    fs::remove(prefix.string() + ".log");
}

TEST(ManualPage, DocumentsEveryOptionOfTheHelp) {
    struct Program {
        const char* binary;
        fs::path page;
    } programs[] = {{ZUV_BINARY, kManPage}, {ZUV_SOMGRID_BINARY, kSomgridPage}};
    for (const Program& p : programs) {
        const fs::path out = fs::temp_directory_path() / ("zuv_help_" + std::to_string(::getpid()) + ".txt");
        ASSERT_EQ(sh(std::string("'") + p.binary + "' --help > '" + out.string() + "'"), 0) << p.binary;
        const std::string help = slurp(out);
        fs::remove(out);
        const std::string man = man_text(p.page);
        // A match ends at the first character that can't belong to an option name, so
        // "--name=FILE" would yield "--name".
        const std::regex longopt("--[a-z][a-z0-9-]*");
        std::set<std::string> seen;
        for (std::sregex_iterator it(help.begin(), help.end(), longopt), end; it != end; ++it) seen.insert(it->str());
        // Without this, a help text with no options would let the loop below pass without checking
        // anything.
        ASSERT_GE(seen.size(), 2u) << help;
        for (const std::string& opt : seen)
            EXPECT_NE(man.find(opt), std::string::npos) << opt << " is not in " << p.page.filename();
    }
}

TEST(ManualPage, ListsTheExitStatuses) {
    const std::string man = man_text();
    // The search for the next heading starts one past this one so as not to find it again. If the
    // section is the last, to is npos and substr stops at the end of the text.
    const auto from = man.find(".SH EXIT STATUS"), to = man.find(".SH", from + 1);
    ASSERT_NE(from, std::string::npos);
    const std::string section = man.substr(from, to - from);
    using namespace zuv::driver;
    // The newline in the pattern makes the number match whole: status 1 isn't satisfied by ".B
    // 12".
    for (int status : {kExitNormal, kExitInput, kExitInternal, kExitUsage, kExitWrite})
        EXPECT_NE(section.find(".B " + std::to_string(status) + "\n"), std::string::npos) << "status " << status;
}

TEST(ManualPage, ExampleIsTheExampleDeckAndRendersCleanly) {
    // The cards of the worked example are those of examples/dipole.deck
    // (the comment cards may be shorter).
    auto cards = [](const std::string& text) {
        // Blank and one-character lines are dropped along with CM cards; the rest, a CE line
        // included, must agree in text and order.
        std::vector<std::string> v;
        std::istringstream in(text);
        for (std::string l; std::getline(in, l);)
            if (l.size() >= 2 && l.compare(0, 2, "CM") != 0) v.push_back(l);
        return v;
    };
    const std::string man = man_text();
    const auto ex = man.find(".SH EXAMPLES");
    ASSERT_NE(ex, std::string::npos);
    // A missing .nf gives npos, the largest value, so the assertion fails before substr can throw.
    const auto nf = man.find(".nf\n", ex), fi = man.find(".fi\n", ex);
    ASSERT_LT(nf, fi);
    // The 4 is the length of ".nf\n": with nf = 100 and fi = 150, the 46 characters from 104 to
    // 149 are taken.
    std::vector<std::string> deck = cards(man.substr(nf + 4, fi - nf - 4));
    const std::vector<std::string> file = cards(slurp(fs::path(ZUV_SOURCE_DIR) / "examples" / "dipole.deck"));
    EXPECT_EQ(deck, file);

    // The skip comes after the deck comparison, which therefore runs, and can fail the test, even
    // where groff is absent.
    if (sh("command -v groff > /dev/null") != 0) GTEST_SKIP() << "no groff: the pages are not rendered";
    const fs::path err = fs::temp_directory_path() / ("zuv_groff_" + std::to_string(::getpid()) + ".txt");
    for (const fs::path& page : {kManPage, kSomgridPage}) {
        // The redirection truncates the file for each page, so warnings on the first aren't
        // counted against the second.
        EXPECT_EQ(sh("groff -man -ww -z '" + page.string() + "' 2> '" + err.string() + "'"), 0);
        EXPECT_EQ(slurp(err), "") << "groff warnings on " << page.filename();
    }
    fs::remove(err);
}

}  // namespace
