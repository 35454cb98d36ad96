// The effect reader: one table of accepted and refused files, then truncation and
// the round trip of every field.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "effects_support.h"

namespace effects_test {
namespace {

// Takes the length explicitly because the literals contain NUL bytes, at which a plain C string
// would end.
std::vector<std::uint8_t> Bytes(const char* text, std::size_t n) { return std::vector<std::uint8_t>(text, text + n); }

// Overwrites four bytes, lowest first, so 1610 (0x064A) becomes 4A 06 00 00. It does not grow the
// vector: at + 4 must not exceed its size.
void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A chunk is a tag of four bytes, the payload's length in four, then the payload. The length does
// not count the eight bytes in front of it. The resize makes room for it before PutU32 writes
// there.
std::vector<std::uint8_t> Chunk(const char tag[4], const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> c(tag, tag + 4);
  c.resize(8);
  PutU32(c, 4, static_cast<std::uint32_t>(payload.size()));
  return Concat(c, payload);
}

// Four bytes of magic and four of version, after which the chunks begin. The version is a
// parameter so that the table can ask for one the reader refuses.
std::vector<std::uint8_t> ContainerHeader(std::uint32_t version = 1) {
  std::vector<std::uint8_t> h = Bytes("EFKE\0\0\0\0", 8);
  PutU32(h, 4, version);
  return h;
}

// The base of nearly all cases: a sprite at the root and a model node as its child. The child
// needs its model path, as a model node without one is refused. Node 1 comes last in the file, so
// its end is the end of the file, which the helpers that cut and patch rely on.
EffectData TwoNodes() {
  EffectData data;
  NodeData parent = StillSprite();
  parent.texturePath = "tex/spark.png";
  NodeData child = StillSprite();
  child.parent = 0;
  child.kind = RenderKind::Model;
  child.modelPath = "models/cube.obj";
  data.nodes = {parent, child};
  return data;
}

// Changes node 1 only, so a refusal that names its node has to say node 1.
EffectData Mutated(const std::function<void(NodeData&)>& change) {
  EffectData data = TwoNodes();
  change(data.nodes[1]);
  return data;
}

// The features a version-1700 body holds.
constexpr std::uint32_t Features1700() {
  // Collects the bits from the feature table by the version that introduced them, so features of
  // later versions stay out of the mask without being listed here.
  std::uint32_t bits = 0;
  for (const FeatureInfo& f : kFeatureInfo)
    if (f.version == kFeaturesVersion) bits |= 1u << f.bit;
  return bits;
}
constexpr std::uint32_t kFeatures1700 = Features1700();

// Node 1 of TwoNodes with every feature of version 1700, each away from its edges.
NodeData& EveryFeature(NodeData& n) {
  // Replaces the feature word, where WithForces adds to it. When both are used EveryFeature has to
  // run first, or the bits of the forces would be lost.
  n.features = kFeatures1700;
  n.colorGradient = {{{0.0f, {255, 0, 0, 255}}, {0.5f, {0, 255, 0, 128}}, {1.0f, {0, 0, 255, 0}}}, true};
  n.scaleCurve = {{{0.0f, 0.5f}, {0.25f, -2.0f}, {1.0f, 3.0f}}, false};
  n.alphaCurve = {{{0.1f, 1.0f}, {0.9f, 0.0f}}, true};
  // The values respect the limits that the tables test: the thickness 0.5 is below the radius 2.
  n.emission = {EmissionShape::Ring, true, 2.0f, 0.5f, {1.0f, 2.0f, 3.0f}};
  // The direction is flat, so it needs a length in x and y, which (1, 2) gives it.
  n.direction = {{1.0f, 2.0f, 0.0f}, 0.5f, true, 0.25f, 0.75f};
  n.damping = 0.125f;
  // Ten frames fit the 4 x 3 = 12 cells. Loop is off and random start on, the opposite of what
  // WithFlipbook sets.
  n.flipbook = {4, 3, 10, FlipbookTiming::FramesPerSecond, false, true, 24.0f};
  return n;
}

// The forces and collisions of 1800 added to a node, each away from its edges.
NodeData& WithForces(NodeData& n) {
  n.features |= kFeatureSpeedCurve | kFeatureGreatestSpeed | kFeatureTurbulence | kFeatureOrbit | kFeatureAttraction |
                kFeatureCollision | kFeatureSpawnAtHit;
  n.speedCurve = {{{0.0f, 1.0f}, {1.0f, 0.25f}}, true};
  n.greatestSpeed = 0.5f;
  n.turbulence = {0.01f, 2.0f, 0.05f, {{{0.0f, 0.0f}, {0.5f, 1.0f}}, false}};
  n.orbit = {0.1f, -0.002f, 0.003f};
  n.attraction = {{1.0f, -2.0f, 0.0f}, 0.02f, 0.5f, true};
  // Two lines are in use but only the second is set here; the first keeps its default values.
  n.collision.count = 2;
  n.collision.space = CollisionSpace::Effect;
  n.collision.response = HitResponse::Stop;
  n.collision.bounce = 0.75f;
  n.collision.friction = 0.125f;
  n.collision.lines[1] = {{5.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}};
  return n;
}

// Node 1 using only the features `change` sets up (its bits included).
std::vector<std::uint8_t> Featured(const std::function<void(NodeData&)>& change) {
  EffectData data = TwoNodes();
  change(data.nodes[1]);
  // Always writes version 1700, even for features that need more. The case of a feature of a later
  // version depends on that, and Later is the helper for files that should carry the version they
  // need.
  return WriteEffectBody(data, kFeaturesVersion);
}
// The same at the version its features need.
std::vector<std::uint8_t> Later(const std::function<void(NodeData&)>& change) {
  EffectData data = TwoNodes();
  change(data.nodes[1]);
  return WriteEffectBody(data, VersionFor(data));
}

// The file with the byte `back` bytes before its end set to `value` (for what the
// writer cannot express: a count above 8, a flag byte above 1).
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> file, std::size_t back, std::uint8_t value) {
  // Counts from the end, so 1 is the last byte. This fits the cases because the section under test
  // is the last thing in the file, while its distance from the start depends on everything before
  // it.
  file[file.size() - back] = value;
  return file;
}

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> file, std::size_t bytes) {
  file.resize(file.size() - bytes);
  return file;
}

NodeData& WithGradient(NodeData& n, std::size_t keys) {
  // All keys share one place and colour, which the reader accepts, since places may repeat but not
  // go down. Cases that need a bad key change it through the returned reference.
  n.features |= kFeatureColorGradient;
  n.colorGradient.keys.assign(keys, ColorKey{0.5f, {1, 2, 3, 4}});
  return n;
}
NodeData& WithEmission(NodeData& n, EmissionShape shape, float radius, float thickness) {
  // Adds its bit rather than replacing the word. The extents keep their defaults unless the caller
  // sets them.
  n.features |= kFeatureEmission;
  n.emission.shape = shape;
  n.emission.radius = radius;
  n.emission.thickness = thickness;
  return n;
}
NodeData& WithDirection(NodeData& n, Vector3D vector, float spread, bool flat, float low, float high) {
  n.features |= kFeatureDirection;
  n.direction = {vector, spread, flat, low, high};
  return n;
}
NodeData& WithFlipbook(NodeData& n, std::uint16_t columns, std::uint16_t rows, std::uint16_t frames,
                       FlipbookTiming timing, float fps) {
  n.features |= kFeatureFlipbook;
  // The two flags after the timing are loop, on, and random start, off.
  n.flipbook = {columns, rows, frames, timing, true, false, fps};
  return n;
}

struct FileCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  // Matched as a part of the reader's message, so a case may leave out the node or other detail
  // around it.
  std::string refusal;  // empty: accepted
};

std::vector<FileCase> FileCases() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<std::uint8_t> body = Body(TwoNodes());
  std::vector<std::uint8_t> wrongMagic = body;
  // Spoils the last letter of the magic and leaves the rest of the file intact, so nothing else
  // can cause the refusal.
  wrongMagic[3] = 'X';
  std::vector<std::uint8_t> trailing = body;
  trailing.push_back(0);
  std::vector<std::uint8_t> zeroNodes = body;
  // The node count sits at byte 8, after four bytes of magic and four of version. The nodes
  // themselves start at byte 12.
  PutU32(zeroNodes, 8, 0);
  std::vector<std::uint8_t> manyNodes = body;
  // The file still holds two nodes, so the reader has to refuse the number itself, with a message
  // other than the one for a count that does not fit.
  PutU32(manyNodes, 8, 257);
  std::vector<std::uint8_t> countTooBig = body;
  // Three claimed and two present: a count within the limit that the file's size cannot hold.
  PutU32(countTooBig, 8, 3);
  std::vector<std::uint8_t> longPath = body;
  // The last node's model path length claims more bytes than remain.
  std::size_t modelLengthAt = body.size() - 2 - TwoNodes().nodes[1].modelPath.size();
  // The path is the last thing in the file and has a two-byte length in front, lowest byte first.
  // For the 15 letters of models/cube.obj the length lies 17 bytes before the end, and setting its
  // low byte to 0xFF claims 255.
  longPath[modelLengthAt] = 0xFF;
  std::vector<std::uint8_t> kind6 = body, blend4 = body;
  std::size_t node0 = 12;
  // Within a node the render kind is byte 4 and the blend byte 5. The first node starts at byte
  // 12, so these are bytes 16 and 17 of the file.
  kind6[node0 + 4] = 6;
  blend4[node0 + 5] = 4;
  std::vector<std::uint8_t> oversized = ContainerHeader();
  oversized = Concat(oversized, Chunk("BODY", body));
  // Byte 12 is the length of the first chunk: 8 bytes of container header, then 4 of tag. One more
  // than the payload is the smallest overrun.
  PutU32(oversized, 12, static_cast<std::uint32_t>(body.size() + 1));

  // The version cases go around each edge: 1610 and 1700 are accepted, their neighbours 1611, 1699
  // and 1701 refused, and anything past the newest gets a message of its own that asks for a newer
  // reader.
  return {
      {"bare body, version 1610", Body(TwoNodes(), 1610), ""},
      {"bare body, version 1611", Body(TwoNodes(), 1611),
       "version 1611 is not known (0 to 1610, or " + FeatureVersionsText() + ")"},
      {"bare body, version 1699", Body(TwoNodes(), 1699),
       "version 1699 is not known (0 to 1610, or " + FeatureVersionsText() + ")"},
      {"bare body, version 1701", Body(TwoNodes(), 1701),
       "version 1701 is not known (0 to 1610, or " + FeatureVersionsText() + ")"},
      {"bare body, version 1700, no features", Body(TwoNodes(), 1700), ""},
      {"bare body, a version after the newest", Body(TwoNodes(), kEffectVersionMax + 1),
       "version " + std::to_string(kEffectVersionMax + 1) +
           " is newer than this Lumenfall reads: the file needs a newer Lumenfall (this one reads up to " +
           std::to_string(kEffectVersionMax) + ")"},
      {"bare body, version 0xFFFFFFFF", Body(TwoNodes(), 0xFFFFFFFFu), "the file needs a newer Lumenfall"},
      {"bare body, version 1", Body(TwoNodes(), 1), ""},
      {"empty file", {}, "shorter than a magic"},
      {"three bytes", Bytes("SKF", 3), "shorter than a magic"},
      {"wrong magic", wrongMagic, "unknown magic"},
      {"magic only", Bytes("SKFE", 4), "body header truncated"},
      {"container of 7 bytes", Bytes("EFKE\1\0\0", 7), "container shorter than 8 bytes"},
      {"container of 8 bytes", ContainerHeader(), "container without a body"},
      {"container with its body", WriteEffectContainer(body), ""},
      {"container, body after another chunk",
       Concat(Concat(ContainerHeader(), Chunk("INFO", Bytes("abc", 3))), Chunk("BODY", body)), ""},
      {"container version 2", Concat(ContainerHeader(2), Chunk("BODY", body)), "unknown container version"},
      {"container with two bodies", Concat(Concat(ContainerHeader(), Chunk("BODY", body)), Chunk("BODY", body)),
       "more than one body"},
      {"container, chunk larger than the file", oversized, "chunk truncated"},
      {"container, 5 bytes after the body", Concat(WriteEffectContainer(body), Bytes("BODY\0", 5)),
       "chunk header truncated"},
      {"container holding a container", Concat(ContainerHeader(), Chunk("BODY", WriteEffectContainer(body))),
       "not an effect body"},
      {"container holding version 1611", WriteEffectContainer(Body(TwoNodes(), 1611)), "version 1611"},
      {"container with an empty body", Concat(ContainerHeader(), Chunk("BODY", {})), "body header truncated"},
      {"byte after the last node", trailing, "bytes after the last node"},
      {"no nodes", zeroNodes, "no nodes"},
      {"257 nodes", manyNodes, "too many nodes"},
      {"node count beyond the file", countTooBig, "node count does not fit the file"},
      {"path longer than the file", longPath, "model path truncated"},
      {"render kind 6", kind6, "node 0: unknown render kind"},
      {"blend 4", blend4, "node 0: unknown blend"},
      {"parent is the node itself", Body(Mutated([](NodeData& n) { n.parent = 1; })), "node 1: parent"},
      {"parent below -1", Body(Mutated([](NodeData& n) { n.parent = -2; })), "node 1: parent"},
      {"spawn count -2", Body(Mutated([](NodeData& n) { n.spawnCount = -2; })), "spawn count"},
      {"spawn count above a million", Body(Mutated([](NodeData& n) { n.spawnCount = kSpawnCountMax + 1; })),
       "spawn count"},
      {"endless spawn without interval", Body(Mutated([](NodeData& n) {
         // Without an interval an endless node would owe infinitely many instances at once. The
         // same node with an interval of 0.5 closes the table as accepted.
         n.spawnCount = kSpawnInfinite;
         n.spawnInterval = 0;
       })),
       "spawn interval"},
      {"negative spawn interval", Body(Mutated([](NodeData& n) { n.spawnInterval = -1; })), "spawn interval"},
      {"negative spawn delay", Body(Mutated([](NodeData& n) { n.spawnDelay = -1; })), "spawn delay"},
      {"lifetime 0", Body(Mutated([](NodeData& n) { n.lifeMin = 0; })), "lifetime"},
      {"lifetime max below min", Body(Mutated([](NodeData& n) { n.lifeMax = n.lifeMin - 1; })), "lifetime"},
      {"velocity NaN", Body(Mutated([nan](NodeData& n) { n.velocity.random.Y = nan; })), "not finite"},
      {"scale infinite", Body(Mutated([](NodeData& n) { n.scaleDeath.Z = std::numeric_limits<float>::infinity(); })),
       "not finite"},
      {"ring inner ratio 1.5", Body(Mutated([](NodeData& n) { n.ringInnerRatio = 1.5f; })), "ring inner ratio"},
      {"ring with 2 segments", Body(Mutated([](NodeData& n) { n.ringSegments = 2; })), "ring segments"},
      {"negative strip width", Body(Mutated([](NodeData& n) { n.stripWidth = -1; })), "strip width"},
      {"model node without a model", Body(Mutated([](NodeData& n) { n.modelPath.clear(); })),
       "model node without a model path"},
      {"path with a NUL byte", Body(Mutated([](NodeData& n) { n.modelPath = std::string("a\0b", 3); })), "model path"},
      {"endless spawn with interval", Body(Mutated([](NodeData& n) {
         // The accepted twin of the refused endless spawn above, which shows that the interval was
         // the reason and not the endless count.
         n.spawnCount = kSpawnInfinite;
         n.spawnInterval = 0.5f;
       })),
       ""},
  };
}

// Version-1700 files: each section at its edges and past them, cut short, and
// feature bits the reader does not know.
std::vector<FileCase> FeatureCases() {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The float nearest to pi, accepted as a spread. The refused case uses 3.1416, larger by about
  // 7e-6.
  const float pi = 3.14159274f;
  // Serves the scale and alpha curves only: a bit other than the scale curve's puts the keys into
  // the alpha curve.
  auto curve = [](NodeData& n, NodeFeature bit, std::vector<CurveKey> keys) {
    n.features |= bit;
    (bit == kFeatureScaleCurve ? n.scaleCurve : n.alphaCurve).keys = std::move(keys);
  };
  // Without features each node still ends in a feature word of four bytes, so cutting one byte
  // splits the word of node 1 and cutting four removes it.
  std::vector<std::uint8_t> plain1700 = Body(TwoNodes(), kFeaturesVersion);
  // The damping is a single float at the end of the file, so cutting two bytes leaves half of it.
  std::vector<std::uint8_t> damped = Featured([](NodeData& n) {
    n.features = kFeatureDamping;
    n.damping = 0.5f;
  });
  // Each key takes 8 bytes and the head with count and smooth flag 4. From the end, the count of
  // eight keys is 8 * 8 + 4 = 68 bytes back, and a cut of 9 takes the last key and one byte of the
  // key before.
  std::vector<std::uint8_t> eightKeys = Featured([](NodeData& n) { WithGradient(n, 8); });
  // With one key the count lies 12 bytes back and the smooth flag 11. A cut of 12 therefore ends
  // the file right after the feature word.
  std::vector<std::uint8_t> oneKey = Featured([](NodeData& n) { WithGradient(n, 1); });
  // The emission section is 24 bytes long, with the shape in its first byte and the surface flag
  // in the second, 23 from the end.
  std::vector<std::uint8_t> sphere = Featured([](NodeData& n) { WithEmission(n, EmissionShape::Sphere, 1, 0); });
  // The flat flag starts the last 12 bytes of the file; the two speeds take the final eight of
  // them.
  std::vector<std::uint8_t> flat = Featured([](NodeData& n) { WithDirection(n, {1, 0, 0}, 0.5f, true, 1.0f, 2.0f); });
  // The section ends in the four bytes of the frame rate, and the flags byte is directly in front,
  // five from the end. A value of 4 there sets a bit beyond those of loop and random start.
  std::vector<std::uint8_t> sheet =
      Featured([](NodeData& n) { WithFlipbook(n, 4, 4, 16, FlipbookTiming::FramesPerSecond, 10.0f); });
  using T = FlipbookTiming;
  // Accepted edges come first, then files cut short, unknown bits and values out of range. Where a
  // limit belongs to the range, the edge is accepted and the step past it refused: a ring may be
  // as thick as its radius but not thicker.
  return {
      {"1700, every feature", Featured([](NodeData& n) { EveryFeature(n); }), ""},
      {"1700, gradient of 8 keys at one place", eightKeys, ""},
      {"1700, features at 1610 are dropped", Body(Mutated([](NodeData& n) { EveryFeature(n); }), 1610), ""},
      {"1700, alpha curve at 0 and 1", Featured([&](NodeData& n) {
         // Alpha may take both ends of its range, 0 and 1. The cases of 1.5 and -0.1 below go past
         // each of them.
         curve(n, kFeatureAlphaCurve, {{0, 0}, {1, 1}});
       }),
       ""},
      {"1700, ring as thick as its radius", Featured([](NodeData& n) { WithEmission(n, EmissionShape::Ring, 2, 2); }),
       ""},
      {"1700, spread of pi", Featured([&](NodeData& n) {
         WithDirection(n, {0, 0, -1}, pi, false, 0, 0);
       }),
       ""},
      {"1700, damping just below 1", Featured([](NodeData& n) {
         // The largest float below 1. Damping must be less than 1, so this is accepted, and 1
         // itself is refused further down.
         n.features = kFeatureDamping;
         n.damping = 0.99999994f;
       }),
       ""},
      {"1700, flipbook of 64 x 64", Featured([](NodeData& n) { WithFlipbook(n, 64, 64, 4096, T::OverLife, 0); }), ""},
      {"1700, node 1 feature word cut", Cut(plain1700, 1), "node 1: feature word truncated"},
      {"1700, node 1 without its feature word", Cut(plain1700, 4), "node 1: feature word truncated"},
      {"1700, damping cut", Cut(damped, 2), "node 1: feature section truncated"},
      {"1700, gradient keys cut", Cut(eightKeys, 9), "node 1: feature section truncated"},
      {"1700, gradient key count cut", Cut(oneKey, 12), "node 1: feature section truncated"},
      {"1700, flipbook cut", Cut(sheet, 4), "node 1: feature section truncated"},
      {"1700, byte after the sections", Concat(damped, {0}), "bytes after the last node"},
      {"1700, the first feature bit not known",
       Body(Mutated([](NodeData& n) { n.features = 1u << kFeatureCount; }), kEffectVersionMax),
       "node 1: uses a feature this Lumenfall does not know: the file needs a newer Lumenfall"},
      {"1700, a feature of a later version", Featured([](NodeData& n) { n.features = kFeatureSpace; }),
       "node 1: uses a feature of a newer format version than the file's (1800)"},
      {"1700, feature bit 31", Featured([](NodeData& n) { n.features = kFeatureDamping | 1u << 31; }),
       "node 1: uses a feature this Lumenfall does not know: the file needs a newer Lumenfall"},
      {"1700, gradient of no keys", Featured([](NodeData& n) { WithGradient(n, 0); }),
       "node 1: colour gradient out of range"},
      {"1700, gradient of 9 keys", Patched(eightKeys, 8 * 8 + 4, 9), "colour gradient out of range"},
      {"1700, gradient smooth byte 2", Patched(oneKey, 8 + 3, 2), "colour gradient out of range"},
      {"1700, gradient key past 1", Featured([](NodeData& n) { WithGradient(n, 2).colorGradient.keys[1].at = 1.5f; }),
       "colour gradient out of range"},
      {"1700, gradient keys out of order",
       Featured([](NodeData& n) { WithGradient(n, 2).colorGradient.keys[1].at = 0.25f; }),
       "colour gradient out of range"},
      {"1700, gradient key at NaN", Featured([nan](NodeData& n) { WithGradient(n, 1).colorGradient.keys[0].at = nan; }),
       "colour gradient out of range"},
      {"1700, scale curve NaN", Featured([&](NodeData& n) {
         // A scale may be any finite number, negative too, as EveryFeature has -2 in its curve.
         // Only NaN and the infinities are out of range.
         curve(n, kFeatureScaleCurve, {{0, nan}});
       }),
       "node 1: scale curve out of range"},
      {"1700, scale curve infinite", Featured([&](NodeData& n) {
         curve(n, kFeatureScaleCurve, {{0, 1}, {1, -inf}});
       }),
       "scale curve out of range"},
      {"1700, alpha curve 1.5", Featured([&](NodeData& n) {
         curve(n, kFeatureAlphaCurve, {{0, 1.5f}});
       }),
       "node 1: alpha curve out of range"},
      {"1700, alpha curve below 0", Featured([&](NodeData& n) {
         curve(n, kFeatureAlphaCurve, {{0, -0.1f}});
       }),
       "alpha curve out of range"},
      {"1800, turbulence of scale 0", Later([](NodeData& n) {
         // The scale is the only thing set, so the refusal can only come from it. The other
         // turbulence fields keep their defaults.
         n.features = kFeatureTurbulence;
         n.turbulence.scale = 0.0f;
       }),
       "node 1: turbulence out of range"},
      {"1800, turbulence influence below 0", Later([](NodeData& n) {
         n.features = kFeatureTurbulence;
         n.turbulence.influence.keys = {{0.0f, -0.5f}};
       }),
       "node 1: turbulence out of range"},
      {"1800, speed curve below 0", Later([&](NodeData& n) {
         n.features = kFeatureSpeedCurve;
         // The first key is valid, so the reader has to look past it to find the bad one.
         n.speedCurve.keys = {{0.0f, 1.0f}, {1.0f, -0.01f}};
       }),
       "node 1: speed over life out of range"},
      {"1800, greatest speed NaN", Later([nan](NodeData& n) {
         n.features = kFeatureGreatestSpeed;
         n.greatestSpeed = nan;
       }),
       "node 1: greatest speed out of range"},
      {"1800, attraction radius below 0", Later([](NodeData& n) {
         n.features = kFeatureAttraction;
         n.attraction.radius = -1.0f;
       }),
       "node 1: attraction out of range"},
      {"1800, four collision lines", Later([](NodeData& n) {
         n.features = kFeatureCollision;
         // Four is the greatest count accepted, and the next case goes one past it.
         n.collision.count = 4;
       }),
       ""},
      {"1800, five collision lines", Later([](NodeData& n) {
         n.features = kFeatureCollision;
         n.collision.count = 5;
       }),
       "node 1: collision out of range"},
      {"1800, a used line's normal along z", Later([](NodeData& n) {
         n.features = kFeatureCollision;
         n.collision.count = 2;
         // A line lies in the x-y plane, so a normal along z has no direction there. The count of
         // 2 is what makes lines[1] a used one.
         n.collision.lines[1].normal = {0.0f, 0.0f, 1.0f};
       }),
       "node 1: collision out of range"},
      {"1800, an unused line's normal zero", Later([](NodeData& n) {
         n.features = kFeatureCollision;
         // The count keeps its default, which leaves lines[1] out of use, and a zero normal there
         // does no harm.
         n.collision.lines[1].normal = {0.0f, 0.0f, 0.0f};
       }),
       ""},
      {"1800, bounce above 1", Later([](NodeData& n) {
         n.features = kFeatureCollision;
         n.collision.bounce = 1.5f;
       }),
       "node 1: collision out of range"},
      {"1800, hit response 3", Later([](NodeData& n) {
         n.features = kFeatureCollision;
         // The cast makes a value that no enumerator has, which is how a wrong byte gets into the
         // file without patching.
         n.collision.response = static_cast<HitResponse>(3);
       }),
       "node 1: collision out of range"},
      {"1700, emission shape 6", Featured([](NodeData& n) { WithEmission(n, static_cast<EmissionShape>(6), 1, 0); }),
       "node 1: emission shape out of range"},
      {"1700, emission surface byte 2", Patched(sphere, 24 - 1, 2), "emission shape out of range"},
      {"1700, emission radius -1", Featured([](NodeData& n) { WithEmission(n, EmissionShape::Sphere, -1, 0); }),
       "emission shape out of range"},
      {"1700, emission radius NaN", Featured([nan](NodeData& n) { WithEmission(n, EmissionShape::Circle, nan, 0); }),
       "emission shape out of range"},
      {"1700, ring thicker than its radius",
       Featured([](NodeData& n) { WithEmission(n, EmissionShape::Ring, 1, 1.5f); }), "emission shape out of range"},
      {"1700, emission extents infinite",
       Featured([inf](NodeData& n) { WithEmission(n, EmissionShape::Box, 0, 0).emission.extents.Y = inf; }),
       "emission shape out of range"},
      {"1700, direction zero", Featured([](NodeData& n) {
         // A zero vector points nowhere, so it cannot give a direction even with no spread.
         WithDirection(n, {0, 0, 0}, 0, false, 1, 1);
       }),
       "node 1: direction out of range"},
      {"1700, direction NaN", Featured([nan](NodeData& n) {
         WithDirection(n, {nan, 1, 0}, 0, false, 1, 1);
       }),
       "direction out of range"},
      {"1700, flat direction along z", Featured([](NodeData& n) {
         // The vector has length, but flat drops z and leaves nothing of it. The same vector
         // without flat would still have a direction.
         WithDirection(n, {0, 0, 1}, 0, true, 1, 1);
       }),
       "direction out of range"},
      {"1700, spread past pi", Featured([](NodeData& n) {
         WithDirection(n, {0, 1, 0}, 3.1416f, false, 1, 1);
       }),
       "direction out of range"},
      {"1700, spread below 0", Featured([](NodeData& n) {
         WithDirection(n, {0, 1, 0}, -0.1f, false, 1, 1);
       }),
       "direction out of range"},
      {"1700, direction flat byte 2", Patched(flat, 12, 2), "direction out of range"},
      {"1700, speed min below 0", Featured([](NodeData& n) {
         WithDirection(n, {0, 1, 0}, 0, false, -1, 1);
       }),
       "direction out of range"},
      {"1700, speed max below min", Featured([](NodeData& n) {
         // The minimum is 2 and the maximum 1. Each is a valid speed on its own, so only the order
         // is wrong.
         WithDirection(n, {0, 1, 0}, 0, false, 2, 1);
       }),
       "direction out of range"},
      {"1700, speed max infinite", Featured([inf](NodeData& n) {
         WithDirection(n, {0, 1, 0}, 0, false, 0, inf);
       }),
       "direction out of range"},
      {"1700, damping 1", Featured([](NodeData& n) {
         n.features = kFeatureDamping;
         // Paired with the accepted 0.99999994 above: the range of damping ends before 1.
         n.damping = 1;
       }),
       "node 1: damping out of range"},
      {"1700, damping below 0", Featured([](NodeData& n) {
         n.features = kFeatureDamping;
         n.damping = -0.0001f;
       }),
       "damping out of range"},
      {"1700, damping NaN", Featured([nan](NodeData& n) {
         n.features = kFeatureDamping;
         // NaN needs its own case because every ordered comparison with it is false, so a test for
         // values below 0 or from 1 up would let it through.
         n.damping = nan;
       }),
       "damping out of range"},
      {"1700, flipbook of 0 columns", Featured([](NodeData& n) { WithFlipbook(n, 0, 1, 1, T::OverLife, 0); }),
       "node 1: flipbook out of range"},
      {"1700, flipbook of 65 rows", Featured([](NodeData& n) { WithFlipbook(n, 1, 65, 1, T::OverLife, 0); }),
       "flipbook out of range"},
      {"1700, flipbook of 0 frames", Featured([](NodeData& n) { WithFlipbook(n, 2, 2, 0, T::OverLife, 0); }),
       "flipbook out of range"},
      {"1700, more frames than cells", Featured([](NodeData& n) { WithFlipbook(n, 2, 2, 5, T::OverLife, 0); }),
       "flipbook out of range"},
      {"1700, flipbook timing 2",
       Featured([](NodeData& n) { WithFlipbook(n, 2, 2, 4, static_cast<FlipbookTiming>(2), 1); }),
       "flipbook out of range"},
      {"1700, flipbook flags 4", Patched(sheet, 4 + 1, 4), "flipbook out of range"},
      {"1700, flipbook at 0 fps", Featured([](NodeData& n) { WithFlipbook(n, 2, 2, 4, T::FramesPerSecond, 0); }),
       "flipbook out of range"},
      {"1700, flipbook over life, fps NaN",
       Featured([nan](NodeData& n) { WithFlipbook(n, 2, 2, 4, T::OverLife, nan); }), "flipbook out of range"},
  };
}

TEST(EffectReader, AcceptsAndRefusesTheTable) {
  std::vector<FileCase> cases = FileCases();
  // The cases are moved out of a temporary that lives until the loop ends, which avoids copying
  // their files.
  for (FileCase& c : FeatureCases()) cases.push_back(std::move(c));
  for (const FileCase& c : cases) {
    EffectData data;
    std::string error;
    bool ok = ReadEffect(c.bytes.data(), c.bytes.size(), data, error);
    if (!c.refusal.empty()) {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": got \"" << error << "\"";
      // A refused file must leave no nodes behind, even when the fault is in node 1 and node 0 had
      // already been read.
      EXPECT_TRUE(data.nodes.empty()) << c.name;
    } else {
      EXPECT_TRUE(ok) << c.name << ": " << error;
      // Each accepted case is built on TwoNodes, so two nodes are expected whatever the version or
      // the wrapping.
      EXPECT_EQ(data.nodes.size(), 2u) << c.name;
    }
  }
}

TEST(EffectReader, RefusesEveryTruncation) {
  std::vector<std::uint8_t> body = Body(TwoNodes());
  EffectData featured = TwoNodes();
  // Both nodes carry sections, so cuts also fall inside the first node's features, with a whole
  // node still to come.
  EveryFeature(featured.nodes[0]).kind = RenderKind::Sprite;
  WithForces(EveryFeature(featured.nodes[1]));
  std::vector<std::uint8_t> features = Body(featured);
  // Makes sure that the file cut below is of the newest version. It fails when the features set
  // above no longer need that version.
  ASSERT_EQ(VersionFor(featured), kEffectVersionMax);
  for (const std::vector<std::uint8_t>& file :
       {body, WriteEffectContainer(body), features, WriteEffectContainer(features), Body(TwoNodes(), 1700)}) {
    // Runs from 0 to one byte short of the whole, so no proper beginning of a file may pass for a
    // complete one. The five files cover bare and wrapped bodies, with features, without, and at
    // 1700 with empty feature words.
    for (std::size_t size = 0; size < file.size(); ++size) {
      // A copy of exactly `size` bytes, so that reading past it is caught by tools too.
      std::vector<std::uint8_t> cut(file.begin(), file.begin() + size);
      EffectData data;
      std::string error;
      EXPECT_FALSE(ReadEffect(cut.data(), cut.size(), data, error)) << "size " << size;
      EXPECT_FALSE(error.empty());
    }
  }
}

TEST(EffectReader, NullDataIsRefused) {
  EffectData data;
  std::string error;
  // The size claims 100 bytes, so the pointer has to be checked by itself and before anything is
  // read.
  EXPECT_FALSE(ReadEffect(nullptr, 100, data, error));
}

TEST(EffectReader, EveryFieldSurvivesTheRoundTrip) {
  EffectData in = TwoNodes();
  NodeData& n = in.nodes[1];
  // Fields get values that differ from one another, so that two exchanged in writing or reading
  // would show. The node is now a ring but keeps the model path from TwoNodes, which has to
  // survive as well.
  n.kind = RenderKind::Ring;
  n.blend = AlphaBlend::Sub;
  n.spawnCount = 7;
  n.spawnInterval = 2.5f;
  n.spawnDelay = 3.0f;
  n.lifeMin = 10;
  n.lifeMax = 20;
  n.position = {{1, 2, 3}, {0.1f, 0.2f, 0.3f}};
  n.velocity = {{4, 5, 6}, {0.4f, 0.5f, 0.6f}};
  n.acceleration = {{7, 8, 9}, {0.7f, 0.8f, 0.9f}};
  n.rotation = {{0.1f, 0.2f, 0.3f}, {0, 0, 1}};
  n.spin = {{0.01f, 0.02f, 0.03f}, {0, 1, 0}};
  n.scaleBirth = {2, 3, 4};
  n.scaleDeath = {5, 6, 7};
  n.colorBirth = {1, 2, 3, 4};
  n.colorDeath = {250, 251, 252, 253};
  n.ringInnerRatio = 0.25f;
  n.ringSegments = 12;
  n.stripWidth = 0.75f;
  // The accented letter takes two bytes in UTF-8, so the path's length in the file is a number of
  // bytes, not of letters.
  n.texturePath = u8"t\u00e9x.png";
  std::vector<std::uint8_t> bytes = WriteEffectContainer(Body(in));
  EffectData out;
  std::string error;
  ASSERT_TRUE(ReadEffect(bytes.data(), bytes.size(), out, error)) << error;
  // Writing again and comparing the bytes covers every field that is written, without naming each
  // one.
  EXPECT_EQ(WriteEffectBody(out), Body(in));
  const NodeData& m = out.nodes[1];
  EXPECT_EQ(m.kind, RenderKind::Ring);
  EXPECT_EQ(m.blend, AlphaBlend::Sub);
  EXPECT_EQ(m.texturePath, n.texturePath);
  EXPECT_EQ(m.parent, 0);
  // Not stored in the file: the reader builds the lists of children from the parent numbers, and
  // sets rotates from what the node does.
  EXPECT_EQ(out.nodes[0].children, std::vector<std::int32_t>{1});
  EXPECT_EQ(out.rootChildren, std::vector<std::int32_t>{0});
  EXPECT_TRUE(m.rotates);
  EXPECT_FALSE(out.nodes[0].rotates);
}

// Every feature field, on both nodes with different features, read back as written;
// a plain effect is written as 1610 and reads with no features.
TEST(EffectReader, EveryFeatureSurvivesTheRoundTrip) {
  EffectData in = TwoNodes();
  // The two nodes have different features, so a section read for the wrong node would not go
  // unnoticed.
  in.nodes[0].features = kFeatureDamping | kFeatureAlignToVelocity;
  in.nodes[0].damping = 0.25f;
  WithForces(EveryFeature(in.nodes[1]));
  std::vector<std::uint8_t> bytes = Body(in);
  // The version starts at byte 4, lowest byte first, and its low two bytes are enough here: 1800
  // is 08 07.
  EXPECT_EQ(static_cast<std::uint32_t>(bytes[4] | bytes[5] << 8), kEffectVersionMax);
  EffectData out;
  std::string error;
  ASSERT_TRUE(ReadEffect(bytes.data(), bytes.size(), out, error)) << error;
  EXPECT_EQ(out.version, kEffectVersionMax);
  EXPECT_EQ(WriteEffectBody(out), bytes);
  EXPECT_EQ(out.nodes[0].features, kFeatureDamping | kFeatureAlignToVelocity);
  EXPECT_FLOAT_EQ(out.nodes[0].damping, 0.25f);
  EXPECT_TRUE(out.nodes[0].rotates);  // alignment turns the sprite
  const NodeData& n = in.nodes[1];
  const NodeData& m = out.nodes[1];
  EXPECT_EQ(m.features, kFeatures1700 | kFeatureSpeedCurve | kFeatureGreatestSpeed | kFeatureTurbulence |
                            kFeatureOrbit | kFeatureAttraction | kFeatureCollision | kFeatureSpawnAtHit);
  ASSERT_EQ(m.colorGradient.keys.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(m.colorGradient.keys[k].at, n.colorGradient.keys[k].at);
    const Color &a = m.colorGradient.keys[k].color, &b = n.colorGradient.keys[k].color;
    // Compared as ints so that a failure prints numbers; the channels are bytes, which would print
    // as characters.
    EXPECT_EQ(std::vector<int>({a.R, a.G, a.B, a.A}), std::vector<int>({b.R, b.G, b.B, b.A})) << k;
  }
  EXPECT_TRUE(m.colorGradient.smooth);
  const std::pair<const Curve*, const Curve*> curves[] = {{&m.scaleCurve, &n.scaleCurve},
                                                          {&m.alphaCurve, &n.alphaCurve}};
  for (const auto& c : curves) {
    ASSERT_EQ(c.first->keys.size(), c.second->keys.size());
    for (std::size_t k = 0; k < c.first->keys.size(); ++k) {
      EXPECT_EQ(c.first->keys[k].at, c.second->keys[k].at);
      EXPECT_EQ(c.first->keys[k].value, c.second->keys[k].value);
    }
    EXPECT_EQ(c.first->smooth, c.second->smooth);
  }
  EXPECT_EQ(m.emission.shape, EmissionShape::Ring);
  EXPECT_TRUE(m.emission.surface);
  EXPECT_EQ(m.emission.radius, 2.0f);
  EXPECT_EQ(m.emission.thickness, 0.5f);
  EXPECT_EQ(m.emission.extents.Z, 3.0f);
  EXPECT_EQ(m.direction.vector.Y, 2.0f);
  EXPECT_EQ(m.direction.spread, 0.5f);
  EXPECT_TRUE(m.direction.flat);
  EXPECT_EQ(m.direction.speedMin, 0.25f);
  EXPECT_EQ(m.direction.speedMax, 0.75f);
  EXPECT_EQ(m.damping, 0.125f);
  EXPECT_EQ(m.flipbook.columns, 4);
  EXPECT_EQ(m.flipbook.rows, 3);
  EXPECT_EQ(m.flipbook.frames, 10);
  EXPECT_EQ(m.flipbook.timing, FlipbookTiming::FramesPerSecond);
  // Loop off and random start on are told apart here, so exchanged flag bits would fail.
  EXPECT_FALSE(m.flipbook.loop);
  EXPECT_TRUE(m.flipbook.randomStart);
  EXPECT_EQ(m.flipbook.fps, 24.0f);
  ASSERT_EQ(m.speedCurve.keys.size(), 2u);
  EXPECT_EQ(m.speedCurve.keys[1].value, 0.25f);
  EXPECT_TRUE(m.speedCurve.smooth);
  EXPECT_EQ(m.greatestSpeed, 0.5f);
  EXPECT_EQ(m.turbulence.strength, 0.01f);
  EXPECT_EQ(m.turbulence.scale, 2.0f);
  EXPECT_EQ(m.turbulence.speed, 0.05f);
  ASSERT_EQ(m.turbulence.influence.keys.size(), 2u);
  EXPECT_EQ(m.turbulence.influence.keys[1].at, 0.5f);
  EXPECT_EQ(m.orbit.speed, 0.1f);
  EXPECT_EQ(m.orbit.radial, -0.002f);
  EXPECT_EQ(m.orbit.tangential, 0.003f);
  EXPECT_EQ(m.attraction.offset.Y, -2.0f);
  EXPECT_EQ(m.attraction.strength, 0.02f);
  EXPECT_EQ(m.attraction.radius, 0.5f);
  EXPECT_TRUE(m.attraction.dieOnArrival);
  EXPECT_EQ(m.collision.count, 2);
  EXPECT_EQ(m.collision.space, CollisionSpace::Effect);
  EXPECT_EQ(m.collision.response, HitResponse::Stop);
  EXPECT_EQ(m.collision.bounce, 0.75f);
  EXPECT_EQ(m.collision.friction, 0.125f);
  EXPECT_EQ(m.collision.lines[1].point.X, 5.0f);
  EXPECT_EQ(m.collision.lines[1].normal.X, -1.0f);

  // Written at 1610 the features are gone, and so is every byte they took.
  std::vector<std::uint8_t> plain = WriteEffectBody(in, kPlainVersionMax);
  // EveryFeature and WithForces touch nothing but features, so without them the effect is TwoNodes
  // again, byte for byte.
  EXPECT_EQ(plain, Body(TwoNodes(), kPlainVersionMax));
  // Reads into the effect that still holds the features from before, so the 0 expected next also
  // shows that a read replaces the old contents.
  ASSERT_TRUE(ReadEffect(plain.data(), plain.size(), out, error)) << error;
  EXPECT_EQ(out.nodes[1].features, 0u);
  EXPECT_EQ(Body(TwoNodes()), plain);  // no feature: 1610 by default
}

TEST(EffectReader, MagnificationScalesSizesAndDistances) {
  EffectData data = TwoNodes();
  data.nodes[0].velocity = {{1, 2, 3}, {1, 1, 1}};
  data.nodes[0].scaleBirth = {1, 2, 3};
  data.nodes[0].stripWidth = 0.5f;
  data.nodes[0].rotation.value = {1, 1, 1};
  // Doubles the fixed and the random part of the velocity alike, from 3 to 6 and from 1 to 2,
  // along with the scale and the strip width. The rotation set above has to stay at 1.
  MagnifyEffect(data, 2.0f);
  EXPECT_FLOAT_EQ(data.nodes[0].velocity.value.Z, 6.0f);
  EXPECT_FLOAT_EQ(data.nodes[0].velocity.random.X, 2.0f);
  EXPECT_FLOAT_EQ(data.nodes[0].scaleBirth.Y, 4.0f);
  EXPECT_FLOAT_EQ(data.nodes[0].stripWidth, 1.0f);
  EXPECT_FLOAT_EQ(data.nodes[0].rotation.value.X, 1.0f);  // angles are not sizes
}

}  // namespace
}  // namespace effects_test
