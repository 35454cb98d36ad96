// Benchmark of the whole particle pipeline, the figures the runtime is held to:
// per particle per frame at 500, 5,000 and 50,000 particles, Manager::Update, the
// Draw walk (what the manager hands a node renderer that does nothing), vertex
// building (the sprite renderer turning what the walk handed it into vertices)
// and their total, with constant lifetimes and with lifetimes drawn from a range
// (the pool scatters); a memcpy of the same vertex bytes as the bandwidth
// reference; the fixed cost of an object per frame with nothing playing and with
// one sprite; draw calls and heap allocations per frame; a node using every
// feature (gradient, scale and alpha curves, emission sphere, direction cone,
// damping, flipbook with a random start, alignment to velocity) at 5,000 against
// the plain node. Ends with one "goal NAME VALUE UNIT target OP LIMIT" line per
// goal.
//
// The machine is shared: every case runs in blocks of frames taken in turn, so
// that a busy moment falls on all of them alike; figures are medians.
//
//   ./dev bench            (runs every benchmark of tests/bench)
#include <d3d9.h>
#include <windows.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "EffekseerRendererDX9.h"
#include "bench_support.h"
#include "dx9/renderer_dx9.h"
#include "effect_format.h"
#include "every_sprite.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

using namespace Effekseer;

using namespace bench;
constexpr int kLife = 60;                     // frames, constant lifetimes
constexpr int kLifeMin = 20, kLifeMax = 100;  // scattered lifetimes (the same mean)
constexpr int kWarmFrames = 2 * kLifeMax;
constexpr int kRounds = 24;                // blocks per case, taken in turn
constexpr int kBlock = 9;                  // frames per block; the first of each is not kept
constexpr int32_t kDefaultSquares = 5000;  // the extension's default Max Sprite Number
constexpr int kVertexBytes = 4 * 24;       // one sprite: four vertices of position, colour, uv

// ---------------------------------------------------------------------------
// What the manager hands a sprite node renderer: dropped (the walk alone) or
// kept, to be fed to the real sprite renderer on its own (vertex building alone).

class NullRenderer : public SpriteRenderer {
 public:
  void BeginRendering(const NodeRenderParameter&, int32_t) override {}
  void Rendering(const NodeRenderParameter&, const NodeInstanceBatch& batch) override {
    sink_ = sink_ + batch.rows[3][0][batch.count - 1];
  }
  void EndRendering(const NodeRenderParameter&) override {}
  volatile float sink_ = 0;
};

class CaptureRenderer : public SpriteRenderer {
 public:
  explicit CaptureRenderer(int capacity) : capacity_(capacity), colors_(capacity), frames_(capacity) {
    for (auto& row : rows_)
      for (auto& column : row) column.resize(capacity);
    batches_.reserve(capacity / kMaxBatchInstances + 16);
  }
  void BeginRendering(const NodeRenderParameter& parameter, int32_t) override { parameter_ = parameter; }
  void Rendering(const NodeRenderParameter&, const NodeInstanceBatch& batch) override {
    if (count_ + batch.count > capacity_) return;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c)
        std::memcpy(rows_[r][c].data() + count_, batch.rows[r][c], batch.count * sizeof(float));
    std::memcpy(colors_.data() + count_, batch.colors, batch.count * sizeof(Color));
    framed_ = batch.frames != nullptr;
    if (framed_) std::memcpy(frames_.data() + count_, batch.frames, batch.count * sizeof(std::uint16_t));
    batches_.push_back({count_, batch.count});
    count_ += batch.count;
  }
  void EndRendering(const NodeRenderParameter&) override {}
  void Clear() {
    count_ = 0;
    batches_.clear();
  }
  int Count() const { return count_; }
  // Hands what was captured to a node renderer, batch by batch as the manager did.
  void Replay(NodeRenderer& node) const {
    node.BeginRendering(parameter_, count_);
    for (const auto& b : batches_) {
      NodeInstanceBatch batch;
      batch.count = b.second;
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) batch.rows[r][c] = rows_[r][c].data() + b.first;
      batch.colors = colors_.data() + b.first;
      batch.frames = framed_ ? frames_.data() + b.first : nullptr;
      node.Rendering(parameter_, batch);
    }
    node.EndRendering(parameter_);
  }

 private:
  int capacity_, count_ = 0;
  NodeRenderParameter parameter_;
  std::vector<float> rows_[4][3];
  std::vector<Color> colors_;
  std::vector<std::uint16_t> frames_;
  bool framed_ = false;
  std::vector<std::pair<int, int>> batches_;  // first, count
};

// ---------------------------------------------------------------------------
// One case: an endless sprite emitter holding `particles` in steady state, each
// moving, falling and turning about z, in a manager sized for them.

// What a case's node uses beyond the plain one.
enum class Uses { Plain, EveryFeature, World, Turbulence, Collision, Follow };

EffectRef SteadyEffect(const SettingRef& setting, int particles, bool scattered, Uses uses) {
  EffectData data;
  NodeData node;
  node.kind = RenderKind::Sprite;
  node.blend = AlphaBlend::Add;
  node.spawnCount = kSpawnInfinite;
  node.spawnInterval = static_cast<float>(kLife) / static_cast<float>(particles);
  node.lifeMin = static_cast<float>(scattered ? kLifeMin : kLife);
  node.lifeMax = static_cast<float>(scattered ? kLifeMax : kLife);
  node.position = {{0, 0, 0}, {4, 4, 0}};
  node.velocity = {{0, 0.05f, 0}, {0.2f, 0.2f, 0}};
  node.acceleration = {{0, -0.001f, 0}, {0, 0, 0}};
  node.spin = {{0, 0, 0.02f}, {0, 0, 0.02f}};
  node.scaleBirth = {0.3f, 0.3f, 0.3f};
  node.scaleDeath = {0.1f, 0.1f, 0.1f};
  node.colorDeath.A = 0;
  if (uses == Uses::World) {  // the plain node in the world's space
    node.features |= kFeatureSpace;
    node.space.space = NodeSpace::World;
  }
  if (uses == Uses::EveryFeature) {  // every feature of 1.0.0, on the same motion
    // The features of 1.0.0 (version 1700), as this figure has always measured them.
    node.features = 0;
    for (const FeatureInfo& f : kFeatureInfo)
      if (f.version == kFeaturesVersion) node.features |= 1u << f.bit;
    node.colorGradient.keys = {{0.0f, {255, 240, 160, 255}}, {0.4f, {255, 120, 30, 255}}, {1.0f, {90, 20, 10, 255}}};
    node.colorGradient.smooth = true;
    node.scaleCurve.keys = {{0.0f, 1.0f}, {0.3f, 1.5f}, {1.0f, 0.3f}};
    node.alphaCurve.keys = {{0.0f, 0.0f}, {0.1f, 1.0f}, {1.0f, 0.0f}};
    node.emission.shape = EmissionShape::Sphere;
    node.emission.radius = 2.0f;
    node.direction = {{0, 1, 0}, 0.5f, false, 0.05f, 0.15f};
    node.damping = 0.02f;
    node.flipbook = {4, 4, 16, FlipbookTiming::FramesPerSecond, true, true, 30.0f};
  } else if (uses == Uses::Turbulence) {
    node.features = kFeatureTurbulence;
    node.turbulence = {0.002f, 2.0f, 0.02f, {{{0.0f, 1.0f}}, false}};
  } else if (uses == Uses::Collision) {  // a floor that about half of them reach
    node.features = kFeatureCollision;
    node.collision.lines[0] = {{0.0f, -1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    node.collision.bounce = 0.5f;
  }
  if (uses == Uses::Follow) {  // the plain node following one spinning sprite that lives on
    NodeData parent;
    parent.kind = RenderKind::Sprite;
    parent.lifeMin = parent.lifeMax = 1e9f;
    parent.spin = {{0, 0, 0.01f}, {0, 0, 0}};
    data.nodes.push_back(parent);
    node.parent = 0;
    node.features |= kFeatureFollow;
  }
  data.nodes.push_back(node);
  std::vector<std::uint8_t> body = WriteEffectBody(data);
  return Effect::Create(setting, body.data(), static_cast<int32_t>(body.size()));
}

struct Samples {
  std::vector<double> update, walk, vertex, submit, frame, memcpyRef;  // ns per particle, frame in us
  int live = 0, drawCalls = 0;
  long allocations = 0;
  int frames = 0;
};

struct Case {
  const char* name;
  int particles;
  bool scattered;
  int32_t squares;   // the renderer's buffer
  int32_t capacity;  // the manager's; below the demand: the manager runs full
  Uses uses = Uses::Plain;
  Samples s;
  Handle handle = -1;
  int moves = 0;
  ManagerRef manager;
  EffekseerRendererDX9::RendererRef renderer;
  SpriteRendererRef null, sprite;
  RefPtr<CaptureRenderer> capture;
  std::vector<unsigned char> memcpyFrom, memcpyTo;
};

void Prepare(Device& d, const SettingRef& setting, Case& c) {
  c.renderer = MakeRenderer(d.device, c.squares);
  c.manager = Manager::Create(c.capacity);
  c.null = SpriteRendererRef(new NullRenderer);
  c.sprite = c.renderer->CreateSpriteRenderer();
  c.capture = MakeRefPtr<CaptureRenderer>(c.particles * 2 + 16);
  c.manager->SetSpriteRenderer(c.null);
  c.handle = c.manager->Play(SteadyEffect(setting, c.particles, c.scattered, c.uses), 0, 0, 2500);
  for (int i = 0; i < kWarmFrames; ++i) c.manager->Update();
  c.memcpyFrom.assign(static_cast<std::size_t>(c.particles) * 2 * kVertexBytes, 1);
  c.memcpyTo.assign(c.memcpyFrom.size(), 0);
}

// One frame of the case; `keep` adds its figures to the samples.
void Frame(Device& d, Case& c, bool keep) {
  Manager& m = *c.manager;
  const long allocationsBefore = gAllocations;
  // A world effect follows something across the frame and back, as a trail would.
  if (c.uses == Uses::World) m.SetLocation(c.handle, 0.05f * static_cast<float>(c.moves++ % 200 - 100), 0, 2500);
  const Ticks t0 = Now();
  m.Update();
  const Ticks t1 = Now();
  m.Draw();  // the walk, to a renderer that does nothing
  const Ticks t2 = Now();
  long allocations = gAllocations - allocationsBefore;

  c.capture->Clear();
  m.SetSpriteRenderer(c.capture);
  m.Draw();
  m.SetSpriteRenderer(c.null);

  d.BeginFrame();
  c.renderer->ResetDrawCallCount();
  const long allocationsBuild = gAllocations;
  const Ticks t3 = Now();
  c.renderer->BeginRendering();
  const Ticks t4 = Now();
  c.capture->Replay(*c.sprite);
  const Ticks t5 = Now();
  c.renderer->EndRendering();
  const Ticks t6 = Now();
  allocations += gAllocations - allocationsBuild;
  d.EndFrame();
  d.Finish();
  const Ticks t7 = Now();

  const int live = m.GetTotalInstanceCount() - 1;
  const std::size_t bytes = static_cast<std::size_t>(live) * kVertexBytes;
  const Ticks m0 = Now();
  std::memcpy(c.memcpyTo.data(), c.memcpyFrom.data(), std::min(bytes, c.memcpyTo.size()));
  const Ticks m1 = Now();
  if (!keep || live <= 0) return;
  Samples& s = c.s;
  s.update.push_back(Ns(t0, t1) / live);
  s.walk.push_back(Ns(t1, t2) / live);
  s.vertex.push_back(Ns(t4, t5) / live);
  s.submit.push_back(Ns(t5, t6) / 1e3);
  s.frame.push_back(Ns(t3, t7) / 1e3);
  s.memcpyRef.push_back(Ns(m0, m1) / live);
  s.live = live;
  s.drawCalls = c.renderer->GetDrawCallCount();
  s.allocations += allocations;
  ++s.frames;
  (void)t3;
}

// ---------------------------------------------------------------------------
// Fixed cost of one object per frame: the manager's Update and Draw between the
// renderer's BeginRendering and EndRendering, nothing playing or one sprite.

double ObjectUs(Device& d, const SettingRef& setting, bool oneSprite) {
  auto renderer = MakeRenderer(d.device, kDefaultSquares);
  auto manager = Manager::Create(kDefaultSquares);
  manager->SetSpriteRenderer(renderer->CreateSpriteRenderer());
  if (oneSprite) {
    EffectData data;
    NodeData node;
    node.lifeMin = node.lifeMax = 1e6f;
    node.scaleBirth = node.scaleDeath = {0.3f, 0.3f, 0.3f};
    data.nodes.push_back(node);
    std::vector<std::uint8_t> body = WriteEffectBody(data);
    manager->Play(Effect::Create(setting, body.data(), static_cast<int32_t>(body.size())), 0, 0, 2500);
  }
  constexpr int kRepeats = 20;
  std::vector<double> samples;
  for (int frame = 0; frame < 41; ++frame) {
    d.BeginFrame();
    const Ticks t0 = Now();
    for (int r = 0; r < kRepeats; ++r) {
      manager->Update();
      renderer->BeginRendering();
      manager->Draw();
      renderer->EndRendering();
    }
    const Ticks t1 = Now();
    d.EndFrame();
    d.Finish();
    if (frame > 0) samples.push_back(Ns(t0, t1) / 1e3 / kRepeats);
  }
  return Median(samples);
}

struct Row {
  double update, walk, vertex, memcpyRef;
  double Total() const { return update + walk + vertex; }
};
Row RowOf(const Samples& s) { return {Median(s.update), Median(s.walk), Median(s.vertex), Median(s.memcpyRef)}; }

// ---------------------------------------------------------------------------
// The pictures of both drawing paths: sprites drawn from one record each (where
// the device instances them) against sprites drawn as quads, frame for frame, byte
// for byte, over sprite nodes of every kind: billboards turning in the plane and
// out of it, aligned to their flight, stretched, of a random look, flipbooks of a
// texture, in each blend; through the extension's camera and one scrolled.

// The sheet of every_sprite.h beside the program; its folder, empty when it cannot be written.
std::u16string WriteSheet() {
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring folder(exe);
  folder = folder.substr(0, folder.find_last_of(L"\\/") + 1);
  std::uint32_t pixels[64];
  renderer_test::SheetPixels(pixels);
  for (std::uint32_t& p : pixels)  // stb_image_write takes bytes R, G, B, A
    p = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
  const std::wstring file = folder + L"bench_sheet.png";
  char narrow[MAX_PATH];
  WideCharToMultiByte(CP_ACP, 0, file.c_str(), -1, narrow, MAX_PATH, nullptr, nullptr);
  if (!stbi_write_png(narrow, 8, 8, 4, pixels, 8 * 4)) return u"";
  return std::u16string(folder.begin(), folder.end());
}

struct PictureFigures {
  int frames = 0, differing = 0;  // frames compared, frames whose pixels differ
  long pixels = 0;                // differing pixels over all of them
  long lit = 0;                   // pixels of the first path's pictures that are not the background
  bool instanced = false;         // the first path drew from records
  bool read = true;
};

PictureFigures ComparePictures(Device& d) {
  PictureFigures f;
  auto renderer = MakeRenderer(d.device, 20000);
  auto& impl = *static_cast<EffekseerRendererDX9::RendererImpl*>(renderer.Get());
  impl.SetFewestRecords(1);  // every node from records, however few its sprites
  SettingRef setting = Setting::Create();
  setting->SetTextureLoader(renderer->CreateTextureLoader());
  const std::u16string folder = WriteSheet();
  EffectRef effect;
  if (!folder.empty()) {
    const std::vector<std::uint8_t> body = WriteEffectBody(renderer_test::EveryKindOfSprite("bench_sheet.png"));
    effect = Effect::Create(setting, body.data(), static_cast<int32_t>(body.size()), 1.0f, folder.c_str());
  }
  if (!effect) {
    std::printf("pipeline_bench: the pictures' effect cannot be made\n");
    f.read = false;
    return f;
  }
  ManagerRef manager = Manager::Create(20000);
  manager->SetSpriteRenderer(renderer->CreateSpriteRenderer());
  manager->Play(effect, 0, 0, 2500);
  const Matrix44 camera = renderer->GetCameraMatrix();
  std::vector<std::uint32_t> pictures[2];
  for (int frame = 1; frame <= 120; ++frame) {
    manager->Update();
    if (frame % 10) continue;
    // Every other picture through a camera scrolled by a part of a pixel.
    Matrix44 scrolled = camera;
    if (frame % 20) {
      scrolled.Values[3][0] += 37.3f / 20.0f;
      scrolled.Values[3][1] -= 11.6f / 20.0f;
    }
    renderer->SetCameraMatrix(scrolled);
    for (int path = 0; path < 2; ++path) {
      impl.AllowInstancing(path == 0);
      d.BeginFrame();
      renderer->BeginRendering();
      if (path == 0 && frame == 10) f.instanced = impl.Instanced();
      manager->Draw();
      renderer->EndRendering();
      d.EndFrame();
      f.read = d.Read(pictures[path]) && f.read;
    }
    ++f.frames;
    long differing = pictures[0].size() == pictures[1].size() ? 0 : 1;
    for (std::size_t i = 0; i < pictures[0].size() && i < pictures[1].size(); ++i) {
      differing += pictures[0][i] != pictures[1][i];
      f.lit += pictures[0][i] != 0xFF000000u;
    }
    f.differing += differing > 0;
    f.pixels += differing;
  }
  return f;
}

// Whole numbers print as such, others with two decimals below 10, one above.
void Goal(const char* name, double value, const char* unit, const char* op, double limit) {
  const int decimals = value == static_cast<double>(static_cast<long>(value)) ? 0 : value < 10 ? 2 : 1;
  std::printf("goal %s %.*f %s target %s %g\n", name, decimals, value, unit, op, limit);
}

}  // namespace

int main() {
  TicksPerNs();
  Device d;
  if (!d.Open(L"LumenfallPipelineBench")) {
    std::printf("pipeline_bench: cannot create a Direct3D 9 device (is the X display up?)\n");
    return 1;
  }
  SettingRef setting = Setting::Create();
  std::vector<std::unique_ptr<Case>> cases;
  for (bool scattered : {false, true}) {
    for (int particles : {500, 5000, 50000}) {
      auto c = std::make_unique<Case>();
      c->name = scattered ? "lifetimes 20-100" : "lifetimes 60";
      c->particles = particles;
      c->scattered = scattered;
      // A buffer that holds the frame, whose particles vary a little (the
      // scattered lifetimes): no flush waits for the device while building.
      c->squares = std::min(65536, std::max(particles + particles / 4, kDefaultSquares));
      c->capacity = particles * 2 + 16;
      cases.push_back(std::move(c));
    }
  }
  // The same 50,000 through the default buffer: every full buffer flushes.
  auto flushing = std::make_unique<Case>();
  *flushing = {"lifetimes 60, 5,000 squares", 50000, false, kDefaultSquares, 50000 * 2 + 16};
  Case* flushes = flushing.get();
  cases.push_back(std::move(flushing));
  // A manager asked for more than it holds: spawns are skipped, nothing allocated.
  auto full = std::make_unique<Case>();
  *full = {"at capacity (4,000 of 5,000)", 5000, true, kDefaultSquares, 4000};
  Case* atCapacity = full.get();
  cases.push_back(std::move(full));
  // Every feature on one node, beside the plain node of the same count.
  auto featuring = std::make_unique<Case>();
  *featuring = {"every feature", 5000, false, kDefaultSquares + kDefaultSquares / 4, 5000 * 2 + 16, Uses::EveryFeature};
  Case* featured = featuring.get();
  cases.push_back(std::move(featuring));
  // Turbulence, and a floor line, each alone on the plain node: stepped in whole frames.
  auto turbulent = std::make_unique<Case>();
  *turbulent = {"turbulence", 5000, false, kDefaultSquares + kDefaultSquares / 4, 5000 * 2 + 16, Uses::Turbulence};
  Case* turbulence = turbulent.get();
  cases.push_back(std::move(turbulent));
  auto colliding = std::make_unique<Case>();
  *colliding = {"collision", 5000, false, kDefaultSquares + kDefaultSquares / 4, 5000 * 2 + 16, Uses::Collision};
  Case* collision = colliding.get();
  cases.push_back(std::move(colliding));
  // The plain node in the world's space, its effect moving.
  auto inWorld = std::make_unique<Case>();
  *inWorld = {"world", 5000, false, kDefaultSquares + kDefaultSquares / 4, 5000 * 2 + 16};
  inWorld->uses = Uses::World;
  Case* world = inWorld.get();
  cases.push_back(std::move(inWorld));
  // The plain node following a spinning parent instance.
  auto following = std::make_unique<Case>();
  *following = {"follow", 5000, false, kDefaultSquares + kDefaultSquares / 4, 5000 * 2 + 16};
  following->uses = Uses::Follow;
  Case* follow = following.get();
  cases.push_back(std::move(following));

  // An object's fixed cost first, on a device that holds nothing else, as a game's
  // one object would: measured after the cases, it grew with what they leave on
  // the device (their renderers' large buffers), not with the object's own work.
  const double idleUs = ObjectUs(d, setting, false);
  const double oneSpriteUs = ObjectUs(d, setting, true);
  const PictureFigures pictures = ComparePictures(d);
  for (auto& c : cases) Prepare(d, setting, *c);
  for (int round = 0; round < kRounds; ++round)
    for (auto& c : cases)
      for (int f = 0; f < kBlock; ++f) Frame(d, *c, f > 0);

  std::printf("particle pipeline on a %dx%d target, %s; medians of %d frames per case, taken in turns\n", kWidth,
              kHeight, d.kind, kRounds * (kBlock - 1));
  std::printf("per particle per frame, ns:\n");
  std::printf("%-18s %9s %8s %8s %8s %8s %8s %9s %10s %9s\n", "lifetimes", "particles", "Update", "walk", "vertices",
              "total", "memcpy", "x memcpy", "submit us", "frame us");
  for (auto& c : cases) {
    if (c.get() == flushes || c.get() == atCapacity || c.get() == featured || c.get() == world ||
        c.get() == turbulence || c.get() == collision || c.get() == follow)
      continue;
    const Row r = RowOf(c->s);
    std::printf("%-18s %9d %8.2f %8.2f %8.2f %8.2f %8.2f %9.1f %10.1f %9.1f\n", c->scattered ? "20-100" : "60",
                c->s.live, r.update, r.walk, r.vertex, r.Total(), r.memcpyRef, r.Total() / r.memcpyRef,
                Median(c->s.submit), Median(c->s.frame));
  }
  std::printf("ratio 50,000 : 500 per particle:\n");
  double totalRatio[2] = {};
  for (int scattered = 0; scattered < 2; ++scattered) {
    const Row small = RowOf(cases[scattered * 3]->s), large = RowOf(cases[scattered * 3 + 2]->s);
    totalRatio[scattered] = large.Total() / small.Total();
    std::printf("  lifetimes %-7s Update %.2f, walk %.2f, vertices %.2f, total %.2f\n", scattered ? "20-100" : "60",
                large.update / small.update, large.walk / small.walk, large.vertex / small.vertex,
                totalRatio[scattered]);
  }
  {
    const Row r = RowOf(flushes->s);
    std::printf(
        "50,000 through %d squares (flushes of a full buffer wait for the device): vertices %.1f ns/p,"
        " whole frame %.1f us (%.1f with a buffer that holds them)\n",
        kDefaultSquares, r.vertex, Median(flushes->s.frame), Median(cases[2]->s.frame));
  }
  {
    const Row r = RowOf(atCapacity->s);
    std::printf("at capacity (a manager of 4,000 asked for 5,000): %d live, total %.2f ns/p\n", atCapacity->s.live,
                r.Total());
  }
  const double featureRatio = RowOf(featured->s).Total() / RowOf(cases[1]->s).Total();
  {
    const Row r = RowOf(featured->s), plain = RowOf(cases[1]->s);
    std::printf(
        "every feature on the node, 5,000: %d live, Update %.2f, walk %.2f, vertices %.2f, total %.2f ns/p"
        " (plain %.2f): %.2f x the plain node\n",
        featured->s.live, r.update, r.walk, r.vertex, r.Total(), plain.Total(), featureRatio);
  }  // The whole-frame-stepped nodes against the same plain node.
  double steppedRatio[2] = {};
  const Case* stepped[2] = {turbulence, collision};
  for (int k = 0; k < 2; ++k) {
    const Row r = RowOf(stepped[k]->s), plain = RowOf(cases[1]->s);
    steppedRatio[k] = r.Total() / plain.Total();
    std::printf(
        "%s on the node, 5,000: %d live, Update %.2f, walk %.2f, vertices %.2f, total %.2f ns/p: %.2f x the plain "
        "node\n",
        stepped[k]->name, stepped[k]->s.live, r.update, r.walk, r.vertex, r.Total(), steppedRatio[k]);
  }
  const double worldRatio = RowOf(world->s).Total() / RowOf(cases[1]->s).Total();
  {
    const Row r = RowOf(world->s), plain = RowOf(cases[1]->s);
    std::printf(
        "the plain node in the world's space, its effect moving, 5,000: %d live, Update %.2f, walk %.2f,"
        " vertices %.2f, total %.2f ns/p (plain %.2f): %.2f x the plain node\n",
        world->s.live, r.update, r.walk, r.vertex, r.Total(), plain.Total(), worldRatio);
  }
  {
    const Row r = RowOf(follow->s), plain = RowOf(cases[1]->s);
    std::printf(
        "the plain node following a spinning parent instance, 5,000: %d live, Update %.2f, walk %.2f,"
        " vertices %.2f, total %.2f ns/p (plain %.2f): %.2f x the plain node\n",
        follow->s.live, r.update, r.walk, r.vertex, r.Total(), plain.Total(), r.Total() / plain.Total());
  }
  {
    // A prewarm of 600 frames of the plain node of 5,000 (its first Update): a few
    // plays in turns, the median.
    EffectData data;
    {
      EffectRef steady = SteadyEffect(setting, 5000, false, Uses::Plain);
      data = steady->GetData();
    }
    data.prewarm = kMaxPrewarmFrames;
    const std::vector<std::uint8_t> body = WriteEffectBody(data);
    EffectRef warm = Effect::Create(setting, body.data(), static_cast<int32_t>(body.size()));
    std::vector<double> ms;
    for (int play = 0; play < 5; ++play) {
      ManagerRef manager = Manager::Create(5000 * 2 + 16);
      manager->Play(warm, 0, 0, 2500);
      const Ticks t0 = Now();
      manager->Update();
      const Ticks t1 = Now();
      ms.push_back(Ns(t0, t1) / 1e6);
    }
    std::printf("prewarm of %d frames of the plain node of 5,000 in its first Update: %.1f ms (median of %zu)\n",
                kMaxPrewarmFrames, Median(ms), ms.size());
  }
  std::printf(
      "fixed cost per object per frame (Update, BeginRendering, Draw, EndRendering): %.2f us with nothing"
      " playing, %.2f us with one sprite\n",
      idleUs, oneSpriteUs);
  long allocations = 0;
  int frames = 0;
  for (auto& c : cases) {
    allocations += c->s.allocations;
    frames += c->s.frames;
  }
  const double allocationsPerFrame = static_cast<double>(allocations) / frames;
  const int drawCalls = cases[1]->s.drawCalls;
  std::printf("draw calls per frame at 5,000: %d; heap allocations per frame (all cases): %.2f\n", drawCalls,
              allocationsPerFrame);
  std::printf(
      "walk: the manager's Draw to a sprite renderer that does nothing; vertices: the sprite renderer\n"
      "building the vertices of what the walk handed it; memcpy: the same vertex bytes copied; submit:\n"
      "EndRendering (the flush into the vertex buffer, state given back); frame: BeginRendering until\n"
      "the device has finished the frame (an event query)\n");

  std::printf(
      "pictures of both drawing paths (sprites from one record each, sprites as quads), every kind of sprite node,"
      " %d frames (%ld pixels lit): %d differ, %ld pixels in all%s\n",
      pictures.frames, pictures.lit, pictures.differing, pictures.pixels,
      !pictures.read       ? " (the target could not be read)"
      : pictures.instanced ? ""
                           : " (this device does not instance: both drew quads)");
  const Row at5000 = RowOf(cases[1]->s);
  Goal("update_ns_5000", at5000.update, "ns", "<=", 10);
  Goal("draw_walk_ns_5000", at5000.walk, "ns", "<=", 15);
  Goal("vertex_ns_5000", at5000.vertex, "ns", "<=", 15);
  Goal("pipeline_ns_5000", at5000.Total(), "ns", "<=", 40);
  Goal("pipeline_memcpy_multiple_5000", at5000.Total() / at5000.memcpyRef, "x", "<=", 8);
  Goal("pipeline_ratio_50000_500", totalRatio[0], "ratio", "<=", 1.25);
  Goal("pipeline_ratio_50000_500_scattered", totalRatio[1], "ratio", "<=", 1.25);
  Goal("idle_object_us", idleUs, "us", "<=", 2);
  Goal("one_sprite_object_us", oneSpriteUs, "us", "<=", 10);
  Goal("allocs_per_frame", allocationsPerFrame, "allocs", "<=", 0);
  Goal("draw_calls_5000", drawCalls, "calls", "<=", 1);
  Goal("feature_node_ratio_5000", featureRatio, "x", "<=", 1.3);
  Goal("world_node_ratio_5000", worldRatio, "x", "<=", 1.15);
  Goal("turbulence_node_ratio_5000", steppedRatio[0], "x", "<=", 2.5);
  Goal("collision_node_ratio_5000", steppedRatio[1], "x", "<=", 1.6);
  Goal("vertices_through_small_buffer_ns", RowOf(flushes->s).vertex, "ns", "<=", 20);
  std::printf("goal instanced_picture_identical %d target = 1\n",
              pictures.read && pictures.lit > 0 && pictures.differing == 0 ? 1 : 0);
  return allocations == 0 ? 0 : 1;
}
