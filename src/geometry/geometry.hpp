// Structure geometry: the geometry section of the deck and segment lookup.
#pragma once

#include <string_view>

#include "shared/run.hpp"

namespace zuv::geometry {

// Reads the geometry cards from run.deck up to and including GE, builds the
// segment and patch tables (in metres) and prints the structure listing
// card by card, the segmentation data and the surface patch data.
void datagn(Run& run);

// Absolute number of the mm-th segment (in segment order) whose tag is itag;
// itag = 0: mm itself.  A segment that does not exist is reported and the
// run ends.
// `card` is the mnemonic of the card that asks (for the message when the
// segment does not exist).
int isegno(const Data& data, Report& rpt, int itag, int mm, std::string_view card = {});

}  // namespace zuv::geometry
