// What the fuzz targets do with an accepted effect: play it in managers, update
// it at various speeds, draw it through node renderers that check what they are
// handed, and drop and reload its resources. A broken expectation aborts, which
// libFuzzer reports as a crash with the input that caused it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Effekseer.h"
#include "effect_format.h"

namespace fuzz {

using namespace Effekseer;

#define FUZZ_CHECK(condition)                                                                  \
  do {                                                                                         \
    if (!(condition)) {                                                                        \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                            \
    }                                                                                          \
  } while (0)

inline std::uint64_t Hash(const std::uint8_t* data, std::size_t size) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 0x100000001b3ull;
  return h;
}

// The journal runs printf on reasons built from file contents: route it somewhere
// that reads every line.
inline void Sink(const char* line) { FUZZ_CHECK(std::strlen(line) < 512); }

class DummyTexture : public Texture {
 public:
  DummyTexture() { width_ = height_ = 1; }
};
class DummyModel : public Model {
 public:
  DummyModel() {
    vertices_.resize(3);
    indices_ = {0, 1, 2};
  }
};

// Gives one dummy texture for every path, or nothing for paths that start with 'x'
// (so a missing resource refuses some effects, and reloads fail for them).
class DummyTextureLoader : public TextureLoader {
 public:
  TextureRef Load(const char16_t* path) override {
    FUZZ_CHECK(path != nullptr);
    const char16_t* name = path;
    for (const char16_t* p = path; *p; ++p)
      if (*p == u'/' || *p == u'\\') name = p + 1;
    if (*name == u'x') return nullptr;
    return MakeRefPtr<DummyTexture>();
  }
};
class DummyModelLoader : public ModelLoader {
 public:
  ModelRef Load(const char16_t* path) override {
    FUZZ_CHECK(path != nullptr);
    return MakeRefPtr<DummyModel>();
  }
};

// Whether every size, distance and time in the effect is moderate: then what the
// manager draws within the updates below must be finite. (Values near the float
// limits may overflow by plain arithmetic, and are only checked for crashes.)
inline bool Moderate(const EffectData& data) {
  constexpr float kLimit = 1000.0f;
  auto small = [](const Vector3D& v) {
    return std::fabs(v.X) <= kLimit && std::fabs(v.Y) <= kLimit && std::fabs(v.Z) <= kLimit;
  };
  for (const NodeData& n : data.nodes) {
    const RandomVector* vectors[5] = {&n.position, &n.velocity, &n.acceleration, &n.rotation, &n.spin};
    for (const RandomVector* v : vectors)
      if (!small(v->value) || !small(v->random)) return false;
    if (!small(n.scaleBirth) || !small(n.scaleDeath) || !(n.stripWidth <= kLimit)) return false;
    // The feature sections' sizes, distances and speeds too (a direction's vector
    // is only a direction: any magnitude is moderate).
    const auto curve = [](const Curve& c) {
      for (const CurveKey& key : c.keys)
        if (!(std::fabs(key.value) <= kLimit)) return false;
      return true;
    };
    if (n.Has(kFeatureScaleCurve) && !curve(n.scaleCurve)) return false;
    if (n.Has(kFeatureAlphaCurve) && !curve(n.alphaCurve)) return false;
    if (n.Has(kFeatureEmission) &&
        !(n.emission.radius <= kLimit && n.emission.thickness <= kLimit && small(n.emission.extents)))
      return false;
    if (n.Has(kFeatureDirection) && !(n.direction.speedMax <= kLimit)) return false;
  }
  return true;
}

class CheckingRenderer : public SpriteRenderer {
 public:
  RenderKind kind = RenderKind::None;
  bool moderate = true;
  bool inside = false;
  int32_t expected = 0, seen = 0;
  std::int64_t drawnThisFrame = 0;

  void BeginRendering(const NodeRenderParameter& p, int32_t count) override {
    FUZZ_CHECK(!inside);
    FUZZ_CHECK(count > 0);
    FUZZ_CHECK(p.kind == kind);
    FUZZ_CHECK(static_cast<int>(p.blend) <= static_cast<int>(AlphaBlend::Mul));
    FUZZ_CHECK(p.ringInnerRatio >= 0.0f && p.ringInnerRatio <= 1.0f);
    FUZZ_CHECK(p.ringSegments >= 3 && p.ringSegments <= 256);
    FUZZ_CHECK(p.stripWidth >= 0.0f);  // not NaN either
    if (p.kind == RenderKind::Model) FUZZ_CHECK(p.model != nullptr);
    if (p.texture) FUZZ_CHECK(p.texture->GetWidth() == 1);
    inside = true;
    expected = count;
    seen = 0;
  }
  void Rendering(const NodeRenderParameter& p, const NodeInstanceBatch& batch) override {
    FUZZ_CHECK(inside);
    FUZZ_CHECK(p.kind == kind);
    FUZZ_CHECK(batch.count > 0 && batch.count <= kMaxBatchInstances);
    FUZZ_CHECK(batch.colors != nullptr);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) FUZZ_CHECK(batch.rows[r][c] != nullptr);
    seen += batch.count;
    FUZZ_CHECK(seen <= expected);
    drawnThisFrame += batch.count;
    if (moderate) {
      for (int32_t k = 0; k < batch.count; ++k)
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 3; ++c) FUZZ_CHECK(std::isfinite(batch.rows[r][c][k]));
    }
    // An affine transform: the batch has no last column; as a matrix it is (0, 0, 0, 1).
    const NodeInstance last = batch.Instance(batch.count - 1);
    FUZZ_CHECK(last.transform.Values[0][3] == 0.0f && last.transform.Values[1][3] == 0.0f &&
               last.transform.Values[2][3] == 0.0f && last.transform.Values[3][3] == 1.0f);
  }
  void EndRendering(const NodeRenderParameter& p) override {
    FUZZ_CHECK(inside);
    FUZZ_CHECK(p.kind == kind);
    FUZZ_CHECK(seen == expected);
    inside = false;
  }
};

// One renderer object serves as all five kinds' renderer through thin wrappers.
template <class Base>
class Forward : public Base {
 public:
  explicit Forward(CheckingRenderer* target) : target_(target) {}
  void BeginRendering(const NodeRenderParameter& p, int32_t count) override { target_->BeginRendering(p, count); }
  void Rendering(const NodeRenderParameter& p, const NodeInstanceBatch& b) override { target_->Rendering(p, b); }
  void EndRendering(const NodeRenderParameter& p) override { target_->EndRendering(p); }

 private:
  CheckingRenderer* target_;
};

struct Renderers {
  RefPtr<CheckingRenderer> byKind[6];
  Renderers() {
    for (int k = 1; k <= 5; ++k) {
      byKind[k] = MakeRefPtr<CheckingRenderer>();
      byKind[k]->kind = static_cast<RenderKind>(k);
    }
  }
  void Attach(Manager& m) {
    m.SetSpriteRenderer(SpriteRendererRef(new Forward<SpriteRenderer>(byKind[1].Get())));
    m.SetRibbonRenderer(RibbonRendererRef(new Forward<RibbonRenderer>(byKind[2].Get())));
    m.SetRingRenderer(RingRendererRef(new Forward<RingRenderer>(byKind[3].Get())));
    m.SetTrackRenderer(TrackRendererRef(new Forward<TrackRenderer>(byKind[4].Get())));
    m.SetModelRenderer(ModelRendererRef(new Forward<ModelRenderer>(byKind[5].Get())));
  }
  void SetModerate(bool moderate) {
    for (int k = 1; k <= 5; ++k) byKind[k]->moderate = moderate;
  }
  // Draws and checks that no more instances were handed out than live.
  void Draw(Manager& m) {
    for (int k = 1; k <= 5; ++k) byKind[k]->drawnThisFrame = 0;
    m.Draw();
    std::int64_t drawn = 0;
    for (int k = 1; k <= 5; ++k) {
      FUZZ_CHECK(!byKind[k]->inside);
      drawn += byKind[k]->drawnThisFrame;
    }
    FUZZ_CHECK(drawn <= m.GetTotalInstanceCount());
  }
};

inline void CheckCounts(const Manager& m, const std::vector<Handle>& handles) {
  FUZZ_CHECK(m.GetTotalInstanceCount() >= 0 && m.GetTotalInstanceCount() <= m.GetInstanceMax());
  FUZZ_CHECK(m.GetRestInstancesCount() == m.GetInstanceMax() - m.GetTotalInstanceCount());
  std::int64_t sum = 0;
  for (Handle h : handles) {
    int32_t n = m.GetInstanceCount(h);
    FUZZ_CHECK(n >= 0);
    FUZZ_CHECK((n > 0) == m.Exists(h));
    sum += n;
  }
  FUZZ_CHECK(sum <= m.GetTotalInstanceCount());
}

// Plays an accepted effect: a roomy manager with a few plays at different speeds
// and placements, a tiny one that runs full, unload and reload in the middle.
inline void Play(const EffectRef& effect, const std::uint8_t* data, std::size_t size, std::uint64_t seed) {
  const bool moderate = Moderate(effect->GetData());
  static const float kSpeeds[] = {1.0f, 0.5f, 2.0f, 0.37f, 3.0f, 0.0f, -1.0f, 1e-7f};
  for (int32_t max : {2000, 5}) {
    ManagerRef manager = Manager::Create(max);
    FUZZ_CHECK(manager);
    Renderers renderers;
    renderers.SetModerate(moderate);
    renderers.Attach(*manager);
    if (seed & 1) manager->SetCoordinateSystem(CoordinateSystem::LH);
    std::vector<Handle> handles;
    for (int i = 0; i < 4; ++i) {
      Handle h = manager->Play(effect, 1.0f * i, -2.0f * i, 0.5f);
      if (h == kInvalidHandle) {
        FUZZ_CHECK(manager->GetRestInstancesCount() == 0);
        continue;
      }
      FUZZ_CHECK(manager->Exists(h));
      manager->SetSpeed(h, kSpeeds[(seed >> (4 * i)) % 8]);
      if (i == 1) manager->SetRotation(h, 0.3f, -1.2f, 2.0f);
      if (i == 2) manager->SetScale(h, 2.0f, 0.5f, -1.0f);
      handles.push_back(h);
    }
    CheckCounts(*manager, handles);
    for (int frame = 0; frame < 60; ++frame) {
      float delta = frame % 7 == 3 ? 0.25f : frame % 11 == 5 ? 2.5f : 1.0f;
      manager->Update(delta);
      CheckCounts(*manager, handles);
      if (frame % 3 == 0) renderers.Draw(*manager);
      if (frame == 20) {
        effect->UnloadResources();
        renderers.Draw(*manager);
        if (seed & 2)
          effect->ReloadResources(data, static_cast<int32_t>(size));
        else
          effect->ReloadResources();
      }
      if (frame == 30 && !handles.empty()) manager->SetPaused(handles[0], true);
      if (frame == 40 && !handles.empty()) {
        manager->SetPaused(handles[0], false);
        manager->SetShown(handles.back(), false);
      }
      if (frame == 45 && handles.size() > 1) {
        manager->StopEffect(handles[1]);
        FUZZ_CHECK(!manager->Exists(handles[1]));
      }
      if (frame == 50 && max < 10) {
        Handle h = manager->Play(effect, 0.0f, 0.0f, 0.0f);
        if (h != kInvalidHandle) handles.push_back(h);
      }
    }
    // The per-Update cap bounds a huge speed; the result must still be sane.
    if (!handles.empty()) manager->SetSpeed(handles.back(), 1e30f);
    manager->Update(1.0f);
    CheckCounts(*manager, handles);
    renderers.SetModerate(false);
    renderers.Draw(*manager);
    for (Handle h : handles) manager->StopEffect(h);
    FUZZ_CHECK(manager->GetTotalInstanceCount() == 0);
  }
}

inline void Setup() {
  static bool done = false;
  if (done) return;
  SetJournalSink(&Sink);
  done = true;
}

// Creates the effect from the bytes under a setting chosen by the seed and plays
// it when accepted. Returns whether the reader accepted the bytes (a loader may
// still refuse a missing resource).
inline bool CreateAndPlay(const std::uint8_t* data, std::size_t size) {
  Setup();
  std::uint64_t seed = Hash(data, size);
  SettingRef setting = Setting::Create();
  FUZZ_CHECK(setting);
  if (seed & 4) setting->SetTextureLoader(MakeRefPtr<DummyTextureLoader>());
  if (seed & 8) setting->SetModelLoader(MakeRefPtr<DummyModelLoader>());
  static const float kMagnifications[] = {1.0f, 1.0f, 0.5f, 3.0f};
  float magnification = kMagnifications[(seed >> 8) & 3];
  EffectRef effect =
      Effect::Create(setting, data, static_cast<int32_t>(size), magnification, (seed & 16) ? u"fx/" : nullptr);

  // The reader's own answer must agree with Create's when no loader can refuse.
  EffectData parsed;
  std::string error;
  bool read = ReadEffect(data, size, parsed, error);
  FUZZ_CHECK(read == error.empty());
  if (!read) FUZZ_CHECK(parsed.nodes.empty());
  if (!(seed & 12)) FUZZ_CHECK(read == static_cast<bool>(effect));
  if (effect) FUZZ_CHECK(read);
  if (!effect) return read;

  // What was read writes back to a body of the same size (only the reserved bytes
  // may differ), which reads back to itself.
  std::vector<std::uint8_t> again = WriteEffectBody(parsed, parsed.version);
  if (std::memcmp(data, "SKFE", 4) == 0) FUZZ_CHECK(again.size() == size);
  EffectData reread;
  FUZZ_CHECK(ReadEffect(again.data(), again.size(), reread, error));
  FUZZ_CHECK(WriteEffectBody(reread, reread.version) == again);
  Play(effect, data, size, seed);
  return true;
}

}  // namespace fuzz
