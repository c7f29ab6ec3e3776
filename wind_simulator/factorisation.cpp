#include "factorisation.h"

#include <cmath>

namespace {

// Rows are padded to a multiple of the widest vector, plus one column block
// of room for the last block of a row.
constexpr int kMaxLanes = 8;
constexpr int kMaxBlock = 8;

template <int kLanes>
struct Simd;
template <>
struct Simd<4> {
  typedef double Vec __attribute__((vector_size(32)));
  // The same vector read from or written to storage of doubles.
  typedef double Stored __attribute__((vector_size(32), may_alias, aligned(32)));
  typedef double Unaligned __attribute__((vector_size(32), may_alias, aligned(8)));
};
template <>
struct Simd<8> {
  typedef double Vec __attribute__((vector_size(64)));
  typedef double Stored __attribute__((vector_size(64), may_alias, aligned(64)));
  typedef double Unaligned __attribute__((vector_size(64), may_alias, aligned(8)));
};

// scratch[r][c] = sum_{k<j} a[k][c] * a[k][j + r] for the kRows rows from j
// on and every column block from the one holding column j. Each column is an
// independent sum, so the columns run side by side in vector lanes while
// every lane adds its terms one at a time in increasing k; every element
// loaded serves all kRows rows. Lanes left of a row's diagonal, rows past the
// last one (they repeat it) and columns past n - 1 are computed and never
// used.
template <int kLanes, int kRows, int kVectors>
inline __attribute__((always_inline)) void accumulate_rows(const double* a, int n, int ld, int j,
                                                           double* scratch)
{
  typedef typename Simd<kLanes>::Vec Vec;
  typedef typename Simd<kLanes>::Stored Stored;
  int src[kRows];
  for (int r = 0; r < kRows; r++) {
    src[r] = j + r < n ? j + r : n - 1;
  }
  for (int c = j - j % kLanes; c < n; c += kLanes * kVectors) {
    Vec s[kRows][kVectors];
#pragma GCC unroll 16
    for (int r = 0; r < kRows; r++) {
#pragma GCC unroll 4
      for (int v = 0; v < kVectors; v++) {
        s[r][v] = Vec{} + 0.0;
      }
    }
    for (int k = 0; k < j; k++) {
      const double* row = a + static_cast<long>(k) * ld;
      Vec x[kVectors];
#pragma GCC unroll 4
      for (int v = 0; v < kVectors; v++) {
        x[v] = *reinterpret_cast<const Stored*>(row + c + v * kLanes);
      }
#pragma GCC unroll 16
      for (int r = 0; r < kRows; r++) {
        const double b = row[src[r]];
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; v++) {
          const Vec product = x[v] * b;
          s[r][v] = s[r][v] + product;
        }
      }
    }
#pragma GCC unroll 16
    for (int r = 0; r < kRows; r++) {
#pragma GCC unroll 4
      for (int v = 0; v < kVectors; v++) {
        *reinterpret_cast<Stored*>(scratch + r * ld + c + v * kLanes) = s[r][v];
      }
    }
  }
}

// Columns c ... c + kLanes * kChunk - 1 of row jj of R: the terms of the
// group's rows j0 ... jj - 1 come last in k order, after the sums of the
// earlier rows; kChunk independent vectors hide the latency of the adds.
template <int kLanes, int kChunk>
inline __attribute__((always_inline)) void finish_columns(double* a, int ld, int j0, int jj, int c,
                                                          const double* sums, double inv)
{
  typedef typename Simd<kLanes>::Vec Vec;
  typedef typename Simd<kLanes>::Unaligned Unaligned;
  Vec t[kChunk];
#pragma GCC unroll 4
  for (int v = 0; v < kChunk; v++) {
    t[v] = *reinterpret_cast<const Unaligned*>(sums + c + v * kLanes);
  }
  for (int k = j0; k < jj; k++) {
    const double* row = a + static_cast<long>(k) * ld;
    const double b = row[jj];
#pragma GCC unroll 4
    for (int v = 0; v < kChunk; v++) {
      const Vec product = *reinterpret_cast<const Unaligned*>(row + c + v * kLanes) * b;
      t[v] = t[v] + product;
    }
  }
  double* rowj = a + static_cast<long>(jj) * ld;
#pragma GCC unroll 4
  for (int v = 0; v < kChunk; v++) {
    Unaligned* m = reinterpret_cast<Unaligned*>(rowj + c + v * kLanes);
    *m = (*m - t[v]) * inv;
  }
}

// Row jj of R once the sums of the rows before the group are in sums[].
// Returns false when the pivot is not positive.
template <int kLanes>
inline __attribute__((always_inline)) bool finish_row(double* a, int n, int ld, int j0, int jj,
                                                      const double* sums)
{
  double* rowj = a + static_cast<long>(jj) * ld;
  double pivotSum = sums[jj];
  for (int k = j0; k < jj; k++) {
    const double b = a[static_cast<long>(k) * ld + jj];
    pivotSum = pivotSum + b * b;
  }
  const double p = rowj[jj] - pivotSum;
  if (!(p > 0.0)) {
    rowj[jj] = p;
    return false;
  }
  const double r = std::sqrt(p);
  rowj[jj] = r;
  const double inv = 1.0 / r;
  int c = jj + 1;
  for (; c + 4 * kLanes <= n; c += 4 * kLanes) {
    finish_columns<kLanes, 4>(a, ld, j0, jj, c, sums, inv);
  }
  for (; c + kLanes <= n; c += kLanes) {
    finish_columns<kLanes, 1>(a, ld, j0, jj, c, sums, inv);
  }
  for (; c < n; c++) {
    double t = sums[c];
    for (int k = j0; k < jj; k++) {
      const double* row = a + static_cast<long>(k) * ld;
      t = t + row[c] * row[jj];
    }
    rowj[c] = (rowj[c] - t) * inv;
  }
  return true;
}

template <int kLanes, int kRows, int kVectors>
inline __attribute__((always_inline)) int factor_rows(double* a, int n, int ld, double* scratch)
{
  for (int j = 0; j < n; j += kRows) {
    accumulate_rows<kLanes, kRows, kVectors>(a, n, ld, j, scratch);
    for (int r = 0; r < kRows && j + r < n; r++) {
      if (!finish_row<kLanes>(a, n, ld, j, j + r, scratch + r * ld)) {
        return j + r;
      }
    }
  }
  return n;
}

typedef int (*FactorFunction)(double*, int, int, double*);

FactorFunction best_factor_function()
{
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) {
    return factor_upper_avx512;
  }
  if (__builtin_cpu_supports("avx2")) {
    return factor_upper_avx2;
  }
  return factor_upper_baseline;
}

}  // namespace

int factor_row_stride(int n)
{
  return (n + kMaxLanes - 1) / kMaxLanes * kMaxLanes + kMaxBlock;
}

int factor_scratch_size(int n)
{
  return 8 * factor_row_stride(n);
}

// One body, compiled for three instruction sets. None of them fuses a
// multiply with an add, so all round every lane as the scalar code would.
__attribute__((target("avx512f"))) int factor_upper_avx512(double* a, int n, int ld,
                                                           double* scratch)
{
  return factor_rows<8, 8, 1>(a, n, ld, scratch);
}

__attribute__((target("avx2"))) int factor_upper_avx2(double* a, int n, int ld, double* scratch)
{
  return factor_rows<4, 4, 2>(a, n, ld, scratch);
}

int factor_upper_baseline(double* a, int n, int ld, double* scratch)
{
  return factor_rows<4, 4, 2>(a, n, ld, scratch);
}

int factor_upper(double* a, int n, int ld, double* scratch)
{
  static const FactorFunction factor = best_factor_function();
  return factor(a, n, ld, scratch);
}
