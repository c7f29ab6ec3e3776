#include "work_arrays.h"

void resize_real_2d(emxArray_real_T* a, int rows, int cols)
{
  const int oldNumel = emxNumel(a->size, a->numDimensions);
  a->size[0] = rows;
  a->size[1] = cols;
  emxEnsureCapacity_real_T(a, oldNumel);
}

void zeros_real_2d(emxArray_real_T* a, int rows, int cols)
{
  resize_real_2d(a, rows, cols);
  const int numel = rows * cols;
  for (int k = 0; k < numel; k++) {
    a->data[k] = 0.0;
  }
}

void zeros_complex_2d(emxArray_creal_T* a, int rows, int cols)
{
  const int oldNumel = emxNumel(a->size, a->numDimensions);
  a->size[0] = rows;
  a->size[1] = cols;
  emxEnsureCapacity_creal_T(a, oldNumel);
  const int numel = rows * cols;
  for (int k = 0; k < numel; k++) {
    a->data[k].re = 0.0;
    a->data[k].im = 0.0;
  }
}
