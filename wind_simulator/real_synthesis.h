// The inverse DFT of length 6000 of a Hermitian spectrum, computed as a real
// transform: the even and odd samples are packed as one complex series of
// length 3000, which a mixed-radix inverse FFT (radices 4, 2, 3, 5, 5, 5, in
// self-sorting order) makes from the half spectrum. Every twiddle factor is
// taken from a table of correctly rounded cosines, never from the math
// library, and every sum has one fixed order, so the results are the same
// bits on every machine. An object holds its own tables and work buffers:
// objects in different threads may run at once.
#pragma once

#include <vector>

#include "emx_array.h"

class RealSynthesis {
 public:
  RealSynthesis();

  // y[a] = (1/6000) sum_{j=0}^{5999} Y[j] e^{+2 pi i j a / 6000}, a = 0 ... 5999,
  // for the spectrum with Y[6000 - j] = conj(Y[j]): half holds Y[0 ... 3000],
  // and the imaginary parts of Y[0] and Y[3000] are taken as 0.
  void inverse(const creal_T* half, double* y);

 private:
  std::vector<creal_T> twiddles_;  // stage after stage, p - 1 per butterfly
  std::vector<creal_T> packed_;
  std::vector<creal_T> work_;
};
