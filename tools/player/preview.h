// The animated preview of a run, beside the frames: every frame of the run (up to
// kPreviewMaxFrames) at the scene's frame rate, looping. Under wine, with the build's
// preview_encoder beside the player, preview.webp: preview_encoder is a native Linux
// program on libwebp's animation encoder (libwebp has no Windows build among Debian's
// packages; wine starts a Unix program as it starts a Windows one). The frames go to
// it as PNGs (a frame's own PNG where the run wrote it, others in the system's
// temporary folder); its outcome comes back in a status file, since wine gives no
// handle on a Unix program's end. Everywhere else (natively on Windows, the release)
// preview.png, an animated PNG the player makes itself (apng.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "apng.h"
#include "capture_image.h"

namespace player {

constexpr int kPreviewMaxFrames = 1200;  // 20 s at 60 frames a second
constexpr int kPreviewMaxWidth = 640, kPreviewMaxHeight = 480;

// The animation's size: the frame's, made smaller to fit 640 x 480 when larger.
void PreviewSize(int width, int height, int* previewWidth, int* previewHeight);

class PreviewRecorder {
 public:
  PreviewRecorder(const std::string& folder, int frameRate, int width, int height, const std::string& encoder);
  ~PreviewRecorder();  // the temporary frames go
  PreviewRecorder(const PreviewRecorder&) = delete;
  PreviewRecorder& operator=(const PreviewRecorder&) = delete;

  bool Wants(int frame) const { return frame < kPreviewMaxFrames; }
  // The next frame; `png` names its own PNG when the run wrote this very picture.
  // A frame that cannot be kept (a full temporary folder) leaves the run without a
  // preview, which Finish says.
  void Add(const simhost::Capture& picture, const std::string& png);
  // The file it writes: preview.webp or preview.png.
  std::string Name() const { return apng_ ? "preview.png" : "preview.webp"; }
  // Encodes the animation and returns its path; "" with `why` when there is none (a
  // warning: the run is whole without it). `error` is set only for a write failure.
  std::string Finish(std::string* why, std::string* error);

 private:
  std::string folder_, temporary_, encoder_;
  int frameRate_, width_, height_;
  std::vector<std::string> frames_;
  std::string failed_;
  std::unique_ptr<ApngWriter> apng_;  // when the WebP encoder cannot run
};

}  // namespace player
