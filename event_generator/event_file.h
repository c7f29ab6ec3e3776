// Writing a JSON document so that the file at the path is either the whole
// new document or untouched.
#pragma once

#include <jansson.h>

// Writes root with jansson's default encoding. Returns false when the file
// could not be written; the file at path is then as it was before.
bool writeJsonFile(const json_t* root, const char* path);
