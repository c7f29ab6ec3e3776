// Elementwise array routines and careful scalar kernels.
#pragma once

#include <cstdint>

#include "emx_array.h"

// Array routines that write into an emxArray passed last, beside scalar kernels. c_log, c_sqrt and
// d_sqrt return nothing, so their result can only come back through the pointer they are given.
void rdivide(const emxArray_real_T* x, emxArray_real_T* z);
void b_rdivide(const emxArray_real_T* x, const emxArray_real_T* y, emxArray_real_T* z);
void power(const emxArray_real_T* a, double b, emxArray_real_T* y);
void b_power(const emxArray_real_T* a, emxArray_real_T* y);
void diag(const emxArray_real_T* v, emxArray_real_T* d);
void b_diag(const emxArray_real_T* v, emxArray_real_T* d);
void c_diag(const emxArray_real_T* v, emxArray_real_T* d);

void c_log(double* x);
void c_sqrt(double* x);
void d_sqrt(creal_T* x);
double rt_hypotd_snf(double u0, double u1);
double rt_powd_snf(double u0, double u1);
int32_t div_s32_floor(int32_t numerator, int32_t denominator);
