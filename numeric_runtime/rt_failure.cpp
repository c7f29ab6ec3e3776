#include "rt_failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

rt_MessageHandler messageHandler = nullptr;
rt_FatalHandler fatalHandler = nullptr;

// Expanded into storage of its own only for an installed handler: the
// default path obtains nothing, so it still reports when storage has run
// out.
std::string expand(const char* format, va_list arguments) {
  va_list measuring;
  va_copy(measuring, arguments);
  const int size = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  std::string text(size > 0 ? static_cast<size_t>(size) : 0, '\0');
  std::vsnprintf(&text[0], text.size() + 1, format, arguments);
  return text;
}

}  // namespace

void rt_setFailureHandlers(rt_MessageHandler message, rt_FatalHandler fatal) {
  messageHandler = message;
  fatalHandler = fatal;
}

void rt_reportMessage(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  if (messageHandler == nullptr) {
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fflush(stderr);
    return;
  }
  const std::string text = expand(format, arguments);
  va_end(arguments);
  messageHandler(text.c_str());
}

void rt_endRun(int status) {
  if (fatalHandler == nullptr) {
    std::exit(status);
  }
  fatalHandler(status);
  std::abort();
}
