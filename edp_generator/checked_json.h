// Building JSON values where a failed allocation must not silently drop data:
// every helper ends the run with "out of memory" instead.
#pragma once

#include <jansson.h>

// Routes the JSON library's allocations through one that ends the run when
// storage cannot be obtained. The library's loader reports a failed
// allocation as a syntax error, so the failure has to be caught here.
void useCheckedJsonAllocation();

// Passes a freshly made value through, or ends the run when it is null.
json_t* requireValue(json_t* value);

// Sets a member to a value whose reference the object takes over.
void setNew(json_t* object, const char* key, json_t* value);
// Sets a member to a value that stays shared with the caller.
void setShared(json_t* object, const char* key, json_t* value);

void appendNew(json_t* array, json_t* value);
void appendShared(json_t* array, json_t* value);

// Sets a member to a copy of a string value; nothing is set when the value is
// missing or not a string.
void setTextIfPresent(json_t* object, const char* key, const json_t* text);
