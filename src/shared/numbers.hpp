// Numbers in side files as a person would write them.
//
// A run computes its frequencies by adding or multiplying steps in binary,
// so 7.05 MHz arrives as 7.050000000000001 and the same frequency reached
// twice may differ in its last bits; its coordinates were held in single
// precision; the gain of a direction without field is the report's floor.
// These helpers give each kind of number its honest text.
#pragma once

#include <string>

namespace zuv {

// `v` rounded to 12 significant digits: the decimal a frequency of the deck
// stands for (the deck's own figures have fewer).
double decimal12(double v);

// Whether two computed frequencies are the same frequency of the deck.
bool same_frequency(double a, double b);

// The shortest text that reads back to decimal12(v), in plain notation
// unless the exponent is far from zero: "7.05", "7050000", "1e-12".
std::string decimal_text(double v);

// The shortest text that reads back to the single-precision value nearest
// `v`: a coordinate that was held in single precision ("-9.571428").
std::string single_text(double v);

// The shortest text that reads back to the same double.
std::string shortest_text(double v);

// A gain in dB: the floor of the report (held in single precision) as the
// report writes it, -999.99; other values in full.
double clean_gain(double db);

}  // namespace zuv
