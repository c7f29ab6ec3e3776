#include "factorisation.h"

#include <cmath>

namespace {

// Rows of R formed together: every element loaded in the inner loop serves
// all of them, which keeps the loop bound by arithmetic rather than by the
// loads from the part of R already built.
constexpr int kRows = 4;
constexpr int kLanes = 4;
constexpr int kVectors = 2;
constexpr int kBlock = kLanes * kVectors;

typedef double Vec __attribute__((vector_size(kLanes * sizeof(double))));
// The same vector read from or written to storage of doubles (rows are
// 32-byte aligned and column blocks start at multiples of four).
typedef double StoredVec
    __attribute__((vector_size(kLanes * sizeof(double)), may_alias, aligned(kLanes * sizeof(double))));

// scratch[r][c] = sum_{k<j} a[k][c] * a[k][j + r] for the rows j ... j + 3 and
// every column block from the one holding column j on. Each column is an
// independent sum, so the columns run side by side in vector lanes while
// every lane still adds its terms one at a time in increasing k. Lanes left
// of a row's diagonal, rows past the last one (they repeat the last row) and
// columns past n - 1 are computed and never used.
inline __attribute__((always_inline)) void accumulate_rows(const double* a, int n, int ld, int j,
                                                           double* scratch)
{
  int src[kRows];
  for (int r = 0; r < kRows; r++) {
    src[r] = j + r < n ? j + r : n - 1;
  }
  for (int c = j - j % kLanes; c < n; c += kBlock) {
    Vec s[kRows][kVectors];
#pragma GCC unroll 4
    for (int r = 0; r < kRows; r++) {
#pragma GCC unroll 2
      for (int v = 0; v < kVectors; v++) {
        s[r][v] = Vec{0.0, 0.0, 0.0, 0.0};
      }
    }
    for (int k = 0; k < j; k++) {
      const double* row = a + static_cast<long>(k) * ld;
      Vec x[kVectors];
#pragma GCC unroll 2
      for (int v = 0; v < kVectors; v++) {
        x[v] = *reinterpret_cast<const StoredVec*>(row + c + v * kLanes);
      }
#pragma GCC unroll 4
      for (int r = 0; r < kRows; r++) {
        const double b = row[src[r]];
#pragma GCC unroll 2
        for (int v = 0; v < kVectors; v++) {
          const Vec product = x[v] * b;
          s[r][v] = s[r][v] + product;
        }
      }
    }
#pragma GCC unroll 4
    for (int r = 0; r < kRows; r++) {
#pragma GCC unroll 2
      for (int v = 0; v < kVectors; v++) {
        *reinterpret_cast<StoredVec*>(scratch + r * ld + c + v * kLanes) = s[r][v];
      }
    }
  }
}

// Adds the terms k = j0 ... jj - 1 (rows of R finished in this group, the last
// in k order), then forms the pivot and row jj of R. Returns false at a stop.
inline __attribute__((always_inline)) bool finish_row(double* a, int n, int ld, int j0, int jj,
                                                      double* sums)
{
  for (int k = j0; k < jj; k++) {
    const double* row = a + static_cast<long>(k) * ld;
    const double b = row[jj];
    for (int c = jj; c < n; c++) {
      sums[c] = sums[c] + row[c] * b;
    }
  }
  double* rowj = a + static_cast<long>(jj) * ld;
  const double p = rowj[jj] - sums[jj];
  if (!(p > 0.0)) {
    rowj[jj] = p;
    return false;
  }
  const double r = std::sqrt(p);
  rowj[jj] = r;
  const double inv = 1.0 / r;
  for (int c = jj + 1; c < n; c++) {
    rowj[c] = (rowj[c] - sums[c]) * inv;
  }
  return true;
}

}  // namespace

int factor_row_stride(int n)
{
  return (n + kLanes - 1) / kLanes * kLanes + kLanes;
}

int factor_scratch_size(int n)
{
  return kRows * factor_row_stride(n);
}

// AVX2 without FMA rounds every lane exactly as the scalar code does.
__attribute__((target_clones("avx2", "default"))) int factor_upper(double* a, int n, int ld,
                                                                      double* scratch)
{
  for (int j = 0; j < n; j += kRows) {
    accumulate_rows(a, n, ld, j, scratch);
    for (int r = 0; r < kRows && j + r < n; r++) {
      if (!finish_row(a, n, ld, j, j + r, scratch + r * ld)) {
        return j + r;
      }
    }
  }
  return n;
}
