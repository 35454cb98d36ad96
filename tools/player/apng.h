// An animated PNG (APNG) made in memory, frame by frame: the animation of a run where
// the WebP encoder cannot run (natively on Windows, and in the release). Each frame's
// rows are filtered as libpng's heuristic does (the filter whose bytes sum smallest)
// and deflated with zlib; a frame holds only the rectangle that changed since the one
// before, and a frame the same as the one before lengthens it instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace player {

class ApngWriter {
 public:
  // Frames of width x height pixels, shown `frameRate` a second, looping.
  ApngWriter(int width, int height, int frameRate);

  // The next frame, 0xAARRGGBB rows top-down (alpha ignored: the frames are opaque).
  void Add(const std::vector<std::uint32_t>& pixels);

  int frames() const { return static_cast<int>(frames_.size()); }
  // True when zlib could not compress a frame (no memory): the file would be broken.
  bool failed() const { return failed_; }

  // The whole file; empty when no frame was added.
  std::string Finish() const;

 private:
  struct Frame {
    int x = 0, y = 0, width = 0, height = 0;  // the rectangle it holds
    std::string deflated;                     // its filtered rows, deflated
    int length = 1;                           // in frames of the run
  };
  int width_, height_, frameRate_;
  std::vector<std::uint8_t> last_;  // the last frame's RGB bytes
  std::vector<Frame> frames_;
  bool failed_ = false;
};

}  // namespace player
