// Time-series synthesis: one inverse DFT of length 6000 per floor turns the
// Fourier coefficients into velocity series, which give the floor forces.
#pragma once

#include "emx_array.h"

// velocity (already 6000 x n) from Q (3000 x n): column k is the real part
// of the inverse DFT of the Hermitian spectrum built from column k of Q,
// with the 5 Hz coefficient replaced by its modulus. Prepares the transform
// tables only when there is a floor.
void synthesize_velocity(const emxArray_creal_T* Q, emxArray_real_T* velocity);

// forces sized 6000 x n: forces[a, k] = (((1.226 U_k) v[a, k]) Cd) h_k) w, in
// newtons, with h the story heights in metres and w the width in metres.
void floor_forces(const emxArray_real_T* velocity, const emxArray_real_T* U,
                  const emxArray_real_T* h, double dragCoefficient, double w,
                  emxArray_real_T* forces);
