// Reading the EVENT and SAM documents.
#pragma once

#include <jansson.h>

// Loads a whole JSON document with the library's default decoding. A file
// that cannot be opened or parsed ends the run with a message naming it;
// kind is the name the message gives the file ("EVENT", "SAM").
json_t* loadInputDocument(const char* path, const char* kind);
