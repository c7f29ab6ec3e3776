// The study's random streams: standard normals that are a pure function of
// a building's key and a place in the study (seed, event, realisation), the
// same bits on every processor.
//
// Layout (versioned as windload.streams.VERSION, "philox4x32-10/polar-own-log/1":
// any change to the bits below needs a new version):
//
// - Generator: Philox4x32-10 (Random123), one call per block:
//   (key, counter) -> four 32-bit words w0 w1 w2 w3.
// - Key: k0, k1, the first 8 bytes of SHA-256 of the building id's UTF-8
//   bytes read as two little-endian uint32 (windload.streams.building_key).
// - Counter: c0 = block index within the record (0, 1, 2, ...),
//   c1 = realisation, c2 = event (1-based position in the BIM file's
//   "Events"), c3 = study seed.
// - Uniforms: block b gives two, from the 64-bit words x1 = w1 * 2^32 + w0
//   and x2 = w3 * 2^32 + w2: m = x >> 11 (53 bits) and
//   v = (2m + 1 - 2^53) * 2^-53, which is 2u - 1 for u = (m + 1/2) 2^-53.
//   Every v is exact, in the open interval (-1, 1), never 0, and the set of
//   values is symmetric about 0.
// - Normals: Marsaglia's polar method on (v1, v2) of each block in turn:
//   s = v1 * v1 + v2 * v2; a block with s >= 1 is passed over (s > 0 always,
//   as |v| >= 2^-53); else t = sqrt(-2 * stream_log(s) / s) gives v1 * t and
//   then v2 * t, in that order. A count that is odd drops the v2 * t of the
//   last block used. stream_log is the project's own logarithm
//   (stream_log.h), not the C library's, whose code path may depend on the
//   processor; sqrt, / and * are IEEE operations, rounded the same
//   everywhere. Where the processor has AVX2 the steps run in SIMD lanes
//   (polar_kernels.h), each lane doing the scalar operations in their
//   order, so the bits do not depend on the SIMD level.
//
// So study_normals(count) is a prefix of study_normals(count + j): a record
// of the simulator's 3000 x 2n draws (n floors, storage order, column after
// column) is study_normals with count = 6000 n.
//
// Block index range: c0 is 32 bits, so a record may use 2^32 blocks. Each
// block is accepted with probability pi / 4 and gives two normals; the
// largest building (357913 floors, 2147478000 normals, 1073739000 accepted
// blocks) needs 1.37e9 blocks on average, and running out would take 2^32
// blocks with at most a quarter accepted: by Chernoff's bound a chance
// below exp(-2.8e9). study_normals accepts counts up to kStudyMaxNormals =
// 2^32 (at most half of the blocks accepted: a chance below exp(-8.4e8)).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct StreamKey {
  uint32_t k0;
  uint32_t k1;
};

struct StreamPlace {
  uint32_t studySeed;
  uint32_t event;
  uint32_t realisation;
};

// The largest count study_normals accepts.
constexpr size_t kStudyMaxNormals = size_t{1} << 32;

// The four Philox words of block `block` of the record at (key, place).
std::array<uint32_t, 4> study_words(const StreamKey& key, const StreamPlace& place, uint32_t block);

// Fills out[0 .. count) with the record's normals in order. Throws
// std::length_error (before writing) for a count above kStudyMaxNormals.
void study_normals(const StreamKey& key, const StreamPlace& place, double* out, size_t count);
