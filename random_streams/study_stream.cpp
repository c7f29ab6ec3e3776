#include "study_stream.h"

#include <Random123/philox.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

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

void study_normals(const StreamKey& key, const StreamPlace& place, double* out, size_t count) {
  if (count > kStudyMaxNormals) {
    throw std::length_error("study_normals: a record has at most 2^32 normals");
  }
  // Pairs are made kBatch at a time: first the accepted ones, block after
  // block (a pair is stored before it is judged; a rejected one is
  // overwritten by the next), then their normals, whose logarithms and roots
  // no longer wait for the generator and overlap one another.
  constexpr size_t kBatch = 256;
  double v1s[kBatch];
  double v2s[kBatch];
  double ss[kBatch];
  uint32_t block = 0;
  size_t filled = 0;
  while (filled < count) {
    const size_t pairs = std::min(kBatch, (count - filled + 1) / 2);
    size_t accepted = 0;
    while (accepted < pairs) {
      const r123::Philox4x32::ctr_type w = philoxBlock(key, place, block++);
      const double v1 = centredUniform(w[0], w[1]);
      const double v2 = centredUniform(w[2], w[3]);
      const double s = v1 * v1 + v2 * v2;
      v1s[accepted] = v1;
      v2s[accepted] = v2;
      ss[accepted] = s;
      accepted += s < 1.0 ? 1 : 0;
    }
    for (size_t i = 0; i < pairs; i++) {
      const double t = std::sqrt(-2.0 * stream_log(ss[i]) / ss[i]);
      out[filled++] = v1s[i] * t;
      if (filled < count) {
        out[filled++] = v2s[i] * t;
      }
    }
  }
}
