#include "rt_nonfinite.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "test_bits.h"

namespace {

// Only a fresh process shows what a missing initialisation does: the death
// test's child runs this binary again for this test alone, before any other
// test has set the globals. Until rt_InitInfAndNaN has run, rtIsInf compares
// with zeros and misses infinities; afterwards it finds them and only them,
// and a second call leaves the same bits.
TEST(RtNonFiniteDeathTest, InfinitiesAreFoundOnlyAfterInitialisation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int faults = 0;
        if (rtIsInf(rtGetInf()) || rtIsInf(rtGetMinusInf()))
          faults |= 1;
        rt_InitInfAndNaN(8);
        if (!rtIsInf(rtGetInf()) || !rtIsInf(rtGetMinusInf()) || rtIsInf(0.0))
          faults |= 2;
        const uint64_t nanBits = bitsOf(rtNaN);
        rt_InitInfAndNaN(8);
        if (bitsOf(rtNaN) != nanBits || nanBits != 0xFFF8000000000000u)
          faults |= 4;
        std::exit(faults);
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
