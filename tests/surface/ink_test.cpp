// Ink operations compose the expected pixels: one source colour blitted onto one
// destination colour, read back.
#include "surface_fixture.h"

namespace {

// One row of the table: the source colour fills a small surface, the destination colour clears the
// window, and ink and parameter go to the blit.
struct InkCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::uint32_t source, destination;
  int ink;
  std::uint32_t parameter;
  std::uint32_t expected;  // RGB compared; the window reads alpha 0xFF
};

// For the semi-transparent rows the parameter is the destination's share out of 128. With 32, red
// is 200 * 96 / 128 = 150 (0x96) and blue 200 * 32 / 128 = 50 (0x32); 500 acts like 128. Additive
// stops at 0xFF, subtractive takes source from destination and stops at 0, and invert gives 0xFF
// minus the source.
const InkCase kInkCases[] = {
    {"copy", 0xFF102030, 0xFF405060, kMmfs2InkCopy, 0, 0x102030},
    {"copy_ignores_parameter", 0xFF102030, 0xFF405060, kMmfs2InkCopy, 64, 0x102030},
    {"copy_ignores_source_alpha", 0x00102030, 0xFF405060, kMmfs2InkCopy, 0, 0x102030},
    {"semi_opaque", 0xFFC86400, 0xFF0064C8, kMmfs2InkSemiTransparent, 0, 0xC86400},
    {"semi_half", 0xFFC86400, 0xFF0064C8, kMmfs2InkSemiTransparent, 64, 0x646464},
    {"semi_quarter_kept", 0xFFC80000, 0xFF0000C8, kMmfs2InkSemiTransparent, 32, 0x960032},
    {"semi_invisible", 0xFFC86400, 0xFF0064C8, kMmfs2InkSemiTransparent, 128, 0x0064C8},
    {"semi_clamped", 0xFFC86400, 0xFF0064C8, kMmfs2InkSemiTransparent, 500, 0x0064C8},
    {"additive", 0xFF6496C8, 0xFF649664, kMmfs2InkAdditive, 0, 0xC8FFFF},
    {"additive_black_is_neutral", 0xFF000000, 0xFF405060, kMmfs2InkAdditive, 0, 0x405060},
    {"subtractive", 0xFF329619, 0xFFC86432, kMmfs2InkSubtractive, 0, 0x960019},
    {"multiply", 0xFF80FF00, 0xFFC8C8C8, kMmfs2InkMultiply, 0, 0x64C800},
    {"invert", 0xFF0064FF, 0xFF123456, kMmfs2InkInvert, 0, 0xFF9B00},
    {"unknown_is_copy", 0xFF102030, 0xFF405060, 77, 0, 0x102030},
};

// One window for every row: making the layer's device is most of a row's time, and
// rows must stay quick on a small, loaded machine.
class InkTest : public ::testing::TestWithParam<InkCase> {
 protected:
  // Only stores the outcome; SetUp asserts it, so every row reports a failed window by itself.
  static void SetUpTestSuite() {
    windowMade_ = Mmfs2Host_CreateWindowSurface(kWindow, kWindowWidth, kWindowHeight, 5, 32) == 1;
  }
  static void TearDownTestSuite() { EXPECT_EQ(Mmfs2Host_Shutdown(), 0) << "surface objects left"; }
  void SetUp() override {
    ASSERT_TRUE(windowMade_) << Mmfs2Host_LastError();
    window_ = LookUpWindowSurface(kWindow, 0);
    ASSERT_NE(window_, nullptr);
  }
  // The row's RenderSurface has already been destructed when this runs, so a leftover is reported
  // by the row that caused it.
  void TearDown() override { EXPECT_EQ(mmfs2host::Stats().surfaces, 0) << "surface objects left"; }

  static bool windowMade_;
  void* window_ = nullptr;
};
bool InkTest::windowMade_ = false;

TEST_P(InkTest, ComposesTheExpectedPixel) {
  const InkCase& ink = GetParam();
  RenderSurface source(4, 4);
  ASSERT_TRUE(source.created());
  ASSERT_EQ(Mmfs2Host_FillSurface(source.get(), ink.source), 1);
  ASSERT_EQ(Mmfs2Host_ClearWindow(kWindow, ink.destination), 1);
  // The 4 by 4 source covers 8 to 11 both ways, so (9, 9) lies inside and (7, 9) just left of it.
  // The outside pixel allows no tolerance, since no blending touches it.
  ASSERT_EQ(Surface_Blit(source.get(), window_, 8, 8, 0, ink.ink, ink.parameter, 0), 1);
  mmfs2host::Pixels window = mmfs2host::ReadPixels(window_);
  ASSERT_FALSE(window.empty());
  EXPECT_TRUE(NearRgb(window.At(9, 9), ink.expected));
  EXPECT_TRUE(NearRgb(window.At(7, 9), ink.destination, 0)) << "outside the blit";
}

INSTANTIATE_TEST_SUITE_P(Inks, InkTest, ::testing::ValuesIn(kInkCases),
                         [](const ::testing::TestParamInfo<InkCase>& info) { return std::string(info.param.name); });

}  // namespace
