// Writes the object's picture: a 32 x 32 bitmap, 32 bits a pixel with alpha, of a
// light cyan, glossy sphere on a transparent background.
//
//   bitmap_generator OUTPUT.bmp
//
// The file is a plain BMP (file header, 40-byte info header, bottom-up BGRA rows,
// straight alpha); the resource compiler keeps everything after the file header.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kSize = 32;
constexpr int kSamples = 4;  // per axis, for the sphere's smooth rim
constexpr double kRadius = 14.5;
constexpr double kBase[3] = {0.55, 0.90, 0.98};  // light cyan (r, g, b)

struct Pixel {
  double r, g, b, a;
};

// Colour of the sphere at (x, y) relative to its centre, in units of its radius;
// a = 0 outside.
Pixel Shade(double x, double y) {
  const double d2 = x * x + y * y;
  if (d2 > 1.0) return {0, 0, 0, 0};
  const double z = std::sqrt(1.0 - d2);
  // Light from the upper left, in front.
  const double lx = -0.45, ly = -0.55, lz = 0.70;
  const double ll = std::sqrt(lx * lx + ly * ly + lz * lz);
  const double diffuse = std::max(0.0, (x * lx + y * ly + z * lz) / ll);
  // Blinn highlight with the viewer straight in front.
  double hx = lx / ll, hy = ly / ll, hz = lz / ll + 1.0;
  const double hl = std::sqrt(hx * hx + hy * hy + hz * hz);
  hx /= hl, hy /= hl, hz /= hl;
  const double specular = std::pow(std::max(0.0, x * hx + y * hy + z * hz), 40.0);
  const double light = 0.55 + 0.45 * diffuse;
  Pixel p;
  p.r = std::min(1.0, kBase[0] * light + specular);
  p.g = std::min(1.0, kBase[1] * light + specular);
  p.b = std::min(1.0, kBase[2] * light + specular);
  p.a = 1.0;
  return p;
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(v & 0xFF);
  out.push_back(v >> 8);
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xFF);
}

std::vector<std::uint8_t> MakeBitmap() {
  const std::uint32_t pixelBytes = kSize * kSize * 4;
  std::vector<std::uint8_t> out;
  // BITMAPFILEHEADER
  out.push_back('B');
  out.push_back('M');
  Put32(out, 14 + 40 + pixelBytes);
  Put32(out, 0);
  Put32(out, 14 + 40);
  // BITMAPINFOHEADER: positive height, rows bottom-up; BI_RGB.
  Put32(out, 40);
  Put32(out, kSize);
  Put32(out, kSize);
  Put16(out, 1);
  Put16(out, 32);
  Put32(out, 0);
  Put32(out, pixelBytes);
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
  const double centre = kSize / 2.0;
  for (int row = kSize - 1; row >= 0; --row) {
    for (int col = 0; col < kSize; ++col) {
      Pixel sum = {0, 0, 0, 0};
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (col + (sx + 0.5) / kSamples - centre) / kRadius;
          const double y = (row + (sy + 0.5) / kSamples - centre) / kRadius;
          const Pixel p = Shade(x, y);
          sum.r += p.r * p.a, sum.g += p.g * p.a, sum.b += p.b * p.a, sum.a += p.a;
        }
      }
      const double a = sum.a / (kSamples * kSamples);
      auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
      // Straight alpha: colour averaged over the covered samples only.
      const double cover = sum.a > 0 ? sum.a : 1.0;
      out.push_back(sum.a > 0 ? byte(sum.b / cover) : 0);
      out.push_back(sum.a > 0 ? byte(sum.g / cover) : 0);
      out.push_back(sum.a > 0 ? byte(sum.r / cover) : 0);
      out.push_back(byte(a));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bitmap_generator OUTPUT.bmp\n");
    return 2;
  }
  const std::vector<std::uint8_t> bitmap = MakeBitmap();
  std::FILE* file = std::fopen(argv[1], "wb");
  if (!file) {
    std::fprintf(stderr, "bitmap_generator: cannot create %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  const bool written = std::fwrite(bitmap.data(), 1, bitmap.size(), file) == bitmap.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "bitmap_generator: cannot write %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}
