// Run time of what Ventrix does after the simulation: building the event's
// values from the forces (its JSON values and the series in kips), the
// EVENT text on its own, writing the EVENT file, and releasing the values.
// The simulator is replaced by one that hands back stored forces of a
// wind-like size (tenths to tens of kips, every real with 17 significant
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
#include "event_text.h"
#include "output_file.h"
#include "real_text.h"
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

struct Document {
  json_t* root;
  EventSeries series;
};

// A whole run's document: {"randomVariables": [], "Events": [event]}.
Document eventDocument(json_t* bim, json_t* input) {
  json_t* event =
      json_pack("{s:s,s:s}", "type", "Wind", "subtype", "StochasticWindModel-KwonKareem2006");
  Document document{nullptr, {}};
  addEvent(bim, input, event, false, kVentrixWind, document.series);
  document.root = json_pack("{s:[],s:[o]}", "randomVariables", "Events", event);
  return document;
}

void prepareForces(int stories) {
  storedForces.resize(static_cast<size_t>(6000) * stories);
  for (size_t i = 0; i < storedForces.size(); i++) {
    storedForces[i] = 20000.0 * std::sin(0.37 * static_cast<double>(i)) + 0.1;
  }
}

// The stored forces of a building and its whole document, released at the
// end of the benchmark that made them.
struct BuiltRun {
  json_t* bim;
  json_t* input;
  Document document;

  explicit BuiltRun(int stories) {
    prepareForces(stories);
    bim = bimRoot(stories);
    input = stochasticEvent();
    document = eventDocument(bim, input);
  }
  BuiltRun(const BuiltRun&) = delete;
  BuiltRun& operator=(const BuiltRun&) = delete;
  ~BuiltRun() {
    json_decref(document.root);
    json_decref(input);
    json_decref(bim);
  }
};

// Values, then release: the release is timed on its own.
void BM_EventValues(benchmark::State& state) {
  const int stories = static_cast<int>(state.range(0));
  prepareForces(stories);
  json_t* bim = bimRoot(stories);
  json_t* input = stochasticEvent();
  double releaseSeconds = 0.0;
  for (auto _ : state) {
    Document document = eventDocument(bim, input);
    state.PauseTiming();
    const auto start = std::chrono::steady_clock::now();
    json_decref(document.root);
    EventSeries().swap(document.series);
    releaseSeconds +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.ResumeTiming();
  }
  state.counters["release_ms"] =
      benchmark::Counter(releaseSeconds * 1e3 / static_cast<double>(state.iterations()));
  json_decref(input);
  json_decref(bim);
}

int countBytes(const char*, size_t size, void* data) {
  *static_cast<size_t*>(data) += size;
  return 0;
}

// The text alone, handed to a sink that only counts it.
void BM_EventText(benchmark::State& state) {
  const BuiltRun run(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    if (!dumpEventText(run.document.root, run.document.series, countBytes, &bytes)) {
      state.SkipWithError("the EVENT text could not be made");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// One real's text, over the stored forces in kips.
void BM_RealText(benchmark::State& state) {
  prepareForces(1);
  char text[kRealTextRoom];
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(writeRealText(text, storedForces[i] / 4448.22));
    i = i + 1 < storedForces.size() ? i + 1 : 0;
  }
}

void BM_EventFileWrite(benchmark::State& state) {
  const BuiltRun run(static_cast<int>(state.range(0)));
  char folder[] = "/tmp/event_output_bench_XXXXXX";
  if (mkdtemp(folder) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(folder) + "/EVENT.json";
  for (auto _ : state) {
    const int error = writeOutputFile(path.c_str(), [&](json_dump_callback_t emit, void* sink) {
      return dumpEventText(run.document.root, run.document.series, emit, sink);
    });
    if (error != 0) {
      state.SkipWithError("the EVENT file could not be written");
      break;
    }
  }
  unlink(path.c_str());
  rmdir(folder);
}

BENCHMARK(BM_EventValues)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EventText)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealText);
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
