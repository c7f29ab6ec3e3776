/*
 * Replaces the simulator's three entry points with functions that log their calls in the shared
 * simulatorScript and take the forces from its force function. A test sets the script first, runs
 * the code that calls the simulator, then reads back the recorded arguments and the order of
 * calls.
 */
#include "scripted_simulator.h"

#include "windsim.h"

SimulatorScript simulatorScript;

namespace {

void resize(emxArray_real_T* array, int rows, int cols) {
  // The old element count must be taken before the sizes change, since emxEnsureCapacity_real_T
  // receives it beside the new shape.
  const int oldNumel = array->size[0] * array->size[1];
  array->size[0] = rows;
  array->size[1] = cols;
  emxEnsureCapacity_real_T(array, oldNumel);
}

}  // namespace

void windsim_qz1_main_initialize() {
  simulatorScript.calls.push_back("initialize");
}

void windsim_qz1_main_terminate() {
  simulatorScript.calls.push_back("terminate");
  simulatorScript.membersAtTerminate = json_object_size(simulatorScript.watchedEvent);
}

void windsim_qz1_main(char exposureCategory, double windSpeed, double dragCoefficient, double width,
                      emxArray_real_T* storyHeights, double seed, emxArray_real_T* velocity,
                      emxArray_real_T* forces, double* dT) {
  simulatorScript.calls.push_back("main");
  SimulatorCall call;
  call.exposureCategory = exposureCategory;
  call.windSpeed = windSpeed;
  call.dragCoefficient = dragCoefficient;
  call.width = width;
  call.seed = seed;
  call.storyRows = storyHeights->size[0];
  const int floors = storyHeights->size[1];
  call.storyHeights.assign(storyHeights->data, storyHeights->data + floors);
  // Recorded before the resizes below, which would hide whether the caller passed empty outputs.
  call.outputsEmpty = velocity->numDimensions == 2 && forces->numDimensions == 2 &&
                      velocity->size[0] * velocity->size[1] == 0 &&
                      forces->size[0] * forces->size[1] == 0;
  simulatorScript.simulations.push_back(call);

  resize(velocity, 6000, floors);
  resize(forces, 6000, floors);
  for (int floor = 0; floor < floors; ++floor) {
    for (int step = 0; step < 6000; ++step) {
      // Column-major: a floor fills 6000 consecutive values, so step 2 of floor 1 lands at index
      // 6002. Velocities are sized but not filled.
      forces->data[step + 6000 * floor] = simulatorScript.force(step, floor);
    }
  }
  *dT = simulatorScript.dT;
}
