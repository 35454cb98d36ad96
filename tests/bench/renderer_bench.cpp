// Benchmark of the Direct3D 9 backend: nanoseconds per particle for building
// vertices, the submit at EndRendering, draw calls per frame, and heap
// allocations per frame in steady state, at 500, 5,000 and 50,000 particles.
// Figures are medians over the frames of one run (the machine is shared).
//
//   ./dev bench            (runs every benchmark of tests/bench)
#include <d3d9.h>
#include <windows.h>
#include <x86intrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "EffekseerRendererDX9.h"
#include "bench_support.h"
#include "effect_format.h"
#include "dx9/renderer_dx9.h"
#include "instance_batches.h"

namespace {

using namespace bench;
constexpr int kFrames = 31;
constexpr int32_t kDefaultSquares = 5000;  // the extension's default Max Sprite Number

struct Figures {
  double buildNs;    // per particle, Rendering calls (and any flush they cause)
  double submitUs;   // EndRendering: last flush and state restore
  int drawCalls;     // per frame
  long allocations;  // per frame, steady state
};

// Frames drawn into the target: `draw` between the renderer's Begin and End is timed
// per particle (build), EndRendering on its own (submit); `advance` runs before each
// frame, untimed. The first frame warms up.
template <class Draw, class Advance = void (*)()>
Figures MeasureFrames(
    Device& d, EffekseerRendererDX9::Renderer& renderer, int count, Draw draw, Advance advance = [] {}) {
  std::vector<double> build, submit;
  Figures f = {};
  for (int frame = 0; frame < kFrames; ++frame) {
    advance();
    d.BeginFrame();
    renderer.ResetDrawCallCount();
    renderer.BeginRendering();
    const long allocationsBefore = gAllocations;
    const Ticks t0 = Now();
    draw();
    const Ticks t1 = Now();
    renderer.EndRendering();
    const Ticks t2 = Now();
    const long allocations = gAllocations - allocationsBefore;
    d.EndFrame();
    d.Finish();
    if (frame == 0) continue;
    build.push_back(Ns(t0, t1) / count);
    submit.push_back(Ns(t1, t2) / 1e3);
    f.drawCalls = renderer.GetDrawCallCount();
    f.allocations = std::max(f.allocations, allocations);
  }
  f.buildNs = Median(build);
  f.submitUs = Median(submit);
  return f;
}

// Draws `count` small sprites (or a track through them) directly through one
// node renderer.
Figures RunNode(Device& d, int32_t squares, int count, bool rotated, bool track) {
  auto renderer = MakeRenderer(d.device, squares);
  Effekseer::RefPtr<Effekseer::NodeRenderer> node;
  if (track)
    node = renderer->CreateTrackRenderer();
  else
    node = renderer->CreateSpriteRenderer();
  Effekseer::NodeRenderParameter parameter;
  parameter.kind = track ? Effekseer::RenderKind::Track : Effekseer::RenderKind::Sprite;
  parameter.blend = Effekseer::AlphaBlend::Add;
  parameter.stripWidth = 0.1f;
  std::vector<Effekseer::NodeInstance> instances(count);
  for (int i = 0; i < count; ++i) {
    auto& m = instances[i].transform.Values;
    const float angle = rotated ? 0.001f * static_cast<float>(i) : 0.0f;
    const float scale = 0.2f;
    m[0][0] = scale * std::cos(angle);
    m[0][1] = scale * std::sin(angle);
    m[1][0] = -m[0][1];
    m[1][1] = m[0][0];
    m[3][0] = -15.0f + 30.0f * static_cast<float>((i * 7919) % 1000) / 1000.0f;
    m[3][1] = -11.0f + 22.0f * static_cast<float>((i * 104729) % 1000) / 1000.0f;
    m[3][2] = 2500.0f;
    instances[i].color.A = 64;
  }
  const renderer_test::InstanceBatches batches(instances);
  return MeasureFrames(d, *renderer, count, [&] { batches.Draw(*node, parameter); });
}

// A manager playing one effect of `count` still sprites: Draw builds every
// instance's transform (core) and its vertices (backend).
Figures RunManager(Device& d, int32_t squares, int count, bool rotated) {
  auto renderer = MakeRenderer(d.device, squares);
  auto setting = Effekseer::Setting::Create();
  auto manager = Effekseer::Manager::Create(count + 1);
  manager->SetSpriteRenderer(renderer->CreateSpriteRenderer());
  Effekseer::EffectData data;
  Effekseer::NodeData node;
  node.spawnCount = count;
  node.lifeMin = node.lifeMax = 100000;
  node.position.random = {15, 11, 0};
  node.scaleBirth = node.scaleDeath = {0.2f, 0.2f, 0.2f};
  node.blend = Effekseer::AlphaBlend::Add;
  if (rotated) node.spin.value = {0, 0, 0.05f};
  data.nodes.push_back(node);
  data.rootChildren.push_back(0);
  const auto body = Effekseer::WriteEffectBody(data);
  auto effect = Effekseer::Effect::Create(setting, body.data(), static_cast<int32_t>(body.size()));
  if (!effect) return {};
  manager->Play(effect, 0, 0, 2500);
  manager->Update();
  return MeasureFrames(
      d, *renderer, count, [&] { manager->Draw(); }, [&] { manager->Update(); });
}

// Ways of using the vertex buffers side by side, 50,000 sprites through a renderer
// of 5,000 squares, in blocks of frames taken in turn: the renderer's own (one
// buffer of at least 65,536 squares that drawings append to), the same started
// again by every drawing, buffers of 5,000 squares taken in turn, and one buffer
// of 5,000 squares drawn whenever it is full (each lock after a draw).
void CompareBufferPolicies(Device& d) {
  using Policy = EffekseerRendererDX9::RendererImpl::BufferPolicy;
  struct Variant {
    const char* name;
    Policy policy;
    EffekseerRendererDX9::RendererRef renderer;
    Effekseer::RefPtr<Effekseer::NodeRenderer> node;
    std::vector<double> build, submit, frame;
    int drawCalls = 0;
  };
  Variant variants[] = {{"one buffer, appended (the renderer's)", {65536, 1, true}},
                        {"one buffer, started by every drawing", {65536, 1, false}},
                        {"buffers of 5,000 taken in turn", {kDefaultSquares, 16, true}},
                        {"one buffer of 5,000, drawn when full", {kDefaultSquares, 1, true}}};
  constexpr int kCount = 50000, kRounds = 8, kBlock = 5;
  std::vector<Effekseer::NodeInstance> instances(kCount);
  for (int i = 0; i < kCount; ++i) {
    auto& m = instances[i].transform.Values;
    m[0][0] = m[1][1] = 0.2f;
    m[3][0] = -15.0f + 30.0f * static_cast<float>((i * 7919) % 1000) / 1000.0f;
    m[3][1] = -11.0f + 22.0f * static_cast<float>((i * 104729) % 1000) / 1000.0f;
    m[3][2] = 2500.0f;
    instances[i].color.A = 64;
  }
  const renderer_test::InstanceBatches batches(instances);
  Effekseer::NodeRenderParameter parameter;
  parameter.kind = Effekseer::RenderKind::Sprite;
  parameter.blend = Effekseer::AlphaBlend::Add;
  for (Variant& v : variants) {
    v.renderer = MakeRenderer(d.device, kDefaultSquares);
    static_cast<EffekseerRendererDX9::RendererImpl*>(v.renderer.Get())->SetBufferPolicy(v.policy);
    v.node = v.renderer->CreateSpriteRenderer();
  }
  for (int round = 0; round < kRounds; ++round) {
    for (Variant& v : variants) {
      for (int frame = 0; frame < kBlock; ++frame) {
        d.BeginFrame();
        v.renderer->ResetDrawCallCount();
        const Ticks t0 = Now();
        v.renderer->BeginRendering();
        batches.Draw(*v.node, parameter);
        const Ticks t1 = Now();
        v.renderer->EndRendering();
        const Ticks t2 = Now();
        d.EndFrame();
        d.Finish();
        const Ticks t3 = Now();
        if (frame == 0) continue;
        v.build.push_back(Ns(t0, t1) / kCount);
        v.submit.push_back(Ns(t1, t2) / 1e3);
        v.frame.push_back(Ns(t0, t3) / 1e3);
        v.drawCalls = v.renderer->GetDrawCallCount();
      }
    }
  }
  std::printf(
      "ways of using the vertex buffers: %d sprites through a renderer of %d squares, %d frames each, taken\n"
      "in turns (build: ns/p, locks included; submit, frame: us):\n",
      kCount, kDefaultSquares, kRounds * (kBlock - 1));
  for (const Variant& v : variants)
    std::printf("  %-40s build %7.2f  submit %7.1f  frame %9.1f  draws %d\n", v.name, Median(v.build), Median(v.submit),
                Median(v.frame), v.drawCalls);
}

void Print(const char* what, int32_t squares, int count, const Figures& f) {
  std::printf("%-34s %7d %6d %10.1f %11.1f %6d %7ld\n", what, squares, count, f.buildNs, f.submitUs, f.drawCalls,
              f.allocations);
}

}  // namespace

int main() {
  Device d;
  bench::TicksPerNs();
  if (!d.Open(L"LumenfallRendererBench")) {
    std::printf("renderer_bench: cannot create a Direct3D 9 device (is the X display up?)\n");
    return 1;
  }
  std::printf("Direct3D 9 renderer, %d frames per row, medians; target %dx%d, %s\n", kFrames - 1, kWidth, kHeight,
              d.kind);
  std::printf("%-34s %7s %6s %10s %11s %6s %7s\n", "case", "squares", "count", "build ns/p", "submit us", "draws",
              "allocs");
  const int counts[] = {500, 5000, 50000};
  for (int count : counts)
    Print("sprites, node renderer", kDefaultSquares, count, RunNode(d, kDefaultSquares, count, false, false));
  for (int count : counts)
    Print("sprites rotated, node renderer", kDefaultSquares, count, RunNode(d, kDefaultSquares, count, true, false));
  for (int count : counts) Print("sprites, buffer of 50000", 50000, count, RunNode(d, 50000, count, false, false));
  for (int count : counts)
    Print("sprites rotated, buffer of 50000", 50000, count, RunNode(d, 50000, count, true, false));
  for (int count : counts)
    Print("track strip, node renderer", kDefaultSquares, count, RunNode(d, kDefaultSquares, count, false, true));
  for (int count : counts)
    Print("manager Draw, still sprites", kDefaultSquares, count, RunManager(d, kDefaultSquares, count, false));
  for (int count : counts)
    Print("manager Draw, spinning sprites", kDefaultSquares, count, RunManager(d, kDefaultSquares, count, true));
  CompareBufferPolicies(d);
  std::printf(
      "build ns/p: the node's Begin/batches/End (or manager Draw) per particle, flushes of a full\n"
      "buffer included; submit us: EndRendering (last flush, state restore); draws: draw calls per\n"
      "frame; allocs: heap allocations during the frame's drawing (most over the frames)\n");
  return 0;
}
