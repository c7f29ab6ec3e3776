#include "cross_spectral.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "exp_lanes.h"
#include "factorisation.h"
#include "math_routines.h"
#include "rt_alloc.h"
#include "simd_level.h"
#include "site_model.h"

namespace {

constexpr size_t kAlignment = 64;

// Gives a stopped factorisation back the values that its weighting reads
// below the diagonal: rows J and beyond keep their symmetric values there,
// mirrored from the upper part that the factor overwrote in rows before J.
void restore_lower_rows(CrossSpectralWork* w, double f, int stop) {
  cross_spectral_build(w, f, w->rebuilt);
  for (int c = stop; c < w->n; c++) {
    double* row = w->matrix + static_cast<long>(c) * w->ld;
    for (int r = 0; r < c; r++) {
      row[r] = w->rebuilt[static_cast<long>(r) * w->ld + c];
    }
  }
}

// Q(r) = sum over c of L(r, c) phi(c) = sum over c of M(c, r) phi(c): row c of
// the matrix feeds every r at once. Before the stop column the strict lower
// part of L is zero; a zero times a finite amplitude added to a sum that
// started at +0 leaves it unchanged bit for bit, so those rows start at
// their diagonal. Rows from the stop column on are used whole. The sums of
// different r are independent, so the compiler runs them side by side in
// vector lanes, each in its own order. rows(c) gives the part of row c that
// is read, from its first column used on, so that the working matrix and a
// kept factor share this arithmetic.
template <typename Rows>
inline __attribute__((always_inline)) void weigh_amplitudes_body(CrossSpectralWork* w, int stop,
                                                                 Rows rows, const creal_T* phi,
                                                                 int phiStride, creal_T* q,
                                                                 int qStride) {
  const int n = w->n;
  double* sumRe = w->sumRe;
  double* sumIm = w->sumIm;
  for (int c = 0; c < n; c++) {
    w->phiRe[c] = phi[static_cast<long>(c) * phiStride].re;
    w->phiIm[c] = phi[static_cast<long>(c) * phiStride].im;
    sumRe[c] = 0.0;
    sumIm[c] = 0.0;
  }
  for (int c = 0; c < n; c++) {
    const int first = c < stop ? c : 0;
    const double* row = rows(c, first);
    const double pr = w->phiRe[c];
    const double pi = w->phiIm[c];
    double* re = sumRe + first;
    double* im = sumIm + first;
    for (int k = 0; k < n - first; k++) {
      re[k] = re[k] + row[k] * pr;
      im[k] = im[k] + row[k] * pi;
    }
  }
  for (int r = 0; r < n; r++) {
    q[static_cast<long>(r) * qStride].re = kWeightScale * sumRe[r];
    q[static_cast<long>(r) * qStride].im = kWeightScale * sumIm[r];
  }
}

// weigh_amplitudes_body for two records, in place: each sum takes the same
// terms in the same order as there.
template <typename Rows>
inline __attribute__((always_inline)) void weigh_pair_body(CrossSpectralWork* w, int stop,
                                                           Rows rows, creal_T* a, creal_T* b,
                                                           int stride) {
  const int n = w->n;
  double* reA = w->sumRe;
  double* imA = w->sumIm;
  double* reB = w->pairSumRe;
  double* imB = w->pairSumIm;
  for (int c = 0; c < n; c++) {
    w->phiRe[c] = a[static_cast<long>(c) * stride].re;
    w->phiIm[c] = a[static_cast<long>(c) * stride].im;
    w->pairPhiRe[c] = b[static_cast<long>(c) * stride].re;
    w->pairPhiIm[c] = b[static_cast<long>(c) * stride].im;
    reA[c] = 0.0;
    imA[c] = 0.0;
    reB[c] = 0.0;
    imB[c] = 0.0;
  }
  for (int c = 0; c < n; c++) {
    const int first = c < stop ? c : 0;
    const double* row = rows(c, first);
    const double par = w->phiRe[c];
    const double pai = w->phiIm[c];
    const double pbr = w->pairPhiRe[c];
    const double pbi = w->pairPhiIm[c];
    double* ra = reA + first;
    double* ia = imA + first;
    double* rb = reB + first;
    double* ib = imB + first;
    for (int k = 0; k < n - first; k++) {
      const double l = row[k];
      ra[k] = ra[k] + l * par;
      ia[k] = ia[k] + l * pai;
      rb[k] = rb[k] + l * pbr;
      ib[k] = ib[k] + l * pbi;
    }
  }
  for (int r = 0; r < n; r++) {
    a[static_cast<long>(r) * stride].re = kWeightScale * reA[r];
    a[static_cast<long>(r) * stride].im = kWeightScale * imA[r];
    b[static_cast<long>(r) * stride].re = kWeightScale * reB[r];
    b[static_cast<long>(r) * stride].im = kWeightScale * imB[r];
  }
}

// The rows of the working matrix.
struct MatrixRows {
  const double* matrix;
  int ld;
  const double* operator()(int c, int first) const {
    return matrix + static_cast<long>(c) * ld + first;
  }
};

// The rows of a kept factor, stored one after the other (cross_spectral_keep).
struct KeptRows {
  const double* kept;
  int n;
  int stop;
  const double* operator()(int c, int first) const {
    static_cast<void>(first);
    return kept + kept_offset(n, stop, c);
  }
  static long kept_offset(int n, int stop, int c) {
    // Rows before the stop hold n - c values each, later rows n.
    const long upper = c < stop ? c : stop;
    const long before = upper * n - upper * (upper - 1) / 2;
    return c < stop ? before : before + static_cast<long>(c - stop) * n;
  }
};

template <typename Rows>
__attribute__((target("avx512f"))) void weigh_amplitudes_avx512(CrossSpectralWork* w, int stop,
                                                                Rows rows, const creal_T* phi,
                                                                int phiStride, creal_T* q,
                                                                int qStride) {
  weigh_amplitudes_body(w, stop, rows, phi, phiStride, q, qStride);
}

template <typename Rows>
__attribute__((target("avx2"))) void weigh_amplitudes_avx2(CrossSpectralWork* w, int stop,
                                                           Rows rows, const creal_T* phi,
                                                           int phiStride, creal_T* q, int qStride) {
  weigh_amplitudes_body(w, stop, rows, phi, phiStride, q, qStride);
}

template <typename Rows>
void weigh_amplitudes_baseline(CrossSpectralWork* w, int stop, Rows rows, const creal_T* phi,
                               int phiStride, creal_T* q, int qStride) {
  weigh_amplitudes_body(w, stop, rows, phi, phiStride, q, qStride);
}

__attribute__((target("avx512f"))) void weigh_pair_avx512(CrossSpectralWork* w, int stop,
                                                          KeptRows rows, creal_T* a, creal_T* b,
                                                          int stride) {
  weigh_pair_body(w, stop, rows, a, b, stride);
}

__attribute__((target("avx2"))) void weigh_pair_avx2(CrossSpectralWork* w, int stop, KeptRows rows,
                                                     creal_T* a, creal_T* b, int stride) {
  weigh_pair_body(w, stop, rows, a, b, stride);
}

void weigh_pair_baseline(CrossSpectralWork* w, int stop, KeptRows rows, creal_T* a, creal_T* b,
                         int stride) {
  weigh_pair_body(w, stop, rows, a, b, stride);
}

template <typename Rows>
void weigh_amplitudes(CrossSpectralWork* w, int stop, Rows rows, const creal_T* phi, int phiStride,
                      creal_T* q, int qStride) {
  switch (simd_level()) {
    case SimdLevel::kAvx512:
      weigh_amplitudes_avx512(w, stop, rows, phi, phiStride, q, qStride);
      break;
    case SimdLevel::kAvx2:
      weigh_amplitudes_avx2(w, stop, rows, phi, phiStride, q, qStride);
      break;
    default:
      weigh_amplitudes_baseline(w, stop, rows, phi, phiStride, q, qStride);
      break;
  }
}

// Kaimal: S_k = ((z_k K) / U_k) / (((50 f) z_k) / U_k + 1)^(5/3), with the
// platform's pow.
void auto_spectra(CrossSpectralWork* w, double f) {
  const double fz = 50.0 * f;
  for (int k = 0; k < w->n; k++) {
    const double x = (fz * w->z[k]) / w->U[k];
    const double d = rt_powd_snf(x + 1.0, 1.6666666666666667);
    w->spectrum[k] = w->scaleOverU[k] / d;
  }
}

// Mirroring adds the diagonal to itself and takes one copy away again,
// which is not the identity for huge, infinite or signed-zero values. The
// mirror image of the still empty lower triangle adds +0 to every element
// right of the diagonal, which turns a -0 into +0.
void build_rows_baseline(CrossSpectralWork* w, double f, double* dest) {
  const int n = w->n;
  const int ld = w->ld;
  const double* S = w->spectrum;
  const double decay = f * -10.0;
  double* e = w->exponent;
  for (int j = 0; j < n; j++) {
    double* row = dest + static_cast<long>(j) * ld;
    const double* distance = w->distance + static_cast<long>(j) * ld;
    const double* meanSpeed = w->meanSpeed + static_cast<long>(j) * ld;
    row[j] = (S[j] + S[j]) - S[j];
    for (int i = j + 1; i < n; i++) {
      e[i] = (distance[i] * decay) / meanSpeed[i];
    }
    for (int i = j + 1; i < n; i++) {
      e[i] = std::exp(e[i]);
    }
    for (int i = j + 1; i < n; i++) {
      row[i] = ((e[i] * std::sqrt(S[i] * S[j])) * 0.999) + 0.0;
    }
  }
}

// Four elements (row j, columns i ... i + 3) of the upper part, each lane in
// the scalar order of operations.
__attribute__((target("avx2,fma"))) inline __m256d cross_spectra_lanes(__m256d distance,
                                                                       __m256d meanSpeed,
                                                                       __m256d Si, __m256d Sj,
                                                                       __m256d decay) {
  const __m256d e = _mm256_div_pd(_mm256_mul_pd(distance, decay), meanSpeed);
  const __m256d c = exp_lanes(e);
  const __m256d g = _mm256_sqrt_pd(_mm256_mul_pd(Si, Sj));
  return _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(c, g), _mm256_set1_pd(0.999)),
                       _mm256_setzero_pd());
}

// The same as build_rows_baseline, four columns at a time with the vector
// exp; the last columns of a row in masked lanes, whose exponent is made -1
// so that they stay off exp's rare paths.
__attribute__((target("avx2,fma"))) void build_rows_exp_lanes(CrossSpectralWork* w, double f,
                                                              double* dest) {
  const int n = w->n;
  const int ld = w->ld;
  const double* S = w->spectrum;
  const __m256d decay = _mm256_set1_pd(f * -10.0);
  const __m256i laneIndex = _mm256_setr_epi64x(0, 1, 2, 3);
  for (int j = 0; j < n; j++) {
    double* row = dest + static_cast<long>(j) * ld;
    const double* distance = w->distance + static_cast<long>(j) * ld;
    const double* meanSpeed = w->meanSpeed + static_cast<long>(j) * ld;
    row[j] = (S[j] + S[j]) - S[j];
    const __m256d Sj = _mm256_set1_pd(S[j]);
    int i = j + 1;
    for (; i + 4 <= n; i += 4) {
      _mm256_storeu_pd(row + i, cross_spectra_lanes(_mm256_loadu_pd(distance + i),
                                                    _mm256_loadu_pd(meanSpeed + i),
                                                    _mm256_loadu_pd(S + i), Sj, decay));
    }
    if (i < n) {
      const __m256i mask = _mm256_cmpgt_epi64(_mm256_set1_epi64x(n - i), laneIndex);
      const __m256d live = _mm256_castsi256_pd(mask);
      const __m256d d =
          _mm256_blendv_pd(_mm256_set1_pd(1.0), _mm256_maskload_pd(distance + i, mask), live);
      const __m256d u = _mm256_blendv_pd(_mm256_sub_pd(_mm256_setzero_pd(), decay),
                                         _mm256_maskload_pd(meanSpeed + i, mask), live);
      _mm256_maskstore_pd(row + i, mask,
                          cross_spectra_lanes(d, u, _mm256_maskload_pd(S + i, mask), Sj, decay));
    }
  }
}

}  // namespace

void cross_spectral_init(CrossSpectralWork* w, const double* z, const double* U, int n, double K) {
  const int ld = factor_row_stride(n);
  const size_t table = static_cast<size_t>(n) * ld;
  const size_t total = 4 * table + 11 * static_cast<size_t>(ld) + factor_scratch_size(n);
  w->storage = rt_calloc(total * sizeof(double) + kAlignment, 1);
  const uintptr_t base = reinterpret_cast<uintptr_t>(w->storage);
  double* next = reinterpret_cast<double*>((base + kAlignment - 1) / kAlignment * kAlignment);
  auto take = [&next](size_t count) {
    double* p = next;
    next += count;
    return p;
  };
  w->n = n;
  w->ld = ld;
  w->z = z;
  w->U = U;
  w->matrix = take(table);
  w->rebuilt = take(table);
  w->distance = take(table);
  w->meanSpeed = take(table);
  w->scaleOverU = take(ld);
  w->spectrum = take(ld);
  w->exponent = take(ld);
  w->sumRe = take(ld);
  w->sumIm = take(ld);
  w->phiRe = take(ld);
  w->phiIm = take(ld);
  w->pairSumRe = take(ld);
  w->pairSumIm = take(ld);
  w->pairPhiRe = take(ld);
  w->pairPhiIm = take(ld);
  w->scratch = take(factor_scratch_size(n));

  for (int k = 0; k < n; k++) {
    w->scaleOverU[k] = (z[k] * K) / U[k];
  }
  for (int j = 0; j < n; j++) {
    double* distance = w->distance + static_cast<long>(j) * ld;
    double* meanSpeed = w->meanSpeed + static_cast<long>(j) * ld;
    for (int i = j + 1; i < n; i++) {
      distance[i] = std::fabs(z[j] - z[i]);
      meanSpeed[i] = (U[i] + U[j]) * 0.5;
    }
  }
}

void cross_spectral_release(CrossSpectralWork* w) {
  std::free(w->storage);
  w->storage = nullptr;
}

void cross_spectral_build(CrossSpectralWork* w, double f, double* dest) {
  auto_spectra(w, f);
  if (simd_level() != SimdLevel::kBaseline && exp_lanes_usable()) {
    build_rows_exp_lanes(w, f, dest);
  } else {
    build_rows_baseline(w, f, dest);
  }
}

int cross_spectral_frequency(CrossSpectralWork* w, double f, const creal_T* phi, int phiStride,
                             creal_T* q, int qStride) {
  cross_spectral_build(w, f, w->matrix);
  const int stop = factor_upper(w->matrix, w->n, w->ld, w->scratch);
  if (stop < w->n) {
    restore_lower_rows(w, f, stop);
  }
  weigh_amplitudes(w, stop, MatrixRows{w->matrix, w->ld}, phi, phiStride, q, qStride);
  return stop;
}

long cross_spectral_kept_size(int n, int stop) {
  return KeptRows::kept_offset(n, stop, n);
}

void cross_spectral_keep(const CrossSpectralWork* w, int stop, double* kept) {
  const MatrixRows rows{w->matrix, w->ld};
  for (int c = 0; c < w->n; c++) {
    const int first = c < stop ? c : 0;
    const double* row = rows(c, first);
    std::copy(row, row + (w->n - first), kept + KeptRows::kept_offset(w->n, stop, c));
  }
}

void cross_spectral_weigh_again(CrossSpectralWork* w, int stop, const creal_T* phi, int phiStride,
                                creal_T* q, int qStride) {
  weigh_amplitudes(w, stop, MatrixRows{w->matrix, w->ld}, phi, phiStride, q, qStride);
}

void cross_spectral_weigh_kept_pair(CrossSpectralWork* w, const double* kept, int stop,
                                    creal_T* first, creal_T* second, int stride) {
  const KeptRows rows{kept, w->n, stop};
  switch (simd_level()) {
    case SimdLevel::kAvx512:
      weigh_pair_avx512(w, stop, rows, first, second, stride);
      break;
    case SimdLevel::kAvx2:
      weigh_pair_avx2(w, stop, rows, first, second, stride);
      break;
    default:
      weigh_pair_baseline(w, stop, rows, first, second, stride);
      break;
  }
}

void cross_spectral_weigh_kept(CrossSpectralWork* w, const double* kept, int stop,
                               const creal_T* phi, int phiStride, creal_T* q, int qStride) {
  weigh_amplitudes(w, stop, KeptRows{kept, w->n, stop}, phi, phiStride, q, qStride);
}

bool cross_spectral_stage(const emxArray_real_T* z, const emxArray_real_T* U, double K,
                          const emxArray_creal_T* phi, emxArray_creal_T* Q, const StopCheck& stop) {
  const int n = z->size[1];
  CrossSpectralWork w;
  cross_spectral_init(&w, z->data, U->data, n, K);
  for (int m = 0; m < kNumFrequencies; m++) {
    if (m % kFrequenciesPerStopCheck == 0 && stop()) {
      cross_spectral_release(&w);
      return false;
    }
    cross_spectral_frequency(&w, dv0[m], phi->data + m, kNumFrequencies, Q->data + m,
                             kNumFrequencies);
  }
  cross_spectral_release(&w);
  return true;
}
