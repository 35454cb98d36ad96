// The effect file format (docs/effect-binary.md): a bare body "SKFE" + version,
// or the "EFKE" container holding one body. The reader refuses anything it does
// not accept with a Refusal (an id with a fixed text); the writer is what the
// effect compiler and the tests use to make files. The layout of a node's record
// and sections is include/format_items.h's, its features include/node_features.h's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Effekseer.h"
#include "node_features.h"

namespace Effekseer {

// Bodies up to 1610 hold the plain node record; 1700 adds a feature word (and the
// sections it names) after each record, and each later feature's version (its
// row in include/node_features.h) is known too. Versions between are not known.
constexpr std::uint32_t kPlainVersionMax = 1610;
constexpr std::uint32_t kFeaturesVersion = 1700;
constexpr std::uint32_t kEffectVersionMax = kFeatureInfo[kFeatureCount - 1].version;  // newest body version read
static_assert(kFeatureInfo[0].version == kFeaturesVersion);
// A body version this reader knows: a plain one, or one that a feature came with.
constexpr bool KnownVersion(std::uint32_t version) {
  if (version <= kPlainVersionMax) return true;
  for (const FeatureInfo& f : kFeatureInfo)
    if (f.version == version) return true;
  return false;
}
constexpr std::uint32_t kContainerVersion = 1;  // the only container version read
constexpr std::uint32_t kMaxNodes = 256;
constexpr std::uint32_t kMaxPathBytes = 1024;
constexpr std::int32_t kSpawnCountMax = 1000000;
constexpr std::int32_t kSpawnInfinite = -1;
// A lifetime no instance reaches (its frame counter stops below it): the source's
// "life": "infinite", which lives until its effect is stopped.
constexpr float kLifeForever = 4294967296.0f;
constexpr std::int32_t kRingSegmentsMin = 3, kRingSegmentsMax = 256;
constexpr Limits kRingInnerRatio = Within(0.0f, 1.0f);  // the ring's inner radius over its outer
constexpr Limits kSpread = Within(0.0f, kPiFloat);      // a direction's half-angle, radians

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

  std::uint32_t features = 0;  // NodeFeature bits; always 0 in bodies before kFeaturesVersion
  // The features' sections (include/node_features.h), read only with their bits.
#define LUMENFALL_FEATURE_MEMBER(bit, Name, member, Type, ...) Type member{};
  LUMENFALL_NODE_FEATURES(LUMENFALL_FEATURE_MEMBER)
#undef LUMENFALL_FEATURE_MEMBER
  bool Has(NodeFeature feature) const { return (features & feature) != 0; }
  bool InWorld() const { return Has(kFeatureSpace) && space.space == NodeSpace::World; }

  // Filled when loaded, not stored in the file.
  std::vector<std::int32_t> children;  // node indices spawned per instance of this node
  bool rotates = false;                // any rotation, spin or alignment: drawing needs trigonometry
  // Follows its parent instance (the feature, on a child node in its parent's space
  // that is born at the parent's place: not at its death, its hits or by distance).
  bool follows = false;
  TextureRef texture;
  ModelRef model;
};

// Bodies from this version on end with an effect word and the sections it names:
// bit 0, the prewarm (u16 frames, u16 reserved).
constexpr std::uint32_t kEffectWordVersion = 1800;
constexpr std::uint32_t kEffectPrewarm = 1u << 0;
constexpr std::uint16_t kMaxPrewarmFrames = 600;
static_assert(KnownVersion(kEffectWordVersion), "the effect word comes with a feature's version");

struct EffectData {
  std::uint32_t version = kPlainVersionMax;
  // Frames the effect has lived when its first Update ends, beyond that Update's
  // own: rain already falling. 0 to kMaxPrewarmFrames.
  std::uint16_t prewarm = 0;
  std::vector<NodeData> nodes;             // parents before children
  std::vector<std::int32_t> rootChildren;  // nodes spawned by the effect's root
  bool world = false;   // a node lives in the world or spawns by the effect's moves (set when linked)
  bool follow = false;  // a node follows its parent instance (set when linked)
};

// Why the reader refuses a file: one id each, with a fixed text and the doc's
// words for when (docs/effect-binary.md's table is made from these).
// clang-format off
#define LUMENFALL_READ_REFUSALS(R)                                                                              \
  R(ShorterThanMagic, "shorter than a magic", "fewer than 4 bytes, or no data")                                 \
  R(UnknownMagic, "unknown magic", "neither `SKFE` nor `EFKE`")                                                 \
  R(ContainerShort, "container shorter than 8 bytes", "an `EFKE` file of 4 to 7 bytes")                          \
  R(ContainerVersion, "unknown container version", "container version other than 1")                          \
  R(ChunkHeaderTruncated, "chunk header truncated", "a chunk header runs past the end of the file")              \
  R(ChunkTruncated, "chunk truncated", "a chunk runs past the end of the file")                                  \
  R(NoBody, "container without a body", "no `BODY` chunk")                                                      \
  R(TwoBodies, "container with more than one body", "more than one `BODY` chunk")                               \
  R(NotBody, "not an effect body", "a `BODY` not starting with `SKFE` (a container inside a container, say)")   \
  R(BodyHeaderTruncated, "body header truncated", "a body shorter than 12 bytes")                               \
  R(UnknownVersion, "is not known", "a version above the plain ones that no feature came with")                 \
  R(NewerVersion, "is newer than this Lumenfall reads: the file needs a newer Lumenfall",                       \
    "a version above the newest this reader knows")                                                             \
  R(NoNodes, "no nodes", "node count 0")                                                                         \
  R(TooManyNodes, "too many nodes", "node count above 256")                                                      \
  R(NodeCountDoesNotFit, "node count does not fit the file", "fewer bytes than the smallest records of that many nodes") \
  R(NodeTruncated, "truncated", "a record cut short")                                                           \
  R(TexturePath, "texture path truncated or invalid", "the texture path cut short, too long or with a NUL byte")\
  R(ModelPath, "model path truncated or invalid", "the model path cut short, too long or with a NUL byte")      \
  R(Parent, "parent is not an earlier node", "a parent outside -1 to the node's own index")                     \
  R(RenderKind, "unknown render kind", "a render kind above 5")                                                 \
  R(Blend, "unknown blend", "a blend above 3")                                                                  \
  R(SpawnCount, "spawn count out of range", "a spawn count outside -1 to 1,000,000")                            \
  R(SpawnInterval, "spawn interval out of range", "an interval below 0 or not finite, or not above 0 when endless") \
  R(SpawnDelay, "spawn delay out of range", "a delay below 0 or not finite")                                    \
  R(Lifetime, "lifetime out of range", "not 0 < min <= max, or not finite")                                     \
  R(NotFinite, "value not finite", "a position, velocity, acceleration, rotation, spin or scale not finite")    \
  R(RingInner, "ring inner ratio out of range", "a ring inner ratio outside 0 to 1")                            \
  R(RingSegments, "ring segments out of range", "ring segments outside 3 to 256")                               \
  R(StripWidth, "strip width out of range", "a strip width below 0 or not finite")                              \
  R(ModelWithoutPath, "model node without a model path", "render kind model with an empty model path")          \
  R(FeatureWordTruncated, "feature word truncated", "the body ends where the node's feature word should be")    \
  R(UnknownFeatures, "uses a feature this Lumenfall does not know: the file needs a newer Lumenfall",           \
    "a feature word bit that no feature of this reader has")                                                    \
  R(FeatureNewerThanFile, "uses a feature of a newer format version than the file's",                           \
    "a feature bit of a version above the body's")                                                              \
  R(SectionTruncated, "feature section truncated", "the body ends inside one of the node's sections")           \
  R(DirectionNotUnit, "direction vector has no unit length", "a direction vector whose unit vector cannot be worked out") \
  R(EffectWordTruncated, "effect word truncated", "a body of 1800 or later ends where its effect word should be")  \
  R(UnknownEffectFeatures, "uses an effect feature this Lumenfall does not know: the file needs a newer Lumenfall", \
    "an effect word bit above 0")                                                                                \
  R(Prewarm, "prewarm out of range", "a prewarm above 600 frames, or its section cut short")                      \
  R(BytesAfterLastNode, "bytes after the last node", "trailing bytes in the body")
// clang-format on

enum class Refusal : std::uint8_t {
  None,
#define LUMENFALL_REFUSAL_ID(id, text, when) id,
  LUMENFALL_READ_REFUSALS(LUMENFALL_REFUSAL_ID)
#undef LUMENFALL_REFUSAL_ID
  // One per feature, in bit order: "<words> out of range".
  FeatureOutOfRange,
  Count = FeatureOutOfRange + kFeatureCount
};
// The refusal of a feature's section out of range.
constexpr Refusal OutOfRange(std::uint32_t bit) {
  return static_cast<Refusal>(static_cast<std::uint32_t>(Refusal::FeatureOutOfRange) + bit);
}

// The versions of feature bodies, oldest first: "1700", "1700, 1710".
std::string FeatureVersionsText();

struct RefusalInfo {
  const char* text;
  const char* when;  // the doc's words
};
// The text and doc words of a refusal (a feature's out-of-range one says its words).
RefusalInfo InfoOf(Refusal refusal);

struct ReadError {
  Refusal refusal = Refusal::None;
  std::int32_t node = -1;   // the node it is about, or -1
  std::uint32_t value = 0;  // the body's version (version refusals), the feature's (FeatureNewerThanFile)
                            // or the unknown feature bits
  // "node 3: spawn count out of range", "version 1800 is newer than ..."
  std::string Text() const;
};

// Reads a bare body or a container. On refusal returns false, leaves `out` empty
// and says why in `error`.
bool ReadEffect(const void* data, std::size_t size, EffectData& out, ReadError& error);
// The same with the refusal's text.
bool ReadEffect(const void* data, std::size_t size, EffectData& out, std::string& error);

// Writes a bare body of the given version (no checks beyond what the format can
// hold: a version before kFeaturesVersion drops the features).
std::vector<std::uint8_t> WriteEffectBody(const EffectData& effect, std::uint32_t version);
// The same at the oldest version that holds the effect: kPlainVersionMax when no
// node uses a feature, else the newest version among the features its nodes use.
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
// Multiplies every item whose quantity is a distance (include/format_items.h) by the
// magnification.
void MagnifyEffect(EffectData& effect, float magnification);

}  // namespace Effekseer
