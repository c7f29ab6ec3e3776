// Stochastic along-wind velocity and floor forces of a building.
#pragma once

#include "emx_array.h"
#include "stop_check.h"

void windsim_qz1_main_initialize();
void windsim_qz1_main_terminate();

// storyHeights: 1 x n row in inches, lowest story first; holds metres on
// return. velocity and forces become 6000 x n (rows are time steps, one
// column per floor), in m/s and newtons; *dT receives the time step.
void windsim_qz1_main(char exposureCategory, double windSpeed, double dragCoefficient, double width,
                      emxArray_real_T* storyHeights, double seed, emxArray_real_T* velocity,
                      emxArray_real_T* forces, double* dT);

// Thrown by windsim_qz1_main, with every array it made freed and velocity
// and forces left as they are, when the stop check said so.
struct WindsimStopped {};

// The question windsim_qz1_main asks before and between its costly stages
// (none unless a caller sets one: Ventrix sets none). Each thread has its
// own, like the simulator's tables and random stream: it applies to the
// simulations of the thread that set it.
void windsim_set_stop_check(const StopCheck& check);
