#include "windsim.h"

#include "cross_spectral.h"
#include "rt_nonfinite.h"
#include "site_model.h"
#include "synthesis.h"
#include "work_arrays.h"

void windsim_qz1_main_initialize() {
  rt_InitInfAndNaN(8U);
}

void windsim_qz1_main_terminate() {}

void windsim_qz1_main(char exposureCategory, double windSpeed, double dragCoefficient, double width,
                      emxArray_real_T* storyHeights, double seed, emxArray_real_T* velocity,
                      emxArray_real_T* forces, double* dT) {
  // Site model and random amplitudes.
  story_heights_to_metres(storyHeights);
  const int n = storyHeights->size[1];
  const double w = width * 0.0254;
  const double V = windSpeed * 0.44704;
  emxArray_real_T* z;
  emxInit_real_T(&z, 2);
  floor_elevations(storyHeights, z);
  const ExposureConstants exposure = exposure_constants(exposureCategory);

  zeros_real_2d(velocity, kNumSteps, n);
  emxArray_creal_T* phi;
  emxArray_creal_T* Q;
  emxInit_creal_T(&phi, 2);
  emxInit_creal_T(&Q, 2);
  zeros_complex_2d(phi, kNumFrequencies, n);
  zeros_complex_2d(Q, kNumFrequencies, n);

  const double vb = V * exposure.b;
  emxArray_real_T* U;
  emxInit_real_T(&U, 2);
  mean_wind_speeds(z, exposure.alpha, vb, U);
  const double lambda = log_term(exposure.z0);
  random_amplitudes(seed, n, phi);
  const double K = spectral_scale(vb, lambda);

  cross_spectral_stage(z, U, K, phi, Q);
  emxFree_creal_T(&phi);
  emxFree_real_T(&z);

  synthesize_velocity(Q, velocity);
  emxFree_creal_T(&Q);
  floor_forces(velocity, U, storyHeights, dragCoefficient, w, forces);
  emxFree_real_T(&U);
  *dT = 0.1;
}
