#include "exp_lanes.h"

#include "glibc_exp_build.h"

#include <cstring>
#include <vector>

alignas(64) const uint64_t exp_lanes_table[256] = {
#include "exp_lanes_table.inc"
};

namespace {

// exp_lanes copies the FMA build of glibc 2.36's exp and needs FMA and AVX2
// itself.
bool platform_runs_fma_exp() {
  __builtin_cpu_init();
  return glibc_runs_fma_exp() != 0 && __builtin_cpu_supports("fma") &&
         __builtin_cpu_supports("avx2");
}

double next_up(double x, int steps) {
  for (int s = 0; s < steps; s++) {
    x = std::nextafter(x, HUGE_VAL);
  }
  for (int s = 0; s > steps; s--) {
    x = std::nextafter(x, -HUGE_VAL);
  }
  return x;
}

// Arguments that take every table entry, both sides of every bound between
// the paths (tiny, main, subnormal results, rounding near 1, zero), and an
// even spread over [-1100, 0].
std::vector<double> probe_arguments() {
  std::vector<double> x;
  const double ln2 = 0.6931471805599453;
  for (int k = 0; k < 128; k++) {
    for (const int j : {0, -1, -3, -500, -1000, -1030, -1075, 5}) {
      const double center = (j * 128 + k) * (ln2 / 128);
      x.push_back(center);
      x.push_back(center + ln2 / 300);
      x.push_back(center - ln2 / 300);
    }
  }
  const double bounds[] = {0.0,
                           0x1p-54,
                           -0x1p-54,
                           -512.0,
                           512.0,
                           -708.3964185322641,  // ln 2^-1022: subnormal results below
                           -709.0895657128241,
                           -744.4400719213812,  // half the least subnormal
                           -745.1332191019411,  // the least subnormal
                           -745.1332191019412,
                           -1024.0,
                           709.782712893384,
                           -HUGE_VAL,
                           HUGE_VAL};
  for (const double b : bounds) {
    for (int s = -8; s <= 8; s++) {
      x.push_back(next_up(b, s));
    }
  }
  for (int i = 0; i < 2048; i++) {
    x.push_back(-1100.0 * (i + 0.318309886) / 2048.0);
  }
  x.push_back(std::nan(""));
  while (x.size() % 4 != 0) {
    x.push_back(-1.0);
  }
  return x;
}

__attribute__((target("avx2,fma"))) bool probe_agrees() {
  const std::vector<double> x = probe_arguments();
  for (size_t i = 0; i < x.size(); i += 4) {
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, exp_lanes(_mm256_loadu_pd(&x[i])));
    for (int lane = 0; lane < 4; lane++) {
      const double expected = std::exp(x[i + lane]);
      if (std::memcmp(&expected, &lanes[lane], sizeof expected) != 0) {
        return false;
      }
    }
  }
  return true;
}

bool allowed = true;

}  // namespace

bool exp_lanes_platform_matches() {
  static const bool matches = platform_runs_fma_exp();
  return matches;
}

bool exp_lanes_usable() {
  static const bool verdict = exp_lanes_platform_matches() && probe_agrees();
  return allowed && verdict;
}

void exp_lanes_allow(bool allow) {
  allowed = allow;
}
