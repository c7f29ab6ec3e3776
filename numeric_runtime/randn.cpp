#include "randn.h"

#include <emmintrin.h>

#include <cmath>

namespace {

// One stream per thread: a simulation reseeds and draws in the thread that
// runs it.
thread_local uint32_t state;

// x * 16807 mod (2^31 - 1) for a state x below 2^31 - 1: the product has
// at most 46 bits, and 2^31 = 1 modulo the prime folds its high part onto
// its low one. The same value as Schrage's form, with a shorter chain from
// one state to the next.
uint32_t mcgStep(uint32_t x) {
  const uint64_t p = static_cast<uint64_t>(x) * 16807u;
  uint64_t r = (p & 0x7FFFFFFFu) + (p >> 31);
  if (r >= 0x7FFFFFFFu) {
    r -= 0x7FFFFFFFu;
  }
  return static_cast<uint32_t>(r);
}

// A uniform in (-1, 1) from one state.
double centredUniform(uint32_t x) {
  double u = static_cast<double>(x) * 4.656612875245797e-10;
  u = u + u;
  return u - 1.0;
}

// The variate of an accepted pair: its first uniform and w = u1^2 + u2^2.
double polarVariate(double u1, double w) {
  return u1 * std::sqrt((std::log(w) * -2.0) / w);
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

namespace {

// Variates are made in blocks of this many: first the accepted pairs of
// uniforms, one after the other along the stream, then the variates of the
// whole block, whose logarithms and roots no longer wait for the stream.
constexpr int kBlock = 512;

}  // namespace

void b_randn(double ncols, emxArray_real_T* r) {
  const int oldNumel = emxNumel(r->size, r->numDimensions);
  r->size[0] = kRandnRows;
  r->size[1] = static_cast<int32_t>(ncols);
  emxEnsureCapacity_real_T(r, oldNumel);
  const int n = kRandnRows * r->size[1];
  double u1s[kBlock];
  double ws[kBlock];
  uint32_t x = state;
  for (int start = 0; start < n; start += kBlock) {
    const int count = n - start < kBlock ? n - start : kBlock;
    // The pair is stored before it is judged; a rejected one is overwritten
    // by the next, as eml_rand_mcg16807 discards it.
    int accepted = 0;
    while (accepted < count) {
      const uint32_t s1 = mcgStep(x);
      x = mcgStep(s1);
      const double u1 = centredUniform(s1);
      const double u2 = centredUniform(x);
      const double w = u1 * u1 + u2 * u2;
      u1s[accepted] = u1;
      ws[accepted] = w;
      accepted += w > 1.0 ? 0 : 1;
    }
    // polarVariate two at a time after the logarithms: IEEE division and
    // square root round as the scalar ones do.
    double* out = r->data + start;
    const int paired = count & ~1;
    for (int k = 0; k < paired; k++) {
      out[k] = std::log(ws[k]);
    }
    for (int k = 0; k < paired; k += 2) {
      const __m128d w = _mm_loadu_pd(ws + k);
      const __m128d t = _mm_div_pd(_mm_mul_pd(_mm_loadu_pd(out + k), _mm_set1_pd(-2.0)), w);
      _mm_storeu_pd(out + k, _mm_mul_pd(_mm_loadu_pd(u1s + k), _mm_sqrt_pd(t)));
    }
    if (paired < count) {
      out[paired] = polarVariate(u1s[paired], ws[paired]);
    }
  }
  state = x;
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
  return polarVariate(u1, w);
}
