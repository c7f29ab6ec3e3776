/*
 * Runs a simulation in four stages over one SiteModel, ending with forces computed from the
 * finished velocity; each thread must call the initialise entry first, as the non-finite constants
 * it sets are per thread.
 */
#include "windsim.h"

#include "cross_spectral.h"
#include "rt_nonfinite.h"
#include "site_model.h"
#include "synthesis.h"

namespace {

// The calling thread's, as the transform tables and the random stream.
thread_local StopCheck stopCheck;

}  // namespace

void windsim_set_stop_check(const StopCheck& check) {
  stopCheck = check;
}

void windsim_qz1_main_initialize() {
  rt_InitInfAndNaN(8U);
}

void windsim_qz1_main_terminate() {}

void windsim_qz1_main(char exposureCategory, double windSpeed, double dragCoefficient, double width,
                      emxArray_real_T* storyHeights, double seed, emxArray_real_T* velocity,
                      emxArray_real_T* forces, double* dT) {
  SiteModel s;
  site_model_init(&s);
  site_model_stage(exposureCategory, windSpeed, width, storyHeights, seed, velocity, &s);

  // A stage that ran to its end is followed by one more question, so a late stop still prevents
  // synthesis.
  if (!cross_spectral_stage(s.z, s.U, s.K, s.phi, s.Q, stopCheck) || stopCheck()) {
    site_model_free(&s);
    throw WindsimStopped{};
  }
  // No later stage reads phi or z, whereas U and w must last until floor_forces.
  emxFree_creal_T(&s.phi);
  emxFree_real_T(&s.z);

  synthesize_velocity(s.Q, velocity);
  emxFree_creal_T(&s.Q);
  floor_forces(velocity, s.U, storyHeights, dragCoefficient, s.w, forces);
  site_model_free(&s);
  *dT = kTimeStep;
}
