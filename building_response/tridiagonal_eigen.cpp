#include "tridiagonal_eigen.h"

#include <cmath>
#include <stdexcept>

void symmetric_tridiagonal_eigen(int n, double* d, double* e, double* z) {
  for (int j = 0; j < n; j++) {
    for (int k = 0; k < n; k++) {
      z[j * n + k] = j == k ? 1.0 : 0.0;
    }
  }
  if (n > 0) {
    e[n - 1] = 0.0;
  }
  for (int l = 0; l < n; l++) {
    int sweeps = 0;
    int m;
    do {
      // The first negligible coupling at or below row l splits the matrix.
      for (m = l; m < n - 1; m++) {
        const double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
        if (std::fabs(e[m]) + dd == dd) {
          break;
        }
      }
      if (m == l) {
        break;
      }
      if (sweeps++ == 60) {
        throw std::runtime_error("tridiagonal eigenvalues did not converge in 60 sweeps");
      }
      // Shift from the leading 2 x 2 block, then one implicit QL sweep of
      // plane rotations from row m - 1 up to row l.
      double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
      double r = std::hypot(g, 1.0);
      g = (d[m] - d[l]) + e[l] / (g + std::copysign(r, g));
      double s = 1.0;
      double c = 1.0;
      double p = 0.0;
      int i;
      for (i = m - 1; i >= l; i--) {
        const double f = s * e[i];
        const double b = c * e[i];
        r = std::hypot(f, g);
        e[i + 1] = r;
        if (r == 0.0) {
          // An underflowed rotation: deflate and sweep again.
          d[i + 1] = d[i + 1] - p;
          e[m] = 0.0;
          break;
        }
        s = f / r;
        c = g / r;
        g = d[i + 1] - p;
        r = (d[i] - g) * s + (2.0 * c) * b;
        p = s * r;
        d[i + 1] = g + p;
        g = c * r - b;
        double* lower = z + static_cast<long>(i + 1) * n;
        double* upper = z + static_cast<long>(i) * n;
        for (int k = 0; k < n; k++) {
          const double zl = lower[k];
          lower[k] = s * upper[k] + c * zl;
          upper[k] = c * upper[k] - s * zl;
        }
      }
      if (r == 0.0 && i >= l) {
        continue;
      }
      d[l] = d[l] - p;
      e[l] = g;
      e[m] = 0.0;
    } while (m != l);
  }

  // Ascending order (selection sort: n is small and the order is then fixed).
  for (int i = 0; i + 1 < n; i++) {
    int lowest = i;
    for (int j = i + 1; j < n; j++) {
      if (d[j] < d[lowest]) {
        lowest = j;
      }
    }
    if (lowest != i) {
      const double t = d[i];
      d[i] = d[lowest];
      d[lowest] = t;
      for (int k = 0; k < n; k++) {
        const double v = z[i * n + k];
        z[i * n + k] = z[lowest * n + k];
        z[lowest * n + k] = v;
      }
    }
  }
  for (int j = 0; j < n; j++) {
    if (z[j * n + n - 1] < 0.0) {
      for (int k = 0; k < n; k++) {
        z[j * n + k] = -z[j * n + k];
      }
    }
  }
}
