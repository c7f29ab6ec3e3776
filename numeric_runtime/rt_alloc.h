// Checked storage requests: a request that cannot be met ends the process
// with a message instead of handing a null pointer to code that would crash
// on it or leave an array half-built.
#pragma once

#include <cstddef>

// Reports "out of memory" and ends the run with status -1 (rt_failure.h).
[[noreturn]] void rt_outOfMemory();

// malloc and calloc that never return null for a non-empty request; calloc
// also rejects a count * elementSize that overflows size_t.
void* rt_malloc(size_t bytes);
void* rt_calloc(size_t count, size_t elementSize);
