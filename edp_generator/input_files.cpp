#include "input_files.h"

#include "failure.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

json_t* loadInputDocument(const char* path, const char* kind) {
  json_error_t error;
  errno = 0;
  json_t* document = json_load_file(path, 0, &error);
  if (document)
    return document;
  // fopen fails with ENOMEM when it cannot get storage for the stream; the
  // file itself may be fine, so naming it would mislead.
  if (json_error_code(&error) == json_error_cannot_open_file && errno == ENOMEM)
    exitOutOfMemory();
  reportMessage(Stream::Error, "FATAL ERROR - cannot read %s file %s\n", kind, path);
  endRun(kRunFailed);
}

int32_t int32OrZero(const json_t* value) {
  return json_is_integer(value) ? static_cast<int32_t>(json_integer_value(value)) : 0;
}
