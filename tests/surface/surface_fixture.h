// One window surface on the layer's device per test; the layer is shut down after
// each test and must hold no surface object the test forgot.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "records/mmfs2.h"
#include "mmfs2_host.h"

constexpr std::uintptr_t kWindow = 1;
constexpr int kWindowWidth = 32, kWindowHeight = 24;

// A render-target surface made the way the extension makes its RenderSurface.
class RenderSurface {
 public:
  RenderSurface(int width, int height) {
    void* prototype = nullptr;
    MakeSurfacePrototype(&prototype, 32, lumenfall::mmfs2::kSurfaceTypeRenderTarget,
                         lumenfall::mmfs2::kDriverDirect3D9);
    Surface_Construct(memory_);
    created_ = Surface_CreateFromPrototype(memory_, width, height, prototype);
  }
  ~RenderSurface() { Surface_Destruct(memory_); }
  RenderSurface(const RenderSurface&) = delete;
  RenderSurface& operator=(const RenderSurface&) = delete;
  void* get() { return memory_; }
  bool created() const { return created_ == 1; }

 private:
  alignas(4) std::uint8_t memory_[lumenfall::mmfs2::kSurfaceObjectSize] = {};
  int created_ = 0;
};

class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Mmfs2Host_CreateWindowSurface(kWindow, kWindowWidth, kWindowHeight, 5, 32), 1) << Mmfs2Host_LastError();
    window_ = LookUpWindowSurface(kWindow, 0);
    ASSERT_NE(window_, nullptr);
    Mmfs2Host_JournalClear();
  }
  void TearDown() override { EXPECT_EQ(Mmfs2Host_Shutdown(), 0) << "surface objects left"; }

  void* window_ = nullptr;
};

inline int Channel(std::uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// RGB within `tolerance` per channel (the rasteriser rounds blends its own way).
inline ::testing::AssertionResult NearRgb(std::uint32_t actual, std::uint32_t expected, int tolerance = 2) {
  for (int shift : {16, 8, 0}) {
    int difference = Channel(actual, shift) - Channel(expected, shift);
    if (difference > tolerance || difference < -tolerance)
      return ::testing::AssertionFailure() << std::hex << "pixel 0x" << actual << " is not near 0x" << expected;
  }
  return ::testing::AssertionSuccess();
}
