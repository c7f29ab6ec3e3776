// The two stages of study_normals over arrays, one variant per SIMD level
// (simd_level.h); every variant leaves the same bits, the AVX2 ones need
// that extension.
#pragma once

#include <cstddef>
#include <cstdint>

#include "study_stream.h"

// For block first + i (modulo 2^32), i < blocks, of the record: its two
// uniforms v1[i], v2[i] and s[i] = v1[i] * v1[i] + v2[i] * v2[i].
void polar_candidates_baseline(const StreamKey& key, const StreamPlace& place, uint32_t first,
                               size_t blocks, double* v1, double* v2, double* s);
// The same for a count of blocks that is a multiple of 8.
void polar_candidates_avx2(const StreamKey& key, const StreamPlace& place, uint32_t first,
                           size_t blocks, double* v1, double* v2, double* s);

// t[i] = sqrt(-2 * stream_log(s[i]) / s[i]) for i < n, s[i] positive and
// finite.
void polar_roots_baseline(const double* s, size_t n, double* t);
void polar_roots_avx2(const double* s, size_t n, double* t);
