// The temporary file a replaced output file is written to first. It lives
// beside the file and is named ".NAME.partial-PID-XXXXXX" (PID the writing
// process), so one whose process is gone was left by a killed run. While it
// exists, SIGTERM, SIGINT, SIGHUP and SIGQUIT remove it and then end the
// process as they would have (a signal the caller ignores stays ignored);
// so do the run's end for want of storage (exit) and an exception that
// unwinds past it (a fatal handler that throws). The caller's actions are
// back once it is renamed or removed.
#pragma once

#include <signal.h>

#include <string>

// One at a time in a process: the signal actions it sets and the name the
// handler removes are the process's.
struct Temporary {
  std::string path;
  int fd = -1;
  // Until it is renamed or removed.
  bool pending = false;
  struct sigaction callerActions[4];
  Temporary() = default;
  // A copy would remove the file a second time.
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary();
};

// Creates the temporary for target; returns 0 or the errno of the failure.
int createTemporary(const std::string& target, Temporary* temporary);

// Closes its descriptor; returns 0 or the errno of the failure.
int closeTemporary(Temporary* temporary);

// Renames it over target; returns 0 or the errno of the failure. Without
// the rename, the destructor removes it.
int renameTemporary(Temporary* temporary, const std::string& target);
