#include "cross_spectral.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "factorisation.h"
#include "math_routines.h"
#include "rt_alloc.h"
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
// their diagonal. Rows from the stop column on are used whole.
__attribute__((target_clones("avx512f", "avx2", "default"))) void weigh_amplitudes(
    CrossSpectralWork* w, int stop, const creal_T* phi, int phiStride, creal_T* q, int qStride) {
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
    const double* row = w->matrix + static_cast<long>(c) * w->ld;
    const double pr = w->phiRe[c];
    const double pi = w->phiIm[c];
    for (int r = c < stop ? c : 0; r < n; r++) {
      sumRe[r] = sumRe[r] + row[r] * pr;
      sumIm[r] = sumIm[r] + row[r] * pi;
    }
  }
  for (int r = 0; r < n; r++) {
    q[static_cast<long>(r) * qStride].re = 173.20508075688775 * sumRe[r];
    q[static_cast<long>(r) * qStride].im = 173.20508075688775 * sumIm[r];
  }
}

}  // namespace

void cross_spectral_init(CrossSpectralWork* w, const double* z, const double* U, int n, double K) {
  const int ld = factor_row_stride(n);
  const size_t table = static_cast<size_t>(n) * ld;
  const size_t total = 4 * table + 7 * static_cast<size_t>(ld) + factor_scratch_size(n);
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

// Wider vectors change no value: every lane does the scalar operations.
__attribute__((target_clones("avx512f", "avx2", "default"))) void cross_spectral_build(
    CrossSpectralWork* w, double f, double* dest) {
  const int n = w->n;
  const int ld = w->ld;
  double* S = w->spectrum;
  // Kaimal: S_k = ((z_k K) / U_k) / (((50 f) z_k) / U_k + 1)^(5/3).
  const double fz = 50.0 * f;
  for (int k = 0; k < n; k++) {
    const double x = (fz * w->z[k]) / w->U[k];
    const double d = rt_powd_snf(x + 1.0, 1.6666666666666667);
    S[k] = w->scaleOverU[k] / d;
  }
  const double decay = f * -10.0;
  double* e = w->exponent;
  for (int j = 0; j < n; j++) {
    double* row = dest + static_cast<long>(j) * ld;
    const double* distance = w->distance + static_cast<long>(j) * ld;
    const double* meanSpeed = w->meanSpeed + static_cast<long>(j) * ld;
    // Mirroring adds the diagonal to itself and takes one copy away again,
    // which is not the identity for huge, infinite or signed-zero values.
    row[j] = (S[j] + S[j]) - S[j];
    for (int i = j + 1; i < n; i++) {
      e[i] = (distance[i] * decay) / meanSpeed[i];
    }
    for (int i = j + 1; i < n; i++) {
      e[i] = std::exp(e[i]);
    }
    // The mirror image of the still empty lower triangle adds +0, which
    // turns a -0 into +0.
    for (int i = j + 1; i < n; i++) {
      row[i] = ((e[i] * std::sqrt(S[i] * S[j])) * 0.999) + 0.0;
    }
  }
}

int cross_spectral_frequency(CrossSpectralWork* w, double f, const creal_T* phi, int phiStride,
                             creal_T* q, int qStride) {
  cross_spectral_build(w, f, w->matrix);
  const int stop = factor_upper(w->matrix, w->n, w->ld, w->scratch);
  if (stop < w->n) {
    restore_lower_rows(w, f, stop);
  }
  weigh_amplitudes(w, stop, phi, phiStride, q, qStride);
  return stop;
}

void cross_spectral_stage(const emxArray_real_T* z, const emxArray_real_T* U, double K,
                          const emxArray_creal_T* phi, emxArray_creal_T* Q) {
  const int n = z->size[1];
  CrossSpectralWork w;
  cross_spectral_init(&w, z->data, U->data, n, K);
  for (int m = 0; m < kNumFrequencies; m++) {
    cross_spectral_frequency(&w, dv0[m], phi->data + m, kNumFrequencies, Q->data + m,
                             kNumFrequencies);
  }
  cross_spectral_release(&w);
}
