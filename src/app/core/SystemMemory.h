// How much memory the system can still give this process, for the playback budget.
// One implementation file per operating system.
#pragma once

#include <cstdint>

// Bytes the system reports as available without swapping, or 0 when it cannot tell.
uint64_t availableMemoryBytes();
