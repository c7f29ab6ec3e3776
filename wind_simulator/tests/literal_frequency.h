// One frequency of the cross-spectral stage evaluated the long way, as the
// model is written down: column-major n x n matrices built with the runtime's
// array routines, every loop in its stated order. The production stage must
// reproduce it bit for bit.
#pragma once

#include <vector>

#include "emx_array.h"

struct LiteralFrequency {
  std::vector<creal_T> q;  // 173.20508075688775 * L phi
  int stop;                // column where the factorisation stopped, n if it did not
};

LiteralFrequency literal_frequency(double f, const std::vector<double>& z,
                                   const std::vector<double>& U, double K,
                                   const std::vector<creal_T>& phi);
