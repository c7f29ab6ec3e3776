/*
 * Detects the processor's vector level once, on first use, and reports the lower of that and a
 * settable cap.
 */
#include "simd_level.h"

namespace {

SimdLevel detect() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) {
    return SimdLevel::kAvx512;
  }
  if (__builtin_cpu_supports("avx2")) {
    return SimdLevel::kAvx2;
  }
  return SimdLevel::kBaseline;
}

SimdLevel capLevel = SimdLevel::kAvx512;

}  // namespace

SimdLevel simd_level_supported() {
  static const SimdLevel supported = detect();
  return supported;
}

SimdLevel simd_level() {
  const SimdLevel supported = simd_level_supported();
  // The enumerators rise with width: cap 2 on a machine of level 1 gives 1.
  return static_cast<int>(capLevel) < static_cast<int>(supported) ? capLevel : supported;
}

void simd_level_cap(SimdLevel cap) {
  capLevel = cap;
}
