/*
 * Builds an animated PNG in memory in two stages. Add turns each picture into RGB, cuts it down to
 * what differs from `last_`, and stores the filtered, deflated bytes with their position and
 * duration. Finish only reads those stored frames and wraps them in PNG chunks, so it may be
 * called more than once or between calls of Add. A compression failure does not stop either stage:
 * it is kept in `failed_`, which the caller has to ask for.
 */
#include "apng.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace player {
namespace {

// Most significant byte first, as PNG stores its integers: 258 becomes 00 00 01 02.
void Put32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}
void Put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}

// The length counts the data alone, while the checksum covers the type and the data but not the
// length. `type` must have at least four characters, as exactly four are read.
void Chunk(std::string& out, const char* type, const std::string& data) {
  Put32(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  Put32(out, static_cast<std::uint32_t>(
                 crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

// The order of the tests settles ties (left, above, upper left) and must stay, because a PNG
// decoder repeats the same choice. With a = 10, b = 20, c = 15 the estimate p is 15, the distances
// are 5, 5 and 0, and c is returned.
int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// The rows, each as its filter byte and the filtered bytes (3 bytes a pixel).
std::vector<std::uint8_t> Filtered(const std::vector<std::uint8_t>& rgb, int width, int height) {
  const std::size_t stride = static_cast<std::size_t>(width) * 3;
  std::vector<std::uint8_t> out;
  out.reserve((stride + 1) * static_cast<std::size_t>(height));
  std::vector<std::uint8_t> best(stride), trial(stride);
  // The row above the first one counts as all zeros.
  const std::vector<std::uint8_t> zero(stride, 0);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = rgb.data() + stride * static_cast<std::size_t>(y);
    const std::uint8_t* up = y ? row - stride : zero.data();
    long bestSum = -1;
    int bestFilter = 0;
    for (int filter = 0; filter < 5; ++filter) {
      long sum = 0;
      for (std::size_t i = 0; i < stride; ++i) {
        // The neighbours are one pixel (3 bytes) away and are taken unfiltered, since a decoder
        // has already restored them when it needs them.
        int a = i >= 3 ? row[i - 3] : 0, b = up[i], c = i >= 3 ? up[i - 3] : 0;
        int predicted = filter == 0   ? 0
                        : filter == 1 ? a
                        : filter == 2 ? b
                        : filter == 3 ? (a + b) / 2
                                      : Paeth(a, b, c);
        // The difference wraps modulo 256, and a decoder's addition wraps back: 5 - 10 is stored
        // as 251, which the sum below counts as 5.
        auto value = static_cast<std::uint8_t>(row[i] - predicted);
        trial[i] = value;
        sum += value < 128 ? value : 256 - value;
      }
      // The first filter is taken whatever its sum, so `best` is filled; on a tie the lower filter
      // number stays.
      if (bestSum < 0 || sum < bestSum) {
        bestSum = sum;
        bestFilter = filter;
        // The old best row lands in `trial`, where the next filter overwrites every byte of it.
        best.swap(trial);
      }
    }
    out.push_back(static_cast<std::uint8_t>(bestFilter));
    out.insert(out.end(), best.begin(), best.end());
  }
  return out;
}

// `size` goes in as the room available and comes back as the bytes written. An empty result can
// stand for failure because a zlib stream has a header even for no input.
std::string Deflated(const std::vector<std::uint8_t>& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, bytes.data(), static_cast<uLong>(bytes.size()), 6) != Z_OK)
    return "";
  out.resize(size);
  return out;
}

}  // namespace

ApngWriter::ApngWriter(int width, int height, int frameRate) : width_(width), height_(height), frameRate_(frameRate) {}

// `pixels` must hold width x height values, as the rows are addressed by those sizes and the count
// is not checked.
void ApngWriter::Add(const std::vector<std::uint32_t>& pixels) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(pixels.size() * 3);
  for (std::uint32_t p : pixels) {
    rgb.push_back(static_cast<std::uint8_t>(p >> 16));
    rgb.push_back(static_cast<std::uint8_t>(p >> 8));
    rgb.push_back(static_cast<std::uint8_t>(p));
  }
  // A later frame holds only the rectangle that differs from the one before (drawn
  // over it: its dispose and blend operations are "none" and "source").
  Frame frame;
  frame.width = width_;
  frame.height = height_;
  if (!frames_.empty()) {
    const std::size_t stride = static_cast<std::size_t>(width_) * 3;
    int left = width_, right = -1, top = height_, bottom = -1;
    for (int y = 0; y < height_; ++y) {
      const std::uint8_t* now = rgb.data() + stride * static_cast<std::size_t>(y);
      const std::uint8_t* before = last_.data() + stride * static_cast<std::size_t>(y);
      if (std::memcmp(now, before, stride) == 0) continue;
      top = std::min(top, y);
      bottom = y;
      // The row is known to differ somewhere, which is what ends both searches. If pixels 2 and 5
      // of a row differ, left becomes 2 and right 5, a width of 4.
      int x = 0;
      while (std::memcmp(now + x * 3, before + x * 3, 3) == 0) ++x;
      left = std::min(left, x);
      x = width_ - 1;
      while (std::memcmp(now + x * 3, before + x * 3, 3) == 0) --x;
      right = std::max(right, x);
    }
    // No row differed, so `last_` already equals this picture and can stay.
    if (bottom < 0) {
      ++frames_.back().length;
      return;
    }
    frame.x = left;
    frame.y = top;
    frame.width = right - left + 1;
    frame.height = bottom - top + 1;
  }
  std::vector<std::uint8_t> part;
  part.reserve(static_cast<std::size_t>(frame.width) * frame.height * 3);
  for (int y = frame.y; y < frame.y + frame.height; ++y) {
    auto from = rgb.begin() + (static_cast<std::ptrdiff_t>(y) * width_ + frame.x) * 3;
    part.insert(part.end(), from, from + static_cast<std::ptrdiff_t>(frame.width) * 3);
  }
  frame.deflated = Deflated(Filtered(part, frame.width, frame.height));
  if (frame.deflated.empty()) failed_ = true;
  frames_.push_back(std::move(frame));
  // The whole picture is kept, not the cut-out part, because the next frame is compared over its
  // full area.
  last_.swap(rgb);
}

std::string ApngWriter::Finish() const {
  if (frames_.empty()) return "";
  std::string out = "\x89PNG\r\n\x1a\n";
  std::string header;
  Put32(header, static_cast<std::uint32_t>(width_));
  Put32(header, static_cast<std::uint32_t>(height_));
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, adaptive filters, no interlace
  Chunk(out, "IHDR", header);
  std::string control;
  Put32(control, static_cast<std::uint32_t>(frames_.size()));
  Put32(control, 0);  // loops for ever
  Chunk(out, "acTL", control);
  // The fcTL and fdAT chunks share one numbering, and IDAT has none: two frames give fcTL 0, IDAT,
  // fcTL 1, fdAT 2.
  std::uint32_t sequence = 0;
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    std::string frame;
    Put32(frame, sequence++);
    Put32(frame, static_cast<std::uint32_t>(frames_[i].width));
    Put32(frame, static_cast<std::uint32_t>(frames_[i].height));
    Put32(frame, static_cast<std::uint32_t>(frames_[i].x));
    Put32(frame, static_cast<std::uint32_t>(frames_[i].y));
    Put16(frame, static_cast<std::uint32_t>(frames_[i].length));  // delay: length / frame rate seconds
    Put16(frame, static_cast<std::uint32_t>(frameRate_));
    frame += std::string("\x00\x00", 2);  // dispose: none; blend: source
    Chunk(out, "fcTL", frame);
    // The first frame goes into IDAT, which viewers without APNG support show as a still picture.
    // It must cover the full canvas, and Add sees to that by comparing only later frames.
    if (i == 0) {
      Chunk(out, "IDAT", frames_[i].deflated);
    } else {
      std::string data;
      Put32(data, sequence++);
      Chunk(out, "fdAT", data + frames_[i].deflated);
    }
  }
  Chunk(out, "IEND", "");
  return out;
}

}  // namespace player
