/*
 * Turns a null value or nonzero status from Jansson into the end of the run.
 */
#include "checked_json.h"

#include "failure.h"

#include <cstdlib>

void useCheckedJsonAllocation() {
  // Has to come before other Jansson calls, so that no block is released by a function foreign to
  // its allocator.
  json_set_alloc_funcs(allocateOrExit, free);
}

json_t* requireValue(json_t* value) {
  if (!value)
    exitOutOfMemory();
  return value;
}

void setNew(json_t* object, const char* key, json_t* value) {
  // Jansson also refuses a null value here, so a constructor's result can be passed in unchecked.
  if (json_object_set_new(object, key, value) != 0)
    exitOutOfMemory();
}

void setShared(json_t* object, const char* key, json_t* value) {
  if (json_object_set(object, key, value) != 0)
    exitOutOfMemory();
}

void appendNew(json_t* array, json_t* value) {
  if (json_array_append_new(array, value) != 0)
    exitOutOfMemory();
}

void appendShared(json_t* array, json_t* value) {
  if (json_array_append(array, value) != 0)
    exitOutOfMemory();
}

void setTextIfPresent(json_t* object, const char* key, const json_t* text) {
  if (!json_is_string(text))
    return;
  setNew(object, key, json_string(json_string_value(text)));
}
