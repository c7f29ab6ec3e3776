// Reading the EVENT and SAM documents.
#pragma once

#include <jansson.h>

#include <cstdint>

// Loads a whole JSON document with the library's default decoding. A file
// that cannot be opened or parsed ends the run with a message naming it;
// kind is the name the message gives the file ("EVENT", "SAM").
json_t* loadInputDocument(const char* path, const char* kind);

// A member read as a number: an integer kept as its low 32 bits, signed;
// anything else (missing, a real, a string) counts as 0.
int32_t int32OrZero(const json_t* value);
