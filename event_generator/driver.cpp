#include "driver.h"

#include <jansson.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "event_builder.h"
#include "event_text.h"
#include "json_checked.h"
#include "output_file.h"
#include "rt_alloc.h"
#include "rt_failure.h"

namespace {

const char kStochasticType[] = "StochasticWindInput-KwonKareem2006";

struct RunOptions {
  const char* bimPath = nullptr;
  const char* eventPath = nullptr;
  bool getRV = false;
};

int fatal(const char* message) {
  rt_reportMessage("%s", message);
  return -1;
}

bool isStochastic(json_t* event) {
  const char* type = json_string_value(json_object_get(event, "type"));
  return type != nullptr && std::strcmp(type, kStochasticType) == 0;
}

// Each element of events gives one output event: a stochastic one is built
// anew by build(event, windEvent), which returns addEvent's status; any
// other is shared as it stands. Stops at the first stochastic event that
// cannot be built.
template <typename Build>
bool walkEvents(json_t* events, json_t* eventList, Build build) {
  for (size_t i = 0; i < json_array_size(events); ++i) {
    json_t* event = json_array_get(events, i);
    if (!isStochastic(event)) {
      appendShared(eventList, event);
      continue;
    }
    const JsonOwner windEvent(json_object());
    setMember(windEvent.value, "type", json_string("Wind"));
    setMember(windEvent.value, "subtype", json_string("StochasticWindModel-KwonKareem2006"));
    if (build(event, windEvent.value) != 0) {
      return false;
    }
    appendShared(eventList, windEvent.value);
  }
  return true;
}

template <typename Build>
json_t* buildDocument(json_t* bimRoot, Build build) {
  json_t* events = json_object_get(bimRoot, "Events");
  if (events == nullptr) {
    fatal("FATAL ERROR - input file conatins no Events key-pair\n");
    return nullptr;
  }
  const JsonOwner randomVariables(json_array());
  const JsonOwner eventList(json_array());
  if (!walkEvents(events, eventList.value, build)) {
    return nullptr;
  }
  json_t* outputRoot = json_object();
  setMember(outputRoot, "randomVariables", json_incref(randomVariables.value));
  setMember(outputRoot, "Events", json_incref(eventList.value));
  return outputRoot;
}

int writeOutput(const char* eventPath, const json_t* outputRoot, const EventSeries& series) {
  const int error = writeOutputFile(eventPath, [&](json_dump_callback_t emit, void* sink) {
    return dumpEventText(outputRoot, series, emit, sink);
  });
  if (error != 0) {
    rt_reportMessage("FATAL ERROR - cannot write EVENT file %s: %s\n", eventPath,
                     std::strerror(error));
    return -1;
  }
  return 0;
}

int convertBim(const RunOptions& options) {
  json_error_t error;
  errno = 0;
  const JsonOwner bimRoot(json_load_file(options.bimPath, 0, &error));
  if (bimRoot.value == nullptr) {
    // fopen fails with ENOMEM when it cannot get storage for the stream;
    // the file may well exist.
    if (json_error_code(&error) == json_error_cannot_open_file && errno == ENOMEM) {
      rt_outOfMemory();
    }
    return fatal("FATAL ERROR - input file does not exist\n");
  }
  EventSeries series;
  const JsonOwner outputRoot(buildEventDocument(bimRoot.value, options.getRV, series));
  return outputRoot.value != nullptr ? writeOutput(options.eventPath, outputRoot.value, series)
                                     : -1;
}

// A file option takes the next argument as its path, whatever it holds; as
// the last argument it leaves the path absent.
RunOptions scanArguments(int argc, char** argv) {
  RunOptions options;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    const char* following = i + 1 < argc ? argv[i + 1] : nullptr;
    if (std::strcmp(argument, "--filenameBIM") == 0) {
      options.bimPath = following;
      ++i;
    } else if (std::strcmp(argument, "--filenameEVENT") == 0) {
      options.eventPath = following;
      ++i;
    } else if (std::strcmp(argument, "--getRV") == 0) {
      options.getRV = true;
    }
  }
  return options;
}

}  // namespace

int runVentrix(int argc, char** argv) {
  // jansson's lexer ignores a token buffer that fails to grow and parses
  // on with characters missing, so storage that cannot be obtained must end
  // the run before jansson ever sees a null pointer. The unit system's
  // strings and tables would otherwise end the run with an uncaught
  // std::bad_alloc, that is an abort. Both are the caller's again once the
  // run is over, also when an installed fatal handler throws.
  struct CheckedAllocation {
    json_malloc_t callerMalloc = nullptr;
    json_free_t callerFree = nullptr;
    std::new_handler callerNewHandler = nullptr;
    CheckedAllocation() {
      json_get_alloc_funcs(&callerMalloc, &callerFree);
      json_set_alloc_funcs(rt_malloc, std::free);
      callerNewHandler = std::set_new_handler(rt_outOfMemory);
    }
    ~CheckedAllocation() {
      std::set_new_handler(callerNewHandler);
      json_set_alloc_funcs(callerMalloc, callerFree);
    }
  } checkedAllocation;
  return runConversion(argc, argv);
}

int runConversion(int argc, char** argv) {
  const RunOptions options = scanArguments(argc, argv);
  if (options.bimPath == nullptr || options.eventPath == nullptr) {
    return fatal("FATAL ERROR - no bim or sam file provided\n");
  }
  return convertBim(options);
}

json_t* buildEventDocument(json_t* bimRoot, bool getRV, EventSeries& series) {
  return buildEventDocument(bimRoot, getRV, kVentrixWind, series);
}

json_t* buildEventDocument(json_t* bimRoot, bool getRV, const SimulatedWind& wind,
                           EventSeries& series) {
  return buildDocument(bimRoot, [&](json_t* event, json_t* windEvent) {
    return addEvent(bimRoot, event, windEvent, getRV, wind, series);
  });
}

json_t* buildEventDocument(json_t* bimRoot, bool getRV, int32_t numFloors, const FloorLoads& loads,
                           EventSeries& series) {
  return buildDocument(bimRoot, [&](json_t* event, json_t* windEvent) {
    return addEventWithLoads(bimRoot, event, windEvent, getRV, numFloors, loads, series);
  });
}

size_t stochasticEventCount(json_t* bimRoot) {
  json_t* events = json_object_get(bimRoot, "Events");
  size_t count = 0;
  for (size_t i = 0; i < json_array_size(events); ++i) {
    count += isStochastic(json_array_get(events, i)) ? 1 : 0;
  }
  return count;
}
