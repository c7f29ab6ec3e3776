// Ventrix's whole run on a fuzzed BIM file. Inputs asking for more than a
// few simulated floors are skipped, so that each one runs in milliseconds;
// the story count itself is still read from the fuzzed text.
#include <jansson.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "driver.h"
#include "run_check.h"
#include "run_trap.h"

namespace {

constexpr json_int_t kMaxFloors = 3;
constexpr json_int_t kRejectedFloors = 357913;
constexpr size_t kMaxStochasticEvents = 2;

RunSetup* setup = nullptr;

// Reads the input as Ventrix will (default decoding) and says whether its
// simulations stay small. A story count above 357913 ends the run before
// anything is simulated.
bool smallEnough(const uint8_t* data, size_t size) {
  json_t* root = json_loadb(reinterpret_cast<const char*>(data), size, 0, nullptr);
  if (root == nullptr) {
    return true;
  }
  json_t* stories = json_object_get(json_object_get(root, "GeneralInformation"), "stories");
  const json_int_t floors = json_integer_value(stories);
  json_t* events = json_object_get(root, "Events");
  size_t stochastic = 0;
  for (size_t i = 0; i < json_array_size(events); ++i) {
    const char* type = json_string_value(json_object_get(json_array_get(events, i), "type"));
    if (type != nullptr && std::strcmp(type, "StochasticWindInput-KwonKareem2006") == 0) {
      ++stochastic;
    }
  }
  json_decref(root);
  return (floors <= kMaxFloors || floors > kRejectedFloors) && stochastic <= kMaxStochasticEvents;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setup = new RunSetup;
  setup->folder = makeScratchFolder("ventrix-fuzz");
  setup->inputs = {"bim.json"};
  setup->outputName = "event.json";
  setup->earlierOutput = "an EVENT file from an earlier run\n";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!smallEnough(data, size)) {
    return -1;  // not kept in the corpus
  }
  const std::string bimPath = pathIn(setup->folder, "bim.json");
  writeWholeFile(bimPath, reinterpret_cast<const char*>(data), size);
  prepareRun(*setup);

  std::string arguments[] = {"Ventrix", "--filenameBIM", bimPath, "--filenameEVENT",
                             pathIn(setup->folder, "event.json")};
  char* argv[sizeof arguments / sizeof arguments[0] + 1];
  const int argc = static_cast<int>(sizeof arguments / sizeof arguments[0]);
  for (int i = 0; i < argc; ++i) {
    argv[i] = &arguments[i][0];
  }
  argv[argc] = nullptr;
  const int status = runTrapped(runVentrix, argc, argv);
  checkOutcome(*setup, status);
  return 0;
}
