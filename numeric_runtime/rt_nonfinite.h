// Process-wide non-finite constants, zero until rt_InitInfAndNaN has run.
#pragma once

#include <cstddef>

// Infinities and NaNs in two forms, variables filled by one start-up call and getters that build
// the value afresh, with tests for both kinds.
extern double rtInf;
extern double rtMinusInf;
extern double rtNaN;
extern float rtInfF;
extern float rtMinusInfF;
extern float rtNaNF;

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
