// Benchmark of the extension's per-frame path in the simulated host: for each
// object, HandleRunObject + DisplayRunObject through the built Lumenfall.mfx, in
// microseconds per object. Measured twice: with the real surface library, and with
// the extension's imports of the four surface operations of that path answered by
// stubs, so that what is left is the extension's own work plus the effect
// runtime's. The effect runtime's part is measured alone on the same device (the
// manager's update and draw, the renderer's begin and end) and taken off. Also the
// extension's heap allocations per frame once the objects have their surfaces (its
// malloc imports counted).
// Figures are medians over the frames of one run (the machine is shared).
//
//   ./dev bench            (runs every benchmark of tests/bench)
#include <d3d9.h>
#include <windows.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EffekseerRendererDX9.h"
#include "dll_bench.h"
#include "effect_format.h"
#include "records/mmfs2.h"
#include "imports.h"
#include "mmfs2_host.h"
#include "runtime_host.h"

namespace {

using namespace dllbench;
constexpr int kFrames = 61;
constexpr std::uintptr_t kWindow = 1;

using Ticks = unsigned long long;
Ticks Now() { return __rdtsc(); }
double TicksPerMicrosecond() {
  static const double rate = [] {
    LARGE_INTEGER f, t0, t1;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t0);
    const Ticks c0 = __rdtsc();
    Sleep(250);
    QueryPerformanceCounter(&t1);
    const Ticks c1 = __rdtsc();
    const double seconds = static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(f.QuadPart);
    return static_cast<double>(c1 - c0) / seconds / 1e6;
  }();
  return rate;
}
double Us(Ticks t) { return static_cast<double>(t) / TicksPerMicrosecond(); }
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long gAllocations = 0;
void* (*gMalloc)(std::size_t) = nullptr;
void* (*gCalloc)(std::size_t, std::size_t) = nullptr;
void* (*gRealloc)(void*, std::size_t) = nullptr;
void* CountingMalloc(std::size_t n) {
  ++gAllocations;
  return gMalloc(n);
}
void* CountingCalloc(std::size_t n, std::size_t s) {
  ++gAllocations;
  return gCalloc(n, s);
}
void* CountingRealloc(void* p, std::size_t n) {
  ++gAllocations;
  return gRealloc(p, n);
}

// One sprite that lives on.
std::wstring WriteOneSprite() {
  Effekseer::EffectData data;
  Effekseer::NodeData node;
  node.spawnCount = 1;
  node.lifeMin = node.lifeMax = 1e6f;
  data.nodes.push_back(node);
  return dllbench::WriteEffect(data, L"runtime_bench.efk");
}

constexpr int kRepeats = 20;  // calls per object per sample with the stubs
const char* gDeviceKind = "no device";

// Stand-ins for the host's operations on the frame path.
void* gWindow = nullptr;
void* __stdcall StubLookUp(std::uintptr_t, int) { return gWindow; }
int __attribute__((thiscall)) StubBegin(void*, int, std::uint32_t) { return 1; }
void __attribute__((thiscall)) StubEnd(void*) {}
int __attribute__((thiscall)) StubBlit(void*, void*, int, int, int, int, std::uint32_t, std::uint32_t) { return 1; }

struct Stubs {
  struct Slot {
    WORD ordinal;
    void* stub;
    void* original = nullptr;
  };
  Slot slots[4] = {{34, reinterpret_cast<void*>(&StubLookUp)},
                   {341, reinterpret_cast<void*>(&StubBegin)},
                   {417, reinterpret_cast<void*>(&StubEnd)},
                   {344, reinterpret_cast<void*>(&StubBlit)}};
  HMODULE module;
  explicit Stubs(HMODULE m) : module(m) {
    for (Slot& s : slots) {
      s.original = rt::PatchImportByOrdinal(module, "mmfs2.dll", s.ordinal, s.stub);
      if (!s.original) {
        std::fprintf(stderr, "runtime_bench: Lumenfall.mfx does not import mmfs2 #%u\n", s.ordinal);
        std::exit(1);
      }
    }
  }
  ~Stubs() {
    for (Slot& s : slots) rt::PatchImportByOrdinal(module, "mmfs2.dll", s.ordinal, s.original);
  }
};

struct Figures {
  double realUs;       // Handle + Display per object, real surface library
  double finishedUs;   // from the first Handle until the device has finished the frame, per object
  double stubbedUs;    // the same with the host's operations stubbed
  double allocations;  // per frame, all objects, real path
};

Figures Run(const simhost::ExtensionModule& extension, int objects, bool playing, const std::wstring& effect) {
  simhost::RuntimeOptions options;
  options.windowId = kWindow;
  options.present = false;
  std::string error;
  auto host = simhost::Runtime::Create(extension, options, &error);
  if (!host) {
    std::fprintf(stderr, "runtime_bench: %s\n", error.c_str());
    std::exit(1);
  }
  std::vector<void*> runData;
  for (int i = 0; i < objects; ++i) {
    simhost::ObjectSetup setup;
    setup.ink = 2;
    const simhost::ObjectId id = host->CreateObject(setup);
    runData.push_back(host->RunData(id));
    if (i == 0) host->CallAction(id, 0, {simhost::Param::Int(0), simhost::Param::Text(effect)});
    if (playing)
      host->CallAction(id, 1, {simhost::Param::Int(0), simhost::Param::Int(40 + 15 * i), simhost::Param::Int(240)});
  }
  host->RunFrame();  // surfaces made

  std::vector<double> real, finished, stubbed;
  IDirect3DQuery9* query = nullptr;
  if (auto* device = static_cast<IDirect3DDevice9*>(Mmfs2Host_Device()))
    if (FAILED(device->CreateQuery(D3DQUERYTYPE_EVENT, &query))) query = nullptr;
  WaitForDevice(query);
  const long allocationsBefore = gAllocations;
  for (int frame = 0; frame < kFrames; ++frame) {
    Ticks spent = 0;
    const Ticks start = Now();
    for (void* rd : runData) {
      const Ticks t0 = Now();
      extension->HandleRunObject(rd);
      extension->DisplayRunObject(rd);
      spent += Now() - t0;
    }
    WaitForDevice(query);
    finished.push_back(Us(Now() - start) / objects);
    real.push_back(Us(spent) / objects);
  }
  const long allocations = gAllocations - allocationsBefore;
  if (query) query->Release();

  gWindow = host->WindowSurface();
  {
    Stubs stubs(extension.handle());
    for (int frame = 0; frame < kFrames; ++frame) {
      const Ticks t0 = Now();
      for (int r = 0; r < kRepeats; ++r) {
        for (void* rd : runData) {
          extension->HandleRunObject(rd);
          extension->DisplayRunObject(rd);
        }
      }
      stubbed.push_back(Us(Now() - t0) / (objects * kRepeats));
    }
  }
  return {Median(real), Median(finished), Median(stubbed), static_cast<double>(allocations) / kFrames};
}

// The effect runtime's own work for one object with nothing playing: the manager's
// update and draw and the renderer's begin and end, on the same device.
double RuntimeAloneUs(bool playing, const std::wstring& file) {
  if (!Mmfs2Host_CreateWindowSurface(kWindow, 640, 480, 5, 32)) return -1;
  gDeviceKind = mmfs2host::DeviceVertexProcessing();
  auto renderer = EffekseerRendererDX9::Renderer::Create(static_cast<IDirect3DDevice9*>(Mmfs2Host_Device()), 5000);
  auto manager = Effekseer::Manager::Create(5000, true);
  manager->SetSpriteRenderer(renderer->CreateSpriteRenderer());
  auto setting = Effekseer::Setting::Create();
  setting->SetEffectLoader(Effekseer::MakeRefPtr<Effekseer::DefaultEffectLoader>());
  auto effect = Effekseer::Effect::Create(setting, reinterpret_cast<const char16_t*>(file.c_str()));
  if (playing) manager->Play(effect, 0, 0, 2500);
  std::vector<double> samples;
  for (int frame = 0; frame < kFrames; ++frame) {
    const Ticks t0 = Now();
    for (int r = 0; r < kRepeats; ++r) {
      manager->Update(1.0f);
      renderer->BeginRendering();
      manager->Draw();
      renderer->EndRendering();
    }
    samples.push_back(Us(Now() - t0) / kRepeats);
  }
  effect.Reset();
  setting.Reset();
  manager.Reset();
  renderer.Reset();
  Mmfs2Host_DestroyWindowSurface(kWindow);
  return Median(samples);
}

// ---------------------------------------------------------------------------
// DisplayRunObject's CPU time per particle for one object of many particles, as a
// game with that one object runs it: Max Sprite Number sized for them (so the
// renderer too), the device idle at each display's start (a host's Present waits
// for it). The sizes are taken in turn, a block of frames each, each block in a
// host of its own.

// Appends `frames` samples (ns per particle of DisplayRunObject) to `out`; the
// first frames, while the surfaces are made, are not kept.
void DisplayBlock(const simhost::ExtensionModule& extension, int particles, const std::wstring& effect, int frames,
                  std::vector<double>& out) {
  simhost::RuntimeOptions options;
  options.windowId = kWindow;
  options.present = false;
  std::string error;
  auto host = simhost::Runtime::Create(extension, options, &error);
  if (!host) {
    std::fprintf(stderr, "runtime_bench: %s\n", error.c_str());
    std::exit(1);
  }
  simhost::ObjectSetup setup;
  setup.ink = 2;
  setup.maxSprites = particles + 1;  // the effect's root takes one
  const simhost::ObjectId id = host->CreateObject(setup);
  void* rd = host->RunData(id);
  host->CallAction(id, 0, {simhost::Param::Int(0), simhost::Param::Text(effect)});
  host->CallAction(id, 1, {simhost::Param::Int(0), simhost::Param::Int(320), simhost::Param::Int(240)});
  host->RunFrame();
  IDirect3DQuery9* query = nullptr;
  if (auto* device = static_cast<IDirect3DDevice9*>(Mmfs2Host_Device()))
    if (FAILED(device->CreateQuery(D3DQUERYTYPE_EVENT, &query))) query = nullptr;
  for (int frame = 0; frame < frames + 2; ++frame) {
    extension->HandleRunObject(rd);
    WaitForDevice(query);
    const Ticks t0 = Now();
    extension->DisplayRunObject(rd);
    const Ticks t1 = Now();
    WaitForDevice(query);
    if (frame >= 2) out.push_back(Us(t1 - t0) * 1e3 / particles);
  }
  if (query) query->Release();
}

struct DisplayFigures {
  double ns50000, ns500000;
};

DisplayFigures MeasureDisplay(const simhost::ExtensionModule& extension) {
  constexpr int kRounds = 4, kBlockFrames = 5;
  const int sizes[2] = {50000, 500000};
  const std::wstring effects[2] = {WriteCrowd(sizes[0]), WriteCrowd(sizes[1])};
  std::vector<double> samples[2];
  for (int round = 0; round < kRounds; ++round)
    for (int i = 0; i < 2; ++i) DisplayBlock(extension, sizes[i], effects[i], kBlockFrames, samples[i]);
  return {Median(samples[0]), Median(samples[1])};
}

}  // namespace

int main() {
  auto extension = LoadExtension("runtime_bench");
  HMODULE m = extension->handle();
  gMalloc =
      reinterpret_cast<void* (*)(std::size_t)>(rt::PatchImport(m, "malloc", reinterpret_cast<void*>(&CountingMalloc)));
  gCalloc = reinterpret_cast<void* (*)(std::size_t, std::size_t)>(
      rt::PatchImport(m, "calloc", reinterpret_cast<void*>(&CountingCalloc)));
  gRealloc = reinterpret_cast<void* (*)(void*, std::size_t)>(
      rt::PatchImport(m, "realloc", reinterpret_cast<void*>(&CountingRealloc)));
  if (!gMalloc) {
    std::fprintf(stderr, "runtime_bench: Lumenfall.mfx imports no malloc to count\n");
    return 1;
  }
  const std::wstring effect = WriteOneSprite();
  TicksPerMicrosecond();
  const double runtimeEmpty = RuntimeAloneUs(false, effect);
  const double runtimePlaying = RuntimeAloneUs(true, effect);

  std::printf(
      "per-frame path (HandleRunObject + DisplayRunObject), 640 x 480, medians over %d frames;"
      " the surface library's device: %s\n",
      kFrames, gDeviceKind);
  std::printf("effect runtime alone per object: %.2f us with nothing playing, %.2f us with one sprite\n", runtimeEmpty,
              runtimePlaying);
  std::printf("%8s %8s | %12s %12s %12s %12s | %12s\n", "objects", "playing", "real host us", "finished us",
              "stub host us", "own us", "allocs/frame");
  for (int objects : {1, 8, 32}) {
    for (bool playing : {false, true}) {
      const Figures f = Run(*extension, objects, playing, effect);
      const double own = f.stubbedUs - (playing ? runtimePlaying : runtimeEmpty);
      std::printf("%8d %8s | %12.2f %12.2f %12.2f %12.2f | %12.2f\n", objects, playing ? "1 sprite" : "none", f.realUs,
                  f.finishedUs, f.stubbedUs, own, f.allocations);
    }
  }
  std::printf(
      "real host us: the calls' CPU time; finished us: until the device has finished the frame (an\n"
      "event query); own us = stub host us - effect runtime alone: the extension's own work per object\n");
  const DisplayFigures display = MeasureDisplay(*extension);
  std::printf(
      "DisplayRunObject's CPU time per particle, one object sized for its particles, the device idle at"
      " its start: %.2f ns at 50,000, %.2f ns at 500,000 (%.2f x)\n",
      display.ns50000, display.ns500000, display.ns500000 / display.ns50000);
  Goal("display_ns_500000_vs_50000", display.ns500000 / display.ns50000, "ratio", "<=", 2);
  Goal("display_cpu_ns_50000", display.ns50000, "ns", "<=", 6);
  return 0;
}
