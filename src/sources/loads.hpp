// Impedance loading of segments.
#pragma once

#include <string_view>

#include "shared/run.hpp"

namespace zuv::sources {

// Fills run.zload.ZARRAY from the load list of run.prog and prints the loading table.
// A symmetric structure is solved for its first cell, so the loads of the
// first cell are copied into every other cell.
void load(Run& run);

// How the load cards of a symmetric structure (without NGF) fall on its
// cells: the same on every cell (or none, or no symmetry), only on the first
// cell (load copies them to every cell), or different from cell to cell --
// then the structure must be solved without its symmetry, or loads would be
// lost or moved.
enum class LoadCells { Same, FirstCellCopied, Different };
LoadCells load_cells(const Run& run);
// Internal impedance per wavelength of a round wire.
cplx zint(double sigl, double rolam);
// One line of the loading table: tag, first and last segment (blank when 0,
// "  ALL" when all three are 0), resistance, inductance, capacitance,
// impedance (real, imaginary) and conductivity (blank when 0), then the first
// nchar characters of the type text.
void prnt(Report& rpt, int in1, int in2, int in3, double fl1, double fl2, double fl3, double fl4,
          double fl5, double fl6, std::string_view text, int nchar);

}  // namespace zuv::sources
