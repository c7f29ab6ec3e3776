// The force series of the built events, kept as doubles beside the event's
// jansson values: a jansson value per real would take about five times the
// storage, and one allocation each. In the document, each floor's
// time-series object holds an empty array as its "data"; the EVENT text is
// written with that floor's reals in its place (event_text.h).
#pragma once

#include <jansson.h>

#include <vector>

#include "rt_alloc.h"

struct FloorSeries {
  const json_t* data;                             // the empty array that stands for the series
  std::vector<double, RtAllocator<double>> kips;  // one per step, finite
};

// In the order the floors were built, which is their order in the document.
using EventSeries = std::vector<FloorSeries, RtAllocator<FloorSeries>>;
