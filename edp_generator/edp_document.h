// The EDP document: per event of the EVENT file, the demand parameters to record.
#pragma once

#include <jansson.h>

// Writes each Wind event's dof numbers to standard error and the warning for
// any other event to standard output as it goes. A Wind event without
// patterns ends the run before anything is written.
json_t* buildEdpDocument(const json_t* eventDocument, const json_t* samDocument);
