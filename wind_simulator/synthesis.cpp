#include "synthesis.h"

#include <vector>

#include "fft.h"
#include "math_routines.h"
#include "site_model.h"
#include "work_arrays.h"

namespace {

// The half of the spectrum that the transforms read: Y[0 ... 3000], the
// other half mirroring it. Position j holds frequency j/600 Hz; coefficient m
// belongs to position m + 1. The 5 Hz coefficient has no mirror, so it
// enters as its modulus. Position 0 (the mean) is 0.
void half_spectrum(const creal_T* q, creal_T* Y) {
  Y[0] = creal_T{0.0, 0.0};
  for (int j = 1; j < kNumFrequencies; j++) {
    Y[j] = q[j - 1];
  }
  Y[kNumFrequencies].re = rt_hypotd_snf(q[kNumFrequencies - 1].re, q[kNumFrequencies - 1].im);
  Y[kNumFrequencies].im = 0.0;
}

// The whole spectrum: position 6000 - j holds the negative side of j.
void hermitian_spectrum(const creal_T* q, creal_T* Y) {
  half_spectrum(q, Y);
  for (int j = 1; j < kNumFrequencies; j++) {
    Y[kNumSteps - j].re = q[j - 1].re;
    Y[kNumSteps - j].im = -q[j - 1].im;
  }
}

}  // namespace

void synthesize_velocity(const emxArray_creal_T* Q, emxArray_real_T* velocity) {
  const int n = Q->size[1];
  if (n < 1) {
    return;
  }
  generate_twiddle_tables(costab, sintab, isintab);
  bluesteinSetup(wwc);
  r2br_r2dit_trig(wwc, costab, sintab, dcv0);

  // One spectrum and one series, reused by every floor.
  emxArray_creal_T* Y;
  emxArray_creal_T* y;
  emxInit_creal_T(&Y, 2);
  emxInit_creal_T(&y, 2);
  zeros_complex_2d(Y, kNumSteps, 1);
  zeros_complex_2d(y, kNumSteps, 1);
  for (int k = 0; k < n; k++) {
    hermitian_spectrum(Q->data + static_cast<long>(kNumFrequencies) * k, Y->data);
    bluestein_ifft(Y->data, y->data);
    double* v = velocity->data + static_cast<long>(kNumSteps) * k;
    for (int a = 0; a < kNumSteps; a++) {
      v[a] = y->data[a].re;
    }
  }
  emxFree_creal_T(&y);
  emxFree_creal_T(&Y);
}

void synthesize_velocity_fast(const emxArray_creal_T* Q, emxArray_real_T* velocity,
                              RealSynthesis* transform) {
  const int n = Q->size[1];
  std::vector<creal_T> half(kNumFrequencies + 1);
  for (int k = 0; k < n; k++) {
    half_spectrum(Q->data + static_cast<long>(kNumFrequencies) * k, half.data());
    transform->inverse(half.data(), velocity->data + static_cast<long>(kNumSteps) * k);
  }
}

void floor_forces(const emxArray_real_T* velocity, const emxArray_real_T* U,
                  const emxArray_real_T* h, double dragCoefficient, double w,
                  emxArray_real_T* forces) {
  const int n = velocity->size[1];
  resize_real_2d(forces, kNumSteps, n);
  for (int k = 0; k < n; k++) {
    const double c = 1.226 * U->data[k];
    const double* v = velocity->data + static_cast<long>(kNumSteps) * k;
    double* F = forces->data + static_cast<long>(kNumSteps) * k;
    for (int a = 0; a < kNumSteps; a++) {
      F[a] = (((c * v[a]) * dragCoefficient) * h->data[k]) * w;
    }
  }
}
