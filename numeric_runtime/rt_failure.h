// Where Ventrix's messages and fatal ends go. A program runs with the
// defaults: a message is written to standard error at once, and a fatal end
// is exit(status). A program that runs Ventrix's code inside its own process
// installs its own pair, for instance one that collects the messages and
// one that throws.
#pragma once

// Receives each message whole, with its line end when it has one.
using rt_MessageHandler = void (*)(const char* message);
// Must not return (it may throw); receives the status the process would
// have ended with. One that returns makes the run abort.
using rt_FatalHandler = void (*)(int status);

// A null handler stands for the default. The pair is the process's, for
// runs in every thread (a handler that must tell their messages apart keeps
// its own record per thread): install it before any run starts, not while
// one runs.
void rt_setFailureHandlers(rt_MessageHandler message, rt_FatalHandler fatal);

// The message is format expanded as printf does.
void rt_reportMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

[[noreturn]] void rt_endRun(int status);
