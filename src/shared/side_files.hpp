// The names of the program's own side files, in the working directory: the
// plot data file, the numerical Green's function file and the Sommerfeld
// grid file.  Nothing else the program writes (report, side outputs) may
// take their place.
#pragma once

namespace zuv {

inline constexpr const char* kPlotFileName = "PLTDAT.ZUV";
inline constexpr const char* kNgfFileName = "NGF2D.ZUV";
inline constexpr const char* kGridFileName = "SOM2D.ZUV";
inline constexpr const char* kSideFileNames[] = {kPlotFileName, kNgfFileName, kGridFileName};

}  // namespace zuv
