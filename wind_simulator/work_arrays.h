// Sizing of the simulator's two-dimensional working and output arrays.
#pragma once

#include "emx_array.h"

// Sets the extents and grows the storage; elements that were there stay.
void resize_real_2d(emxArray_real_T* a, int rows, int cols);
// The same, then every element set to 0 (or 0 + 0i): storage that did not
// grow still holds whatever an earlier use left in it.
void zeros_real_2d(emxArray_real_T* a, int rows, int cols);
void zeros_complex_2d(emxArray_creal_T* a, int rows, int cols);
