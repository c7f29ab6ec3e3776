/*
 * Checks the scalar and array math routines against tables of expected results, comparing bit
 * patterns where the sign of a zero or the exact NaN matters. The fixture sets the runtime's
 * infinities and NaN before each test. The complex and scalar root and log routines overwrite
 * their argument, so those tests work on a copy of the table entry. Array tests build inputs with
 * row, let the routine size and fill an array from emptyOutput, and free both themselves.
 */
#include "math_routines.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "rt_nonfinite.h"
#include "test_bits.h"

namespace {

// Expected values come from the standard library, not from the runtime's own rtInf and rtNaN, so a
// wrong global cannot agree with itself.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class MathRoutines : public testing::Test {
 protected:
  void SetUp() override {
    rt_InitInfAndNaN(8);
  }
};

// Makes a 1 x n array that the caller must release with emxFree_real_T. With a single row, the
// linear index k is also the column index.
emxArray_real_T* row(std::initializer_list<double> values) {
  emxArray_real_T* a = emxCreate_real_T(1, static_cast<int>(values.size()));
  int k = 0;
  for (double v : values) {
    a->data[k++] = v;
  }
  return a;
}

// Fixes only the number of dimensions; the routine under test sets the sizes. The caller frees the
// result.
emxArray_real_T* emptyOutput(int numDimensions) {
  emxArray_real_T* a;
  emxInit_real_T(&a, numDimensions);
  return a;
}

TEST_F(MathRoutines, HypotTable) {
  EXPECT_EQ(rt_hypotd_snf(3.0, 4.0), 5.0);
  EXPECT_EQ(rt_hypotd_snf(-4.0, 3.0), 5.0);
  EXPECT_EQ(rt_hypotd_snf(1.0, 1.0), 1.4142135623730951);
  // Zero bits mean +0.0 exactly; comparing doubles would also accept -0.0.
  EXPECT_EQ(bitsOf(rt_hypotd_snf(0.0, -0.0)), 0u);
  // A NaN wins over an infinity here, unlike C's hypot, which returns infinity for this pair.
  EXPECT_TRUE(std::isnan(rt_hypotd_snf(kInf, kNaN)));
  EXPECT_TRUE(std::isnan(rt_hypotd_snf(kNaN, 1.0)));
  EXPECT_TRUE(std::isnan(rt_hypotd_snf(1.0, kNaN)));
  // Squaring 1e300 directly would give 1e600, far beyond the double range, so this passes only if
  // the operands are scaled first.
  const double big = rt_hypotd_snf(1e300, 1e300);
  EXPECT_TRUE(std::isfinite(big));
  EXPECT_EQ(big, 1e300 * 1.4142135623730951);
  // The opposite danger: 1e-300 squared underflows to zero, which would lose the result.
  EXPECT_EQ(rt_hypotd_snf(1e-300, 0.0), 1e-300);
}

TEST_F(MathRoutines, PowerSpecialValues) {
  struct Case {
    double base;
    double exponent;
    double expected;
  };
  const Case cases[] = {
      {2.0, kInf, kInf}, {2.0, -kInf, 0.0}, {0.5, kInf, 0.0},   {0.5, -kInf, kInf},
      {-1.0, kInf, 1.0}, {1.0, -kInf, 1.0}, {-3.0, -kInf, 0.0}, {7.5, 0.0, 1.0},
      {-7.5, -0.0, 1.0}, {kInf, 0.0, 1.0},  {-2.0, 3.0, -8.0},  {0.0, -1.0, kInf},
      {4.0, -1.0, 0.25}, {-5.0, 1.0, -5.0}, {9.0, 0.5, 3.0},
  };
  for (const Case& c : cases) {
    // Comparing bits also rejects -0.0 where the table has 0.0, as for -3 ^ -inf.
    EXPECT_EQ(bitsOf(rt_powd_snf(c.base, c.exponent)), bitsOf(c.expected))
        << c.base << " ^ " << c.exponent;
  }
  // Every NaN result is the process's own NaN, sign bit set.
  const double nanCases[][2] = {{kNaN, 0.0}, {1.0, kNaN}, {-4.0, 0.5}, {-8.0, 1.6666666666666667}};
  // The first two pairs depart from C's pow, which returns 1 for NaN ^ 0 and for 1 ^ NaN. The
  // other two have a negative base with a fractional exponent.
  for (const auto& c : nanCases) {
    EXPECT_EQ(bitsOf(rt_powd_snf(c[0], c[1])), 0xFFF8000000000000u) << c[0] << " ^ " << c[1];
  }
}

TEST_F(MathRoutines, PowerOfTwoIsTheSquare) {
  // The values reach the edges of the product: 1e200 squared overflows to infinity, 1e-200 and
  // 4.9e-324 squared underflow to zero, and -inf squared is +inf.
  for (double x : {0.1, -0.1, 3.0, 1e-200, 1e200, -kInf, 1.0000000000000002, 4.9e-324}) {
    EXPECT_EQ(bitsOf(rt_powd_snf(x, 2.0)), bitsOf(x * x)) << x;
  }
}

TEST_F(MathRoutines, ComplexSqrtOfNonPositiveParts) {
  struct Case {
    double re, im, rootRe, rootIm;
  };
  // For -3 - 4i the modulus is 5, so the root is sqrt((5 - 3) / 2) = 1 and -sqrt((5 + 3) / 2) =
  // -2. The imaginary part of the root takes the sign of the argument's, except that -0 - 0i gives
  // positive zeros.
  const Case cases[] = {
      {-0.5, 0.0, 0.0, 0.7071067811865476},
      {-4.0, 0.0, 0.0, 2.0},
      {0.0, 0.0, 0.0, 0.0},
      {-0.0, -0.0, 0.0, 0.0},
      {0.0, -8.0, 2.0, -2.0},
      {-3.0, -4.0, 1.0, -2.0},
  };
  for (const Case& c : cases) {
    creal_T x{c.re, c.im};
    d_sqrt(&x);
    EXPECT_EQ(bitsOf(x.re), bitsOf(c.rootRe)) << c.re << " " << c.im;
    EXPECT_EQ(bitsOf(x.im), bitsOf(c.rootIm)) << c.re << " " << c.im;
  }
}

// Parts near the largest double take the halved path instead of overflowing.
TEST_F(MathRoutines, ComplexSqrtOfHugeArgument) {
  // The modulus, about 1.41e308, still fits in a double, but adding 1e308 to it gives about
  // 2.41e308, which does not.
  creal_T x{-1e308, -1e308};
  d_sqrt(&x);
  // Principal root: re = sqrt((|x| - 1e308) / 2), im = -sqrt((|x| + 1e308) / 2).
  const long double modulus = std::sqrt(2.0L) * 1e308L;
  const double re = static_cast<double>(std::sqrt((modulus - 1e308L) / 2.0L));
  // The sum inside needs a long double with a wider exponent range than double.
  const double im = static_cast<double>(-std::sqrt((modulus + 1e308L) / 2.0L));
  EXPECT_NEAR(x.re, re, 1e-15 * re);
  // The expected part is negative, so the minus sign makes the tolerance positive.
  EXPECT_NEAR(x.im, im, -1e-15 * im);
}

// Outside the simulator's use the root is still the principal one.
TEST_F(MathRoutines, ComplexSqrtWithPositivePart) {
  struct Case {
    double re, im, rootRe, rootIm;
  };
  const Case cases[] = {
      {4.0, 0.0, 2.0, 0.0},   {0.0, 8.0, 2.0, 2.0},  {3.0, 4.0, 2.0, 1.0},
      {3.0, -4.0, 2.0, -1.0}, {-3.0, 4.0, 1.0, 2.0},
  };
  for (const Case& c : cases) {
    creal_T x{c.re, c.im};
    d_sqrt(&x);
    // Plain equality suffices here and leaves the sign of a zero unchecked.
    EXPECT_EQ(x.re, c.rootRe) << c.re << " " << c.im;
    EXPECT_EQ(x.im, c.rootIm) << c.re << " " << c.im;
  }
}

TEST_F(MathRoutines, FloorDivisionTable) {
  struct Case {
    int32_t n, d, q;
  };
  // Quotients round toward minus infinity: -7 / 2 is -3.5 and gives -4, where C's division gives
  // -3. A zero divisor saturates by the sign of the numerator, with 0 / 0 going to the maximum.
  // The minimum divided by -1 would be 2147483648, which does not fit, and the expected result is
  // the minimum again.
  const Case cases[] = {
      {7, 2, 3},
      {-7, 2, -4},
      {7, -2, -4},
      {-7, -2, 3},
      {6, -2, -3},
      {0, -5, 0},
      {5, 0, 2147483647},
      {0, 0, 2147483647},
      {-5, 0, -2147483647 - 1},
      {-2147483647 - 1, 1, -2147483647 - 1},
      {-2147483647 - 1, -1, -2147483647 - 1},
      {-2147483647 - 1, 3, -715827883},
      {2147483647, -2, -1073741824},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(div_s32_floor(c.n, c.d), c.q) << c.n << " / " << c.d;
  }
}

// The results IEEE arithmetic fixes for log and sqrt, the sign of a zero
// included; a NaN's sign and payload are the platform's, so only NaN-ness is
// checked there.
TEST_F(MathRoutines, LogAndSqrtOfSpecialValues) {
  struct Case {
    const char* name;
    void (*routine)(double*);
    double x;
    double expected;
  };
  // The negative double closest to zero. Treating it as -0.0 would give -inf for log and -0.0 for
  // sqrt instead of NaN.
  const double smallestNegative = -4.9406564584124654e-324;
  const Case cases[] = {
      {"log", c_log, -0.0, -kInf},
      {"log", c_log, 0.0, -kInf},
      {"log", c_log, 1.0, 0.0},
      {"log", c_log, -1.0, kNaN},
      {"log", c_log, smallestNegative, kNaN},
      {"log", c_log, kInf, kInf},
      {"log", c_log, -kInf, kNaN},
      {"log", c_log, kNaN, kNaN},
      {"sqrt", c_sqrt, -0.0, -0.0},
      {"sqrt", c_sqrt, 0.0, 0.0},
      {"sqrt", c_sqrt, 4.0, 2.0},
      {"sqrt", c_sqrt, 2.0, 1.4142135623730951},  // correctly rounded
      {"sqrt", c_sqrt, -1.0, kNaN},
      {"sqrt", c_sqrt, smallestNegative, kNaN},
      {"sqrt", c_sqrt, kInf, kInf},
      {"sqrt", c_sqrt, -kInf, kNaN},
      {"sqrt", c_sqrt, kNaN, kNaN},
  };
  for (const Case& c : cases) {
    double x = c.x;
    c.routine(&x);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(x)) << c.name << "(" << c.x << ")";
    } else {
      EXPECT_EQ(bitsOf(c.expected), bitsOf(x)) << c.name << "(" << c.x << ")";
    }
  }
}

TEST_F(MathRoutines, ElementwiseRows) {
  emxArray_real_T* x = row({1.0, 25.0, -3.0});
  emxArray_real_T* y = row({4.0, 5.0, 0.0});
  emxArray_real_T* z = emptyOutput(2);

  // With no second operand, rdivide divides by ten: 25 becomes 2.5.
  rdivide(x, z);
  // ASSERT ends the test before elements are read from an array of the wrong size.
  ASSERT_EQ(z->size[0], 1);
  ASSERT_EQ(z->size[1], 3);
  EXPECT_EQ(z->data[0], 0.1);
  EXPECT_EQ(z->data[1], 2.5);
  EXPECT_EQ(z->data[2], -0.3);

  // Divides element by element into the same z; -3 / 0 follows IEEE rules and gives -inf.
  b_rdivide(x, y, z);
  EXPECT_EQ(z->data[0], 0.25);
  EXPECT_EQ(z->data[1], 5.0);
  EXPECT_EQ(z->data[2], -kInf);

  power(y, 0.5, z);
  ASSERT_EQ(z->size[1], 3);
  EXPECT_EQ(z->data[0], 2.0);
  EXPECT_EQ(z->data[1], std::sqrt(5.0));
  EXPECT_EQ(z->data[2], 0.0);

  // b_power takes no exponent; the expected values fix it at 1.6666666666666667. The negative
  // element therefore yields the runtime's NaN.
  b_power(x, z);
  EXPECT_EQ(z->data[0], 1.0);
  EXPECT_EQ(z->data[1], std::pow(25.0, 1.6666666666666667));
  EXPECT_EQ(bitsOf(z->data[2]), 0xFFF8000000000000u);

  emxFree_real_T(&x);
  emxFree_real_T(&y);
  emxFree_real_T(&z);
}

TEST_F(MathRoutines, DiagonalMatrices) {
  emxArray_real_T* v = row({1.0, 2.0, 3.0});
  emxArray_real_T* d = emptyOutput(2);
  // Stale contents must be cleared off the diagonal.
  d->size[0] = 3;
  // Both sizes are set before the capacity call, which learns the needed element count from them.
  d->size[1] = 3;
  emxEnsureCapacity_real_T(d, 0);
  for (int k = 0; k < 9; k++) {
    d->data[k] = 9.0;
  }
  // The matrix is symmetric, so this list reads the same by rows or by columns.
  const double expected[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};

  diag(v, d);
  ASSERT_EQ(d->size[0], 3);
  ASSERT_EQ(d->size[1], 3);
  for (int k = 0; k < 9; k++) {
    EXPECT_EQ(d->data[k], expected[k]) << k;
  }

  // c_diag is given a one-dimensional vector where diag got a 1 x 3 row. The array wraps this
  // local buffer, which must outlive it.
  double column[3] = {1.0, 2.0, 3.0};
  const int extent = 3;
  emxArray_real_T* c = emxCreateWrapperND_real_T(column, 1, &extent);
  emxArray_real_T* e = emptyOutput(2);
  c_diag(c, e);
  ASSERT_EQ(e->size[0], 3);
  ASSERT_EQ(e->size[1], 3);
  for (int k = 0; k < 9; k++) {
    EXPECT_EQ(e->data[k], expected[k]) << k;
  }

  emxFree_real_T(&v);
  emxFree_real_T(&d);
  emxFree_real_T(&c);
  emxFree_real_T(&e);
}

TEST_F(MathRoutines, DiagonalOfMatrix) {
  // The length is the smaller of rows and cols; first and second count only as far as the length
  // reaches.
  struct Case {
    int rows, cols;
    int length;
    double first, second;
  };
  // Elements are numbered 1, 2, ... in storage order.
  const Case cases[] = {
      {1, 1, 1, 1.0, 0.0},
      {3, 0, 0, 0.0, 0.0},
      {2, 3, 2, 1.0, 4.0},
      {3, 2, 2, 1.0, 5.0},
  };
  for (const Case& c : cases) {
    emxArray_real_T* a = emxCreate_real_T(c.rows, c.cols);
    for (int k = 0; k < c.rows * c.cols; k++) {
      a->data[k] = k + 1.0;
    }
    emxArray_real_T* d = emptyOutput(1);
    // Storage runs down the columns, so diagonal elements lie rows + 1 apart: in the 2 x 3 matrix
    // they are at offsets 0 and 3, holding 1 and 4.
    b_diag(a, d);
    ASSERT_EQ(d->size[0], c.length) << c.rows << "x" << c.cols;
    if (c.length > 0) {
      EXPECT_EQ(d->data[0], c.first);
    }
    if (c.length > 1) {
      EXPECT_EQ(d->data[1], c.second);
    }
    emxFree_real_T(&a);
    emxFree_real_T(&d);
  }
}

}  // namespace
