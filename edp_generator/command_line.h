// Quillon's command line.
#pragma once

// A path is null until its option gives one.
struct RunOptions {
  const char* bimPath = nullptr;
  const char* eventPath = nullptr;
  const char* samPath = nullptr;
  const char* edpPath = nullptr;
  bool getRV = false;
};

// Unknown arguments are ignored; a later file option replaces an earlier one.
RunOptions parseCommandLine(int argc, char** argv);

bool hasAllPaths(const RunOptions& options);
