// Writing the EVENT file the way the README's "How an output file is
// written" describes for both programs: a plain file replaced whole through
// a synced temporary beside it, keeping its mode, owner and group; links
// followed; devices, pipes, shared files and files whose temporary cannot
// be made or renamed written in place; descriptor names written through.
#pragma once

#include <jansson.h>

#include <functional>

// Hands the whole text, piece by piece, to emit(piece, size, sink); false
// when emit returned -1 or the text could not be made. It may be called
// more than once and gives the same bytes each time.
using EventText = std::function<bool(json_dump_callback_t emit, void* sink)>;

// Returns 0 once the text is written, else the errno of the failure; a
// file that was replaced whole is then as it was.
int writeEventText(const char* path, const EventText& produce);
