// A call into a program's code with its messages kept and its fatal end
// turned into a C++ exception instead of exit. Calls in different threads
// run side by side: the programs' run state is each thread's own, and so is
// where their handlers put the messages.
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

// A program writes one output file at a time in a process: while it writes,
// its writer holds the process's signal actions, new-handler and umask. Each
// module keeps a lock that its calls hold around the writing alone.
//
// Another thread may have held it when the process forked; in the child that
// thread is gone, and so is its write. For pthread_atfork's child handler.
void renewInChild(std::mutex& outputFiles);

// Runs work() with the GIL released, capturing what the program's handlers
// report into messages: sink is the calling thread's (a thread_local of the
// module that its handlers write through), pointed at messages for the
// call and then back at what it was. A RunEnded or std::bad_alloc from
// work() sets ended (the latter also records "out of memory\n" on stderr).
template <typename Work>
bool runCaptured(CapturedMessages*& sink, CapturedMessages& messages, Work work) {
  struct Pointed {
    CapturedMessages*& sink;
    CapturedMessages* const outer;
    Pointed(CapturedMessages*& s, CapturedMessages* to) : sink(s), outer(s) {
      sink = to;
    }
    ~Pointed() {
      sink = outer;
    }
  };
  bool ended = false;
  pybind11::gil_scoped_release released;
  Pointed pointed(sink, &messages);
  try {
    work();
  } catch (const RunEnded&) {
    ended = true;
  } catch (const std::bad_alloc&) {
    messages.emplace_back("stderr", "out of memory\n");
    ended = true;
  }
  return ended;
}
