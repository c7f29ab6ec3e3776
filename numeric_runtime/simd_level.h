// Which processor-specific variant of a kernel runs: one decision for the
// whole simulator, made once from the processor and capped by tests. Every
// variant leaves the same bits; only the speed differs.
#pragma once

enum class SimdLevel : int {
  kBaseline = 0,  // any x86-64 (SSE2)
  kAvx2 = 1,
  kAvx512 = 2,  // AVX-512F
};

// The widest level the processor and the operating system support.
SimdLevel simd_level_supported();

// The level the kernels use: the supported one, at most the cap.
SimdLevel simd_level();

// Caps simd_level() so that a narrower variant runs (tests compare the
// variants); kAvx512 lifts the cap.
void simd_level_cap(SimdLevel cap);
