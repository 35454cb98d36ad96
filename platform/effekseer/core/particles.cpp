#include "core/particles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Effekseer::internal {
namespace {

float Axis(const Vector3D& v, int axis) { return axis == 0 ? v.X : axis == 1 ? v.Y : v.Z; }
// A range alone counts as use: with value 0 and range 2, instances still get values other than 0.
bool Used(const RandomVector& v, int axis) { return Axis(v.value, axis) != 0.0f || Axis(v.random, axis) != 0.0f; }

// Below a handful, a region is not worth moving for; growth doubles it.
constexpr std::int32_t kMinRegion = 8;

}  // namespace

bool Aligns(const NodeData& node) {
  const bool placed =
      node.kind == RenderKind::Sprite || node.kind == RenderKind::Ring || node.kind == RenderKind::Model;
  return placed && node.Has(kFeatureAlignToVelocity);
}

FieldMask FieldsOf(const NodeData& node) {
  FieldMask fields = kAlwaysKept;
  for (int axis = 0; axis < 3; ++axis) {
    if (Used(node.acceleration, axis)) fields |= AccelerationBit(axis);
    if (Used(node.rotation, axis) || Used(node.spin, axis)) fields |= RotationBits(axis);
  }
  // A velocity that never changes is its own heading.
  const bool stepped = (node.features & kSteppedFeatures) != 0;
  const bool changes = (fields & (AccelerationBit(0) | AccelerationBit(1))) ||
                       (node.Has(kFeatureDamping) && node.damping > 0.0f) || stepped;
  if (Aligns(node) && changes) fields |= kHeadingBits;
  if (node.Has(kFeatureFlipbook) && node.flipbook.randomStart) fields |= Bit(kFlipStart);
  if (node.Has(kFeatureRandomLook)) fields |= Bit(kSizeFactor) | Bit(kTint);
  if (stepped) fields |= kBaseBits;
  if (node.Has(kFeatureOrbit)) fields |= kCenterBits;
  if (node.follows) fields |= kFollowBits;
  return fields;
}

// Rounds up because ages are whole frames: a life of 2.5 gives 3, and so does 3.0. The comparison
// is in double, since a float cannot hold kFramesMax exactly. Beyond it, the result is one more
// than the counters reach.
std::int32_t LastFrameOf(float life) {
  const double last = std::ceil(static_cast<double>(life));
  return last > kFramesMax ? 0x7FFFFFFF : static_cast<std::int32_t>(last);
}

std::size_t ParticleArena::BytesPerInstance() {
  // A slot of every field and one segment per instance.
  return kFloatFields * sizeof(float) + 2 * sizeof(std::int32_t) + sizeof(std::uint64_t) + sizeof(Segment);
}

void ParticleArena::Allocate(std::int32_t instances) {
  // A slot per instance: a step holds its dying emitters while they spawn, but a
  // spawn's room counts only the deaths older than its parent, which the walk has
  // passed and a pack drops; once packed, any segment can grow.
  capacity_ = instances;
  const std::size_t slots = static_cast<std::size_t>(capacity_);
  floats_.assign(slots * kFloatFields, 0.0f);
  ints_.assign(slots * 2, 0);
  seq_.assign(slots, 0);
  segments_.assign(static_cast<std::size_t>(instances) + 512, Segment{});
  freeSegment_ = kNone;
  for (std::int32_t s = static_cast<std::int32_t>(segments_.size()) - 1; s >= 0; --s) {
    segments_[static_cast<std::size_t>(s)].nextInEffect = freeSegment_;
    freeSegment_ = s;
  }
  firstRegion_ = lastRegion_ = kNone;
  end_ = 0;
}

std::int32_t ParticleArena::NewSegment(std::int32_t node, FieldMask fields) {
  const std::int32_t s = freeSegment_;  // never exhausted: see Allocate
  Segment& g = (*this)[s];
  freeSegment_ = g.nextInEffect;
  g = Segment{};
  g.node = node;
  g.fields = fields;
  return s;
}

void ParticleArena::FreeSegment(std::int32_t s) {
  // Must come before the reset, which would lose the neighbours' links. The caller has already
  // taken s out of its effect's list, because nextInEffect now serves the free chain.
  if ((*this)[s].capacity > 0) UnlinkRegion(s);
  Segment& g = (*this)[s];
  g = Segment{};
  g.nextInEffect = freeSegment_;
  freeSegment_ = s;
}

void ParticleArena::UnlinkRegion(std::int32_t s) {
  Segment& g = (*this)[s];
  if (g.prevInArena != kNone)
    (*this)[g.prevInArena].nextInArena = g.nextInArena;
  else
    firstRegion_ = g.nextInArena;
  if (g.nextInArena != kNone)
    (*this)[g.nextInArena].prevInArena = g.prevInArena;
  else
    lastRegion_ = g.prevInArena;
  g.prevInArena = g.nextInArena = kNone;
  // Only removing the topmost region lowers the free end. With regions at 0-8 and 8-24, dropping
  // the second brings end_ to 8; dropping the first leaves it at 24 and a hole that stays until
  // Pack.
  end_ = lastRegion_ == kNone ? 0 : (*this)[lastRegion_].base + (*this)[lastRegion_].capacity;
}

void ParticleArena::AppendRegion(std::int32_t s) {
  Segment& g = (*this)[s];
  g.prevInArena = lastRegion_;
  g.nextInArena = kNone;
  if (lastRegion_ != kNone)
    (*this)[lastRegion_].nextInArena = s;
  else
    firstRegion_ = s;
  lastRegion_ = s;
  end_ = g.base + g.capacity;
}

void ParticleArena::Copy(FieldMask fields, std::int32_t from, std::int32_t to) {
  for (int f = 0; f < kFloatFields; ++f)
    if (fields & Bit(f)) F(f)[to] = F(f)[from];
  Frames()[to] = Frames()[from];
  LastFrame()[to] = LastFrame()[from];
  Seq()[to] = Seq()[from];
}

void ParticleArena::Move(FieldMask fields, std::int32_t from, std::int32_t to, std::int32_t n) {
  if (from == to || n <= 0) return;
  const std::size_t count = static_cast<std::size_t>(n);
  for (int f = 0; f < kFloatFields; ++f)
    if (fields & Bit(f)) std::memmove(F(f) + to, F(f) + from, count * sizeof(float));
  std::memmove(Frames() + to, Frames() + from, count * sizeof(std::int32_t));
  std::memmove(LastFrame() + to, LastFrame() + from, count * sizeof(std::int32_t));
  std::memmove(Seq() + to, Seq() + from, count * sizeof(std::uint64_t));
}

void ParticleArena::Widen(std::int32_t s, FieldMask fields) {
  Segment& g = (*this)[s];
  const FieldMask added = fields & ~g.fields;
  if (!added) return;
  // These slots may hold values of earlier instances, so the live ones are cleared before the
  // field counts as kept.
  for (int f = 0; f < kFloatFields; ++f)
    if (added & Bit(f)) std::fill(F(f) + g.start, F(f) + g.start + g.count, 0.0f);
  g.fields |= added;
}

void ParticleArena::Place(std::int32_t s, std::int32_t capacity) {
  Segment& g = (*this)[s];
  // Read before UnlinkRegion, which may lower end_. The caller has checked that `capacity` slots
  // fit from here.
  const std::int32_t at = end_;  // above every region, its own included
  Move(g.fields, g.start, at, g.count);
  if (g.capacity > 0) UnlinkRegion(s);
  g.base = g.start = at;
  g.capacity = capacity;
  AppendRegion(s);
}

void ParticleArena::Reserve(std::int32_t s, std::int32_t n) {
  Segment& g = (*this)[s];
  const std::int32_t need = g.count + n;
  if (g.start + need <= g.base + g.capacity) return;
  if (need <= g.capacity) {  // room enough, behind the deaths of its front
    Move(g.fields, g.start, g.base, g.count);
    g.start = g.base;
    return;
  }
  const std::int32_t want = std::max({need, 2 * g.count, kMinRegion});
  if (g.capacity > 0 && s == lastRegion_) {  // the topmost region grows where it is
    const std::int32_t room = capacity_ - g.base;
    if (need <= room) {
      Move(g.fields, g.start, g.base, g.count);
      g.start = g.base;
      g.capacity = std::min(want, room);
      end_ = g.base + g.capacity;
      return;
    }
  }
  if (end_ + want <= capacity_) {
    Place(s, want);
    return;
  }
  Pack(s, n);
}

// Every region to the front, each as large as its instances, but segment `grow`
// with room for n more (twice its instances, or what is left). The walks' dead
// leave first. Regions moving down move in address order, those moving up (only
// after `grow`) in reverse order: no region is overwritten before it has moved.
void ParticleArena::Pack(std::int32_t grow, std::int32_t n) {
  ++packs_;
  for (std::int32_t k = 0; k < walkCount_; ++k) DropWalkedDead(walks_[k]);
  const std::int32_t need = (*this)[grow].count + n;
  const std::int32_t want = std::max({need, 2 * (*this)[grow].count, kMinRegion});
  const bool placed = (*this)[grow].capacity > 0;
  std::int32_t used = 0;
  for (std::int32_t s = firstRegion_; s != kNone; s = (*this)[s].nextInArena) used += (*this)[s].count;
  const std::int32_t room = capacity_ - used + (placed ? (*this)[grow].count : 0);
  const std::int32_t capacity = std::max(need, std::min(want, room));
  std::int32_t cursor = 0;
  for (std::int32_t s = firstRegion_, next; s != kNone; s = next) {
    next = (*this)[s].nextInArena;
    Segment& r = (*this)[s];
    if (r.count == 0 && s != grow) {  // an empty segment keeps no region
      UnlinkRegion(s);
      r.base = r.start = r.capacity = 0;
      continue;
    }
    const std::int32_t base = cursor;
    r.capacity = s == grow ? capacity : r.count;
    cursor += r.capacity;
    r.base = base;
    if (base <= r.start) {
      Move(r.fields, r.start, base, r.count);
      r.start = base;
    }
  }
  for (std::int32_t s = lastRegion_; s != kNone; s = (*this)[s].prevInArena) {
    Segment& r = (*this)[s];
    if (r.base > r.start) {
      Move(r.fields, r.start, r.base, r.count);
      r.start = r.base;
    }
  }
  end_ = cursor;
  if (!placed) Place(grow, capacity);
}

// The live instances of [from, end) moved up to close the dead's gaps, in their
// order; returns where the last of them ends.
std::int32_t ParticleArena::CloseUp(FieldMask fields, std::int32_t from, std::int32_t end) {
  const std::int32_t* frames = Frames();
  const std::int32_t* last = LastFrame();
  std::int32_t write = from;
  for (std::int32_t i = from; i < end;) {
    if (frames[i] >= last[i]) {
      ++i;
      continue;
    }
    std::int32_t run = i;
    while (run < end && frames[run] < last[run]) ++run;
    Move(fields, i, write, run - i);
    write += run - i;
    i = run;
  }
  return write;
}

// The walked instances' dead leave; the rest of the segment closes up behind them.
void ParticleArena::DropWalkedDead(Walk& w) {
  Segment& g = (*this)[w.segment];
  if (w.next <= 0 || g.count <= 0) return;
  const std::int32_t end = g.start + w.next;
  const std::int32_t write = CloseUp(g.fields, g.start, end);
  const std::int32_t removed = end - write;
  if (removed == 0) return;
  Move(g.fields, end, write, g.start + g.count - end);
  g.count -= removed;
  w.next -= removed;
  w.end -= removed;
}

std::int32_t ParticleArena::RemoveDead(std::int32_t s) {
  Segment& g = (*this)[s];
  const std::int32_t* frames = Frames();
  const std::int32_t* last = LastFrame();
  const std::int32_t end = g.start + g.count;
  std::int32_t i = g.start;
  while (i < end && frames[i] >= last[i]) ++i;  // the front's deaths just leave
  const std::int32_t removedFront = i - g.start;
  g.start = i;
  const std::int32_t write = CloseUp(g.fields, i, end);
  const std::int32_t removed = removedFront + (end - write);
  g.count -= removed;
  return removed;
}

}  // namespace Effekseer::internal
