#include "effect_mutator.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Effekseer.h"
#include "effect_format.h"
#include "format_items.h"

namespace fuzz {
namespace {

using namespace Effekseer;

using Random = std::minstd_rand;

// 1 in n.
bool OneIn(Random& random, unsigned n) { return random() % n == 0; }
// 0 to n - 1. n must not be 0, since it is the divisor.
unsigned Below(Random& random, unsigned n) { return static_cast<unsigned>(random() % n); }
// For a braced list T is deduced from the elements, so they must all have one type: hence the
// casts inside some lists. All elements are evaluated before one is chosen, so a Below() in a list
// advances the generator even when another element wins.
template <class T, std::size_t N>
T Pick(Random& random, const T (&choices)[N]) {
  return choices[Below(random, N)];
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kDenormal = std::numeric_limits<float>::denorm_min();

// What a distance, an angle or a scale may be: the ordinary, the edges of float
// (denormals, the largest finite value), signed zero; rarely what the reader
// refuses (NaN, infinities), so its refusal is exercised too.
float AnyValue(Random& random) {
  static const float kValues[] = {0.0f,      -0.0f,      1.0f,     -1.0f,  0.5f,  2.0f,    3.14159265f, -6.2831853f,
                                  10.0f,     100.0f,     -1000.0f, 1e6f,   1e20f, -1e30f,  FLT_MAX,     -FLT_MAX,
                                  kDenormal, -kDenormal, FLT_MIN,  1e-20f, 1e-7f, 2500.0f, 4999.0f};
  // The draws are made in sequence: 1 in 24 is not finite, a third of the rest takes the next
  // line, and what remains comes from the table.
  if (OneIn(random, 24)) return Pick(random, {kNaN, kInf, -kInf});
  // Hundredths from -10 to 10: a draw of 1250 gives 250 / 100 = 2.5.
  if (OneIn(random, 3)) return static_cast<float>(static_cast<int>(Below(random, 2001)) - 1000) / 100.0f;
  return Pick(random, kValues);
}

// Frames: an interval, a delay, a lifetime. Non-negative, rarely not.
float AnyFrames(Random& random) {
  static const float kFrames[] = {0.0f, kDenormal, FLT_MIN, 1e-7f, 0.01f,  0.25f, 0.5f,  1.0f,   1.5f,
                                  2.0f, 3.0f,      7.0f,    60.0f, 600.0f, 1e6f,  1e30f, FLT_MAX};
  // Negative zero and the smallest negative denormal sit on either side of a "less than 0" test:
  // the first passes it as zero, the second does not.
  if (OneIn(random, 32)) return Pick(random, {-1.0f, -0.0f, kNaN, kInf, -kDenormal});
  // 0 to 119.99 in hundredths of a frame, so fractional frames are common.
  if (OneIn(random, 4)) return static_cast<float>(Below(random, 12000)) / 100.0f;
  return Pick(random, kFrames);
}

// The test is written as "greater than 0" so that NaN fails it too: zero, negatives and NaN become
// 1, except 1 in 16 that go through. Infinity counts as positive and stays.
float AnyPositiveFrames(Random& random) {
  float frames = AnyFrames(random);
  return frames > 0.0f || OneIn(random, 16) ? frames : 1.0f;
}

std::int32_t AnySpawnCount(Random& random) {
  // 1 is listed twice to make it twice as likely as any other entry.
  static const std::int32_t kCounts[] = {kSpawnInfinite, 0, 1, 1, 2, 3, 5, 16, 100, 255, 1000, 65535, kSpawnCountMax};
  if (OneIn(random, 32)) return Pick(random, {kSpawnCountMax + 1, -2, INT_MAX, INT_MIN});
  if (OneIn(random, 4)) return static_cast<std::int32_t>(Below(random, 50));
  return Pick(random, kCounts);
}

std::string AnyPath(Random& random, const char* extension) {
  // The fuzz targets' loaders refuse names that start with 'x'.
  static const char* const kNames[] = {
      "", "a", "x", "fx/a", "..\\b", "/abs/c", "C:\\d", "e f/g h", "\xC3\xA9t\xC3\xA9"};
  // One letter repeated, with no extension, at lengths around limits; the last is one byte more
  // than kMaxPathBytes.
  if (OneIn(random, 8)) {
    static const std::size_t kLengths[] = {255, 256, 1023, kMaxPathBytes, kMaxPathBytes + 1};
    return std::string(Pick(random, kLengths), static_cast<char>('a' + Below(random, 26)));
  }
  std::string path = Pick(random, kNames);
  // An empty name stays empty, so "no path" remains a possible result instead of becoming a bare
  // extension.
  if (!path.empty()) path += extension;
  // A NUL in the middle makes the string's length differ from what C string functions would see.
  // An empty path becomes a single NUL.
  if (OneIn(random, 32)) path.insert(path.size() / 2, 1, '\0');
  return path;
}

// The pointer leads into the node itself, so it is good only until the node list grows or shrinks.
Vector3D* AnyVector(Random& random, NodeData& node) {
  Vector3D* vectors[] = {&node.position.value,  &node.position.random,    &node.velocity.value,
                         &node.velocity.random, &node.acceleration.value, &node.acceleration.random,
                         &node.rotation.value,  &node.rotation.random,    &node.spin.value,
                         &node.spin.random,     &node.scaleBirth,         &node.scaleDeath};
  return vectors[Below(random, sizeof vectors / sizeof vectors[0])];
}

void EditVector(Random& random, Vector3D& v) {
  float* axes[] = {&v.X, &v.Y, &v.Z};
  switch (Below(random, 4)) {
    case 0:  // every axis the same
      v.X = v.Y = v.Z = AnyValue(random);
      break;
    // Repeated edits compound: 1e30 times 1e10 is past FLT_MAX and becomes infinity, and infinity
    // times 0 then gives NaN.
    case 1: {  // scaled as a whole, towards overflow or underflow
      const float factor = Pick(random, {-1.0f, 2.0f, 0.5f, 1e10f, 1e-10f, 0.0f});
      for (float* a : axes) *a *= factor;
      break;
    }
    // Cases 2 and 3 both land here, so half of all edits change a single axis.
    default: *axes[Below(random, 3)] = AnyValue(random);
  }
}

// A position on a curve, in [0, 1]; rarely past it or NaN.
float AnyAt(Random& random) {
  // 1.0000001f is the next float above 1; 0.99999994f below is the last one under it.
  if (OneIn(random, 32)) return Pick(random, {-kDenormal, 1.0000001f, kNaN, 2.0f, -1.0f});
  return Pick(random, {0.0f, 1.0f, 0.5f, kDenormal, 0.99999994f, static_cast<float>(Below(random, 1001)) / 1000.0f});
}

// A distance that must not be negative: a radius, a thickness, a speed.
float AnyLength(Random& random) {
  float v = AnyValue(random);
  // NaN is not less than 0, so it passes unchanged, as does negative zero.
  return v < 0.0f && !OneIn(random, 16) ? -v : v;
}

// 0 to 9 keys, positions mostly in order (rarely not, or out of [0, 1]); the writer
// keeps at most 8, so 9 is written as 8.
template <class Key, class Value>
void EditKeys(Random& random, std::vector<Key>& keys, bool& smooth, Value value) {
  // The value callback sets what a key holds and leaves its position alone; this function handles
  // positions, so it serves colour and number keys alike.
  switch (Below(random, 4)) {
    case 0: smooth = !smooth; break;
    case 1: {  // a new count, the keys spread in order
      const std::size_t count = OneIn(random, 32) ? Pick(random, {0u, 9u}) : 1 + Below(random, kMaxCurveKeys);
      keys.resize(count);
      for (std::size_t k = 0; k < count; ++k) {
        // Five keys land at 0, 0.25, 0.5, 0.75 and 1. A single key needs its own case, since 0 / 0
        // would make its position NaN.
        keys[k].at = count == 1 ? AnyAt(random) : static_cast<float>(k) / static_cast<float>(count - 1);
        value(keys[k]);
      }
      break;
    }
    case 2:  // one key's position, not always in order
      if (!keys.empty()) keys[Below(random, static_cast<unsigned>(keys.size()))].at = AnyAt(random);
      break;
    default:
      // An empty list gets one key first, because Below() cannot choose among none.
      if (keys.empty()) keys.resize(1);
      value(keys[Below(random, static_cast<unsigned>(keys.size()))]);
  }
}

// A value for an item of these limits: mostly inside them (their ends, or a point
// between), rarely what the reader refuses.
float AnyWithin(Random& random, const Limits& limits) {
  const float v = AnyValue(random);
  if (limits.Holds(v) || !std::isfinite(v) || OneIn(random, 16)) return v;
  const bool low = limits.min > -FLT_MAX, high = limits.max < FLT_MAX;
  const float t = static_cast<float>(Below(random, 1000)) / 1000.0f;
  if (low && high) return OneIn(random, 4) && !limits.minOpen ? limits.min : limits.min + (limits.max - limits.min) * t;
  const float away = std::fabs(v) > 0.0f || !(limits.minOpen || limits.maxOpen) ? std::fabs(v) : 1.0f;
  return low ? limits.min + away : limits.max - away;
}

// Edits the item numbered `pick` of a section (core/format_items.h), or with
// pick -1 only counts the items.
class ItemEditor : public items::IgnoreItems {
 public:
  ItemEditor(Random& random, int pick) : random_(random), pick_(pick) {}
  int count() const { return seen_; }

  void Number(float& v, const Item& item) {
    if (Mine()) v = AnyWithin(random_, item.limits);
  }
  void Vector(Vector3D& v, const Item& item) {
    if (!Mine()) return;
    EditVector(random_, v);
    float* axes[] = {&v.X, &v.Y, &v.Z};
    for (float* axis : axes)
      if (!item.limits.Holds(*axis) && !OneIn(random_, 16)) *axis = AnyWithin(random_, item.limits);
  }
  template <class E>
  void Choice(E& v, const char* const*, std::uint8_t count, const Item&) {
    if (Mine()) v = static_cast<E>(OneIn(random_, 32) ? count + Below(random_, 256u - count) : Below(random_, count));
  }
  void Flag(bool& v, const Item&) {
    if (Mine()) v = !v;
  }
  void Flags(bool& first, bool& second, const Item&) {
    if (!Mine()) return;
    first = OneIn(random_, 2);
    second = OneIn(random_, 2);
  }
  void Whole(std::uint16_t& v, std::uint16_t min, std::uint16_t max, const Item&) {
    if (!Mine()) return;
    const unsigned span = static_cast<unsigned>(max - min) + 1;
    v = static_cast<std::uint16_t>(OneIn(random_, 32)
                                       ? Pick(random_, {0u, max + 1u, 65535u})
                                       : Pick(random_, {unsigned(min), unsigned(max), min + Below(random_, span),
                                                        min + Below(random_, span < 16 ? span : 16u)}));
  }
  template <class Key>
  void Keys(std::vector<Key>& keys, bool& smooth, const Item& item) {
    if (Mine()) EditKeys(random_, keys, smooth, [&](Key& key) { Value(key, item); });
  }

 private:
  bool Mine() { return seen_++ == pick_; }
  void Value(CurveKey& key, const Item& item) { key.value = AnyWithin(random_, item.limits); }
  void Value(ColorKey& key, const Item&) {
    std::uint8_t* channels[] = {&key.color.R, &key.color.G, &key.color.B, &key.color.A};
    for (std::uint8_t* c : channels) *c = static_cast<std::uint8_t>(Below(random_, 256));
  }

  Random& random_;
  int pick_;
  int seen_ = 0;
};

// One edit of a node's features, from their rows: a bit (rarely one the reader
// does not know), or an item of a feature's section, setting its bit. An edit that
// breaks the section's rules across items is mostly undone, so most files stay read.
void EditFeature(Random& random, NodeData& node) {
  const unsigned which = Below(random, kFeatureCount + 1);
  if (which == kFeatureCount) {
    const bool unknown = kFeatureCount < 32 && OneIn(random, 32);
    node.features ^=
        unknown ? 1u << (kFeatureCount + Below(random, 32 - kFeatureCount)) : 1u << Below(random, kFeatureCount);
    return;
  }
  items::ForEachFeature(node, [&](NodeFeature bit, const FeatureInfo& info, auto& member, auto section) {
    using Layout = decltype(section);
    if (info.bit != which) return;
    ItemEditor counter(random, -1);
    Layout::Items(counter, member, info.item);
    if (counter.count() == 0) {
      node.features ^= bit;
      return;
    }
    const auto before = member;
    node.features |= bit;
    ItemEditor editor(random, static_cast<int>(Below(random, static_cast<unsigned>(counter.count()))));
    Layout::Items(editor, member, info.item);
    if (Layout::Rules(member, OutOfRange(info.bit)) != Refusal::None && !OneIn(random, 16)) member = before;
  });
}

// The tree: a node's parent must be an earlier node (or -1).
std::int32_t AnyParent(Random& random, std::size_t index) {
  // The node's own index is the nearest wrong parent: one past the last earlier node.
  if (OneIn(random, 32)) return Pick(random, {static_cast<std::int32_t>(index), -2, INT_MIN, INT_MAX});
  // Node 3 gets -1, 0, 1 or 2; node 0 can only get -1.
  return static_cast<std::int32_t>(Below(random, static_cast<unsigned>(index) + 1)) - 1;
}

// Nodes `index` and every node below it, in file order.
std::vector<std::size_t> Branch(const EffectData& effect, std::size_t index) {
  // One forward pass is enough because parents come before their children. Edits can leave a
  // parent that breaks this order; the test p < i then leaves the node out and also keeps
  // inside[p] within bounds.
  std::vector<bool> inside(effect.nodes.size(), false);
  std::vector<std::size_t> branch;
  for (std::size_t i = index; i < effect.nodes.size(); ++i) {
    const std::int32_t p = effect.nodes[i].parent;
    if (i == index || (p >= 0 && static_cast<std::size_t>(p) < i && inside[p])) {
      inside[i] = true;
      branch.push_back(i);
    }
  }
  return branch;
}

// Appends the branch of `from` at `index` below `parent` of `to` (-1: the root),
// as far as the node limit allows.
void Graft(EffectData& to, const EffectData& from, std::size_t index, std::int32_t parent) {
  // Maps an index in `from` to the node's new index in `to`. Branch() lists parents first, so a
  // child's parent has been placed by the time it is looked up, and stopping at the limit still
  // leaves a well-formed part of the branch.
  std::vector<std::int32_t> placed(from.nodes.size(), -1);
  for (std::size_t i : Branch(from, index)) {
    if (to.nodes.size() >= kMaxNodes) return;
    NodeData node = from.nodes[i];
    node.parent = i == index ? parent : placed[from.nodes[i].parent];
    placed[i] = static_cast<std::int32_t>(to.nodes.size());
    to.nodes.push_back(std::move(node));
  }
}

// Removes node `index`; its children move up to its parent.
void RemoveNode(EffectData& effect, std::size_t index) {
  // Read before the erase, after which this index belongs to the next node.
  const std::int32_t up = effect.nodes[index].parent;
  const auto removed = static_cast<std::int32_t>(index);
  effect.nodes.erase(effect.nodes.begin() + static_cast<std::ptrdiff_t>(index));
  // Indices after the gap shift down by one. Removing node 2, whose parent is 0, turns a parent of
  // 2 into 0 and a parent of 5 into 4.
  for (NodeData& node : effect.nodes) {
    if (node.parent == removed)
      node.parent = up;
    else if (node.parent > removed)
      --node.parent;
  }
}

// One edit of one field (or of the tree).
void EditOnce(Random& random, EffectData& effect) {
  // The effect must have at least one node; MutateEffect checks this before each call.
  const std::size_t index = Below(random, static_cast<unsigned>(effect.nodes.size()));
  // Cases that add or remove nodes can invalidate this reference, so they must not touch it
  // afterwards.
  NodeData& node = effect.nodes[index];
  switch (Below(random, 24)) {
    case 0: node.parent = AnyParent(random, index); break;
    case 1:
      node.kind = static_cast<RenderKind>(OneIn(random, 32) ? 6 + Below(random, 250) : Below(random, 6));
      // A model node without a path mostly gets one, so that the model loader has something to
      // load.
      if (node.kind == RenderKind::Model && node.modelPath.empty() && !OneIn(random, 8)) node.modelPath = "m.obj";
      break;
    case 2: node.blend = static_cast<AlphaBlend>(OneIn(random, 32) ? 4 + Below(random, 252) : Below(random, 4)); break;
    case 3:
      node.spawnCount = AnySpawnCount(random);
      // Changing the count alone could pair endless spawning with an interval of 0. The negated
      // comparison catches a NaN interval as well.
      if (node.spawnCount == kSpawnInfinite && !(node.spawnInterval > 0.0f) && !OneIn(random, 16))
        node.spawnInterval = AnyPositiveFrames(random);
      break;
    case 4:
      node.spawnInterval = node.spawnCount == kSpawnInfinite ? AnyPositiveFrames(random) : AnyFrames(random);
      break;
    case 5: node.spawnDelay = AnyFrames(random); break;
    case 6: {
      float a = AnyPositiveFrames(random), b = AnyPositiveFrames(random);
      // Ordered so that lifeMin is mostly not above lifeMax; a third of the draws give a fixed
      // lifetime.
      if (!OneIn(random, 16) && a > b) std::swap(a, b);
      node.lifeMin = a;
      node.lifeMax = OneIn(random, 3) ? a : b;
      break;
    }
    // Three cases out of 24 share this edit, as it has twelve vectors to cover.
    case 7:
    case 8:
    case 9: EditVector(random, *AnyVector(random, node)); break;
    case 10: {
      Color& c = OneIn(random, 2) ? node.colorBirth : node.colorDeath;
      std::uint8_t* channels[] = {&c.R, &c.G, &c.B, &c.A};
      *channels[Below(random, 4)] =
          static_cast<std::uint8_t>(Pick(random, {0u, 1u, 127u, 128u, 254u, 255u, 0u + Below(random, 256)}));
      break;
    }
    case 11:
      node.ringInnerRatio = OneIn(random, 32) ? Pick(random, {-kDenormal, 1.0000001f, kNaN, 2.0f})
                                              : Pick(random, {0.0f, 1.0f, 0.5f, kDenormal, 0.99999994f,
                                                              static_cast<float>(Below(random, 1001)) / 1000.0f});
      // The usual range is 3 to 256, both ends included; 2 and 257 are the first values outside
      // it.
      node.ringSegments = OneIn(random, 32)
                              ? Pick(random, {2, 257, 0, -1, INT_MAX})
                              : Pick(random, {3, 4, 5, 32, 255, 256, 3 + static_cast<int>(Below(random, 254))});
      break;
    case 12:
      node.stripWidth = OneIn(random, 32) ? Pick(random, {-1.0f, kNaN, kInf})
                                          : Pick(random, {0.0f, kDenormal, 0.5f, 1.0f, 1000.0f, 1e30f, FLT_MAX});
      break;
    // The extension is drawn apart from the field, so a texture may be named like a model and the
    // reverse.
    case 13:
      (OneIn(random, 2) ? node.texturePath : node.modelPath) = AnyPath(random, OneIn(random, 2) ? ".png" : ".obj");
      break;
    case 14: {  // a copy of a branch, below any node
      const std::size_t target = Below(random, static_cast<unsigned>(effect.nodes.size()) + 1);
      // Graft reads from a copy while it appends to the original. The target may lie inside the
      // branch itself; the new nodes still come after their parent, since they go at the end.
      Graft(effect, EffectData(effect), index, static_cast<std::int32_t>(target) - 1);
      break;
    }
    case 15:
      // The last node is mostly kept. When it does go, MutateEffect stops editing and usually puts
      // in a default node.
      if (effect.nodes.size() > 1 || OneIn(random, 32)) RemoveNode(effect, index);
      break;
    case 16: {  // a new default node, often an endless emitter
      if (effect.nodes.size() >= kMaxNodes) break;
      NodeData fresh;
      // The new node's index will be the current size, so each existing node is a possible parent.
      fresh.parent = AnyParent(random, effect.nodes.size());
      if (OneIn(random, 2)) {
        fresh.spawnCount = kSpawnInfinite;
        fresh.spawnInterval = AnyPositiveFrames(random);
      }
      effect.nodes.push_back(fresh);
      break;
    }
    case 17:  // the tree's extremes: a chain, or everything below one node
      // The choice is drawn for each node: its predecessor or node 0, which yields long chains
      // with wide fans off the first node. Node 0 gets -1 either way.
      for (std::size_t i = 0; i < effect.nodes.size(); ++i)
        effect.nodes[i].parent = OneIn(random, 2) ? static_cast<std::int32_t>(i) - 1 : (i == 0 ? -1 : 0);
      break;
    case 18: {  // a field group copied from another node
      // This may be the same node, which changes nothing; the retry in MutateEffect deals with
      // that.
      const NodeData& other = effect.nodes[Below(random, static_cast<unsigned>(effect.nodes.size()))];
      if (OneIn(random, 2)) {
        node.spawnCount = other.spawnCount;
        node.spawnInterval = other.spawnInterval;
        node.spawnDelay = other.spawnDelay;
      } else {
        node.velocity = other.velocity;
        node.acceleration = other.acceleration;
        node.lifeMin = other.lifeMin;
        node.lifeMax = other.lifeMax;
      }
      break;
    }
    case 19:
    case 20:
    case 21:
    case 22:  // the features, in a body that holds them (mostly)
      EditFeature(random, node);
      if (effect.version < kFeaturesVersion && !OneIn(random, 8)) effect.version = kFeaturesVersion;
      break;
    default:  // plain versions drop the features; those between and past are refused
      effect.version =
          OneIn(random, 32)
              ? Pick(random, {kPlainVersionMax + 1, kFeaturesVersion - 1, kEffectVersionMax + 1, 0xFFFFFFFFu})
              : Pick(random, {0u, 1u, 1500u, kPlainVersionMax, kFeaturesVersion, Below(random, kPlainVersionMax + 1)});
  }
}

// The written file, with rare damage to what the structure cannot express: an extra
// chunk in a container, a path length that does not fit its bytes.
std::vector<std::uint8_t> Write(Random& random, const EffectData& effect, bool container) {
  std::vector<std::uint8_t> body = WriteEffectBody(effect, effect.version);
  // The size test keeps bytes 204 and 205 inside the body. The picked number is added to the
  // stored length and cut to 16 bits, so 0xFFFF shortens it by one: 5 + 65535 = 65540, stored as
  // 4.
  if (OneIn(random, 32) && body.size() > 12 + 196) {
    // The first node's texture path length, at the end of its fixed fields.
    const std::uint16_t length = static_cast<std::uint16_t>(
        Pick(random, {1u, 2u, 0xFFFFu, kMaxPathBytes + 1, kMaxPathBytes}) + body[12 + 192] + (body[12 + 193] << 8));
    body[12 + 192] = static_cast<std::uint8_t>(length);
    body[12 + 193] = static_cast<std::uint8_t>(length >> 8);
  }
  if (!container) return body;
  std::vector<std::uint8_t> file = WriteEffectContainer(body);
  if (OneIn(random, 16)) {  // a chunk the reader skips, before or after the body
    // A four-letter tag, the payload's length with its low byte first, then the four payload
    // bytes. The length must match the payload for the reader to step over the chunk.
    const std::uint8_t chunk[] = {'M', 'E', 'T', 'A', 4, 0, 0, 0, 1, 2, 3, 4};
    file.insert(OneIn(random, 2) ? file.begin() + 8 : file.end(), chunk, chunk + sizeof chunk);
  }
  return file;
}

// The size is tested first, so that shorter input is not read past its end.
bool IsContainer(const std::uint8_t* data, std::size_t size) { return size >= 4 && std::memcmp(data, "EFKE", 4) == 0; }

// 0 means nothing was written: `out` is left as it was, which MutateEffect relies on for its
// fallback.
std::size_t Emit(const std::vector<std::uint8_t>& bytes, std::uint8_t* out, std::size_t maxSize) {
  if (bytes.empty() || bytes.size() > maxSize) return 0;
  std::memcpy(out, bytes.data(), bytes.size());
  return bytes.size();
}

}  // namespace

std::size_t MutateEffect(std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed,
                         ByteMutator bytes) {
  Random random(seed);
  EffectData effect;
  std::string error;
  // 1 in 10 goes to the byte mutator without being parsed, so even well-formed files get damage
  // that no structured edit would make.
  if (OneIn(random, 10) || !ReadEffect(data, size, effect, error)) return bytes(data, size, maxSize);
  bool container = IsContainer(data, size);
  if (OneIn(random, 24)) container = !container;
  // Mostly a single edit, so that an effect on coverage can be traced to a small change; otherwise
  // 2 to 7.
  const unsigned edits = OneIn(random, 4) ? 2 + Below(random, 6) : 1;
  for (unsigned i = 0; i < edits && !effect.nodes.empty(); ++i) EditOnce(random, effect);
  if (effect.nodes.empty() && !OneIn(random, 8)) effect.nodes.emplace_back();
  std::vector<std::uint8_t> file = Write(random, effect, container);
  // An edit may have set a field to what it held: edit again until the file changes.
  for (int retry = 0;
       retry < 8 && !effect.nodes.empty() && file.size() == size && std::memcmp(file.data(), data, size) == 0;
       ++retry) {
    EditOnce(random, effect);
    file = Write(random, effect, container);
  }
  // Cutting from the end keeps each remaining node's earlier parent in the list. Each round writes
  // the file anew, and the loop ends at one node even if that is still too long.
  while (file.size() > maxSize && effect.nodes.size() > 1) {  // too long for the fuzzer: fewer nodes
    effect.nodes.resize(effect.nodes.size() / 2);
    file = Write(random, effect, container);
  }
  // The first write to `data`: until here it holds the input, which the comparison above needs and
  // the byte mutator gets if the new file does not fit.
  const std::size_t written = Emit(file, data, maxSize);
  return written ? written : bytes(data, size, maxSize);
}

std::size_t CrossOverEffects(const std::uint8_t* first, std::size_t firstSize, const std::uint8_t* second,
                             std::size_t secondSize, std::uint8_t* out, std::size_t maxSize, unsigned int seed) {
  Random random(seed);
  EffectData a, b;
  std::string error;
  // Both inputs must parse, as there is no byte-level fallback here; otherwise the result is 0.
  if (!ReadEffect(first, firstSize, a, error) || !ReadEffect(second, secondSize, b, error)) return 0;
  // The first's nodes up to some point, then a branch of the second below one of them.
  a.nodes.resize(1 + Below(random, static_cast<unsigned>(a.nodes.size())));
  const std::size_t branch = Below(random, static_cast<unsigned>(b.nodes.size()));
  // The parent is drawn from -1 to the last kept node, so the branch may also become a new root.
  Graft(a, b, branch, static_cast<std::int32_t>(Below(random, static_cast<unsigned>(a.nodes.size()) + 1)) - 1);
  // The version and the form are those of the first effect. If that version is a plain one,
  // features carried over with the second's branch are dropped in writing.
  return Emit(Write(random, a, IsContainer(first, firstSize)), out, maxSize);
}

}  // namespace fuzz

// libFuzzer's hooks: a target linked with this file mutates through them.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

// libFuzzer finds this hook by its name and signature. Its own LLVMFuzzerMutate serves as the byte
// mutator.
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  return fuzz::MutateEffect(data, size, maxSize, seed, &LLVMFuzzerMutate);
}

// Also found by name. `out` is separate from both inputs, which stay unchanged.
extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* first, std::size_t firstSize,
                                                 const std::uint8_t* second, std::size_t secondSize, std::uint8_t* out,
                                                 std::size_t maxSize, unsigned int seed) {
  return fuzz::CrossOverEffects(first, firstSize, second, secondSize, out, maxSize, seed);
}
