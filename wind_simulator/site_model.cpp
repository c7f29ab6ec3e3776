/*
 * Turns a building and a wind into floor elevations, mean speeds and a spectral scale, and normal
 * variates into complex amplitudes. site_model_building runs the steps in order of need: heights
 * become metres before they are summed, and the elevations and the reduced speed vb then give the
 * mean speeds. site_model_stage adds the arrays of one simulation and its seeded draws. The
 * model's arrays must have been created by site_model_init before either runs.
 */
#include "site_model.h"

#include "math_routines.h"
#include "randn.h"
#include "work_arrays.h"

ExposureConstants exposure_constants(char category) {
  ExposureConstants e{0.0, 0.0, 0.0};
  switch (category) {
    case 'A':
      e = {2.0, 0.3, 0.3333333333333333};
      break;
    case 'B':
      e = {0.3, 0.45, 0.25};
      break;
    case 'C':
      e = {0.02, 0.65, 0.15384615384615385};
      break;
    case 'D':
      e = {0.005, 0.8, 0.1111111111111111};
      break;
    // An unknown letter, even a lower-case 'c', raises no error: b = 0 makes vb zero, so the mean
    // speeds and K come out as 0 for finite input.
    default:
      break;
  }
  return e;
}

// Not to be run twice on one array, as each call scales again: 144 in becomes 3.6576 m.
void story_heights_to_metres(emxArray_real_T* storyHeights) {
  // The element count is taken before the size changes, because the capacity call needs the old
  // one.
  const int oldNumel = emxNumel(storyHeights->size, storyHeights->numDimensions);
  storyHeights->size[0] = 1;
  emxEnsureCapacity_real_T(storyHeights, oldNumel);
  const int n = storyHeights->size[1];
  for (int k = 0; k < n; k++) {
    storyHeights->data[k] = storyHeights->data[k] * 0.0254;
  }
}

void floor_elevations(const emxArray_real_T* h, emxArray_real_T* z) {
  const int n = h->size[1];
  const int oldNumel = emxNumel(z->size, z->numDimensions);
  z->size[0] = 1;
  z->size[1] = n;
  emxEnsureCapacity_real_T(z, oldNumel);
  for (int k = 0; k < n; k++) {
    z->data[k] = h->data[k];
  }
  // A running sum in place, so each step needs the one before it: heights 4, 3, 3 become 4, 7, 10.
  for (int k = 1; k < n; k++) {
    z->data[k] = z->data[k - 1] + z->data[k];
  }
}

void mean_wind_speeds(const emxArray_real_T* z, double alpha, double vb, emxArray_real_T* U) {
  emxArray_real_T* zOver10;
  emxInit_real_T(&zOver10, 2);
  rdivide(z, zOver10);
  // At 10 m the ratio is 1 and the floor gets vb itself; with alpha = 0.25, a floor at 160 m gets
  // 16^0.25 = 2 times vb.
  power(zOver10, alpha, U);
  emxFree_real_T(&zOver10);
  const int n = U->size[1];
  for (int k = 0; k < n; k++) {
    U->data[k] = U->data[k] * vb;
  }
}

double log_term(double z0) {
  double lambda = 10.0 / z0;
  c_log(&lambda);
  return lambda;
}

double spectral_scale(double vb, double lambda) {
  // For vb = 20 and lambda = 4 this is (8 / 4)^2 * 200 = 800.
  return rt_powd_snf((vb * 0.4) / lambda, 2.0) * 200.0;
}

void random_amplitudes(double seed, int n, emxArray_creal_T* phi) {
  emxArray_real_T* X;
  emxInit_real_T(&X, 2);
  random_amplitudes(seed, n, phi, X);
  emxFree_real_T(&X);
}

void random_amplitudes(double seed, int n, emxArray_creal_T* phi, emxArray_real_T* X) {
  // Reseeding must come before the draw, or the amplitudes would depend on earlier calls as well
  // as on the seed.
  randn(seed);
  b_randn(2.0 * n, X);
  amplitudes_from_draws(X->data, n, phi->data);
}

void amplitudes_from_draws(const double* X, int n, creal_T* phi) {
  // sqrt(-0.5 + 0i) = 0 + sqrt(0.5) i scales the imaginary parts; the real
  // parts take the constant sqrt(0.5), so E|phi|^2 = 1.
  creal_T imagScale{-0.5, 0.0};
  d_sqrt(&imagScale);
  const int columns = 2 * n;
  const int rows = kNumFrequencies;
  // Both counts equal n. Floor division matters for n = 0: (-1) / 2 rounds down to -1 and gives 0
  // columns, where truncation would give 1 and read past the data.
  const int realCount = div_s32_floor(columns - 1, 2) + 1;
  const int imagCount = div_s32_floor(columns - 2, 2) + 1;
  for (int k = 0; k < realCount; k++) {
    const double* x = X + rows * (2 * k);
    creal_T* p = phi + rows * k;
    for (int m = 0; m < rows; m++) {
      p[m].re = 0.7071067811865476 * x[m];
    }
  }
  // Fills the other half of each element, so both loops must run. Floor 1 takes its real parts
  // from X[6000] on and its imaginary parts from X[9000] on.
  for (int k = 0; k < imagCount; k++) {
    const double* x = X + rows * (2 * k + 1);
    creal_T* p = phi + rows * k;
    for (int m = 0; m < rows; m++) {
      p[m].im = imagScale.im * x[m];
    }
  }
}

void site_model_init(SiteModel* s) {
  emxInit_real_T(&s->z, 2);
  emxInit_real_T(&s->U, 2);
  emxInit_creal_T(&s->phi, 2);
  emxInit_creal_T(&s->Q, 2);
}

void site_model_free(SiteModel* s) {
  emxFree_creal_T(&s->Q);
  emxFree_creal_T(&s->phi);
  emxFree_real_T(&s->U);
  emxFree_real_T(&s->z);
}

void site_model_building(char exposureCategory, double windSpeed, double width,
                         emxArray_real_T* storyHeights, SiteModel* s) {
  story_heights_to_metres(storyHeights);
  s->w = width * 0.0254;
  const double V = windSpeed * 0.44704;
  floor_elevations(storyHeights, s->z);
  const ExposureConstants exposure = exposure_constants(exposureCategory);
  const double vb = V * exposure.b;
  mean_wind_speeds(s->z, exposure.alpha, vb, s->U);
  const double lambda = log_term(exposure.z0);
  s->K = spectral_scale(vb, lambda);
}

void site_model_stage(char exposureCategory, double windSpeed, double width,
                      emxArray_real_T* storyHeights, double seed, emxArray_real_T* velocity,
                      SiteModel* s) {
  site_model_building(exposureCategory, windSpeed, width, storyHeights, s);
  const int n = storyHeights->size[1];
  zeros_real_2d(velocity, kNumSteps, n);
  // phi needs its full size before the draws, which write through its data pointer and do not
  // resize it.
  zeros_complex_2d(s->phi, kNumFrequencies, n);
  zeros_complex_2d(s->Q, kNumFrequencies, n);
  random_amplitudes(seed, n, s->phi);
}
