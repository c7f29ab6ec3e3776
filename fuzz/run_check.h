// The outcome every run must have, whatever its input: either status 0 and a
// complete, readable output file, or status -1 with the earlier output file
// untouched; never a stray file or an open descriptor left behind.
#pragma once

#include <cstddef>
#include <set>
#include <string>

// A private folder under $TMPDIR (or /tmp), removed when the process ends.
struct ScratchFolder {
  std::string path;
};

ScratchFolder makeScratchFolder(const char* prefix);
std::string pathIn(const ScratchFolder& folder, const char* name);

void writeWholeFile(const std::string& path, const char* data, size_t size);

struct RunSetup {
  ScratchFolder folder;
  std::set<std::string> inputs;  // names of the files the harness wrote
  std::string outputName;
  std::string earlierOutput;  // what the output file held before the run
  int openDescriptors;
};

// Writes the earlier output file and notes the descriptors now open.
void prepareRun(RunSetup& setup);

// Aborts, so that the fuzzer reports the input, when the run broke a rule.
void checkOutcome(const RunSetup& setup, int status);
