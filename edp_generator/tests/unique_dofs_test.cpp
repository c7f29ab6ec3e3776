// The unique-dof list against a plain search of every number before: the same
// numbers in the same order, and each shared "dof" the very value of the
// first pattern that carries its number.
#include "unique_dofs.h"

#include <gtest/gtest.h>
#include <jansson.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Expected {
  std::vector<int32_t> numbers;
  std::vector<size_t> firstPattern;  // per number, the pattern that brought it
};

Expected searchEveryNumber(const std::vector<json_int_t>& dofs) {
  Expected expected;
  for (size_t i = 0; i < dofs.size(); ++i) {
    const int32_t number = static_cast<int32_t>(dofs[i]);
    if (std::find(expected.numbers.begin(), expected.numbers.end(), number) ==
        expected.numbers.end()) {
      expected.numbers.push_back(number);
      expected.firstPattern.push_back(i);
    }
  }
  return expected;
}

void expectSameAsSearch(const std::vector<json_int_t>& dofs) {
  json_t* patterns = json_array();
  for (json_int_t dof : dofs)
    json_array_append_new(patterns, json_pack("{s:I}", "dof", dof));
  json_t* sharedDofs = json_array();
  UniqueDofs unique = collectUniqueDofs(patterns, sharedDofs);

  const Expected expected = searchEveryNumber(dofs);
  ASSERT_EQ(std::vector<int32_t>(unique.numbers, unique.numbers + unique.count), expected.numbers);
  ASSERT_EQ(json_array_size(sharedDofs), expected.numbers.size());
  for (size_t i = 0; i < expected.numbers.size(); ++i) {
    const json_t* firstDof =
        json_object_get(json_array_get(patterns, expected.firstPattern[i]), "dof");
    EXPECT_EQ(json_array_get(sharedDofs, i), firstDof) << "number " << expected.numbers[i];
  }
  releaseUniqueDofs(&unique);
  json_decref(sharedDofs);
  json_decref(patterns);
}

TEST(UniqueDofs, SameNumbersAndOrderAsSearchingEveryNumberBefore) {
  // Values beyond 32 bits fall on the number of their low 32 bits.
  expectSameAsSearch({1, 1, 2, 1});
  expectSameAsSearch(
      {4294967297, 1, 2, -4294967295, INT32_MIN, INT32_MAX, -1, 0, INT64_MAX, INT64_MIN});

  std::mt19937_64 random(20261220);
  for (int round = 0; round < 20; ++round) {
    const size_t count = 1 + random() % 5000;
    // A narrow range repeats numbers often; multiples of a power of two
    // differ only in high bits; the full range rarely repeats.
    const int kind = round % 3;
    std::vector<json_int_t> dofs(count);
    for (json_int_t& dof : dofs) {
      const uint64_t draw = random();
      if (kind == 0)
        dof = static_cast<json_int_t>(draw % 50) - 25;
      else if (kind == 1)
        dof = static_cast<json_int_t>(draw % 4096) << 20;
      else
        dof = static_cast<json_int_t>(draw);
    }
    expectSameAsSearch(dofs);
  }
}

// A pattern without an integer "dof" counts as 0 and shows as a new 0.
TEST(UniqueDofs, PatternWithoutIntegerDofCountsAsZero) {
  json_t* patterns = json_pack("[{s:s},{s:I},{s:f},{s:I}]", "dof", "7", "dof", (json_int_t)0, "dof",
                               2.0, "dof", (json_int_t)3);
  json_t* sharedDofs = json_array();
  UniqueDofs unique = collectUniqueDofs(patterns, sharedDofs);
  ASSERT_EQ(std::vector<int32_t>(unique.numbers, unique.numbers + unique.count),
            (std::vector<int32_t>{0, 3}));
  char* text = json_dumps(sharedDofs, 0);
  EXPECT_STREQ(text, "[0, 3]");
  free(text);
  releaseUniqueDofs(&unique);
  json_decref(sharedDofs);
  json_decref(patterns);
}

}  // namespace
