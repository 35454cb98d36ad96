/*
 * Turns effect files into EffectData and back, and derives what the file does not store.
 * ReadEffect picks a path by the first four bytes: ReadContainer finds the single body chunk and
 * hands it to ReadBody, which also takes bare bodies and runs ReadNode, then ReadFeatures where
 * the version has them, over one shared Cursor. The byte layout lives in items::RecordItems and
 * items::ForEachFeature; ItemReader, ItemWriter and Magnifier are visitors passed through them, so
 * reading and writing follow the same item order. The first failure goes into ReadError and ends
 * the read. LinkEffectNodes comes last because it indexes nodes by parent, which must have been
 * checked by then.
 */
#include "effect_format.h"
#include "format_items.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Effekseer {
namespace {

constexpr char kBodyMagic[4] = {'S', 'K', 'F', 'E'};
constexpr char kContainerMagic[4] = {'E', 'F', 'K', 'E'};
constexpr char kBodyChunk[4] = {'B', 'O', 'D', 'Y'};
constexpr std::size_t kNodeFixedBytes = 192;
// The least a record can take: the fixed part plus two 16-bit path lengths of zero. ReadBody uses
// it to reject impossible node counts before it allocates.
constexpr std::size_t kNodeMinBytes = kNodeFixedBytes + 4;  // two empty paths

// Little-endian cursor over the file; once short, every read fails.
class Cursor {
 public:
  Cursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // Cannot wrap below zero: at_ moves only in Take, and only after n was found to fit.
  std::size_t Left() const { return size_ - at_; }
  bool Short() const { return short_; }
  // False, and short from now on, when fewer than n bytes are left.
  bool Need(std::size_t n) {
    // Consumes nothing, so a caller can test a whole run of items before it sizes a container for
    // them.
    if (n > Left()) short_ = true;
    return !short_;
  }
  bool Take(void* out, std::size_t n) {
    if (short_ || n > Left()) {
      short_ = true;
      // A failed read gives zeros and does not advance, so callers may read several fields in a
      // row and test Short() once at the end. They must test it before trusting a value, since a
      // zero may be real or may mean the data ran out.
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
    // The bytes are widened before the shift; as a plain int, a top byte of 0x80 or more shifted
    // by 24 would run into the sign bit. Built this way, the result does not depend on the host's
    // byte order.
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
    // Lowest byte first, the mirror of Cursor::U32: 1610 is 0x64A and is written as 4A 06 00 00.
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
    // Copies the bits instead of converting the number, so a float comes back from Cursor::F32
    // with the same bits.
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

bool IsZero(const Vector3D& v) { return v.X == 0.0f && v.Y == 0.0f && v.Z == 0.0f; }
bool Finite(float v) { return kFinite.Holds(v); }
bool Finite(const Vector3D& v) { return Finite(v.X) && Finite(v.Y) && Finite(v.Z); }
bool Finite(const RandomVector& v) { return Finite(v.value) && Finite(v.random); }
// NaN fails both comparisons, so it counts as outside.
bool InUnit(float v) { return v >= 0.0f && v <= 1.0f; }

bool ReadText(Cursor& in, std::string& out) {
  std::uint16_t length = in.U16();
  // The length is held against both the limit and the bytes left before the string grows, so a
  // false length cannot cause a large allocation.
  if (in.Short() || length > kMaxPathBytes || length > in.Left()) return false;
  out.resize(length);
  if (!in.Take(&out[0], length)) return false;
  // An embedded zero byte is refused: code taking the path as a C string would see it end early.
  return out.find('\0') == std::string::npos;
}

void ReadColor(Cursor& in, Color& c) {
  c.R = in.U8();
  c.G = in.U8();
  c.B = in.U8();
  c.A = in.U8();
}

// Reads the items of a record or a section (core/format_items.h). With `checked`,
// an item outside its limits marks the whole out of range; a record's checks come
// after it is read.
class ItemReader : public items::PerAxis<ItemReader> {
 public:
  ItemReader(Cursor& in, bool checked) : in_(in), checked_(checked) {}
  bool inRange() const { return inRange_; }
  Refusal pathRefusal() const { return path_; }

  void Integer(std::int32_t& v, const Item&) { v = in_.I32(); }
  void Number(float& v, const Item& item) {
    v = in_.F32();
    Check(item.limits.Holds(v));
  }
  void Colour(Color& c, const Item&) { ReadColor(in_, c); }
  // Stores the byte even when it names no enumerator. In unchecked mode nothing is noted here,
  // which is why RecordRefusal compares kind and blend as raw numbers.
  template <class E>
  void Choice(E& v, const char* const*, std::uint8_t count, const Item&) {
    std::uint8_t byte = in_.U8();
    v = static_cast<E>(byte);
    Check(byte < count);
  }
  void Flag(bool& v, const Item&) {
    std::uint8_t byte = in_.U8();
    v = byte == 1;
    Check(byte <= 1);
  }
  // Two flags share a byte: 1 sets the first, 2 the second, 3 both. From 4 up, unknown bits are
  // set and the check fails.
  void Flags(bool& first, bool& second, const Item&) {
    std::uint8_t byte = in_.U8();
    first = (byte & 1) != 0;
    second = (byte & 2) != 0;
    Check(byte <= 3);
  }
  void Whole(std::uint16_t& v, std::uint16_t min, std::uint16_t max, const Item&) {
    v = in_.U16();
    Check(v >= min && v <= max);
  }
  // Skips padding whatever it holds; the values are not checked.
  void Reserved(int bytes) {
    for (int i = 0; i < bytes; ++i) in_.U8();
  }
  void Text(std::string& path, const Item&, Refusal refusal) {
    // Keeps the first path refusal and reads no further text after it. If the data had already run
    // out, no path is blamed and ReadNode reports a truncated node instead.
    if (path_ == Refusal::None && !in_.Short() && !ReadText(in_, path)) path_ = refusal;
  }
  template <class Key>
  void Keys(std::vector<Key>& keys, bool& smooth, const Item& item) {
    std::uint8_t count = in_.U8();
    Flag(smooth, item);
    Reserved(2);
    // A key takes 8 bytes, a position and then a float or four colour bytes, so 3 keys need 24. A
    // bad count fails before Need and leaves the cursor not short, which ReadFeatures reports as
    // out of range; a good count with too few bytes makes it short, reported as truncation. This
    // failure is noted even when unchecked.
    if (in_.Short() || count < 1 || count > kMaxCurveKeys || !in_.Need(count * 8u)) {
      inRange_ = false;
      return;
    }
    keys.resize(count);
    float before = 0.0f;
    for (Key& key : keys) {
      key.at = in_.F32();
      Value(key, item);
      // Equal positions are allowed, so two keys at 0.5 make a jump; 0.5 followed by 0.4 fails.
      // Starting `before` at 0 adds no limit to the first key beyond the unit range.
      Check(InUnit(key.at) && key.at >= before);
      before = key.at;
    }
  }

 private:
  // Once false, inRange_ stays false, so one test after the last item covers the whole section.
  void Check(bool holds) { inRange_ = inRange_ && (holds || !checked_); }
  void Value(CurveKey& key, const Item& item) { Number(key.value, item); }
  void Value(ColorKey& key, const Item&) { ReadColor(in_, key.color); }

  // Held by reference: a new reader for the next record or section carries on where the previous
  // one stopped.
  Cursor& in_;
  bool checked_;
  bool inRange_ = true;
  Refusal path_ = Refusal::None;
};

// The record's checks, in the order the reader makes them.
Refusal RecordRefusal(const NodeData& node, std::size_t index) {
  // A parent must come earlier in the list, so node 0 can only have -1 and the links cannot form a
  // cycle. LinkEffectNodes uses the index without another check.
  if (node.parent < -1 || node.parent >= static_cast<std::int32_t>(index)) return Refusal::Parent;
  if (static_cast<std::uint8_t>(node.kind) > static_cast<std::uint8_t>(RenderKind::Model)) return Refusal::RenderKind;
  if (static_cast<std::uint8_t>(node.blend) > static_cast<std::uint8_t>(AlphaBlend::Mul)) return Refusal::Blend;
  if (node.spawnCount < kSpawnInfinite || node.spawnCount > kSpawnCountMax) return Refusal::SpawnCount;
  // An interval of 0 means all at once, which has no meaning for an endless count, so
  // kSpawnInfinite needs an interval above zero.
  if (!Finite(node.spawnInterval) || node.spawnInterval < 0.0f ||
      (node.spawnCount == kSpawnInfinite && !(node.spawnInterval > 0.0f)))
    return Refusal::SpawnInterval;
  if (!Finite(node.spawnDelay) || node.spawnDelay < 0.0f) return Refusal::SpawnDelay;
  if (!Finite(node.lifeMin) || !Finite(node.lifeMax) || !(node.lifeMin > 0.0f) || node.lifeMax < node.lifeMin)
    return Refusal::Lifetime;
  if (!Finite(node.position) || !Finite(node.velocity) || !Finite(node.acceleration) || !Finite(node.rotation) ||
      !Finite(node.spin) || !Finite(node.scaleBirth) || !Finite(node.scaleDeath))
    return Refusal::NotFinite;
  if (!kRingInnerRatio.Holds(node.ringInnerRatio)) return Refusal::RingInner;
  if (node.ringSegments < kRingSegmentsMin || node.ringSegments > kRingSegmentsMax) return Refusal::RingSegments;
  if (!Finite(node.stripWidth) || node.stripWidth < 0.0f) return Refusal::StripWidth;
  if (node.kind == RenderKind::Model && node.modelPath.empty()) return Refusal::ModelWithoutPath;
  return Refusal::None;
}

bool ReadNode(Cursor& in, std::size_t index, NodeData& node, ReadError& error) {
  ItemReader reader(in, /*checked=*/false);
  items::RecordItems(reader, node);
  error.node = static_cast<std::int32_t>(index);
  // The path refusal is tested first: it leaves the cursor partway through the record, so what
  // follows is misread and may run short as a mere consequence. Range checks come last, as values
  // are only meaningful once the record was read whole.
  if (reader.pathRefusal() != Refusal::None)
    error.refusal = reader.pathRefusal();
  else if (in.Short())
    error.refusal = Refusal::NodeTruncated;
  else
    error.refusal = RecordRefusal(node, index);
  return error.refusal == Refusal::None;
}

// The sections a feature body's record is followed by: its feature word's, in bit
// order.
bool ReadFeatures(Cursor& in, std::uint32_t version, std::size_t index, NodeData& node, ReadError& error) {
  error.node = static_cast<std::int32_t>(index);
  node.features = in.U32();
  if (in.Short()) {
    error.refusal = Refusal::FeatureWordTruncated;
    return false;
  }
  if (node.features & ~kKnownFeatures) {
    error.refusal = Refusal::UnknownFeatures;
    error.value = node.features & ~kKnownFeatures;
    return false;
  }
  // Expects error.refusal to be None on entry, which a successful ReadNode guarantees. `section`
  // is only a tag: its type carries the static Items and Rules for `member`.
  items::ForEachFeature(node, [&](NodeFeature bit, const FeatureInfo& info, auto& member, auto section) {
    // The visit cannot be broken off, so after a refusal the remaining calls return here and the
    // first reason is kept.
    if (error.refusal != Refusal::None || !node.Has(bit)) return;
    if (info.version > version) {
      error.refusal = Refusal::FeatureNewerThanFile;
      error.value = info.version;
      return;
    }
    ItemReader reader(in, /*checked=*/true);
    decltype(section)::Items(reader, member, info.item);
    const Refusal outOfRange = OutOfRange(info.bit);
    // Shortness is tested before range, because the zeros of a failed read may also break an
    // item's limits and would hide the real cause. Rules runs only on a section whose items each
    // passed.
    if (in.Short())
      error.refusal = Refusal::SectionTruncated;
    else if (!reader.inRange())
      error.refusal = outOfRange;
    else
      error.refusal = decltype(section)::Rules(member, outOfRange);
  });
  return error.refusal == Refusal::None;
}

bool Refuse(ReadError& error, Refusal refusal, std::uint32_t value = 0) {
  error.refusal = refusal;
  error.value = value;
  return false;
}

bool ReadBody(const std::uint8_t* data, std::size_t size, EffectData& out, ReadError& error) {
  Cursor in(data, size);
  char magic[4];
  in.Take(magic, 4);
  std::uint32_t version = in.U32();
  std::uint32_t nodeCount = in.U32();
  // Must come before the magic and version tests, which would otherwise judge zeros from failed
  // reads.
  if (in.Short()) return Refuse(error, Refusal::BodyHeaderTruncated);
  if (std::memcmp(magic, kBodyMagic, 4) != 0) return Refuse(error, Refusal::NotBody);
  if (version > kEffectVersionMax) return Refuse(error, Refusal::NewerVersion, version);
  if (!KnownVersion(version)) return Refuse(error, Refusal::UnknownVersion, version);
  if (nodeCount == 0) return Refuse(error, Refusal::NoNodes);
  if (nodeCount > kMaxNodes) return Refuse(error, Refusal::TooManyNodes);
  // Stops a tiny file from making resize() allocate for a large count: 3 nodes need at least 3 x
  // 196 = 588 bytes. Feature words and sections are not counted, so this is a lower bound, and the
  // reads still check themselves.
  if (nodeCount * kNodeMinBytes > in.Left()) return Refuse(error, Refusal::NodeCountDoesNotFit);
  out.version = version;
  out.nodes.resize(nodeCount);
  for (std::size_t i = 0; i < nodeCount; ++i) {
    if (!ReadNode(in, i, out.nodes[i], error)) return false;
    if (version >= kFeaturesVersion && !ReadFeatures(in, version, i, out.nodes[i], error)) return false;
  }
  // The nodes are done; refusals from here on concern the whole effect and must not name the last
  // node.
  error.node = -1;
  if (version >= kEffectWordVersion) {
    const std::uint32_t word = in.U32();
    if (in.Short()) return Refuse(error, Refusal::EffectWordTruncated);
    if (word & ~kEffectPrewarm) return Refuse(error, Refusal::UnknownEffectFeatures);
    if (word & kEffectPrewarm) {
      out.prewarm = in.U16();
      // Two filler bytes after the 16-bit count, written as zero by WriteEffectBody and ignored
      // here.
      in.U16();
      if (in.Short() || out.prewarm > kMaxPrewarmFrames) return Refuse(error, Refusal::Prewarm);
    }
  }
  // The body must be used up exactly, so a layout that drifted from the writer's shows up here
  // even when the values looked plausible.
  if (in.Left() != 0) return Refuse(error, Refusal::BytesAfterLastNode);
  LinkEffectNodes(out);
  return true;
}

// Chunks follow the 8-byte header, each a 4-byte tag, a 4-byte size and that many bytes. Tags
// other than BODY are stepped over. The walk reaches the end before the body is read, so a second
// body or a broken later chunk refuses the file.
bool ReadContainer(const std::uint8_t* data, std::size_t size, EffectData& out, ReadError& error) {
  if (size < 8) return Refuse(error, Refusal::ContainerShort);
  Cursor in(data + 4, size - 4);
  if (in.U32() != kContainerVersion) return Refuse(error, Refusal::ContainerVersion);
  const std::uint8_t* body = nullptr;
  std::size_t bodySize = 0;
  std::size_t at = 8;
  while (at < size) {
    if (size - at < 8) return Refuse(error, Refusal::ChunkHeaderTruncated);
    Cursor chunk(data + at + 4, 4);
    std::uint32_t chunkSize = chunk.U32();
    // Compared by subtraction, so a huge chunkSize cannot overflow a sum; the header test above
    // keeps size - at - 8 from going below zero.
    if (chunkSize > size - at - 8) return Refuse(error, Refusal::ChunkTruncated);
    if (std::memcmp(data + at, kBodyChunk, 4) == 0) {
      if (body) return Refuse(error, Refusal::TwoBodies);
      // Points past the chunk header, so it is set even for an empty chunk; such a file is refused
      // by ReadBody for its short header, not as having no body.
      body = data + at + 8;
      bodySize = chunkSize;
    }
    at += 8 + chunkSize;
  }
  if (!body) return Refuse(error, Refusal::NoBody);
  return ReadBody(body, bodySize, out, error);
}

// Indexed by the Refusal value, with entry 0 for None, so the macro list must keep the enum's
// order. The assertion below checks the count, not the order.
constexpr RefusalInfo kRefusals[] = {{"", ""},
#define LUMENFALL_REFUSAL_INFO(id, text, when) {text, when},
                                     LUMENFALL_READ_REFUSALS(LUMENFALL_REFUSAL_INFO)
#undef LUMENFALL_REFUSAL_INFO
};
static_assert(sizeof kRefusals / sizeof kRefusals[0] == static_cast<std::size_t>(Refusal::FeatureOutOfRange),
              "a text for every refusal");

}  // namespace

bool UnitDirection(const Vector3D& vector, bool flat, float out[3]) {
  // Flat drops z before any test, so (0, 0, 1) has no flat direction, and a z that is not finite
  // does no harm.
  float v[3] = {vector.X, vector.Y, flat ? 0.0f : vector.Z};
  float largest = 0.0f;
  for (float x : v) {
    if (!std::isfinite(x)) return false;
    largest = std::max(largest, std::fabs(x));
  }
  if (!(largest > 0.0f)) return false;
  // The largest component becomes 1 in size, which keeps the squares in range: (3, 4, 0) becomes
  // (0.75, 1, 0) with length 1.25, giving (0.6, 0.8, 0).
  for (float& x : v) x /= largest;
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int k = 0; k < 3; ++k) out[k] = v[k] / length;
  const float unit = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
  return std::fabs(unit - 1.0f) <= 1e-5f;
}

// Adds a version whenever it differs from the entry before, so it names each once only while
// kFeatureInfo keeps equal versions together. `last` at 0 means nothing is listed yet and no comma
// is due.
std::string FeatureVersionsText() {
  std::string text;
  std::uint32_t last = 0;
  for (const FeatureInfo& f : kFeatureInfo)
    if (f.version != last) {
      text += (last ? ", " : "") + std::to_string(f.version);
      last = f.version;
    }
  return text;
}

RefusalInfo InfoOf(Refusal refusal) {
  const auto index = static_cast<std::size_t>(refusal);
  // Refusals from FeatureOutOfRange up to Count stand for one feature each; the distance from the
  // first is the index into kFeatureInfo. They have no entry in kRefusals.
  if (refusal >= Refusal::FeatureOutOfRange && refusal < Refusal::Count)
    return {kFeatureInfo[index - static_cast<std::size_t>(Refusal::FeatureOutOfRange)].words,
            "a field of the section outside its range, or its items not agreeing"};
  return index < sizeof kRefusals / sizeof kRefusals[0] ? kRefusals[index] : RefusalInfo{"", ""};
}

std::string ReadError::Text() const {
  std::string text = node >= 0 ? "node " + std::to_string(node) + ": " : "";
  const RefusalInfo info = InfoOf(refusal);
  switch (refusal) {
    case Refusal::UnknownVersion:
      return text + "version " + std::to_string(value) + " " + info.text + " (0 to " +
             std::to_string(kPlainVersionMax) + ", or " + FeatureVersionsText() + ")";
    case Refusal::NewerVersion:
      return text + "version " + std::to_string(value) + " " + info.text + " (this one reads up to " +
             std::to_string(kEffectVersionMax) + ")";
    case Refusal::FeatureNewerThanFile: return text + info.text + " (" + std::to_string(value) + ")";
    default: break;
  }
  if (refusal >= Refusal::FeatureOutOfRange && refusal < Refusal::Count) return text + info.text + " out of range";
  return text + info.text;
}

bool ReadEffect(const void* data, std::size_t size, EffectData& out, ReadError& error) {
  out = EffectData();
  // The reset matters beyond tidiness: ReadFeatures takes any refusal already present as a reason
  // to skip its sections.
  error = ReadError();
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  bool ok;
  if (!bytes || size < 4) {
    ok = Refuse(error, Refusal::ShorterThanMagic);
  } else if (std::memcmp(bytes, kContainerMagic, 4) == 0) {
    ok = ReadContainer(bytes, size, out, error);
  } else if (std::memcmp(bytes, kBodyMagic, 4) == 0) {
    ok = ReadBody(bytes, size, out, error);
  } else {
    ok = Refuse(error, Refusal::UnknownMagic);
  }
  // Nodes are filled in place while reading, so a late refusal would otherwise leave a half-read
  // effect behind.
  if (!ok) out = EffectData();
  return ok;
}

bool ReadEffect(const void* data, std::size_t size, EffectData& out, std::string& error) {
  ReadError refusal;
  const bool ok = ReadEffect(data, size, out, refusal);
  error = ok ? std::string() : refusal.Text();
  return ok;
}

void LinkEffectNodes(EffectData& effect) {
  // Clearing first lets this run again after nodes were edited without doubling the links.
  // Children end up in ascending index order.
  effect.rootChildren.clear();
  for (NodeData& node : effect.nodes) node.children.clear();
  for (std::size_t i = 0; i < effect.nodes.size(); ++i) {
    NodeData& node = effect.nodes[i];
    (node.parent < 0 ? effect.rootChildren : effect.nodes[node.parent].children)
        .push_back(static_cast<std::int32_t>(i));
    // The random part counts too: a rotation of 0 with a nonzero random range still turns some
    // instances.
    node.rotates = !IsZero(node.rotation.value) || !IsZero(node.rotation.random) || !IsZero(node.spin.value) ||
                   !IsZero(node.spin.random) || node.Has(kFeatureAlignToVelocity);
  }
  effect.world = false;
  effect.follow = false;
  for (NodeData& node : effect.nodes) {
    // Also set when a root node spawns by distance, even if its own instances do not live in the
    // world.
    effect.world = effect.world || node.InWorld() || (node.parent < 0 && node.Has(kFeatureSpawnByDistance));
    // Following needs a parent in the same space and none of the three spawn features named here.
    // InWorld() reads only the node's own fields, so the order of nodes does not matter in this
    // loop.
    node.follows = node.Has(kFeatureFollow) && node.parent >= 0 &&
                   effect.nodes[static_cast<std::size_t>(node.parent)].InWorld() == node.InWorld() &&
                   !node.Has(kFeatureSpawnAtDeath) && !node.Has(kFeatureSpawnAtHit) &&
                   !node.Has(kFeatureSpawnByDistance);
    effect.follow = effect.follow || node.follows;
  }
}

namespace {

// Multiplies every item whose quantity is a distance.
class Magnifier : public items::PerAxis<Magnifier> {
 public:
  explicit Magnifier(float m) : m_(m) {}
  void Number(float& v, const Item& item) {
    // Items that are not distances, such as angles and times, pass unchanged.
    if (InfoOf(item.quantity).distance) v *= m_;
  }
  template <class Key>
  void Keys(std::vector<Key>& keys, bool&, const Item& item) {
    // Only key values can be scaled; `at` is a position in the life and stays. Colour keys go to
    // the empty overload.
    for (Key& key : keys) Value(key, item);
  }

 private:
  void Value(CurveKey& key, const Item& item) { Number(key.value, item); }
  void Value(ColorKey&, const Item&) {}
  float m_;
};

}  // namespace

void MagnifyEffect(EffectData& effect, float m) {
  // The factor is applied in place, so a second call multiplies again: 2 and then 3 give 6 times
  // the size.
  Magnifier magnifier(m);
  for (NodeData& node : effect.nodes) {
    items::RecordItems(magnifier, node);
    // Every section, used or not: a bit turned on later finds it magnified too.
    items::ForEachFeature(node, [&](NodeFeature, const FeatureInfo& info, auto& member, auto section) {
      decltype(section)::Items(magnifier, member, info.item);
    });
  }
}

// Starts from what the prewarm needs and rises to the newest feature in use. An older version
// would make ReadFeatures refuse the section as newer than the file.
std::uint32_t VersionFor(const EffectData& effect) {
  std::uint32_t version = effect.prewarm > 0 ? kEffectWordVersion : kPlainVersionMax;
  for (const NodeData& node : effect.nodes)
    for (const FeatureInfo& f : kFeatureInfo)
      if (node.features & (1u << f.bit) && f.version > version) version = f.version;
  return version;
}

std::vector<std::uint8_t> WriteEffectBody(const EffectData& effect) {
  return WriteEffectBody(effect, VersionFor(effect));
}

namespace {

// Writes the items of a record or a section as the reader takes them; more keys
// than a curve holds are cut.
class ItemWriter {
 public:
  explicit ItemWriter(Writer& w) : w_(w) {}
  void Integer(std::int32_t v, const Item&) { w_.I32(v); }
  void Number(float v, const Item&) { w_.F32(v); }
  void Vector(const Vector3D& v, const Item&) { w_.Vec(v); }
  void RandomVector(const Effekseer::RandomVector& v, const Item&) {
    w_.Vec(v.value);
    w_.Vec(v.random);
  }
  void Colour(const Color& c, const Item&) {
    w_.U8(c.R);
    w_.U8(c.G);
    w_.U8(c.B);
    w_.U8(c.A);
  }
  template <class E>
  void Choice(E v, const char* const*, std::uint8_t, const Item&) {
    w_.U8(static_cast<std::uint8_t>(v));
  }
  void Flag(bool v, const Item&) { w_.U8(v ? 1 : 0); }
  void Flags(bool first, bool second, const Item&) {
    w_.U8(static_cast<std::uint8_t>((first ? 1 : 0) | (second ? 2 : 0)));
  }
  void Whole(std::uint16_t v, std::uint16_t, std::uint16_t, const Item&) { w_.U16(v); }
  void Reserved(int bytes) {
    for (int i = 0; i < bytes; ++i) w_.U8(0);
  }
  void Text(const std::string& s, const Item&, Refusal) { w_.Text(s); }
  template <class Key>
  void Keys(const std::vector<Key>& keys, bool smooth, const Item& item) {
    // With 10 keys, the count byte says 8 and the first 8 are written, so count and data agree.
    std::size_t count = keys.size() < kMaxCurveKeys ? keys.size() : kMaxCurveKeys;
    w_.U8(static_cast<std::uint8_t>(count));
    Flag(smooth, item);
    Reserved(2);
    for (std::size_t k = 0; k < count; ++k) {
      w_.F32(keys[k].at);
      Value(keys[k]);
    }
  }

 private:
  void Value(const CurveKey& key) { w_.F32(key.value); }
  void Value(const ColorKey& key) { Colour(key.color, {""}); }
  Writer& w_;
};

// The word is written even when it is 0, since the reader expects one after every record from
// kFeaturesVersion on. A section follows only if its bit is set.
void WriteFeatures(Writer& w, const NodeData& n) {
  w.U32(n.features);
  ItemWriter writer(w);
  items::ForEachFeature(n, [&](NodeFeature bit, const FeatureInfo& info, const auto& member, auto section) {
    if (n.Has(bit)) decltype(section)::Items(writer, member, info.item);
  });
}

}  // namespace

// Takes the version as given and does not compare it with the effect: below kFeaturesVersion the
// features are left out, below kEffectWordVersion the prewarm. Call the overload without a version
// to have VersionFor choose one that holds both.
std::vector<std::uint8_t> WriteEffectBody(const EffectData& effect, std::uint32_t version) {
  Writer w;
  w.Raw(kBodyMagic, 4);
  w.U32(version);
  w.U32(static_cast<std::uint32_t>(effect.nodes.size()));
  ItemWriter record(w);
  for (const NodeData& n : effect.nodes) {
    items::RecordItems(record, n);
    if (version >= kFeaturesVersion) WriteFeatures(w, n);
  }
  if (version >= kEffectWordVersion) {
    // The word is present even without a prewarm, as ReadBody reads it at these versions in any
    // case.
    w.U32(effect.prewarm > 0 ? kEffectPrewarm : 0u);
    if (effect.prewarm > 0) {
      w.U16(effect.prewarm);
      w.U16(0);
    }
  }
  return w.bytes;
}

// Puts 16 bytes before the body: magic, container version, chunk tag and chunk size. A 208-byte
// body gives 224 bytes, and ReadContainer finds the chunk at offset 8.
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
