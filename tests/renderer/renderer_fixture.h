// A Direct3D 9 device of the test's own on a hidden window (made with hardware or
// software vertex processing, the test's parameter), a small render
// target read back after each frame, and a renderer under the camera the
// extension sets up (orthographic, 20 pixels per unit, camera at (0, 0, -1)
// looking at the origin, so effect-space +x runs to the left of the screen).
#pragma once

#include <d3d9.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "EffekseerRendererDX9.h"
#include "LumenfallUnits.h"

namespace renderer_test {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr float kPixelsPerUnit = lumenfall::kPixelsPerUnit;
constexpr float kDepth = 2500.0f;  // where the extension places effects
// Largest difference per channel between an expected and a read colour.
constexpr int kColourTolerance = 3;

struct Rgb {
  int r, g, b;
};
inline bool Near(const Rgb& a, const Rgb& b, int tolerance = kColourTolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
std::ostream& operator<<(std::ostream& out, const Rgb& c);

// Effect space to the pixel it shows at.
inline int PixelX(float x) { return static_cast<int>(kWidth / 2 - x * kPixelsPerUnit); }
inline int PixelY(float y) { return static_cast<int>(kHeight / 2 - y * kPixelsPerUnit); }

// Scale, then rotation about z, then translation, as row vectors.
Effekseer::Matrix44 Transform(float x, float y, float z = kDepth, float scale = 1.0f, float rotationZ = 0.0f);
Effekseer::Color MakeColor(int r, int g, int b, int a = 255);

// Writes a file into the test's temporary folder and returns its UTF-16 path.
std::u16string WriteTempFile(const std::string& name, const void* data, size_t size);
std::u16string WriteTempPng(const std::string& name, int width, int height, const std::vector<uint32_t>& rgba);

// The two kinds of device a host may hand over; every renderer test runs on both.
enum class VertexProcessing { Hardware, Software };
std::string VertexProcessingName(const ::testing::TestParamInfo<VertexProcessing>& info);

class RendererFixture : public ::testing::TestWithParam<VertexProcessing> {
 protected:
  static constexpr int32_t kSquares = 64;
  void SetUp() override;
  void TearDown() override;

  // The device's reference count, read without changing it.
  ULONG DeviceRefCount();
  // Makes a renderer with the extension's camera (null when creation fails).
  EffekseerRendererDX9::RendererRef MakeRenderer(int32_t squares);
  // Clears the target, draws between BeginRendering and EndRendering inside a
  // scene of ours, and reads the picture back.
  void DrawFrame(EffekseerRendererDX9::Renderer& renderer, const std::function<void()>& draw, Rgb clear = {0, 0, 0});
  Rgb Pixel(int x, int y) const;
  bool IsBackground(int x, int y) const { return Near(Pixel(x, y), clear_); }

  // The D3DPOOL_DEFAULT objects of the test itself, around a device reset.
  bool CreateTargets();
  void ReleaseTargets();
  bool ResetDevice();

  HWND window_ = nullptr;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DSurface9* target_ = nullptr;
  IDirect3DSurface9* readback_ = nullptr;
  D3DPRESENT_PARAMETERS params_ = {};
  std::vector<uint32_t> pixels_;
  Rgb clear_ = {0, 0, 0};
  EffekseerRendererDX9::RendererRef renderer_;
};

// One node drawn with one Begin, its batches, End.
void DrawNode(Effekseer::NodeRenderer& node, const Effekseer::NodeRenderParameter& parameter,
              const std::vector<Effekseer::NodeInstance>& instances);

}  // namespace renderer_test
