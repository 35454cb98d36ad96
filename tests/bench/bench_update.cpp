// The manager's own cost: Update per particle, Manager::Draw's walk (NodeInstances
// handed to a renderer that does nothing), heap allocations per frame in steady state.
#include "bench.h"

namespace {

using namespace Effekseer;

// Adding to a volatile makes every call leave a visible effect, so the compiler cannot discard the
// instance that the walk built; that one read and add is part of the Draw figure.
class NullRenderer : public SpriteRenderer {
 public:
  void BeginRendering(const NodeRenderParameter&, int32_t) override {}
  void Rendering(const NodeRenderParameter&, const NodeInstance& instance) override { sink_ += instance.transform.Values[3][0]; }
  void EndRendering(const NodeRenderParameter&) override {}
  volatile float sink_ = 0;
};

struct Figures {
  int live = 0;
  double updateNs = 0, drawNs = 0;  // medians per particle
  double allocationsPerFrame = 0;
};

constexpr int kWarmFrames = 2 * bench::kSteadyLife;
constexpr int kMeasuredFrames = 240;

// The division is whole: 5000 particles over 100 effects asks for 50 each, so particles should be
// a multiple of effects.
Figures Measure(int particles, int effects) {
  SettingRef setting = Setting::Create();
  EffectRef effect = bench::SteadyEffect(setting, particles / effects);
  // Room for the particles, one further instance per effect (taken off again when counting the
  // live ones) and 16 spare: 5000 in 100 effects gives 5116.
  ManagerRef manager = Manager::Create(particles + effects + 16);
  manager->SetSpriteRenderer(SpriteRendererRef(new NullRenderer));
  // Effects stand ten to a row, one unit apart: number 37 is played at x 7, y 3.
  for (int i = 0; i < effects; ++i) manager->Play(effect, static_cast<float>(i % 10), static_cast<float>(i / 10), 2500);
  for (int i = 0; i < kWarmFrames; ++i) {
    manager->Update();
    manager->Draw();
  }
  std::vector<double> update, draw;
  // Reserved before the allocation count is read, so that push_back inside the measured loop never
  // grows a vector and adds to the figure.
  update.reserve(kMeasuredFrames);
  draw.reserve(kMeasuredFrames);
  std::int64_t allocationsBefore = bench::AllocationCount();
  Figures f;
  for (int i = 0; i < kMeasuredFrames; ++i) {
    double t0 = bench::NowNs();
    manager->Update();
    double t1 = bench::NowNs();
    manager->Draw();
    double t2 = bench::NowNs();
    int live = manager->GetTotalInstanceCount() - effects;
    update.push_back((t1 - t0) / live);
    draw.push_back((t2 - t1) / live);
    f.live = live;
  }
  // Taken before the medians, so nothing Median allocates is counted.
  f.allocationsPerFrame = static_cast<double>(bench::AllocationCount() - allocationsBefore) / kMeasuredFrames;
  f.updateNs = bench::Median(update);
  f.drawNs = bench::Median(draw);
  return f;
}

}  // namespace

LUMENFALL_BENCH(manager_update) {
  report.Line("%-28s %10s %14s %14s %12s", "case", "particles", "Update ns/p", "Draw ns/p", "allocs/frame");
  struct Case {
    const char* name;
    int particles, effects;
  } cases[] = {
      {"500 in one effect", 500, 1},
      {"5,000 in one effect", 5000, 1},
      {"50,000 in one effect", 50000, 1},
      {"5,000 in 100 effects", 5000, 100},
  };
  std::vector<Figures> figures;
  for (const Case& c : cases) {
    Figures f = Measure(c.particles, c.effects);
    figures.push_back(f);
    report.Line("%-28s %10d %14.2f %14.2f %12.2f", c.name, f.live, f.updateNs, f.drawNs, f.allocationsPerFrame);
  }
  // Indices 2 and 0 rely on the order of cases: 50,000 third, 500 first.
  report.Line("ratio 50,000 / 500 per particle: Update %.2f, Draw %.2f", figures[2].updateNs / figures[0].updateNs,
              figures[2].drawNs / figures[0].drawNs);
  report.Line("(medians of %d frames after %d warm-up frames; Draw: the manager's walk building", kMeasuredFrames, kWarmFrames);
  report.Line(" each NodeInstance, handed to a renderer that does nothing)");
}
