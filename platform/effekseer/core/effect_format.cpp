#include "core/effect_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Effekseer {
namespace {

constexpr char kBodyMagic[4] = {'S', 'K', 'F', 'E'};
constexpr char kContainerMagic[4] = {'E', 'F', 'K', 'E'};
constexpr char kBodyChunk[4] = {'B', 'O', 'D', 'Y'};
constexpr std::size_t kNodeFixedBytes = 192;
constexpr std::size_t kNodeMinBytes = kNodeFixedBytes + 4;  // two empty paths

// Little-endian cursor over the file; once short, every read fails.
class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Left() const { return size_ - at_; }
  bool Short() const { return short_; }
  // False, and short from now on, when fewer than n bytes are left.
  bool Need(std::size_t n) {
    if (n > Left()) short_ = true;
    return !short_;
  }
  bool Take(void* out, std::size_t n) {
    if (short_ || n > Left()) {
      short_ = true;
      std::memset(out, 0, n);
      return false;
    }
    std::memcpy(out, data_ + at_, n);
    at_ += n;
    return true;
  }
  std::uint32_t U32() {
    std::uint8_t b[4];
    Take(b, 4);
    return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
  }
  std::uint16_t U16() {
    std::uint8_t b[2];
    Take(b, 2);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
  }
  std::uint8_t U8() {
    std::uint8_t b = 0;
    Take(&b, 1);
    return b;
  }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  float F32() {
    std::uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  Vector3D Vec() {
    Vector3D v;
    v.X = F32();
    v.Y = F32();
    v.Z = F32();
    return v;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool short_ = false;
};

class Writer {
 public:
  std::vector<std::uint8_t> bytes;
  void Raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void U32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U16(std::uint16_t v) {
    bytes.push_back(static_cast<std::uint8_t>(v));
    bytes.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U8(std::uint8_t v) { bytes.push_back(v); }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void F32(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    U32(bits);
  }
  void Vec(const Vector3D& v) {
    F32(v.X);
    F32(v.Y);
    F32(v.Z);
  }
  void Text(const std::string& s) {
    U16(static_cast<std::uint16_t>(s.size()));
    Raw(s.data(), s.size());
  }
};

bool Finite(const Vector3D& v) { return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z); }
bool Finite(const RandomVector& v) { return Finite(v.value) && Finite(v.random); }
bool IsZero(const Vector3D& v) { return v.X == 0.0f && v.Y == 0.0f && v.Z == 0.0f; }

std::string NodeError(std::size_t index, const char* what) { return "node " + std::to_string(index) + ": " + what; }

bool ReadText(Cursor& in, std::string& out) {
  std::uint16_t length = in.U16();
  if (in.Short() || length > kMaxPathBytes || length > in.Left()) return false;
  out.resize(length);
  if (!in.Take(&out[0], length)) return false;
  return out.find('\0') == std::string::npos;
}

bool ReadNode(Cursor& in, std::size_t index, NodeData& node, std::string& error) {
  node.parent = in.I32();
  std::uint8_t kind = in.U8();
  std::uint8_t blend = in.U8();
  in.U8();  // reserved
  in.U8();
  node.spawnCount = in.I32();
  node.spawnInterval = in.F32();
  node.spawnDelay = in.F32();
  node.lifeMin = in.F32();
  node.lifeMax = in.F32();
  node.position.value = in.Vec();
  node.position.random = in.Vec();
  node.velocity.value = in.Vec();
  node.velocity.random = in.Vec();
  node.acceleration.value = in.Vec();
  node.acceleration.random = in.Vec();
  node.rotation.value = in.Vec();
  node.rotation.random = in.Vec();
  node.spin.value = in.Vec();
  node.spin.random = in.Vec();
  node.scaleBirth = in.Vec();
  node.scaleDeath = in.Vec();
  Color* colors[2] = {&node.colorBirth, &node.colorDeath};
  for (Color* c : colors) {
    c->R = in.U8();
    c->G = in.U8();
    c->B = in.U8();
    c->A = in.U8();
  }
  node.ringInnerRatio = in.F32();
  node.ringSegments = in.I32();
  node.stripWidth = in.F32();
  if (in.Short()) {
    error = NodeError(index, "truncated");
    return false;
  }
  if (!ReadText(in, node.texturePath)) {
    error = NodeError(index, "texture path truncated or invalid");
    return false;
  }
  if (!ReadText(in, node.modelPath)) {
    error = NodeError(index, "model path truncated or invalid");
    return false;
  }

  if (node.parent < -1 || node.parent >= static_cast<std::int32_t>(index)) {
    error = NodeError(index, "parent is not an earlier node");
    return false;
  }
  if (kind > static_cast<std::uint8_t>(RenderKind::Model)) {
    error = NodeError(index, "unknown render kind");
    return false;
  }
  if (blend > static_cast<std::uint8_t>(AlphaBlend::Mul)) {
    error = NodeError(index, "unknown blend");
    return false;
  }
  node.kind = static_cast<RenderKind>(kind);
  node.blend = static_cast<AlphaBlend>(blend);
  if (node.spawnCount < kSpawnInfinite || node.spawnCount > kSpawnCountMax) {
    error = NodeError(index, "spawn count out of range");
    return false;
  }
  if (!std::isfinite(node.spawnInterval) || node.spawnInterval < 0.0f ||
      (node.spawnCount == kSpawnInfinite && !(node.spawnInterval > 0.0f))) {
    error = NodeError(index, "spawn interval out of range");
    return false;
  }
  if (!std::isfinite(node.spawnDelay) || node.spawnDelay < 0.0f) {
    error = NodeError(index, "spawn delay out of range");
    return false;
  }
  if (!std::isfinite(node.lifeMin) || !std::isfinite(node.lifeMax) || !(node.lifeMin > 0.0f) ||
      node.lifeMax < node.lifeMin) {
    error = NodeError(index, "lifetime out of range");
    return false;
  }
  if (!Finite(node.position) || !Finite(node.velocity) || !Finite(node.acceleration) || !Finite(node.rotation) ||
      !Finite(node.spin) || !Finite(node.scaleBirth) || !Finite(node.scaleDeath)) {
    error = NodeError(index, "value not finite");
    return false;
  }
  if (!(node.ringInnerRatio >= 0.0f && node.ringInnerRatio <= 1.0f)) {
    error = NodeError(index, "ring inner ratio out of range");
    return false;
  }
  if (node.ringSegments < 3 || node.ringSegments > 256) {
    error = NodeError(index, "ring segments out of range");
    return false;
  }
  if (!std::isfinite(node.stripWidth) || node.stripWidth < 0.0f) {
    error = NodeError(index, "strip width out of range");
    return false;
  }
  if (node.kind == RenderKind::Model && node.modelPath.empty()) {
    error = NodeError(index, "model node without a model path");
    return false;
  }
  return true;
}

bool InUnit(float v) { return v >= 0.0f && v <= 1.0f; }

void ReadColor(Cursor& in, Color& c) {
  c.R = in.U8();
  c.G = in.U8();
  c.B = in.U8();
  c.A = in.U8();
}

// Keys: u8 count, u8 smooth, 2 reserved bytes, then count x (f32 at, value).
template <class Key, class ReadValue>
bool ReadKeys(Cursor& in, std::vector<Key>& keys, bool& smooth, ReadValue readValue) {
  std::uint8_t count = in.U8();
  std::uint8_t smoothByte = in.U8();
  in.U8();
  in.U8();
  if (in.Short() || count < 1 || count > kMaxCurveKeys || smoothByte > 1 || !in.Need(count * 8u)) return false;
  smooth = smoothByte == 1;
  keys.resize(count);
  float before = 0.0f;
  for (Key& key : keys) {
    key.at = in.F32();
    if (!readValue(key)) return false;
    if (!InUnit(key.at) || key.at < before) return false;
    before = key.at;
  }
  return !in.Short();
}

// The sections a version-1700 record's feature word names, in bit order.
bool ReadFeatures(Cursor& in, std::uint32_t version, std::size_t index, NodeData& node, std::string& error) {
  node.features = in.U32();
  if (in.Short()) {
    error = NodeError(index, "feature word truncated");
    return false;
  }
  if (node.features & ~kKnownFeatures) {
    error = NodeError(index, "unknown feature bits");
    return false;
  }
  if (version < kWorldVersion && (node.features & ~kFeatures1700)) {
    error = NodeError(index, "a feature of version 1800 in an older body");
    return false;
  }
  auto fail = [&](const char* what) {
    error = NodeError(index, in.Short() ? "feature section truncated" : what);
    return false;
  };
  if (node.Has(kFeatureColorGradient)) {
    auto color = [&in](ColorKey& key) {
      ReadColor(in, key.color);
      return true;
    };
    if (!ReadKeys(in, node.colorGradient.keys, node.colorGradient.smooth, color))
      return fail("colour gradient out of range");
  }
  if (node.Has(kFeatureScaleCurve)) {
    auto value = [&in](CurveKey& key) {
      key.value = in.F32();
      return std::isfinite(key.value);
    };
    if (!ReadKeys(in, node.scaleCurve.keys, node.scaleCurve.smooth, value)) return fail("scale curve out of range");
  }
  if (node.Has(kFeatureAlphaCurve)) {
    auto value = [&in](CurveKey& key) {
      key.value = in.F32();
      return InUnit(key.value);
    };
    if (!ReadKeys(in, node.alphaCurve.keys, node.alphaCurve.smooth, value)) return fail("alpha curve out of range");
  }
  if (node.Has(kFeatureEmission)) {
    Emission& e = node.emission;
    std::uint8_t shape = in.U8();
    std::uint8_t surface = in.U8();
    in.U8();
    in.U8();
    e.radius = in.F32();
    e.thickness = in.F32();
    e.extents = in.Vec();
    e.shape = static_cast<EmissionShape>(shape);
    e.surface = surface == 1;
    if (in.Short() || shape > kLastEmissionShape || surface > 1 || !std::isfinite(e.radius) || e.radius < 0.0f ||
        !std::isfinite(e.thickness) || e.thickness < 0.0f || e.thickness > e.radius || !Finite(e.extents))
      return fail("emission shape out of range");
  }
  if (node.Has(kFeatureDirection)) {
    Direction& d = node.direction;
    d.vector = in.Vec();
    d.spread = in.F32();
    std::uint8_t flat = in.U8();
    in.U8();
    in.U8();
    in.U8();
    d.flat = flat == 1;
    d.speedMin = in.F32();
    d.speedMax = in.F32();
    if (in.Short() || !Finite(d.vector) || IsZero(d.vector) || !(d.spread >= 0.0f && d.spread <= 3.14159274f) ||
        flat > 1 || (d.flat && d.vector.X == 0.0f && d.vector.Y == 0.0f) || !std::isfinite(d.speedMin) ||
        !std::isfinite(d.speedMax) || d.speedMin < 0.0f || d.speedMax < d.speedMin)
      return fail("direction out of range");
    float unit[3];
    if (!UnitDirection(d.vector, d.flat, unit)) return fail("direction vector has no unit length");
  }
  if (node.Has(kFeatureDamping)) {
    node.damping = in.F32();
    if (in.Short() || !(node.damping >= 0.0f && node.damping < 1.0f)) return fail("damping out of range");
  }
  if (node.Has(kFeatureFlipbook)) {
    Flipbook& f = node.flipbook;
    f.columns = in.U16();
    f.rows = in.U16();
    f.frames = in.U16();
    std::uint8_t timing = in.U8();
    std::uint8_t flags = in.U8();
    f.fps = in.F32();
    f.timing = static_cast<FlipbookTiming>(timing);
    f.loop = (flags & 1) != 0;
    f.randomStart = (flags & 2) != 0;
    if (in.Short() || f.columns < 1 || f.columns > kMaxFlipbookSide || f.rows < 1 || f.rows > kMaxFlipbookSide ||
        f.frames < 1 || f.frames > f.columns * f.rows || timing > 1 || flags > 3 ||
        (f.timing == FlipbookTiming::FramesPerSecond && !(std::isfinite(f.fps) && f.fps > 0.0f)) ||
        !std::isfinite(f.fps))
      return fail("flipbook out of range");
  }
  if (node.Has(kFeatureSpace)) {
    Space& space = node.space;
    std::uint8_t kind = in.U8();
    in.U8();
    in.U8();
    in.U8();
    space.space = static_cast<NodeSpace>(kind);
    space.inheritVelocity = in.F32();
    if (in.Short() || kind > 1 || !(space.inheritVelocity >= 0.0f && space.inheritVelocity <= kMaxInheritVelocity))
      return fail("space out of range");
  }
  return true;
}

bool ReadBody(const std::uint8_t* data, std::size_t size, EffectData& out, std::string& error) {
  Cursor in(data, size);
  char magic[4];
  in.Take(magic, 4);
  std::uint32_t version = in.U32();
  std::uint32_t nodeCount = in.U32();
  if (in.Short()) {
    error = "body header truncated";
    return false;
  }
  if (std::memcmp(magic, kBodyMagic, 4) != 0) {
    error = "not an effect body";
    return false;
  }
  if (version > kEffectVersionMax) {
    error = "version " + std::to_string(version) + " is newer than " + std::to_string(kEffectVersionMax);
    return false;
  }
  if ((version > kPlainVersionMax && version < kFeaturesVersion) ||
      (version > kFeaturesVersion && version < kWorldVersion)) {
    error = "version " + std::to_string(version) + " is not known (0 to 1610, 1700 or 1800)";
    return false;
  }
  if (nodeCount == 0) {
    error = "no nodes";
    return false;
  }
  if (nodeCount > kMaxNodes) {
    error = "too many nodes";
    return false;
  }
  if (nodeCount * kNodeMinBytes > in.Left()) {
    error = "node count does not fit the file";
    return false;
  }
  out.version = version;
  out.nodes.resize(nodeCount);
  for (std::size_t i = 0; i < nodeCount; ++i) {
    if (!ReadNode(in, i, out.nodes[i], error)) return false;
    if (version >= kFeaturesVersion && !ReadFeatures(in, version, i, out.nodes[i], error)) return false;
  }
  if (in.Left() != 0) {
    error = "bytes after the last node";
    return false;
  }
  LinkEffectNodes(out);
  return true;
}

bool ReadContainer(const std::uint8_t* data, std::size_t size, EffectData& out, std::string& error) {
  if (size < 8) {
    error = "container shorter than 8 bytes";
    return false;
  }
  Cursor in(data + 4, size - 4);
  if (in.U32() != kContainerVersion) {
    error = "unknown container version";
    return false;
  }
  const std::uint8_t* body = nullptr;
  std::size_t bodySize = 0;
  std::size_t at = 8;
  while (at < size) {
    if (size - at < 8) {
      error = "chunk header truncated";
      return false;
    }
    Cursor chunk(data + at + 4, 4);
    std::uint32_t chunkSize = chunk.U32();
    if (chunkSize > size - at - 8) {
      error = "chunk truncated";
      return false;
    }
    if (std::memcmp(data + at, kBodyChunk, 4) == 0) {
      if (body) {
        error = "container with more than one body";
        return false;
      }
      body = data + at + 8;
      bodySize = chunkSize;
    }
    at += 8 + chunkSize;
  }
  if (!body) {
    error = "container without a body";
    return false;
  }
  return ReadBody(body, bodySize, out, error);
}

}  // namespace

bool UnitDirection(const Vector3D& vector, bool flat, float out[3]) {
  float v[3] = {vector.X, vector.Y, flat ? 0.0f : vector.Z};
  float largest = 0.0f;
  for (float x : v) {
    if (!std::isfinite(x)) return false;
    largest = std::max(largest, std::fabs(x));
  }
  if (!(largest > 0.0f)) return false;
  for (float& x : v) x /= largest;
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int k = 0; k < 3; ++k) out[k] = v[k] / length;
  const float unit = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
  return std::fabs(unit - 1.0f) <= 1e-5f;
}

bool ReadEffect(const void* data, std::size_t size, EffectData& out, std::string& error) {
  out = EffectData();
  error.clear();
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  bool ok;
  if (!bytes || size < 4) {
    error = "shorter than a magic";
    ok = false;
  } else if (std::memcmp(bytes, kContainerMagic, 4) == 0) {
    ok = ReadContainer(bytes, size, out, error);
  } else if (std::memcmp(bytes, kBodyMagic, 4) == 0) {
    ok = ReadBody(bytes, size, out, error);
  } else {
    error = "unknown magic";
    ok = false;
  }
  if (!ok) out = EffectData();
  return ok;
}

void LinkEffectNodes(EffectData& effect) {
  effect.rootChildren.clear();
  for (NodeData& node : effect.nodes) node.children.clear();
  for (std::size_t i = 0; i < effect.nodes.size(); ++i) {
    NodeData& node = effect.nodes[i];
    (node.parent < 0 ? effect.rootChildren : effect.nodes[node.parent].children)
        .push_back(static_cast<std::int32_t>(i));
    node.rotates = !IsZero(node.rotation.value) || !IsZero(node.rotation.random) || !IsZero(node.spin.value) ||
                   !IsZero(node.spin.random) || node.Has(kFeatureAlignToVelocity);
  }
  effect.world = false;
  for (const NodeData& node : effect.nodes) effect.world = effect.world || node.InWorld();
}

static void Scale(Vector3D& v, float m) {
  v.X *= m;
  v.Y *= m;
  v.Z *= m;
}

void MagnifyEffect(EffectData& effect, float m) {
  for (NodeData& node : effect.nodes) {
    RandomVector* distances[3] = {&node.position, &node.velocity, &node.acceleration};
    for (RandomVector* d : distances) {
      Scale(d->value, m);
      Scale(d->random, m);
    }
    Scale(node.scaleBirth, m);
    Scale(node.scaleDeath, m);
    node.stripWidth *= m;
    node.emission.radius *= m;
    node.emission.thickness *= m;
    Scale(node.emission.extents, m);
    node.direction.speedMin *= m;
    node.direction.speedMax *= m;
  }
}

std::uint32_t VersionFor(const EffectData& effect) {
  std::uint32_t version = kPlainVersionMax;
  for (const NodeData& node : effect.nodes) {
    if (node.features & ~kFeatures1700) return kWorldVersion;
    if (node.features != 0) version = kFeaturesVersion;
  }
  return version;
}

std::vector<std::uint8_t> WriteEffectBody(const EffectData& effect) {
  return WriteEffectBody(effect, VersionFor(effect));
}

namespace {

void WriteColor(Writer& w, const Color& c) {
  w.U8(c.R);
  w.U8(c.G);
  w.U8(c.B);
  w.U8(c.A);
}

// A key list as the reader takes it; more keys than it holds are cut.
template <class Key, class WriteValue>
void WriteKeys(Writer& w, const std::vector<Key>& keys, bool smooth, WriteValue writeValue) {
  std::size_t count = keys.size() < kMaxCurveKeys ? keys.size() : kMaxCurveKeys;
  w.U8(static_cast<std::uint8_t>(count));
  w.U8(smooth ? 1 : 0);
  w.U8(0);
  w.U8(0);
  for (std::size_t k = 0; k < count; ++k) {
    w.F32(keys[k].at);
    writeValue(keys[k]);
  }
}

void WriteFeatures(Writer& w, const NodeData& n) {
  w.U32(n.features);
  if (n.Has(kFeatureColorGradient))
    WriteKeys(w, n.colorGradient.keys, n.colorGradient.smooth, [&w](const ColorKey& k) { WriteColor(w, k.color); });
  if (n.Has(kFeatureScaleCurve))
    WriteKeys(w, n.scaleCurve.keys, n.scaleCurve.smooth, [&w](const CurveKey& k) { w.F32(k.value); });
  if (n.Has(kFeatureAlphaCurve))
    WriteKeys(w, n.alphaCurve.keys, n.alphaCurve.smooth, [&w](const CurveKey& k) { w.F32(k.value); });
  if (n.Has(kFeatureEmission)) {
    w.U8(static_cast<std::uint8_t>(n.emission.shape));
    w.U8(n.emission.surface ? 1 : 0);
    w.U8(0);
    w.U8(0);
    w.F32(n.emission.radius);
    w.F32(n.emission.thickness);
    w.Vec(n.emission.extents);
  }
  if (n.Has(kFeatureDirection)) {
    w.Vec(n.direction.vector);
    w.F32(n.direction.spread);
    w.U8(n.direction.flat ? 1 : 0);
    w.U8(0);
    w.U8(0);
    w.U8(0);
    w.F32(n.direction.speedMin);
    w.F32(n.direction.speedMax);
  }
  if (n.Has(kFeatureDamping)) w.F32(n.damping);
  if (n.Has(kFeatureFlipbook)) {
    w.U16(n.flipbook.columns);
    w.U16(n.flipbook.rows);
    w.U16(n.flipbook.frames);
    w.U8(static_cast<std::uint8_t>(n.flipbook.timing));
    w.U8(static_cast<std::uint8_t>((n.flipbook.loop ? 1 : 0) | (n.flipbook.randomStart ? 2 : 0)));
    w.F32(n.flipbook.fps);
  }
  if (n.Has(kFeatureSpace)) {
    w.U8(static_cast<std::uint8_t>(n.space.space));
    w.U8(0);
    w.U8(0);
    w.U8(0);
    w.F32(n.space.inheritVelocity);
  }
}

}  // namespace

std::vector<std::uint8_t> WriteEffectBody(const EffectData& effect, std::uint32_t version) {
  Writer w;
  w.Raw(kBodyMagic, 4);
  w.U32(version);
  w.U32(static_cast<std::uint32_t>(effect.nodes.size()));
  for (const NodeData& n : effect.nodes) {
    w.I32(n.parent);
    w.U8(static_cast<std::uint8_t>(n.kind));
    w.U8(static_cast<std::uint8_t>(n.blend));
    w.U8(0);
    w.U8(0);
    w.I32(n.spawnCount);
    w.F32(n.spawnInterval);
    w.F32(n.spawnDelay);
    w.F32(n.lifeMin);
    w.F32(n.lifeMax);
    const RandomVector* vectors[5] = {&n.position, &n.velocity, &n.acceleration, &n.rotation, &n.spin};
    for (const RandomVector* v : vectors) {
      w.Vec(v->value);
      w.Vec(v->random);
    }
    w.Vec(n.scaleBirth);
    w.Vec(n.scaleDeath);
    const Color* colors[2] = {&n.colorBirth, &n.colorDeath};
    for (const Color* c : colors) {
      w.U8(c->R);
      w.U8(c->G);
      w.U8(c->B);
      w.U8(c->A);
    }
    w.F32(n.ringInnerRatio);
    w.I32(n.ringSegments);
    w.F32(n.stripWidth);
    w.Text(n.texturePath);
    w.Text(n.modelPath);
    if (version >= kFeaturesVersion) WriteFeatures(w, n);
  }
  return w.bytes;
}

std::vector<std::uint8_t> WriteEffectContainer(const std::vector<std::uint8_t>& body) {
  Writer w;
  w.Raw(kContainerMagic, 4);
  w.U32(kContainerVersion);
  w.Raw(kBodyChunk, 4);
  w.U32(static_cast<std::uint32_t>(body.size()));
  w.Raw(body.data(), body.size());
  return w.bytes;
}

}  // namespace Effekseer
