#include "study_stream.h"

#include <Random123/philox.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "polar_kernels.h"
#include "simd_level.h"
#include "stream_log.h"

namespace {

r123::Philox4x32::ctr_type philoxBlock(const StreamKey& key, const StreamPlace& place,
                                       uint32_t block) {
  const r123::Philox4x32::ctr_type counter = {
      {block, place.realisation, place.event, place.studySeed}};
  const r123::Philox4x32::key_type philoxKey = {{key.k0, key.k1}};
  return r123::Philox4x32()(counter, philoxKey);
}

// v = (2m + 1 - 2^53) 2^-53 for the top 53 bits m of hi * 2^32 + lo: the
// integer is odd and below 2^53 in magnitude, so both steps are exact.
double centredUniform(uint32_t lo, uint32_t hi) {
  const uint64_t m = ((static_cast<uint64_t>(hi) << 32) | lo) >> 11;
  const int64_t odd = static_cast<int64_t>(2 * m + 1) - (int64_t{1} << 53);
  return static_cast<double>(odd) * 0x1p-53;
}

}  // namespace

std::array<uint32_t, 4> study_words(const StreamKey& key, const StreamPlace& place,
                                    uint32_t block) {
  const r123::Philox4x32::ctr_type words = philoxBlock(key, place, block);
  return {words[0], words[1], words[2], words[3]};
}

void polar_candidates_baseline(const StreamKey& key, const StreamPlace& place, uint32_t first,
                               size_t blocks, double* v1, double* v2, double* s) {
  for (size_t i = 0; i < blocks; i++) {
    const r123::Philox4x32::ctr_type w = philoxBlock(key, place, first + static_cast<uint32_t>(i));
    v1[i] = centredUniform(w[0], w[1]);
    v2[i] = centredUniform(w[2], w[3]);
    s[i] = v1[i] * v1[i] + v2[i] * v2[i];
  }
}

void polar_roots_baseline(const double* s, size_t n, double* t) {
  for (size_t i = 0; i < n; i++) {
    t[i] = std::sqrt(-2.0 * stream_log(s[i]) / s[i]);
  }
}

void study_normals(const StreamKey& key, const StreamPlace& place, double* out, size_t count) {
  if (count > kStudyMaxNormals) {
    throw std::length_error("study_normals: a record has at most 2^32 normals");
  }
  const bool avx2 = simd_level() != SimdLevel::kBaseline;
  // Blocks are taken kBlocks at a time: the uniforms and s of all of them,
  // then the accepted ones moved to the front in order, then the roots of
  // those needed, each stage over the whole batch (in SIMD lanes where the
  // processor has them).
  constexpr size_t kBlocks = 256;
  double v1[kBlocks];
  double v2[kBlocks];
  double s[kBlocks];
  double t[kBlocks];
  uint32_t block = 0;
  size_t filled = 0;
  while (filled < count) {
    const size_t pairs = (count - filled + 1) / 2;
    // A third more blocks than pairs is usually enough (a block is accepted
    // with probability pi / 4); a multiple of 8 for the AVX2 stage.
    const size_t blocks = std::min(kBlocks, (pairs + pairs / 3 + 7) / 8 * 8);
    if (avx2) {
      polar_candidates_avx2(key, place, block, blocks, v1, v2, s);
    } else {
      polar_candidates_baseline(key, place, block, blocks, v1, v2, s);
    }
    block += static_cast<uint32_t>(blocks);
    size_t accepted = 0;
    for (size_t i = 0; i < blocks; i++) {
      v1[accepted] = v1[i];
      v2[accepted] = v2[i];
      s[accepted] = s[i];
      accepted += s[i] < 1.0 ? 1 : 0;
    }
    // Blocks past the last pair needed are never used: the record ends here.
    const size_t used = std::min(accepted, pairs);
    if (avx2) {
      polar_roots_avx2(s, used, t);
    } else {
      polar_roots_baseline(s, used, t);
    }
    for (size_t i = 0; i < used; i++) {
      out[filled++] = v1[i] * t[i];
      if (filled < count) {
        out[filled++] = v2[i] * t[i];
      }
    }
  }
}
