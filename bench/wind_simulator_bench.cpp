// Run time of the wind-field simulator, of its factorisation stage alone, and
// the machine's rate of separate vector multiplies and adds against which the
// factorisation is judged.
#include <benchmark/benchmark.h>

#include <cstring>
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

void BM_Windsim(benchmark::State& state)
{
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

// The site quantities of a 200-floor building as the simulator forms them.
struct Building {
  std::vector<double> z;
  std::vector<double> U;
  double K;
};

Building building(int n)
{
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

// Factorisation of the 3000 matrices of a 200-floor building. Each matrix is
// overwritten by its factor, so it is restored from one of 30 prepared ones
// (every 100th frequency) before each factorisation; BM_RestoreOnly times
// that copy alone, to be subtracted.
constexpr int kPool = 30;

template <bool kFactor>
void factorisation_bench(benchmark::State& state)
{
  const int n = static_cast<int>(state.range(0));
  const Building b = building(n);
  CrossSpectralWork w;
  cross_spectral_init(&w, b.z.data(), b.U.data(), n, b.K);
  const size_t table = static_cast<size_t>(n) * w.ld;
  std::vector<double> pool(kPool * table);
  for (int p = 0; p < kPool; p++) {
    cross_spectral_build(&w, dv0[p * (kNumFrequencies / kPool)], pool.data() + p * table);
  }
  int stops = 0;
  for (auto _ : state) {
    for (int m = 0; m < kNumFrequencies; m++) {
      std::memcpy(w.matrix, pool.data() + (m % kPool) * table, table * sizeof(double));
      if (kFactor) {
        stops += factor_upper(w.matrix, n, w.ld, w.scratch) != n;
      }
      benchmark::ClobberMemory();
    }
  }
  if (stops != 0) {
    state.SkipWithError("a factorisation stopped");
  }
  // (n^3 - n) / 6 multiply-add pairs per factorisation.
  const double pairs = (static_cast<double>(n) * n * n - n) / 6.0 * kNumFrequencies;
  state.counters["muladd"] = pairs;
  state.counters["muladd_rate"] =
      benchmark::Counter(kFactor ? pairs : 0.0, benchmark::Counter::kIsIterationInvariantRate);
  cross_spectral_release(&w);
}

void BM_Factorisation(benchmark::State& state)
{
  factorisation_bench<true>(state);
}
void BM_RestoreOnly(benchmark::State& state)
{
  factorisation_bench<false>(state);
}
BENCHMARK(BM_Factorisation)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestoreOnly)->Arg(200)->Unit(benchmark::kMillisecond);

// The whole cross-spectral stage (matrices, factorisations, weighting) for
// the 3000 frequencies of a 200-floor building.
void BM_CrossSpectralStage(benchmark::State& state)
{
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

// Peak rate of separate multiplies and adds: seven independent multiply
// chains and seven independent add chains per loop, enough to cover the
// latency of two multiply and two add pipes. Counted as multiply-add pairs
// of doubles per second (lanes times pairs of one multiply and one add).
template <int kWidth>
struct Chains {
  typedef double Vec __attribute__((vector_size(kWidth * sizeof(double))));
  static constexpr int kChains = 7;
  static constexpr long kSteps = 1 << 20;
};

#define MULADD_RATE_KERNEL(NAME, WIDTH, TARGET)                                 \
  __attribute__((target(TARGET), noipa)) double NAME(double scale)          \
  {                                                                            \
    typedef Chains<WIDTH>::Vec Vec;                                            \
    Vec m[7];                                                                  \
    Vec s[7];                                                                  \
    for (int i = 0; i < 7; i++) {                                              \
      m[i] = Vec{} + (1.0 + i);                                                \
      s[i] = Vec{} + (2.0 + i);                                                \
    }                                                                          \
    const Vec c = Vec{} + scale;                                               \
    const Vec d = Vec{} + 1e-9;                                                \
    for (long step = 0; step < Chains<WIDTH>::kSteps; step++) {                \
      _Pragma("GCC unroll 7") for (int i = 0; i < 7; i++)                      \
      {                                                                        \
        m[i] = m[i] * c;                                                       \
        s[i] = s[i] + d;                                                       \
      }                                                                        \
    }                                                                          \
    Vec t = Vec{};                                                             \
    for (int i = 0; i < 7; i++) {                                              \
      t = t + m[i] + s[i];                                                     \
    }                                                                          \
    return t[0];                                                               \
  }

MULADD_RATE_KERNEL(muladd_avx2, 4, "avx2")
MULADD_RATE_KERNEL(muladd_avx512, 8, "avx512f")

template <double (*kKernel)(double), int kWidth>
void BM_MulAddRate(benchmark::State& state)
{
  for (auto _ : state) {
    benchmark::DoNotOptimize(kKernel(1.0000000001));
  }
  const double pairs = static_cast<double>(Chains<kWidth>::kSteps) * Chains<kWidth>::kChains * kWidth;
  state.counters["muladd_rate"] =
      benchmark::Counter(pairs, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MulAddRate<muladd_avx2, 4>)->Name("BM_MulAddRate/avx2");
BENCHMARK(BM_MulAddRate<muladd_avx512, 8>)->Name("BM_MulAddRate/avx512");

}  // namespace

BENCHMARK_MAIN();
