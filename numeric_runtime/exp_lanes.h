// The platform's exp four lanes at a time: glibc 2.36's table-driven
// algorithm with the fused multiply-adds of the build that glibc picks on
// processors with FMA and AVX2. It may stand in for exp only where
// exp_lanes_usable() is true; everywhere else exp itself gives the values.
#pragma once

#include <immintrin.h>

#include <cmath>
#include <cstdint>

// 2^(k/128) = H_k (1 + T_k) for k = 0 ... 127: entry 2k holds the bits of
// T_k, entry 2k + 1 those of H_k less k << 45, so that adding any j << 45
// with j = k mod 128 gives the bits of the scale 2^(j/128).
extern const uint64_t exp_lanes_table[256];

// True where exp_lanes agrees with exp bit for bit: the same C library
// release, glibc's own record of the processor saying that its exp runs the
// FMA build, and a probe at the first call (every table entry, the bounds of
// every path) agreeing. Checked once; exp_lanes_allow(false) makes it false.
bool exp_lanes_usable();

// The first two checks alone: this C library release runs the FMA build of
// exp on this processor.
bool exp_lanes_platform_matches();

// Tests: false forces the platform's exp everywhere, true restores the
// verdict of the checks.
void exp_lanes_allow(bool allow);

namespace exp_lanes_detail {

constexpr double kInvLn2N = 0x1.71547652b82fep7;  // 128 / ln 2
constexpr double kNegLn2HiN = -0x1.62e42fefa0000p-8;
constexpr double kNegLn2LoN = -0x1.cf79abc9e3b3ap-47;
constexpr double kShift = 0x1.8p52;
constexpr double kC2 = 0x1.ffffffffffdbdp-2;
constexpr double kC3 = 0x1.555555555543cp-3;
constexpr double kC4 = 0x1.55555cf172b91p-5;
constexpr double kC5 = 0x1.1111167a4d017p-7;

// Lanes outside the main path. -1024 < x <= -512: the result may be
// subnormal, so the scale is taken 2^1022 too large and the sum rounded once
// more near 1 before scaling down (no fused steps there). x <= -1024 and
// -infinity: +0. The rest (tiny, positive beyond 512, NaN, +infinity) is
// rare and goes to exp lane by lane.
__attribute__((target("avx2,fma"), noinline)) inline __m256d outside_main_path(
    __m256d x, __m256i abstop, __m256i inMain, __m256d tmp, __m256i sbits, __m256d result) {
  const __m256i bits = _mm256_castpd_si256(x);
  const __m256i negative = _mm256_cmpgt_epi64(_mm256_setzero_si256(), bits);
  const __m256i special =
      _mm256_and_si256(negative, _mm256_cmpeq_epi64(abstop, _mm256_set1_epi64x(0x408)));
  const __m256i notNaN =
      _mm256_cmpgt_epi64(_mm256_set1_epi64x(0x7ff0000000000001),
                         _mm256_and_si256(bits, _mm256_set1_epi64x(0x7fffffffffffffff)));
  const __m256i zero = _mm256_and_si256(_mm256_and_si256(negative, notNaN),
                                        _mm256_cmpgt_epi64(abstop, _mm256_set1_epi64x(0x408)));

  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d scale = _mm256_castsi256_pd(
      _mm256_add_epi64(sbits, _mm256_set1_epi64x(static_cast<int64_t>(1022ull << 52))));
  const __m256d st = _mm256_mul_pd(scale, tmp);
  const __m256d y = _mm256_add_pd(scale, st);
  __m256d lo = _mm256_add_pd(_mm256_sub_pd(scale, y), st);
  const __m256d hi = _mm256_add_pd(one, y);
  lo = _mm256_add_pd(_mm256_add_pd(_mm256_sub_pd(one, hi), y), lo);
  __m256d rounded = _mm256_sub_pd(_mm256_add_pd(lo, hi), one);
  rounded = _mm256_andnot_pd(_mm256_cmp_pd(rounded, _mm256_setzero_pd(), _CMP_EQ_OQ), rounded);
  const __m256d small = _mm256_blendv_pd(y, rounded, _mm256_cmp_pd(y, one, _CMP_LT_OQ));
  const __m256d subnormal = _mm256_mul_pd(small, _mm256_set1_pd(0x1p-1022));

  result = _mm256_blendv_pd(result, subnormal, _mm256_castsi256_pd(special));
  result = _mm256_blendv_pd(result, _mm256_setzero_pd(), _mm256_castsi256_pd(zero));
  const __m256i done = _mm256_or_si256(inMain, _mm256_or_si256(special, zero));
  const int rest = ~_mm256_movemask_pd(_mm256_castsi256_pd(done)) & 0xf;
  if (rest != 0) {
    alignas(32) double xs[4];
    alignas(32) double rs[4];
    _mm256_store_pd(xs, x);
    _mm256_store_pd(rs, result);
    for (int lane = 0; lane < 4; lane++) {
      if (rest & (1 << lane)) {
        rs[lane] = std::exp(xs[lane]);
      }
    }
    result = _mm256_load_pd(rs);
  }
  return result;
}

}  // namespace exp_lanes_detail

// exp of every lane, bit for bit as the platform's where
// exp_lanes_usable(). x = k ln2/128 + r with |r| <= ln2/256, exp(x) =
// 2^(k/128) (1 + tail + r + r^2 (C2 + r C3) + r^4 (C4 + r C5)), the last
// step fused as scale + scale * tmp.
__attribute__((target("avx2,fma"))) inline __m256d exp_lanes(__m256d x) {
  using namespace exp_lanes_detail;
  const __m256i abstop =
      _mm256_and_si256(_mm256_srli_epi64(_mm256_castpd_si256(x), 52), _mm256_set1_epi64x(0x7ff));
  // The main path: 2^-54 <= |x| < 512.
  const __m256i offset = _mm256_sub_epi64(abstop, _mm256_set1_epi64x(0x3c9));
  const __m256i inMain = _mm256_and_si256(_mm256_cmpgt_epi64(offset, _mm256_set1_epi64x(-1)),
                                          _mm256_cmpgt_epi64(_mm256_set1_epi64x(0x3f), offset));

  __m256d kd = _mm256_fmadd_pd(x, _mm256_set1_pd(kInvLn2N), _mm256_set1_pd(kShift));
  const __m256i ki = _mm256_castpd_si256(kd);
  kd = _mm256_sub_pd(kd, _mm256_set1_pd(kShift));
  __m256d r = _mm256_fmadd_pd(kd, _mm256_set1_pd(kNegLn2HiN), x);
  r = _mm256_fmadd_pd(kd, _mm256_set1_pd(kNegLn2LoN), r);
  // Each lane's (tail, scale) pair is one 16-byte load.
  const __m256i k = _mm256_and_si256(ki, _mm256_set1_epi64x(127));
  const __m128i k01 = _mm256_castsi256_si128(k);
  const __m128i k23 = _mm256_extracti128_si256(k, 1);
  const __m128i* pairs = reinterpret_cast<const __m128i*>(exp_lanes_table);
  const __m128i e0 = _mm_load_si128(pairs + _mm_cvtsi128_si64(k01));
  const __m128i e1 = _mm_load_si128(pairs + _mm_extract_epi64(k01, 1));
  const __m128i e2 = _mm_load_si128(pairs + _mm_cvtsi128_si64(k23));
  const __m128i e3 = _mm_load_si128(pairs + _mm_extract_epi64(k23, 1));
  const __m256i e02 = _mm256_set_m128i(e2, e0);
  const __m256i e13 = _mm256_set_m128i(e3, e1);
  const __m256d tail = _mm256_castsi256_pd(_mm256_unpacklo_epi64(e02, e13));
  const __m256i sbits =
      _mm256_add_epi64(_mm256_unpackhi_epi64(e02, e13), _mm256_slli_epi64(ki, 45));
  const __m256d p23 = _mm256_fmadd_pd(r, _mm256_set1_pd(kC3), _mm256_set1_pd(kC2));
  const __m256d p45 = _mm256_fmadd_pd(r, _mm256_set1_pd(kC5), _mm256_set1_pd(kC4));
  const __m256d r2 = _mm256_mul_pd(r, r);
  __m256d tmp = _mm256_fmadd_pd(r2, p23, _mm256_add_pd(r, tail));
  tmp = _mm256_fmadd_pd(_mm256_mul_pd(r2, r2), p45, tmp);
  const __m256d scale = _mm256_castsi256_pd(sbits);
  const __m256d result = _mm256_fmadd_pd(scale, tmp, scale);
  if (_mm256_movemask_pd(_mm256_castsi256_pd(inMain)) == 0xf) {
    return result;
  }
  return outside_main_path(x, abstop, inMain, tmp, sbits, result);
}
