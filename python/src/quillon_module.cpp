// windload._quillon: Quillon's EDP document built in-process. Its messages
// are captured and its fatal ends thrown (edp_generator/failure.h), so the
// interpreter goes on after a rejected input.
#include <pybind11/pybind11.h>

#include <pthread.h>

#include <mutex>

#include "edp_document.h"
#include "failure.h"
#include "json_bridge.h"
#include "quillon.h"
#include "run_capture.h"

namespace py = pybind11;

namespace {

// Quillon's handlers are the process's; what they report goes to the call
// that the reporting thread is inside.
thread_local CapturedMessages* sink = nullptr;

// Its writer's: one EDP file at a time.
std::mutex outputFiles;

void captureMessage(Stream stream, const char* message) {
  sink->emplace_back(stream == Stream::Output ? "stdout" : "stderr", message);
}

void throwRunEnded(int status) {
  throw RunEnded{status};
}

py::tuple edp(py::handle event, py::handle sam) {
  JsonRef eventDocument = jsonFromPython(event);
  JsonRef samDocument = jsonFromPython(sam);
  JsonRef edpDocument;
  CapturedMessages messages;
  const bool ended = runCaptured(sink, messages, [&] {
    edpDocument.reset(buildEdpDocument(eventDocument.get(), samDocument.get()));
  });
  py::object result = ended ? py::none() : pythonFromJson(edpDocument.get());
  return callOutcome(result, messages, ended);
}

// (errno, [(stream, message)], ended): the EDP document of edp() written to
// path by Quillon's own writer; errno 0 once it is written.
py::tuple writeEdp(const std::string& path, py::handle event, py::handle sam) {
  JsonRef eventDocument = jsonFromPython(event);
  JsonRef samDocument = jsonFromPython(sam);
  int error = 0;
  CapturedMessages messages;
  const bool ended = runCaptured(sink, messages, [&] {
    JsonRef edpDocument(buildEdpDocument(eventDocument.get(), samDocument.get()));
    std::lock_guard<std::mutex> writing(outputFiles);
    error = writeEdpFile(path.c_str(), edpDocument.get());
  });
  return callOutcome(py::int_(error), messages, ended);
}

}  // namespace

PYBIND11_MODULE(_quillon, module) {
  module.doc() = "Quillon's EDP document in-process; use windload.edp.";
  setFailureHandlers(captureMessage, throwRunEnded);
  pthread_atfork(nullptr, nullptr, [] { renewInChild(outputFiles); });
  module.def("edp", &edp, py::arg("event"), py::arg("sam"),
             "(document or None, [(stream, message)], ended) for an EVENT and a SAM document.");
  module.def("write_edp", &writeEdp, py::arg("path"), py::arg("event"), py::arg("sam"),
             "(errno, [(stream, message)], ended): the EDP document written to path.");
}
