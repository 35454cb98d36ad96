// An effect of a sprite node of every kind, for the tests and the benchmark that
// compare the two ways sprites are drawn: turning in the plane and out of it,
// aligned to their flight, stretched, of a random look, a flipbook of a texture and
// the whole texture, each spawning all the time, in every blend.
#pragma once

#include <cstdint>
#include <string>

#include "effect_format.h"

namespace renderer_test {

// The texture: 8 x 8 pixels, a sheet of 4 x 4 cells of 2 x 2 pixels, each its own
// colour, some see-through (0xAARRGGBB, rows top-down).
inline void SheetPixels(std::uint32_t (&pixels)[64]) {
  for (int i = 0; i < 64; ++i) {
    const std::uint32_t cell = static_cast<std::uint32_t>((i % 8) / 2 + 4 * ((i / 8) / 2));
    pixels[i] = (0xFFu - 8 * (i % 5)) << 24 | (40 + 13 * cell) << 16 | (255 - 15 * cell) << 8 | (60 + 11 * cell);
  }
}

// `texture`: the sheet's path relative to the effect.
inline Effekseer::EffectData EveryKindOfSprite(const std::string& texture) {
  using Effekseer::NodeData;
  auto node = [](Effekseer::AlphaBlend blend) {
    NodeData n;
    n.kind = Effekseer::RenderKind::Sprite;
    n.blend = blend;
    n.spawnCount = Effekseer::kSpawnInfinite;
    n.spawnInterval = 0.1f;  // some 400 a node: past the fewest a renderer draws from records
    n.lifeMin = 20;
    n.lifeMax = 60;
    n.position = {{0, 0, 0}, {12, 9, 0}};
    n.velocity = {{0, 0.02f, 0}, {0.15f, 0.15f, 0}};
    n.acceleration = {{0, -0.002f, 0}, {0, 0, 0}};
    n.scaleBirth = {0.7f, 0.5f, 0.6f};
    n.scaleDeath = {0.2f, 0.4f, 0.3f};
    n.colorBirth = {250, 200, 120, 220};
    n.colorDeath = {40, 90, 250, 30};
    return n;
  };
  NodeData spinning = node(Effekseer::AlphaBlend::Blend);  // in the plane
  spinning.spin = {{0, 0, 0.05f}, {0, 0, 0.05f}};
  NodeData tilted = node(Effekseer::AlphaBlend::Add);  // and out of it
  tilted.spin = {{0.03f, 0.02f, 0.04f}, {0.02f, 0.02f, 0.02f}};
  NodeData aligned = node(Effekseer::AlphaBlend::Add);
  aligned.features = Effekseer::kFeatureAlignToVelocity;
  NodeData stretched = node(Effekseer::AlphaBlend::Blend);
  stretched.features = Effekseer::kFeatureAlignToVelocity | Effekseer::kFeatureStretch;
  stretched.stretch = {6.0f, 0.5f, 3.0f};
  NodeData random = node(Effekseer::AlphaBlend::Sub);
  random.features = Effekseer::kFeatureRandomLook;
  random.randomLook = {0.5f, 1.6f, {255, 80, 80, 255}, {80, 255, 160, 200}, 1.0f};
  NodeData flipbook = node(Effekseer::AlphaBlend::Blend);  // from a random frame
  flipbook.features = Effekseer::kFeatureFlipbook;
  flipbook.flipbook = {4, 4, 16, Effekseer::FlipbookTiming::FramesPerSecond, true, true, 20.0f};
  flipbook.texturePath = texture;
  flipbook.spin = {{0, 0, 0.01f}, {0, 0, 0.03f}};
  NodeData textured = node(Effekseer::AlphaBlend::Mul);  // the whole texture
  textured.texturePath = texture;
  textured.scaleBirth = textured.scaleDeath = {1.3f, 1.1f, 1.0f};
  Effekseer::EffectData data;
  for (const NodeData* n : {&spinning, &tilted, &aligned, &stretched, &random, &flipbook, &textured}) {
    data.rootChildren.push_back(static_cast<std::int32_t>(data.nodes.size()));
    data.nodes.push_back(*n);
  }
  return data;
}

}  // namespace renderer_test
