// Benchmark of a game's frame of many objects through the built Lumenfall.mfx: one
// object of 100,000 sprites against ten of 100,000 (and a hundred of 1,000), each
// frame HandleRunObject for every object, then DisplayRunObject for every object,
// as the host's loop calls them. Paced frames start with the device done with the
// previous frame's work, as a game paced by its display does; frames back to back
// do not wait, so the device's own work shows somewhere and is a figure beside.
// Every Lock of a vertex buffer is timed through Direct3D's own vertex buffer
// methods (whichever object's drawing takes it).
//
//   ./dev bench                       (runs every benchmark)
//   wine objects_bench.exe [FRAMES]   (ten-object paced frames, 300 by default)
#include <d3d9.h>
#include <windows.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dll_bench.h"
#include "imports.h"
#include "mmfs2_host.h"
#include "runtime_host.h"

namespace {

using namespace bench;
using namespace dllbench;
constexpr std::uintptr_t kWindow = 1;
constexpr int kParticles = 100000;
constexpr double kLongLockNs = 1e6;

// --- Locks, timed where Direct3D's vertex buffers take them ---

using LockFn = HRESULT(__stdcall*)(IDirect3DVertexBuffer9*, UINT, UINT, void**, DWORD);
LockFn gLock = nullptr;
struct LockFigures {
  long count = 0, longOnes = 0;
  double longestNs = 0;
} gLocks;

// Only the dynamic buffers' locks count: the extension's renderer draws from those;
// the surface library's blit quad is its own.
HRESULT __stdcall TimedLock(IDirect3DVertexBuffer9* self, UINT offset, UINT size, void** data, DWORD flags) {
  const Ticks t0 = Now();
  const HRESULT hr = gLock(self, offset, size, data, flags);
  const double ns = Ns(t0, Now());
  D3DVERTEXBUFFER_DESC desc;
  if (FAILED(self->GetDesc(&desc)) || !(desc.Usage & D3DUSAGE_DYNAMIC)) return hr;
  ++gLocks.count;
  if (ns > kLongLockNs) ++gLocks.longOnes;
  gLocks.longestNs = std::max(gLocks.longestNs, ns);
  return hr;
}

// Every vertex buffer of the Direct3D runtime shares one table of methods; its
// Lock slot is replaced once (the method table outlives the devices).
bool TimeLocks(IDirect3DDevice9* device) {
  if (gLock) return true;
  IDirect3DVertexBuffer9* probe = nullptr;
  if (FAILED(
          device->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &probe, nullptr)))
    return false;
  void** methods = *reinterpret_cast<void***>(probe);
  constexpr int kLockSlot = 11;  // IUnknown (3), IDirect3DResource9 (8), then Lock
  DWORD was = 0;
  bool patched = false;
  if (VirtualProtect(&methods[kLockSlot], sizeof(void*), PAGE_READWRITE, &was)) {
    gLock = reinterpret_cast<LockFn>(methods[kLockSlot]);
    methods[kLockSlot] = reinterpret_cast<void*>(&TimedLock);
    VirtualProtect(&methods[kLockSlot], sizeof(void*), was, &was);
    patched = true;
  }
  probe->Release();
  return patched;
}

// --- A game of `objects` objects, each playing `particles` still sprites ---

struct Samples {
  std::vector<double> cpuNs;    // Handle + Display per particle
  std::vector<double> frameMs;  // the frame's calls until the device has finished them
  std::vector<double> longestDisplayMs;
  long locks = 0, longLocks = 0;
  double longestLockMs = 0;
  int frames = 0;
};

class Game {
 public:
  Game(const simhost::ExtensionModule& extension, int objects, int particles, const std::wstring& effect)
      : extension_(extension), particles_(particles) {
    simhost::RuntimeOptions options;
    options.windowId = kWindow;
    options.present = false;
    std::string error;
    host_ = simhost::Runtime::Create(extension, options, &error);
    if (!host_) {
      std::fprintf(stderr, "objects_bench: %s\n", error.c_str());
      std::exit(1);
    }
    for (int i = 0; i < objects; ++i) {
      simhost::ObjectSetup setup;
      setup.ink = 2;
      setup.maxSprites = particles + 1;  // the effect's root takes one
      const simhost::ObjectId id = host_->CreateObject(setup);
      host_->CallAction(id, 0, {simhost::Param::Int(0), simhost::Param::Text(effect)});
      host_->CallAction(id, 1, {simhost::Param::Int(0), simhost::Param::Int(320), simhost::Param::Int(240)});
      runData_.push_back(host_->RunData(id));
    }
    host_->RunFrame();  // surfaces made, effects born
    host_->RunFrame();
    device_ = static_cast<IDirect3DDevice9*>(Mmfs2Host_Device());
    if (!device_ || !TimeLocks(device_)) {
      std::fprintf(stderr, "objects_bench: no device whose locks can be timed\n");
      std::exit(1);
    }
    if (FAILED(device_->CreateQuery(D3DQUERYTYPE_EVENT, &query_))) query_ = nullptr;
  }
  ~Game() {
    if (query_) query_->Release();
  }

  // One frame; `paced`: the device has finished the previous frame's work first.
  void Frame(bool paced, Samples* keep) {
    if (paced) WaitForDevice(query_);
    const LockFigures locksBefore = gLocks;
    gLocks.longestNs = 0;  // this frame's
    Ticks spent = 0, longestDisplay = 0;
    const Ticks start = Now();
    for (void* rd : runData_) {
      const Ticks t0 = Now();
      extension_->HandleRunObject(rd);
      spent += Now() - t0;
    }
    for (void* rd : runData_) {
      const Ticks t0 = Now();
      extension_->DisplayRunObject(rd);
      const Ticks took = Now() - t0;
      spent += took;
      longestDisplay = std::max(longestDisplay, took);
    }
    WaitForDevice(query_);
    const Ticks end = Now();
    if (!keep) return;
    const double particles = static_cast<double>(particles_) * static_cast<double>(runData_.size());
    keep->cpuNs.push_back(Ns(0, spent) / particles);
    keep->frameMs.push_back(Ns(start, end) / 1e6);
    keep->longestDisplayMs.push_back(Ns(0, longestDisplay) / 1e6);
    keep->locks += gLocks.count - locksBefore.count;
    keep->longLocks += gLocks.longOnes - locksBefore.longOnes;
    keep->longestLockMs = std::max(keep->longestLockMs, gLocks.longestNs / 1e6);
    ++keep->frames;
  }

 private:
  const simhost::ExtensionModule& extension_;
  int particles_;
  std::unique_ptr<simhost::Runtime> host_;
  std::vector<void*> runData_;
  IDirect3DDevice9* device_ = nullptr;
  IDirect3DQuery9* query_ = nullptr;
};

struct Case {
  const char* name;
  int objects, particles;
  bool paced;
  std::wstring effect;
  Samples s;
};

void Print(const Case& c) {
  std::printf("%-34s %8.2f %10.1f %12.1f %8.2f %8ld %6ld %9.2f\n", c.name, Median(c.s.cpuNs), Median(c.s.frameMs),
              Median(c.s.longestDisplayMs), c.s.frames ? static_cast<double>(c.s.locks) / c.s.frames : 0.0,
              c.s.longLocks, static_cast<long>(c.s.frames), c.s.longestLockMs);
}

}  // namespace

int main(int argc, char** argv) {
  const int tenFrames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
  TicksPerNs();
  auto extension = LoadExtension("objects_bench");
  const std::wstring crowd = WriteCrowd(kParticles), small = WriteCrowd(1000);
  Case cases[] = {{"one object of 100,000, paced", 1, kParticles, true, crowd},
                  {"ten objects of 100,000, paced", 10, kParticles, true, crowd},
                  {"ten objects of 100,000, back to back", 10, kParticles, false, crowd},
                  {"a hundred objects of 1,000, paced", 100, 1000, true, small}};
  // Blocks of frames taken in turn, each case's block in a game of its own; the
  // first frames of a block are not kept.
  constexpr int kRounds = 6, kWarm = 2;
  const int block = (tenFrames + kRounds - 1) / kRounds;
  for (int round = 0; round < kRounds; ++round) {
    for (Case& c : cases) {
      Game game(*extension, c.objects, c.particles, c.effect);
      for (int f = 0; f < kWarm + block; ++f) game.Frame(c.paced, f >= kWarm ? &c.s : nullptr);
    }
  }
  std::printf(
      "a game's frame of many objects through Lumenfall.mfx, %d frames a case, medians; locks: of the\n"
      "dynamic vertex buffers, long: over %.0f ms\n",
      kRounds * block, kLongLockNs / 1e6);
  std::printf("%-34s %8s %10s %12s %8s %8s %6s %9s\n", "case", "cpu ns/p", "frame ms", "longest Disp", "locks/f",
              "long", "frames", "lock ms");
  for (const Case& c : cases) Print(c);
  std::printf(
      "cpu ns/p: HandleRunObject + DisplayRunObject of every object per particle; frame ms: from the\n"
      "first call until the device has finished the frame; longest Disp: the frame's longest\n"
      "DisplayRunObject (ms); lock ms: the longest lock\n");
  Goal("ten_objects_vs_one_object", Median(cases[1].s.cpuNs) / Median(cases[0].s.cpuNs), "ratio", "<=", 1.2);
  Goal("ten_objects_long_locks", static_cast<double>(cases[1].s.longLocks), "count", "=", 0);
  return 0;
}
