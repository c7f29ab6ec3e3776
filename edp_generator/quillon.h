#include <jansson.h>

// The whole Quillon run, from command line to EDP file.
#pragma once

// Returns the exit status; some failures end the process from where they are found.
int runQuillon(int argc, char** argv);

// The EDP file's text of document written to path (output_file.h), as
// Quillon writes it: 0, or the errno of the failure. Storage that cannot be
// obtained ends the run.
int writeEdpFile(const char* path, const json_t* document);
