#include "edp_temporary.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

static const int kRemovingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
static const size_t kRemovingSignalCount = sizeof kRemovingSignals / sizeof kRemovingSignals[0];

// Set and cleared only with those signals blocked; the handler reads it.
static const char* volatile liveTemporary = nullptr;

// Only async-signal-safe calls: unlink, sigaction, raise. The signal stays
// blocked until the handler returns and then ends the process.
static void removeAndDie(int signalNumber) {
  if (liveTemporary)
    unlink(liveTemporary);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(signalNumber, &standard, nullptr);
  raise(signalNumber);
}

static sigset_t holdRemovingSignals() {
  sigset_t held;
  sigset_t previous;
  sigemptyset(&held);
  for (const int signalNumber : kRemovingSignals)
    sigaddset(&held, signalNumber);
  sigprocmask(SIG_BLOCK, &held, &previous);
  return previous;
}

static void catchRemovingSignals(EdpTemporary* temporary) {
  for (size_t i = 0; i < kRemovingSignalCount; ++i) {
    sigaction(kRemovingSignals[i], nullptr, &temporary->callerActions[i]);
    if (temporary->callerActions[i].sa_handler == SIG_IGN)
      continue;
    struct sigaction handler {};
    handler.sa_handler = removeAndDie;
    sigfillset(&handler.sa_mask);
    sigaction(kRemovingSignals[i], &handler, nullptr);
  }
}

// Called with the signals held: one that came meanwhile then meets the
// caller's action.
static void giveBackSignals(const EdpTemporary& temporary) {
  liveTemporary = nullptr;
  for (size_t i = 0; i < kRemovingSignalCount; ++i)
    sigaction(kRemovingSignals[i], &temporary.callerActions[i], nullptr);
}

int openEdpTemporary(const std::string& file, EdpTemporary* temporary) {
  const size_t nameStart = file.rfind('/') + 1;  // 0 without a folder
  temporary->path = file.substr(0, nameStart) + "." + file.substr(nameStart) + ".partial-" +
                    std::to_string(getpid()) + "-XXXXXX";
  // A signal between making the file and noting its name would leave it.
  const sigset_t previous = holdRemovingSignals();
  temporary->fd = mkostemp(&temporary->path[0], O_CLOEXEC);
  const int error = errno;
  if (temporary->fd >= 0) {
    catchRemovingSignals(temporary);
    liveTemporary = temporary->path.c_str();
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return temporary->fd >= 0 ? 0 : error;
}

int moveEdpTemporary(const EdpTemporary& temporary, const std::string& file) {
  const sigset_t previous = holdRemovingSignals();
  const int result = rename(temporary.path.c_str(), file.c_str());
  const int error = errno;
  if (result == 0)
    giveBackSignals(temporary);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return result == 0 ? 0 : error;
}

void removeEdpTemporary(const EdpTemporary& temporary) {
  const sigset_t previous = holdRemovingSignals();
  unlink(temporary.path.c_str());
  giveBackSignals(temporary);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}
