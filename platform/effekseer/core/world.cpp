// The world's space: what an effect with world nodes keeps of its placement.
//
// A world instance is stored in the coordinates of an epoch, the effect's
// placement (scale, turn, location) as it was at the instance's birth, and drawn
// through that placement ever after, so SetLocation, SetRotation and SetScale move
// the effect's later births, not it. Births inside an Update take the placement
// between where the effect stood at the last Update's end and where it stands
// now, at their point of the Update, so how the time was cut into Updates changes
// nothing. A new epoch begins when a birth finds the effect's turn or size changed;
// a move alone is folded into the births' positions. Epochs are kept while an
// instance of theirs lives.
#include <algorithm>
#include <cmath>

#include "core/manager_impl.h"

namespace Effekseer {

using internal::Determinant3;
using internal::Epoch;
using internal::kNone;
using internal::Played;
using internal::WorldPlay;

namespace {

Matrix44 Placement(const Vector3D& location, const Vector3D& rotation, const Vector3D& scale, CoordinateSystem system) {
  Matrix44 world, step;
  world.Scaling(scale.X, scale.Y, scale.Z);
  Matrix44::Mul(world, world, step.RotationXYZ(rotation.X, rotation.Y, rotation.Z));
  Matrix44::Mul(world, world, step.Translation(location.X, location.Y, location.Z));
  if (system == CoordinateSystem::LH) Matrix44::Mul(world, world, step.Scaling(1.0f, 1.0f, -1.0f));
  return world;
}

// a + (b - a) u, exactly b at the Update's end.
float Between(float a, float b, float u) { return u >= 1.0f || a == b ? b : a + (b - a) * u; }
Vector3D Between(const Vector3D& a, const Vector3D& b, float u) {
  return {Between(a.X, b.X, u), Between(a.Y, b.Y, u), Between(a.Z, b.Z, u)};
}

bool SameTurnAndSize(const Matrix44& a, const Matrix44& b) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      if (a.Values[r][c] != b.Values[r][c]) return false;
  return true;
}

}  // namespace

Matrix44 Manager::Impl::PlacementOf(const Vector3D& location, const Vector3D& rotation, const Vector3D& scale) const {
  return Placement(location, rotation, scale, coordinateSystem);
}

Matrix44 Manager::Impl::CurrentPlacement(const Played& e) const { return PlacementOf(e.location, e.rotation, e.scale); }

Matrix44 Manager::Impl::PlacementNow(const Played& e) const {
  if (birthPlacement) return *birthPlacement;
  if (e.world == kNone) return CurrentPlacement(e);
  const WorldPlay& from = worldPlays[static_cast<std::size_t>(e.world)];
  const float u = advanceTotal > 0.0 ? static_cast<float>(advanceDone / advanceTotal) : 1.0f;
  return PlacementOf(Between(from.location, e.location, u), Between(from.rotation, e.rotation, u),
                     Between(from.scale, e.scale, u));
}

bool Manager::Impl::TakeWorld(Played& e) {
  if (freeWorldPlay == kNone || freeEpoch == kNone) return false;
  e.world = freeWorldPlay;
  WorldPlay& w = worldPlays[static_cast<std::size_t>(e.world)];
  freeWorldPlay = w.nextFree;
  w = WorldPlay{};
  w.location = e.location;
  w.rotation = e.rotation;
  w.scale = e.scale;
  // Its first epoch, the placement at the Play: every world effect has one.
  const std::int32_t k = freeEpoch;
  Epoch& epoch = epochs[static_cast<std::size_t>(k)];
  freeEpoch = epoch.next;
  epoch = Epoch{};
  epoch.placement = CurrentPlacement(e);
  epoch.invertible = Determinant3(epoch.placement) != 0.0f;
  Matrix44::Inverse(epoch.inverse, epoch.placement);
  epoch.firstSeq = e.nextSeq;
  w.firstEpoch = w.lastEpoch = k;
  w.framePoint = Vector3D(epoch.placement.Values[3][0], epoch.placement.Values[3][1], epoch.placement.Values[3][2]);
  return true;
}

void Manager::Impl::FreeWorld(Played& e) {
  if (e.world == kNone) return;
  WorldPlay& w = worldPlays[static_cast<std::size_t>(e.world)];
  for (std::int32_t k = w.firstEpoch; k != kNone;) {
    const std::int32_t next = epochs[static_cast<std::size_t>(k)].next;
    epochs[static_cast<std::size_t>(k)].next = freeEpoch;
    freeEpoch = k;
    k = next;
  }
  w.firstEpoch = w.lastEpoch = kNone;
  w.nextFree = freeWorldPlay;
  freeWorldPlay = e.world;
  e.world = kNone;
}

void Manager::Impl::EndWorldUpdate(Played& e) {
  if (e.world == kNone) return;
  WorldPlay& w = worldPlays[static_cast<std::size_t>(e.world)];
  w.location = e.location;
  w.rotation = e.rotation;
  w.scale = e.scale;
}

std::int32_t Manager::Impl::EpochFor(Played& e, const Matrix44& placement) {
  WorldPlay& w = worldPlays[static_cast<std::size_t>(e.world)];
  Epoch& last = epochs[static_cast<std::size_t>(w.lastEpoch)];
  if (SameTurnAndSize(last.placement, placement)) {
    bool sameLocation = true;
    for (int c = 0; c < 3; ++c) sameLocation = sameLocation && last.placement.Values[3][c] == placement.Values[3][c];
    if (last.invertible || sameLocation) return w.lastEpoch;
  }
  // No birth took the last epoch yet: it becomes this one. Else a new one; with
  // none free, the births take the last one's turn and size (at their own place).
  std::int32_t k = w.lastEpoch;
  if (last.firstSeq != e.nextSeq) {
    if (freeEpoch == kNone) return w.lastEpoch;
    k = freeEpoch;
    freeEpoch = epochs[static_cast<std::size_t>(k)].next;
    last.next = k;
    w.lastEpoch = k;
  }
  Epoch& epoch = epochs[static_cast<std::size_t>(k)];
  epoch.placement = placement;
  epoch.invertible = Determinant3(placement) != 0.0f;
  Matrix44::Inverse(epoch.inverse, placement);
  epoch.firstSeq = e.nextSeq;
  epoch.next = kNone;
  return k;
}

std::int32_t Manager::Impl::EpochOf(const Played& e, std::uint64_t seq) const {
  const WorldPlay& w = worldPlays[static_cast<std::size_t>(e.world)];
  std::int32_t found = w.firstEpoch;
  for (std::int32_t k = epochs[static_cast<std::size_t>(found)].next; k != kNone;
       k = epochs[static_cast<std::size_t>(k)].next) {
    if (epochs[static_cast<std::size_t>(k)].firstSeq > seq) break;
    found = k;
  }
  return found;
}

void Manager::Impl::MeasureMove(Played& e) {
  movedBefore = movedAfter = 0.0;
  if (e.world == kNone) return;
  WorldPlay& w = worldPlays[static_cast<std::size_t>(e.world)];
  const Matrix44 now = PlacementNow(e);
  const Vector3D to(now.Values[3][0], now.Values[3][1], now.Values[3][2]);
  const double dx = to.X - w.framePoint.X, dy = to.Y - w.framePoint.Y, dz = to.Z - w.framePoint.Z;
  const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  moveFrom = w.framePoint;
  moveTo = to;
  // A jump starts the trail anew where the effect is: no births along it.
  movedBefore = w.moved;
  movedAfter = distance > kJumpDistance ? w.moved : w.moved + distance;
  w.moved = movedAfter;
  w.framePoint = to;
}

void Manager::Impl::PruneEpochs(Played& e) {
  if (e.world == kNone) return;
  // The oldest world instance alive: the first of each world segment (segments
  // keep spawn order).
  std::uint64_t oldest = ~std::uint64_t(0);
  for (std::int32_t s = e.segments; s != kNone; s = arena[s].nextInEffect) {
    const internal::Segment& g = arena[s];
    if (g.count > 0 && e.data->nodes[static_cast<std::size_t>(g.node)].InWorld())
      oldest = std::min(oldest, arena.Seq()[g.start]);
  }
  WorldPlay& w = worldPlays[static_cast<std::size_t>(e.world)];
  while (w.firstEpoch != w.lastEpoch) {
    Epoch& first = epochs[static_cast<std::size_t>(w.firstEpoch)];
    if (epochs[static_cast<std::size_t>(first.next)].firstSeq > oldest) break;
    const std::int32_t gone = w.firstEpoch;
    w.firstEpoch = first.next;
    first.next = freeEpoch;
    freeEpoch = gone;
  }
}

}  // namespace Effekseer
