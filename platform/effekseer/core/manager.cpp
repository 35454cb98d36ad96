// The manager: every live instance (each played effect's root and each emitted
// particle) sits in one pool sized at creation, linked per played effect in spawn
// order; played effects sit in a second pool of the same size. Nothing is
// allocated after Create. Semantics: docs/effect-runtime.md.
//
// Time: each effect has its own clock. Births, deaths and the finished check
// happen only at its whole frames; motion, ages, colours and scales go on between
// them. Update advances the clock in steps that end at its next whole frame (or
// earlier, for the remainder), so the state at a given clock time does not depend
// on how the time was cut into Updates and speeds.
#include <algorithm>
#include <climits>
#include <cmath>
#include <new>

#include "Effekseer.h"
#include "core/effect_format.h"
#include "core/journal.h"
#include "core/rotation.h"

namespace Effekseer {
namespace {

constexpr int32_t kNone = -1;
constexpr int32_t kRootNode = -1;

// xorshift64* seeded through splitmix64: cheap, and the same on every platform.
struct Random {
  std::uint64_t state = 1;
  void Seed(std::uint64_t seed) {
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    state = (z ^ (z >> 31)) | 1;
  }
  std::uint32_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<std::uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
  }
  float Unit() { return static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f); }  // [0, 1)
  float Signed() { return Unit() * 2.0f - 1.0f; }                                  // [-1, 1)
};

// Frames advanced by one Update at most: speeds come from float bit patterns of
// any size, and a huge one must not hold the host in one Update.
constexpr double kMaxFramesPerUpdate = 1000.0;
// A whole frame costs each instance one step plus one spawn check per child of its
// node (up to 255 of them), so an effect with wide nodes gets fewer frames: one
// Update does at most this many of those per instance.
constexpr double kMaxChecksPerUpdate = 4000.0;

struct Instance {
  int32_t next = kNone, prev = kNone;
  int32_t node = kRootNode;
  float life = 0.0f;
  std::int64_t frames = 0;     // whole frames of the effect's clock lived; age = frames + the effect's frac
  std::int64_t lastFrame = 0;  // it dies when frames reaches this: the first whole frame at or past life
  // vel is the velocity at the instance's current time on its path (see Move).
  float pos[3], vel[3], acc[3], rot[3], spin[3];
};

struct Played {
  Handle handle = kInvalidHandle;
  EffectRef effect;
  const EffectData* data = nullptr;
  Vector3D location, rotation, scale{1.0f, 1.0f, 1.0f};
  float speed = 1.0f;
  double framesPerUpdate = kMaxFramesPerUpdate;  // FramesPerUpdate of its tree
  double frac = 0.0;                             // the effect's clock past its last whole frame, in [0, 1)
  bool paused = false, shown = true, finished = false;
  Random random;
  int32_t root = kNone, head = kNone, tail = kNone, live = 0;
  int32_t nextFree = kNone;
  // Spawns made, and spawns skipped for want of room: journaled when it leaves, so a
  // host can tell an effect that its Max Sprite Number cut short.
  std::int64_t made = 0, skipped = 0;
};

// Spawns planned by the time `age` (from the parent's birth): spawn k happens at
// delay + k x interval, once the age has passed it.
// Frames one Update may advance an effect of this tree (see kMaxChecksPerUpdate).
double FramesPerUpdate(const EffectData& data) {
  std::size_t most = data.rootChildren.size();
  for (const NodeData& node : data.nodes) most = std::max(most, node.children.size());
  double frames = std::floor(kMaxChecksPerUpdate / static_cast<double>(1 + most));
  return std::max(1.0, std::min(kMaxFramesPerUpdate, frames));
}

std::int64_t SpawnedBy(const NodeData& node, double age) {
  if (!(age > node.spawnDelay)) return 0;
  if (node.spawnInterval <= 0.0f) return node.spawnCount;  // all at once; the reader forbids 0 with infinite
  double k = std::ceil((age - node.spawnDelay) / node.spawnInterval);
  if (node.spawnCount != kSpawnInfinite && k > node.spawnCount) return node.spawnCount;
  return static_cast<std::int64_t>(std::min(k, 1e15));
}

void SetRandom(float out[3], const RandomVector& v, Random& random) {
  out[0] = v.value.X + v.random.X * random.Signed();
  out[1] = v.value.Y + v.random.Y * random.Signed();
  out[2] = v.value.Z + v.random.Z * random.Signed();
}

// sin and cos together, without the C library's cost (which dominates drawing
// otherwise): reduction to a quarter turn, then Taylor terms good to about 3e-7.
void SinCos(float angle, float& sine, float& cosine) {
  if (angle == 0.0f) {
    sine = 0.0f;
    cosine = 1.0f;
    return;
  }
  if (!(std::fabs(angle) < 1.0e6f)) {
    sine = std::sin(angle);
    cosine = std::cos(angle);
    return;
  }
  double quarter = std::floor(angle * 0.63661977236758134 + 0.5);
  float r = static_cast<float>(angle - quarter * 1.5707963267948966);
  float r2 = r * r;
  float s = r + r * r2 * (-1.0f / 6 + r2 * (1.0f / 120 + r2 * (-1.0f / 5040)));
  float c = 1.0f + r2 * (-0.5f + r2 * (1.0f / 24 + r2 * (-1.0f / 720 + r2 * (1.0f / 40320))));
  switch (static_cast<long long>(quarter) & 3) {
    case 0:
      sine = s;
      cosine = c;
      break;
    case 1:
      sine = c;
      cosine = -s;
      break;
    case 2:
      sine = -s;
      cosine = -c;
      break;
    default:
      sine = -c;
      cosine = s;
      break;
  }
}

// The rotation about x, then y, then z, as Matrix44::RotationXYZ builds it.
void Rotation(const float angle[3], float m[3][3]) {
  float sx, cx, sy, cy, sz, cz;
  SinCos(angle[0], sx, cx);
  SinCos(angle[1], sy, cy);
  SinCos(angle[2], sz, cz);
  internal::ComposeRotationXYZ(sx, cx, sy, cy, sz, cz, m);
}

// a to b by t256 / 256, rounded; integer steps (float to int is slow on x87).
std::uint8_t Mix(std::uint8_t a, std::uint8_t b, int t256) {
  return static_cast<std::uint8_t>(a + (((b - a) * t256 + 128) >> 8));
}

}  // namespace

struct Manager::Impl {
  bool created = false;  // journaled as created: a failed Create leaves no Destroy line
  int32_t instanceMax = 0;
  std::vector<Instance> instances;
  int32_t freeInstance = kNone;
  int32_t live = 0;
  std::vector<Played> played;
  int32_t freePlayed = kNone;
  std::vector<int32_t> active;     // played slots in handle order (handles only grow)
  std::vector<int32_t> drawOrder;  // Draw's scratch: one effect's instances grouped by node
  Handle nextHandle = 0;
  CoordinateSystem coordinateSystem = CoordinateSystem::RH;
  SpriteRendererRef sprite;
  RibbonRendererRef ribbon;
  RingRendererRef ring;
  TrackRendererRef track;
  ModelRendererRef model;

  Played* Find(Handle handle) {
    int32_t at = FindActive(handle);
    return at < 0 ? nullptr : &played[active[at]];
  }
  int32_t FindActive(Handle handle) const {
    auto it = std::lower_bound(active.begin(), active.end(), handle,
                               [this](int32_t slot, Handle h) { return played[slot].handle < h; });
    if (it == active.end() || played[*it].handle != handle) return -1;
    return static_cast<int32_t>(it - active.begin());
  }

  int32_t Take(Played& e) {
    int32_t i = freeInstance;
    if (i == kNone) return kNone;
    Instance& in = instances[i];
    freeInstance = in.next;
    in.next = kNone;
    in.prev = e.tail;
    if (e.tail != kNone)
      instances[e.tail].next = i;
    else
      e.head = i;
    e.tail = i;
    ++e.live;
    ++live;
    return i;
  }
  void Give(Played& e, int32_t i) {
    Instance& in = instances[i];
    if (in.prev != kNone)
      instances[in.prev].next = in.next;
    else
      e.head = in.next;
    if (in.next != kNone)
      instances[in.next].prev = in.prev;
    else
      e.tail = in.prev;
    in.next = freeInstance;
    freeInstance = i;
    --e.live;
    --live;
  }

  void Spawn(Played& e, int32_t nodeIndex, const float at[3]) {
    int32_t i = Take(e);
    if (i == kNone) return;
    const NodeData& node = e.data->nodes[nodeIndex];
    Instance& in = instances[i];
    in.node = nodeIndex;
    in.frames = 0;
    in.life = node.lifeMin + (node.lifeMax - node.lifeMin) * e.random.Unit();
    in.lastFrame = static_cast<std::int64_t>(std::ceil(std::min(static_cast<double>(in.life), 1e18)));
    SetRandom(in.pos, node.position, e.random);
    for (int k = 0; k < 3; ++k) in.pos[k] += at[k];
    SetRandom(in.vel, node.velocity, e.random);
    SetRandom(in.acc, node.acceleration, e.random);
    SetRandom(in.rot, node.rotation, e.random);
    SetRandom(in.spin, node.spin, e.random);
    // The path through the positions that whole-frame steps (velocity += acceleration,
    // then position += velocity) reach: p(t) = p0 + (v0 + a / 2) t + a t^2 / 2.
    for (int k = 0; k < 3; ++k) in.vel[k] += 0.5f * in.acc[k];
  }

  // Moves one instance dt frames along its path (half = dt^2 / 2); exact for any
  // cut of the time.
  static void Move(Instance& in, bool rotates, float dt, float half) {
    in.pos[0] += in.vel[0] * dt + in.acc[0] * half;
    in.pos[1] += in.vel[1] * dt + in.acc[1] * half;
    in.pos[2] += in.vel[2] * dt + in.acc[2] * half;
    in.vel[0] += in.acc[0] * dt;
    in.vel[1] += in.acc[1] * dt;
    in.vel[2] += in.acc[2] * dt;
    if (rotates) {
      in.rot[0] += in.spin[0] * dt;
      in.rot[1] += in.spin[1] * dt;
      in.rot[2] += in.spin[2] * dt;
    }
  }

  // The spawns of instance i due in its ages [before, until).
  void SpawnChildren(Played& e, int32_t i, const std::vector<int32_t>& children, double before, double until) {
    for (int32_t child : children) {
      const NodeData& node = e.data->nodes[child];
      std::int64_t due = SpawnedBy(node, until) - SpawnedBy(node, before);
      // Spawns that find no room are skipped, not postponed.
      std::int64_t room = instanceMax - live;
      std::int64_t spawned = std::min(due, room);
      e.made += spawned;
      e.skipped += due - spawned;
      for (std::int64_t k = spawned; k > 0; --k) Spawn(e, child, instances[i].pos);
    }
  }

  // One step of dt frames. When it reaches a whole frame of the effect's clock, the
  // spawns due in the frame just ended are born (at age 0, moving from the next
  // step), and instances whose age reaches their lifetime die.
  void Step(Played& e, float dt, bool wholeFrame) {
    const EffectData& data = *e.data;
    const float half = 0.5f * dt * dt;
    int32_t stop = e.tail;  // instances born in this step start moving in the next one
    for (int32_t i = e.head; i != kNone;) {
      Instance& in = instances[i];
      int32_t next = in.next;
      bool last = i == stop;
      if (in.node != kRootNode) {
        const NodeData& node = data.nodes[in.node];
        Move(in, node.rotates, dt, half);
        if (wholeFrame) {
          std::int64_t frames = ++in.frames;
          bool dies = frames >= in.lastFrame;
          if (!node.children.empty())
            SpawnChildren(e, i, node.children, static_cast<double>(frames - 1),
                          dies ? in.life : static_cast<double>(frames));
          if (dies) Give(e, i);
        }
      } else if (wholeFrame) {
        std::int64_t frames = ++in.frames;
        SpawnChildren(e, i, data.rootChildren, static_cast<double>(frames - 1), static_cast<double>(frames));
      }
      if (last) break;
      i = next;
    }
    if (wholeFrame && e.live == 1 && RootDone(e)) e.finished = true;
  }

  // Advances the effect's clock by `frames`: whole-frame steps, then the remainder.
  void Advance(Played& e, double frames) {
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

  bool RootDone(const Played& e) const {
    double age = static_cast<double>(instances[e.root].frames);
    for (int32_t child : e.data->rootChildren) {
      const NodeData& node = e.data->nodes[child];
      if (node.spawnCount == kSpawnInfinite || SpawnedBy(node, age) < node.spawnCount) return false;
    }
    return true;
  }

  // "Manager::Capped" for an effect that leaves having skipped spawns.
  void JournalCapped(const void* manager, const Played& e) const {
    if (e.skipped > 0)
      internal::Journal("Manager::Capped @%08lx handle=%d made=%lld skipped=%lld max=%d", internal::Id(manager),
                        e.handle, static_cast<long long>(e.made), static_cast<long long>(e.skipped), instanceMax);
  }

  void Remove(const void* manager, int32_t slot) {
    Played& e = played[slot];
    JournalCapped(manager, e);
    while (e.head != kNone) Give(e, e.head);
    e.effect.Reset();
    e.data = nullptr;
    e.handle = kInvalidHandle;
    e.nextFree = freePlayed;
    freePlayed = slot;
  }

  NodeRenderer* RendererFor(RenderKind kind) const {
    switch (kind) {
      case RenderKind::Sprite: return sprite.Get();
      case RenderKind::Ribbon: return ribbon.Get();
      case RenderKind::Ring: return ring.Get();
      case RenderKind::Track: return track.Get();
      case RenderKind::Model: return model.Get();
      default: return nullptr;
    }
  }

  void DrawEffect(const Played& e);
};

Manager::Manager() : impl_(new (std::nothrow) Impl) {}

Manager::~Manager() {
  if (impl_ && impl_->created) {
    for (int32_t slot : impl_->active) impl_->JournalCapped(this, impl_->played[slot]);
    internal::Journal("Manager::Destroy @%08lx", internal::Id(this));
  }
  delete impl_;
}

ManagerRef Manager::Create(int32_t instanceMax, bool /*autoFlip: no threads, nothing to flip*/) {
  if (internal::ProbeFails("Manager::Create")) return nullptr;
  if (instanceMax < 0) instanceMax = 0;
  // Per instance: one in the instance pool, one played effect, one playing slot, one
  // place in Draw's order.
  constexpr std::size_t kBytesPerInstance = sizeof(Instance) + sizeof(Played) + 2 * sizeof(int32_t);
  constexpr std::size_t kMaxStorage = static_cast<std::size_t>(PTRDIFF_MAX);
  if (static_cast<std::size_t>(instanceMax) > kMaxStorage / kBytesPerInstance) {
    internal::Journal("Manager::Create failed reason=too large max=%d", instanceMax);
    return nullptr;
  }
  Manager* raw = new (std::nothrow) Manager;
  if (!raw || !raw->impl_) {
    if (raw) raw->Release();
    internal::Journal("Manager::Create failed reason=out of memory max=%d", instanceMax);
    return nullptr;
  }
  ManagerRef manager(raw);
  Impl& m = *manager->impl_;
  try {
    m.instances.resize(instanceMax);
    m.played.resize(instanceMax);
    m.active.reserve(instanceMax);
    m.drawOrder.resize(instanceMax);
  } catch (...) {  // bad_alloc, or a length the library refuses
    manager.Reset();
    internal::Journal("Manager::Create failed reason=out of memory max=%d", instanceMax);
    return nullptr;
  }
  m.instanceMax = instanceMax;
  for (int32_t i = instanceMax - 1; i >= 0; --i) {
    m.instances[i].next = m.freeInstance;
    m.freeInstance = i;
    m.played[i].nextFree = m.freePlayed;
    m.freePlayed = i;
  }
  m.created = true;
  internal::Journal("Manager::Create @%08lx max=%d", internal::Id(raw), instanceMax);
  return manager;
}

void Manager::SetSpriteRenderer(SpriteRendererRef renderer) { impl_->sprite = std::move(renderer); }
void Manager::SetRibbonRenderer(RibbonRendererRef renderer) { impl_->ribbon = std::move(renderer); }
void Manager::SetRingRenderer(RingRendererRef renderer) { impl_->ring = std::move(renderer); }
void Manager::SetTrackRenderer(TrackRendererRef renderer) { impl_->track = std::move(renderer); }
void Manager::SetModelRenderer(ModelRendererRef renderer) { impl_->model = std::move(renderer); }
void Manager::SetCoordinateSystem(CoordinateSystem system) { impl_->coordinateSystem = system; }

void Manager::Update(float deltaFrame) {
  Impl& m = *impl_;
  for (int32_t slot : m.active) {
    Played& e = m.played[slot];
    double frames = static_cast<double>(deltaFrame) * e.speed;
    if (e.paused || !(frames > 0.0) || !std::isfinite(frames)) continue;
    m.Advance(e, std::min(frames, e.framesPerUpdate));
  }
  // Finished effects leave; the rest keep their handle order.
  std::size_t kept = 0;
  for (std::size_t k = 0; k < m.active.size(); ++k) {
    int32_t slot = m.active[k];
    if (m.played[slot].finished)
      m.Remove(this, slot);
    else
      m.active[kept++] = slot;
  }
  m.active.resize(kept);
}

Handle Manager::Play(const EffectRef& effect, float x, float y, float z) {
  Impl& m = *impl_;
  if (!effect || effect->GetData().nodes.empty()) {
    internal::Journal("Manager::Play @%08lx failed reason=no effect", internal::Id(this));
    return kInvalidHandle;
  }
  if (m.freePlayed == kNone || m.freeInstance == kNone) {
    internal::Journal("Manager::Play @%08lx failed reason=full live=%d max=%d", internal::Id(this), m.live,
                      m.instanceMax);
    return kInvalidHandle;
  }
  if (m.nextHandle == INT32_MAX) {
    internal::Journal("Manager::Play @%08lx failed reason=handles used up", internal::Id(this));
    return kInvalidHandle;
  }
  int32_t slot = m.freePlayed;
  Played& e = m.played[slot];
  m.freePlayed = e.nextFree;
  e.handle = m.nextHandle++;
  e.effect = effect;
  e.data = &effect->GetData();
  e.framesPerUpdate = FramesPerUpdate(*e.data);
  e.location = Vector3D(x, y, z);
  e.rotation = Vector3D();
  e.scale = Vector3D(1.0f, 1.0f, 1.0f);
  e.speed = 1.0f;
  e.frac = 0.0;
  e.paused = false;
  e.shown = true;
  e.finished = false;
  e.random.Seed(static_cast<std::uint64_t>(e.handle));
  e.head = e.tail = kNone;
  e.live = 0;
  e.made = e.skipped = 0;
  e.root = m.Take(e);
  Instance& root = m.instances[e.root];
  root.node = kRootNode;
  root.frames = 0;
  root.life = 0.0f;
  for (int k = 0; k < 3; ++k) root.pos[k] = root.vel[k] = root.acc[k] = root.rot[k] = root.spin[k] = 0.0f;
  m.active.push_back(slot);  // within the capacity reserved at Create
  internal::Journal("Manager::Play @%08lx handle=%d", internal::Id(this), e.handle);
  return e.handle;
}

Handle Manager::Play(const EffectRef& effect, const Vector3D& p) { return Play(effect, p.X, p.Y, p.Z); }

void Manager::SetLocation(Handle handle, float x, float y, float z) {
  if (Played* e = impl_->Find(handle)) e->location = Vector3D(x, y, z);
}
void Manager::SetLocation(Handle handle, const Vector3D& p) { SetLocation(handle, p.X, p.Y, p.Z); }
void Manager::SetRotation(Handle handle, float x, float y, float z) {
  if (Played* e = impl_->Find(handle)) e->rotation = Vector3D(x, y, z);
}
void Manager::SetScale(Handle handle, float x, float y, float z) {
  if (Played* e = impl_->Find(handle)) e->scale = Vector3D(x, y, z);
}
void Manager::SetSpeed(Handle handle, float speed) {
  if (Played* e = impl_->Find(handle)) e->speed = speed;
}
void Manager::SetPaused(Handle handle, bool paused) {
  if (Played* e = impl_->Find(handle)) e->paused = paused;
}
void Manager::SetShown(Handle handle, bool shown) {
  if (Played* e = impl_->Find(handle)) e->shown = shown;
}
void Manager::StopEffect(Handle handle) {
  Impl& m = *impl_;
  int32_t at = m.FindActive(handle);
  if (at < 0) return;
  m.Remove(this, m.active[at]);
  m.active.erase(m.active.begin() + at);
}

int32_t Manager::GetRestInstancesCount() const { return impl_->instanceMax - impl_->live; }
bool Manager::Exists(Handle handle) const { return impl_->FindActive(handle) >= 0; }
int32_t Manager::GetInstanceCount(Handle handle) const {
  int32_t at = impl_->FindActive(handle);
  return at < 0 ? 0 : impl_->played[impl_->active[at]].live;
}
int32_t Manager::GetTotalInstanceCount() const { return impl_->live; }
int32_t Manager::GetInstanceMax() const { return impl_->instanceMax; }

void Manager::Impl::DrawEffect(const Played& e) {
  const EffectData& data = *e.data;
  const double frac = e.frac;
  // The effect's placement: scale, then rotation (x, y, z), then location.
  Matrix44 world, step;
  world.Scaling(e.scale.X, e.scale.Y, e.scale.Z);
  Matrix44::Mul(world, world, step.RotationXYZ(e.rotation.X, e.rotation.Y, e.rotation.Z));
  Matrix44::Mul(world, world, step.Translation(e.location.X, e.location.Y, e.location.Z));
  if (coordinateSystem == CoordinateSystem::LH) Matrix44::Mul(world, world, step.Scaling(1.0f, 1.0f, -1.0f));

  // The instances grouped by node, in spawn order within each, in one walk of the
  // list (a walk per node would cost nodes x instances).
  int32_t counts[kMaxNodes] = {};
  for (int32_t i = e.head; i != kNone; i = instances[i].next)
    if (instances[i].node != kRootNode) ++counts[instances[i].node];
  int32_t start[kMaxNodes + 1], fill[kMaxNodes];
  start[0] = 0;
  for (std::size_t n = 0; n < data.nodes.size(); ++n) start[n + 1] = start[n] + counts[n];
  for (std::size_t n = 0; n < data.nodes.size(); ++n) fill[n] = start[n];
  for (int32_t i = e.head; i != kNone; i = instances[i].next)
    if (instances[i].node != kRootNode) drawOrder[fill[instances[i].node]++] = i;

  for (std::size_t n = 0; n < data.nodes.size(); ++n) {
    const NodeData& node = data.nodes[n];
    NodeRenderer* renderer = RendererFor(node.kind);
    if (!renderer || counts[n] == 0 || (node.kind == RenderKind::Model && !node.model)) continue;
    NodeRenderParameter parameter;
    parameter.kind = node.kind;
    parameter.blend = node.blend;
    parameter.texture = node.texture.Get();
    parameter.model = node.model.Get();
    parameter.ringInnerRatio = node.ringInnerRatio;
    parameter.ringSegments = node.ringSegments;
    parameter.stripWidth = node.stripWidth;
    renderer->BeginRendering(parameter, counts[n]);
    NodeInstance out;
    for (int32_t k = start[n]; k < start[n + 1]; ++k) {
      const Instance& in = instances[drawOrder[k]];
      float age = static_cast<float>(static_cast<double>(in.frames) + frac);
      float t = in.life > 0.0f ? std::min(age / in.life, 1.0f) : 1.0f;
      float scale[3] = {node.scaleBirth.X + (node.scaleDeath.X - node.scaleBirth.X) * t,
                        node.scaleBirth.Y + (node.scaleDeath.Y - node.scaleBirth.Y) * t,
                        node.scaleBirth.Z + (node.scaleDeath.Z - node.scaleBirth.Z) * t};
      // local = scale x rotation (x, y, z), then moved to the instance's position.
      float local[3][3];
      if (node.rotates) {
        Rotation(in.rot, local);
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) local[r][c] *= scale[r];
      } else {
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) local[r][c] = r == c ? scale[r] : 0.0f;
      }
      // out = local x world; world is affine, so only its 3 x 3 part and row 3 count.
      float(&o)[4][4] = out.transform.Values;
      const float(&w)[4][4] = world.Values;
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) o[r][c] = local[r][0] * w[0][c] + local[r][1] * w[1][c] + local[r][2] * w[2][c];
        o[r][3] = 0.0f;
      }
      for (int c = 0; c < 3; ++c) o[3][c] = in.pos[0] * w[0][c] + in.pos[1] * w[1][c] + in.pos[2] * w[2][c] + w[3][c];
      o[3][3] = 1.0f;
      int t256 = static_cast<int>(t * 256.0f + 0.5f);
      out.color.R = Mix(node.colorBirth.R, node.colorDeath.R, t256);
      out.color.G = Mix(node.colorBirth.G, node.colorDeath.G, t256);
      out.color.B = Mix(node.colorBirth.B, node.colorDeath.B, t256);
      out.color.A = Mix(node.colorBirth.A, node.colorDeath.A, t256);
      renderer->Rendering(parameter, out);
    }
    renderer->EndRendering(parameter);
  }
}

void Manager::Draw(const DrawParameter& /*parameter: one camera, no culling masks*/) {
  Impl& m = *impl_;
  for (int32_t slot : m.active) {
    const Played& e = m.played[slot];
    if (e.shown) m.DrawEffect(e);
  }
}

}  // namespace Effekseer
