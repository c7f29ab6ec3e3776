// Non-finite constants, zero until rt_InitInfAndNaN has run. Each thread
// has its own: rt_InitInfAndNaN sets the calling thread's, so a simulation
// initialises them in the thread that runs it.
#pragma once

#include <cstddef>

extern thread_local double rtInf;
extern thread_local double rtMinusInf;
extern thread_local double rtNaN;
extern thread_local float rtInfF;
extern thread_local float rtMinusInfF;
extern thread_local float rtNaNF;

void rt_InitInfAndNaN(size_t realSize);

double rtGetInf();
double rtGetMinusInf();
double rtGetNaN();
float rtGetInfF();
float rtGetMinusInfF();
float rtGetNaNF();

bool rtIsInf(double value);
bool rtIsInfF(float value);
bool rtIsNaN(double value);
bool rtIsNaNF(float value);
