#include "output_temporary.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "failure.h"

namespace {

const int kCleanedSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Read by the signal handler: changed only while those signals are blocked.
const char* volatile pendingTemporary = nullptr;

void removePendingTemporary() {
  if (pendingTemporary != nullptr) {
    unlink(pendingTemporary);
  }
}

// unlink, sigaction and raise are async-signal-safe. The signal stays
// blocked until the handler returns and then ends the process as it would
// have.
void removeAndReraise(int signal) {
  removePendingTemporary();
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

sigset_t blockCleanedSignals() {
  sigset_t blocked;
  sigset_t earlier;
  sigemptyset(&blocked);
  for (const int signal : kCleanedSignals) {
    sigaddset(&blocked, signal);
  }
  sigprocmask(SIG_BLOCK, &blocked, &earlier);
  return earlier;
}

// A signal the caller ignores (nohup, a background job) stays ignored.
void catchCleanedSignals(Temporary* temporary) {
  for (size_t i = 0; i < sizeof kCleanedSignals / sizeof kCleanedSignals[0]; ++i) {
    sigaction(kCleanedSignals[i], nullptr, &temporary->callerActions[i]);
    if (temporary->callerActions[i].sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction cleanup {};
    cleanup.sa_handler = removeAndReraise;
    sigfillset(&cleanup.sa_mask);
    sigaction(kCleanedSignals[i], &cleanup, nullptr);
  }
}

// With the signals blocked: whatever came meanwhile is then handled as the
// caller would have.
void releaseTemporary(Temporary* temporary) {
  pendingTemporary = nullptr;
  temporary->pending = false;
  for (size_t i = 0; i < sizeof kCleanedSignals / sizeof kCleanedSignals[0]; ++i) {
    sigaction(kCleanedSignals[i], &temporary->callerActions[i], nullptr);
  }
}

}  // namespace

int createTemporary(const std::string& target, Temporary* temporary) {
  static const bool exitCleanupRegistered = std::atexit(removePendingTemporary) == 0;
  if (!exitCleanupRegistered) {
    exitOutOfMemory();
  }
  const size_t slash = target.rfind('/');
  const size_t nameStart = slash == target.npos ? 0 : slash + 1;
  temporary->path = target.substr(0, nameStart) + "." + target.substr(nameStart) + ".partial-" +
                    std::to_string(getpid()) + "-XXXXXX";
  // A signal between creating the file and noting its name would leave it.
  const sigset_t earlier = blockCleanedSignals();
  temporary->fd = mkostemp(&temporary->path[0], O_CLOEXEC);
  const int error = errno;
  if (temporary->fd >= 0) {
    catchCleanedSignals(temporary);
    pendingTemporary = temporary->path.c_str();
    temporary->pending = true;
  }
  sigprocmask(SIG_SETMASK, &earlier, nullptr);
  return temporary->fd >= 0 ? 0 : error;
}

int closeTemporary(Temporary* temporary) {
  const int closed = close(temporary->fd);
  temporary->fd = -1;
  return closed == 0 ? 0 : errno;
}

int renameTemporary(Temporary* temporary, const std::string& target) {
  const sigset_t earlier = blockCleanedSignals();
  const bool renamed = rename(temporary->path.c_str(), target.c_str()) == 0;
  const int error = errno;
  if (renamed) {
    releaseTemporary(temporary);
  }
  sigprocmask(SIG_SETMASK, &earlier, nullptr);
  return renamed ? 0 : error;
}

Temporary::~Temporary() {
  if (fd >= 0) {
    close(fd);
  }
  if (pending) {
    const sigset_t earlier = blockCleanedSignals();
    unlink(path.c_str());
    releaseTemporary(this);
    sigprocmask(SIG_SETMASK, &earlier, nullptr);
  }
}
