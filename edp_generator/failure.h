// How Quillon reports and how it ends a run that cannot go on. The program
// runs with the defaults: a message goes to its stream at once, a fatal end
// is exit(status). Code that runs Quillon inside a longer-lived process (the
// Python module) installs its own pair: one that collects the messages, one
// that throws.
#pragma once

#include <cstddef>

// Seen as 255 by the parent process.
constexpr int kRunFailed = -1;

enum class Stream { Output, Error };

// Receives each message whole, with its line end when it has one.
using MessageHandler = void (*)(Stream stream, const char* message);
// Must not return (it may throw); receives the status the process would
// have ended with. One that returns makes the run abort.
using FatalHandler = void (*)(int status);

// Null stands for the default. Install before a run starts, not during one.
void setFailureHandlers(MessageHandler message, FatalHandler fatal);

// The message is format expanded as printf does.
void reportMessage(Stream stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

[[noreturn]] void endRun(int status);

// Storage could not be obtained: says so on standard error and ends the run.
[[noreturn]] void exitOutOfMemory();

// malloc that ends the run as above instead of returning null.
void* allocateOrExit(size_t size);
