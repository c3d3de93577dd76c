// The computing routines the driver calls.
//
// The driver decides what runs when (comments, sizing, geometry, the control
// deck, the stages of an execution); the routines of the other subsystems do
// the work.  They are reached through this table of calls rather than
// directly, so that the order of the stages can be checked on its own, with
// recording stand-ins, while the numerical parts are exercised by their own
// tests.  `Routines{}` binds the program's real routines; the program itself
// never uses anything else.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "shared/run.hpp"

namespace zuv::driver {

struct Routines {
    // geometry section of the deck, and segment lookup by tag
    std::function<void(Run&)> datagn;
    std::function<int(const Data&, Report&, int, int, std::string_view)> isegno;  // ..., the asking card
    // storage layout, matrix fill and factorization
    std::function<void(Run&, int, int, long, long, int)> fblock;
    std::function<void(Run&, double, int)> cmset;  // into the store fblock created
    std::function<void(Run&)> factrs;
    // with an NGF file: fill of the new matrix blocks, and their reduction
    std::function<void(Run&, double, int)> cmngf;
    std::function<void(Run&)> facgf;
    // loads, excitation vector, solution with networks
    std::function<void(Run&)> load;
    std::function<void(Run&, double, double, double, double, double, double, int)> etmns;
    std::function<void(Run&)> netwk;
    // coupling, near fields, radiation pattern
    std::function<void(Run&)> couple;
    std::function<void(Run&)> nfpat;
    std::function<void(Run&)> rdpat;
    // the NGF file of the factored structure (WG card)
    std::function<void(Run&)> gfout;
    // the Sommerfeld grid for a complex dielectric constant, in memory
    std::function<void(cplx, Ggrid&)> make_grid;
    // the table of the Sommerfeld correction for a dielectric constant over
    // a reach (wavelengths), in memory, or the one held when it serves
    std::function<std::shared_ptr<const ground::WideGrid>(const std::shared_ptr<const ground::WideGrid>&, cplx,
                                                          double)>
        make_wide_grid;

    // Whether the routines may work on several run states at once (several
    // frequencies of a sweep side by side, each on a state of its own).  The
    // program's routines may; stand-ins that record their calls in one list
    // may not.
    bool concurrent = true;

    Routines();  // the program's own routines
};

}  // namespace zuv::driver
