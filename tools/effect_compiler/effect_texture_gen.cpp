// effect_texture_gen: draws the sample effects' textures, so that the repository
// holds their recipe instead of binary images.
//
//   effect_texture_gen <spark | flame | ring | trail | facet | sheet> <size> <output.png>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include "stb_image_write.h"

namespace {

float Clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
float Smooth(float edge0, float edge1, float x) {
  float t = Clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}

// A colour of the hue wheel, h in 0..1.
void Hue(float h, float rgb[3]) {
  rgb[0] = Clamp01(std::fabs(h * 6.0f - 3.0f) - 1.0f);  // red at 0, green at 1/3, blue at 2/3
  rgb[1] = Clamp01(2.0f - std::fabs(h * 6.0f - 2.0f));
  rgb[2] = Clamp01(2.0f - std::fabs(h * 6.0f - 4.0f));
}

// RGBA in 0..1 for the pixel centre (u, v) in -1..1.
void Shade(const std::string& kind, float u, float v, float rgba[4]) {
  float r = std::sqrt(u * u + v * v);
  rgba[0] = rgba[1] = rgba[2] = rgba[3] = 1.0f;
  if (kind == "spark") {  // bright core, soft halo
    rgba[3] = Clamp01(std::exp(-r * r * 6.0f) + 0.6f * (1.0f - Smooth(0.0f, 0.25f, r)));
  } else if (kind == "flame") {  // a teardrop, warm at the bottom
    float stretched = std::sqrt(u * u * 2.2f + (v + 0.3f) * (v + 0.3f) * (v < -0.3f ? 2.5f : 0.7f));
    rgba[3] = 1.0f - Smooth(0.3f, 1.0f, stretched);
    rgba[1] = 0.75f + 0.25f * Clamp01(-v);
    rgba[2] = 0.45f + 0.55f * Clamp01(-v - 0.3f);
  } else if (kind == "ring") {  // soft band across the texture's v, for rings and strips
    rgba[3] = 1.0f - Smooth(0.0f, 1.0f, std::fabs(v));
  } else if (kind == "trail") {  // fades along u, soft across v
    rgba[3] = Clamp01((u + 1.0f) * 0.5f) * (1.0f - Smooth(0.2f, 1.0f, std::fabs(v)));
  } else if (kind == "facet") {  // light facets with dark seams, opaque
    float seam = Smooth(0.0f, 0.12f, std::fmin(1.0f - std::fabs(u), 1.0f - std::fabs(v)));
    float shade = 0.55f + 0.45f * (1.0f - r * 0.5f);
    rgba[0] = shade * (0.5f + 0.5f * seam);
    rgba[1] = shade * (0.8f + 0.2f * seam);
    rgba[2] = shade;
    rgba[3] = 1.0f;
  } else if (kind == "sheet") {  // a 4 x 4 flipbook: frame i, row by row from the top left,
    // is a glowing disc of hue i / 16 with a white hand turned i / 16 of a full turn
    // clockwise from 12 o'clock, so each frame differs in colour and in mark.
    int column = static_cast<int>((u + 1.0f) * 2.0f), row = static_cast<int>((1.0f - v) * 2.0f);
    column = column > 3 ? 3 : column;
    row = row > 3 ? 3 : row;
    int frame = row * 4 + column;
    float cu = (u + 1.0f) * 4.0f - 1.0f - 2.0f * column, cv = 4.0f * v - 3.0f + 2.0f * row;  // -1..1 in the cell
    float cr = std::sqrt(cu * cu + cv * cv);
    float angle = frame * 6.2831853f / 16.0f;
    float along = cu * std::sin(angle) + cv * std::cos(angle), across = cu * std::cos(angle) - cv * std::sin(angle);
    float hand = (along > 0.0f && along < 0.8f) ? 1.0f - Smooth(0.06f, 0.14f, std::fabs(across)) : 0.0f;
    Hue(frame / 16.0f, rgba);
    float core = 1.0f - Smooth(0.1f, 0.45f, cr);
    for (int c = 0; c < 3; ++c) rgba[c] = rgba[c] + (1.0f - rgba[c]) * std::fmax(core * 0.5f, hand);
    rgba[3] = std::fmax(1.0f - Smooth(0.55f, 0.9f, cr), hand);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: effect_texture_gen <spark | flame | ring | trail | facet | sheet> <size> <output.png>\n");
    return 2;
  }
  std::string kind = argv[1];
  if (kind != "spark" && kind != "flame" && kind != "ring" && kind != "trail" && kind != "facet" && kind != "sheet") {
    std::fprintf(stderr, "effect_texture_gen: unknown texture kind \"%s\"\n", argv[1]);
    return 2;
  }
  int size = std::atoi(argv[2]);
  if (size < 2 || size > 1024) {
    std::fprintf(stderr, "effect_texture_gen: size must be 2 to 1024, got \"%s\"\n", argv[2]);
    return 2;
  }
  std::vector<unsigned char> pixels(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      float rgba[4];
      Shade(kind, (x + 0.5f) / size * 2 - 1, 1 - (y + 0.5f) / size * 2, rgba);
      for (int c = 0; c < 4; ++c)
        pixels[(static_cast<std::size_t>(y) * size + x) * 4 + c] =
            static_cast<unsigned char>(Clamp01(rgba[c]) * 255.0f + 0.5f);
    }
  }
  if (!stbi_write_png(argv[3], size, size, 4, pixels.data(), size * 4)) {
    std::fprintf(stderr, "effect_texture_gen: %s: cannot write the PNG\n", argv[3]);
    return 1;
  }
  return 0;
}
