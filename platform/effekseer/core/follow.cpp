// Followers: the instances of a node that follows its parent instance.
//
// A follower is kept in its parent instance's frame (the parent's size, turn and
// place as it is drawn, without its stretch) and keeps its parent's spawn order,
// so the draw finds the parent in its segment (spawn order is the segment's
// order) and places the follower through the parent's frame as it is then, then
// through the parent's own frame when the parent follows too, and last through
// the space's placement (the effect's, or a world epoch's). Nothing is written
// to a follower while its parent moves, so how the time was cut does not count.
// In the whole frame its parent dies, the follower takes the frame it stands in
// (the parent's at its death) as its own and goes on in it; a world follower's
// frame is moved into its own epoch's coordinates, which are kept while it lives.
// Those frames are the manager's held frames, not fields of every instance: the
// followers of one parent share one (born in runs, they find the last one taken
// with the same bits), and a sweep gives back those no follower names. The sweep
// is due, when none is free, once holds of an eighth of the entries' count have
// been asked for since the last one, so its walk over the followers stays a small
// share of each hold; when none is free after it or none is due, the follower
// ends with its parent (it would otherwise jump out of the frame it stood in).
// Holds come at whole frames only, so which of an effect's followers end does
// not depend on how the time was cut (between effects of one manager, as for its
// instances, the order they step in counts).
#include <algorithm>
#include <cstring>

#include "core/features.h"
#include "core/manager_impl.h"
#include "core/rotation.h"
#include "core/sincos.h"

namespace Effekseer {

using internal::kNone;
using internal::Played;
using internal::Segment;
namespace fields = internal;

namespace {

// The instance's frame as the draw walk builds it (its BuildOne, before the
// effect's placement): rows 0 to 2 its size times its turn, row 3 its place.
void InstanceFrame(const NodeData& node, const internal::BakedNode& baked, internal::ParticleArena& a,
                   internal::FieldMask kept, std::int32_t i, double frac, Matrix44& out) {
  const float age = static_cast<float>(static_cast<double>(a.Frames()[i]) + frac);
  const float life = a.F(fields::kLife)[i];
  const float t = life > 0.0f ? std::min(age / life, 1.0f) : 1.0f;
  const int t256 = static_cast<int>(t * 256.0f + 0.5f);
  const float birth[3] = {node.scaleBirth.X, node.scaleBirth.Y, node.scaleBirth.Z};
  const float death[3] = {node.scaleDeath.X, node.scaleDeath.Y, node.scaleDeath.Z};
  float scale[3];
  for (int r = 0; r < 3; ++r)
    scale[r] = baked.scales.empty() ? birth[r] + (death[r] - birth[r]) * t : birth[r] * baked.scales[t256];
  if (kept & fields::Bit(fields::kSizeFactor))
    for (float& s : scale) s *= a.F(fields::kSizeFactor)[i];
  float local[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
  if (node.rotates) {
    float s[3] = {0.0f, 0.0f, 0.0f}, c[3] = {1.0f, 1.0f, 1.0f};
    for (int k = 0; k < 3; ++k)
      if (kept & fields::RotationBits(k)) internal::SinCos(a.F(fields::kRotX + k)[i], s[k], c[k]);
    if (internal::Aligns(node)) {
      const bool heading = (kept & fields::kHeadingBits) != 0;
      const float hx = a.F(heading ? fields::kHeadX : fields::kVelX)[i];
      const float hy = a.F(heading ? fields::kHeadY : fields::kVelY)[i];
      internal::TurnByHeading(hx, hy, s[2], c[2]);
    }
    internal::ComposeRotationXYZ(s[0], c[0], s[1], c[1], s[2], c[2], local);
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out.Values[r][c] = local[r][c] * scale[r];
    out.Values[r][3] = 0.0f;
    out.Values[3][r] = a.F(fields::kPosX + r)[i];
  }
  out.Values[3][3] = 1.0f;
}

}  // namespace

std::uint64_t Manager::Impl::ParentOf(std::int32_t i) {
  std::uint32_t lo, hi;
  std::memcpy(&lo, arena.F(fields::kParentLo) + i, sizeof lo);
  std::memcpy(&hi, arena.F(fields::kParentHi) + i, sizeof hi);
  return static_cast<std::uint64_t>(hi) << 32 | lo;
}

std::int32_t Manager::Impl::FindInstance(std::int32_t s, std::uint64_t seq) {
  if (s == kNone) return kNone;
  const Segment& g = arena[s];
  const std::uint64_t* first = arena.Seq() + g.start;
  const std::uint64_t* last = first + g.count;
  const std::uint64_t* at = std::lower_bound(first, last, seq);
  return at != last && *at == seq ? static_cast<std::int32_t>(at - arena.Seq()) : kNone;
}

std::uint64_t Manager::Impl::FollowFrame(const Played& e, std::int32_t node, std::int32_t i, double frac,
                                         Matrix44& out) {
  out = Matrix44();
  const std::uint64_t own = arena.Seq()[i];
  const NodeData& n = e.data->nodes[static_cast<std::size_t>(node)];
  if (!n.follows) return own;
  const std::uint64_t parent = ParentOf(i);
  if (parent == 0 || (parent & internal::kHeldRef)) {
    // Its parent has died: the frame it stood in then (none, from a body that
    // did not follow before it was loaded anew).
    if (parent == 0) return own;
    const float* held = heldFrames.data() + 12 * static_cast<std::size_t>(static_cast<std::uint32_t>(parent));
    bool any = false;
    for (int f = 0; f < 12; ++f) {
      out.Values[f / 3][f % 3] = held[f];
      any = any || held[f] != 0.0f;
    }
    if (!any) out = Matrix44();
    return own;
  }
  const std::uint64_t anchor = FrameOf(e, n.parent, parent, frac, out);
  return anchor == 0 ? own : anchor;
}

std::uint64_t Manager::Impl::FrameOf(const Played& e, std::int32_t node, std::uint64_t seq, double frac,
                                     Matrix44& out) {
  out = Matrix44();
  const std::int32_t j = FindInstance(nodeSegment[node], seq);
  if (j == kNone) return 0;
  const Segment& g = arena[nodeSegment[node]];
  InstanceFrame(e.data->nodes[static_cast<std::size_t>(node)], e.effect->GetBaked()[node], arena, g.fields, j, frac,
                out);
  Matrix44 above;
  const std::uint64_t anchor = FollowFrame(e, node, j, frac, above);
  Matrix44::Mul(out, out, above);
  return anchor;
}

void Manager::Impl::Hold(const Played& e, const NodeData& node, std::int32_t i, Matrix44 frame, std::uint64_t anchor) {
  if (node.InWorld() && e.world != kNone) {
    // Into its own epoch's coordinates: its parent's may go before it does.
    const internal::Epoch& own = epochs[static_cast<std::size_t>(EpochOf(e, arena.Seq()[i]))];
    const internal::Epoch& from = epochs[static_cast<std::size_t>(EpochOf(e, anchor))];
    if (&from != &own && own.invertible) {
      Matrix44::Mul(frame, frame, from.placement);
      Matrix44::Mul(frame, frame, own.inverse);
    }
  }
  float values[12];
  for (int f = 0; f < 12; ++f) values[f] = frame.Values[f / 3][f % 3];
  const std::int32_t held = TakeHeldFrame(values);
  if (held == kNone) {
    arena.LastFrame()[i] = std::min(arena.LastFrame()[i], arena.Frames()[i]);
    SetParent(i, 0);
    return;
  }
  SetParent(i, internal::kHeldRef | static_cast<std::uint32_t>(held));
}

std::int32_t Manager::Impl::TakeHeldFrame(const float (&values)[12]) {
  if (heldLast != kNone &&
      std::memcmp(heldFrames.data() + 12 * static_cast<std::size_t>(heldLast), values, sizeof values) == 0)
    return heldLast;
  // Counted whether taken or not, so that a sweep comes again after one that freed nothing.
  ++holdsSinceSweep;
  const auto entries = static_cast<std::int32_t>(heldNext.size());
  if (heldFree == kNone && holdsSinceSweep > entries / internal::kInstancesPerHeldFrame) SweepHeldFrames();
  if (heldFree == kNone) return kNone;
  const std::int32_t k = heldFree;
  heldFree = heldNext[static_cast<std::size_t>(k)];
  std::memcpy(heldFrames.data() + 12 * static_cast<std::size_t>(k), values, sizeof values);
  heldLast = k;
  return k;
}

void Manager::Impl::SweepHeldFrames() {
  // Over every slot of the followers' regions: the births a spawn is writing lie
  // past their segment's count, and naming a free entry from a stale slot only
  // keeps it a while longer.
  constexpr std::int32_t kUnnamed = -2, kNamed = -3;
  std::fill(heldNext.begin(), heldNext.end(), kUnnamed);
  for (const std::int32_t slot : active)
    for (std::int32_t s = played[slot].segments; s != kNone; s = arena[s].nextInEffect) {
      const Segment& g = arena[s];
      if (!(g.fields & fields::Bit(fields::kParentLo))) continue;
      for (std::int32_t i = g.base, end = g.base + g.capacity; i < end; ++i) {
        const std::uint64_t parent = ParentOf(i);
        const std::uint32_t k = static_cast<std::uint32_t>(parent);
        if ((parent & internal::kHeldRef) && k < heldNext.size()) heldNext[k] = kNamed;
      }
    }
  heldFree = kNone;
  for (auto k = static_cast<std::int32_t>(heldNext.size()) - 1; k >= 0; --k)
    if (heldNext[static_cast<std::size_t>(k)] == kUnnamed) {
      heldNext[static_cast<std::size_t>(k)] = heldFree;
      heldFree = k;
    }
  heldLast = kNone;
  holdsSinceSweep = 0;
}

void Manager::Impl::HoldFollowers(Played& e) {
  const EffectData& data = *e.data;
  // In node order: a follower's parent that follows is held before it.
  for (std::int32_t s = e.segments; s != kNone; s = arena[s].nextInEffect) {
    const NodeData& node = data.nodes[arena[s].node];
    if (!node.follows) continue;
    const std::int32_t parents = nodeSegment[node.parent];
    std::uint64_t alive = 0;  // the last parent found alive: followers come in runs
    for (std::int32_t i = arena[s].start, end = i + arena[s].count; i < end; ++i) {
      const std::uint64_t parent = ParentOf(i);
      if (parent == 0 || (parent & internal::kHeldRef) || parent == alive) continue;
      const std::int32_t j = FindInstance(parents, parent);
      if (j != kNone && arena.Frames()[j] < arena.LastFrame()[j]) {  // it lives on
        alive = parent;
        continue;
      }
      Matrix44 frame;
      const std::uint64_t anchor = FollowFrame(e, arena[s].node, i, 0.0, frame);
      Hold(e, node, i, frame, anchor);
    }
  }
  // Their dead stayed for this; those that spawn leave with the other spawners.
  for (std::int32_t s = e.segments; s != kNone; s = arena[s].nextInEffect)
    if (data.nodes[arena[s].node].follows && data.nodes[arena[s].node].children.empty()) arena.RemoveDead(s);
}

void Manager::Impl::SetParent(std::int32_t i, std::uint64_t seq) {
  const std::uint32_t lo = static_cast<std::uint32_t>(seq), hi = static_cast<std::uint32_t>(seq >> 32);
  std::memcpy(arena.F(fields::kParentLo) + i, &lo, sizeof lo);
  std::memcpy(arena.F(fields::kParentHi) + i, &hi, sizeof hi);
}

}  // namespace Effekseer
