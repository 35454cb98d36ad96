// The playback actions' conversions of their parameter words.
#include "actions/playback_actions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

TEST(DegreesToRadians, UsesTheTenDecimalConstantInDoubleAndDoesNotWrap) {
  const struct {
    std::int32_t degrees;
    float radians;
  } cases[] = {
      {0, 0.0f},        {90, 1.5707963f},  {360, 6.283185f},    {-90, -1.5707963f},
      {450, 7.853981f}, {180, 3.1415926f}, {-720, -12.566370f}, {1, 0.017453292f},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(lumenfall::DegreesToRadians(c.degrees), c.radians, 2e-6f) << c.degrees;
    EXPECT_EQ(lumenfall::DegreesToRadians(c.degrees),
              static_cast<float>(static_cast<double>(c.degrees) * 3.1415926535 / 180.0));
  }
  // Whole range, no overflow: the product is formed in double.
  EXPECT_NEAR(lumenfall::DegreesToRadians(INT32_MAX), 37480660.0f, 10.0f);
  EXPECT_NEAR(lumenfall::DegreesToRadians(INT32_MIN), -37480660.0f, 10.0f);
}

TEST(FloatFromWord, TakesTheBitsAsTheyAre) {
  EXPECT_EQ(lumenfall::FloatFromWord(0x3F800000), 1.0f);
  EXPECT_EQ(lumenfall::FloatFromWord(0x40000000), 2.0f);
  EXPECT_EQ(lumenfall::FloatFromWord(0), 0.0f);
  EXPECT_EQ(lumenfall::FloatFromWord(static_cast<std::int32_t>(0xBF000000u)), -0.5f);
  EXPECT_EQ(lumenfall::FloatFromWord(0x7F800000), std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(lumenfall::FloatFromWord(0x7FC00000)));
  // An integer 2 is not 2.0: the word is a tiny denormal.
  EXPECT_LT(lumenfall::FloatFromWord(2), 1e-40f);
}

}  // namespace

#include <float.h>

namespace {

// A host that made its Direct3D device without preserving the FPU runs with the x87
// unit in single precision; the conversion must still be done in double.
TEST(DegreesToRadians, StaysDoubleWhenTheX87UnitIsSetToSinglePrecision) {
  std::vector<float> expected;
  for (std::int32_t d = -2000000; d <= 2000000; d += 997)
    expected.push_back(static_cast<float>(static_cast<double>(d) * 3.1415926535 / 180.0));
  const unsigned int saved = _controlfp(0, 0);
  _controlfp(_PC_24, _MCW_PC);
  std::vector<float> got;
  for (std::int32_t d = -2000000; d <= 2000000; d += 997) got.push_back(lumenfall::DegreesToRadians(d));
  _controlfp(saved, _MCW_PC);
  int different = 0;
  for (std::size_t i = 0; i < got.size(); ++i) different += got[i] != expected[i];
  EXPECT_EQ(different, 0) << "of " << got.size();
}

}  // namespace
