// The temporary file a replaced EDP file is written to first: beside it,
// named ".NAME.partial-PID-XXXXXX" after the file and the writing process,
// so one left by a killed run is known by its process being gone. While it
// exists, SIGTERM, SIGINT, SIGHUP and SIGQUIT remove it and then end the
// run as they would have (a signal the caller ignores stays ignored); the
// caller's actions are back once it is renamed or removed.
#pragma once

#include <signal.h>

#include <string>

struct EdpTemporary {
  std::string path;
  int fd = -1;
  struct sigaction callerActions[4];
};

// Creates the temporary beside file, open for writing; returns 0 or the
// errno of the failure.
int openEdpTemporary(const std::string& file, EdpTemporary* temporary);

// Renames it over file (returns 0 or errno), or removes it. Its descriptor
// must be closed by then.
int moveEdpTemporary(const EdpTemporary& temporary, const std::string& file);
void removeEdpTemporary(const EdpTemporary& temporary);
