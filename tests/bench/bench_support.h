// What the benchmark programs share: a count of heap allocations (this header
// replaces the program's operator new, so each program includes it once, in its
// one source file), time-stamp counter times, medians, and a Direct3D 9 device
// made as a game's host makes it with an off-screen target to draw into.
#pragma once

#include <d3d9.h>
#include <windows.h>
#include <x86intrin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "EffekseerRendererDX9.h"

// Heap allocations, counted for the steady-state checks.
static std::atomic<long> gAllocations{0};
static void* CountedAllocate(std::size_t size) {
  ++gAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size) { return CountedAllocate(size); }
void* operator new[](std::size_t size) { return CountedAllocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace bench {

constexpr int kWidth = 640, kHeight = 480;

// Times as time-stamp counter ticks; only differences become floating point (a
// device made without D3DCREATE_FPU_PRESERVE leaves the x87 unit in single
// precision). Calibrated once, before any device, against the performance counter.
using Ticks = unsigned long long;
inline Ticks Now() { return __rdtsc(); }
inline double TicksPerNs() {
  static const double rate = [] {
    LARGE_INTEGER f, q0, q1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&q0);
    const Ticks c0 = __rdtsc();
    Sleep(250);
    QueryPerformanceCounter(&q1);
    const Ticks c1 = __rdtsc();
    return static_cast<double>(c1 - c0) /
           (static_cast<double>(q1.QuadPart - q0.QuadPart) * 1e9 / static_cast<double>(f.QuadPart));
  }();
  return rate;
}
inline double Ns(Ticks from, Ticks to) { return static_cast<double>(to - from) / TicksPerNs(); }

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

// The device: hardware vertex processing as a game's host asks for it, software
// where the adapter refuses; `kind` says which.
struct Device {
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* readback = nullptr;  // made by the first Read
  IDirect3DQuery9* finished = nullptr;
  const char* kind = "none";

  bool Open(const wchar_t* windowClass) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = windowClass;
    RegisterClassW(&wc);
    window = CreateWindowW(wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, kWidth, kHeight, nullptr, nullptr,
                           wc.hInstance, nullptr);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!window || !d3d) return false;
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferWidth = kWidth;
    pp.BackBufferHeight = kHeight;
    pp.hDeviceWindow = window;
    const struct {
      DWORD flag;
      const char* name;
    } kinds[] = {{D3DCREATE_HARDWARE_VERTEXPROCESSING, "hardware vertex processing"},
                 {D3DCREATE_SOFTWARE_VERTEXPROCESSING, "software vertex processing"}};
    for (const auto& k : kinds) {
      D3DPRESENT_PARAMETERS p = pp;
      if (SUCCEEDED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, k.flag, &p, &device))) {
        kind = k.name;
        break;
      }
      device = nullptr;
    }
    if (!device) return false;
    if (FAILED(device->CreateQuery(D3DQUERYTYPE_EVENT, &finished))) finished = nullptr;
    return SUCCEEDED(
        device->CreateRenderTarget(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr));
  }
  ~Device() {
    if (finished) finished->Release();
    if (readback) readback->Release();
    if (target) target->Release();
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (window) DestroyWindow(window);
  }
  // Waits until the device has drawn everything submitted, so that one frame's
  // rasterising does not land in the next frame's figures.
  void Finish() {
    if (!finished) return;
    finished->Issue(D3DISSUE_END);
    while (finished->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) Sleep(0);
  }
  void BeginFrame() {
    device->SetRenderTarget(0, target);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    device->BeginScene();
  }
  void EndFrame() { device->EndScene(); }
  // The target's pixels (0xAARRGGBB, rows top-down); false when they cannot be read.
  bool Read(std::vector<std::uint32_t>& pixels) {
    if (!readback && FAILED(device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                                &readback, nullptr)))
      return false;
    D3DLOCKED_RECT locked;
    if (FAILED(device->GetRenderTargetData(target, readback)) ||
        FAILED(readback->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
      return false;
    pixels.resize(static_cast<std::size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(&pixels[static_cast<std::size_t>(y) * kWidth],
                  static_cast<const char*>(locked.pBits) + y * locked.Pitch, kWidth * sizeof(std::uint32_t));
    readback->UnlockRect();
    return true;
  }
};

// The renderer with Lumenfall's camera over the target (20 pixels a unit).
inline EffekseerRendererDX9::RendererRef MakeRenderer(IDirect3DDevice9* device, int32_t squares) {
  auto renderer = EffekseerRendererDX9::Renderer::Create(device, squares);
  if (!renderer) return renderer;
  Effekseer::Matrix44 projection, camera;
  projection.OrthographicRH(kWidth / 20.0f, kHeight / 20.0f, 0.0f, 5000.0f);
  camera.LookAtRH({0, 0, -1}, {0, 0, 0}, {0, 1, 0});
  renderer->SetProjectionMatrix(projection);
  renderer->SetCameraMatrix(camera);
  return renderer;
}

}  // namespace bench
