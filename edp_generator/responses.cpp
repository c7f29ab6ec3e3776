#include "responses.h"

#include "checked_json.h"

static json_t* floorResponse(const char* type, const json_t* cline, const json_t* floor,
                             json_t* dofs)
{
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
                             const json_t* floor, json_t* dofs)
{
    json_t* response = requireValue(json_object());
    setNew(response, "type", json_string(type));
    setTextIfPresent(response, "cline", cline);
    setTextIfPresent(response, "floor1", lowerFloor);
    setTextIfPresent(response, "floor2", floor);
    setShared(response, "dofs", dofs);
    setNew(response, "scalar_data", json_array());
    return response;
}

static json_t* driftDofList(const UniqueDofs& unique, int32_t ndm)
{
    json_t* dofs = requireValue(json_array());
    for (size_t i = 0; i < unique.count; ++i) {
        if (unique.numbers[i] != ndm)
            appendNew(dofs, json_integer(unique.numbers[i]));
    }
    return dofs;
}

int32_t appendFloorResponses(json_t* responses, const FloorPlan& plan,
                             const UniqueDofs& unique, json_t* sharedDofs)
{
    const int32_t u = static_cast<int32_t>(unique.count);
    int32_t count = 0;
    const json_t* lowerFloor = nullptr;
    for (size_t i = 0; i < json_array_size(plan.nodeMapping); ++i) {
        const json_t* node = json_array_get(plan.nodeMapping, i);
        const json_t* cline = json_object_get(node, "cline");
        const json_t* floor = json_object_get(node, "floor");

        appendNew(responses, floorResponse("max_abs_acceleration", cline, floor, sharedDofs));
        count += u;
        if (i > 0) {
            appendNew(responses, floorResponse("max_rel_disp", cline, floor, sharedDofs));
            count += u;
            json_t* driftDofs = driftDofList(unique, plan.ndm);
            // Drift counts twice per dof; pressure reuses the list and counts nothing.
            count += 2 * static_cast<int32_t>(json_array_size(driftDofs));
            appendNew(responses, storyResponse("max_drift", cline, lowerFloor, floor, driftDofs));
            appendNew(responses, storyResponse("max_pressure", nullptr, lowerFloor, floor, driftDofs));
            json_decref(driftDofs);
        }
        // Entries pair up in array order, whatever their "cline".
        lowerFloor = floor;
    }
    return count;
}
