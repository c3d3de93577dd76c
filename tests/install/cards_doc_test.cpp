// The card reference (docs/cards.md) against the program: every card the
// program reads has its section, every example deck it names is there, and
// --help says where the reference is installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "deck/mnemonics.hpp"
#include "testutil.hpp"

namespace fs = std::filesystem;

namespace {

using zuv::test::slurp;

const fs::path kSource(ZUV_SOURCE_DIR);

// The mnemonics that head a section: "### GW — straight wire",
// "### SP, SM, SC — surface patches".
std::set<std::string> sections(const std::string& doc) {
    std::set<std::string> found;
    const std::regex heading(R"(\n### ([A-Z]{2}(?:, [A-Z]{2})*) )");
    for (std::sregex_iterator it(doc.begin(), doc.end(), heading), end; it != end; ++it) {
        const std::string names = (*it)[1];
        for (std::size_t i = 0; i + 2 <= names.size(); i += 4) found.insert(names.substr(i, 2));
    }
    return found;
}

TEST(CardReference, EveryCardOfTheProgramHasItsSection) {
    const std::set<std::string> documented = sections(slurp(kSource / "docs" / "cards.md"));
    std::set<std::string> known;
    for (const auto& m : zuv::deck::mnemonics()) {
        known.insert(m.code);
        EXPECT_EQ(documented.count(m.code), 1u) << m.code << " has no section in docs/cards.md";
    }
    for (const std::string& d : documented) EXPECT_EQ(known.count(d), 1u) << d << " is documented but not read";
}

TEST(CardReference, EveryExampleNamedExists) {
    const std::string doc = slurp(kSource / "docs" / "cards.md");
    const std::regex named(R"(examples/([A-Za-z0-9_]+\.(?:deck|py)))");
    std::set<std::string> names;
    for (std::sregex_iterator it(doc.begin(), doc.end(), named), end; it != end; ++it) names.insert((*it)[1]);
    EXPECT_FALSE(names.empty());
    for (const std::string& n : names) EXPECT_TRUE(fs::exists(kSource / "examples" / n)) << n;
    // and every example deck is named in the reference
    for (const auto& e : fs::directory_iterator(kSource / "examples")) {
        if (e.path().extension() == ".deck") {
            EXPECT_EQ(names.count(e.path().filename().string()), 1u) << e.path().filename() << " is not listed";
        }
    }
}

// A deck over a ground declares its ground plane on GE (flag 1): wire ends
// at z = 0 are then joined to their images, and the model checks expect it.
TEST(CardReference, EveryExampleOverGroundDeclaresItsGroundPlane) {
    for (const auto& e : fs::directory_iterator(kSource / "examples")) {
        if (e.path().extension() != ".deck") continue;
        std::istringstream deck(slurp(e.path()));
        std::string line, ge;
        bool ground = false;
        while (std::getline(deck, line)) {
            if (line.rfind("GE", 0) == 0) ge = line;
            if (line.rfind("GN", 0) == 0 && line.rfind("GN -1", 0) != 0) ground = true;
        }
        if (ground) {
            EXPECT_EQ(ge.substr(0, 4), "GE 1") << e.path().filename();
        }
    }
}

TEST(CardReference, HelpNamesTheInstalledReference) {
    const fs::path out = fs::temp_directory_path() / ("zuv_cards_help_" + std::to_string(::getpid()) + ".txt");
    ASSERT_EQ(std::system(("'" ZUV_BINARY "' --help > '" + out.string() + "'").c_str()), 0);
    const std::string help = slurp(out);
    fs::remove(out);
    EXPECT_NE(help.find("zuv2d-cards(5)"), std::string::npos) << help;
    EXPECT_NE(help.find("/share/doc/zuv2d/cards.md"), std::string::npos) << help;
    EXPECT_EQ(help.find("docs/cards.md"), std::string::npos) << "not the source tree";
}

}  // namespace
