/*
 * Times the shared transform tables apart from a single inverse transform, whose benchmark fills
 * them once before its loop. The fill order matters: the last step reads the chirp and twiddle
 * tables made before it.
 */
#include <benchmark/benchmark.h>

#include "fft.h"
#include "randn.h"

namespace {

void prepare() {
  generate_twiddle_tables(costab, sintab, isintab);
  bluesteinSetup(wwc);
  r2br_r2dit_trig(wwc, costab, sintab, dcv0);
}

// Once per simulation: the twiddle tables, the chirp and its transform.
void BM_Preparation(benchmark::State& state) {
  for (auto _ : state) {
    prepare();
    benchmark::DoNotOptimize(dcv0);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Preparation)->Unit(benchmark::kMicrosecond);

// Once per floor.
void BM_BluesteinIfft(benchmark::State& state) {
  prepare();
  static creal_T x[6000];
  static creal_T z[6000];
  randn(50.0);
  // The draws advance this local copy of the state, begun from seed 50, so the input repeats
  // between runs.
  uint32_t s = randn_state();
  for (creal_T& v : x) {
    const double re = eml_rand_mcg16807(&s);
    const double im = eml_rand_mcg16807(&s);
    v.re = re;
    v.im = im;
  }
  for (auto _ : state) {
    bluestein_ifft(x, z);
    benchmark::DoNotOptimize(z);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BluesteinIfft)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
