#include "work_arrays.h"

#include <algorithm>

namespace {

// Storage that grew is zero-filled past the elements it kept, so only those
// kept elements, or all of them when the old storage was reused, can hold
// anything else. Going over fresh storage again would double the memory
// traffic of the largest arrays of a simulation.
template <typename Array, typename Element>
void zeros_2d(Array* a, int rows, int cols, void (*ensureCapacity)(Array*, int), Element zero) {
  const int oldNumel = emxNumel(a->size, a->numDimensions);
  const Element* before = a->data;
  a->size[0] = rows;
  a->size[1] = cols;
  ensureCapacity(a, oldNumel);
  const int numel = rows * cols;
  const int kept = a->data == before ? numel : std::min(std::max(oldNumel, 0), numel);
  for (int k = 0; k < kept; k++) {
    a->data[k] = zero;
  }
}

}  // namespace

void resize_real_2d(emxArray_real_T* a, int rows, int cols) {
  const int oldNumel = emxNumel(a->size, a->numDimensions);
  a->size[0] = rows;
  a->size[1] = cols;
  emxEnsureCapacity_real_T(a, oldNumel);
}

void zeros_real_2d(emxArray_real_T* a, int rows, int cols) {
  zeros_2d(a, rows, cols, emxEnsureCapacity_real_T, 0.0);
}

void zeros_complex_2d(emxArray_creal_T* a, int rows, int cols) {
  zeros_2d(a, rows, cols, emxEnsureCapacity_creal_T, creal_T{0.0, 0.0});
}
