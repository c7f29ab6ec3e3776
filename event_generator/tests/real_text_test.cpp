// writeRealText against jansson's own text of the same real (json_dumpb of
// a real value, default encoding), byte for byte, over kinds of doubles
// where a formatter goes wrong: every binade, the ends of both notations,
// subnormals, powers of ten and of two and their neighbours, integers, the
// exact ties in the 18th digit that glibc rounds to even, and a long run of
// random values of several shapes.
#include <gtest/gtest.h>
#include <jansson.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "real_text.h"

#ifndef REAL_TEXT_RANDOM_VALUES
#define REAL_TEXT_RANDOM_VALUES 100000000
#endif

namespace {

double fromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint64_t bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// jansson's text and ours of the values, compared one by one; keeps the
// first few that differ.
struct Comparison {
  json_t* real = json_real(0.0);
  size_t compared = 0;
  size_t differing = 0;
  std::string firstDifferences;

  ~Comparison() {
    json_decref(real);
  }

  void check(double value) {
    ++compared;
    char expected[64];
    json_real_set(real, value);
    const size_t expectedSize = json_dumpb(real, expected, sizeof expected, JSON_ENCODE_ANY);
    char actual[kRealTextRoom];
    const size_t actualSize = static_cast<size_t>(writeRealText(actual, value) - actual);
    if (expectedSize == 0 || actualSize != expectedSize ||
        std::memcmp(actual, expected, actualSize) != 0) {
      if (++differing <= 10) {
        char line[160];
        std::snprintf(line, sizeof line, "  %016llx: jansson %.*s, ours %.*s\n",
                      static_cast<unsigned long long>(bitsOf(value)),
                      static_cast<int>(expectedSize), expected, static_cast<int>(actualSize),
                      actual);
        firstDifferences += line;
      }
    }
  }

  // A finite value and its neighbours up to reach units in the last place
  // away, on both sides, as far as they are finite.
  void checkAround(double value, int reach) {
    if (!std::isfinite(value)) {
      return;
    }
    double below = value;
    double above = value;
    check(value);
    for (int i = 0; i < reach; ++i) {
      below = std::nextafter(below, -std::numeric_limits<double>::infinity());
      above = std::nextafter(above, std::numeric_limits<double>::infinity());
      if (std::isfinite(below)) {
        check(below);
      }
      if (std::isfinite(above)) {
        check(above);
      }
    }
  }
};

testing::AssertionResult allEqual(const Comparison& comparison) {
  if (comparison.differing == 0) {
    return testing::AssertionSuccess() << comparison.compared << " values";
  }
  return testing::AssertionFailure()
         << comparison.differing << " of " << comparison.compared << " values differ, the first:\n"
         << comparison.firstDifferences;
}

TEST(RealTextTest, TextsThatShowEachRule) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.0, "2.0"},
      {0.1, "0.10000000000000001"},
      {-1.5, "-1.5"},
      {1e20, "1e20"},
      {1e-5, "1.0000000000000001e-5"},
      {1e-4, "0.0001"},
      {1e16, "10000000000000000.0"},
      {1e17, "1e17"},
      {123456789012345678.0, "1.2345678901234568e17"},
      {1e100, "1e100"},
      {5e-324, "4.9406564584124654e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      // A tie in the 18th digit goes to the even 17th.
      {1000000000000000.25, "1000000000000000.2"},
      {1000000000000000.75, "1000000000000000.8"},
      // The double nearest 10^-14 lies below it, at 9.99999999999999998...e-15:
      // rounding carries into a new leading digit.
      {1e-14, "1e-14"},
  };
  for (const Case& c : cases) {
    char text[kRealTextRoom];
    EXPECT_EQ(std::string(text, writeRealText(text, c.value)), c.text);
  }
}

TEST(RealTextTest, EveryBinadeAndTheEndsOfBothNotationsEqualJansson) {
  Comparison comparison;
  // The first and the last doubles of every binade, subnormal ones too.
  for (int exponent = -1074; exponent <= 1023; ++exponent) {
    comparison.checkAround(std::ldexp(1.0, exponent), 3);
    comparison.checkAround(-std::ldexp(1.0, exponent), 3);
  }
  // Every power of ten and every one-digit multiple of one, as the nearest
  // double, with their neighbours; they hold the roundings that carry into
  // a new leading digit and the switches between the two notations.
  for (int exponent = -324; exponent <= 308; ++exponent) {
    for (int digit = 1; digit <= 9; ++digit) {
      char text[16];
      std::snprintf(text, sizeof text, "%de%d", digit, exponent);
      comparison.checkAround(std::strtod(text, nullptr), digit == 1 ? 40 : 2);
    }
  }
  for (int i = 0; i <= 100000; ++i) {
    comparison.check(static_cast<double>(i));
    comparison.check(-static_cast<double>(i) / 8.0);
  }
  comparison.checkAround(std::numeric_limits<double>::max(), 100);
  comparison.checkAround(std::numeric_limits<double>::min(), 100);
  comparison.checkAround(std::numeric_limits<double>::denorm_min(), 100);
  comparison.checkAround(9007199254740992.0, 100);  // 2^53
  EXPECT_TRUE(allEqual(comparison));
}

// One random double of the kind given.
double randomValue(int kind, std::mt19937_64& random) {
  const uint64_t bits = random();
  const double sign = (bits >> 63) != 0 ? -1.0 : 1.0;
  switch (kind) {
    case 0: {  // any bit pattern of a finite double
      const uint64_t finite =
          (bits & 0x7ff0000000000000) == 0x7ff0000000000000 ? bits & 0x800fffffffffffff : bits;
      return fromBits(finite);
    }
    case 1: {  // subnormal, with any number of leading zero bits
      const uint64_t mantissa = (bits & 0x000fffffffffffff) >> (random() % 52);
      return sign * fromBits(mantissa == 0 ? 1 : mantissa);
    }
    case 2: {  // magnitudes log-uniform over the whole range
      std::uniform_real_distribution<double> exponent(-323.3, 308.25);
      return sign * std::pow(10.0, exponent(random));
    }
    case 3: {  // log-uniform where the two notations meet
      std::uniform_real_distribution<double> exponent(-7.0, 19.0);
      return sign * std::pow(10.0, exponent(random));
    }
    case 4: {  // integers of up to 64 bits, rounded to a double
      const int length = static_cast<int>(random() % 64) + 1;
      return sign * static_cast<double>(random() >> (64 - length));
    }
    case 5: {
      // An exact tie in the 18th digit: m * 2^-n with m odd and m * 5^n,
      // the digits of the value, 18 digits long; only n from 2 to 25 give
      // such m below 2^53. Every third one is moved one ulp off the tie.
      const int n = 2 + static_cast<int>(random() % 24);
      uint64_t fivePower = 1;
      for (int i = 0; i < n; ++i) {
        fivePower *= 5;
      }
      const uint64_t low = (100000000000000000 + fivePower - 1) / fivePower;
      const uint64_t high =
          std::min<uint64_t>((1000000000000000000 - 1) / fivePower, (uint64_t{1} << 53) - 1);
      uint64_t m = low + random() % (high - low + 1);
      if (m % 2 == 0) {
        m = m + 1 <= high ? m + 1 : m - 1;
      }
      const double tie = sign * std::ldexp(static_cast<double>(m), -n);
      switch (random() % 3) {
        case 0:
          return std::nextafter(tie, 0.0);
        case 1:
          return std::nextafter(tie, 2 * tie);
        default:
          return tie;
      }
    }
    default: {  // forces in kips as the simulator gives them
      std::normal_distribution<double> newtons(0.0, 20000.0);
      return newtons(random) / 4448.22;
    }
  }
}

constexpr int kKinds = 7;

TEST(RealTextTest, RandomValuesOfEveryKindEqualJansson) {
  const size_t total = REAL_TEXT_RANDOM_VALUES;
  const unsigned threads = 4;
  std::vector<Comparison> comparisons(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      std::mt19937_64 random(0x5eed0000 + t);
      for (size_t i = t; i < total; i += threads) {
        comparisons[t].check(randomValue(static_cast<int>(i % kKinds), random));
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  for (const Comparison& comparison : comparisons) {
    EXPECT_TRUE(allEqual(comparison));
  }
}

// jansson writes the locale's decimal point as "."; our text has no
// locale. With a locale whose point is a comma in force both still agree.
TEST(RealTextTest, CommaLocaleChangesNeitherText) {
  char folder[] = "/tmp/real_text_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string locale = std::string(folder) + "/de_DE.UTF-8";
  const std::string command = "localedef -i de_DE -f UTF-8 " + locale + " >/dev/null 2>&1";
  const std::string removal = "rm -rf " + std::string(folder);
  if (std::system(command.c_str()) != 0) {
    EXPECT_EQ(std::system(removal.c_str()), 0);
    GTEST_SKIP() << "localedef could not make a de_DE locale";
  }
  // In a child, so that the locale stays out of the other tests.
  const pid_t child = fork();
  if (child == 0) {
    setenv("LOCPATH", folder, 1);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
      _exit(2);
    }
    char printed[32];
    std::snprintf(printed, sizeof printed, "%.1f", 0.5);
    if (std::strcmp(printed, "0,5") != 0) {
      _exit(3);
    }
    Comparison comparison;
    std::mt19937_64 random(7);
    for (int i = 0; i < 200000; ++i) {
      comparison.check(randomValue(i % kKinds, random));
    }
    _exit(comparison.differing == 0 && comparison.compared > 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(std::system(removal.c_str()), 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 2) << "the locale made could not be set";
  ASSERT_NE(WEXITSTATUS(status), 3) << "the locale made has no comma as its point";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "texts differ under the comma locale";
}

}  // namespace
