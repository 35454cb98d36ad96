// The effect file format (docs/effect-format.md): a bare body "SKFE" + version,
// or the "EFKE" container holding one body. The reader refuses anything it does
// not accept with a short reason; the writer is what the effect compiler and the
// tests use to make files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Effekseer.h"

namespace Effekseer {

constexpr std::uint32_t kEffectVersionMax = 1610;  // newest body version read
constexpr std::uint32_t kContainerVersion = 1;     // the only container version read
constexpr std::uint32_t kMaxNodes = 256;
constexpr std::uint32_t kMaxPathBytes = 1024;
constexpr std::int32_t kSpawnCountMax = 1000000;
constexpr std::int32_t kSpawnInfinite = -1;

// A value with a symmetric random range: value + random x uniform(-1, 1), per axis.
struct RandomVector {
  Vector3D value;
  Vector3D random;
};

struct NodeData {
  std::int32_t parent = -1;  // -1: spawned by the effect's root; else an earlier node
  RenderKind kind = RenderKind::Sprite;
  AlphaBlend blend = AlphaBlend::Blend;
  std::int32_t spawnCount = 1;             // per parent instance; kSpawnInfinite: while the parent lives
  float spawnInterval = 0.0f;              // frames between two spawns; 0: all at once
  float spawnDelay = 0.0f;                 // frames after the parent's birth before the first spawn
  float lifeMin = 60.0f, lifeMax = 60.0f;  // frames
  RandomVector position;                   // offset from the parent's position at spawn
  RandomVector velocity;                   // units per frame
  RandomVector acceleration;               // units per frame per frame
  RandomVector rotation;                   // radians, x then y then z
  RandomVector spin;                       // radians per frame
  Vector3D scaleBirth{1, 1, 1}, scaleDeath{1, 1, 1};
  Color colorBirth, colorDeath;
  float ringInnerRatio = 0.5f;
  std::int32_t ringSegments = 32;
  float stripWidth = 1.0f;
  std::string texturePath;  // UTF-8, relative to the effect's folder or material path; may be empty
  std::string modelPath;    // the same; required for RenderKind::Model

  // Filled when loaded, not stored in the file.
  std::vector<std::int32_t> children;  // node indices spawned per instance of this node
  bool rotates = false;                // any rotation or spin: drawing needs trigonometry
  TextureRef texture;
  ModelRef model;
};

struct EffectData {
  std::uint32_t version = kEffectVersionMax;
  std::vector<NodeData> nodes;             // parents before children
  std::vector<std::int32_t> rootChildren;  // nodes spawned by the effect's root
};

// Reads a bare body or a container. On refusal returns false, leaves `out` empty
// and sets `error` to a short reason (see docs/effect-format.md).
bool ReadEffect(const void* data, std::size_t size, EffectData& out, std::string& error);

// Writes a bare body of the given version (no checks beyond what the format can hold).
std::vector<std::uint8_t> WriteEffectBody(const EffectData& effect, std::uint32_t version = kEffectVersionMax);
// Wraps a body in the container form.
std::vector<std::uint8_t> WriteEffectContainer(const std::vector<std::uint8_t>& body);

// Links children and derived flags after the nodes are set (the reader does this).
void LinkEffectNodes(EffectData& effect);
// Multiplies sizes and distances by the magnification.
void MagnifyEffect(EffectData& effect, float magnification);

}  // namespace Effekseer
