// Exit statuses of the programs (the analysis and the grid generator).
#pragma once

namespace zuv {

inline constexpr int kExitNormal = 0;    // normal end
inline constexpr int kExitInput = 1;     // the run stopped on an error in the deck or its files
inline constexpr int kExitInternal = 2;  // an internal failure
inline constexpr int kExitUsage = 64;    // the command line itself is wrong (as sysexits' EX_USAGE)
inline constexpr int kExitResources = 71;  // the system refused memory or a thread the run needed (as sysexits' EX_OSERR)
inline constexpr int kExitWrite = 74;    // the report or a side file could not be written: disk full, file-size limit (EX_IOERR)

}  // namespace zuv
