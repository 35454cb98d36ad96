// The sample effects as the build compiles them (bin/examples/effects): each loads
// with its textures and models and plays what its source describes.
#include <cmath>

#include "effects_support.h"

namespace effects_test {
namespace {

struct Sample {
  const char* file;
  bool endless;
  std::vector<RenderKind> kinds;  // drawn at some frame
};

const Sample kSamples[] = {
    {"sparks.efk", false, {RenderKind::Sprite}},
    {"fire.efkefc", true, {RenderKind::Sprite}},
    {"shockwave.efk", false, {RenderKind::Ring, RenderKind::Sprite}},
    {"trail.efkefc", false, {RenderKind::Sprite, RenderKind::Ribbon, RenderKind::Track}},
    {"crystal.efkefc", false, {RenderKind::Model, RenderKind::Sprite}},
    {"gradient.efk", false, {RenderKind::Sprite}},
    {"curves.efkefc", false, {RenderKind::Sprite}},
    {"shapes.efk", false, {RenderKind::Sprite}},
    {"cone.efkefc", false, {RenderKind::Sprite}},
    {"damping.efk", false, {RenderKind::Sprite}},
    {"flipbook.efkefc", false, {RenderKind::Sprite}},
    {"streaks.efk", false, {RenderKind::Sprite}},
    {"forces.efk", false, {RenderKind::Sprite}},
};

TEST(SampleEffects, EachLoadsWithItsResourcesAndPlays) {
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.file);
    SettingRef setting = Setting::Create();
    RecordingTextureLoader* textures = new RecordingTextureLoader;
    RecordingModelLoader* models = new RecordingModelLoader;
    setting->SetTextureLoader(TextureLoaderRef(textures));
    setting->SetModelLoader(ModelLoaderRef(models));
    std::u16string path = U16(std::string("examples/effects/") + sample.file);
    EffectRef effect = Effect::Create(setting, path.c_str());
    ASSERT_TRUE(effect);
    EXPECT_FALSE(textures->requests.empty());
    for (const std::u16string& request : textures->requests)
      EXPECT_EQ(request.rfind(u"examples/effects/textures/", 0), 0u);

    ManagerRef manager = Manager::Create(2000);
    std::vector<DrawCall> log;
    WireRecorders(manager, &log);
    Handle h = manager->Play(effect, 0, 0, 2500);
    std::vector<RenderKind> seen;
    int frames = 0;
    for (; frames < 400 && manager->Exists(h); ++frames) {
      manager->Update();
      log.clear();
      manager->Draw();
      for (const DrawCall& c : log)
        if (c.call == DrawCall::Begin && std::find(seen.begin(), seen.end(), c.kind) == seen.end())
          seen.push_back(c.kind);
    }
    for (RenderKind kind : sample.kinds) EXPECT_NE(std::find(seen.begin(), seen.end(), kind), seen.end()) << int(kind);
    EXPECT_EQ(manager->Exists(h), sample.endless) << "after " << frames << " frames";
  }
}

// A ribbon's edge at each point is the point's own x axis x the strip width (a track
// turns its edges to the camera). Seen by the camera (along z), the ribbon is as
// wide as the part of that edge across the strip's direction there: it must not
// vanish where the strip runs along the edge.
TEST(SampleEffects, TheRibbonIsWideWhereverItGoes) {
  SettingRef setting = Setting::Create();
  EffectRef effect = Effect::Create(setting, u"examples/effects/trail.efkefc");
  ASSERT_TRUE(effect);
  ManagerRef manager = Manager::Create(2000);
  std::vector<DrawCall> log;
  manager->SetRibbonRenderer(RibbonRendererRef(new RecordingRenderer<RibbonRenderer>(&log)));
  Handle h = manager->Play(effect, 0, 0, 2500);
  float narrowest = 1e9f;
  int segments = 0;
  for (int frame = 0; frame < 400 && manager->Exists(h); ++frame) {
    manager->Update();
    log.clear();
    manager->Draw();
    const DrawCall* previous = nullptr;
    for (const DrawCall& c : log) {
      if (c.call != DrawCall::Render) {
        previous = nullptr;
        continue;
      }
      if (previous) {
        Vector3D a = Origin(previous->instance), b = Origin(c.instance);
        float dx = b.X - a.X, dy = b.Y - a.Y, length = std::sqrt(dx * dx + dy * dy);
        if (length > 1e-4f) {
          const float(&m)[4][4] = c.instance.transform.Values;
          // The width across the strip, in strip widths.
          narrowest = std::min(narrowest, std::fabs(m[0][0] * dy - m[0][1] * dx) / length);
          ++segments;
        }
      }
      previous = &c;
    }
  }
  EXPECT_GT(segments, 100);
  EXPECT_GT(narrowest, 0.4f) << "strip widths";
}

}  // namespace
}  // namespace effects_test
