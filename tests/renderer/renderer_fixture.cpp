/*
 * Draws frames on a Direct3D 9 device and gives tests the resulting pixels to check. SetUp builds
 * window, device and surfaces in that order; a test then gets a renderer from MakeRenderer, draws
 * through DrawFrame and looks at the picture with Pixel. DrawFrame copies the render target
 * through a system-memory surface into pixels_, which holds that picture until the next frame
 * replaces it. The free functions prepare input: matrices, colours and temporary files.
 */
#include "renderer_fixture.h"

#include "dx9/renderer_dx9.h"
#include "instance_batches.h"

#include <cmath>
#include <cstring>
#include <ostream>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace renderer_test {

// Lets GoogleTest print the channels when an assertion on an Rgb fails.
std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// With scale 2 and a quarter turn, row 0 is about (0, 2, 0) and row 1 about (-2, 0, 0), so local
// +x ends up along +y at twice the length before row 3 moves it.
Effekseer::Matrix44 Transform(float x, float y, float z, float scale, float rotationZ) {
  Effekseer::Matrix44 m;
  const float c = std::cos(rotationZ), s = std::sin(rotationZ);
  m.Values[0][0] = scale * c;
  m.Values[0][1] = scale * s;
  m.Values[0][2] = 0;
  m.Values[1][0] = -scale * s;
  m.Values[1][1] = scale * c;
  m.Values[1][2] = 0;
  m.Values[2][0] = 0;
  m.Values[2][1] = 0;
  m.Values[2][2] = scale;
  m.Values[3][0] = x;
  m.Values[3][1] = y;
  m.Values[3][2] = z;
  return m;
}

// The casts keep the low eight bits, so channels must lie in 0 to 255: 256 would become 0.
Effekseer::Color MakeColor(int r, int g, int b, int a) {
  Effekseer::Color c;
  c.R = static_cast<uint8_t>(r);
  c.G = static_cast<uint8_t>(g);
  c.B = static_cast<uint8_t>(b);
  c.A = static_cast<uint8_t>(a);
  return c;
}

static std::wstring TempFolder() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  // The process id keeps test runs going on at the same time out of each other's files.
  std::wstring folder = std::wstring(base) + L"lumenfall-renderer-" + std::to_wstring(GetCurrentProcessId());
  // Fails without harm when an earlier call has already made the folder.
  CreateDirectoryW(folder.c_str(), nullptr);
  return folder + L"\\";
}

// The name is widened char by char, so it must be ASCII. A file of the same name is overwritten.
std::u16string WriteTempFile(const std::string& name, const void* data, size_t size) {
  std::wstring path = TempFolder() + std::wstring(name.begin(), name.end());
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
  CloseHandle(file);
  return std::u16string(path.begin(), path.end());
}

// Each pixel's bytes lie in memory as R, G, B, A, so on a little-endian machine opaque red is
// 0xFF0000FF.
std::u16string WriteTempPng(const std::string& name, int width, int height, const std::vector<uint32_t>& rgba) {
  std::vector<uint8_t> png;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &png, width, height, 4, rgba.data(), width * 4);
  return WriteTempFile(name, png.data(), png.size());
}

void DrawNode(Effekseer::NodeRenderer& node, const Effekseer::NodeRenderParameter& parameter,
              const std::vector<Effekseer::NodeInstance>& instances) {
  // The temporary owns the arrays the batches point into and lives until Draw returns.
  InstanceBatches(instances).Draw(node, parameter);
}

std::string VertexProcessingName(const ::testing::TestParamInfo<VertexProcessing>& info) {
  return info.param == VertexProcessing::Hardware ? "HardwareVertexProcessing" : "SoftwareVertexProcessing";
}

void RendererFixture::SetUp() {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"LumenfallRendererTest";
  // For later tests in the same process the class already exists; this call then fails and the
  // window uses the first registration.
  RegisterClassW(&windowClass);
  window_ = CreateWindowW(L"LumenfallRendererTest", L"", WS_OVERLAPPEDWINDOW, 0, 0, kWidth, kHeight, nullptr, nullptr,
                          windowClass.hInstance, nullptr);
  ASSERT_NE(window_, nullptr);
  d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d_, nullptr);
  params_.Windowed = TRUE;
  params_.SwapEffect = D3DSWAPEFFECT_DISCARD;
  params_.BackBufferFormat = D3DFMT_X8R8G8B8;
  params_.BackBufferWidth = kWidth;
  params_.BackBufferHeight = kHeight;
  params_.hDeviceWindow = window_;
  const bool hardware = GetParam() == VertexProcessing::Hardware;
  // A skip leaves SetUp before the device exists, yet TearDown still runs, hence its null checks.
  if (hardware) {
    D3DCAPS9 caps = {};
    d3d_->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
    if (!(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT))
      GTEST_SKIP() << "the adapter has no hardware vertex processing";
  }
  // Without D3DCREATE_FPU_PRESERVE, Direct3D 9 may lower the x87 precision of the calling thread
  // and change the test's own arithmetic.
  const DWORD kind = hardware ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
  ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_, kind | D3DCREATE_FPU_PRESERVE, &params_,
                               &device_),
            D3D_OK);
  ASSERT_TRUE(CreateTargets());
}

void RendererFixture::TearDown() {
  // The renderer goes first, while the device it was created on is still held here.
  renderer_.Reset();
  ReleaseTargets();
  if (device_) device_->Release();
  if (d3d_) d3d_->Release();
  if (window_) DestroyWindow(window_);
  Effekseer::SetFailureProbe(nullptr);
}

// GetRenderTargetData needs both surfaces to match in size and format, the source without
// multisampling and the destination in system memory.
bool RendererFixture::CreateTargets() {
  if (FAILED(device_->CreateRenderTarget(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target_,
                                         nullptr)))
    return false;
  return SUCCEEDED(
      device_->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &readback_, nullptr));
}

void RendererFixture::ReleaseTargets() {
  if (target_) {
    target_->Release();
    // Nulling the pointers lets TearDown call this again after a test has released the targets
    // itself.
    target_ = nullptr;
  }
  if (readback_) {
    readback_->Release();
    readback_ = nullptr;
  }
}

// Reset fails while a D3DPOOL_DEFAULT resource is alive, so ReleaseTargets comes before it and
// CreateTargets after.
bool RendererFixture::ResetDevice() { return device_->Reset(&params_) == D3D_OK; }

ULONG RendererFixture::DeviceRefCount() {
  device_->AddRef();
  return device_->Release();
}

EffekseerRendererDX9::RendererRef RendererFixture::MakeRenderer(int32_t squares) {
  auto renderer = EffekseerRendererDX9::Renderer::Create(device_, squares);
  if (!renderer) return renderer;
  // Every node's sprites from records where the device instances them, however few.
  static_cast<EffekseerRendererDX9::RendererImpl*>(renderer.Get())->SetFewestRecords(1);
  // The projection and camera the extension sets up, written out element by element.
  Effekseer::Matrix44 projection;
  // 64 pixels at 20 per unit span 3.2 units, giving 0.625. An effect at x = 1 is mirrored by the
  // camera to -0.625, 20 pixels left of centre: column 12, as PixelX says.
  projection.Values[0][0] = 2.0f / (kWidth / kPixelsPerUnit);
  projection.Values[1][1] = 2.0f / (kHeight / kPixelsPerUnit);
  // Depth 2500 becomes -2501 in camera space and about 0.5 here, the middle of the 0 to 1 range.
  projection.Values[2][2] = 1.0f / (0.0f - 5000.0f);
  projection.Values[3][2] = 0.0f;
  renderer->SetProjectionMatrix(projection);
  Effekseer::Matrix44 camera;
  camera.Values[0][0] = -1.0f;
  camera.Values[2][2] = -1.0f;
  camera.Values[3][2] = -1.0f;
  renderer->SetCameraMatrix(camera);
  return renderer;
}

void RendererFixture::DrawFrame(EffekseerRendererDX9::Renderer& renderer, const std::function<void()>& draw,
                                Rgb clear) {
  clear_ = clear;
  IDirect3DSurface9* previous = nullptr;
  // GetRenderTarget adds a reference, which is released once the old target is back in place.
  device_->GetRenderTarget(0, &previous);
  device_->SetRenderTarget(0, target_);
  device_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, clear.r, clear.g, clear.b), 1.0f, 0);
  device_->BeginScene();
  // If BeginRendering returns false, draw is not called and the picture is just the clear colour.
  if (renderer.BeginRendering()) {
    draw();
    renderer.EndRendering();
  }
  device_->EndScene();
  device_->SetRenderTarget(0, previous);
  if (previous) previous->Release();

  // Zeroed first, so a failed read leaves black instead of the last frame.
  pixels_.assign(kWidth * kHeight, 0);
  ASSERT_EQ(device_->GetRenderTargetData(target_, readback_), D3D_OK);
  D3DLOCKED_RECT rect;
  ASSERT_EQ(readback_->LockRect(&rect, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Copied row by row because Pitch may be larger than the 256 bytes of a row.
  for (int y = 0; y < kHeight; ++y)
    std::memcpy(&pixels_[y * kWidth], static_cast<uint8_t*>(rect.pBits) + y * rect.Pitch, kWidth * 4);
  readback_->UnlockRect();
}

Rgb RendererFixture::Pixel(int x, int y) const {
  // Outside the picture or before the first frame, -1000 is too far from any real channel value
  // for Near to match.
  if (x < 0 || y < 0 || x >= kWidth || y >= kHeight || pixels_.empty()) return {-1000, -1000, -1000};
  // 0xFF204060 gives (32, 64, 96); alpha is dropped.
  const uint32_t p = pixels_[y * kWidth + x];
  return {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
}

}  // namespace renderer_test
