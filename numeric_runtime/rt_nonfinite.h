// Non-finite constants, zero until rt_InitInfAndNaN has run. Each thread
// has its own: rt_InitInfAndNaN sets the calling thread's, so a simulation
// initialises them in the thread that runs it. Addressed as the transform's
// tables are (fft.h).
#pragma once

#include <cstddef>

extern thread_local double rtInf __attribute__((tls_model("global-dynamic")));
extern thread_local double rtMinusInf __attribute__((tls_model("global-dynamic")));
extern thread_local double rtNaN __attribute__((tls_model("global-dynamic")));
extern thread_local float rtInfF __attribute__((tls_model("global-dynamic")));
extern thread_local float rtMinusInfF __attribute__((tls_model("global-dynamic")));
extern thread_local float rtNaNF __attribute__((tls_model("global-dynamic")));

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
