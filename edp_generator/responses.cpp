/*
 * Builds the response entries of one event by walking the node mapping in array order, and
 * separately counts the demand parameters they stand for. The count comes from a formula, not from
 * the entries, so a change to what is appended needs the matching change there. Both sides leave
 * the dof equal to ndm out of drift.
 */
#include "responses.h"

#include "checked_json.h"

static json_t* floorResponse(const char* type, const json_t* cline, const json_t* floor,
                             json_t* dofs) {
  json_t* response = requireValue(json_object());
  setNew(response, "type", json_string(type));
  setTextIfPresent(response, "cline", cline);
  setTextIfPresent(response, "floor", floor);
  setShared(response, "dofs", dofs);
  setNew(response, "scalar_data", json_array());
  return response;
}

// Between two floors; a null cline leaves the member out (pressure has none).
static json_t* storyResponse(const char* type, const json_t* cline, const json_t* lowerFloor,
                             const json_t* floor, json_t* dofs) {
  json_t* response = requireValue(json_object());
  setNew(response, "type", json_string(type));
  setTextIfPresent(response, "cline", cline);
  setTextIfPresent(response, "floor1", lowerFloor);
  setTextIfPresent(response, "floor2", floor);
  setShared(response, "dofs", dofs);
  setNew(response, "scalar_data", json_array());
  return response;
}

// Keeps the order of first appearance: numbers 1, 2, 3 with ndm 3 give [1, 2]. The caller owns the
// returned list.
static json_t* driftDofList(const UniqueDofs& unique, int32_t ndm) {
  json_t* dofs = requireValue(json_array());
  for (size_t i = 0; i < unique.count; ++i) {
    if (unique.numbers[i] != ndm)
      appendNew(dofs, json_integer(unique.numbers[i]));
  }
  return dofs;
}

static size_t driftDofCount(const UniqueDofs& unique, int32_t ndm) {
  size_t count = 0;
  for (size_t i = 0; i < unique.count; ++i) {
    if (unique.numbers[i] != ndm)
      ++count;
  }
  return count;
}

int64_t countFloorResponses(const FloorPlan& plan, const UniqueDofs& unique) {
  const int64_t floors = static_cast<int64_t>(json_array_size(plan.nodeMapping));
  // An empty or absent mapping would otherwise make floors - 1 negative, and with it the count.
  if (floors == 0)
    return 0;
  const int64_t u = static_cast<int64_t>(unique.count);
  const int64_t d = static_cast<int64_t>(driftDofCount(unique, plan.ndm));
  // With 3 floors, dofs 1, 2, 3 and ndm 3, u is 3 and d is 2: 3 * 3 + 2 * (3 + 4) = 23.
  return floors * u + (floors - 1) * (u + 2 * d);
}

void appendFloorResponses(json_t* responses, const FloorPlan& plan, const UniqueDofs& unique,
                          json_t* sharedDofs) {
  const json_t* lowerFloor = nullptr;
  for (size_t i = 0; i < json_array_size(plan.nodeMapping); ++i) {
    const json_t* node = json_array_get(plan.nodeMapping, i);
    const json_t* cline = json_object_get(node, "cline");
    const json_t* floor = json_object_get(node, "floor");

    appendNew(responses, floorResponse("max_abs_acceleration", cline, floor, sharedDofs));
    // The first entry has no floor before it, so 3 entries give 1 + 4 + 4 = 9 responses.
    if (i > 0) {
      appendNew(responses, floorResponse("max_rel_disp", cline, floor, sharedDofs));
      // One list serves both the drift and the pressure entry; the decref below gives up only this
      // function's own reference.
      json_t* driftDofs = driftDofList(unique, plan.ndm);
      appendNew(responses, storyResponse("max_drift", cline, lowerFloor, floor, driftDofs));
      appendNew(responses, storyResponse("max_pressure", nullptr, lowerFloor, floor, driftDofs));
      json_decref(driftDofs);
    }
    // Entries pair up in array order, whatever their "cline".
    lowerFloor = floor;
  }
}
