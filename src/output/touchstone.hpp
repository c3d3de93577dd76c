// S parameters of a run, and their Touchstone file.
#pragma once

#include <complex>
#include <iosfwd>
#include <string>
#include <vector>

#include "shared/results.hpp"

namespace zuv::output {

using cplx = std::complex<double>;

// The ports of a run and their scattering matrices over frequency.
struct SParameters {
    int ports = 0;
    std::vector<std::string> portNames;  // "tag 1 segment 11 (segment 11)"
    std::vector<double> mhz;             // increasing
    std::vector<std::vector<cplx>> s;    // per frequency, row-major ports x ports
    int structure = 0;                   // the structure of the deck they describe
    int skipped = 0;                     // frequencies left out: another number of ports
    int otherStructures = 0;             // frequencies of later structures, left out
};

// S = (1 - z0 Y)(1 + z0 Y)^-1 of an n x n admittance matrix (row-major),
// for the same real reference impedance z0 at every port.  Returns false
// when 1 + z0 Y is singular.
bool s_from_y(const std::vector<cplx>& y, int n, double z0, std::vector<cplx>& s);

// The S parameters of every frequency of the run that has port data: the
// admittance matrix of the CP ports when the coupling calculation was
// completed there, else that of the voltage sources of its first solution
// (one source: its input admittance).  One file describes one network: the
// first structure of the deck with port data (frequencies of the others are
// counted and left out).  Frequencies are sorted; one computed twice is
// taken from its first computation.  The number of ports is that of the
// first frequency with data; frequencies with another number are skipped
// and counted.
SParameters s_parameters(const results::Results& res, double z0);

// `name` with the extension ".sNp" for n ports: an extension of the form
// .s<digits>p (any case) is replaced, any other name gets it appended.
std::string touchstone_name(const std::string& name, int ports);

// Writes a Touchstone (version 1) file: comment lines naming the program,
// the deck and its comments and the ports, the option line "# MHZ S RI R z0",
// and one record per frequency (two-ports as S11 S21 S12 S22, more ports row
// by row, at most four values to a line).
void write_touchstone(std::ostream& os, const SParameters& sp, double z0, const std::string& deck,
                      const std::vector<std::string>& comments);

// Shortest decimal text that reads back to the same double.
std::string number(double v);

}  // namespace zuv::output
