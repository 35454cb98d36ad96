/*
 * Plays a scene's objects on a simhost runtime and measures what they cost in time and in draw
 * calls. Start stores the frame's size, background and layer count and builds the runtime from
 * them; NextFrame keeps that runtime or builds another. The object and window calls go through it,
 * so they need a successful Start first. Draw calls are counted by replacing entries in the
 * Direct3D device's vtable, with one counter for the process: Make puts it in place, and the last
 * SceneHost destroyed takes it out.
 */
#include "scene_host.h"

#include <atomic>

// The device's vtable by name (the C form of the interface), for the draw counter.
#define CINTERFACE
#include <d3d9.h>
#include <windows.h>

#include "extension_module.h"
#include "mmfs2_host.h"
#include "runtime_host.h"
#include "runtime_records.h"

namespace player {
namespace {

// Draw calls on the device: its four draw operations counted on the way through.
struct DrawCounter {
  IDirect3DDevice9Vtbl* patched = nullptr;
  // The device's own functions, saved before their entries are overwritten. The counting functions
  // must call these and not the table, whose entries would lead back to them without end.
  decltype(IDirect3DDevice9Vtbl::DrawPrimitive) drawPrimitive = nullptr;
  decltype(IDirect3DDevice9Vtbl::DrawIndexedPrimitive) drawIndexedPrimitive = nullptr;
  decltype(IDirect3DDevice9Vtbl::DrawPrimitiveUP) drawPrimitiveUp = nullptr;
  decltype(IDirect3DDevice9Vtbl::DrawIndexedPrimitiveUP) drawIndexedPrimitiveUp = nullptr;
  long count = 0;
} g_draws;

// The count goes up before the call, so a draw that the device refuses is counted too.
HRESULT STDMETHODCALLTYPE CountDrawPrimitive(IDirect3DDevice9* d, D3DPRIMITIVETYPE t, UINT s, UINT n) {
  ++g_draws.count;
  return g_draws.drawPrimitive(d, t, s, n);
}
HRESULT STDMETHODCALLTYPE CountDrawIndexedPrimitive(IDirect3DDevice9* d, D3DPRIMITIVETYPE t, INT b, UINT m, UINT v,
                                                    UINT s, UINT n) {
  ++g_draws.count;
  return g_draws.drawIndexedPrimitive(d, t, b, m, v, s, n);
}
HRESULT STDMETHODCALLTYPE CountDrawPrimitiveUP(IDirect3DDevice9* d, D3DPRIMITIVETYPE t, UINT n, const void* p,
                                               UINT stride) {
  ++g_draws.count;
  return g_draws.drawPrimitiveUp(d, t, n, p, stride);
}
HRESULT STDMETHODCALLTYPE CountDrawIndexedPrimitiveUP(IDirect3DDevice9* d, D3DPRIMITIVETYPE t, UINT m, UINT v, UINT n,
                                                      const void* i, D3DFORMAT f, const void* p, UINT stride) {
  ++g_draws.count;
  return g_draws.drawIndexedPrimitiveUp(d, t, m, v, n, i, f, p, stride);
}

void CountDraws(IDirect3DDevice9* device) {
  // Patching the same table twice would save the counting functions as the originals, and a draw
  // would then call itself endlessly.
  if (!device || g_draws.patched == device->lpVtbl) return;
  IDirect3DDevice9Vtbl* table = device->lpVtbl;
  DWORD old;
  if (!VirtualProtect(table, sizeof *table, PAGE_READWRITE, &old)) return;
  g_draws.drawPrimitive = table->DrawPrimitive;
  g_draws.drawIndexedPrimitive = table->DrawIndexedPrimitive;
  g_draws.drawPrimitiveUp = table->DrawPrimitiveUP;
  g_draws.drawIndexedPrimitiveUp = table->DrawIndexedPrimitiveUP;
  table->DrawPrimitive = CountDrawPrimitive;
  table->DrawIndexedPrimitive = CountDrawIndexedPrimitive;
  table->DrawPrimitiveUP = CountDrawPrimitiveUP;
  table->DrawIndexedPrimitiveUP = CountDrawIndexedPrimitiveUP;
  VirtualProtect(table, sizeof *table, old, &old);
  // Set last, so a table that could not be made writable leaves this null on a first try, and
  // TakeEffectDrawCalls answers -1.
  g_draws.patched = table;
}

void UncountDraws() {
  IDirect3DDevice9Vtbl* table = g_draws.patched;
  if (!table) return;
  DWORD old;
  // If the table cannot be made writable, patched and the saved pointers stay, because the entries
  // still lead to the counting functions, which need them.
  if (!VirtualProtect(table, sizeof *table, PAGE_READWRITE, &old)) return;
  table->DrawPrimitive = g_draws.drawPrimitive;
  table->DrawIndexedPrimitive = g_draws.drawIndexedPrimitive;
  table->DrawPrimitiveUP = g_draws.drawPrimitiveUp;
  table->DrawIndexedPrimitiveUP = g_draws.drawIndexedPrimitiveUp;
  VirtualProtect(table, sizeof *table, old, &old);
  g_draws.patched = nullptr;
}

// The tick frequency is fixed while the system runs, so it is read once. As an example, 25000
// ticks at 10000000 a second give 2.5 ms.
double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// The hosts alive: the draw counter stays on the shared device while one is.
std::atomic<int> g_hosts{0};

}  // namespace

// Each host its own window: the editor plays a preview for each of its pages at once.
SceneHost::SceneHost(const simhost::ExtensionModule& module) : module_(module) {
  static std::atomic<std::uintptr_t> next{1};
  windowId_ = next++;
  ++g_hosts;
}

SceneHost::~SceneHost() {
  // Reset by hand because members are destroyed only after this body, which would be after the
  // draw functions had been put back.
  runtime_.reset();
  if (--g_hosts == 0) UncountDraws();
}

bool SceneHost::Make(std::string* error) {
  simhost::RuntimeOptions options;
  options.windowId = windowId_;
  options.windowWidth = frameWidth_;
  options.windowHeight = frameHeight_;
  options.layerCount = layerCount_;
  // Forces the alpha byte to opaque: 0x00336699 becomes 0xFF336699.
  options.background = 0xFF000000u | background_;
  // The old runtime goes before the new one is created; the assignment alone would destroy it only
  // afterwards, with both given the same window id. If Create fails, runtime_ is left null.
  runtime_.reset();
  runtime_ = simhost::Runtime::Create(module_, options, error);
  if (!runtime_) return false;
  // Nothing here reads the surface layer's journal: keep it from filling with every frame.
  Mmfs2Host_JournalEnable(0);
  CountDraws(static_cast<IDirect3DDevice9*>(Mmfs2Host_Device()));
  // Blits made up to here are the starting point, so TakeEffectDrawCalls subtracts only later
  // ones.
  Mmfs2Stats stats;
  Mmfs2Host_GetStats(&stats);
  blitsCounted_ = stats.blits;
  return true;
}

bool SceneHost::Start(int width, int height, std::uint32_t background,
                      const std::vector<std::pair<float, float>>& layers, std::string* error) {
  frameWidth_ = width;
  frameHeight_ = height;
  background_ = background;
  // An empty list still gives one layer, whose coefficients the loop below then leaves alone.
  layerCount_ = layers.empty() ? 1 : static_cast<int>(layers.size());
  if (!Make(error)) return false;
  for (std::size_t i = 0; i < layers.size(); ++i)
    SetLayerCoefficient(static_cast<int>(i), layers[i].first, layers[i].second);
  return true;
}

bool SceneHost::NextFrame(const std::vector<std::pair<float, float>>& layers, std::string* error) {
  // SetFrameSize may have changed the stored size since the window was made. A 640 x 480 window
  // with a stored 800 x 600 goes through Make, while equal sizes keep the runtime.
  simhost::RuntimeOptions current = runtime_->options();
  if (current.windowWidth == frameWidth_ && current.windowHeight == frameHeight_) {
    runtime_->NextFrame();
  } else if (!Make(error)) {  // a window of the frame's new size, while no object holds the old one
    return false;
  }
  for (std::size_t i = 0; i < layers.size(); ++i)
    SetLayerCoefficient(static_cast<int>(i), layers[i].first, layers[i].second);
  return true;
}

void SceneHost::SetLayerCoefficient(int layer, float x, float y) { runtime_->SetLayerCoefficients(layer, x, y); }
void SceneHost::SetScroll(int x, int y) { runtime_->ScrollTo(x, y); }

void SceneHost::SetFrameSize(int width, int height) {
  frameWidth_ = width;
  frameHeight_ = height;
  runtime_->SetFrameSize(width, height);
}

int SceneHost::CreateObject(int layer, std::int32_t maxSprites, std::uint32_t inkEffect, std::uint32_t inkParameter) {
  simhost::ObjectSetup setup;
  setup.maxSprites = maxSprites;
  setup.layer = layer;
  setup.ink = inkEffect;
  setup.inkParameter = inkParameter;
  return runtime_->CreateObject(setup);
}

void SceneHost::DestroyObject(int id) {
  // An id that is no longer alive is passed over, so a second destroy does nothing.
  if (runtime_->Alive(id)) runtime_->DestroyObject(id);
}

bool SceneHost::Alive(int id) const { return runtime_->Alive(id); }

double SceneHost::HandleObject(int id) {
  LARGE_INTEGER from, to;
  // Looked up before the clock starts, so that the time covers the module's entry point alone.
  void* runData = runtime_->RunData(id);
  QueryPerformanceCounter(&from);
  module_->HandleRunObject(runData);
  QueryPerformanceCounter(&to);
  return Milliseconds(from, to);
}

double SceneHost::DisplayObject(int id) {
  LARGE_INTEGER from, to;
  void* runData = runtime_->RunData(id);
  QueryPerformanceCounter(&from);
  module_->DisplayRunObject(runData);
  QueryPerformanceCounter(&to);
  return Milliseconds(from, to);
}

std::int64_t SceneHost::Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double SceneHost::DeviceFinishedMs(std::int64_t since) {
  auto* device = static_cast<IDirect3DDevice9*>(Mmfs2Host_Device());
  IDirect3DQuery9* query = nullptr;
  if (!device || FAILED(IDirect3DDevice9_CreateQuery(device, D3DQUERYTYPE_EVENT, &query))) return -1;
  // The event marks the end of the work given to the device so far, and GetData answers S_OK once
  // that is done. The flush flag sends queued commands on; without it the wait might not end.
  HRESULT state = IDirect3DQuery9_Issue(query, D3DISSUE_END);
  if (SUCCEEDED(state)) {
    // A lost device answers with an error, not S_FALSE forever; ten seconds at most.
    // Each look is a request to the device's thread, so look once a millisecond.
    const DWORD start = GetTickCount();
    // The unsigned subtraction holds when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32 ms.
    while ((state = IDirect3DQuery9_GetData(query, nullptr, 0, D3DGETDATA_FLUSH)) == S_FALSE &&
           GetTickCount() - start < 10000)
      Sleep(1);
  }
  IDirect3DQuery9_Release(query);
  // S_FALSE here means the time ran out. It passes SUCCEEDED, so the test is for S_OK itself.
  if (state != S_OK) return -1;
  LARGE_INTEGER from, to;
  from.QuadPart = since;
  QueryPerformanceCounter(&to);
  return Milliseconds(from, to);
}

std::string SceneHost::VertexProcessing() const {
  switch (Mmfs2Host_DeviceVertexProcessing()) {
    case kMmfs2VertexProcessingHardware: return "hardware";
    case kMmfs2VertexProcessingSoftware: return "software";
    default: return "";
  }
}

int SceneHost::RunAction(int id, int code, const std::vector<simhost::Param>& params) {
  return runtime_->CallAction(id, code, params).fetched;
}

std::int32_t SceneHost::RunExpression(int id, int code) { return runtime_->CallExpression(id, code).result; }

void SceneHost::ClearWindow() { Mmfs2Host_ClearWindow(runtime_->options().windowId, runtime_->options().background); }
void SceneHost::PresentWindow() { Mmfs2Host_PresentWindow(runtime_->options().windowId); }
void SceneHost::LoseDevice() { runtime_->LoseDevice(0); }
simhost::Capture SceneHost::CaptureWindow() const { return runtime_->CaptureWindow(); }

int SceneHost::TakeEffectDrawCalls() {
  Mmfs2Stats stats;
  Mmfs2Host_GetStats(&stats);
  // With 50 counted draws and a blit total grown from 100 to 120, 30 are left. Both starting
  // points move even when the answer is -1.
  long draws = g_draws.count - (stats.blits - blitsCounted_);
  g_draws.count = 0;
  blitsCounted_ = stats.blits;
  return g_draws.patched ? static_cast<int>(draws) : -1;
}

}  // namespace player
