// Time-series synthesis: one inverse DFT of length 6000 per floor turns the
// Fourier coefficients into velocity series, which give the floor forces.
#pragma once

#include "emx_array.h"
#include "real_synthesis.h"

// The exact synthesis is the one windsim_qz1_main runs; the fast one, for
// studies, agrees with it to about 1e-15 of the largest sample of a series.
enum class Synthesis { exact, fast };

// velocity (already 6000 x n) from Q (3000 x n): column k is the real part
// of the inverse DFT of the Hermitian spectrum built from column k of Q,
// with the 5 Hz coefficient replaced by its modulus. Prepares the transform
// tables only when there is a floor.
void synthesize_velocity(const emxArray_creal_T* Q, emxArray_real_T* velocity);
// The same series from transform's real inverse DFT in place of the
// Bluestein transform; touches no storage shared between threads.
void synthesize_velocity_fast(const emxArray_creal_T* Q, emxArray_real_T* velocity,
                              RealSynthesis* transform);

// forces sized 6000 x n: forces[a, k] = (((1.226 U_k) v[a, k]) Cd) h_k) w, in
// newtons, with h the story heights in metres and w the width in metres.
void floor_forces(const emxArray_real_T* velocity, const emxArray_real_T* U,
                  const emxArray_real_T* h, double dragCoefficient, double w,
                  emxArray_real_T* forces);
