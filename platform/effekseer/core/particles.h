// The manager's particle storage: one arena of parallel arrays (one per field:
// position x, velocity y, life, ...), in which each played effect keeps the live
// instances of each of its nodes as one segment: a contiguous run, in spawn order.
// Update walks a segment's arrays front to back and closes the gaps of the dead
// as it goes, so Update and Draw read contiguous memory whatever the lifetimes.
//
// Everything is sized at Allocate; nothing is allocated afterwards. A segment
// that outgrows its region moves to the arena's free end; when that end is
// reached, the segments are packed to the front. The arena holds one slot per
// instance of the manager: a pack also drops the dead that a spawn walk has
// passed (see Walk), so a step's births find the room its deaths left.
#pragma once

#include <cstdint>
#include <vector>

#include "effect_format.h"

namespace Effekseer::internal {

constexpr std::int32_t kNone = -1;

// The fields of an instance. Position, velocity, life and the frame counters
// are kept for every instance; an acceleration, rotation or spin axis only
// where the instance's node has a value or a range on it (it is 0 otherwise);
// the heading (the last velocity in the x-y plane that was not zero) only for a
// node aligned to a velocity that changes; the flipbook's first frame only for a
// flipbook with a random start; the size factor and the tint only for a node
// with a random look. A node stepped in whole frames (core/forces.cpp) keeps its
// position at the last whole frame (the base), and, when it orbits, the point it
// turns about (its parent's position at its birth). A follower keeps its parent's
// spawn order, and once the parent has died, where the frame it stood in then is
// kept (the manager's held frames, core/follow.cpp).
enum Field : int {
  kPosX,
  kPosY,
  kPosZ,
  kVelX,
  kVelY,
  kVelZ,
  kAccX,
  kAccY,
  kAccZ,
  kRotX,
  kRotY,
  kRotZ,
  kSpinX,
  kSpinY,
  kSpinZ,
  kHeadX,
  kHeadY,
  kFlipStart,
  kSizeFactor,  // a random look's size factor
  kTint,        // a random look's colour (packed RGBA bytes in the float's bits)
  kBaseX,
  kBaseY,
  kBaseZ,
  kCenterX,
  kCenterY,
  kCenterZ,
  kParentLo,  // a follower's parent, by spawn order, or its held frame (the two halves' bits in the floats)
  kParentHi,
  kLife,
  kFloatFields,
  kFrames = kFloatFields,  // whole frames of the effect's clock lived (int32)
  kLastFrame,              // dies when its frames reach this (int32)
  kSeq,                    // place in the effect's spawn order (uint64)
  kFieldCount
};
using FieldMask = std::uint64_t;
constexpr FieldMask Bit(int field) { return FieldMask(1) << field; }
constexpr FieldMask kAlwaysKept = Bit(kPosX) | Bit(kPosY) | Bit(kPosZ) | Bit(kVelX) | Bit(kVelY) | Bit(kVelZ) |
                                  Bit(kLife) | Bit(kFrames) | Bit(kLastFrame) | Bit(kSeq);
inline FieldMask AccelerationBit(int axis) { return Bit(kAccX + axis); }
// A rotating axis keeps both its angle and its spin.
inline FieldMask RotationBits(int axis) { return Bit(kRotX + axis) | Bit(kSpinX + axis); }
constexpr FieldMask kHeadingBits = Bit(kHeadX) | Bit(kHeadY);
constexpr FieldMask kBaseBits = Bit(kBaseX) | Bit(kBaseY) | Bit(kBaseZ);
constexpr FieldMask kCenterBits = Bit(kCenterX) | Bit(kCenterY) | Bit(kCenterZ);
constexpr FieldMask kFollowBits = Bit(kParentLo) | Bit(kParentHi);
static_assert(kFieldCount <= 64, "a field mask holds 64 bits");

// The fields an instance of the node needs.
FieldMask FieldsOf(const NodeData& node);
// The node turns by its heading: aligned to velocity, and placed by a transform
// (ribbons and tracks take their points' x axis as the strip's edge).
bool Aligns(const NodeData& node);

// Frames counters stop here, so they never overflow: an instance whose lifetime
// reaches it never dies.
constexpr std::int32_t kFramesMax = 0x7FFFFFFE;
// The whole frame at which an instance of that lifetime dies.
std::int32_t LastFrameOf(float life);

struct Segment {
  std::int32_t node = kNone;
  std::int32_t base = 0, capacity = 0;                    // its region of the arena; it has one (and is in
                                                          // the arena's list of regions) when capacity > 0
  std::int32_t start = 0, count = 0;                      // the live instances, in spawn order
  FieldMask fields = 0;                                   // the fields kept for them
  std::int32_t nextInEffect = kNone;                      // the effect's segments, by node
  std::int32_t prevInArena = kNone, nextInArena = kNone;  // regions by address
};

// A walk in progress over a segment's instances in order (a step's spawns): the
// instances before `next` have been walked, the walk ends at `end`. A pack drops
// the dead among the walked, moving `next` and `end` with the instances.
struct Walk {
  std::int32_t segment, next, end;
};

class ParticleArena {
 public:
  // Storage for `instances` live instances; throws bad_alloc or length_error.
  void Allocate(std::int32_t instances);
  static std::size_t BytesPerInstance();

  float* F(int field) { return floats_.data() + static_cast<std::size_t>(field) * capacity_; }
  std::int32_t* Frames() { return ints_.data(); }
  std::int32_t* LastFrame() { return ints_.data() + capacity_; }
  std::uint64_t* Seq() { return seq_.data(); }
  const std::uint64_t* Seq() const { return seq_.data(); }

  Segment& operator[](std::int32_t s) { return segments_[static_cast<std::size_t>(s)]; }
  // A new, empty segment for the node; it has no region until Reserve.
  std::int32_t NewSegment(std::int32_t node, FieldMask fields);
  void FreeSegment(std::int32_t s);
  // Room for n more instances at the end of segment s; it may move.
  void Reserve(std::int32_t s, std::int32_t n);
  // Keeps `fields` too from now on (a reloaded body may use more): the new ones
  // are 0 for the instances there, as they were.
  void Widen(std::int32_t s, FieldMask fields);
  // Copies instance `from` to `to` (in the arena) in the given fields.
  void Copy(FieldMask fields, std::int32_t from, std::int32_t to);
  // Moves n instances from `from` to `to` in the given fields (ranges may overlap).
  void Move(FieldMask fields, std::int32_t from, std::int32_t to, std::int32_t n);
  std::int32_t CloseUp(FieldMask fields, std::int32_t from, std::int32_t end);
  // Removes the dead (frames >= lastFrame) from segment s, keeping the order.
  // Returns how many it removed.
  std::int32_t RemoveDead(std::int32_t s);
  int Packs() const { return packs_; }  // times the arena was packed
  // The walks in progress (none after SetWalks(nullptr, 0)); they stay the caller's.
  void SetWalks(Walk* walks, std::int32_t count) {
    walks_ = walks;
    walkCount_ = count;
  }

 private:
  void Place(std::int32_t s, std::int32_t capacity);  // a new region at the free end
  void Pack(std::int32_t grow, std::int32_t n);
  void DropWalkedDead(Walk& w);
  void UnlinkRegion(std::int32_t s);
  void AppendRegion(std::int32_t s);

  std::int32_t capacity_ = 0;  // slots of each field
  std::vector<float> floats_;
  std::vector<std::int32_t> ints_;
  std::vector<std::uint64_t> seq_;
  std::vector<Segment> segments_;
  std::int32_t freeSegment_ = kNone;
  std::int32_t firstRegion_ = kNone, lastRegion_ = kNone;
  std::int32_t end_ = 0;  // the free end: regions lie below it
  int packs_ = 0;
  Walk* walks_ = nullptr;
  std::int32_t walkCount_ = 0;
};

// Where a segment's fields are: instance i's position x is pos[0][i], and so on.
struct Columns {
  float* pos[3];
  float* vel[3];
  float* acc[3];  // null where not kept (0)
  float* rot[3];  // null where not kept (0)
  float* spin[3];
  float* head[2];    // null where not kept
  float* flip;       // null where not kept
  float* size;       // null where not kept
  float* tint;       // null where not kept
  float* base[3];    // null where not kept
  float* center[3];  // null where not kept
  float* life;
  std::int32_t* frames;
  std::int32_t* last;
  std::uint64_t* seq;
  bool turn;  // the node rotates now: the kept angles move by their spin

  Columns(ParticleArena& a, FieldMask kept, bool turns = false) : turn(turns) {
    for (int k = 0; k < 3; ++k) {
      pos[k] = a.F(kPosX + k);
      vel[k] = a.F(kVelX + k);
      acc[k] = kept & AccelerationBit(k) ? a.F(kAccX + k) : nullptr;
      rot[k] = kept & RotationBits(k) ? a.F(kRotX + k) : nullptr;
      spin[k] = rot[k] ? a.F(kSpinX + k) : nullptr;
    }
    for (int k = 0; k < 2; ++k) head[k] = kept & Bit(kHeadX + k) ? a.F(kHeadX + k) : nullptr;
    flip = kept & Bit(kFlipStart) ? a.F(kFlipStart) : nullptr;
    size = kept & Bit(kSizeFactor) ? a.F(kSizeFactor) : nullptr;
    tint = kept & Bit(kTint) ? a.F(kTint) : nullptr;
    for (int k = 0; k < 3; ++k) {
      base[k] = kept & Bit(kBaseX + k) ? a.F(kBaseX + k) : nullptr;
      center[k] = kept & Bit(kCenterX + k) ? a.F(kCenterX + k) : nullptr;
    }
    life = a.F(kLife);
    frames = a.Frames();
    last = a.LastFrame();
    seq = a.Seq();
  }
};

}  // namespace Effekseer::internal
