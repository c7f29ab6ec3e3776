#include "randn.h"

#include <cmath>

namespace {

uint32_t state;

// Schrage's form of x * 16807 mod (2^31 - 1): no intermediate exceeds 32 bits.
uint32_t mcgStep(uint32_t x) {
  const uint32_t hi = x / 127773u;
  const uint32_t lo = x - 127773u * hi;
  const uint32_t a = 16807u * lo;
  const uint32_t b = 2836u * hi;
  if (a < b) {
    return a - b + 2147483647u;
  }
  return a - b;
}

// A uniform in (-1, 1) from one state.
double centredUniform(uint32_t x) {
  double u = static_cast<double>(x) * 4.656612875245797e-10;
  u = u + u;
  return u - 1.0;
}

}  // namespace

void randn(double seed) {
  // NaN fails both comparisons and keeps u = 0.
  uint32_t u = 0;
  if (seed < 4294967296.0) {
    if (seed >= 0.0) {
      u = static_cast<uint32_t>(seed);
    }
  } else if (seed >= 4294967296.0) {
    u = 4294967295u;
  }
  const uint32_t hi = u >> 16;
  const uint32_t t = u & 0x8000u;
  u = ((u - (hi << 16) - t) << 16) + t + hi;
  if (u == 0) {
    u = 1144108930u;
  } else if (u > 2147483646u) {
    u = 2147483646u;
  }
  state = u;
}

uint32_t randn_state() {
  return state;
}

void b_randn(double ncols, emxArray_real_T* r) {
  const int oldNumel = emxNumel(r->size, r->numDimensions);
  r->size[0] = 3000;
  r->size[1] = static_cast<int32_t>(ncols);
  emxEnsureCapacity_real_T(r, oldNumel);
  const int n = 3000 * r->size[1];
  for (int k = 0; k < n; k++) {
    uint32_t s = state;
    r->data[k] = eml_rand_mcg16807(&s);
    state = s;
  }
}

// Marsaglia's polar method; a pair outside the unit disc is discarded with
// both of its steps.
double eml_rand_mcg16807(uint32_t* s) {
  uint32_t r = *s;
  double u1;
  double w;
  do {
    const uint32_t s1 = mcgStep(r);
    r = mcgStep(s1);
    u1 = centredUniform(s1);
    const double u2 = centredUniform(r);
    w = u1 * u1 + u2 * u2;
  } while (w > 1.0);
  *s = r;
  return u1 * std::sqrt((std::log(w) * -2.0) / w);
}
