/*
 * Packs a captured call's outcome into a tuple for Python, and gives a forked child a fresh lock
 * for output files.
 */
#include "run_capture.h"

#include <new>

namespace py = pybind11;

py::tuple callOutcome(py::object result, const CapturedMessages& messages, bool ended) {
  py::list list;
  for (const auto& message : messages) {
    list.append(py::make_tuple(message.first, py::str(message.second)));
  }
  return py::make_tuple(ended ? py::none() : std::move(result), list, ended);
}

void renewInChild(std::mutex& outputFiles) {
  // Builds an unlocked mutex in the same storage. The old one is neither unlocked nor destroyed,
  // since its owner may not exist in the child.
  new (&outputFiles) std::mutex;
}
