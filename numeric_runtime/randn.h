// Seeded standard normal variates: Park-Miller uniforms, polar method.
#pragma once

#include <cstdint>

#include "emx_array.h"

// Reseeds the generator state of the calling thread.
void randn(double seed);
// The calling thread's generator state, for tests of the reseeding.
uint32_t randn_state();
// The rows of b_randn's draws: one per frequency of the wind simulator,
// whose site model takes its frequency count from here.
constexpr int kRandnRows = 3000;

// Resizes r to kRandnRows x trunc(ncols) and fills it in storage order.
void b_randn(double ncols, emxArray_real_T* r);
// One normal variate from the state word *s, which it advances.
double eml_rand_mcg16807(uint32_t* s);
