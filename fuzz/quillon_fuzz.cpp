// Quillon's whole run on fuzzed input: the bytes up to the first separator
// line form the EVENT file, the rest the SAM file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "quillon.h"
#include "run_check.h"
#include "run_trap.h"

namespace {

// The leading newline is part of the match, so an input that begins with "@SAM" is not split
// there.
const char kSeparator[] = "\n@SAM\n";

RunSetup* setup = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setup = new RunSetup;
  setup->folder = makeScratchFolder("quillon-fuzz");
  // These names must match the files written for each input, because checkOutcome compares them
  // with the folder's whole listing.
  setup->inputs = {"event.json", "sam.json"};
  setup->outputName = "edp.json";
  setup->earlierOutput = "an EDP file from an earlier run\n";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find(kSeparator);
  // Without a separator, split is npos and the whole input becomes the EVENT text, leaving the SAM
  // file empty.
  const std::string event = input.substr(0, split);
  const std::string sam =
      split == std::string::npos ? std::string() : input.substr(split + std::strlen(kSeparator));
  const std::string eventPath = pathIn(setup->folder, "event.json");
  const std::string samPath = pathIn(setup->folder, "sam.json");
  std::string edpPath = pathIn(setup->folder, "edp.json");
  writeWholeFile(eventPath, event.data(), event.size());
  writeWholeFile(samPath, sam.data(), sam.size());
  // Comes after the inputs are written and right before the run, so that the descriptor count is
  // the baseline for this run alone.
  prepareRun(*setup);

  std::string arguments[] = {"Quillon", "--filenameBIM", "bim.json", "--filenameEVENT",
                             eventPath, "--filenameSAM", samPath,    "--filenameEDP",
                             edpPath,   "--getRV"};
  char* argv[sizeof arguments / sizeof arguments[0] + 1];
  const int argc = static_cast<int>(sizeof arguments / sizeof arguments[0]);
  for (int i = 0; i < argc; ++i) {
    // The entry point takes writable char pointers, so argv points into the strings' own buffers;
    // arguments must outlive the run.
    argv[i] = &arguments[i][0];
  }
  argv[argc] = nullptr;
  const int status = runTrapped(runQuillon, argc, argv);
  checkOutcome(*setup, status);
  return 0;
}
