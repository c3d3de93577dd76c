// The program control deck: cards read after the geometry section.
#pragma once

#include "deck/cards.hpp"
#include "driver/routines.hpp"
#include "shared/run.hpp"

namespace zuv::driver {

// How the card loop of a structure ended.
enum class DeckEnd { NextStructure, EndOfRun };

// Initial values of the control records, set after the geometry section of
// every structure.
void initial_values(Run& run);

// One card: validated, stored, and executed when it is an execute card.
// Returns true when the card ends the card loop (NX or EN); `end` then
// tells which.  Errors write their message to the report and end the run.
bool control_card(Run& run, const Routines& rt, const deck::Card& card, DeckEnd& end);

// Reads, numbers, echoes and acts on the control cards until NX or EN (the
// end of the deck reads as EN).
DeckEnd control_deck(Run& run, const Routines& rt);

}  // namespace zuv::driver
