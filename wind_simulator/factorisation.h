// In-place triangular factorisation M = R^T R of the symmetric cross-spectral
// matrix, one row of R per column step, stopping at the first pivot that is
// not positive.
#pragma once

// Row stride (in doubles) of a matrix handed to factor_upper: a multiple of
// eight, so that vectors of eight stay within a row. The padding columns
// must be initialised; their values never reach a result.
int factor_row_stride(int n);

// Doubles of scratch storage that factor_upper needs for an n x n matrix.
int factor_scratch_size(int n);

// a holds n rows of factor_row_stride(n) doubles, row-major, and scratch
// factor_scratch_size(n) doubles, both 64-byte aligned; only the diagonal of
// a and the part to its right are used. For j = 0 ... n - 1 the pivot p = a[j][j] - sum_{k<j}
// a[k][j]^2 is formed; if it is positive, row j becomes row j of R: a[j][j] = sqrt(p) and a[j][c] =
// (a[j][c] - sum_{k<j} a[k][c] a[k][j]) * (1 / sqrt(p)), every sum accumulated from +0 in
// increasing k with separate multiply and add. Otherwise a[j][j] = p and the loop ends. Returns the
// stop column J (n when every pivot was positive); rows from J + 1 on, the rest of row J and the
// whole strict lower part are left as they were.
int factor_upper(double* a, int n, int ld, double* scratch);

// The same for one instruction set each; factor_upper runs the widest that
// simd_level() allows. The AVX2 and AVX-512 versions need those extensions.
int factor_upper_baseline(double* a, int n, int ld, double* scratch);
int factor_upper_avx2(double* a, int n, int ld, double* scratch);
int factor_upper_avx512(double* a, int n, int ld, double* scratch);
