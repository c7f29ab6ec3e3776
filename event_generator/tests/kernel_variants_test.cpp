// Whole runs of the real simulator with every processor-specific variant it
// can pick here, and with the platform's exp in place of the vector one:
// the EVENT file must not change by one byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"
#include "exp_lanes.h"
#include "file_text.h"
#include "simd_level.h"

namespace {

// Tall and narrow, so that the coherence exponents reach every path of
// exp: results that are subnormal and zero (floors up to 975 m apart).
const char kTallBuilding[] =
    R"({"GeneralInformation": {"units": {"length": "m"}, "height": 1000, "width": 30, )"
    R"("stories": 40}, "Events": [{"type": "StochasticWindInput-KwonKareem2006", )"
    R"("windSpeed": 100, "exposureCategory": "C", "dragCoefficient": 1.3, "seed": 1}]})";

std::string runOnce(const std::string& folder) {
  const std::string bimPath = folder + "/BIM.json";
  const std::string eventPath = folder + "/EVENT.json";
  writeFile(bimPath, kTallBuilding);
  std::string bimArgument = bimPath;
  std::string eventArgument = eventPath;
  char program[] = "Ventrix";
  char bimOption[] = "--filenameBIM";
  char eventOption[] = "--filenameEVENT";
  char* argv[] = {program, bimOption, &bimArgument[0], eventOption, &eventArgument[0], nullptr};
  testing::internal::CaptureStderr();
  EXPECT_EQ(runVentrix(5, argv), 0);
  testing::internal::GetCapturedStderr();
  const std::string text = readFile(eventPath);
  std::remove(eventPath.c_str());
  std::remove(bimPath.c_str());
  return text;
}

TEST(KernelVariants, EveryVariantAndThePlatformExpWriteTheSameEventFile) {
  char folder[] = "/tmp/kernel_variants_test_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string reference = runOnce(folder);
  ASSERT_GT(reference.size(), 1000000u);

  exp_lanes_allow(false);
  EXPECT_TRUE(reference == runOnce(folder)) << "with the platform's exp";
  exp_lanes_allow(true);

  std::vector<SimdLevel> levels{SimdLevel::kBaseline};
  if (simd_level_supported() == SimdLevel::kAvx512) {
    levels.push_back(SimdLevel::kAvx2);
  }
  for (const SimdLevel level : levels) {
    simd_level_cap(level);
    EXPECT_TRUE(reference == runOnce(folder)) << "level " << static_cast<int>(level);
  }
  simd_level_cap(SimdLevel::kAvx512);
  rmdir(folder);
}

}  // namespace
