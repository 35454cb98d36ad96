/*
 * Reads a surface back into a vector of pixels, asking for its size first and its pixels second,
 * then compares or saves them. A failure at either step gives an empty Capture, which SavePng
 * turns into an error message instead of a file.
 */
#include "capture_image.h"

#include "mmfs2_host.h"

namespace simhost {

int Capture::CountNot(std::uint32_t color) const {
  int count = 0;
  // The mask drops the alpha byte, so 0xFF102030 and 0x00102030 count as the same colour.
  for (std::uint32_t pixel : pixels) count += (pixel & 0xFFFFFFu) != (color & 0xFFFFFFu);
  return count;
}

bool Capture::SavePng(const std::wstring& path, std::string* error) const {
  if (empty()) {
    if (error) *error = "nothing was captured";
    return false;
  }
  if (!Mmfs2Host_WritePng(path.c_str(), pixels.data(), width, height)) {
    if (error) *error = Mmfs2Host_LastError();
    return false;
  }
  return true;
}

Capture CaptureSurface(void* surface) {
  Capture capture;
  if (!Mmfs2Host_ReadSurfacePixels(surface, nullptr, 0, &capture.width, &capture.height)) return {};
  capture.pixels.resize(static_cast<std::size_t>(capture.width) * static_cast<std::size_t>(capture.height));
  if (!Mmfs2Host_ReadSurfacePixels(surface, capture.pixels.data(), static_cast<int>(capture.pixels.size()),
                                   &capture.width, &capture.height))
    return {};
  return capture;
}

Capture CaptureWindow(std::uintptr_t windowId) { return CaptureSurface(Mmfs2Host_WindowSurface(windowId)); }

}  // namespace simhost
