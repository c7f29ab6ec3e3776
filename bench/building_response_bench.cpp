// A building's response to one realisation's floor forces beside the cost of
// simulating that realisation, at the same sizes: the modes (once per
// building), the peaks that a study keeps, and the whole history.
#include <benchmark/benchmark.h>

#include <vector>

#include "building_modes.h"
#include "emx_array.h"
#include "modal_response.h"
#include "shear_building.h"
#include "windsim.h"

namespace {

constexpr double kStoryInches = 157.48;  // 4 m
constexpr double kWidthInches = 1181.1;  // 30 m

// One realisation's forces (N), 6000 x n column-major, as the simulator
// returns them.
std::vector<double> realisation(int n) {
  windsim_qz1_main_initialize();
  emxArray_real_T* heights = emxCreate_real_T(1, n);
  emxArray_real_T* velocity;
  emxArray_real_T* forces;
  emxInitArray_real_T(&velocity, 2);
  emxInitArray_real_T(&forces, 2);
  for (int k = 0; k < n; k++) {
    heights->data[k] = kStoryInches;
  }
  double dT = 0.0;
  windsim_qz1_main('C', 100.0, 1.3, kWidthInches, heights, 50.0, velocity, forces, &dT);
  std::vector<double> f(forces->data, forces->data + 6000 * n);
  emxDestroyArray_real_T(forces);
  emxDestroyArray_real_T(velocity);
  emxDestroyArray_real_T(heights);
  windsim_qz1_main_terminate();
  return f;
}

// 4 m stories, 30 m x 30 m floors of 500 kg/m^2, 2 % damping, the first
// period 0.1 s per story.
ShearBuilding building(int n) {
  return shear_building(std::vector<double>(n, 4.0), 0.1 * n, 0.02, {30.0 * 30.0 * 500.0});
}

void BM_Simulation(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(realisation(n).data());
  }
}
BENCHMARK(BM_Simulation)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_Modes(benchmark::State& state) {
  const ShearBuilding b = building(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(building_modes(b).omega.data());
  }
}
BENCHMARK(BM_Modes)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

template <bool kPeaksOnly>
void BM_Response(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> f = realisation(n);
  const ShearBuilding b = building(n);
  const ResponseModel model = response_model(b, building_modes(b), 0.1);
  const ForceSeries series{f.data(), 6000, n, 1, 6000};
  for (auto _ : state) {
    if (kPeaksOnly) {
      benchmark::DoNotOptimize(response_peaks(model, series, nullptr).drift.data());
    } else {
      benchmark::DoNotOptimize(response_history(model, series, nullptr).drift.data());
    }
  }
}
BENCHMARK_TEMPLATE(BM_Response, true)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Response, false)->Arg(10)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
