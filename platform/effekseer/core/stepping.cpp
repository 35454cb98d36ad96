// The stepping of a played effect's instances: one step of dt frames moves every
// instance along its path; when the step reaches a whole frame of the effect's
// clock, the instances age by a frame, the spawns due in the frame just ended are
// born and the instances whose age reaches their lifetime die.
//
// A step goes over the effect's segments (node by node) once: each instance
// moves, and in a segment whose node spawns nothing the dead leave at once, the
// survivors closing up behind them in spawn order. Then the spawns happen, in the
// effect's spawn order over the instances of the nodes that spawn (their dying
// ones included: they spawn up to their lifetime), each birth drawing its random
// values in turn, and the births join the end of their node's segment. Last, the
// spawning nodes' dead leave. Births and deaths are exactly those of a walk of
// all instances in spawn order, one at a time: a spawn with no room is skipped,
// and the room counts the deaths of the instances older than its parent; when a
// step runs out of room, its spawns are done again in that way (see Step).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/manager_impl.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Effekseer {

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

float DrawValue(const RandomVector& v, int axis, internal::Random& random) {
  const float value = axis == 0 ? v.value.X : axis == 1 ? v.value.Y : v.value.Z;
  const float range = axis == 0 ? v.random.X : axis == 1 ? v.random.Y : v.random.Z;
  return value + range * random.Signed();
}

// Where one instance's fields are, for a segment's walk.
struct Columns {
  float* pos[3];
  float* vel[3];
  float* acc[3];   // null where not kept (0)
  float* rot[3];   // null where not kept (0)
  float* spin[3];
  float* life;
  std::int32_t* frames;
  std::int32_t* last;
  std::uint64_t* seq;
  bool turn;  // the node rotates now: the kept angles move by their spin

  Columns(internal::ParticleArena& a, internal::FieldMask kept, bool turns = false) : turn(turns) {
    for (int k = 0; k < 3; ++k) {
      pos[k] = a.F(fields::kPosX + k);
      vel[k] = a.F(fields::kVelX + k);
      acc[k] = kept & fields::AccelerationBit(k) ? a.F(fields::kAccX + k) : nullptr;
      rot[k] = kept & fields::RotationBits(k) ? a.F(fields::kRotX + k) : nullptr;
      spin[k] = rot[k] ? a.F(fields::kSpinX + k) : nullptr;
    }
    life = a.F(fields::kLife);
    frames = a.Frames();
    last = a.LastFrame();
    seq = a.Seq();
  }
};

// One instance after a step: what the step changes.
struct Moved {
  float pos[3], vel[3], rot[3];
  std::int32_t frames;
};

inline void MoveOne(const Columns& c, std::int32_t i, float dt, float half, bool wholeFrame, Moved& m) {
  for (int k = 0; k < 3; ++k) {
    // The path through the positions that whole-frame steps reach (see Spawn).
    if (c.acc[k]) {
      m.pos[k] = c.pos[k][i] + (c.vel[k][i] * dt + c.acc[k][i] * half);
      m.vel[k] = c.vel[k][i] + c.acc[k][i] * dt;
    } else {
      m.pos[k] = c.pos[k][i] + c.vel[k][i] * dt;
      m.vel[k] = c.vel[k][i];
    }
    m.rot[k] = !c.rot[k] ? 0.0f : c.turn ? c.rot[k][i] + c.spin[k][i] * dt : c.rot[k][i];
  }
  m.frames = c.frames[i];
  if (wholeFrame && m.frames < internal::kFramesMax) ++m.frames;
}

// Writes a moved instance at `to`; from another place, what the step does not
// change comes along.
inline void Put(const Columns& c, std::int32_t from, std::int32_t to, const Moved& m) {
  for (int k = 0; k < 3; ++k) {
    c.pos[k][to] = m.pos[k];
    c.vel[k][to] = m.vel[k];
    if (c.rot[k]) c.rot[k][to] = m.rot[k];
  }
  c.frames[to] = m.frames;
  if (from == to) return;
  for (int k = 0; k < 3; ++k) {
    if (c.acc[k]) c.acc[k][to] = c.acc[k][from];
    if (c.spin[k]) c.spin[k][to] = c.spin[k][from];
  }
  c.life[to] = c.life[from];
  c.last[to] = c.last[from];
  c.seq[to] = c.seq[from];
}

// The walk of one segment: `write` is where the next survivor goes when the dead
// leave; the dead of its front just move its start.
struct Walk {
  const Columns& c;
  bool removeDead;
  std::uint64_t* dying;
  std::int32_t& dyingCount;
  std::int32_t write;
  std::int32_t first = kNone;  // where the survivors start
  std::int32_t deaths = 0;

  void One(std::int32_t i, const Moved& m, bool alive) {
    if (!alive) {
      dying[dyingCount++] = c.seq[i];
      ++deaths;
      if (!removeDead) Put(c, i, i, m);  // it still spawns this step, from where it moved to
      else if (first == kNone) write = i + 1;
      return;
    }
    if (!removeDead) {
      Put(c, i, i, m);
      return;
    }
    if (first == kNone) first = write;
    Put(c, i, write++, m);
  }
};

#if defined(__SSE2__)
// Four instances at once, i to i+3: moved, aged, and written where they go.
inline void MoveFour(const Columns& c, std::int32_t i, float dt, float half, bool wholeFrame, Walk& walk) {
  const __m128 vdt = _mm_set1_ps(dt), vhalf = _mm_set1_ps(half);
  __m128 pos[3], vel[3], rot[3];
  #pragma GCC unroll 4
  for (int k = 0; k < 3; ++k) {
    pos[k] = _mm_loadu_ps(c.pos[k] + i);
    vel[k] = _mm_loadu_ps(c.vel[k] + i);
    if (c.acc[k]) {
      const __m128 a = _mm_loadu_ps(c.acc[k] + i);
      pos[k] = _mm_add_ps(pos[k], _mm_add_ps(_mm_mul_ps(vel[k], vdt), _mm_mul_ps(a, vhalf)));
      vel[k] = _mm_add_ps(vel[k], _mm_mul_ps(a, vdt));
    } else {
      pos[k] = _mm_add_ps(pos[k], _mm_mul_ps(vel[k], vdt));
    }
    if (!c.rot[k]) rot[k] = _mm_setzero_ps();
    else if (c.turn) rot[k] = _mm_add_ps(_mm_loadu_ps(c.rot[k] + i), _mm_mul_ps(_mm_loadu_ps(c.spin[k] + i), vdt));
    else rot[k] = _mm_loadu_ps(c.rot[k] + i);
  }
  __m128i frames = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.frames + i));
  int alive = 0xF;
  if (wholeFrame) {
    frames = _mm_sub_epi32(frames, _mm_cmplt_epi32(frames, _mm_set1_epi32(internal::kFramesMax)));
    const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.last + i));
    alive = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(frames, last)));
  }
  const bool shifted = walk.removeDead && walk.first != kNone && walk.write != i;
  if (alive == 0xF && !shifted) {  // the usual case: in place
    if (walk.removeDead && walk.first == kNone) walk.first = i;
    #pragma GCC unroll 4
    for (int k = 0; k < 3; ++k) {
      _mm_storeu_ps(c.pos[k] + i, pos[k]);
      if (c.acc[k]) _mm_storeu_ps(c.vel[k] + i, vel[k]);
      if (c.rot[k] && c.turn) _mm_storeu_ps(c.rot[k] + i, rot[k]);
    }
    if (wholeFrame) _mm_storeu_si128(reinterpret_cast<__m128i*>(c.frames + i), frames);
    if (walk.removeDead) walk.write = i + 4;
    return;
  }
  if (alive == 0xF) {  // behind earlier deaths: all four close up
    const std::int32_t to = walk.write;
    #pragma GCC unroll 4
    for (int k = 0; k < 3; ++k) {
      _mm_storeu_ps(c.pos[k] + to, pos[k]);
      _mm_storeu_ps(c.vel[k] + to, vel[k]);
      if (c.acc[k]) _mm_storeu_ps(c.acc[k] + to, _mm_loadu_ps(c.acc[k] + i));
      if (c.rot[k]) {
        _mm_storeu_ps(c.rot[k] + to, rot[k]);
        _mm_storeu_ps(c.spin[k] + to, _mm_loadu_ps(c.spin[k] + i));
      }
    }
    _mm_storeu_ps(c.life + to, _mm_loadu_ps(c.life + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.frames + to), frames);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.last + to),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.last + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.seq + to),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.seq + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c.seq + to + 2),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.seq + i + 2)));
    walk.write = to + 4;
    return;
  }
  // Some of the four die: one at a time.
  alignas(16) float p[3][4], v[3][4], r[3][4];
  alignas(16) std::int32_t f[4];
  #pragma GCC unroll 4
  for (int k = 0; k < 3; ++k) {
    _mm_store_ps(p[k], pos[k]);
    _mm_store_ps(v[k], vel[k]);
    _mm_store_ps(r[k], rot[k]);
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(f), frames);
  #pragma GCC unroll 4
  for (int lane = 0; lane < 4; ++lane) {
    Moved m;
    #pragma GCC unroll 4
    for (int k = 0; k < 3; ++k) {
      m.pos[k] = p[k][lane];
      m.vel[k] = v[k][lane];
      m.rot[k] = r[k][lane];
    }
    m.frames = f[lane];
    walk.One(i + lane, m, (alive >> lane) & 1);
  }
}
#endif

}  // namespace

void Manager::Impl::Advance(Played& e, double frames) {
  while (frames > 0.0 && !e.finished) {
    double reach = e.frac + frames;
    if (reach >= 1.0) {
      float dt = static_cast<float>(1.0 - e.frac);
      frames = reach - 1.0;
      e.frac = 0.0;
      Step(e, dt, true);
    } else {
      Step(e, static_cast<float>(frames), false);
      e.frac = reach;
      frames = 0.0;
    }
  }
}

std::int32_t Manager::Impl::MoveSegment(std::int32_t s, float dt, float half, bool wholeFrame, bool removeDead,
                                        bool turn) {
  Segment& g = arena[s];
  const Columns c(arena, g.fields, turn);
  const std::int32_t begin = g.start, end = g.start + g.count;
  Walk walk{c, removeDead && wholeFrame, dying.data(), dyingCount, begin};
  std::int32_t i = begin;
#if defined(__SSE2__)
  for (; i + 4 <= end; i += 4) MoveFour(c, i, dt, half, wholeFrame, walk);
#endif
  for (; i < end; ++i) {
    Moved m;
    MoveOne(c, i, dt, half, wholeFrame, m);
    walk.One(i, m, !wholeFrame || m.frames < c.last[i]);
  }
  if (walk.removeDead) {
    if (walk.first == kNone) {
      g.start = g.base;
      g.count = 0;
    } else {
      g.start = walk.first;
      g.count = walk.write - walk.first;
    }
  }
  return walk.deaths;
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
    deaths += MoveSegment(s, dt, half, wholeFrame, node.children.empty(), node.rotates);
  }
  if (!wholeFrame) return;
  e.rootFrames += 1.0;

  // The segment of each node, and those of the nodes that spawn, in node order.
  const std::size_t nodes = data.nodes.size();
  for (std::size_t n = 0; n < nodes; ++n) {
    nodeSegment[n] = kNone;
    countBefore[n] = kNone;
  }
  emitterCount = 0;
  for (std::int32_t s = e.segments; s != kNone; s = arena[s].nextInEffect) {
    const Segment& g = arena[s];
    nodeSegment[g.node] = s;
    countBefore[g.node] = g.count;
    if (g.count > 0 && !data.nodes[g.node].children.empty()) emitters[emitterCount++] = {s, 0, g.count};
  }

  // Births, counting no deaths as room; when that left a spawn without room and
  // instances died in this step, again with the deaths of the older instances as
  // room, as a walk in spawn order frees them.
  const internal::Random random = e.random;
  const std::uint64_t nextSeq = e.nextSeq;
  const std::int32_t live0 = live, effectLive0 = e.live;
  if (SpawnAll(e, false) && dyingCount > 0) {
    e.random = random;
    e.nextSeq = nextSeq;
    live = live0;
    e.live = effectLive0;
    for (std::size_t n = 0; n < nodes; ++n) {
      const std::int32_t s = nodeSegment[n];
      if (s == kNone) continue;
      if (countBefore[n] == kNone) {  // made by the spawns undone
        UnlinkSegment(e, s);
        arena.FreeSegment(s);
        nodeSegment[n] = kNone;
      } else {
        arena[s].count = countBefore[n];
      }
    }
    for (std::int32_t k = 0; k < emitterCount; ++k) emitters[k].next = 0;
    std::sort(dying.begin(), dying.begin() + dyingCount);
    SpawnAll(e, true);
  }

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
  if (e.live == 1 && RootDone(e)) e.finished = true;
}

// The root's spawns, then each spawning instance's, in spawn order. True when a
// spawn found too little room.
bool Manager::Impl::SpawnAll(Played& e, bool creditDeaths) {
  const EffectData& data = *e.data;
  bool limited = false;
  dyingCursor = 0;
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  SpawnChildren(e, data.rootChildren, origin, e.rootFrames - 1.0, e.rootFrames, 0, creditDeaths, limited);
  for (;;) {
    // The oldest instance still to spawn among the spawning segments.
    Emitter* next = nullptr;
    std::uint64_t order = 0;
    for (std::int32_t k = 0; k < emitterCount; ++k) {
      Emitter& m = emitters[k];
      if (m.next >= m.end) continue;
      const std::uint64_t o = arena.Seq()[arena[m.segment].start + m.next];
      if (!next || o < order) {
        next = &m;
        order = o;
      }
    }
    if (!next) break;
    // Index anew each time: births into the segment itself may have moved it.
    const std::int32_t i = arena[next->segment].start + next->next++;
    const NodeData& node = data.nodes[arena[next->segment].node];
    const std::int32_t frames = arena.Frames()[i];
    const bool dies = frames >= arena.LastFrame()[i];
    const float at[3] = {arena.F(fields::kPosX)[i], arena.F(fields::kPosY)[i], arena.F(fields::kPosZ)[i]};
    SpawnChildren(e, node.children, at, static_cast<double>(frames - 1),
                  dies ? static_cast<double>(arena.F(fields::kLife)[i]) : static_cast<double>(frames), order,
                  creditDeaths, limited);
  }
  return limited;
}

// The spawns of one instance due in its ages [before, until). Spawns that find no
// room are skipped, not postponed.
void Manager::Impl::SpawnChildren(Played& e, const std::vector<std::int32_t>& children, const float at[3],
                                  double before, double until, std::uint64_t order, bool creditDeaths,
                                  bool& limited) {
  if (creditDeaths)
    while (dyingCursor < dyingCount && dying[dyingCursor] < order) ++dyingCursor;
  for (std::int32_t child : children) {
    const NodeData& node = e.data->nodes[child];
    const double due = SpawnedBy(node, until) - SpawnedBy(node, before);
    if (!(due > 0.0)) continue;
    const std::int32_t room = instanceMax - live + (creditDeaths ? dyingCursor : 0);
    if (due > room) limited = true;
    const std::int32_t n = due > room ? room : static_cast<std::int32_t>(due);
    if (n > 0) Spawn(e, child, at, n);
  }
}

// n instances of the node, born at `at` plus their own offset, at age 0.
void Manager::Impl::Spawn(Played& e, std::int32_t nodeIndex, const float at[3], std::int32_t n) {
  const NodeData& node = e.data->nodes[nodeIndex];
  const std::int32_t s = SegmentFor(e, nodeIndex);
  arena.Widen(s, internal::FieldsOf(node));
  arena.Reserve(s, n);
  Segment& g = arena[s];
  const Columns c(arena, g.fields);
  internal::Random& random = e.random;
  for (std::int32_t i = g.start + g.count, end = i + n; i < end; ++i) {
    const float life = node.lifeMin + (node.lifeMax - node.lifeMin) * random.Unit();
    float v[5][3];  // position, velocity, acceleration, rotation, spin
    const RandomVector* drawn[5] = {&node.position, &node.velocity, &node.acceleration, &node.rotation, &node.spin};
    for (int q = 0; q < 5; ++q)
      for (int k = 0; k < 3; ++k) v[q][k] = DrawValue(*drawn[q], k, random);
    for (int k = 0; k < 3; ++k) {
      c.pos[k][i] = v[0][k] + at[k];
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
    c.life[i] = life;
    c.frames[i] = 0;
    c.last[i] = internal::LastFrameOf(life);
    c.seq[i] = e.nextSeq++;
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
    if (node.spawnCount == kSpawnInfinite || SpawnedBy(node, e.rootFrames) < node.spawnCount) return false;
  }
  return true;
}

}  // namespace Effekseer
