#include "command_line.h"

#include <cstring>

static const char** filePathFor(RunOptions& options, const char* argument) {
  if (strcmp(argument, "--filenameBIM") == 0)
    return &options.bimPath;
  if (strcmp(argument, "--filenameEVENT") == 0)
    return &options.eventPath;
  if (strcmp(argument, "--filenameSAM") == 0)
    return &options.samPath;
  if (strcmp(argument, "--filenameEDP") == 0)
    return &options.edpPath;
  return nullptr;
}

RunOptions parseCommandLine(int argc, char** argv) {
  RunOptions options;
  for (int i = 1; i < argc; ++i) {
    const char** path = filePathFor(options, argv[i]);
    if (path) {
      // The next argument is taken whatever it holds, even "--getRV";
      // a file option at the very end unsets its path.
      *path = i + 1 < argc ? argv[i + 1] : nullptr;
      ++i;
    } else if (strcmp(argv[i], "--getRV") == 0) {
      options.getRV = true;
    }
  }
  return options;
}

bool hasAllPaths(const RunOptions& options) {
  return options.bimPath && options.eventPath && options.samPath && options.edpPath;
}
