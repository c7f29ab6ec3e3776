#include "rt_nonfinite.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "test_bits.h"

namespace {

// The fork of a death test keeps this process's globals, which other tests
// have set; a fresh process shows their state at program start.
TEST(RtNonFiniteDeathTest, GlobalsAreZeroUntilInitialised) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool zero = rtInf == 0.0 && rtMinusInf == 0.0 && rtNaN == 0.0 && rtInfF == 0.0f &&
                          rtMinusInfF == 0.0f && rtNaNF == 0.0f;
        std::exit(zero ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(RtNonFinite, InitialisedBitPatterns) {
  rt_InitInfAndNaN(8);
  EXPECT_EQ(bitsOf(rtInf), 0x7FF0000000000000u);
  EXPECT_EQ(bitsOf(rtMinusInf), 0xFFF0000000000000u);
  EXPECT_EQ(bitsOf(rtNaN), 0xFFF8000000000000u);
  EXPECT_EQ(bitsOf(rtInfF), 0x7F800000u);
  EXPECT_EQ(bitsOf(rtMinusInfF), 0xFF800000u);
  EXPECT_EQ(bitsOf(rtNaNF), 0xFFC00000u);
  EXPECT_EQ(bitsOf(rtGetNaN()), 0xFFF8000000000000u);
  EXPECT_EQ(bitsOf(rtGetNaNF()), 0xFFC00000u);
}

TEST(RtNonFinite, Classification) {
  rt_InitInfAndNaN(8);
  EXPECT_TRUE(rtIsNaN(rtNaN));
  EXPECT_FALSE(rtIsInf(rtNaN));
  EXPECT_TRUE(rtIsInf(rtInf));
  EXPECT_TRUE(rtIsInf(rtMinusInf));
  EXPECT_FALSE(rtIsInf(1.0));
  EXPECT_FALSE(rtIsInf(1.7976931348623157e308));
  EXPECT_FALSE(rtIsNaN(rtInf));
  EXPECT_FALSE(rtIsNaN(0.0));
  EXPECT_TRUE(rtIsNaNF(rtNaNF));
  EXPECT_FALSE(rtIsInfF(rtNaNF));
  EXPECT_TRUE(rtIsInfF(rtMinusInfF));
  EXPECT_FALSE(rtIsInfF(1.0f));
}

}  // namespace
