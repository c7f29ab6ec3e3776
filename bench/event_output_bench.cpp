// Run time of what Ventrix does after the simulation: building the event's
// JSON values from the forces, writing the EVENT file, and releasing the
// values. The simulator is replaced by one that hands back stored forces of
// a wind-like size (tenths to tens of kips, every real with 17 significant
// digits, as the real ones have), so that only the event's own work is timed.
#include <benchmark/benchmark.h>
#include <jansson.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "event_builder.h"
#include "event_file.h"
#include "windsim.h"

namespace {

std::vector<double> storedForces;

json_t* bimRoot(int stories) {
  json_t* root = json_pack("{s:{s:{s:s},s:i,s:i,s:i}}", "GeneralInformation", "units", "length",
                           "m", "height", 4 * stories, "width", 30, "stories", stories);
  return root;
}

json_t* stochasticEvent() {
  return json_pack("{s:s,s:i,s:s,s:f,s:i}", "type", "StochasticWindInput-KwonKareem2006",
                   "windSpeed", 100, "exposureCategory", "C", "dragCoefficient", 1.3, "seed", 1);
}

// A whole run's document: {"randomVariables": [], "Events": [event]}.
json_t* eventDocument(json_t* bim, json_t* input) {
  json_t* event =
      json_pack("{s:s,s:s}", "type", "Wind", "subtype", "StochasticWindModel-KwonKareem2006");
  addEvent(bim, input, event, false);
  return json_pack("{s:[],s:[o]}", "randomVariables", "Events", event);
}

void prepareForces(int stories) {
  storedForces.resize(static_cast<size_t>(6000) * stories);
  for (size_t i = 0; i < storedForces.size(); i++) {
    storedForces[i] = 20000.0 * std::sin(0.37 * static_cast<double>(i)) + 0.1;
  }
}

// Values, then release: the release is timed on its own.
void BM_EventValues(benchmark::State& state) {
  const int stories = static_cast<int>(state.range(0));
  prepareForces(stories);
  json_t* bim = bimRoot(stories);
  json_t* input = stochasticEvent();
  double releaseSeconds = 0.0;
  for (auto _ : state) {
    json_t* document = eventDocument(bim, input);
    state.PauseTiming();
    const auto start = std::chrono::steady_clock::now();
    json_decref(document);
    releaseSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  state.counters["release_ms"] =
      benchmark::Counter(releaseSeconds * 1e3 / static_cast<double>(state.iterations()));
  json_decref(input);
  json_decref(bim);
}

void BM_EventFileWrite(benchmark::State& state) {
  const int stories = static_cast<int>(state.range(0));
  prepareForces(stories);
  json_t* bim = bimRoot(stories);
  json_t* input = stochasticEvent();
  json_t* document = eventDocument(bim, input);
  char folder[] = "/tmp/event_output_bench_XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(folder) + "/EVENT.json";
  for (auto _ : state) {
    if (writeJsonFile(document, path.c_str()) != 0) {
      state.SkipWithError("the EVENT file could not be written");
      break;
    }
  }
  unlink(path.c_str());
  rmdir(folder);
  json_decref(document);
  json_decref(input);
  json_decref(bim);
}

BENCHMARK(BM_EventValues)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventFileWrite)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);

}  // namespace

void windsim_qz1_main_initialize() {}

void windsim_qz1_main_terminate() {}

void windsim_qz1_main(char, double, double, double, emxArray_real_T* storyHeights, double,
                      emxArray_real_T* velocity, emxArray_real_T* forces, double* dT) {
  const int floors = storyHeights->size[1];
  const int oldNumel = forces->size[0] * forces->size[1];
  forces->size[0] = 6000;
  forces->size[1] = floors;
  emxEnsureCapacity_real_T(forces, oldNumel);
  for (int i = 0; i < 6000 * floors; i++) {
    forces->data[i] = storedForces[static_cast<size_t>(i)];
  }
  benchmark::DoNotOptimize(velocity);
  *dT = 0.1;
}

BENCHMARK_MAIN();
