#include "quillon.h"

#include "checked_json.h"
#include "command_line.h"
#include "edp_document.h"
#include "edp_file.h"
#include "failure.h"
#include "input_files.h"

#include <cstdio>
#include <cstring>

int runQuillon(int argc, char** argv) {
  const RunOptions options = parseCommandLine(argc, argv);
  if (!hasAllPaths(options)) {
    fputs("FATAL ERROR - no bim, sam, evt, or edp filefile provided\n", stderr);
    return kRunFailed;
  }
  // Without --getRV the workflow only wants the command line checked.
  if (!options.getRV)
    return 0;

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
