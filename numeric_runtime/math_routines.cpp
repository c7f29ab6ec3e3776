/*
 * Fills caller-owned arrays by elementwise division, powers and diagonal building or extraction,
 * and supplies the scalar functions behind them. The array routines set the output's sizes, have
 * its storage grown to match, and only then write elements; inputs are not checked for matching
 * shapes. Powers go through a scalar routine that settles special cases before calling the
 * library. The complex root relies on a scaled hypotenuse, so large parts do not overflow midway.
 * No state is kept between calls.
 */
#include "math_routines.h"

#include <cmath>

#include "rt_nonfinite.h"

namespace {

// Resizes an output row to 1 x n as callers of the array routines expect.
void resizeRow(emxArray_real_T* y, int32_t n) {
  // The old element count must be taken before the sizes are overwritten, because the capacity
  // call needs it.
  const int oldNumel = emxNumel(y->size, y->numDimensions);
  y->size[0] = 1;
  y->size[1] = n;
  emxEnsureCapacity_real_T(y, oldNumel);
}

// An n x n zero matrix carrying v on its diagonal.
void diagonalMatrix(const double* v, int32_t n, emxArray_real_T* d) {
  const int oldNumel = emxNumel(d->size, d->numDimensions);
  d->size[0] = n;
  d->size[1] = n;
  emxEnsureCapacity_real_T(d, oldNumel);
  const int32_t numel = n * n;
  for (int32_t k = 0; k < numel; k++) {
    d->data[k] = 0.0;
  }
  for (int32_t k = 0; k < n; k++) {
    // A step of n + 1 walks the diagonal: n = 3 writes elements 0, 4 and 8.
    d->data[k * (n + 1)] = v[k];
  }
}

// sqrt((|x| + |xr|) / 2), the magnitude of the root's larger part, with both
// magnitudes halved first when |x| could overflow.
double largerRootPart(double a, double b) {
  if (a > 4.4942328371557893e307 || b > 4.4942328371557893e307) {
    a *= 0.5;
    b *= 0.5;
    const double h = rt_hypotd_snf(a, b);
    // With both halved, the root becomes sqrt(h + a), factored so that the sum is never formed.
    // For 8e307 and 6e307, h is 5e307 and the result is sqrt(5e307) * sqrt(1.8). When h equals a,
    // including both infinite, the quotient is skipped, which avoids infinity over infinity.
    if (h > a) {
      return std::sqrt(h) * std::sqrt(a / h + 1.0);
    }
    return std::sqrt(h) * 1.4142135623730951;
  }
  return std::sqrt((rt_hypotd_snf(a, b) + a) * 0.5);
}

}  // namespace

// x must be a single row: z gets only x's column count, while the loop covers all of x.
void rdivide(const emxArray_real_T* x, emxArray_real_T* z) {
  resizeRow(z, x->size[1]);
  const int32_t numel = x->size[0] * x->size[1];
  for (int32_t k = 0; k < numel; k++) {
    z->data[k] = x->data[k] / 10.0;
  }
}

// y needs at least as many elements as x; a zero divisor yields an infinity or NaN.
void b_rdivide(const emxArray_real_T* x, const emxArray_real_T* y, emxArray_real_T* z) {
  resizeRow(z, x->size[1]);
  const int32_t numel = x->size[0] * x->size[1];
  for (int32_t k = 0; k < numel; k++) {
    z->data[k] = x->data[k] / y->data[k];
  }
}

void power(const emxArray_real_T* a, double b, emxArray_real_T* y) {
  resizeRow(y, a->size[1]);
  const int32_t numel = y->size[1];
  for (int32_t k = 0; k < numel; k++) {
    y->data[k] = rt_powd_snf(a->data[k], b);
  }
}

void b_power(const emxArray_real_T* a, emxArray_real_T* y) {
  power(a, 1.6666666666666667, y);
}

// Takes the length from the column count, so v is a row; c_diag is the counterpart for a column.
void diag(const emxArray_real_T* v, emxArray_real_T* d) {
  diagonalMatrix(v->data, v->size[1], d);
}

void c_diag(const emxArray_real_T* v, emxArray_real_T* d) {
  diagonalMatrix(v->data, v->size[0], d);
}

void b_diag(const emxArray_real_T* v, emxArray_real_T* d) {
  const int32_t m = v->size[0];
  const int32_t n = v->size[1];
  int32_t length;
  if (m == 1 && n == 1) {
    length = 1;
  } else if (n <= 0) {
    length = 0;
  } else {
    length = m < n ? m : n;
  }
  const int oldNumel = emxNumel(d->size, d->numDimensions);
  d->size[0] = length;
  emxEnsureCapacity_real_T1(d, oldNumel);
  for (int32_t k = 0; k < length; k++) {
    // Column-major storage puts the diagonal m + 1 apart: a 2 x 3 input yields elements 0 and 3.
    d->data[k] = v->data[k * (m + 1)];
  }
}

void c_log(double* x) {
  *x = std::log(*x);
}

void c_sqrt(double* x) {
  *x = std::sqrt(*x);
}

// Scaling by the larger magnitude keeps the squares from overflowing.
double rt_hypotd_snf(double u0, double u1) {
  double a = std::fabs(u0);
  double b = std::fabs(u1);
  if (a < b) {
    a /= b;
    return b * std::sqrt(a * a + 1.0);
  }
  if (a > b) {
    b /= a;
    return a * std::sqrt(b * b + 1.0);
  }
  // Reached for equal magnitudes or a NaN. Two zeros or two infinities thus avoid a division that
  // would give NaN, and a NaN in a passes through the product below.
  if (rtIsNaN(b)) {
    return b;
  }
  return a * 1.4142135623730951;
}

double rt_powd_snf(double u0, double u1) {
  // Tested first, so a NaN operand wins even where std::pow would return 1, as for exponent 0.
  if (rtIsNaN(u0) || rtIsNaN(u1)) {
    return rtNaN;
  }
  if (rtIsInf(u1)) {
    const double magnitude = std::fabs(u0);
    if (magnitude == 1.0) {
      return 1.0;
    }
    if (magnitude > 1.0) {
      return u1 > 0.0 ? rtInf : 0.0;
    }
    return u1 > 0.0 ? 0.0 : rtInf;
  }
  const double exponentMagnitude = std::fabs(u1);
  if (exponentMagnitude == 0.0) {
    return 1.0;
  }
  if (exponentMagnitude == 1.0) {
    return u1 > 0.0 ? u0 : 1.0 / u0;
  }
  if (u1 == 2.0) {
    return u0 * u0;
  }
  if (u1 == 0.5 && u0 >= 0.0) {
    return std::sqrt(u0);
  }
  // Only a fractional exponent exceeds its floor: -8 to the power 0.5 is NaN, while -8 cubed goes
  // on to std::pow.
  if (u0 < 0.0 && u1 > std::floor(u1)) {
    return rtNaN;
  }
  return std::pow(u0, u1);
}

// The principal root everywhere. The simulator only passes arguments with no
// positive part; the branches for a positive part complete the function.
void d_sqrt(creal_T* x) {
  const double xr = x->re;
  const double xi = x->im;
  if (xi == 0.0) {
    if (xr < 0.0) {
      x->re = 0.0;
      x->im = std::sqrt(-xr);
    } else if (xr == 0.0) {
      x->re = 0.0;
      x->im = 0.0;
    } else {
      x->re = std::sqrt(xr);
      x->im = 0.0;
    }
  } else if (xr == 0.0) {
    if (xi < 0.0) {
      const double y = std::sqrt(-xi / 2.0);
      x->re = y;
      x->im = -y;
    } else {
      const double y = std::sqrt(xi / 2.0);
      x->re = y;
      x->im = y;
    }
  } else {
    // y is the larger part and the other is xi / (2y), signed to keep the real part non-negative.
    // For -3 - 4i, y = sqrt((5 + 3) / 2) = 2, giving 1 - 2i.
    const double y = largerRootPart(std::fabs(xr), std::fabs(xi));
    if (xr > 0.0) {
      x->re = y;
      x->im = (xi / y) * 0.5;
    } else if (xi < 0.0) {
      x->re = (xi / -y) * 0.5;
      x->im = -y;
    } else {
      x->re = (xi / y) * 0.5;
      x->im = y;
    }
  }
}

int32_t div_s32_floor(int32_t numerator, int32_t denominator) {
  if (denominator == 0) {
    return numerator >= 0 ? 2147483647 : -2147483647 - 1;
  }
  // Magnitudes in unsigned arithmetic: |-2^31| does not fit a signed 32-bit.
  const uint32_t n =
      numerator < 0 ? 0u - static_cast<uint32_t>(numerator) : static_cast<uint32_t>(numerator);
  const uint32_t d = denominator < 0 ? 0u - static_cast<uint32_t>(denominator)
                                     : static_cast<uint32_t>(denominator);
  uint32_t q = n / d;
  if ((numerator < 0) != (denominator < 0)) {
    // The unsigned quotient truncates, so a remainder under differing signs moves it one further
    // from zero: -7 / 2 gives 3, then 4, returned as -4.
    if (n - q * d > 0) {
      q++;
    }
    return static_cast<int32_t>(0u - q);
  }
  return static_cast<int32_t>(q);
}
