#include "work_arrays.h"

#include <gtest/gtest.h>

namespace {

// Fresh storage is left as the allocator zero-filled it; what a resize kept
// from before, and storage reused without growing, must still be cleared.
TEST(WorkArraysTest, EveryElementIsZeroWhateverTheStorageHeld) {
  struct Case {
    const char* what;
    int rows;
    int cols;
  };
  const Case cases[] = {
      {"reused without growing", 6000, 2},
      {"grown, earlier elements kept", 6000, 5},
      {"shrunk", 3000, 1},
  };
  for (const Case& c : cases) {
    emxArray_real_T* real;
    emxArray_creal_T* complex;
    emxInit_real_T(&real, 2);
    emxInit_creal_T(&complex, 2);
    resize_real_2d(real, 6000, 3);
    zeros_complex_2d(complex, 6000, 3);
    for (int k = 0; k < 6000 * 3; k++) {
      real->data[k] = -1.5;
      complex->data[k] = creal_T{2.5, -3.0};
    }
    zeros_real_2d(real, c.rows, c.cols);
    zeros_complex_2d(complex, c.rows, c.cols);
    int dirty = 0;
    for (int k = 0; k < c.rows * c.cols; k++) {
      dirty += real->data[k] != 0.0 || complex->data[k].re != 0.0 || complex->data[k].im != 0.0;
    }
    EXPECT_EQ(dirty, 0) << c.what;
    EXPECT_EQ(real->size[0], c.rows);
    EXPECT_EQ(complex->size[1], c.cols);
    emxFree_creal_T(&complex);
    emxFree_real_T(&real);
  }
}

}  // namespace
