// The interactive HTML view of a run: one self-contained page (scripts and
// styles inlined, the run's numbers embedded as JSON) that shows the
// structure in 3-D coloured by current, the 3-D pattern and polar cuts,
// impedance, SWR and gain against frequency, L-network matching at each
// frequency, the power budget and the model warnings.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "shared/results.hpp"

namespace zuv::view {

// True when the program was built with the page's scripts (three.js and
// uPlot, bundled at build time); without them no page can be written.
bool html_available();

struct PageInfo {
    std::string title;                  // shown at the top: the comment cards, one line each (else the deck)
    std::string deck;                   // the deck file, as given
    double z0 = 50.0;                   // reference impedance the page starts with, ohms
    std::vector<std::string> warnings;  // the model checks' warnings of the run
};

// The embedded data of the page (JSON), exposed for tests.
std::string page_data(const results::Results& r, const PageInfo& info);

// Writes the page; returns false when the stream fails.
bool write_html(std::ostream& out, const results::Results& r, const PageInfo& info);

}  // namespace zuv::view
