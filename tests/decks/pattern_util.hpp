// Reading the radiation pattern lines back from a report.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace zuv::test::pattern {

// One printed pattern line, so each number carries only the report's rounded digits.
struct Gain {
    double thet, phi, vert, hor, total;
    std::string sense;
};

// Pattern lines (1X, F7.2, F9.2, 3X, 3F8.2, F11.5, F9.2, 2X, A6, ...).
inline std::vector<Gain> gains(const std::string& report) {
    std::vector<Gain> out;
    const std::size_t start = report.find("- - - RADIATION PATTERNS - - -");
    if (start == std::string::npos) return out;
    std::istringstream is(report.substr(start));
    std::string l;
    auto num = [&](std::size_t a, std::size_t b) { return std::strtod(l.substr(a, b - a).c_str(), nullptr); };
    while (std::getline(is, l)) {
        // Passes over short lines such as blanks, and keeps substr(66, 6) below within range.
        if (l.size() < 120) continue;
        const std::string head = l.substr(0, 8);
        char* end = nullptr;
        std::strtod(head.c_str(), &end);
        if (end == head.c_str()) continue;
        // The sense starts at 44 + 11 + 9 + 2 = 66, past two unread fields.
        out.push_back({num(0, 8), num(8, 17), num(20, 28), num(28, 36), num(36, 44), l.substr(66, 6)});
    }
    return out;
}

// Angles must equal the printed two-decimal values exactly; the result points into g, or is null
// without a match.
inline const Gain* at(const std::vector<Gain>& g, double thet, double phi = 0.0) {
    for (const Gain& x : g)
        if (x.thet == thet && x.phi == phi) return &x;
    return nullptr;
}

}  // namespace zuv::test::pattern
