// The EVENT document's text: jansson's default encoding (flags 0) of the
// whole document, with each force series written from its doubles where
// the document holds the empty array that stands for it.
#pragma once

#include <jansson.h>

#include "force_series.h"

// Hands the text to sink piece by piece, as json_dump_callback(root, sink,
// data, 0) hands over a document's text. jansson writes every value that
// holds no series; the objects and arrays on the way to a series get the
// same separators from here. Returns false when sink or jansson failed,
// whichever call of sink it was.
bool dumpEventText(const json_t* root, const EventSeries& series, json_dump_callback_t sink,
                   void* data);
