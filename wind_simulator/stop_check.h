// A caller's question, asked between the stages of a simulation and every
// few frequencies: a true answer abandons the simulation.
#pragma once

struct StopCheck {
  bool (*requested)(void* context) = nullptr;
  void* context = nullptr;
  bool operator()() const {
    return requested != nullptr && requested(context);
  }
};

// Frequencies between two questions: a question costs a few microseconds;
// at 500 floors sixteen frequencies take about 30 ms.
inline constexpr int kFrequenciesPerStopCheck = 16;
