// What the runtime makes of a node's features (include/effect_format.h): the tables
// baked at load for what the draw walk samples per instance (colour gradient,
// alpha and scale curves), and the draws a birth makes for the spawn features
// (emission shape, direction, flipbook start). Semantics: docs/effect-runtime.md.
#pragma once

#include <cstdint>
#include <vector>

#include "effect_format.h"

namespace Effekseer::internal {

struct Random;

// A table holds the curve at t = j / kTableSteps for j = 0 to kTableSteps; an
// instance reads entry (int)(t x kTableSteps + 0.5), the nearest, the same
// rounding as the plain birth-to-death colour mix.
constexpr int kTableSteps = 256;
constexpr int kTableEntries = kTableSteps + 1;

// A colour times a tint, channel by channel, rounded: (c x t) / 255.
inline std::uint8_t TintedChannel(std::uint8_t c, std::uint8_t t) {
  const int p = c * t + 128;
  return static_cast<std::uint8_t>((p + (p >> 8)) >> 8);
}
inline Color Tinted(const Color& c, const Color& t) {
  return {TintedChannel(c.R, t.R), TintedChannel(c.G, t.G), TintedChannel(c.B, t.B), TintedChannel(c.A, t.A)};
}

// One colour byte from a to b by t256 / 256, rounded, in integer steps: the draw
// walk's plain birth-to-death colour and the baked tables both mix with it, so the
// two agree bit for bit.
inline std::uint8_t Mix(std::uint8_t a, std::uint8_t b, int t256) {
  return static_cast<std::uint8_t>(a + (((b - a) * t256 + 128) >> 8));
}

// What a node's direction draws turn about, worked out once at load: the unit
// vector w and two unit vectors p, q across it (a cone), or the unit x-y
// direction (a flat fan); the spread's cosine.
struct DirectionFrame {
  float w[3] = {0.0f, 1.0f, 0.0f}, p[3] = {}, q[3] = {};
  float spreadCosine = 1.0f;
};
DirectionFrame FrameOf(const Direction& direction);

struct BakedNode {
  // Packed RGBA bytes (as Color lies in memory): the gradient, or the
  // birth-to-death mix, with its alpha times the alpha curve. Empty when the node
  // has neither a gradient nor an alpha curve.
  std::vector<std::uint32_t> colors;
  // The scale curve's multiplier. Empty without a scale curve.
  std::vector<float> scales;
  DirectionFrame direction;  // with the direction feature
  // The speed curve's multiplier and the turbulence's influence, for the
  // whole-frame steps (core/forces.cpp). Empty without them.
  std::vector<float> speeds, influence;
};

// The tables of every node of the effect.
std::vector<BakedNode> BakeNodes(const EffectData& data);

// The curve's value at t, from its keys (the load-time evaluation the tables hold).
float CurveAt(const Curve& curve, float t);
Color GradientAt(const ColorGradient& gradient, float t);

// The spawn features' draws, each only for a node that has the feature, in this
// order, after every draw a plain node makes.
bool DrawsAtSpawn(const NodeData& node);
// A point of the emission shape, added to the spawn offset.
void DrawEmission(const Emission& emission, Random& random, float out[3]);
// A velocity along the direction, inside its cone, at a speed of its range.
void DrawDirection(const Direction& direction, const DirectionFrame& frame, Random& random, float out[3]);
// A flipbook's first frame: a whole number in [0, frames).
float DrawFlipbookStart(const Flipbook& flipbook, Random& random);
// A random look's size factor and colour (packed RGBA bytes, as Color lies).
void DrawLook(const RandomLook& look, Random& random, float& size, std::uint32_t& color);

// The frame a flipbook shows: its count of sheet frames from the age (in frames)
// or from the share of the lifetime t, from the first frame `start`, looped or
// held at the last. Counts stop at kFlipbookCountMax (at 60 frames a second,
// 19 hours), where the float arithmetic of four at a time is still exact.
constexpr float kFlipbookCountMax = 4194304.0f;  // 2^22
struct FlipbookClock {
  float rate = 0.0f;  // sheet frames per frame of age; 0: over the life
  float frames = 1.0f;
  double inverse = 1.0;
  std::int32_t count = 1;
  bool loop = true;

  explicit FlipbookClock(const Flipbook& f)
      : rate(f.timing == FlipbookTiming::FramesPerSecond ? f.fps / 60.0f : 0.0f),
        frames(f.frames),
        inverse(1.0 / f.frames),
        count(f.frames),
        loop(f.loop) {}
  std::uint16_t At(float age, float t, float start) const {
    float x = rate > 0.0f ? age * rate : t * frames;
    x = x >= 0.0f ? (x < kFlipbookCountMax ? x : kFlipbookCountMax) : 0.0f;  // NaN too
    std::int32_t n = static_cast<std::int32_t>(x) + static_cast<std::int32_t>(start);
    if (!loop) return static_cast<std::uint16_t>(n < count ? n : count - 1);
    n -= count * static_cast<std::int32_t>(static_cast<double>(n) * inverse);
    if (n < 0) n += count;
    if (n >= count) n -= count;
    return static_cast<std::uint16_t>(n);
  }
};

// The per-step factors of a damped motion over dt frames (v' = a - lambda v):
// position += v x g + a x h, velocity = v x decay + a x g.
struct Damping {
  float decay, g, h;
};
Damping DampingOver(float damping, float dt);

}  // namespace Effekseer::internal
