/*
 * Messages and fatal ends go through one process-wide pair of handlers, with stdio and exit
 * standing in for a null one. Running out of memory is a message followed by endRun, so it takes
 * both routes in that order.
 */
#include "failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

static MessageHandler messageHandler = nullptr;
static FatalHandler fatalHandler = nullptr;

void setFailureHandlers(MessageHandler message, FatalHandler fatal) {
  messageHandler = message;
  fatalHandler = fatal;
}

// Only an installed handler gets the text in storage of its own: the default
// path obtains nothing, so it still reports when storage has run out.
static std::string expand(const char* format, va_list arguments) {
  // Measuring uses up a va_list, so it works on a copy and leaves the arguments fresh for the
  // second pass.
  va_list measuring;
  va_copy(measuring, arguments);
  const int size = vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  vsnprintf(&text[0], text.size() + 1, format, arguments);
  return text;
}

void reportMessage(Stream stream, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  if (!messageHandler) {
    vfprintf(stream == Stream::Output ? stdout : stderr, format, arguments);
  } else {
    const std::string text = expand(format, arguments);
    messageHandler(stream, text.c_str());
  }
  va_end(arguments);
}

void endRun(int status) {
  if (!fatalHandler)
    exit(status);
  fatalHandler(status);
  // Reached only if the handler returns; endRun is noreturn and must not fall back into its
  // caller.
  abort();
}

void exitOutOfMemory() {
  reportMessage(Stream::Error, "out of memory\n");
  endRun(kRunFailed);
}

void* allocateOrExit(size_t size) {
  void* storage = malloc(size);
  if (!storage)
    exitOutOfMemory();
  return storage;
}
