/*
 * Looks card mnemonics up in one constant table and words the reason for a card that does not fit
 * the section being read. Exact and near matches both scan that table from the top, so its order
 * is also the order of the hints. The wording tries three cases in turn: a blank mnemonic, a known
 * card of another section, and last an unknown card with its neighbours.
 */
#include "deck/mnemonics.hpp"

#include <array>

namespace zuv::deck {

namespace {

// The size must equal the number of rows: a larger one would leave rows with a null code, which
// the comparisons below would read as text.
constexpr std::array<Mnemonic, 37> kCards{{
    {"CM", Section::Opening}, {"CE", Section::Opening}, {"SZ", Section::Opening},
    {"SY", Section::Anywhere},
    {"GW", Section::Geometry}, {"GC", Section::Geometry}, {"GA", Section::Geometry},
    {"GH", Section::Geometry}, {"SP", Section::Geometry}, {"SM", Section::Geometry},
    {"SC", Section::Geometry}, {"GX", Section::Geometry}, {"GR", Section::Geometry},
    {"GS", Section::Geometry}, {"GM", Section::Geometry}, {"GF", Section::Geometry},
    {"GE", Section::Geometry}, {"FR", Section::Control}, {"LD", Section::Control},
    {"GN", Section::Control}, {"EX", Section::Control}, {"NT", Section::Control},
    {"TL", Section::Control}, {"PT", Section::Control}, {"PQ", Section::Control},
    {"XQ", Section::Control}, {"NE", Section::Control}, {"NH", Section::Control},
    {"GD", Section::Control}, {"RP", Section::Control}, {"KH", Section::Control},
    {"EK", Section::Control}, {"NX", Section::Control}, {"WG", Section::Control},
    {"CP", Section::Control}, {"PL", Section::Control}, {"EN", Section::Control},
}};

// Exactly one matching position (GW, GM) or a swap (RF, FR) counts. Equal codes do not, and the
// last test keeps a doubled letter such as GG from passing as its own swap.
bool one_letter_away(std::string_view a, std::string_view b) {
    if (a.size() != 2 || b.size() != 2) return false;
    const int same = (a[0] == b[0]) + (a[1] == b[1]);
    return same == 1 || (a[0] == b[1] && a[1] == b[0] && a[0] != a[1]);
}

const char* section_name(Section s) {
    switch (s) {
    case Section::Opening: return "CARD THAT OPENS A STRUCTURE";
    case Section::Geometry: return "GEOMETRY CARD";
    case Section::Control: return "PROGRAM CONTROL CARD";
    case Section::Anywhere: return "SYMBOL CARD";
    }
    return "";
}

}  // namespace

std::span<const Mnemonic> mnemonics() { return kCards; }

bool section_of(std::string_view code, Section& section) {
    for (const Mnemonic& m : kCards)
        if (code == m.code) {
            section = m.section;
            return true;
        }
    return false;
}

std::vector<std::string> nearest_mnemonics(std::string_view code, Section section) {
    std::vector<std::string> near;
    // SX in the geometry gives SY, SP, SM, SC, GX; EX is as near but belongs to the control
    // section.
    for (const Mnemonic& m : kCards)
        if ((m.section == section || m.section == Section::Anywhere) && one_letter_away(code, m.code))
            near.emplace_back(m.code);
    return near;
}

std::string unknown_card_reason(std::string_view code, Section section) {
    std::string c(code);
    // Only the copy for the message is masked; the lookups below still use the code as read. A tab
    // becomes '?', so it does not count as blank.
    for (char& ch : c)
        if (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) > 126) ch = '?';
    if (c.find_first_not_of(' ') == std::string::npos)
        return "A CARD WITHOUT A MNEMONIC (COLUMNS 1-2 BLANK) IN THE " +
               std::string(section == Section::Geometry ? "GEOMETRY" : "PROGRAM CONTROL") + " SECTION";
    Section is{};
    if (section_of(code, is) && is != section) {
        if (section == Section::Geometry && is == Section::Control)
            return c + " IS A PROGRAM CONTROL CARD: THE GE CARD THAT ENDS THE GEOMETRY IS MISSING BEFORE IT";
        if (section == Section::Control && is == Section::Geometry)
            return c + " IS A GEOMETRY CARD: IT MUST COME BEFORE THE GE CARD THAT ENDS THE GEOMETRY";
        return c + " IS A " + section_name(is) + ", NOT A " + section_name(section);
    }
    std::string why = c + " IS NO " + section_name(section) + " OF ZUV-2D";
    const auto near = nearest_mnemonics(code, section);
    if (near.empty()) return why;
    why += " (NEAREST: ";
    for (std::size_t i = 0; i < near.size(); ++i) why += (i ? ", " : "") + near[i];
    return why + "?)";
}

}  // namespace zuv::deck
