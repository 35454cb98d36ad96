// Pixels read back from a window or surface of the surface layer, and their PNG file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace simhost {

struct Capture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, rows top-down

  bool empty() const { return pixels.empty(); }
  std::uint32_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
  // Pixels whose colour differs from `color` (alpha ignored).
  int CountNot(std::uint32_t color) const;
  // Writes an RGBA PNG; false (and why) on failure.
  bool SavePng(const std::wstring& path, std::string* error = nullptr) const;
};

// Reads a surface of mmfs2.dll back (a window surface or a render-target surface).
Capture CaptureSurface(void* surface);
Capture CaptureWindow(std::uintptr_t windowId);

}  // namespace simhost
