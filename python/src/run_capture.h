// One call into a program's code at a time, with its messages kept and its
// fatal end turned into a C++ exception instead of exit.
#pragma once

#include <pybind11/pybind11.h>

#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

// Stream names as the Python side uses them: "stdout" or "stderr".
using CapturedMessages = std::vector<std::pair<const char*, std::string>>;

// Thrown by a fatal handler in place of exit(status).
struct RunEnded {
  int status;
};

// What the Python wrapper gets back from every call: the result (None when
// the run ended), the messages in the order written, and whether it ended.
pybind11::tuple callOutcome(pybind11::object result, const CapturedMessages& messages, bool ended);

// A program's process-wide handlers allow one run at a time: its lock, and
// where its handlers put what they report while a run holds it.
struct ProgramRuns {
  std::mutex lock;
  CapturedMessages* sink = nullptr;
};

// Another thread may have held the lock when the process forked; in the
// child that thread is gone, and so is every run. For pthread_atfork's child
// handler.
void renewInChild(ProgramRuns& runs);

// Runs work() with the GIL released and the program's lock held, capturing
// what its handlers report into messages. A RunEnded or std::bad_alloc from
// work() sets ended (the latter also records "out of memory\n" on stderr).
// The lock is taken only after the GIL is released, so two threads never wait
// for each other's.
template <typename Work>
bool runLocked(ProgramRuns& runs, CapturedMessages& messages, Work work) {
  bool ended = false;
  pybind11::gil_scoped_release released;
  std::lock_guard<std::mutex> held(runs.lock);
  CapturedMessages*& sink = runs.sink;
  sink = &messages;
  try {
    work();
  } catch (const RunEnded&) {
    ended = true;
  } catch (const std::bad_alloc&) {
    messages.emplace_back("stderr", "out of memory\n");
    ended = true;
  }
  sink = nullptr;
  return ended;
}
