// Structure geometry: the geometry section of the deck and segment lookup.
#pragma once

#include <functional>
#include <string_view>

#include "shared/run.hpp"

namespace zuv::geometry {

// Loads a structure stored by an earlier run (the GF card, whose first
// integer is the print flag): sets NSEG, NPAT, NSEGNGF, NPATNGF, the cell
// counts and IMAT.  The geometry does not know the stored file's layout; the
// caller hands it the reader.
using StoredStructureReader = std::function<void(Run&, int printFlag)>;

// Reads the geometry cards from run.deck up to and including GE, builds the
// segment and patch tables (in metres) and prints the structure listing
// card by card, the segmentation data and the surface patch data.  A GF card
// loads the stored structure through `readStored`.
void datagn(Run& run, const StoredStructureReader& readStored);

// Absolute number of the mm-th segment (in segment order) whose tag is itag;
// itag = 0: mm itself.  A segment that does not exist is reported and the
// run ends.
// `card` is the mnemonic of the card that asks (for the message when the
// segment does not exist).
int isegno(const Data& data, Report& rpt, int itag, int mm, std::string_view card = {});

}  // namespace zuv::geometry
