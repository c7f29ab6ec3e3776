// Writing the EDP file as the README's "How an output file is written"
// says: replaced whole through a synced temporary beside it where a plain
// file can be, keeping its mode, owner and group; written in place where a
// plain write would do better (devices, pipes, files with several links,
// closed or sticky folders, mounted files, long names, a nearly full disk);
// written through where the path names an open descriptor.
#pragma once

#include <jansson.h>

// Returns 0 once written, else the errno of the failure; a file replaced
// whole is then as it was.
int writeEdpFile(const char* path, const json_t* document);
