#include "factorisation.h"

#include <algorithm>
#include <cmath>

#include "simd_level.h"

namespace {

// Rows are padded to a multiple of the widest vector, which every column
// block stays within; the scratch holds the sums of the largest row group.
constexpr int kMaxLanes = 8;
constexpr int kMaxRows = 8;
constexpr int kPrefetchRows = 4;
constexpr int kSixRowFloors = 128;

template <int kLanes>
struct Simd;
template <>
struct Simd<4> {
  typedef double Vec __attribute__((vector_size(32)));
  // The same vector read from or written to storage of doubles.
  typedef double Stored __attribute__((vector_size(32), may_alias, aligned(32)));
};
template <>
struct Simd<8> {
  typedef double Vec __attribute__((vector_size(64)));
  typedef double Stored __attribute__((vector_size(64), may_alias, aligned(64)));
};

// One term k of every sum of a block: s[r][v] += a[k][c + lanes of v] * a[k][j + r].
template <int kLanes, int kRows, int kVectors>
inline __attribute__((always_inline)) void add_row_terms(
    const double* row, int c, const int* src, typename Simd<kLanes>::Vec (*s)[kVectors]) {
  typedef typename Simd<kLanes>::Vec Vec;
  typedef typename Simd<kLanes>::Stored Stored;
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

// scratch[r][c] = sum_{k<j} a[k][c] * a[k][j + r] for the kRows rows from j
// on and the kLanes * kVectors columns from c. Each column is an independent
// sum, so the columns run side by side in vector lanes while every lane adds
// its terms one at a time in increasing k; every element loaded serves all
// kRows rows.
template <int kLanes, int kRows, int kVectors>
inline __attribute__((always_inline)) void accumulate_block(const double* a, int ld, int j, int c,
                                                            const int* src, double* scratch) {
  typedef typename Simd<kLanes>::Vec Vec;
  typedef typename Simd<kLanes>::Stored Stored;
  Vec s[kRows][kVectors];
#pragma GCC unroll 16
  for (int r = 0; r < kRows; r++) {
#pragma GCC unroll 4
    for (int v = 0; v < kVectors; v++) {
      s[r][v] = Vec{} + 0.0;
    }
  }
  // The rows come from the second-level cache a stride apart, which the
  // hardware prefetcher does not run far enough ahead of.
  int k = 0;
  for (; k + kPrefetchRows < j; k++) {
    __builtin_prefetch(a + static_cast<long>(k + kPrefetchRows) * ld + c);
    add_row_terms<kLanes, kRows, kVectors>(a + static_cast<long>(k) * ld, c, src, s);
  }
  for (; k < j; k++) {
    add_row_terms<kLanes, kRows, kVectors>(a + static_cast<long>(k) * ld, c, src, s);
  }
#pragma GCC unroll 16
  for (int r = 0; r < kRows; r++) {
#pragma GCC unroll 4
    for (int v = 0; v < kVectors; v++) {
      *reinterpret_cast<Stored*>(scratch + r * ld + c + v * kLanes) = s[r][v];
    }
  }
}

// The sums of accumulate_block for every column block from the one holding
// column j to the last, narrower blocks closing the row. Lanes left of a
// row's diagonal, rows past the last one (they repeat it) and columns past
// n - 1 are computed and never used.
template <int kLanes, int kRows, int kVectors>
inline __attribute__((always_inline)) void accumulate_rows(const double* a, int n, int ld, int j,
                                                           double* scratch) {
  int src[kRows];
  for (int r = 0; r < kRows; r++) {
    src[r] = j + r < n ? j + r : n - 1;
  }
  const int end = (n + kLanes - 1) / kLanes * kLanes;
  int c = j - j % kLanes;
  for (; c + kLanes * kVectors <= end; c += kLanes * kVectors) {
    accumulate_block<kLanes, kRows, kVectors>(a, ld, j, c, src, scratch);
  }
  for (; c < end; c += kLanes) {
    accumulate_block<kLanes, kRows, 1>(a, ld, j, c, src, scratch);
  }
}

// Columns c ... c + kLanes * kChunk - 1 of row jj of R, c a multiple of
// kLanes: the terms of the group's rows j0 ... jj - 1 come last in k order,
// after the sums of the earlier rows; kChunk independent vectors hide the
// latency of the adds. Aligned columns let the next row read these stores
// back whole.
template <int kLanes, int kChunk>
inline __attribute__((always_inline)) void finish_columns(double* a, int ld, int j0, int jj, int c,
                                                          const double* sums, double inv) {
  typedef typename Simd<kLanes>::Vec Vec;
  typedef typename Simd<kLanes>::Stored Stored;
  Vec t[kChunk];
#pragma GCC unroll 4
  for (int v = 0; v < kChunk; v++) {
    t[v] = *reinterpret_cast<const Stored*>(sums + c + v * kLanes);
  }
  for (int k = j0; k < jj; k++) {
    const double* row = a + static_cast<long>(k) * ld;
    const double b = row[jj];
#pragma GCC unroll 4
    for (int v = 0; v < kChunk; v++) {
      const Vec product = *reinterpret_cast<const Stored*>(row + c + v * kLanes) * b;
      t[v] = t[v] + product;
    }
  }
  double* rowj = a + static_cast<long>(jj) * ld;
#pragma GCC unroll 4
  for (int v = 0; v < kChunk; v++) {
    Stored* m = reinterpret_cast<Stored*>(rowj + c + v * kLanes);
    *m = (*m - t[v]) * inv;
  }
}

inline __attribute__((always_inline)) void finish_column(double* a, int ld, int j0, int jj, int c,
                                                         const double* sums, double inv) {
  double t = sums[c];
  for (int k = j0; k < jj; k++) {
    const double* row = a + static_cast<long>(k) * ld;
    t = t + row[c] * row[jj];
  }
  double* rowj = a + static_cast<long>(jj) * ld;
  rowj[c] = (rowj[c] - t) * inv;
}

// Row jj of R once the sums of the rows before the group are in sums[].
// Returns false when the pivot is not positive.
template <int kLanes>
inline __attribute__((always_inline)) bool finish_row(double* a, int n, int ld, int j0, int jj,
                                                      const double* sums) {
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
  const int aligned = std::min(n, (c + kLanes - 1) / kLanes * kLanes);
  for (; c < aligned; c++) {
    finish_column(a, ld, j0, jj, c, sums, inv);
  }
  for (; c + 4 * kLanes <= n; c += 4 * kLanes) {
    finish_columns<kLanes, 4>(a, ld, j0, jj, c, sums, inv);
  }
  for (; c + kLanes <= n; c += kLanes) {
    finish_columns<kLanes, 1>(a, ld, j0, jj, c, sums, inv);
  }
  for (; c < n; c++) {
    finish_column(a, ld, j0, jj, c, sums, inv);
  }
  return true;
}

template <int kLanes, int kRows, int kVectors>
inline __attribute__((always_inline)) int factor_rows(double* a, int n, int ld, double* scratch) {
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

}  // namespace

// An odd number of cache lines per row spreads a column of the matrix over
// all sets of the first-level cache; with an even number, the column walks of
// the factorisation keep evicting each other.
int factor_row_stride(int n) {
  const int lines = (n + kMaxLanes - 1) / kMaxLanes;
  return (lines % 2 == 0 ? lines + 1 : lines) * kMaxLanes;
}

int factor_scratch_size(int n) {
  return kMaxRows * factor_row_stride(n);
}

// One body, compiled for three instruction sets. None of them fuses a
// multiply with an add, so all round every lane as the scalar code would.
__attribute__((target("avx512f"))) int factor_upper_avx512(double* a, int n, int ld,
                                                           double* scratch) {
  return factor_rows<8, kMaxRows, 1>(a, n, ld, scratch);
}

// Rows of six reuse every vector streamed from the second-level cache for
// more sums than rows of four but leave a longer tail to each row group:
// 6-12 % faster from 128 floors on, up to 5 % slower below (twelve sums and
// two loaded vectors still fit the sixteen registers). Which rows share a
// pass changes no sum.
__attribute__((target("avx2"))) int factor_upper_avx2(double* a, int n, int ld, double* scratch) {
  if (n >= kSixRowFloors) {
    return factor_rows<4, 6, 2>(a, n, ld, scratch);
  }
  return factor_rows<4, 4, 2>(a, n, ld, scratch);
}

int factor_upper_baseline(double* a, int n, int ld, double* scratch) {
  return factor_rows<4, 4, 2>(a, n, ld, scratch);
}

int factor_upper(double* a, int n, int ld, double* scratch) {
  switch (simd_level()) {
    case SimdLevel::kAvx512:
      return factor_upper_avx512(a, n, ld, scratch);
    case SimdLevel::kAvx2:
      return factor_upper_avx2(a, n, ld, scratch);
    default:
      return factor_upper_baseline(a, n, ld, scratch);
  }
}
