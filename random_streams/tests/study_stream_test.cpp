#include "study_stream.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

uint64_t bitsOf(double x) {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

// The key of building "B-0001" (windload.streams.building_key).
constexpr StreamKey kKey = {0x53633f7au, 0x94c968ebu};
constexpr StreamPlace kPlace = {1u, 1u, 0u};

std::vector<double> normals(const StreamKey& key, const StreamPlace& place, size_t count) {
  std::vector<double> values(count);
  study_normals(key, place, values.data(), count);
  return values;
}

// Random123's published known-answer vectors of Philox4x32-10, through the
// layout: counter (block, realisation, event, seed), key (k0, k1).
TEST(StudyStream, PhiloxKnownAnswers) {
  struct Case {
    StreamKey key;
    StreamPlace place;
    uint32_t block;
    std::array<uint32_t, 4> words;
  };
  const Case cases[] = {
      {{0u, 0u}, {0u, 0u, 0u}, 0u, {0x6627e8d5u, 0xe169c58du, 0xbc57ac4cu, 0x9b00dbd8u}},
      {{0xffffffffu, 0xffffffffu},
       {0xffffffffu, 0xffffffffu, 0xffffffffu},
       0xffffffffu,
       {0x408f276du, 0x41c83b0eu, 0xa20bc7c6u, 0x6d5451fdu}},
      {{0xa4093822u, 0x299f31d0u},
       {0x03707344u, 0x13198a2eu, 0x85a308d3u},
       0x243f6a88u,
       {0xd16cfe09u, 0x94fdccebu, 0x5001e420u, 0x24126ea1u}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(study_words(c.key, c.place, c.block), c.words) << "block " << c.block;
  }
}

// Regression pin of the first normals' bits (test_reference.py checks the
// same layout against an independent implementation).
TEST(StudyStream, FirstNormalsExactBits) {
  const uint64_t expected[] = {
      0x3fdcd1a3c1ce988du, 0xbffc802c729d923eu, 0xbfec6e1809eb6450u, 0x3f713ab968c4579du,
      0x4000afaebb7d847fu, 0x3ff3594691019053u, 0xbfdff5be8d81c907u, 0x3ff230405810e1deu,
  };
  const std::vector<double> values = normals(kKey, kPlace, std::size(expected));
  for (size_t i = 0; i < values.size(); i++) {
    EXPECT_EQ(bitsOf(values[i]), expected[i]) << "normal " << i;
  }
}

// Every count gives the start of one and the same sequence (an odd count
// drops the second normal of its last block); a count of 0 writes nothing.
TEST(StudyStream, ShorterCountsArePrefixes) {
  const std::vector<double> whole = normals(kKey, kPlace, 1001);
  for (size_t count : {0u, 1u, 2u, 7u, 500u, 1000u}) {
    std::vector<double> part(count + 1, -7.0);
    study_normals(kKey, kPlace, part.data(), count);
    for (size_t i = 0; i < count; i++) {
      ASSERT_EQ(bitsOf(part[i]), bitsOf(whole[i])) << "count " << count << " normal " << i;
    }
    EXPECT_EQ(part[count], -7.0) << "count " << count;
  }
}

TEST(StudyStream, RefusesCountsAboveTheBlockRange) {
  EXPECT_THROW(study_normals(kKey, kPlace, nullptr, kStudyMaxNormals + 1), std::length_error);
}

constexpr size_t kSample = 1000000;
// Five standard errors of a statistic with variance `variance` / kSample.
double bound(double variance) {
  return 5.0 * std::sqrt(variance / kSample);
}

// The first four moments of 10^6 normals of several records against a
// standard normal's 0, 1, 0, 3 (bounds from the variances of x, x^2, x^3
// and x^4: 1, 2, 15, 96), and the correlation of
// neighbours in the record (lags 1 and 2: lag 1 pairs the two normals of
// one block) against 0.
TEST(StudyStream, MomentsAndSerialCorrelation) {
  const struct {
    StreamKey key;
    StreamPlace place;
  } records[] = {
      {kKey, kPlace},
      {{0u, 0u}, {0u, 1u, 0u}},
      {{0xffffffffu, 0x12345678u}, {4000000000u, 17u, 999u}},
      {{0x42c4b0e3u, 0x141cfc98u}, {7u, 3u, 12u}},
  };
  for (const auto& record : records) {
    const std::vector<double> x = normals(record.key, record.place, kSample);
    double m1 = 0.0, m2 = 0.0, m3 = 0.0, m4 = 0.0, lag1 = 0.0, lag2 = 0.0;
    for (size_t i = 0; i < kSample; i++) {
      const double v = x[i];
      m1 += v;
      m2 += v * v;
      m3 += v * v * v;
      m4 += v * v * v * v;
      if (i + 1 < kSample) {
        lag1 += v * x[i + 1];
      }
      if (i + 2 < kSample) {
        lag2 += v * x[i + 2];
      }
    }
    const double n = kSample;
    const std::string where = "seed " + std::to_string(record.place.studySeed);
    EXPECT_NEAR(m1 / n, 0.0, bound(1.0)) << where;
    EXPECT_NEAR(m2 / n, 1.0, bound(2.0)) << where;
    EXPECT_NEAR(m3 / n, 0.0, bound(15.0)) << where;
    EXPECT_NEAR(m4 / n, 3.0, bound(96.0)) << where;
    EXPECT_NEAR(lag1 / (n - 1), 0.0, bound(1.0)) << where;
    EXPECT_NEAR(lag2 / (n - 2), 0.0, bound(1.0)) << where;
  }
}

// Records one step apart in each part of the key and place (neighbouring
// buildings' keys, the next event, realisation and study seed) are
// uncorrelated; the same record would give a correlation of 1.
TEST(StudyStream, NeighbouringRecordsAreUncorrelated) {
  const std::vector<double> base = normals(kKey, kPlace, kSample);
  const struct {
    const char* change;
    StreamKey key;
    StreamPlace place;
  } neighbours[] = {
      {"k0 + 1", {kKey.k0 + 1, kKey.k1}, kPlace},
      {"k0 top bit", {kKey.k0 ^ 0x80000000u, kKey.k1}, kPlace},
      {"k1 + 1", {kKey.k0, kKey.k1 + 1}, kPlace},
      {"seed + 1", kKey, {kPlace.studySeed + 1, kPlace.event, kPlace.realisation}},
      {"event + 1", kKey, {kPlace.studySeed, kPlace.event + 1, kPlace.realisation}},
      {"realisation + 1", kKey, {kPlace.studySeed, kPlace.event, kPlace.realisation + 1}},
  };
  for (const auto& neighbour : neighbours) {
    const std::vector<double> other = normals(neighbour.key, neighbour.place, kSample);
    double product = 0.0;
    for (size_t i = 0; i < kSample; i++) {
      product += base[i] * other[i];
    }
    EXPECT_NEAR(product / kSample, 0.0, bound(1.0)) << neighbour.change;
  }
}

}  // namespace
