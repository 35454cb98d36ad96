// Soak of the built Lumenfall.mfx in the simulated host: many generations (the
// host's frames) in which objects are created and destroyed in random order,
// effects are loaded and played and every action is called with random
// parameters, the device is lost and reset, and hostile values are passed.
// Between generations, when no object lives, everything the extension made must
// be gone: the device's reference count, the surface library's live surfaces and
// device-lost registrations, the effect runtime's live objects and the
// extension's own heap bytes must be exactly what they were after the warm-up.
// The process's heaps (busy bytes of every heap, committed private pages, after
// an event query let the device finish) hold wine's memory too and are held to a
// bound per generation. Prints the figures at the start and the end of each
// phase; exits 1 on any growth past the warm-up, on an action that did not fetch
// exactly its parameters or returned non-zero, on a failed device reset and on
// anything the host reports.
//
//   soak.exe [--generations N] [--seed S]       (./dev soak; docs/reliability.md)
#include <windows.h>
#include <d3d9.h>
#include <psapi.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "actions/ace_catalog.h"
#include "imports.h"
#include "mmfs2_host.h"
#include "runtime_host.h"

// The effect runtime inside the extension reports each runtime object it makes (+1)
// and destroys (-1) here (platform/effekseer/core/reference.cpp).
namespace {
long gRuntimeObjects = 0;
}
extern "C" __declspec(dllexport) void LumenfallEffectObjects(int change) { gRuntimeObjects += change; }

// The extension's own heap bytes in use: its malloc, calloc, realloc and free
// imports (the C runtime's, the effect runtime's included) pass through these.
namespace {
long long gExtensionBytes = 0;
void* (*gMalloc)(std::size_t) = nullptr;
void* (*gCalloc)(std::size_t, std::size_t) = nullptr;
void* (*gRealloc)(void*, std::size_t) = nullptr;
void (*gFree)(void*) = nullptr;
long long BlockSize(void* p) { return p ? static_cast<long long>(_msize(p)) : 0; }
void* CountedMalloc(std::size_t n) {
  void* p = gMalloc(n);
  gExtensionBytes += BlockSize(p);
  return p;
}
void* CountedCalloc(std::size_t n, std::size_t size) {
  void* p = gCalloc(n, size);
  gExtensionBytes += BlockSize(p);
  return p;
}
void* CountedRealloc(void* old, std::size_t n) {
  const long long before = BlockSize(old);
  void* p = gRealloc(old, n);
  if (p)
    gExtensionBytes += BlockSize(p) - before;
  else if (n == 0)
    gExtensionBytes -= before;  // realloc(p, 0) frees p
  return p;
}
void CountedFree(void* p) {
  gExtensionBytes -= BlockSize(p);
  gFree(p);
}
}  // namespace

namespace {

using simhost::Param;

// Codes from the extension's rows (actions/ace_table.h); an action with no case of
// its own below gets values by its parameters' kinds.
namespace ace = lumenfall::ace;
enum Action {
  kLoadEffectPool = ace::ActionCode("LoadEffectPool"),
  kPlayEffect = ace::ActionCode("PlayEffect"),
  kSetLocation = ace::ActionCode("SetLocation"),
  kSetRotation = ace::ActionCode("SetRotation"),
  kSetScale = ace::ActionCode("SetScale"),
  kSetSpeed = ace::ActionCode("SetSpeed"),
  kSetPaused = ace::ActionCode("SetPaused"),
  kSetShown = ace::ActionCode("SetShown"),
  kSetAllColor = ace::ActionCode("SetAllColor"),
  kActionCount = ace::kActionCount
};
enum Expression {
  kGetLastPlayHandle = ace::ExpressionCode("getLastPlayHandle"),
  kGetRestInstancesCount = ace::ExpressionCode("getRestInstancesCount")
};

[[noreturn]] void Fail(const std::string& message) {
  std::fprintf(stderr, "soak: %s\n", message.c_str());
  std::fflush(stderr);
  std::exit(1);
}

std::wstring ExeFolder() {
  wchar_t exe[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe, length);
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

// --- What is measured ---------------------------------------------------------

// Busy bytes of every heap of the process. No allocation here: it would count itself.
std::size_t HeapBusyBytes() {
  static HANDLE heaps[256];
  const DWORD count = std::min<DWORD>(GetProcessHeaps(256, heaps), 256);
  std::size_t busy = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (!HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry;
    entry.lpData = nullptr;
    while (HeapWalk(heaps[i], &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
    HeapUnlock(heaps[i]);
  }
  return busy;
}

// Committed private pages of the address space (heaps, the C runtime's, wine's own).
std::size_t CommittedPrivateBytes() {
  std::size_t committed = 0;
  MEMORY_BASIC_INFORMATION region;
  const char* at = nullptr;
  while (VirtualQuery(at, &region, sizeof region) == sizeof region) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) committed += region.RegionSize;
    const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= at) break;
    at = next;
  }
  return committed;
}

// The process's PagefileUsage: under wine, the resident anonymous memory of the
// Unix process, which holds the GL driver's and wined3d's own allocations as well.
std::size_t PagefileBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PagefileUsage : 0;
}

// Lets the device finish what it was given (releases included) before measuring.
void FinishDevice() {
  auto* device = static_cast<IDirect3DDevice9*>(Mmfs2Host_Device());
  if (!device) return;
  IDirect3DQuery9* query = nullptr;
  if (FAILED(device->CreateQuery(D3DQUERYTYPE_EVENT, &query)) || !query) return;
  query->Issue(D3DISSUE_END);
  for (int spins = 0; spins < 100000 && query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE; ++spins) Sleep(0);
  query->Release();
}

struct Figures {
  int deviceReferences = 0;
  int surfaces = 0;
  int handlers = 0;
  long runtimeObjects = 0;
  long long extensionBytes = 0;
  std::size_t heapBusy = 0;
  std::size_t committedPrivate = 0;
  std::size_t pagefile = 0;
};

// The counts only: cheap enough for every generation.
Figures Counts() {
  Figures f;
  Mmfs2Stats stats;
  Mmfs2Host_GetStats(&stats);
  f.deviceReferences = Mmfs2Host_DeviceReferenceCount();
  f.surfaces = stats.surfaces;
  f.handlers = stats.handlers;
  f.runtimeObjects = gRuntimeObjects;
  f.extensionBytes = gExtensionBytes;
  return f;
}

Figures Measure() {
  FinishDevice();
  Figures f = Counts();
  f.heapBusy = HeapBusyBytes();
  f.committedPrivate = CommittedPrivateBytes();
  f.pagefile = PagefileBytes();
  return f;
}

bool SameCounts(const Figures& a, const Figures& b) {
  return a.deviceReferences == b.deviceReferences && a.surfaces == b.surfaces && a.handlers == b.handlers &&
         a.runtimeObjects == b.runtimeObjects && a.extensionBytes == b.extensionBytes;
}

std::string CountsText(const Figures& f) {
  char text[200];
  std::snprintf(text, sizeof text,
                "device references %d, surfaces %d, device-lost registrations %d, runtime objects %ld, "
                "extension heap bytes %lld",
                f.deviceReferences, f.surfaces, f.handlers, f.runtimeObjects, f.extensionBytes);
  return text;
}

DWORD gStarted = 0;

void PrintRow(const char* phase, const char* when, long generation, const Figures& f) {
  std::printf("%-18s %-5s %6ld %7.1f %11d %9d %10d %8ld %11lld %12zu %12zu %12zu\n", phase, when, generation,
              (GetTickCount() - gStarted) / 1000.0, f.deviceReferences, f.surfaces, f.handlers, f.runtimeObjects,
              f.extensionBytes, f.heapBusy, f.committedPrivate, f.pagefile);
  std::fflush(stdout);
}

// --- What is done -------------------------------------------------------------

using Random = std::mt19937;

struct Totals {
  long generations = 0, frames = 0, objects = 0, destroyed = 0, losses = 0, actions = 0, expressions = 0, loads = 0,
       plays = 0;
};

class Soak {
 public:
  Soak(simhost::Runtime& host, std::vector<std::wstring> effects, unsigned seed)
      : host_(host), effects_(std::move(effects)), random_(seed) {}

  bool hostile = false;  // parameters from the edges of their types, paths that load nothing
  bool losses = false;   // the device is lost and reset within generations
  Totals totals;

  void Generation() {
    const int frames = 2 + Below(6);
    for (int i = 1 + Below(3); i > 0; --i) Create();
    MaybeLose(4);  // before any object's first update
    for (int frame = 0; frame < frames; ++frame) {
      // Objects come and go between frames; the last one leaving ends the shared engine.
      if (OneIn(3) && alive_.size() < 8) {
        Create();
        MaybeLose(4);  // before the new object's first update
      }
      if (OneIn(4) && !alive_.empty()) Destroy(Below(static_cast<unsigned>(alive_.size())));
      for (int events = Below(7); events > 0 && !alive_.empty(); --events) QueueEvent();
      Check(host_.RunFrame());
      ++totals.frames;
      MaybeLose(static_cast<unsigned>(frames));
    }
    if (OneIn(2)) {  // the rest in random order; else the end of the frame, in creation order
      while (!alive_.empty()) {
        Destroy(Below(static_cast<unsigned>(alive_.size())));
        MaybeLose(6);  // between two destroys, or after the last
      }
    }
    totals.destroyed += static_cast<long>(alive_.size());
    alive_.clear();
    handles_.clear();
    host_.NextFrame();
    ++totals.generations;
  }

 private:
  // Now and then (one in n) in the phases with losses: every registered handler,
  // then the device reset, which must succeed.
  void MaybeLose(unsigned n) {
    if (!losses || !OneIn(n)) return;
    ++totals.losses;
    if (!host_.LoseDevice(random_())) Fail(std::string("the device was not reset: ") + Mmfs2Host_LastError());
  }

  struct Object {
    simhost::ObjectId id;
    std::int32_t maxSprites;
  };

  unsigned Below(unsigned n) { return static_cast<unsigned>(random_() % n); }
  bool OneIn(unsigned n) { return Below(n) == 0; }
  template <class T, std::size_t N>
  T Pick(const T (&choices)[N]) {
    return choices[Below(N)];
  }

  std::int32_t AnyInt(std::int32_t low, std::int32_t high) {
    if (hostile && !OneIn(4))
      return Pick(
          {INT_MIN, INT_MIN + 1, -1, 0, 1, 254, 255, 256, 65535, INT_MAX, static_cast<std::int32_t>(random_())});
    return low + static_cast<std::int32_t>(Below(static_cast<unsigned>(high - low + 1)));
  }
  float AnyFloat(float low, float high) {
    if (hostile && !OneIn(4))
      return Pick({std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                   -std::numeric_limits<float>::infinity(), FLT_MAX, -FLT_MAX, std::numeric_limits<float>::denorm_min(),
                   -0.0f, 1e30f, -1e-30f, 0.0f});
    return low + (high - low) * static_cast<float>(Below(1001)) / 1000.0f;
  }
  // Values for the parameters of action `code` as their kinds allow.
  std::vector<Param> ByKind(int code, std::int32_t slot) {
    std::vector<Param> params;
    const ace::ParamRange list = ace::ActionParams(code);
    for (int i = 0; i < list.count; ++i) {
      switch (list[i].kind) {
        case ace::Kind::kPoolSlot: params.push_back(Param::Int(slot)); break;
        case ace::Kind::kText: params.push_back(Param::Text(AnyPath())); break;
        case ace::Kind::kEffectHandle: params.push_back(Param::Int(AnyHandle())); break;
        case ace::Kind::kFloatWord: params.push_back(Param::Float(AnyFloat(-2, 4))); break;
        case ace::Kind::kFlag: params.push_back(Param::Int(AnyInt(0, 1))); break;
        case ace::Kind::kInteger: params.push_back(Param::Int(AnyInt(-1000, 1000))); break;
      }
    }
    return params;
  }

  std::int32_t AnyHandle() {
    if (!handles_.empty() && !OneIn(hostile ? 3 : 8)) return handles_[Below(static_cast<unsigned>(handles_.size()))];
    return hostile ? AnyInt(-1, 64) : -1 + static_cast<std::int32_t>(Below(8));
  }
  std::wstring AnyPath() {
    if (hostile && !OneIn(3)) {
      switch (Below(7)) {
        case 0: return L"";
        case 1: return ExeFolder() + L"examples\\effects\\missing.efk";
        case 2: return ExeFolder();                         // a folder
        case 3: return ExeFolder() + L"Lumenfall.mfx";      // not an effect
        case 4: return std::wstring(40000, L'a');           // longer than any path
        case 5: return std::wstring(L"\xD800") + L"x.efk";  // not UTF-16
        default: return L"..\\..\\..\\x.efk";
      }
    }
    return effects_[Below(static_cast<unsigned>(effects_.size()))];
  }

  void Create() {
    simhost::ObjectSetup setup;
    static const std::int32_t kSizes[] = {5000, 5000, 5000, 1, 2, 16, 300};
    static const std::int32_t kHostileSizes[] = {0, -1, INT_MIN, INT_MAX, 100000, 3};
    setup.maxSprites = hostile && OneIn(3) ? Pick(kHostileSizes) : Pick(kSizes);
    setup.layer = static_cast<int>(Below(4));
    setup.ink = Pick({0u, 1u, 2u, 3u, 4u, 5u, 0x20000002u});
    setup.inkParameter = Below(129);
    const simhost::ObjectId id = host_.CreateObject(setup);
    if (id == 0) Fail("the host could not create an object");
    alive_.push_back({id, setup.maxSprites});
    ++totals.objects;
  }

  void Destroy(unsigned index) {
    host_.DestroyObject(alive_[index].id);
    alive_.erase(alive_.begin() + index);
    ++totals.destroyed;
  }

  void QueueEvent() {
    const Object& object = alive_[Below(static_cast<unsigned>(alive_.size()))];
    const std::int32_t slot = hostile ? AnyInt(0, 7) : static_cast<std::int32_t>(Below(8));
    const int code = OneIn(4) ? kLoadEffectPool : OneIn(3) ? kPlayEffect : static_cast<int>(Below(kActionCount));
    std::vector<Param> params;
    switch (code) {
      case kLoadEffectPool:
        params = {Param::Int(slot), Param::Text(AnyPath())};
        ++totals.loads;
        break;
      case kPlayEffect:
        params = {Param::Int(slot), Param::Int(AnyInt(0, 640)), Param::Int(AnyInt(0, 480))};
        ++totals.plays;
        break;
      case kSetLocation:
        params = {Param::Int(AnyHandle()), Param::Int(AnyInt(-100, 740)), Param::Int(AnyInt(-100, 580))};
        break;
      case kSetRotation:
        params = {Param::Int(AnyHandle()), Param::Int(AnyInt(-720, 720)), Param::Int(AnyInt(-720, 720)),
                  Param::Int(AnyInt(-720, 720))};
        break;
      case kSetScale:
        params = {Param::Int(AnyHandle()), Param::Float(AnyFloat(-2, 4)), Param::Float(AnyFloat(-2, 4)),
                  Param::Float(AnyFloat(-2, 4))};
        break;
      case kSetSpeed: params = {Param::Int(AnyHandle()), Param::Float(AnyFloat(-1, 4))}; break;
      case kSetPaused:
      case kSetShown: params = {Param::Int(AnyHandle()), Param::Int(AnyInt(0, 1))}; break;
      case kSetAllColor: params = {Param::Int(AnyHandle()), Param::Int(AnyInt(0, 0xFFFFFF))}; break;
      default: params = ByKind(code, slot); break;
    }
    host_.QueueAction(object.id, code, std::move(params));
    if (code == kPlayEffect) host_.QueueExpression(object.id, kGetLastPlayHandle);
    if (OneIn(4)) host_.QueueExpression(object.id, kGetRestInstancesCount);
    ++totals.actions;
  }

  std::int32_t MaxSpritesOf(simhost::ObjectId id) const {
    for (const Object& o : alive_)
      if (o.id == id) return o.maxSprites;
    return 0;
  }

  void Check(const simhost::FrameReport& frame) {
    for (const simhost::ActionReport& a : frame.actions) {
      if (a.fetched != a.given)
        Fail("action " + std::to_string(a.code) + " fetched " + std::to_string(a.fetched) + " of its " +
             std::to_string(a.given) + " parameters (generation " + std::to_string(totals.generations) + ")");
      if (a.result != 0) Fail("action " + std::to_string(a.code) + " returned " + std::to_string(a.result));
    }
    for (const simhost::ExpressionReport& e : frame.expressions) {
      ++totals.expressions;
      if (e.code == kGetLastPlayHandle) {
        if (e.result < -1) Fail("getLastPlayHandle gave " + std::to_string(e.result));
        if (e.result >= 0 && handles_.size() < 64) handles_.push_back(e.result);
      } else {
        const std::int32_t max = MaxSpritesOf(e.object);
        if (e.result < 0 || (max > 0 && e.result > max))
          Fail("getRestInstancesCount gave " + std::to_string(e.result) + " for Max Sprite Number " +
               std::to_string(max));
      }
    }
  }

  simhost::Runtime& host_;
  std::vector<std::wstring> effects_;
  Random random_;
  std::vector<Object> alive_;
  std::vector<std::int32_t> handles_;
};

std::vector<std::wstring> SampleEffects(const std::wstring& folder) {
  std::vector<std::wstring> found;
  for (const wchar_t* pattern : {L"*.efk", L"*.efkefc"}) {
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW((folder + pattern).c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) continue;
    do found.push_back(folder + data.cFileName);
    while (FindNextFileW(search, &data));
    FindClose(search);
  }
  std::sort(found.begin(), found.end());
  return found;
}

long Number(const char* option, const char* text, long low) {
  char* end = nullptr;
  const long value = std::strtol(text ? text : "", &end, 10);
  if (!text || !*text || *end || value < low)
    Fail(std::string(option) + " needs a whole number of at least " + std::to_string(low) + ", got \"" +
         (text ? text : "") + "\"");
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  long generations = 10000;
  unsigned seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--generations")
      generations = Number("--generations", i + 1 < argc ? argv[++i] : nullptr, 20);
    else if (arg == "--seed")
      seed = static_cast<unsigned>(Number("--seed", i + 1 < argc ? argv[++i] : nullptr, 0));
    else if (arg == "--help" || arg == "-h") {
      std::printf(
          "usage: soak.exe [--generations N] [--seed S]\n"
          "N generations (default 10000, at least 20) of the built Lumenfall.mfx beside this program,\n"
          "in phases: warm-up, generations, device losses, hostile parameters. Exits 1 on growth.\n");
      return 0;
    } else {
      Fail("unknown argument \"" + arg + "\" (usage: soak.exe [--generations N] [--seed S])");
    }
  }

  simhost::SetFailureHandler([](const std::string& message) { Fail("the host reports: " + message); });
  const std::wstring folder = ExeFolder();
  std::string error;
  auto extension = simhost::ExtensionModule::Load(folder + L"Lumenfall.mfx", &error);
  if (!extension) Fail("cannot load Lumenfall.mfx beside the program: " + error);
  const HMODULE module = extension->handle();
  gMalloc = reinterpret_cast<void* (*)(std::size_t)>(
      rt::PatchImport(module, "malloc", reinterpret_cast<void*>(&CountedMalloc)));
  gFree = reinterpret_cast<void (*)(void*)>(rt::PatchImport(module, "free", reinterpret_cast<void*>(&CountedFree)));
  if (!gMalloc || !gFree) Fail("Lumenfall.mfx imports no malloc or free to count its heap bytes by");
  gCalloc = reinterpret_cast<void* (*)(std::size_t, std::size_t)>(
      rt::PatchImport(module, "calloc", reinterpret_cast<void*>(&CountedCalloc)));
  gRealloc = reinterpret_cast<void* (*)(void*, std::size_t)>(
      rt::PatchImport(module, "realloc", reinterpret_cast<void*>(&CountedRealloc)));
  const std::vector<std::wstring> effects = SampleEffects(folder + L"examples\\effects\\");
  if (effects.empty())
    Fail("no sample effects in " + simhost::Utf8(folder) + "examples\\effects\\; build them first (./dev build)");

  simhost::RuntimeOptions options;
  options.windowWidth = 320;  // the surfaces follow the window: smaller ones cost less to draw
  options.windowHeight = 240;
  options.present = false;
  auto host = simhost::Runtime::Create(*extension, options, &error);
  if (!host) Fail("cannot start the simulated host: " + error);
  Mmfs2Host_JournalEnable(0);  // nothing reads it; a full ring would only cost time

  // Phases: a warm-up that lets caches and pools reach their size, then the same
  // share each of plain generations, generations with device losses and
  // generations with hostile parameters (and losses).
  const long warmUp = std::max(10L, generations / 50);
  constexpr long kSampleEvery = 10;  // generations between two measurements of the heaps
  // Room for the process's heaps (see below): wine's own memory was measured rising
  // by about 250 bytes per generation in which effects are drawn (docs/reliability.md).
  constexpr std::size_t kHeapSlack = 64 * 1024, kHeapPerGeneration = 1024;
  constexpr std::size_t kPrivateSlack = 2 * 1024 * 1024, kPrivatePerGeneration = 4096;
  const long share = (generations - warmUp) / 3;
  struct Phase {
    const char* name;
    long generations;
    bool losses, hostile;
  };
  const Phase phases[] = {{"warm-up", warmUp, true, true},
                          {"generations", share, false, false},
                          {"device losses", share, true, false},
                          {"hostile parameters", generations - warmUp - 2 * share, true, true}};

  std::printf("soak: %ld generations of Lumenfall.mfx (seed %u), %zu sample effects\n", generations, seed,
              effects.size());
  std::printf("%-18s %-5s %6s %7s %11s %9s %10s %8s %11s %12s %12s %12s\n", "phase", "", "gen", "s", "device refs",
              "surfaces", "lost regs", "objects", "ext heap B", "heap busy B", "private B", "pagefile B");
  Soak soak(*host, effects, seed);
  const DWORD started = gStarted = GetTickCount();
  Figures baseline, last;
  std::size_t pagefileHigh = 0;  // the highest PagefileUsage measured past the warm-up
  std::vector<std::string> growth;
  for (const Phase& phase : phases) {
    soak.losses = phase.losses;
    soak.hostile = phase.hostile;
    const Figures start = Measure();
    PrintRow(phase.name, "start", soak.totals.generations, start);
    Figures low = start;  // the heaps' lowest figures of the phase
    for (long g = 0; g < phase.generations; ++g) {
      soak.Generation();
      if ((g + 1) % kSampleEvery == 0) {
        const Figures sample = Measure();
        low.heapBusy = std::min(low.heapBusy, sample.heapBusy);
        low.committedPrivate = std::min(low.committedPrivate, sample.committedPrivate);
        pagefileHigh = std::max(pagefileHigh, sample.pagefile);
      }
      // Between generations no object lives: the counts are back where they were.
      const Figures now = Counts();
      if (&phase != phases && !SameCounts(now, baseline))
        Fail("after generation " + std::to_string(soak.totals.generations) + " (" + phase.name +
             "): " + CountsText(now) + "; after the warm-up: " + CountsText(baseline));
    }
    const Figures end = Measure();
    low.heapBusy = std::min(low.heapBusy, end.heapBusy);
    low.committedPrivate = std::min(low.committedPrivate, end.committedPrivate);
    PrintRow(phase.name, "end", soak.totals.generations, end);
    Figures lowest = end;  // the counts as at the end, the heaps at their lowest
    lowest.heapBusy = low.heapBusy;
    lowest.committedPrivate = low.committedPrivate;
    PrintRow(phase.name, "low", soak.totals.generations, lowest);
    if (&phase == phases) {
      baseline = end;
      continue;
    }
    // The process's heaps hold wine's Direct3D and driver memory besides the
    // extension's, which moves with what the device did last (a reset gives some
    // back): their lowest figure of the phase is held against the warm-up's end,
    // with room for that much per generation since. What the extension itself
    // holds is checked exactly above.
    const long since = soak.totals.generations - warmUp;
    const std::size_t busyRoom = kHeapSlack + kHeapPerGeneration * static_cast<std::size_t>(since);
    const std::size_t privateRoom = kPrivateSlack + kPrivatePerGeneration * static_cast<std::size_t>(since);
    if (low.heapBusy > baseline.heapBusy + busyRoom)
      growth.push_back(std::string(phase.name) + ": the heaps' busy bytes rose to " + std::to_string(low.heapBusy) +
                       " at their lowest, more than " + std::to_string(busyRoom) + " above the warm-up's " +
                       std::to_string(baseline.heapBusy));
    if (low.committedPrivate > baseline.committedPrivate + privateRoom)
      growth.push_back(std::string(phase.name) + ": committed private bytes rose to " +
                       std::to_string(low.committedPrivate) + " at their lowest, more than " +
                       std::to_string(privateRoom) + " above the warm-up's " +
                       std::to_string(baseline.committedPrivate));
    last = low;
  }
  const Totals& t = soak.totals;
  std::printf(
      "soak: %ld generations, %ld frames, %ld objects created and %ld destroyed, %ld device losses, "
      "%ld actions (%ld loads, %ld plays), %ld expressions, %lu ms\n",
      t.generations, t.frames, t.objects, t.destroyed, t.losses, t.actions, t.loads, t.plays, t.expressions,
      static_cast<unsigned long>(GetTickCount() - started));
  const long since = std::max(1L, t.generations - warmUp);
  std::printf(
      "soak: past the warm-up the extension's counts and heap bytes stayed as they were; the process's heaps "
      "moved by %+.0f busy and %+.0f committed private bytes per generation at their lowest\n",
      (static_cast<double>(last.heapBusy) - static_cast<double>(baseline.heapBusy)) / since,
      (static_cast<double>(last.committedPrivate) - static_cast<double>(baseline.committedPrivate)) / since);
  // A figure, not a check: wine's resident memory holds what its Direct3D and GL
  // driver keep for reuse (docs/reliability.md).
  std::printf("soak: PagefileUsage %.1f MB at the warm-up's end, %.1f MB at the end, %.1f MB at the highest\n",
              baseline.pagefile / 1e6, Measure().pagefile / 1e6, std::max(pagefileHigh, baseline.pagefile) / 1e6);
  if (!host->messageBoxes().empty())
    growth.push_back(std::to_string(host->messageBoxes().size()) + " message boxes shown");
  if (!growth.empty()) {
    for (const std::string& g : growth) std::fprintf(stderr, "soak: growth past the warm-up: %s\n", g.c_str());
    return 1;
  }
  std::printf("soak: no growth past the warm-up\n");
  return 0;
}
