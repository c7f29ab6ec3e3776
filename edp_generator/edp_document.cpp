#include "edp_document.h"

#include "checked_json.h"
#include "failure.h"
#include "input_files.h"
#include "responses.h"
#include "unique_dofs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Holds one reference until it is handed on. A run that ends part way
// (endRun, or storage running out) unwinds through these where the fatal
// handler throws, so what the document had built so far is freed.
struct OwnedValue {
  json_t* value;
  explicit OwnedValue(json_t* made) : value(made) {}
  OwnedValue(const OwnedValue&) = delete;
  OwnedValue& operator=(const OwnedValue&) = delete;
  ~OwnedValue() {
    json_decref(value);
  }
  json_t* release() {
    json_t* held = value;
    value = nullptr;
    return held;
  }
};

struct UniqueDofsOwner {
  UniqueDofs* unique;
  ~UniqueDofsOwner() {
    releaseUniqueDofs(unique);
  }
};

}  // namespace

static void writeDofNumbers(const UniqueDofs& unique) {
  for (size_t i = 0; i < unique.count; ++i)
    reportMessage(Stream::Error, "%d ", static_cast<int>(unique.numbers[i]));
}

// Returns null for an event that is not of type "Wind": it gets no entry.
static json_t* eventEntry(const json_t* event, const FloorPlan& plan, int32_t* total) {
  const char* type = json_string_value(json_object_get(event, "type"));
  if (!type || strcmp(type, "Wind") != 0) {
    reportMessage(Stream::Output, "WARNING event type %s not Wind NO OUTPUT", type ? type : "");
    return nullptr;
  }

  OwnedValue entry(requireValue(json_object()));
  setTextIfPresent(entry.value, "name", json_object_get(event, "name"));

  const json_t* patterns = json_object_get(event, "pattern");
  const size_t patternCount = json_array_size(patterns);
  if (patternCount == 0) {
    reportMessage(Stream::Output, "ERROR no patterns with Wind event");
    endRun(kRunFailed);
  }
  OwnedValue sharedDofs(requireValue(json_array()));
  UniqueDofs unique = collectUniqueDofs(patterns, sharedDofs.value);
  UniqueDofsOwner uniqueOwner{&unique};
  writeDofNumbers(unique);

  // Checked before any entry is built: a total the 32-bit count cannot hold
  // is found at once, not after gigabytes of entries.
  const int64_t count = *total + countFloorResponses(plan, unique);
  if (count > INT32_MAX) {
    reportMessage(Stream::Error, "FATAL ERROR - total_number_edp would exceed 2147483647\n");
    endRun(kRunFailed);
  }
  *total = static_cast<int32_t>(count);
  OwnedValue responses(requireValue(json_array()));
  appendFloorResponses(responses.value, plan, unique, sharedDofs.value);
  setNew(entry.value, "responses", responses.release());
  return entry.release();
}

json_t* buildEdpDocument(const json_t* eventDocument, const json_t* samDocument) {
  OwnedValue root(requireValue(json_object()));
  setNew(root.value, "RandomVariables", json_array());
  OwnedValue entries(requireValue(json_array()));

  FloorPlan plan;
  plan.nodeMapping = json_object_get(samDocument, "NodeMapping");
  plan.ndm = int32OrZero(json_object_get(samDocument, "ndm"));

  const json_t* events = json_object_get(eventDocument, "Events");
  int32_t total = 0;
  for (size_t i = 0; i < json_array_size(events); ++i) {
    json_t* entry = eventEntry(json_array_get(events, i), plan, &total);
    if (entry)
      appendNew(entries.value, entry);
  }

  setNew(root.value, "total_number_edp", json_integer(total));
  setNew(root.value, "EngineeringDemandParameters", entries.release());
  return root.release();
}
