// The distinct dof numbers of an event's patterns.
#pragma once

#include <jansson.h>

#include <cstddef>
#include <cstdint>

// The distinct dof numbers of an event's patterns, in order of first appearance.
struct UniqueDofs {
  int32_t* numbers;
  size_t count;
};

// Walks the patterns, an array of at least one, in order; each pattern's dof number is its "dof" as
// a signed 32-bit value, 0 when that is missing or not an integer. A number not seen before is
// added to the list, and the pattern's own "dof" value (a new 0 when it has none) is appended to
// sharedDofs, so the file shows the value as the EVENT file wrote it. Ends the run when storage
// cannot be had.
UniqueDofs collectUniqueDofs(const json_t* patterns, json_t* sharedDofs);

void releaseUniqueDofs(UniqueDofs* unique);
