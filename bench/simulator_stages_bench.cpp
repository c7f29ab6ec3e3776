// Run time of each stage of one simulation for buildings of 1 to 200 floors
// of 4 m, 30 m wide, exposure C, 100 mph, drag 1.3. Each stage runs alone on
// what the stages before it left, so that a change shows in the stage it
// touches. Working storage is reused from one iteration to the next, so
// these are warm-memory times; scripts/bench.sh times whole runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

#include "cross_spectral.h"
#include "emx_array.h"
#include "factorisation.h"
#include "randn.h"
#include "realisations.h"
#include "site_model.h"
#include "synthesis.h"
#include "windsim.h"

namespace {

constexpr double kStoryInches = 157.48;
constexpr double kWidthInches = 1181.1;
constexpr double kWindSpeed = 100.0;
constexpr double kDragCoefficient = 1.3;
constexpr double kSeed = 50.0;

// The simulator's first stage on heights given in inches again.
void site_stage(int n, emxArray_real_T* h, emxArray_real_T* velocity, SiteModel* s) {
  for (int k = 0; k < n; k++) {
    h->data[k] = kStoryInches;
  }
  site_model_stage('C', kWindSpeed, kWidthInches, h, kSeed, velocity, s);
}

// The arrays that the stages of windsim_qz1_main hand on.
struct Simulation {
  int n;
  emxArray_real_T* h;
  SiteModel site;
  emxArray_real_T* velocity;
  emxArray_real_T* forces;
};

// A simulation carried through every stage once, so that each benchmark
// finds its inputs in place.
class Stages {
 public:
  explicit Stages(int n) {
    s_.n = n;
    s_.h = emxCreate_real_T(1, n);
    site_model_init(&s_.site);
    emxInitArray_real_T(&s_.velocity, 2);
    emxInitArray_real_T(&s_.forces, 2);
    site_stage(n, s_.h, s_.velocity, &s_.site);
    const SiteModel& site = s_.site;
    cross_spectral_stage(site.z, site.U, site.K, site.phi, site.Q);
    synthesize_velocity(site.Q, s_.velocity);
    floor_forces(s_.velocity, site.U, s_.h, kDragCoefficient, site.w, s_.forces);
  }
  ~Stages() {
    emxDestroyArray_real_T(s_.forces);
    emxDestroyArray_real_T(s_.velocity);
    site_model_free(&s_.site);
    emxDestroyArray_real_T(s_.h);
  }
  Stages(const Stages&) = delete;
  Stages& operator=(const Stages&) = delete;
  Simulation* get() {
    return &s_;
  }

 private:
  Simulation s_;
};

void BM_SiteModel(benchmark::State& state) {
  Stages stages(static_cast<int>(state.range(0)));
  Simulation* s = stages.get();
  for (auto _ : state) {
    site_stage(s->n, s->h, s->velocity, &s->site);
    benchmark::DoNotOptimize(s->site.phi->data);
  }
}

// The 3000 cross-spectral matrices alone: spectra, coherence exponentials
// and mirroring.
void BM_MatrixBuild(benchmark::State& state) {
  Stages stages(static_cast<int>(state.range(0)));
  Simulation* s = stages.get();
  CrossSpectralWork w;
  cross_spectral_init(&w, s->site.z->data, s->site.U->data, s->n, s->site.K);
  for (auto _ : state) {
    for (int m = 0; m < kNumFrequencies; m++) {
      cross_spectral_build(&w, dv0[m], w.matrix);
    }
    benchmark::DoNotOptimize(w.matrix);
  }
  state.counters["exp_calls"] = static_cast<double>(s->n) * (s->n - 1) / 2.0 * kNumFrequencies;
  cross_spectral_release(&w);
}

// The 3000 factorisations alone, each timed right after its matrix was built
// (the matrix is then where the build left it in the caches).
void BM_FactorOnly(benchmark::State& state) {
  Stages stages(static_cast<int>(state.range(0)));
  Simulation* s = stages.get();
  CrossSpectralWork w;
  cross_spectral_init(&w, s->site.z->data, s->site.U->data, s->n, s->site.K);
  for (auto _ : state) {
    double seconds = 0.0;
    for (int m = 0; m < kNumFrequencies; m++) {
      cross_spectral_build(&w, dv0[m], w.matrix);
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(factor_upper(w.matrix, s->n, w.ld, w.scratch));
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetIterationTime(seconds);
  }
  const double n = s->n;
  state.counters["muladd_rate"] = benchmark::Counter((n * n * n - n) / 6.0 * kNumFrequencies,
                                                     benchmark::Counter::kIsIterationInvariantRate);
  cross_spectral_release(&w);
}

// Matrices, factorisations and weighting: the weighting is what this adds to
// the two above.
void BM_CrossSpectral(benchmark::State& state) {
  Stages stages(static_cast<int>(state.range(0)));
  Simulation* s = stages.get();
  for (auto _ : state) {
    cross_spectral_stage(s->site.z, s->site.U, s->site.K, s->site.phi, s->site.Q);
    benchmark::DoNotOptimize(s->site.Q->data);
  }
}

// Transform tables once, then one inverse transform per floor.
void BM_Synthesis(benchmark::State& state) {
  Stages stages(static_cast<int>(state.range(0)));
  Simulation* s = stages.get();
  for (auto _ : state) {
    synthesize_velocity(s->site.Q, s->velocity);
    benchmark::DoNotOptimize(s->velocity->data);
  }
}

// The same series from the real transform of the study path.
void BM_SynthesisFast(benchmark::State& state) {
  Stages stages(static_cast<int>(state.range(0)));
  Simulation* s = stages.get();
  RealSynthesis transform;
  for (auto _ : state) {
    synthesize_velocity_fast(s->site.Q, s->velocity, &transform);
    benchmark::DoNotOptimize(s->velocity->data);
  }
}

void BM_Forces(benchmark::State& state) {
  Stages stages(static_cast<int>(state.range(0)));
  Simulation* s = stages.get();
  for (auto _ : state) {
    floor_forces(s->velocity, s->site.U, s->h, kDragCoefficient, s->site.w, s->forces);
    benchmark::DoNotOptimize(s->forces->data);
  }
}

// A record of one building after the first, which made and kept every
// frequency's factor: random amplitudes, weighting from the kept factors,
// synthesis and forces.
void BM_LaterRecord(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> inches(n, kStoryInches);
  WindRecords records('C', kWindSpeed, kDragCoefficient, kWidthInches, inches.data(), n,
                      size_t{1} << 34);
  std::vector<double> velocity(static_cast<size_t>(kNumSteps) * n);
  std::vector<double> forces(velocity.size());
  records.record(kSeed, velocity.data(), forces.data(), StopCheck{});
  double seed = kSeed;
  for (auto _ : state) {
    seed = seed + 1.0;
    records.record(seed, velocity.data(), forces.data(), StopCheck{});
    benchmark::DoNotOptimize(forces.data());
  }
  state.counters["kept_MB"] = static_cast<double>(records.keptDoubles()) * 8e-6;
}

// Two later records at once, per record.
void BM_LaterRecordPair(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> inches(n, kStoryInches);
  WindRecords records('C', kWindSpeed, kDragCoefficient, kWidthInches, inches.data(), n,
                      size_t{1} << 34);
  const size_t count = static_cast<size_t>(kNumSteps) * n;
  std::vector<double> storage(4 * count);
  double* velocity[2] = {storage.data(), storage.data() + count};
  double* forces[2] = {storage.data() + 2 * count, storage.data() + 3 * count};
  double seeds[2] = {kSeed, kSeed + 1.0};
  records.records(2, seeds, velocity, forces, StopCheck{});
  for (auto _ : state) {
    seeds[0] = seeds[0] + 2.0;
    seeds[1] = seeds[1] + 2.0;
    records.records(2, seeds, velocity, forces, StopCheck{});
    benchmark::DoNotOptimize(storage.data());
  }
  state.SetItemsProcessed(2 * state.iterations());
}

// The shortest of three whole windsim_qz1_main calls, in seconds.
double simulate_seconds(int n) {
  emxArray_real_T* heights = emxCreate_real_T(1, n);
  emxArray_real_T* velocity;
  emxArray_real_T* forces;
  emxInitArray_real_T(&velocity, 2);
  emxInitArray_real_T(&forces, 2);
  double dT = 0.0;
  double best = 0.0;
  windsim_qz1_main_initialize();
  for (int call = 0; call < 3; call++) {
    for (int k = 0; k < n; k++) {
      heights->data[k] = kStoryInches;
    }
    const auto start = std::chrono::steady_clock::now();
    windsim_qz1_main('C', kWindSpeed, kDragCoefficient, kWidthInches, heights, kSeed, velocity,
                     forces, &dT);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = call == 0 ? seconds : std::min(best, seconds);
  }
  windsim_qz1_main_terminate();
  emxDestroyArray_real_T(forces);
  emxDestroyArray_real_T(velocity);
  emxDestroyArray_real_T(heights);
  return best;
}

// Later records from the caller's variates (drawn once, outside the timing),
// per record: arguments floors, synthesis (0 exact, 1 fast) and records per
// call (1 or 2). per_simulate is the time of one record over that of a
// whole windsim_qz1_main call of the building, timed beside it.
void BM_LaterRecordFrom(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Synthesis synthesis = state.range(1) == 0 ? Synthesis::exact : Synthesis::fast;
  const int perCall = static_cast<int>(state.range(2));
  std::vector<double> inches(n, kStoryInches);
  WindRecords records('C', kWindSpeed, kDragCoefficient, kWidthInches, inches.data(), n,
                      size_t{1} << 34);
  const size_t count = static_cast<size_t>(kNumSteps) * n;
  std::vector<double> storage(4 * count);
  double* velocity[2] = {storage.data(), storage.data() + count};
  double* forces[2] = {storage.data() + 2 * count, storage.data() + 3 * count};
  emxArray_real_T* X;
  emxInitArray_real_T(&X, 2);
  std::vector<std::vector<double>> variates;
  for (int i = 0; i < 2; i++) {
    randn(kSeed + i);
    b_randn(2.0 * n, X);
    variates.emplace_back(X->data, X->data + 2 * static_cast<size_t>(kNumFrequencies) * n);
  }
  emxDestroyArray_real_T(X);
  const double* draws[2] = {variates[0].data(), variates[1].data()};
  records.recordsFrom(2, draws, velocity, forces, synthesis, StopCheck{});
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    records.recordsFrom(perCall, draws, velocity, forces, synthesis, StopCheck{});
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(storage.data());
  }
  const double perRecord = seconds / (static_cast<double>(state.iterations()) * perCall);
  const double simulate = simulate_seconds(n);
  state.SetItemsProcessed(perCall * state.iterations());
  state.counters["record_ms"] = perRecord * 1e3;
  state.counters["simulate_ms"] = simulate * 1e3;
  state.counters["per_simulate"] = perRecord / simulate;
}

// The weighting alone from kept factors: what a later record does in place
// of the matrices and their factorisations.
void BM_KeptWeighting(benchmark::State& state) {
  Stages stages(static_cast<int>(state.range(0)));
  Simulation* s = stages.get();
  CrossSpectralWork w;
  cross_spectral_init(&w, s->site.z->data, s->site.U->data, s->n, s->site.K);
  std::vector<double> kept(static_cast<size_t>(kNumFrequencies) *
                           cross_spectral_kept_size(s->n, s->n));
  std::vector<int> stops(kNumFrequencies);
  size_t used = 0;
  for (int m = 0; m < kNumFrequencies; m++) {
    stops[m] = cross_spectral_frequency(&w, dv0[m], s->site.phi->data + m, kNumFrequencies,
                                        s->site.Q->data + m, kNumFrequencies);
    cross_spectral_keep(&w, stops[m], kept.data() + used);
    used += cross_spectral_kept_size(s->n, stops[m]);
  }
  for (auto _ : state) {
    size_t offset = 0;
    for (int m = 0; m < kNumFrequencies; m++) {
      cross_spectral_weigh_kept(&w, kept.data() + offset, stops[m], s->site.phi->data + m,
                                kNumFrequencies, s->site.Q->data + m, kNumFrequencies);
      offset += cross_spectral_kept_size(s->n, stops[m]);
    }
    benchmark::DoNotOptimize(s->site.Q->data);
  }
  cross_spectral_release(&w);
}

// Two records weighed at once from kept factors, per record.
void BM_KeptWeightingPair(benchmark::State& state) {
  Stages stages(static_cast<int>(state.range(0)));
  Simulation* s = stages.get();
  CrossSpectralWork w;
  cross_spectral_init(&w, s->site.z->data, s->site.U->data, s->n, s->site.K);
  const long size = cross_spectral_kept_size(s->n, s->n);
  std::vector<double> kept(static_cast<size_t>(kNumFrequencies) * size);
  for (int m = 0; m < kNumFrequencies; m++) {
    const int stop = cross_spectral_frequency(&w, dv0[m], s->site.phi->data + m, kNumFrequencies,
                                              s->site.Q->data + m, kNumFrequencies);
    cross_spectral_keep(&w, stop, kept.data() + m * size);
  }
  std::vector<creal_T> second(s->site.Q->data, s->site.Q->data + kNumFrequencies * s->n);
  for (auto _ : state) {
    for (int m = 0; m < kNumFrequencies; m++) {
      cross_spectral_weigh_kept_pair(&w, kept.data() + m * size, s->n, s->site.Q->data + m,
                                     second.data() + m, kNumFrequencies);
    }
    benchmark::DoNotOptimize(second.data());
  }
  state.SetItemsProcessed(2 * state.iterations());
  cross_spectral_release(&w);
}

void floorCounts(benchmark::internal::Benchmark* b) {
  for (const int n : {1, 10, 50, 100, 200}) {
    b->Arg(n);
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SiteModel)->Apply(floorCounts);
BENCHMARK(BM_MatrixBuild)->Apply(floorCounts);
BENCHMARK(BM_FactorOnly)->Apply(floorCounts)->UseManualTime();
BENCHMARK(BM_CrossSpectral)->Apply(floorCounts);
BENCHMARK(BM_Synthesis)->Apply(floorCounts);
BENCHMARK(BM_SynthesisFast)->Apply(floorCounts);
BENCHMARK(BM_Forces)->Apply(floorCounts);
BENCHMARK(BM_LaterRecord)->Apply(floorCounts);
BENCHMARK(BM_LaterRecordPair)->Apply(floorCounts);
BENCHMARK(BM_LaterRecordFrom)
    ->ArgsProduct({{50, 100, 200}, {0, 1}, {1, 2}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeptWeighting)->Apply(floorCounts);
BENCHMARK(BM_KeptWeightingPair)->Apply(floorCounts);

}  // namespace

BENCHMARK_MAIN();
