// What the machine can give the run: a request for tables, a pattern grid or
// a near-field grid is refused with a message before it is taken, rather
// than ending in an allocation failure or a run that never ends.
#pragma once

namespace zuv {

// Bytes of memory this process can still take: the smallest of the memory
// the system reports as available (free plus reclaimable, not the physical
// memory, much of which other programs hold), the room left under a memory
// limit of the control group, and the address-space and data-size limits of
// the process.  Returns a negative value when none of them can be read.
double available_memory();

}  // namespace zuv
