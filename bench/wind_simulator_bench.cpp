// Run time of the wind-field simulator, of its factorisation stage alone, and
// the machine's rate of separate vector multiplies and adds against which the
// factorisation is judged.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "cross_spectral.h"
#include "emx_array.h"
#include "factorisation.h"
#include "math_routines.h"
#include "site_model.h"
#include "windsim.h"

namespace {

constexpr double kStoryInches = 157.48;  // 4 m
constexpr double kWidthInches = 1181.1;  // 30 m

void BM_Windsim(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  windsim_qz1_main_initialize();
  emxArray_real_T* heights = emxCreate_real_T(1, n);
  emxArray_real_T* velocity;
  emxArray_real_T* forces;
  emxInitArray_real_T(&velocity, 2);
  emxInitArray_real_T(&forces, 2);
  double dT = 0.0;
  for (auto _ : state) {
    // The call leaves the heights in metres.
    for (int k = 0; k < n; k++) {
      heights->data[k] = kStoryInches;
    }
    windsim_qz1_main('C', 100.0, 1.3, kWidthInches, heights, 50.0, velocity, forces, &dT);
    benchmark::DoNotOptimize(forces->data);
  }
  emxDestroyArray_real_T(forces);
  emxDestroyArray_real_T(velocity);
  emxDestroyArray_real_T(heights);
  windsim_qz1_main_terminate();
}
BENCHMARK(BM_Windsim)->Arg(1)->Arg(10)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// The site quantities of a building of n equal stories as the simulator forms
// them.
struct Building {
  std::vector<double> z;
  std::vector<double> U;
  double K;
};

Building building(int n) {
  const ExposureConstants e = exposure_constants('C');
  const double vb = (100.0 * 0.44704) * e.b;
  Building b;
  double top = 0.0;
  for (int k = 0; k < n; k++) {
    top = top + kStoryInches * 0.0254;
    b.z.push_back(top);
    b.U.push_back(rt_powd_snf(top / 10.0, e.alpha) * vb);
  }
  b.K = spectral_scale(vb, log_term(e.z0));
  return b;
}

// The factorisations alone of the 3000 matrices of an n-floor building,
// each timed right after its matrix is built, as the simulation does it, so
// that the matrix is where the build left it in the caches.
void BM_Factorisation(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Building b = building(n);
  CrossSpectralWork w;
  cross_spectral_init(&w, b.z.data(), b.U.data(), n, b.K);
  int stops = 0;
  for (auto _ : state) {
    double seconds = 0.0;
    for (int m = 0; m < kNumFrequencies; m++) {
      cross_spectral_build(&w, dv0[m], w.matrix);
      const auto start = std::chrono::steady_clock::now();
      stops += factor_upper(w.matrix, n, w.ld, w.scratch) != n;
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetIterationTime(seconds);
  }
  if (stops != 0) {
    state.SkipWithError("a factorisation stopped");
  }
  // (n^3 - n) / 6 multiply-add pairs per factorisation.
  const double pairs = (static_cast<double>(n) * n * n - n) / 6.0 * kNumFrequencies;
  state.counters["muladd"] = pairs;
  state.counters["muladd_rate"] =
      benchmark::Counter(pairs, benchmark::Counter::kIsIterationInvariantRate);
  cross_spectral_release(&w);
}
BENCHMARK(BM_Factorisation)
    ->Arg(50)
    ->Arg(100)
    ->Arg(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The whole cross-spectral stage (matrices, factorisations, weighting) for
// the 3000 frequencies of a 200-floor building.
void BM_CrossSpectralStage(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const Building b = building(n);
  emxArray_real_T* z = emxCreateWrapper_real_T(const_cast<double*>(b.z.data()), 1, n);
  emxArray_real_T* U = emxCreateWrapper_real_T(const_cast<double*>(b.U.data()), 1, n);
  emxArray_creal_T* phi;
  emxArray_creal_T* Q;
  emxInit_creal_T(&phi, 2);
  emxInit_creal_T(&Q, 2);
  phi->size[0] = kNumFrequencies;
  phi->size[1] = n;
  emxEnsureCapacity_creal_T(phi, 0);
  Q->size[0] = kNumFrequencies;
  Q->size[1] = n;
  emxEnsureCapacity_creal_T(Q, 0);
  for (int k = 0; k < kNumFrequencies * n; k++) {
    phi->data[k] = creal_T{0.5, -0.25};
  }
  for (auto _ : state) {
    cross_spectral_stage(z, U, b.K, phi, Q);
    benchmark::DoNotOptimize(Q->data);
  }
  emxFree_creal_T(&Q);
  emxFree_creal_T(&phi);
  emxDestroyArray_real_T(U);
  emxDestroyArray_real_T(z);
}
BENCHMARK(BM_CrossSpectralStage)->Arg(200)->Unit(benchmark::kMillisecond);

// Peak rate of separate multiplies and adds: independent multiply chains and
// as many independent add chains, enough of each to cover the latency of the
// two multiply and two add pipes. Counted as multiply-add pairs of doubles
// per second: lanes times chains times steps.
template <int kLanes>
struct Lanes;
template <>
struct Lanes<4> {
  typedef double Vec __attribute__((vector_size(32)));
};
template <>
struct Lanes<8> {
  typedef double Vec __attribute__((vector_size(64)));
};

constexpr long kChainSteps = 1 << 20;

template <int kLanes, int kChains>
inline __attribute__((always_inline)) double mul_add_chains(double scale) {
  typedef typename Lanes<kLanes>::Vec Vec;
  Vec m[kChains];
  Vec s[kChains];
  for (int i = 0; i < kChains; i++) {
    m[i] = Vec{} + (1.0 + i);
    s[i] = Vec{} + (2.0 + i);
  }
  for (long step = 0; step < kChainSteps; step++) {
#pragma GCC unroll 16
    for (int i = 0; i < kChains; i++) {
      m[i] = m[i] * scale;
      s[i] = s[i] + 1e-9;
    }
  }
  Vec t = Vec{};
  for (int i = 0; i < kChains; i++) {
    t = t + m[i] + s[i];
  }
  return t[0];
}

__attribute__((target("avx2"), noipa)) double chains_avx2(double scale) {
  return mul_add_chains<4, 6>(scale);
}

// 32 registers hold twelve chains of each kind.
__attribute__((target("avx512f"), noipa)) double chains_avx512(double scale) {
  return mul_add_chains<8, 12>(scale);
}

template <double (*kChains)(double), int kPairsPerStep>
void BM_MulAddRate(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(kChains(1.0000000001));
  }
  state.counters["muladd_rate"] =
      benchmark::Counter(static_cast<double>(kChainSteps) * kPairsPerStep,
                         benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MulAddRate<chains_avx2, 4 * 6>)->Name("BM_MulAddRate/avx2");
BENCHMARK(BM_MulAddRate<chains_avx512, 8 * 12>)->Name("BM_MulAddRate/avx512");

}  // namespace

BENCHMARK_MAIN();
