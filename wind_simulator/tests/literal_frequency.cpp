/*
 * Computes one frequency's coefficients step by step as a reference for the tests. Auto-spectra go
 * on a diagonal, cross-spectra fill the upper triangle, and the mirrored matrix is factored in
 * place and applied to phi. One matrix M carries the data through, so each step relies on what the
 * last left there. The order of operations fixes the rounding and must not be rearranged.
 */
#include "literal_frequency.h"

#include <cmath>

#include "math_routines.h"

namespace {

// The caller owns the returned array and must free it.
emxArray_real_T* row_of(const std::vector<double>& v) {
  emxArray_real_T* a;
  emxInit_real_T(&a, 2);
  a->size[0] = 1;
  a->size[1] = static_cast<int>(v.size());
  emxEnsureCapacity_real_T(a, 0);
  for (size_t k = 0; k < v.size(); k++) {
    a->data[k] = v[k];
  }
  return a;
}

}  // namespace

LiteralFrequency literal_frequency(double f, const std::vector<double>& zv,
                                   const std::vector<double>& Uv, double K,
                                   const std::vector<creal_T>& phi) {
  const int n = static_cast<int>(zv.size());
  emxArray_real_T* z = row_of(zv);
  emxArray_real_T* U = row_of(Uv);
  // Copied from z only for its size; the values are overwritten before each division.
  emxArray_real_T* numerator = row_of(zv);
  emxArray_real_T* p;
  emxArray_real_T* x;
  emxArray_real_T* d;
  emxArray_real_T* S;
  emxArray_real_T* M;
  emxArray_real_T* diagonal;
  emxArray_real_T* D;
  emxInit_real_T(&p, 2);
  emxInit_real_T(&x, 2);
  emxInit_real_T(&d, 2);
  emxInit_real_T(&S, 2);
  emxInit_real_T(&M, 2);
  emxInit_real_T1(&diagonal, 1);
  emxInit_real_T(&D, 2);

  // 1. Auto-spectra.
  for (int k = 0; k < n; k++) {
    numerator->data[k] = z->data[k] * K;
  }
  b_rdivide(numerator, U, p);
  for (int k = 0; k < n; k++) {
    numerator->data[k] = (50.0 * f) * z->data[k];
  }
  b_rdivide(numerator, U, x);
  for (int k = 0; k < n; k++) {
    x->data[k] = x->data[k] + 1.0;
  }
  b_power(x, d);
  b_rdivide(p, d, S);

  // 2. Diagonal matrix.
  diag(S, M);
  auto at = [n](emxArray_real_T* a, int r, int c) -> double& { return a->data[r + n * c]; };

  // 3. Cross-spectra in the upper triangle.
  for (int j = 0; j < n; j++) {
    for (int i = j + 1; i < n; i++) {
      double g = at(M, i, i) * at(M, j, j);
      c_sqrt(&g);
      // Elevations 4 m apart, speeds 38 and 42 and f = 1 give exp(-40 / 40) = 0.368.
      const double c = std::exp((std::fabs(z->data[j] - z->data[i]) * (f * -10.0)) /
                                ((U->data[i] + U->data[j]) * 0.5));
      // For two floors with equal S and coherence 1, the second pivot is S * (1 - 0.999^2), about
      // 0.002 S, instead of 0.
      at(M, j, i) = (c * g) * 0.999;
    }
  }

  // 4. M + M^T - diag(diag(M)).
  b_diag(M, diagonal);
  c_diag(diagonal, D);
  std::vector<double> sum(static_cast<size_t>(n) * n);
  for (int c = 0; c < n; c++) {
    for (int r = 0; r < n; r++) {
      // Needs its own storage, since writing into M would change entries still to be read as
      // mirrors.
      sum[r + n * c] = at(M, r, c) + at(M, c, r);
    }
  }
  for (int k = 0; k < n * n; k++) {
    M->data[k] = sum[k] - D->data[k];
  }

  // 5. Factorisation in place.
  int stop = n;
  for (int j = 0; j < n; j++) {
    double s = 0.0;
    for (int k = 0; k < j; k++) {
      s = s + at(M, k, j) * at(M, k, j);
    }
    const double pivot = at(M, j, j) - s;
    // Written as a negation so that a NaN pivot stops too.
    if (!(pivot > 0.0)) {
      // The reduced pivot stays without its root, and the rows below keep their unfactored values.
      at(M, j, j) = pivot;
      stop = j;
      break;
    }
    double r = pivot;
    c_sqrt(&r);
    at(M, j, j) = r;
    if (j < n - 1) {
      if (j > 0) {
        for (int c = j + 1; c < n; c++) {
          double t = 0.0;
          for (int k = 0; k < j; k++) {
            t = t + at(M, k, c) * at(M, k, j);
          }
          at(M, j, c) = at(M, j, c) - t;
        }
      }
      // Multiplying by the reciprocal can round differently from dividing by r.
      const double inv = 1.0 / r;
      for (int c = j + 1; c < n; c++) {
        at(M, j, c) = at(M, j, c) * inv;
      }
    }
  }
  // Clears only the leading stop x stop block; after an early stop, later rows keep their mirrored
  // entries.
  for (int c = 0; c < stop; c++) {
    for (int r = c + 1; r < stop; r++) {
      at(M, r, c) = 0.0;
    }
  }

  // 6. L = M^T as a complex matrix.
  std::vector<creal_T> L(static_cast<size_t>(n) * n);
  for (int c = 0; c < n; c++) {
    for (int r = 0; r < n; r++) {
      L[r + n * c] = creal_T{at(M, c, r), 0.0};
    }
  }

  // 7. Weighting.
  LiteralFrequency out{std::vector<creal_T>(n), stop};
  for (int r = 0; r < n; r++) {
    double re = 0.0;
    double im = 0.0;
    // Runs over all columns because an early stop can leave nonzero entries of L right of its
    // diagonal.
    for (int c = 0; c < n; c++) {
      re = re + L[r + n * c].re * phi[c].re;
      im = im + L[r + n * c].re * phi[c].im;
    }
    out.q[r] = creal_T{173.20508075688775 * re, 173.20508075688775 * im};
  }

  for (emxArray_real_T** a : {&z, &U, &numerator, &p, &x, &d, &S, &M, &diagonal, &D}) {
    emxFree_real_T(a);
  }
  return out;
}
