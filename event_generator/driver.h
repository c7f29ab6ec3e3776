// The command line of Ventrix and the walk over the BIM file's events.
#pragma once

#include <jansson.h>

#include <cstddef>
#include <cstdint>

#include "event_builder.h"
#include "force_series.h"

// The whole run; returns the exit status (0, or -1 on a fatal error or an
// event that cannot be built). The builder ends the run itself on invalid
// values (rt_endRun). For the run, jansson allocates through rt_malloc and
// operator new's handler is rt_outOfMemory; the caller's allocators and
// handler are put back after it.
int runVentrix(int argc, char** argv);

// The same run with whatever allocators jansson and operator new have: a
// test hands jansson failing ones through it.
int runConversion(int argc, char** argv);

// The EVENT document of the BIM document bimRoot: {"randomVariables": [],
// "Events": [...]}, the caller's to release, with the built events' force
// series appended to series (each "data" in the document stands for one;
// the EVENT text is event_text.h's). Null when the run must end with -1
// (no "Events", or an event that cannot be built), reported.
json_t* buildEventDocument(json_t* bimRoot, bool getRV, EventSeries& series);

// The same with every stochastic event simulated with wind, for a program
// that runs the builder in-process; Ventrix's run is the one above.
json_t* buildEventDocument(json_t* bimRoot, bool getRV, const SimulatedWind& wind,
                           EventSeries& series);

// The same with its one stochastic event's floors given their loads (a
// realisation already simulated, numFloors floors) in place of a
// simulation; the caller sees to it that there is one such event
// (stochasticEventCount).
json_t* buildEventDocument(json_t* bimRoot, bool getRV, int32_t numFloors, const FloorLoads& loads,
                           EventSeries& series);

// How many of the BIM document's events are stochastic wind inputs.
size_t stochasticEventCount(json_t* bimRoot);
