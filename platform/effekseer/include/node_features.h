// A node's features stated once. Each row of LUMENFALL_NODE_FEATURES is one
// feature: its bit, its NodeData member and that member's type (whose section
// layout Section<Type> states item by item), the first format version that holds
// it, when the runtime reads it, its name in refusals and docs, the source field
// that writes it when it is one number or vector, and that value's quantity and
// limits. From the rows come NodeData's members, the feature bits and
// kKnownFeatures, the reader and writer of the sections, magnification (every
// item whose quantity is a distance), the reader's refusals, the fuzz mutator's
// edits and the tables of docs/effect-binary.md.
//
// A new feature that the runtime's existing steps can take is one row here, one
// row of the source format (tools/effect_compiler/source_format.cpp) and the
// runtime's routine that uses the member; its format version is the first one
// after the release that lacks it.
#pragma once

#include <cfloat>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Effekseer.h"

namespace Effekseer {

// What a stored number measures: the unit id the source writes it in, the words
// the binary doc uses, and whether magnification multiplies it (a distance, or a
// distance per frame).
// clang-format off
#define LUMENFALL_QUANTITIES(Q)                                           \
  Q(None,         "",              "",                        false)   \
  Q(Frames,       "frames",        "frames",                  false)   \
  Q(Distance,     "units",         "units",                   true)    \
  Q(Speed,        "units/frame",   "units per frame",         true)    \
  Q(Acceleration, "units/frame2",  "units per frame²",        true)    \
  Q(Size,         "multiplier",    "1: a sprite 1 unit across", true)   \
  Q(Angle,        "degrees",       "radians",                 false)   \
  Q(AngularSpeed, "degrees/frame", "radians per frame",       false)   \
  Q(Ratio,        "0-1",           "",                        false)   \
  Q(Multiplier,   "multiplier",    "",                        false)   \
  Q(Channel,      "0-255",         "",                        false)
// clang-format on

enum class Quantity : std::uint8_t {
#define LUMENFALL_QUANTITY_ID(name, unit, words, distance) name,
  LUMENFALL_QUANTITIES(LUMENFALL_QUANTITY_ID)
#undef LUMENFALL_QUANTITY_ID
};
struct QuantityInfo {
  const char* unit;   // the source's unit id (source_format.cpp's units); degrees are stored as radians
  const char* words;  // in the binary doc
  bool distance;      // multiplied by the magnification
};
constexpr QuantityInfo kQuantities[] = {
#define LUMENFALL_QUANTITY_INFO(name, unit, words, distance) {unit, words, distance},
    LUMENFALL_QUANTITIES(LUMENFALL_QUANTITY_INFO)
#undef LUMENFALL_QUANTITY_INFO
};
constexpr const QuantityInfo& InfoOf(Quantity q) { return kQuantities[static_cast<int>(q)]; }
static_assert(static_cast<int>(Quantity::Channel) + 1 == sizeof kQuantities / sizeof kQuantities[0]);

// The values a stored float may take: finite, from min to max, an end left out
// when open. NaN and the infinities are never inside.
struct Limits {
  float min = -FLT_MAX, max = FLT_MAX;
  bool minOpen = false, maxOpen = false;
  bool Holds(float v) const { return (minOpen ? v > min : v >= min) && (maxOpen ? v < max : v <= max); }
};
constexpr Limits kFinite{};
constexpr Limits AtLeast(float min) { return {min, FLT_MAX, false, false}; }
constexpr Limits Above(float min) { return {min, FLT_MAX, true, false}; }
constexpr Limits Within(float min, float max) { return {min, max, false, false}; }
constexpr Limits FromUpTo(float min, float max) { return {min, max, false, true}; }  // [min, max)
constexpr float kPiFloat = 3.14159274f;                                              // pi as a float, rounded up

// One item of a record or a section, as the docs and the checks see it.
struct Item {
  const char* what;  // the doc's words
  Quantity quantity = Quantity::None;
  Limits limits = kFinite;
  const char* accepted = nullptr;  // the doc's words for a rule across items; else from the limits
};

// --- The sections' value types ----------------------------------------------------

// A curve over an instance's life t (0 at birth, 1 at death): keys by position,
// linear (or smoothstep-eased when smooth) between two, the first key's value
// before it and the last one's after it.
constexpr std::size_t kMaxCurveKeys = 8;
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

// The emission shapes by file value, with their source names.
#define LUMENFALL_EMISSION_SHAPES(S) \
  S(Point, "point") S(Sphere, "sphere") S(Circle, "circle") S(Box, "box") S(Ring, "ring") S(Line, "line")
enum class EmissionShape : std::uint8_t {
#define LUMENFALL_SHAPE_ID(id, name) id,
  LUMENFALL_EMISSION_SHAPES(LUMENFALL_SHAPE_ID)
#undef LUMENFALL_SHAPE_ID
};
constexpr const char* kEmissionShapeNames[] = {
#define LUMENFALL_SHAPE_NAME(id, name) name,
    LUMENFALL_EMISSION_SHAPES(LUMENFALL_SHAPE_NAME)
#undef LUMENFALL_SHAPE_NAME
};
constexpr std::uint8_t kLastEmissionShape = sizeof kEmissionShapeNames / sizeof kEmissionShapeNames[0] - 1;
static_assert(kLastEmissionShape == static_cast<std::uint8_t>(EmissionShape::Line));
static_assert(static_cast<int>(EmissionShape::Sphere) == 1 && static_cast<int>(EmissionShape::Box) == 3);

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
constexpr std::uint16_t kMaxFlipbookSide = 64;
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
constexpr const char* kSpaceNames[] = {"effect", "world"};
static_assert(sizeof kSpaceNames / sizeof kSpaceNames[0] == static_cast<std::size_t>(NodeSpace::World) + 1);
constexpr float kMaxInheritVelocity = 2.0f;
struct Space {
  NodeSpace space = NodeSpace::Effect;
  float inheritVelocity = 0.0f;  // 0 to kMaxInheritVelocity: the part of the effect's own motion given at birth
};

// How a child node's instances take their parent instance's place, turn and size:
// at their birth only (the default), or for as long as both live. A follower is
// kept in its parent's frame; when the parent dies it keeps the frame it stands in.
constexpr const char* kFollowNames[] = {"birth", "always"};

// A node spawned when each instance of its parent dies, where it died: its count
// at once (the spawn's interval and delay do not count), each with a part of the
// parent's velocity and, with `color`, tinted by the parent's colour at its death.
struct DeathSpawn {
  float velocity = 0.0f;  // 0 to kMaxInheritVelocity
  bool color = false;
};

// What each instance draws at its birth for its look: a size factor (one number
// for every axis) from sizeMin to sizeMax, and a colour between colorA and colorB
// turned in hue by up to hue either way, which multiplies the node's colour.
constexpr float kMaxSizeFactor = 1000.0f;
struct RandomLook {
  float sizeMin = 1.0f, sizeMax = 1.0f;  // above 0 to kMaxSizeFactor, min <= max
  Color colorA, colorB;
  float hue = 0.0f;  // radians, 0 to pi
};

// An aligned sprite's length along its flight grown with its speed: its x size
// times the speed (units a frame) times factor, kept from minLength to maxLength.
constexpr float kMaxStretch = 1000.0f;
struct Stretch {
  float factor = 0.0f;                              // 0 to kMaxStretch
  float minLength = 0.0f, maxLength = kMaxStretch;  // 0 to kMaxStretch, min <= max
};

// Spawning by distance: at most this many births per unit moved, and a move of
// more than kJumpDistance units in one frame is a jump (a trail starts anew there).
constexpr float kMaxSpawnPerUnit = 100.0f;
constexpr float kJumpDistance = 50.0f;

// A smooth noise field that pushes instances: per axis an acceleration of up to
// `strength` (times `influence` over the life), varying over `scale` units in
// space and changing by `speed` of its cells a frame; seeded per play.
struct Turbulence {
  float strength = 0.0f;            // units per frame², >= 0
  float scale = 1.0f;               // units, > 0
  float speed = 0.0f;               // cells per frame, >= 0
  Curve influence{{{0.0f, 1.0f}}};  // multiplies the strength over the life
};

// Motion about the point where the instance's parent was at its birth, in the
// x-y plane: a turn of `speed` a frame (positive: counter-clockwise on screen),
// an acceleration away from the point (`radial`, negative: towards it) and one
// along the turn (`tangential`, positive: counter-clockwise on screen).
struct Orbit {
  float speed = 0.0f;       // radians per frame
  float radial = 0.0f;      // units per frame²
  float tangential = 0.0f;  // units per frame²
};

// A pull of `strength` towards the effect's current position plus `offset`
// (in the effect's space), weakening in proportion to the distance inside
// `radius`, where an instance has arrived (and dies, with `dieOnArrival`).
struct Attraction {
  Vector3D offset;
  float strength = 0.0f;  // units per frame²
  float radius = 0.0f;    // units, >= 0
  bool dieOnArrival = false;
};

// Lines that instances hit, each a point and a normal (its side in front is
// where instances fly; the z of both does not count), in the world's space or in
// the effect's; a hit bounces, stops or kills the instance.
enum class CollisionSpace : std::uint8_t { World = 0, Effect = 1 };
constexpr const char* kCollisionSpaceNames[] = {"world", "effect"};
enum class HitResponse : std::uint8_t { Bounce = 0, Stop = 1, Die = 2 };
constexpr const char* kHitResponseNames[] = {"bounce", "stop", "die"};
constexpr std::uint16_t kMaxCollisionLines = 4;
struct CollisionLine {
  Vector3D point;
  Vector3D normal{0.0f, 1.0f, 0.0f};  // x or y not zero; its length does not count
};
struct Collision {
  std::uint16_t count = 1;  // lines used, 1 to kMaxCollisionLines; the others are written as they are
  CollisionSpace space = CollisionSpace::World;
  HitResponse response = HitResponse::Bounce;
  float bounce = 0.5f;    // the share of the speed into the line kept, out of it; 0 to 1
  float friction = 0.0f;  // the share of the speed along the line lost at a hit; 0 to 1
  CollisionLine lines[kMaxCollisionLines];
};

// A feature that is its bit alone.
struct NoSection {};

// When the runtime reads a feature: for the look of every drawn instance, at an
// instance's birth, in every step of its motion, or in the whole-frame steps of
// a motion with no closed form (core/forces.cpp).
enum class Stage : std::uint8_t { Look, Birth, Step, Frame };
constexpr const char* kStageWords[] = {"draw", "birth", "step", "whole frame"};

// --- The rows ---------------------------------------------------------------------

// X(bit, Name, member, Type, version, stage, words, source, quantity, limits, what)
//   Name gives kFeatureName; member is NodeData's, of Type, value-initialised;
//   source is the source field of a number or vector feature ("" when the compiler
//   reads it by hand); quantity and limits are of that number or vector, or of a
//   curve's values.
// A test build appends rows through LUMENFALL_MORE_NODE_FEATURES.
// clang-format off
#define LUMENFALL_TODAYS_NODE_FEATURES(X)                                                                        \
  X(0, ColorGradient, colorGradient, ColorGradient, 1700, Look, "colour gradient", "", None, kFinite,           \
    "colour over life from keys, in place of birth and death")                                                   \
  X(1, ScaleCurve, scaleCurve, Curve, 1700, Look, "scale curve", "", Multiplier, kFinite,                        \
    "scale at birth times a curve over life, in place of birth and death")                                       \
  X(2, AlphaCurve, alphaCurve, Curve, 1700, Look, "alpha curve", "", Ratio, Within(0.0f, 1.0f),                  \
    "the colour's alpha times a curve over life")                                                                \
  X(3, Emission, emission, Emission, 1700, Birth, "emission shape", "", None, kFinite,                           \
    "spawn positions drawn from a shape")                                                                        \
  X(4, Direction, direction, Direction, 1700, Birth, "direction", "", None, kFinite,                             \
    "initial velocity along a direction inside a cone")                                                          \
  X(5, Damping, damping, float, 1700, Step, "damping", "damping", Ratio, FromUpTo(0.0f, 1.0f),                   \
    "the part of the velocity lost per frame")                                                                   \
  X(6, Flipbook, flipbook, Flipbook, 1700, Look, "flipbook", "", None, kFinite,                                  \
    "the texture as a sheet of frames")                                                                          \
  X(7, AlignToVelocity, alignToVelocity, NoSection, 1700, Look, "align to velocity", "", None, kFinite,          \
    "the x axis along the velocity in the x-y plane")                                                            \
  X(8, Space, space, Space, 1800, Birth, "space", "", None, kFinite,                                              \
    "instances live in the world: each keeps the effect's placement of its birth")                            \
  X(9, SpawnAtDeath, atDeath, DeathSpawn, 1800, Birth, "spawn at death", "", None, kFinite,                      \
    "born when each parent instance dies, where it died")                                                      \
  X(10, RandomLook, randomLook, RandomLook, 1800, Birth, "random look", "", None, kFinite,                       \
    "a size factor and a colour drawn per instance at its birth")                                              \
  X(11, Stretch, stretch, Stretch, 1800, Look, "stretch", "", None, kFinite,                                     \
    "an aligned sprite's length grown with its speed")                                                         \
  X(12, SpawnByDistance, perUnit, float, 1800, Birth, "spawn by distance", "spawn_per_unit", None,               \
    Within(0.0f, kMaxSpawnPerUnit),                                                                              \
    "instances born per unit its parent moves (the effect, for a top-level node), along the path of each frame, "  \
    "in place of its timed spawns")                                                                              \
  X(13, SpeedCurve, speedCurve, Curve, 1800, Frame, "speed over life", "", Multiplier, AtLeast(0.0f),             \
    "the speed times a curve over life")                                                                         \
  X(14, GreatestSpeed, greatestSpeed, float, 1800, Frame, "greatest speed", "greatest_speed", Speed,             \
    AtLeast(0.0f), "the speed an instance never exceeds")                                                        \
  X(15, Turbulence, turbulence, Turbulence, 1800, Frame, "turbulence", "", None, kFinite,                        \
    "a push from a smooth noise field")                                                                          \
  X(16, Orbit, orbit, Orbit, 1800, Frame, "orbit", "", None, kFinite,                                            \
    "a turn and accelerations about the parent's position at birth")                                             \
  X(17, Attraction, attraction, Attraction, 1800, Frame, "attraction", "", None, kFinite,                        \
    "a pull towards the effect's position")                                                                      \
  X(18, Collision, collision, Collision, 1800, Frame, "collision", "", None, kFinite,                            \
    "lines that instances hit")                                                                                  \
  X(19, SpawnAtHit, spawnAtHit, NoSection, 1800, Birth, "spawn at hits", "", None, kFinite,                      \
    "spawned where its parent hits a collision line, its count at each hit, in place of its spawn timing")   \
  X(20, Follow, follow, NoSection, 1800, Look, "follow", "", None, kFinite,                                      \
    "instances follow their parent instance's position, turn and size while both live")
// clang-format on
#ifndef LUMENFALL_MORE_NODE_FEATURES
#define LUMENFALL_MORE_NODE_FEATURES(X)
#endif
#define LUMENFALL_NODE_FEATURES(X) LUMENFALL_TODAYS_NODE_FEATURES(X) LUMENFALL_MORE_NODE_FEATURES(X)

// Today's rows alone, so that a test build's extra row takes the next bit and a
// later version whatever rows come to be added.
constexpr std::uint32_t kTodaysFeatureVersions[] = {
#define LUMENFALL_TODAYS_VERSION(bit, Name, member, Type, version, ...) version,
    LUMENFALL_TODAYS_NODE_FEATURES(LUMENFALL_TODAYS_VERSION)
#undef LUMENFALL_TODAYS_VERSION
};
constexpr std::uint32_t kTodaysFeatureCount = sizeof kTodaysFeatureVersions / sizeof kTodaysFeatureVersions[0];
constexpr std::uint32_t kTodaysNewestVersion = kTodaysFeatureVersions[kTodaysFeatureCount - 1];

// What a node may use beyond the plain record: one bit each in its feature word,
// and the bit's section follows the record, in bit order.
enum NodeFeature : std::uint32_t {
#define LUMENFALL_FEATURE_BIT(bit, Name, ...) kFeature##Name = 1u << (bit),
  LUMENFALL_NODE_FEATURES(LUMENFALL_FEATURE_BIT)
#undef LUMENFALL_FEATURE_BIT
};

struct FeatureInfo {
  std::uint32_t bit;
  std::uint32_t version;  // the first format version that holds it
  Stage stage;
  const char* words;   // "colour gradient": in refusals ("... out of range") and docs
  const char* source;  // the source field of a number or vector feature, or ""
  bool vector;         // its section is one vector (else one number, or a structure)
  Item item;           // of that number or vector, or of a curve's values
};
constexpr FeatureInfo kFeatureInfo[] = {
#define LUMENFALL_FEATURE_INFO(bit, Name, member, Type, version, stage, words, source, quantity, limits, what) \
  {bit, version, Stage::stage, words, source, std::is_same<Type, Vector3D>::value, {what, Quantity::quantity, limits}},
    LUMENFALL_NODE_FEATURES(LUMENFALL_FEATURE_INFO)
#undef LUMENFALL_FEATURE_INFO
};
constexpr std::size_t kFeatureCount = sizeof kFeatureInfo / sizeof kFeatureInfo[0];

constexpr std::uint32_t KnownFeatures() {
  std::uint32_t all = 0;
  for (const FeatureInfo& f : kFeatureInfo) all |= 1u << f.bit;
  return all;
}
constexpr std::uint32_t kKnownFeatures = KnownFeatures();
// The features whose motion has no closed form: their nodes step in whole frames.
constexpr std::uint32_t SteppedFeatures() {
  std::uint32_t all = 0;
  for (const FeatureInfo& f : kFeatureInfo)
    if (f.stage == Stage::Frame) all |= 1u << f.bit;
  return all;
}
constexpr std::uint32_t kSteppedFeatures = SteppedFeatures();
constexpr bool BitsInOrder() {
  for (std::size_t i = 0; i < kFeatureCount; ++i)
    if (kFeatureInfo[i].bit != i || (i > 0 && kFeatureInfo[i].version < kFeatureInfo[i - 1].version)) return false;
  return true;
}
static_assert(BitsInOrder(), "feature rows are in bit order from 0, their versions not decreasing");
static_assert(kFeatureCount <= 32, "a feature word holds 32 bits");

// The first format version that holds the feature.
constexpr std::uint32_t VersionOf(NodeFeature feature) {
  for (const FeatureInfo& f : kFeatureInfo)
    if (feature == 1u << f.bit) return f.version;
  return 0;
}

// The row whose source field is `source`, or null.
inline const FeatureInfo* FeatureOfSource(const char* source) {
  for (const FeatureInfo& f : kFeatureInfo)
    if (f.source[0] && std::string_view(f.source) == source) return &f;  // never past either text's end
  return nullptr;
}

}  // namespace Effekseer
