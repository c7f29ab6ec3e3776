// jansson reports exhausted storage only through null values and -1
// results; ignoring them would silently drop members or elements from the
// EVENT file, so every insertion goes through these and ends the process
// with "out of memory" instead.
#pragma once

#include <jansson.h>

// Both take over the caller's reference to value, which may be null (a
// constructor that failed).
void setMember(json_t* object, const char* key, json_t* value);
void appendElement(json_t* array, json_t* value);

// Appends value itself, shared with its current owner.
void appendShared(json_t* array, json_t* value);

// Holds one reference and gives it up when the scope ends, also when an
// installed fatal handler unwinds the run by throwing.
struct JsonOwner {
  json_t* value;
  explicit JsonOwner(json_t* owned) : value(owned) {}
  JsonOwner(const JsonOwner&) = delete;
  JsonOwner& operator=(const JsonOwner&) = delete;
  ~JsonOwner() {
    json_decref(value);
  }
};
