// The AVX2 variants of the polar method's stages: Philox on eight blocks at
// once (integer arithmetic, exact in any width) and stream_log on four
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

// The high and low 32 bits of m * x in each of eight 32-bit lanes.
__attribute__((target("avx2"))) inline void mulhilo(__m256i m, __m256i x, __m256i& hi,
                                                    __m256i& lo) {
  const __m256i even = _mm256_mul_epu32(x, m);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(x, 32), m);
  lo = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xaa);
  hi = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xaa);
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

// The uniforms of eight blocks from their words lo (w0 or w2) and hi (w1 or
// w3): blocks 0-3 into `first`, 4-7 into `second`.
__attribute__((target("avx2"))) inline void uniformsOf(__m256i lo, __m256i hi, __m256d& first,
                                                       __m256d& second) {
  // The 64-bit words of blocks 0 1 4 5 and 2 3 6 7.
  const __m256i a = _mm256_unpacklo_epi32(lo, hi);
  const __m256i b = _mm256_unpackhi_epi32(lo, hi);
  first = centredUniforms(_mm256_permute2x128_si256(a, b, 0x20));
  second = centredUniforms(_mm256_permute2x128_si256(a, b, 0x31));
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

__attribute__((target("avx2"))) inline __m256d rootsOf(__m256d s) {
  return _mm256_sqrt_pd(-2.0 * streamLogLanes(s) / s);
}

}  // namespace

__attribute__((target("avx2"))) void polar_candidates_avx2(const StreamKey& key,
                                                           const StreamPlace& place, uint32_t first,
                                                           size_t blocks, double* v1, double* v2,
                                                           double* s) {
  const __m256i m0 = _mm256_set1_epi32(static_cast<int>(kM0));
  const __m256i m1 = _mm256_set1_epi32(static_cast<int>(kM1));
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  for (size_t b = 0; b < blocks; b += 8) {
    __m256i x0 = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(first + b)), lanes);
    __m256i x1 = _mm256_set1_epi32(static_cast<int>(place.realisation));
    __m256i x2 = _mm256_set1_epi32(static_cast<int>(place.event));
    __m256i x3 = _mm256_set1_epi32(static_cast<int>(place.studySeed));
    uint32_t k0 = key.k0;
    uint32_t k1 = key.k1;
    for (int round = 0; round < 10; round++) {
      __m256i hi0, lo0, hi1, lo1;
      mulhilo(m0, x0, hi0, lo0);
      mulhilo(m1, x2, hi1, lo1);
      x0 = _mm256_xor_si256(_mm256_xor_si256(hi1, x1), _mm256_set1_epi32(static_cast<int>(k0)));
      x1 = lo1;
      x2 = _mm256_xor_si256(_mm256_xor_si256(hi0, x3), _mm256_set1_epi32(static_cast<int>(k1)));
      x3 = lo0;
      k0 += kW0;
      k1 += kW1;
    }
    __m256d u1[2], u2[2];
    uniformsOf(x0, x1, u1[0], u1[1]);
    uniformsOf(x2, x3, u2[0], u2[1]);
    for (int half = 0; half < 2; half++) {
      const size_t at = b + 4 * static_cast<size_t>(half);
      _mm256_storeu_pd(v1 + at, u1[half]);
      _mm256_storeu_pd(v2 + at, u2[half]);
      _mm256_storeu_pd(s + at, u1[half] * u1[half] + u2[half] * u2[half]);
    }
  }
}

__attribute__((target("avx2"))) void polar_roots_avx2(const double* s, size_t n, double* t) {
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    _mm256_storeu_pd(t + i, rootsOf(_mm256_loadu_pd(s + i)));
  }
  if (i < n) {
    // The last lanes, padded with ones.
    double in[4] = {1.0, 1.0, 1.0, 1.0};
    double out[4];
    std::memcpy(in, s + i, (n - i) * sizeof(double));
    _mm256_storeu_pd(out, rootsOf(_mm256_loadu_pd(in)));
    std::memcpy(t + i, out, (n - i) * sizeof(double));
  }
}
