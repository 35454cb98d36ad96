// The stepping of a played effect's instances: one step of dt frames moves every
// instance along its path; when the step reaches a whole frame of the effect's
// clock, the instances age by a frame, the spawns due in the frame just ended are
// born and the instances whose age reaches their lifetime die.
//
// A step first moves the effect's segments node by node (motion.cpp): in a
// segment whose node spawns nothing, the dead leave at once. Then the spawns
// happen, in the
// effect's spawn order over the instances of the nodes that spawn (their dying
// ones included: they spawn up to their lifetime), each birth drawing its random
// values in turn, and the births join the end of their node's segment. Last, the
// spawning nodes' dead leave. Births and deaths are exactly those of a walk of
// all instances in spawn order, one at a time: a spawn with no room is skipped,
// and the room counts the deaths of the instances older than its parent.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/features.h"
#include "core/manager_impl.h"

namespace Effekseer {

using internal::Columns;
using internal::kNone;
using internal::Played;
using internal::Segment;
namespace fields = internal;

namespace internal {

double FramesPerUpdate(const EffectData& data) {
  std::size_t most = data.rootChildren.size();
  for (const NodeData& node : data.nodes) most = std::max(most, node.children.size());
  double frames = std::floor(kMaxChecksPerUpdate / static_cast<double>(1 + most));
  return std::max(1.0, std::min(kMaxFramesPerUpdate, frames));
}

}  // namespace internal

namespace {

// Spawns planned by the time `age` (from the parent's birth): spawn k happens at
// delay + k x interval, once the age has passed it. A whole number, in a double.
double SpawnedBy(const NodeData& node, double age) {
  if (!(age > node.spawnDelay)) return 0.0;
  if (node.spawnInterval <= 0.0f) return node.spawnCount;  // all at once; the reader forbids 0 with infinite
  const double k = std::ceil((age - node.spawnDelay) / node.spawnInterval);
  if (node.spawnCount != kSpawnInfinite && k > node.spawnCount) return node.spawnCount;
  return std::min(k, 1e15);
}

// value + range x uniform(-1, 1); a number is drawn whatever the range, so that
// the sequence does not depend on it.
inline float DrawValue(const RandomVector& v, int axis, internal::Random& random) {
  const float value = axis == 0 ? v.value.X : axis == 1 ? v.value.Y : v.value.Z;
  const float range = axis == 0 ? v.random.X : axis == 1 ? v.random.Y : v.random.Z;
  if (range == 0.0f) {
    random.Next();
    return value;
  }
  return value + range * random.Signed();
}

}  // namespace

void Manager::Impl::Advance(Played& e, double frames) {
  while (frames > 0.0 && !e.finished) {
    double reach = e.frac + frames;
    if (reach >= 1.0) {
      float dt = static_cast<float>(1.0 - e.frac);
      advanceDone += 1.0 - e.frac;
      frames = reach - 1.0;
      e.frac = 0.0;
      Step(e, dt, true);
    } else {
      advanceDone += frames;
      Step(e, static_cast<float>(frames), false);
      e.frac = reach;
      frames = 0.0;
    }
  }
}

// One step of dt frames. When it reaches a whole frame of the effect's clock, the
// spawns due in the frame just ended are born (at age 0, moving from the next
// step), and instances whose age reaches their lifetime die.
void Manager::Impl::Step(Played& e, float dt, bool wholeFrame) {
  const EffectData& data = *e.data;
  const float half = 0.5f * dt * dt;
  dyingCount = 0;
  std::int32_t deaths = 0;
  for (std::int32_t s = e.segments; s != kNone; s = arena[s].nextInEffect) {
    const NodeData& node = data.nodes[arena[s].node];
    if (node.features & kSteppedFeatures) {
      deaths += MoveStepped(e, s, dt, wholeFrame, node.children.empty());
      continue;
    }
    internal::Damping damping;
    const bool damped = node.Has(kFeatureDamping) && node.damping > 0.0f;
    if (damped) damping = internal::DampingOver(node.damping, dt);
    deaths += MoveSegment(s, dt, half, wholeFrame, node.children.empty(), node.rotates, damped ? &damping : nullptr);
  }
  if (!wholeFrame) return;
  e.rootFrames += 1.0;

  // The segment of each node, and those of the nodes that spawn, in node order.
  for (std::size_t n = 0; n < data.nodes.size(); ++n) nodeSegment[n] = kNone;
  emitterCount = 0;
  for (std::int32_t s = e.segments; s != kNone; s = arena[s].nextInEffect) {
    const Segment& g = arena[s];
    nodeSegment[g.node] = s;
    if (g.count > 0 && !data.nodes[g.node].children.empty()) emitters[emitterCount++] = {s, 0, g.count};
  }

  // Births. A spawn's room counts the deaths of the instances older than its
  // parent, as a walk in spawn order frees them: that needs the deaths in order
  // when instances other than the root spawn (the root, the oldest, has none).
  const bool creditDeaths = emitterCount > 0 && dyingCount > 0;
  if (creditDeaths) std::sort(dying.begin(), dying.begin() + dyingCount);
  // A pack for the births drops the dead the merge has passed: the room their
  // deaths gave (see SpawnChildren) is in the arena then.
  arena.SetWalks(emitters, emitterCount);
  SpawnAll(e, creditDeaths);
  SpawnAtHits(e);
  arena.SetWalks(nullptr, 0);

  // The spawning nodes' dead leave; so do emptied segments.
  for (std::int32_t k = 0; k < emitterCount; ++k) arena.RemoveDead(emitters[k].segment);
  for (std::int32_t s = e.segments; s != kNone;) {
    const std::int32_t next = arena[s].nextInEffect;
    if (arena[s].count == 0) {
      UnlinkSegment(e, s);
      arena.FreeSegment(s);
    }
    s = next;
  }
  live -= deaths;
  e.live -= deaths;
  PruneEpochs(e);
  if (e.live == 1 && RootDone(e)) e.finished = true;
}

// The root's spawns, then each spawning instance's, in spawn order.
void Manager::Impl::SpawnAll(Played& e, bool creditDeaths) {
  const EffectData& data = *e.data;
  dyingCursor = 0;
  const Parent root{};
  MeasureMove(e);
  SpawnChildren(e, root, data.rootChildren, e.rootFrames - 1.0, e.rootFrames, creditDeaths);
  // The spawning segments' instances merged by spawn order: a heap of the
  // segments by the order of the next instance each has to spawn.
  std::int32_t size = 0;
  auto key = [this](std::int32_t k) {
    const Emitter& m = emitters[k];
    return arena.Seq()[arena[m.segment].start + m.next];
  };
  auto siftDown = [&](std::int32_t at) {
    for (;;) {
      std::int32_t least = at;
      for (std::int32_t child = 2 * at + 1; child <= 2 * at + 2 && child < size; ++child)
        if (merge[child].order < merge[least].order) least = child;
      if (least == at) return;
      std::swap(merge[at], merge[least]);
      at = least;
    }
  };
  for (std::int32_t k = 0; k < emitterCount; ++k)
    if (emitters[k].next < emitters[k].end) merge[size++] = {key(k), k};
  for (std::int32_t at = size / 2 - 1; at >= 0; --at) siftDown(at);
  while (size > 0) {
    Emitter& m = emitters[merge[0].emitter];
    const NodeData& node = data.nodes[arena[m.segment].node];
    // The oldest segment spawns until another one holds an older instance.
    std::uint64_t bound = ~std::uint64_t(0);
    for (std::int32_t child = 1; child <= 2 && child < size; ++child) bound = std::min(bound, merge[child].order);
    std::uint64_t order = merge[0].order;
    do {
      // Index anew each time: births into the segment itself may have moved it.
      const std::int32_t i = arena[m.segment].start + m.next++;
      const std::int32_t frames = arena.Frames()[i];
      Parent parent;
      parent.node = &node;
      parent.seq = order;
      parent.dies = frames >= arena.LastFrame()[i];
      for (int k = 0; k < 3; ++k) {
        parent.at[k] = arena.F(fields::kPosX + k)[i];
        parent.vel[k] = arena.F(fields::kVelX + k)[i];
      }
      SpawnChildren(e, parent, node.children, static_cast<double>(frames - 1),
                    parent.dies ? static_cast<double>(arena.F(fields::kLife)[i]) : static_cast<double>(frames),
                    creditDeaths);
    } while (m.next < m.end && (order = key(merge[0].emitter)) < bound);
    if (m.next < m.end)
      merge[0].order = order;
    else
      merge[0] = merge[--size];
    siftDown(0);
  }
}

// The spawns of one instance due in its ages [before, until). Spawns that find no
// room are skipped, not postponed.
void Manager::Impl::SpawnChildren(Played& e, const Parent& parent, const std::vector<std::int32_t>& children,
                                  double before, double until, bool creditDeaths) {
  if (creditDeaths)
    while (dyingCursor < dyingCount && dying[dyingCursor] < parent.seq) ++dyingCursor;
  for (std::int32_t child : children) {
    const NodeData& node = e.data->nodes[child];
    if (node.Has(kFeatureSpawnAtHit)) continue;  // spawned at its parent's hits instead
    if (node.Has(kFeatureSpawnByDistance)) {
      SpawnAlong(e, parent, child, before, until, creditDeaths);
      continue;
    }
    // A spawn at death: its count, once, in the frame the parent dies.
    const double due = node.Has(kFeatureSpawnAtDeath)
                           ? (parent.dies && node.spawnCount > 0 ? static_cast<double>(node.spawnCount) : 0.0)
                           : SpawnedBy(node, until) - SpawnedBy(node, before);
    if (!(due > 0.0)) continue;
    const std::int32_t room = instanceMax - live + (creditDeaths ? dyingCursor : 0);
    const std::int32_t n = due > room ? room : static_cast<std::int32_t>(due);
    const std::int32_t made = n > 0 ? n : 0;
    e.made += made;
    e.skipped += due - made;
    if (made > 0) Spawn(e, child, parent, made);
  }
}

// The births of a node spawned by distance in this frame: one each 1 / perUnit of
// the parent's path (the effect's move for the root; for an instance, its speed
// over its ages [before, until)), placed along the frame's stretch of it.
void Manager::Impl::SpawnAlong(Played& e, const Parent& parent, std::int32_t child, double before, double until,
                               bool creditDeaths) {
  const NodeData& node = e.data->nodes[child];
  const double rate = node.perUnit;
  double from, to;  // the distance moved before and after the frame
  Vector3D start, end;
  if (!parent.node) {
    from = movedBefore;
    to = movedAfter;
    start = moveFrom;
    end = moveTo;
  } else {
    const double speed = std::sqrt(static_cast<double>(parent.vel[0]) * parent.vel[0] +
                                   static_cast<double>(parent.vel[1]) * parent.vel[1] +
                                   static_cast<double>(parent.vel[2]) * parent.vel[2]);
    from = speed * std::max(0.0, before);
    to = speed * until;
    const float back = static_cast<float>(until - std::max(0.0, before));
    end = Vector3D(parent.at[0], parent.at[1], parent.at[2]);
    start = Vector3D(end.X - parent.vel[0] * back, end.Y - parent.vel[1] * back, end.Z - parent.vel[2] * back);
  }
  if (!(rate > 0.0) || !(to > from)) return;
  const double first = std::floor(from * rate) + 1.0, last = std::floor(to * rate);
  Matrix44 inverse;
  const Matrix44 now = PlacementNow(e);
  if (!parent.node && !node.InWorld()) Matrix44::Inverse(inverse, now);
  for (double k = first; k <= last; k += 1.0) {
    const std::int32_t room = instanceMax - live + (creditDeaths ? dyingCursor : 0);
    if (room <= 0) {
      e.skipped += last - k + 1.0;
      return;
    }
    const float f = static_cast<float>((k / rate - from) / (to - from));
    Vector3D point(start.X + (end.X - start.X) * f, start.Y + (end.Y - start.Y) * f, start.Z + (end.Z - start.Z) * f);
    Parent at = parent;
    if (!parent.node && node.InWorld()) {
      // Born where the effect's path was at that point, its turn and size as now.
      Matrix44 placement = now;
      placement.Values[3][0] = point.X;
      placement.Values[3][1] = point.Y;
      placement.Values[3][2] = point.Z;
      birthPlacement = &placement;
      Spawn(e, child, at, 1);
      birthPlacement = nullptr;
    } else {
      if (!parent.node) point = inverse.Transform(point);  // into the effect's coordinates
      at.at[0] = point.X;
      at.at[1] = point.Y;
      at.at[2] = point.Z;
      Spawn(e, child, at, 1);
    }
    e.made += 1.0;
  }
}

// Where the births of a node are placed, in the coordinates they are kept in: the
// parent's point `at` (the effect's origin for the root) and a shift added to every
// birth, and the velocity the effect's own motion gives them.
struct Manager::Impl::Birthplace {
  float base[3];
  float shift[3] = {0.0f, 0.0f, 0.0f};
  float inherit[3] = {0.0f, 0.0f, 0.0f};
};

namespace {

// v through m's turn and size alone (a direction, not a point).
Vector3D Turned(const Matrix44& m, const Vector3D& v) {
  const auto& w = m.Values;
  return {v.X * w[0][0] + v.Y * w[1][0] + v.Z * w[2][0], v.X * w[0][1] + v.Y * w[1][1] + v.Z * w[2][1],
          v.X * w[0][2] + v.Y * w[1][2] + v.Z * w[2][2]};
}

void Put(const Vector3D& v, float out[3]) {
  out[0] = v.X;
  out[1] = v.Y;
  out[2] = v.Z;
}

}  // namespace

Manager::Impl::Birthplace Manager::Impl::PlaceBirths(Played& e, const NodeData& node, const Parent& parent) {
  Birthplace place;
  for (int k = 0; k < 3; ++k) place.base[k] = parent.at[k];
  // A spawn at death takes a part of the parent's velocity, in the parent's
  // coordinates; births keep it in their own.
  const float part = node.Has(kFeatureSpawnAtDeath) ? node.atDeath.velocity : 0.0f;
  const Vector3D velocity(part * parent.vel[0], part * parent.vel[1], part * parent.vel[2]);
  Put(velocity, place.inherit);
  const bool parentInWorld = parent.node && parent.node->InWorld();
  if (!node.InWorld() && !parentInWorld) return place;

  const Matrix44 now = PlacementNow(e);
  const Vector3D point(parent.at[0], parent.at[1], parent.at[2]);
  const std::int32_t from = parentInWorld ? EpochOf(e, parent.seq) : kNone;
  // The parent's coordinates to the world: its epoch's placement, or the effect's.
  const Matrix44& parentFrame = parentInWorld ? epochs[static_cast<std::size_t>(from)].placement : now;
  Matrix44 toBirths;  // the world to the births' coordinates
  if (!node.InWorld()) {
    // Born of a world instance into the effect's space: as the effect stands now.
    Matrix44::Inverse(toBirths, now);
  } else {
    const std::int32_t k = EpochFor(e, now);
    const internal::Epoch& epoch = epochs[static_cast<std::size_t>(k)];
    if (node.space.inheritVelocity > 0.0f && epoch.invertible && advanceTotal > 0.0) {
      // The effect's move over this Update, a frame's worth, in the epoch's coordinates.
      const internal::WorldPlay& w = worldPlays[static_cast<std::size_t>(e.world)];
      const float perFrame = node.space.inheritVelocity / static_cast<float>(advanceTotal);
      const Matrix44 before = PlacementOf(w.location, w.rotation, w.scale), after = CurrentPlacement(e);
      const Vector3D move((after.Values[3][0] - before.Values[3][0]) * perFrame,
                          (after.Values[3][1] - before.Values[3][1]) * perFrame,
                          (after.Values[3][2] - before.Values[3][2]) * perFrame);
      const Vector3D inherited = Turned(epoch.inverse, move);
      place.inherit[0] += inherited.X;
      place.inherit[1] += inherited.Y;
      place.inherit[2] += inherited.Z;
    }
    if (parentInWorld ? from == k : epoch.invertible) {
      // The parent's coordinates turn and scale as the epoch's: only the effect's
      // move since the epoch began shifts the births of an effect-space parent.
      if (!parentInWorld) {
        const Vector3D move(now.Values[3][0] - epoch.placement.Values[3][0],
                            now.Values[3][1] - epoch.placement.Values[3][1],
                            now.Values[3][2] - epoch.placement.Values[3][2]);
        Put(Turned(epoch.inverse, move), place.shift);
      }
      return place;
    }
    toBirths = epoch.inverse;
  }
  Put(toBirths.Transform(parentFrame.Transform(point)), place.base);
  const Vector3D turned = Turned(toBirths, Turned(parentFrame, velocity));
  const Vector3D inherited(place.inherit[0] - velocity.X, place.inherit[1] - velocity.Y, place.inherit[2] - velocity.Z);
  place.inherit[0] = turned.X + inherited.X;
  place.inherit[1] = turned.Y + inherited.Y;
  place.inherit[2] = turned.Z + inherited.Z;
  return place;
}

// n instances of the node, born at `at` plus their own offset, at age 0.
void Manager::Impl::Spawn(Played& e, std::int32_t nodeIndex, const Parent& parent, std::int32_t n) {
  const NodeData& node = e.data->nodes[nodeIndex];
  const Birthplace place = PlaceBirths(e, node, parent);
  const std::int32_t s = SegmentFor(e, nodeIndex);
  arena.Widen(s, internal::FieldsOf(node));
  arena.Reserve(s, n);
  Segment& g = arena[s];
  const Columns c(arena, g.fields);
  internal::Random& random = e.random;
  const bool extra = internal::DrawsAtSpawn(node);
  const internal::DirectionFrame& frame = e.effect->GetBaked()[nodeIndex].direction;
  for (std::int32_t i = g.start + g.count, end = i + n; i < end; ++i) {
    const float life = node.lifeMin + (node.lifeMax - node.lifeMin) * random.Unit();
    float v[5][3];  // position, velocity, acceleration, rotation, spin
    const RandomVector* drawn[5] = {&node.position, &node.velocity, &node.acceleration, &node.rotation, &node.spin};
    for (int q = 0; q < 5; ++q)
      for (int k = 0; k < 3; ++k) v[q][k] = DrawValue(*drawn[q], k, random);
    // The features' draws come after a plain node's, so that they change no
    // plain node's sequence: a point of the emission shape, a velocity along the
    // direction, the flipbook's first frame.
    if (extra) {
      float add[3];
      if (node.Has(kFeatureEmission)) {
        internal::DrawEmission(node.emission, random, add);
        for (int k = 0; k < 3; ++k) v[0][k] += add[k];
      }
      if (node.Has(kFeatureDirection)) {
        internal::DrawDirection(node.direction, frame, random, add);
        for (int k = 0; k < 3; ++k) v[1][k] += add[k];
      }
      if (c.flip) c.flip[i] = internal::DrawFlipbookStart(node.flipbook, random);
      if (c.size) {
        std::uint32_t color;
        internal::DrawLook(node.randomLook, random, c.size[i], color);
        std::memcpy(&c.tint[i], &color, sizeof color);
      }
    }
    for (int k = 0; k < 3; ++k) {
      c.pos[k][i] = v[0][k] + place.base[k] + place.shift[k];
      v[1][k] += place.inherit[k];
      // The path through the positions that whole-frame steps (velocity +=
      // acceleration, then position += velocity) reach: p(t) = p0 + (v0 + a / 2) t
      // + a t^2 / 2; so the velocity kept is v0 + a / 2.
      if (c.acc[k]) {
        c.vel[k][i] = v[1][k] + 0.5f * v[2][k];
        c.acc[k][i] = v[2][k];
      } else {
        c.vel[k][i] = v[1][k];
      }
      if (c.rot[k]) {
        c.rot[k][i] = v[3][k];
        c.spin[k][i] = v[4][k];
      }
    }
    for (int k = 0; k < 2; ++k)
      if (c.head[k]) c.head[k][i] = c.vel[k][i];
    c.life[i] = life;
    c.frames[i] = 0;
    c.last[i] = internal::LastFrameOf(life);
    c.seq[i] = e.nextSeq++;
  }
  if (node.features & kSteppedFeatures) {
    const float at[3] = {place.base[0] + place.shift[0], place.base[1] + place.shift[1],
                         place.base[2] + place.shift[2]};
    internal::StartStepped(c, at, g.start + g.count, g.start + g.count + n);
  }
  g.count += n;
  e.live += n;
  live += n;
}

std::int32_t Manager::Impl::SegmentFor(Played& e, std::int32_t node) {
  if (nodeSegment[node] != kNone) return nodeSegment[node];
  const std::int32_t s = arena.NewSegment(node, internal::FieldsOf(e.data->nodes[node]));
  // Into the effect's list, by node.
  std::int32_t* link = &e.segments;
  while (*link != kNone && arena[*link].node < node) link = &arena[*link].nextInEffect;
  arena[s].nextInEffect = *link;
  *link = s;
  nodeSegment[node] = s;
  return s;
}

void Manager::Impl::UnlinkSegment(Played& e, std::int32_t s) {
  std::int32_t* link = &e.segments;
  while (*link != s) link = &arena[*link].nextInEffect;
  *link = arena[s].nextInEffect;
  arena[s].nextInEffect = kNone;
}

bool Manager::Impl::RootDone(const Played& e) const {
  for (std::int32_t child : e.data->rootChildren) {
    const NodeData& node = e.data->nodes[child];
    if (node.Has(kFeatureSpawnAtHit)) continue;
    // A top-level node spawned by distance spawns while the effect lives.
    if (node.Has(kFeatureSpawnByDistance)) return false;
    if (node.spawnCount == kSpawnInfinite || SpawnedBy(node, e.rootFrames) < node.spawnCount) return false;
  }
  return true;
}

}  // namespace Effekseer
