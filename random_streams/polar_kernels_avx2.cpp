// The AVX2 variants of the polar method's stages: Philox on eight blocks at
// a time (integer arithmetic, exact in any width) and stream_log on four
// arguments at once (each lane runs the scalar operations in their order).
#include <immintrin.h>

#include <cstring>

#include "polar_kernels.h"

// log_of_parts is always inlined into the AVX2 code, so GCC's note on
// passing AVX vectors to a function without AVX (at its definition and at
// the end of the file, where templates are instantiated) does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#include "stream_log_steps.h"

namespace {

// Philox4x32-10's multipliers and key increments (Random123's values).
constexpr uint32_t kM0 = 0xD2511F53u;
constexpr uint32_t kM1 = 0xCD9E8D57u;
constexpr uint32_t kW0 = 0x9E3779B9u;
constexpr uint32_t kW1 = 0xBB67AE85u;

// Philox runs four blocks to a vector, one block in each 64-bit lane with
// its 32-bit words in the low halves: _mm256_mul_epu32 reads those alone,
// so the high halves may hold anything. m * x in each lane: its low half
// is the product's low word already, its high word is moved down.
__attribute__((target("avx2"))) inline void mulhilo(__m256i m, __m256i x, __m256i& hi,
                                                    __m256i& lo) {
  lo = _mm256_mul_epu32(x, m);
  hi = _mm256_shuffle_epi32(lo, 0xf5);
}

// v = (2m + 1 - 2^53) 2^-53 for the top 53 bits m = 2^52 b + r of each
// 64-bit lane: y = 1 + r 2^-52 from the bits, then (y - (2 - b)) + 2^-53,
// both steps exact, so v is the scalar code's value.
__attribute__((target("avx2"))) inline __m256d centredUniforms(__m256i x) {
  const __m256i m = _mm256_srli_epi64(x, 11);
  const __m256i r = _mm256_and_si256(m, _mm256_set1_epi64x(0x000fffffffffffff));
  const __m256d y = _mm256_castsi256_pd(_mm256_or_si256(r, _mm256_set1_epi64x(0x3ff0000000000000)));
  // 2.0 for b = 0, 1.0 for b = 1.
  const __m256d shift = _mm256_castsi256_pd(_mm256_sub_epi64(
      _mm256_set1_epi64x(0x4000000000000000), _mm256_slli_epi64(_mm256_srli_epi64(m, 52), 52)));
  return (y - shift) + 0x1p-53;
}

// The uniform of each block from its words lo (w0 or w2) and hi (w1 or w3).
__attribute__((target("avx2"))) inline __m256d uniformsOf(__m256i lo, __m256i hi) {
  return centredUniforms(_mm256_blend_epi32(lo, _mm256_slli_epi64(hi, 32), 0xaa));
}

// stream_log of each lane, for positive finite lanes.
__attribute__((target("avx2"))) inline __m256d streamLogLanes(__m256d x) {
  using namespace stream_log_steps;
  __m256i bits = _mm256_castpd_si256(x);
  // Subnormal lanes are scaled exactly into the normal range first.
  const __m256i subnormal =
      _mm256_cmpgt_epi64(_mm256_set1_epi64x(static_cast<int64_t>(kMantissaMask + 1)), bits);
  bits = _mm256_blendv_epi8(bits, _mm256_castpd_si256(x * 0x1p54), subnormal);
  // Halving a mantissa from sqrt(2) up: one more in the exponent, the
  // exponent of [1/2, 1) in place of that of [1, 2) (halved is -1 or 0).
  const __m256i mantissa = _mm256_and_si256(bits, _mm256_set1_epi64x(kMantissaMask));
  const __m256i halved =
      _mm256_cmpgt_epi64(mantissa, _mm256_set1_epi64x(static_cast<int64_t>(kSqrt2Mantissa - 1)));
  const __m256d m = _mm256_castsi256_pd(_mm256_or_si256(
      mantissa, _mm256_add_epi64(_mm256_set1_epi64x(kExponentOne), _mm256_slli_epi64(halved, 52))));
  // k = exponent field + halved - 1023 (- 54), exactly as a double: the
  // field below 2^52 is read as 2^52 + field, and 2^52 + 1023 (+ 54) taken
  // off, both integers.
  const __m256i field = _mm256_sub_epi64(_mm256_srli_epi64(bits, 52), halved);
  const __m256d biased =
      _mm256_castsi256_pd(_mm256_or_si256(field, _mm256_set1_epi64x(0x4330000000000000)));
  const __m256d bias = _mm256_blendv_pd(_mm256_set1_pd(0x1p52 + 1023),
                                        _mm256_set1_pd(0x1p52 + 1023 + kSubnormalShift),
                                        _mm256_castsi256_pd(subnormal));
  return log_of_parts(m, biased - bias);
}

// Philox on G groups of four blocks from block `first` on, side by side:
// the rounds of one group form a chain of dependent steps, and independent
// groups fill its gaps.
template <int G>
__attribute__((target("avx2"), always_inline)) inline void candidatesOf(const StreamKey& key,
                                                                        const StreamPlace& place,
                                                                        uint32_t first, double* v1,
                                                                        double* v2, double* s) {
  const __m256i m0 = _mm256_set1_epi64x(kM0);
  const __m256i m1 = _mm256_set1_epi64x(kM1);
  __m256i x0[G], x1[G], x2[G], x3[G];
  for (int g = 0; g < G; g++) {
    x0[g] = _mm256_add_epi64(_mm256_set1_epi64x(first + 4u * g), _mm256_setr_epi64x(0, 1, 2, 3));
    x1[g] = _mm256_set1_epi64x(place.realisation);
    x2[g] = _mm256_set1_epi64x(place.event);
    x3[g] = _mm256_set1_epi64x(place.studySeed);
  }
  uint32_t k0 = key.k0;
  uint32_t k1 = key.k1;
#pragma GCC unroll 10
  for (int round = 0; round < 10; round++) {
    const __m256i key0 = _mm256_set1_epi64x(k0);
    const __m256i key1 = _mm256_set1_epi64x(k1);
#pragma GCC unroll 4
    for (int g = 0; g < G; g++) {
      __m256i hi0, lo0, hi1, lo1;
      mulhilo(m0, x0[g], hi0, lo0);
      mulhilo(m1, x2[g], hi1, lo1);
      x0[g] = _mm256_xor_si256(_mm256_xor_si256(hi1, x1[g]), key0);
      x1[g] = lo1;
      x2[g] = _mm256_xor_si256(_mm256_xor_si256(hi0, x3[g]), key1);
      x3[g] = lo0;
    }
    k0 += kW0;
    k1 += kW1;
  }
  for (int g = 0; g < G; g++) {
    const __m256d u1 = uniformsOf(x0[g], x1[g]);
    const __m256d u2 = uniformsOf(x2[g], x3[g]);
    _mm256_storeu_pd(v1 + 4 * g, u1);
    _mm256_storeu_pd(v2 + 4 * g, u2);
    _mm256_storeu_pd(s + 4 * g, u1 * u1 + u2 * u2);
  }
}

// The roots of G groups of four arguments from s on, side by side (the
// divisions and the root of one group wait on one another).
template <int G>
__attribute__((target("avx2"), always_inline)) inline void rootsOf(const double* s, double* t) {
  __m256d x[G], r[G];
  for (int g = 0; g < G; g++) {
    x[g] = _mm256_loadu_pd(s + 4 * g);
  }
  for (int g = 0; g < G; g++) {
    r[g] = _mm256_sqrt_pd(-2.0 * streamLogLanes(x[g]) / x[g]);
  }
  for (int g = 0; g < G; g++) {
    _mm256_storeu_pd(t + 4 * g, r[g]);
  }
}

}  // namespace

__attribute__((target("avx2"))) void polar_candidates_avx2(const StreamKey& key,
                                                           const StreamPlace& place, uint32_t first,
                                                           size_t blocks, double* v1, double* v2,
                                                           double* s) {
  // Two groups side by side: more leave the processor no faster (and the
  // registers too few).
  for (size_t b = 0; b < blocks; b += 8) {
    candidatesOf<2>(key, place, first + static_cast<uint32_t>(b), v1 + b, v2 + b, s + b);
  }
}

__attribute__((target("avx2"))) void polar_roots_avx2(const double* s, size_t n, double* t) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    rootsOf<2>(s + i, t + i);
  }
  for (; i + 4 <= n; i += 4) {
    rootsOf<1>(s + i, t + i);
  }
  if (i < n) {
    // The last lanes, padded with ones.
    double in[4] = {1.0, 1.0, 1.0, 1.0};
    double out[4];
    std::memcpy(in, s + i, (n - i) * sizeof(double));
    rootsOf<1>(in, out);
    std::memcpy(t + i, out, (n - i) * sizeof(double));
  }
}
