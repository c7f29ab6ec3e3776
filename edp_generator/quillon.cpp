/*
 * Drives a run from the command line through loading the EVENT and SAM documents and building the
 * EDP document to writing it as JSON text. The three documents are released before a write error
 * is reported, so success and write failure share one cleanup.
 */
#include "quillon.h"

#include "checked_json.h"
#include "command_line.h"
#include "edp_document.h"
#include "failure.h"
#include "input_files.h"
#include "output_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

// Serialised in memory first, so running out of storage is found before
// any file is touched.
int writeEdpFile(const char* path, const json_t* document) {
  const std::unique_ptr<char, decltype(&free)> text(json_dumps(document, 0), free);
  if (!text)
    exitOutOfMemory();
  return writeOutputBytes(path, text.get(), strlen(text.get()));
}

int runQuillon(int argc, char** argv) {
  const RunOptions options = parseCommandLine(argc, argv);
  if (!hasAllPaths(options)) {
    fputs("FATAL ERROR - no bim, sam, evt, or edp filefile provided\n", stderr);
    return kRunFailed;
  }
  // Without --getRV the workflow only wants the command line checked.
  if (!options.getRV)
    return 0;

  // Comes before the first document is loaded, so that parsing already uses the checked
  // allocation.
  useCheckedJsonAllocation();
  json_t* eventDocument = loadInputDocument(options.eventPath, "EVENT");
  json_t* samDocument = loadInputDocument(options.samPath, "SAM");
  json_t* edpDocument = buildEdpDocument(eventDocument, samDocument);
  const int writeError = writeEdpFile(options.edpPath, edpDocument);
  json_decref(edpDocument);
  json_decref(samDocument);
  json_decref(eventDocument);
  if (writeError) {
    reportMessage(Stream::Error, "FATAL ERROR - cannot write EDP file %s: %s\n", options.edpPath,
                  strerror(writeError));
    return kRunFailed;
  }
  return 0;
}
