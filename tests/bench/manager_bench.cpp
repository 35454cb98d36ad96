// Benchmark of the effect runtime's core: nanoseconds per particle for
// Manager::Update and for Manager::Draw's own walk (every instance's transform and
// colour built and handed to a renderer that does nothing), and heap allocations per frame in
// steady state, at 500, 5,000 and 50,000 particles. Figures are medians over the
// frames of one run (the machine is shared); ratios come from the same run.
//
//   ./dev bench            (runs every benchmark of tests/bench)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "Effekseer.h"
#include "bench_support.h"
#include "effect_format.h"

namespace {

using namespace Effekseer;
using bench::Median;

constexpr int kLife = 60;  // frames each particle lives
constexpr int kWarmFrames = 2 * kLife;
constexpr int kMeasuredFrames = 240;

// The performance counter as an integer: no absolute time in floating point.
long long NowNs() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// An endless sprite emitter holding `particles` particles in steady state: one
// spawn every kLife / particles frames, each moving, falling and turning.
EffectRef SteadyEffect(const SettingRef& setting, int particles) {
  EffectData data;
  NodeData node;
  node.kind = RenderKind::Sprite;
  node.blend = AlphaBlend::Add;
  node.spawnCount = kSpawnInfinite;
  node.spawnInterval = static_cast<float>(kLife) / particles;
  node.lifeMin = node.lifeMax = kLife;
  node.position = {{0, 0, 0}, {4, 4, 0}};
  node.velocity = {{0, 0.05f, 0}, {0.2f, 0.2f, 0}};
  node.acceleration = {{0, -0.001f, 0}, {0, 0, 0}};
  node.spin = {{0, 0, 0.02f}, {0, 0, 0.02f}};
  node.scaleBirth = {1, 1, 1};
  node.scaleDeath = {0.2f, 0.2f, 0.2f};
  node.colorDeath.A = 0;
  data.nodes.push_back(node);
  std::vector<std::uint8_t> body = WriteEffectBody(data);
  return Effect::Create(setting, body.data(), static_cast<int32_t>(body.size()));
}

class NullRenderer : public SpriteRenderer {
 public:
  void BeginRendering(const NodeRenderParameter&, int32_t) override {}
  void Rendering(const NodeRenderParameter&, const NodeInstanceBatch& batch) override {
    sink_ = sink_ + batch.rows[3][0][batch.count - 1];
  }
  void EndRendering(const NodeRenderParameter&) override {}
  volatile float sink_ = 0;
};

struct Figures {
  int live = 0;
  double updateNs = 0, drawNs = 0;  // medians per particle
  double allocationsPerFrame = 0;
};

Figures Measure(int particles, int effects) {
  SettingRef setting = Setting::Create();
  EffectRef effect = SteadyEffect(setting, particles / effects);
  ManagerRef manager = Manager::Create(particles + effects + 16);
  manager->SetSpriteRenderer(SpriteRendererRef(new NullRenderer));
  for (int i = 0; i < effects; ++i) manager->Play(effect, static_cast<float>(i % 10), static_cast<float>(i / 10), 2500);
  for (int i = 0; i < kWarmFrames; ++i) {
    manager->Update();
    manager->Draw();
  }
  std::vector<double> update, draw;
  update.reserve(kMeasuredFrames);
  draw.reserve(kMeasuredFrames);
  long allocationsBefore = gAllocations;
  Figures f;
  for (int i = 0; i < kMeasuredFrames; ++i) {
    long long t0 = NowNs();
    manager->Update();
    long long t1 = NowNs();
    manager->Draw();
    long long t2 = NowNs();
    int live = manager->GetTotalInstanceCount() - effects;
    update.push_back(static_cast<double>(t1 - t0) / live);
    draw.push_back(static_cast<double>(t2 - t1) / live);
    f.live = live;
  }
  f.allocationsPerFrame = static_cast<double>(gAllocations - allocationsBefore) / kMeasuredFrames;
  f.updateNs = Median(update);
  f.drawNs = Median(draw);
  return f;
}

}  // namespace

int main() {
  struct Case {
    const char* name;
    int particles, effects;
  } cases[] = {
      {"500 in one effect", 500, 1},
      {"5,000 in one effect", 5000, 1},
      {"50,000 in one effect", 50000, 1},
      {"5,000 in 100 effects", 5000, 100},
  };
  std::printf("%-28s %10s %14s %14s %12s\n", "case", "particles", "Update ns/p", "Draw ns/p", "allocs/frame");
  std::vector<Figures> figures;
  for (const Case& c : cases) {
    Figures f = Measure(c.particles, c.effects);
    figures.push_back(f);
    std::printf("%-28s %10d %14.2f %14.2f %12.2f\n", c.name, f.live, f.updateNs, f.drawNs, f.allocationsPerFrame);
  }
  std::printf("ratio 50,000 / 500 per particle: Update %.2f, Draw %.2f\n", figures[2].updateNs / figures[0].updateNs,
              figures[2].drawNs / figures[0].drawNs);
  std::printf("(medians of %d frames after %d warm-up frames; Draw: the manager's walk building\n", kMeasuredFrames,
              kWarmFrames);
  std::printf(" every instance's transform and colour, handed to a renderer that does nothing)\n");
  bool allocated = false;
  for (const Figures& f : figures) allocated = allocated || f.allocationsPerFrame != 0.0;
  if (allocated) std::printf("steady-state frames allocated: instances must come from the manager's storage\n");
  return allocated ? 1 : 0;
}
