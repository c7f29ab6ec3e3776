// The response entries of one event: what later steps are to record per floor
// and between consecutive floors.
#pragma once

#include "unique_dofs.h"

#include <jansson.h>

#include <cstddef>
#include <cstdint>

// Where the structural model puts the floors.
struct FloorPlan {
  const json_t* nodeMapping;  // entries walked in array order; null when absent
  int32_t ndm;                // the dof that drift and pressure leave out
};

// Appends to responses, for every NodeMapping entry, its acceleration and,
// from the second entry on, its displacement and the drift and pressure
// towards the entry before it. sharedDofs is the event's "dofs" list for the
// per-floor entries.
void appendFloorResponses(json_t* responses, const FloorPlan& plan, const UniqueDofs& unique,
                          json_t* sharedDofs);

// How many demand parameters those entries count: u per acceleration and per
// displacement, 2 per drift dof, nothing for pressure. Formed in 64 bits, as
// it can pass the 32-bit total with inputs of less than a megabyte.
int64_t countFloorResponses(const FloorPlan& plan, const UniqueDofs& unique);
