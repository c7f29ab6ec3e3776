/*
 * Adds values to jansson containers and calls rt_outOfMemory when jansson refuses, which includes
 * a null value from a failed creation.
 */
#include "json_checked.h"

#include "rt_alloc.h"

void setMember(json_t* object, const char* key, json_t* value) {
  if (json_object_set_new(object, key, value) != 0) {
    rt_outOfMemory();
  }
}

void appendElement(json_t* array, json_t* value) {
  if (json_array_append_new(array, value) != 0) {
    rt_outOfMemory();
  }
}

// The array takes a reference of its own, and the caller keeps its one.
void appendShared(json_t* array, json_t* value) {
  if (json_array_append(array, value) != 0) {
    rt_outOfMemory();
  }
}
