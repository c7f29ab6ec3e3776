// Writing an output file the way docs/output-files.md describes: a plain
// file replaced whole through a synced temporary beside it, keeping its
// mode, owner and group; links followed; devices, pipes, shared files and
// files whose temporary cannot be made or renamed (a closed or sticky
// folder, a mounted file, a long name, a nearly full disk) written in
// place; descriptor names written through.
#pragma once

#include <jansson.h>

#include <cstddef>
#include <functional>

// Hands the whole text, piece by piece, to emit(piece, size, sink); false
// when emit returned -1 or the text could not be made. It may be called
// more than once and gives the same bytes each time.
using OutputText = std::function<bool(json_dump_callback_t emit, void* sink)>;

// Returns 0 once the text is written, else the errno of the failure; a
// file that was replaced whole is then as it was. Storage the writer needs
// is obtained before any file is touched; without it the run ends for want
// of storage. One file at a time in a process (not from two threads at
// once): while it writes, the writer holds the process's actions for the
// cleaning signals and SIGXFSZ, its new-handler and, briefly, its umask.
int writeOutputFile(const char* path, const OutputText& produce);

// The same for a text that is whole in memory.
int writeOutputBytes(const char* path, const char* text, size_t size);
