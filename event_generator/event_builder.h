// Turns one stochastic wind input event into a wind event with one force
// series, load pattern and pressure range per floor.
#pragma once

#include <jansson.h>

// outputEvent already holds "type" and "subtype". Returns 0 when the event
// was built and -1 when a required member is missing (reported on standard
// error; nothing is added). An invalid value ends the process with status -1.
int addEvent(json_t* input, json_t* currentEvent, json_t* outputEvent, bool getRV);
