#include "fft.h"

#include <immintrin.h>
#include <pthread.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "rt_alloc.h"
#include "simd_level.h"

// Cache-line aligned, as the linker aligned them while they were the
// process's: the preparation took 13 % longer with tables that started
// inside a line.
alignas(64) thread_local double costab[8193];
alignas(64) thread_local double sintab[8193];
alignas(64) thread_local double isintab[8193];
alignas(64) thread_local creal_T wwc[11999];
alignas(64) thread_local creal_T dcv0[16384];

namespace {

// Work arrays of bluestein_ifft: one block per thread for each way of
// transforming, obtained at the thread's first transform that way and
// released when the thread ends, so that no column obtains storage. (As
// thread_local arrays they would be zero-filled at the start of every
// thread, Ventrix's own too, whether it transforms that way or not: its
// smallest run took 0.3 ms longer.) The transforms write every element
// before they read it.
struct ScalarWork {
  creal_T b_y[6000];
  creal_T fv[16384];
  creal_T b_fv[16384];
};

// A key's destructor releases the block: the C library registers a
// thread_local's destructor with storage it cannot do without (it aborts the
// process), where the value of one of the first keys takes none.
template <typename Work>
Work* threadWork() {
  static thread_local Work* work = nullptr;
  if (work == nullptr) {
    static const pthread_key_t key = [] {
      pthread_key_t made;
      if (pthread_key_create(&made, std::free) != 0) {
        rt_outOfMemory();
      }
      return made;
    }();
    Work* made = new (rt_aligned_malloc(64, sizeof(Work))) Work;
    if (pthread_setspecific(key, made) != 0) {
      std::free(made);
      rt_outOfMemory();
    }
    work = made;
  }
  return work;
}

// Input m lands at position m with its 14 bits reversed. The counter is
// advanced between copies only: after the last one of a full-length input it
// would have to wrap from 16383 to 0, which the carry loop never reaches.
void bitReversedPlace(const creal_T* x, int n, creal_T y[16384]) {
  int p = 0;
  for (int m = 0; m < n; m++) {
    y[p] = x[m];
    if (m == n - 1) {
      break;
    }
    int bit = 16384;
    do {
      bit >>= 1;
      p ^= bit;
    } while ((p & bit) == 0);
  }
}

// Twiddle index 0 is the factor 1: adding and subtracting is exact.
void butterflyUnit(creal_T* a, creal_T* b) {
  const creal_T t = *b;
  b->re = a->re - t.re;
  b->im = a->im - t.im;
  a->re = a->re + t.re;
  a->im = a->im + t.im;
}

void butterflyTwiddled(creal_T* a, creal_T* b, double c, double s) {
  const double tr = b->re * c - b->im * s;
  const double ti = b->im * c + b->re * s;
  b->re = a->re - tr;
  b->im = a->im - ti;
  a->re = a->re + tr;
  a->im = a->im + ti;
}

// Decimation in time over a bit-reversed y. The sine table chooses the
// direction: sintab forward, isintab inverse. Each stage pairs y[i] with
// y[i + d] in groups of g = 2d, the pair at offset m within its group
// turned by twiddle m*k. The butterflies of a stage are independent, so
// finishing one group before the next (instead of sweeping the whole array
// once per twiddle) changes no result and stays within the cache.
void radix2Stages(creal_T y[16384], const double costab[8193], const double sintab[8193]) {
  for (int i = 0; i < 16384; i += 2) {
    butterflyUnit(&y[i], &y[i + 1]);
  }
  int d = 2;
  int g = 4;
  int k = 4096;
  int h = 16381;
  while (k > 0) {
    for (int i = 0; i < h; i += g) {
      butterflyUnit(&y[i], &y[i + d]);
      for (int m = 1, j = k; j < 8192; m++, j += k) {
        butterflyTwiddled(&y[i + m], &y[i + m + d], costab[j], sintab[j]);
      }
    }
    k /= 2;
    d = g;
    g *= 2;
    h -= d;
  }
}

void zeroPaddedTransform(const creal_T* x, int n, const double costab[8193],
                         const double sintab[8193], creal_T y[16384]) {
  for (int i = 0; i < 16384; i++) {
    y[i].re = 0.0;
    y[i].im = 0.0;
  }
  bitReversedPlace(x, n, y);
  radix2Stages(y, costab, sintab);
}

// The last step of the inverse DFT: v times the conjugate of w, divided by
// 6000. A zero part stays an exact zero of positive sign; NaN counts as
// non-zero.
creal_T unchirp(creal_T v, creal_T w) {
  const double qre = v.re * w.re + v.im * w.im;
  const double qim = v.im * w.re - v.re * w.im;
  if (qim == 0.0) {
    return {qre / 6000.0, 0.0};
  }
  if (qre == 0.0) {
    return {0.0, qim / 6000.0};
  }
  return {qre / 6000.0, qim / 6000.0};
}

// The same transforms with the real and imaginary parts in separate arrays
// and four butterflies of a stage side by side in vector lanes, every lane
// doing the scalar operations of its butterfly. Unit butterflies (twiddle
// index 0) stay additions and subtractions: a multiplication by 1 and 0
// would change the sign of zeros and spread infinities into NaN.
struct LaneWork {
  alignas(64) double re[16384];
  alignas(64) double im[16384];
};
// The twiddles of the stages with spans 4 ... 2048 in the order the lanes
// read them: span d's entries m = 0 ... d - 1 (index m * 8192 / d of the
// tables) start at position d - 4. Made by generate_twiddle_tables from the
// values it puts in the tables. The two widest spans read the tables
// themselves (every entry and every second one).
constexpr int kLaneTableSpans = 2048;
alignas(64) thread_local double laneCos[2 * kLaneTableSpans - 4];
alignas(64) thread_local double laneSin[2 * kLaneTableSpans - 4];
alignas(64) thread_local double laneIsin[2 * kLaneTableSpans - 4];

// The calling thread's tables. In a shared library the address of a
// thread_local costs a call, which the compiler would make again inside the
// transforms' loops; the transforms find the addresses once per call here
// (noipa: they are then no constants to carry into the loops; clang, which
// has no noipa, keeps a function it may not inline out of line).
#if defined(__clang__)
#define WINDLOAD_OUT_OF_LINE __attribute__((noinline))
#else
#define WINDLOAD_OUT_OF_LINE __attribute__((noipa))
#endif
struct ThreadTables {
  const double* costab;
  const double* sintab;
  const double* isintab;
  const creal_T* wwc;
  const creal_T* dcv0;
  double* laneCos;
  double* laneSin;
  double* laneIsin;
};

WINDLOAD_OUT_OF_LINE ThreadTables threadTables() {
  return {costab, sintab, isintab, wwc, dcv0, laneCos, laneSin, laneIsin};
}

// Calls f(p, k) for every position p with k its bit reversal (14 bits):
// the placement puts input k at p and, being its own inverse, input p at
// k. With p = 128 hi + lo, k = 128 rev(lo) + rev(hi) (7-bit reversals), so
// a tile of eight lo and all 128 hi writes whole cache lines and reads
// eight blocks of 128 elements: the placement stays within the first-level
// cache instead of missing it on every element.
template <typename F>
inline __attribute__((always_inline)) void forBitReversedPairs(F&& f) {
  static const std::array<uint16_t, 128> reversed = [] {
    std::array<uint16_t, 128> r{};
    for (int v = 0; v < 128; v++) {
      int bits = 0;
      for (int bit = 0; bit < 7; bit++) {
        bits |= ((v >> bit) & 1) << (6 - bit);
      }
      r[v] = static_cast<uint16_t>(bits);
    }
    return r;
  }();
  for (int lo = 0; lo < 128; lo += 8) {
    for (int hi = 0; hi < 128; hi++) {
      const int p = 128 * hi + lo;
      const int kLow = reversed[hi];
      for (int l = 0; l < 8; l++) {
        f(p + l, 128 * reversed[lo + l] + kLow);
      }
    }
  }
}

__attribute__((target("avx2"))) inline void unitStageLanes(double* y) {
  for (int i = 0; i < 16384; i += 8) {
    const __m256d x0 = _mm256_load_pd(y + i);
    const __m256d x1 = _mm256_load_pd(y + i + 4);
    const __m256d even = _mm256_shuffle_pd(x0, x1, 0x0);
    const __m256d odd = _mm256_shuffle_pd(x0, x1, 0xf);
    const __m256d sum = _mm256_add_pd(even, odd);
    const __m256d difference = _mm256_sub_pd(even, odd);
    _mm256_store_pd(y + i, _mm256_unpacklo_pd(sum, difference));
    _mm256_store_pd(y + i + 4, _mm256_unpackhi_pd(sum, difference));
  }
}

// b's lanes turned by (c, s), except the lanes of unit, which keep b.
__attribute__((target("avx2"))) inline void turn(__m256d br, __m256d bi, __m256d c, __m256d s,
                                                 __m256d* tr, __m256d* ti) {
  *tr = _mm256_sub_pd(_mm256_mul_pd(br, c), _mm256_mul_pd(bi, s));
  *ti = _mm256_add_pd(_mm256_mul_pd(bi, c), _mm256_mul_pd(br, s));
}

// Span 2: in every group of four the first pair is a unit butterfly and the
// second is turned by twiddle 4096; two groups per vector.
__attribute__((target("avx2"))) void secondStageLanes(double* re, double* im, double c0,
                                                      double s0) {
  const __m256d c = _mm256_set1_pd(c0);
  const __m256d s = _mm256_set1_pd(s0);
  for (int i = 0; i < 16384; i += 8) {
    const __m256d r0 = _mm256_load_pd(re + i);
    const __m256d r1 = _mm256_load_pd(re + i + 4);
    const __m256d i0 = _mm256_load_pd(im + i);
    const __m256d i1 = _mm256_load_pd(im + i + 4);
    const __m256d ar = _mm256_permute2f128_pd(r0, r1, 0x20);
    const __m256d br = _mm256_permute2f128_pd(r0, r1, 0x31);
    const __m256d ai = _mm256_permute2f128_pd(i0, i1, 0x20);
    const __m256d bi = _mm256_permute2f128_pd(i0, i1, 0x31);
    __m256d tr;
    __m256d ti;
    turn(br, bi, c, s, &tr, &ti);
    tr = _mm256_blend_pd(tr, br, 0x5);
    ti = _mm256_blend_pd(ti, bi, 0x5);
    const __m256d nar = _mm256_add_pd(ar, tr);
    const __m256d nbr = _mm256_sub_pd(ar, tr);
    const __m256d nai = _mm256_add_pd(ai, ti);
    const __m256d nbi = _mm256_sub_pd(ai, ti);
    _mm256_store_pd(re + i, _mm256_permute2f128_pd(nar, nbr, 0x20));
    _mm256_store_pd(re + i + 4, _mm256_permute2f128_pd(nar, nbr, 0x31));
    _mm256_store_pd(im + i, _mm256_permute2f128_pd(nai, nbi, 0x20));
    _mm256_store_pd(im + i + 4, _mm256_permute2f128_pd(nai, nbi, 0x31));
  }
}

// Offsets m ... m + 3 of groups at i, for spans from 4 on; c and s hold
// the twiddles of those offsets.
__attribute__((target("avx2"))) inline void butterfliesLanes(double* re, double* im, int i, int d,
                                                             __m256d c, __m256d s, bool unitFirst) {
  const __m256d ar = _mm256_load_pd(re + i);
  const __m256d ai = _mm256_load_pd(im + i);
  const __m256d br = _mm256_load_pd(re + i + d);
  const __m256d bi = _mm256_load_pd(im + i + d);
  __m256d tr;
  __m256d ti;
  turn(br, bi, c, s, &tr, &ti);
  if (unitFirst) {
    tr = _mm256_blend_pd(tr, br, 0x1);
    ti = _mm256_blend_pd(ti, bi, 0x1);
  }
  _mm256_store_pd(re + i + d, _mm256_sub_pd(ar, tr));
  _mm256_store_pd(im + i + d, _mm256_sub_pd(ai, ti));
  _mm256_store_pd(re + i, _mm256_add_pd(ar, tr));
  _mm256_store_pd(im + i, _mm256_add_pd(ai, ti));
}

// Entries m ... m + 3 (m > 0) of a table read with stride 1 or 2.
__attribute__((target("avx2"))) inline __m256d tableLanes(const double* table, int m, int stride) {
  if (stride == 1) {
    return _mm256_loadu_pd(table + m);
  }
  const __m256d a = _mm256_loadu_pd(table + 2 * m);
  const __m256d b = _mm256_loadu_pd(table + 2 * m + 4);
  return _mm256_permute4x64_pd(_mm256_shuffle_pd(a, b, 0x0), 0xd8);
}

// All 14 stages; each group is finished before the next, as in the scalar
// code. Offset 0 of every group is a unit butterfly (lane 0 of the first
// vector), which reads no twiddle.
__attribute__((target("avx2"))) void stagesLanes(double* re, double* im, const double costab[8193],
                                                 const double sines[8193], const double* laneCos,
                                                 const double* laneSines) {
  unitStageLanes(re);
  unitStageLanes(im);
  secondStageLanes(re, im, costab[4096], sines[4096]);
  for (int d = 4; d <= kLaneTableSpans; d *= 2) {
    const double* c = laneCos + (d - 4);
    const double* s = laneSines + (d - 4);
    const __m256d c0 = _mm256_load_pd(c);
    const __m256d s0 = _mm256_load_pd(s);
    for (int i = 0; i < 16384; i += 2 * d) {
      butterfliesLanes(re, im, i, d, c0, s0, true);
      for (int m = 4; m < d; m += 4) {
        butterfliesLanes(re, im, i + m, d, _mm256_load_pd(c + m), _mm256_load_pd(s + m), false);
      }
    }
  }
  for (int d = 2 * kLaneTableSpans; d <= 8192; d *= 2) {
    const int stride = 8192 / d;
    const __m256d c0 = _mm256_setr_pd(1.0, costab[stride], costab[2 * stride], costab[3 * stride]);
    const __m256d s0 = _mm256_setr_pd(0.0, sines[stride], sines[2 * stride], sines[3 * stride]);
    for (int i = 0; i < 16384; i += 2 * d) {
      butterfliesLanes(re, im, i, d, c0, s0, true);
      for (int m = 4; m < d; m += 4) {
        butterfliesLanes(re, im, i + m, d, tableLanes(costab, m, stride),
                         tableLanes(sines, m, stride), false);
      }
    }
  }
}

// unchirp of four outputs: the scaling by 1/16384 first, then the same
// operations and the same choice of zero parts in every lane.
__attribute__((target("avx2"))) inline void unchirpLanes(const double* re, const double* im,
                                                         const creal_T* w, creal_T* z) {
  const __m256d scale = _mm256_set1_pd(6.103515625e-05);
  const __m256d vre = _mm256_mul_pd(_mm256_loadu_pd(re), scale);
  const __m256d vim = _mm256_mul_pd(_mm256_loadu_pd(im), scale);
  const __m256d w01 = _mm256_loadu_pd(&w[0].re);
  const __m256d w23 = _mm256_loadu_pd(&w[2].re);
  const __m256d wre = _mm256_permute4x64_pd(_mm256_unpacklo_pd(w01, w23), 0xd8);
  const __m256d wim = _mm256_permute4x64_pd(_mm256_unpackhi_pd(w01, w23), 0xd8);
  const __m256d qre = _mm256_add_pd(_mm256_mul_pd(vre, wre), _mm256_mul_pd(vim, wim));
  const __m256d qim = _mm256_sub_pd(_mm256_mul_pd(vim, wre), _mm256_mul_pd(vre, wim));
  const __m256d six = _mm256_set1_pd(6000.0);
  const __m256d zero = _mm256_setzero_pd();
  const __m256d imZero = _mm256_cmp_pd(qim, zero, _CMP_EQ_OQ);
  const __m256d reZero = _mm256_cmp_pd(qre, zero, _CMP_EQ_OQ);
  // Zero where the imaginary part is zero; else zero where the real part is.
  const __m256d zre = _mm256_andnot_pd(_mm256_andnot_pd(imZero, reZero), _mm256_div_pd(qre, six));
  const __m256d zim = _mm256_andnot_pd(imZero, _mm256_div_pd(qim, six));
  const __m256d lo = _mm256_unpacklo_pd(zre, zim);
  const __m256d hi = _mm256_unpackhi_pd(zre, zim);
  _mm256_storeu_pd(&z[0].re, _mm256_permute2f128_pd(lo, hi, 0x20));
  _mm256_storeu_pd(&z[2].re, _mm256_permute2f128_pd(lo, hi, 0x31));
}

// bluestein_ifft step for step, the two radix-2 transforms in lanes.
__attribute__((target("avx2"))) void bluesteinIfftLanes(const creal_T x[6000], creal_T z[6000],
                                                        const ThreadTables& a, LaneWork* work) {
  double* const re = work->re;
  double* const im = work->im;
  const creal_T* const wwc = a.wwc;
  const creal_T* const dcv0 = a.dcv0;
  forBitReversedPairs([x, re, im, wwc](int p, int k) {
    if (k < 6000) {
      const creal_T w = wwc[k + 5999];
      re[p] = x[k].re * w.re + x[k].im * w.im;
      im[p] = x[k].im * w.re - x[k].re * w.im;
    } else {
      re[p] = 0.0;
      im[p] = 0.0;
    }
  });
  stagesLanes(re, im, a.costab, a.sintab, a.laneCos, a.laneSin);
  // Pointwise product with the transformed chirp, placed for the inverse
  // transform in the same arrays: positions p and k = reversed p trade
  // their products.
  forBitReversedPairs([re, im, dcv0](int p, int k) {
    if (p > k) {
      return;
    }
    const double pr = re[p];
    const double pi = im[p];
    const double kr = re[k];
    const double ki = im[k];
    re[p] = dcv0[k].re * kr - dcv0[k].im * ki;
    im[p] = dcv0[k].re * ki + kr * dcv0[k].im;
    re[k] = dcv0[p].re * pr - dcv0[p].im * pi;
    im[k] = dcv0[p].re * pi + pr * dcv0[p].im;
  });
  stagesLanes(re, im, a.costab, a.isintab, a.laneCos, a.laneIsin);
  for (int k = 0; k < 6000; k += 4) {
    unchirpLanes(re + k + 5999, im + k + 5999, wwc + k + 5999, z + k);
  }
}

}  // namespace

// A quarter wave of cosines serves all three tables, so each value is
// evaluated once and the tables agree exactly where they overlap.
void generate_twiddle_tables(double costab[8193], double sintab[8193], double isintab[8193]) {
  const double theta = 0.0003834951969714103;
  double q[4097];
  q[0] = 1.0;
  for (int j = 1; j <= 2048; j++) {
    q[j] = std::cos(static_cast<double>(j) * theta);
  }
  for (int j = 2049; j <= 4095; j++) {
    q[j] = std::sin(static_cast<double>(4096 - j) * theta);
  }
  q[4096] = 0.0;
  costab[0] = 1.0;
  sintab[0] = 0.0;
  for (int j = 1; j <= 4096; j++) {
    costab[j] = q[j];
    sintab[j] = -q[4096 - j];
    isintab[j] = q[4096 - j];
  }
  for (int j = 4097; j <= 8192; j++) {
    costab[j] = -q[8192 - j];
    sintab[j] = -q[j - 4096];
    isintab[j] = q[j - 4096];
  }
  // Entry 0 of every span is a unit butterfly that reads no twiddle.
  const ThreadTables a = threadTables();
  for (int d = 4; d <= kLaneTableSpans; d *= 2) {
    const int stride = 8192 / d;
    a.laneCos[d - 4] = 1.0;
    a.laneSin[d - 4] = 0.0;
    a.laneIsin[d - 4] = 0.0;
    for (int m = 1; m < d; m++) {
      a.laneCos[d - 4 + m] = costab[m * stride];
      a.laneSin[d - 4 + m] = sintab[m * stride];
      a.laneIsin[d - 4 + m] = isintab[m * stride];
    }
  }
}

// r tracks m*m mod 12000 incrementally, keeping the angle's argument small
// and exact whatever m is.
void bluesteinSetup(creal_T wwc[11999]) {
  wwc[5999].re = 1.0;
  wwc[5999].im = 0.0;
  int r = 0;
  for (int m = 1; m <= 5999; m++) {
    const int step = 2 * m - 1;
    if (step < 12000 - r) {
      r += step;
    } else {
      r += step - 12000;
    }
    const double angle = (static_cast<double>(r) * 3.141592653589793) / 6000.0;
    double c = 1.0;
    double s = 0.0;
    if (angle != 0.0) {
      c = std::cos(angle);
      s = std::sin(angle);
    }
    wwc[5999 - m].re = c;
    wwc[5999 - m].im = -s;
  }
  for (int m = 1; m <= 5999; m++) {
    wwc[5999 + m] = wwc[5999 - m];
  }
}

void r2br_r2dit_trig(const creal_T x[11999], const double costab[8193], const double sintab[8193],
                     creal_T y[16384]) {
  zeroPaddedTransform(x, 11999, costab, sintab, y);
}

void r2br_r2dit_trig_impl(const creal_T x[6000], const double costab[8193],
                          const double sintab[8193], creal_T y[16384]) {
  zeroPaddedTransform(x, 6000, costab, sintab, y);
}

void b_r2br_r2dit_trig(const creal_T x[16384], const double costab[8193], const double sintab[8193],
                       creal_T y[16384]) {
  bitReversedPlace(x, 16384, y);
  radix2Stages(y, costab, sintab);
  for (int i = 0; i < 16384; i++) {
    y[i].re = y[i].re * 6.103515625e-05;
    y[i].im = y[i].im * 6.103515625e-05;
  }
}

// Bluestein: with w[k] = exp(-i*pi*k*k/6000), the inverse DFT of length 6000
// is conj(w) times the convolution of X*conj(w) with w, done as a
// product of 16384-point transforms.
void bluestein_ifft(const creal_T x[6000], creal_T z[6000]) {
  const ThreadTables a = threadTables();
  if (simd_level() != SimdLevel::kBaseline) {
    bluesteinIfftLanes(x, z, a, threadWork<LaneWork>());
    return;
  }
  ScalarWork* const work = threadWork<ScalarWork>();
  const creal_T* const wwc = a.wwc;
  const creal_T* const dcv0 = a.dcv0;
  creal_T* const b_y = work->b_y;
  creal_T* const fv = work->fv;
  creal_T* const b_fv = work->b_fv;
  for (int k = 0; k < 6000; k++) {
    const creal_T w = wwc[k + 5999];
    b_y[k].re = x[k].re * w.re + x[k].im * w.im;
    b_y[k].im = x[k].im * w.re - x[k].re * w.im;
  }
  r2br_r2dit_trig_impl(b_y, a.costab, a.sintab, fv);
  for (int k = 0; k < 16384; k++) {
    b_fv[k].re = dcv0[k].re * fv[k].re - dcv0[k].im * fv[k].im;
    b_fv[k].im = dcv0[k].re * fv[k].im + fv[k].re * dcv0[k].im;
  }
  b_r2br_r2dit_trig(b_fv, a.costab, a.isintab, fv);
  for (int k = 0; k < 6000; k++) {
    z[k] = unchirp(fv[k + 5999], wwc[k + 5999]);
  }
}
