// The manager's table of played effects: creation, handles and their operations,
// and the frame's two calls, which go through the played effects in handle order
// (Update: stepping.cpp, Draw: draw_walk.cpp). Every instance of every played
// effect lives in one particle arena sized at Create (core/particles.h); nothing
// is allocated after Create. Semantics: docs/effect-runtime.md.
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

#include "core/features.h"
#include "core/journal.h"
#include "core/manager_impl.h"

namespace Effekseer {

using internal::kNone;
using internal::Played;

Played* Manager::Impl::Find(Handle handle) {
  std::int32_t at = FindActive(handle);
  return at < 0 ? nullptr : &played[active[at]];
}

std::int32_t Manager::Impl::FindActive(Handle handle) const {
  auto it = std::lower_bound(active.begin(), active.end(), handle,
                             [this](std::int32_t slot, Handle h) { return played[slot].handle < h; });
  if (it == active.end() || played[*it].handle != handle) return -1;
  return static_cast<std::int32_t>(it - active.begin());
}

void Manager::Impl::JournalCapped(const void* manager, const Played& e) const {
  if (e.skipped > 0.0)
    internal::Record(internal::MakeRecord(Effekseer::JournalEvent::kManagerCapped, manager, false, "", e.handle, 0,
                                          instanceMax, e.made, e.skipped));
}

void Manager::Impl::Remove(const void* manager, std::int32_t slot) {
  Played& e = played[slot];
  JournalCapped(manager, e);
  for (std::int32_t s = e.segments; s != kNone;) {
    const std::int32_t next = arena[s].nextInEffect;
    arena.FreeSegment(s);
    s = next;
  }
  e.segments = kNone;
  FreeWorld(e);
  live -= e.live;
  e.live = 0;
  e.effect.Reset();
  e.data = nullptr;
  e.handle = kInvalidHandle;
  e.nextFree = freePlayed;
  freePlayed = slot;
}

NodeRenderer* Manager::Impl::RendererFor(RenderKind kind) const {
  switch (kind) {
    case RenderKind::Sprite: return sprite.Get();
    case RenderKind::Ribbon: return ribbon.Get();
    case RenderKind::Ring: return ring.Get();
    case RenderKind::Track: return track.Get();
    case RenderKind::Model: return model.Get();
    default: return nullptr;
  }
}

Manager::Manager() : impl_(new (std::nothrow) Impl) {}

Manager::~Manager() {
  if (impl_ && impl_->created) {
    for (int32_t slot : impl_->active) impl_->JournalCapped(this, impl_->played[slot]);
    internal::Record(internal::MakeRecord(Effekseer::JournalEvent::kManagerDestroy, this));
  }
  delete impl_;
}

ManagerRef Manager::Create(int32_t instanceMax, bool /*autoFlip: no threads, nothing to flip*/) {
  if (internal::ProbeFails("Manager::Create")) return nullptr;
  if (instanceMax < 0) instanceMax = 0;
  // Per instance: its share of the particle arena, one played effect, one playing
  // slot, one place among a step's deaths and one among its hits.
  const std::size_t bytesPerInstance = internal::ParticleArena::BytesPerInstance() + sizeof(Played) +
                                       sizeof(std::int32_t) + sizeof(std::uint64_t) + sizeof(internal::Hit);
  constexpr std::size_t kMaxStorage = static_cast<std::size_t>(PTRDIFF_MAX);
  if (static_cast<std::size_t>(instanceMax) > kMaxStorage / bytesPerInstance) {
    internal::Record(
        internal::MakeRecord(Effekseer::JournalEvent::kManagerCreate, nullptr, true, "too large", -1, 0, instanceMax));
    return nullptr;
  }
  Manager* raw = new (std::nothrow) Manager;
  if (!raw || !raw->impl_) {
    if (raw) raw->Release();
    internal::Record(internal::MakeRecord(Effekseer::JournalEvent::kManagerCreate, nullptr, true, "out of memory", -1,
                                          0, instanceMax));
    return nullptr;
  }
  ManagerRef manager(raw);
  Impl& m = *manager->impl_;
  try {
    m.arena.Allocate(instanceMax);
    m.played.resize(instanceMax);
    m.active.reserve(instanceMax);
    m.dying.resize(instanceMax);
    m.hits.resize(instanceMax);
    m.batchRows.resize(12 * static_cast<std::size_t>(kMaxBatchInstances));
    m.batchColors.resize(kMaxBatchInstances);
    m.batchFrames.resize(kMaxBatchInstances);
    m.tintedColors.resize(internal::kTableEntries);
    m.worldPlays.resize(static_cast<std::size_t>(std::min(instanceMax, internal::kMaxWorldPlays)));
    m.epochs.resize(static_cast<std::size_t>(std::min(instanceMax, internal::kMaxEpochs)));
  } catch (...) {  // bad_alloc, or a length the library refuses
    manager.Reset();
    internal::Record(internal::MakeRecord(Effekseer::JournalEvent::kManagerCreate, nullptr, true, "out of memory", -1,
                                          0, instanceMax));
    return nullptr;
  }
  m.instanceMax = instanceMax;
  for (int32_t i = instanceMax - 1; i >= 0; --i) {
    m.played[i].nextFree = m.freePlayed;
    m.freePlayed = i;
  }
  for (auto i = static_cast<int32_t>(m.worldPlays.size()) - 1; i >= 0; --i) {
    m.worldPlays[static_cast<std::size_t>(i)].nextFree = m.freeWorldPlay;
    m.freeWorldPlay = i;
  }
  for (auto i = static_cast<int32_t>(m.epochs.size()) - 1; i >= 0; --i) {
    m.epochs[static_cast<std::size_t>(i)].next = m.freeEpoch;
    m.freeEpoch = i;
  }
  m.created = true;
  internal::Record(internal::MakeRecord(Effekseer::JournalEvent::kManagerCreate, raw, false, "", -1, 0, instanceMax));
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
    if (!e.paused && frames > 0.0 && std::isfinite(frames)) {
      double cap = static_cast<double>(e.framesPerUpdate);
      if (e.prewarm > 0) {
        // The prewarm first, where the effect stands now, within the Update's cap;
        // what the cap leaves waits for the next Updates.
        const double warm = std::min(static_cast<double>(e.prewarm), cap);
        m.advanceTotal = 0.0;
        m.Advance(e, warm);
        e.prewarm = static_cast<std::uint16_t>(e.prewarm - static_cast<std::uint16_t>(warm));
        cap -= warm;
      }
      m.advanceTotal = std::min(frames, cap);
      m.advanceDone = 0.0;
      if (m.advanceTotal > 0.0) m.Advance(e, m.advanceTotal);
    }
    m.EndWorldUpdate(e);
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
    internal::Record(internal::MakeRecord(Effekseer::JournalEvent::kManagerPlay, this, true, "no effect"));
    return kInvalidHandle;
  }
  // The root counts as an instance.
  if (m.freePlayed == kNone || m.live >= m.instanceMax ||
      (effect->GetData().world && (m.freeWorldPlay == kNone || m.freeEpoch == kNone))) {
    internal::Record(
        internal::MakeRecord(Effekseer::JournalEvent::kManagerPlay, this, true, "full", -1, m.live, m.instanceMax));
    return kInvalidHandle;
  }
  if (m.nextHandle == INT32_MAX) {
    internal::Record(internal::MakeRecord(Effekseer::JournalEvent::kManagerPlay, this, true, "handles used up"));
    return kInvalidHandle;
  }
  int32_t slot = m.freePlayed;
  Played& e = m.played[slot];
  m.freePlayed = e.nextFree;
  // A reused slot starts from Played's defaults, so nothing of its last effect stays
  // (a field added to Played is reset with the others).
  e = Played{};
  e.handle = m.nextHandle++;
  e.effect = effect;
  e.data = &effect->GetData();
  e.framesPerUpdate = static_cast<float>(internal::FramesPerUpdate(*e.data));
  e.prewarm = e.data->prewarm;
  e.location = Vector3D(x, y, z);
  e.random.Seed(static_cast<std::uint64_t>(e.handle));
  if (e.data->world) m.TakeWorld(e);
  e.live = 1;
  ++m.live;
  m.active.push_back(slot);  // within the capacity reserved at Create
  internal::Record(internal::MakeRecord(Effekseer::JournalEvent::kManagerPlay, this, false, "", e.handle));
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

void Manager::Draw(const DrawParameter& /*parameter: one camera, no culling masks*/) {
  Impl& m = *impl_;
  for (int32_t slot : m.active) {
    const Played& e = m.played[slot];
    if (e.shown) m.DrawEffect(e);
  }
}

}  // namespace Effekseer
