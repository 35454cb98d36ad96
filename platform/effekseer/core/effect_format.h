// The effect file format (docs/effect-binary.md): a bare body "SKFE" + version,
// or the "EFKE" container holding one body. The reader refuses anything it does
// not accept with a short reason; the writer is what the effect compiler and the
// tests use to make files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Effekseer.h"

namespace Effekseer {

// Bodies up to 1610 hold the plain node record; 1700 adds a feature word (and the
// sections it names) after each record; 1800 adds the features after bit 7 (the
// world's space). Versions between are not known.
constexpr std::uint32_t kPlainVersionMax = 1610;
constexpr std::uint32_t kFeaturesVersion = 1700;
constexpr std::uint32_t kWorldVersion = 1800;
constexpr std::uint32_t kEffectVersionMax = kWorldVersion;  // newest body version read
constexpr std::uint32_t kContainerVersion = 1;              // the only container version read
constexpr std::uint32_t kMaxNodes = 256;
constexpr std::uint32_t kMaxPathBytes = 1024;
constexpr std::int32_t kSpawnCountMax = 1000000;
constexpr std::int32_t kSpawnInfinite = -1;

// A value with a symmetric random range: value + random x uniform(-1, 1), per axis.
struct RandomVector {
  Vector3D value;
  Vector3D random;
};

// What a node may use beyond the plain record: one bit each in its feature word,
// and the bit's section follows the record, in bit order.
enum NodeFeature : std::uint32_t {
  kFeatureColorGradient = 1u << 0,    // colour over life from keys, in place of birth/death
  kFeatureScaleCurve = 1u << 1,       // scale at birth times a curve over life, in place of birth/death
  kFeatureAlphaCurve = 1u << 2,       // the colour's alpha times a curve over life
  kFeatureEmission = 1u << 3,         // spawn positions drawn from a shape
  kFeatureDirection = 1u << 4,        // initial velocity along a direction inside a cone
  kFeatureDamping = 1u << 5,          // velocity scaled down every frame
  kFeatureFlipbook = 1u << 6,         // the texture as a sheet of frames
  kFeatureAlignToVelocity = 1u << 7,  // the sprite's x axis along its velocity
  kFeatureSpace = 1u << 8             // instances live in the world, not in the effect
};
constexpr std::uint32_t kKnownFeatures = 0x1FF;
constexpr std::uint32_t kFeatures1700 = 0xFF;  // what a version-1700 body may hold
constexpr std::size_t kMaxCurveKeys = 8;
constexpr std::uint16_t kMaxFlipbookSide = 64;

// A curve over an instance's life t (0 at birth, 1 at death): keys by position,
// linear (or smoothstep-eased when smooth) between two, the first key's value
// before it and the last one's after it.
struct CurveKey {
  float at = 0.0f;
  float value = 0.0f;
};
struct Curve {
  std::vector<CurveKey> keys;  // 1 to kMaxCurveKeys, positions in [0, 1], not decreasing
  bool smooth = false;
};
struct ColorKey {
  float at = 0.0f;
  Color color;
};
struct ColorGradient {
  std::vector<ColorKey> keys;  // as a curve's
  bool smooth = false;
};

enum class EmissionShape : std::uint8_t { Point = 0, Sphere = 1, Circle = 2, Box = 3, Ring = 4, Line = 5 };
constexpr std::uint8_t kLastEmissionShape = 5;
// Where in the parent's frame an instance is born, added to its position offset.
// Sphere: in the ball of `radius` (on its surface with `surface`); Circle: in the
// disc of `radius` in the x-y plane (on its edge with `surface`); Box: in
// [-extents, extents]; Ring: in the x-y plane between radius - thickness and
// radius; Line: on the segment from -extents to extents. Uniform over the length,
// area or volume.
struct Emission {
  EmissionShape shape = EmissionShape::Point;
  bool surface = false;
  float radius = 0.0f;     // >= 0
  float thickness = 0.0f;  // 0 to radius
  Vector3D extents;        // finite
};

// Added to the initial velocity: a unit vector drawn inside the cone of half-angle
// `spread` about `vector` (uniform over the cone's cap; in the x-y plane, uniform in
// angle, with `flat`) times a speed drawn from [speedMin, speedMax].
struct Direction {
  Vector3D vector{0.0f, 1.0f, 0.0f};  // finite, not zero; with `flat`, its x or y not zero
  float spread = 0.0f;                // radians, 0 to pi
  bool flat = false;
  float speedMin = 0.0f, speedMax = 0.0f;  // 0 <= min <= max, finite
};

enum class FlipbookTiming : std::uint8_t { FramesPerSecond = 0, OverLife = 1 };
// The texture as `columns` x `rows` frames, read row by row from the top left;
// the first `frames` of them play, at `fps` frames per second of a 60-frame
// second or spread over the instance's life, looping or holding the last frame,
// from frame 0 or from a random one drawn at birth.
struct Flipbook {
  std::uint16_t columns = 1, rows = 1;  // 1 to kMaxFlipbookSide
  std::uint16_t frames = 1;             // 1 to columns x rows
  FlipbookTiming timing = FlipbookTiming::FramesPerSecond;
  bool loop = true;
  bool randomStart = false;
  float fps = 0.0f;  // > 0 and finite with FramesPerSecond
};

// Where a node's instances live. In the effect's space (the default) they are drawn
// through the effect's transform as it is now; in the world's, each takes the
// effect's transform at its birth and keeps it, whatever the effect does later.
enum class NodeSpace : std::uint8_t { Effect = 0, World = 1 };
struct Space {
  NodeSpace space = NodeSpace::Effect;
  float inheritVelocity = 0.0f;  // 0 to kMaxInheritVelocity: the part of the effect's own motion given at birth
};
constexpr float kMaxInheritVelocity = 2.0f;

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

  std::uint32_t features = 0;  // NodeFeature bits; always 0 in bodies before kFeaturesVersion
  ColorGradient colorGradient;
  Curve scaleCurve;
  Curve alphaCurve;  // values 0 to 1
  Emission emission;
  Direction direction;
  float damping = 0.0f;  // the part of the velocity lost per frame: 0 <= damping < 1
  Flipbook flipbook;
  Space space;
  bool Has(NodeFeature feature) const { return (features & feature) != 0; }
  bool InWorld() const { return Has(kFeatureSpace) && space.space == NodeSpace::World; }

  // Filled when loaded, not stored in the file.
  std::vector<std::int32_t> children;  // node indices spawned per instance of this node
  bool rotates = false;                // any rotation, spin or alignment: drawing needs trigonometry
  TextureRef texture;
  ModelRef model;
};

struct EffectData {
  std::uint32_t version = kPlainVersionMax;
  std::vector<NodeData> nodes;             // parents before children
  std::vector<std::int32_t> rootChildren;  // nodes spawned by the effect's root
  bool world = false;                      // a node lives in the world (set when linked)
};

// Reads a bare body or a container. On refusal returns false, leaves `out` empty
// and sets `error` to a short reason (see docs/effect-binary.md).
bool ReadEffect(const void* data, std::size_t size, EffectData& out, std::string& error);

// Writes a bare body of the given version (no checks beyond what the format can
// hold: a version before kFeaturesVersion drops the features).
std::vector<std::uint8_t> WriteEffectBody(const EffectData& effect, std::uint32_t version);
// The same at the oldest version that holds the effect: kPlainVersionMax when no
// node uses a feature, else kFeaturesVersion.
std::vector<std::uint8_t> WriteEffectBody(const EffectData& effect);
std::uint32_t VersionFor(const EffectData& effect);
// Wraps a body in the container form.
std::vector<std::uint8_t> WriteEffectContainer(const std::vector<std::uint8_t>& body);

// The unit vector of a direction (of its x and y alone when flat), worked out
// without overflow or underflow: scaled by its largest component first, so
// [0, 1e20, 0] and [0, 1e-30, 0] both give [0, 1, 0]. False when it has none: not
// finite, zero, or a normalised length that is not 1.
bool UnitDirection(const Vector3D& vector, bool flat, float out[3]);

// Links children and derived flags after the nodes are set (the reader does this).
void LinkEffectNodes(EffectData& effect);
// Multiplies sizes and distances by the magnification.
void MagnifyEffect(EffectData& effect, float magnification);

}  // namespace Effekseer
