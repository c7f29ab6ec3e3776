// Writing the EDP file.
#pragma once

#include <jansson.h>

// Replaces the file at path with the document in the library's default
// encoding. The text goes to a temporary file beside it that is renamed over
// path only once it is complete, so a failure leaves any earlier file as it
// was. Returns false on failure.
bool writeEdpFile(const char* path, const json_t* document);
