// A stand-in for the wind simulator that records how it was called and
// returns forces chosen by the test, so that the builder can be checked
// against values that are known exactly.
#pragma once

#include <jansson.h>

#include <functional>
#include <string>
#include <vector>

struct SimulatorCall {
  char exposureCategory = 0;
  double windSpeed = 0.0;
  double dragCoefficient = 0.0;
  double width = 0.0;
  double seed = 0.0;
  int storyRows = 0;
  std::vector<double> storyHeights;
  bool outputsEmpty = false;
};

struct SimulatorScript {
  // Newtons at (step, floor), floor counted from 0.
  std::function<double(int, int)> force = [](int, int) { return 0.0; };
  double dT = 0.1;
  // Event whose member count is recorded when terminate runs.
  json_t* watchedEvent = nullptr;

  std::vector<std::string> calls;
  std::vector<SimulatorCall> simulations;
  size_t membersAtTerminate = 0;
};

// Reset by each test.
extern SimulatorScript simulatorScript;
