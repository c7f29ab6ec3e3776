// Writing a JSON document so that a plain file at the path ends up either
// as the whole new document or as it was.
#pragma once

#include <jansson.h>

// Writes root with jansson's default encoding, to the file a symbolic link
// names, and into a device or a pipe rather than in place of it. Returns
// false when the file could not be written; a plain file is then as it was.
bool writeJsonFile(const json_t* root, const char* path);
