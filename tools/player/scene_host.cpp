#include "scene_host.h"

// The device's vtable by name (the C form of the interface), for the draw counter.
#define CINTERFACE
#include <d3d9.h>
#include <windows.h>

#include <cstring>

#include "extension_module.h"
#include "mmfs2_host.h"
#include "text_util.h"

namespace player {
namespace {

// Byte offsets of the host's records, as the host lays them out.
namespace object {
constexpr std::size_t kRunHeader = 0x08, kLayerRecord = 0x0C;
constexpr std::size_t kInkEffect = 0x148, kInkParameter = 0x14C;
}  // namespace object
constexpr std::size_t kLayerNumber = 0x84;  // in the object's layer record
namespace run {
constexpr std::size_t kWindowId = 0x00, kApplication = 0x18, kFrame = 0x1C;
constexpr std::size_t kScrollX = 0x190, kScrollY = 0x194, kFetchParameter = 0x3A0;
constexpr std::size_t kSize = 0x400;
}  // namespace run
namespace application {
constexpr std::size_t kEnclosing = 0x1A8, kOptions = 0x1B0;
constexpr std::size_t kSize = 0x200;
}  // namespace application
namespace frame {
constexpr std::size_t kLayers = 0x30, kWidth = 0x958, kHeight = 0x95C;
constexpr std::size_t kSize = 0x960;
}  // namespace frame
namespace layer {
constexpr std::size_t kSize = 96, kCoefficientX = 0x30, kCoefficientY = 0x34;
}  // namespace layer
constexpr std::size_t kEditDataSize = 24, kEditMaxSprites = 20;
constexpr std::size_t kRunInfoSize = 64, kRunInfoActions = 4, kRunInfoExpressions = 8;
constexpr std::uintptr_t kWindowId = 0x4C46;  // any identifier the surface layer does not use yet

template <class T>
void Put(void* record, std::size_t offset, T value) {
  std::memcpy(static_cast<std::uint8_t*>(record) + offset, &value, sizeof(T));
}
template <class T>
T Get(const void* record, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const std::uint8_t*>(record) + offset, sizeof(T));
  return value;
}

using ActionRoutine = std::int32_t(__stdcall*)(void*, std::int32_t, std::int32_t);
using ExpressionRoutine = std::int32_t(__stdcall*)(void*, std::int32_t);

// The parameters of the action being run: the host runs one routine at a time.
struct Fetching {
  const std::vector<ParamWord>* params = nullptr;
  std::size_t next = 0;
  int fetched = 0;
} g_fetching;

std::int32_t __stdcall FetchParameter(void*, std::uint32_t, std::uint32_t) {
  ++g_fetching.fetched;
  if (!g_fetching.params || g_fetching.next >= g_fetching.params->size()) return 0;
  const ParamWord& param = (*g_fetching.params)[g_fetching.next++];
  if (param.isText) return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(param.text.c_str()));
  return static_cast<std::int32_t>(param.word);
}

// Draw calls on the device: its four draw operations counted on the way through.
struct DrawCounter {
  IDirect3DDevice9Vtbl* patched = nullptr;
  decltype(IDirect3DDevice9Vtbl::DrawPrimitive) drawPrimitive = nullptr;
  decltype(IDirect3DDevice9Vtbl::DrawIndexedPrimitive) drawIndexedPrimitive = nullptr;
  decltype(IDirect3DDevice9Vtbl::DrawPrimitiveUP) drawPrimitiveUp = nullptr;
  decltype(IDirect3DDevice9Vtbl::DrawIndexedPrimitiveUP) drawIndexedPrimitiveUp = nullptr;
  long count = 0;
} g_draws;

HRESULT STDMETHODCALLTYPE CountDrawPrimitive(IDirect3DDevice9* d, D3DPRIMITIVETYPE t, UINT s, UINT n) {
  ++g_draws.count;
  return g_draws.drawPrimitive(d, t, s, n);
}
HRESULT STDMETHODCALLTYPE CountDrawIndexedPrimitive(IDirect3DDevice9* d, D3DPRIMITIVETYPE t, INT b, UINT m,
                                                    UINT v, UINT s, UINT n) {
  ++g_draws.count;
  return g_draws.drawIndexedPrimitive(d, t, b, m, v, s, n);
}
HRESULT STDMETHODCALLTYPE CountDrawPrimitiveUP(IDirect3DDevice9* d, D3DPRIMITIVETYPE t, UINT n, const void* p,
                                               UINT stride) {
  ++g_draws.count;
  return g_draws.drawPrimitiveUp(d, t, n, p, stride);
}
HRESULT STDMETHODCALLTYPE CountDrawIndexedPrimitiveUP(IDirect3DDevice9* d, D3DPRIMITIVETYPE t, UINT m, UINT v,
                                                      UINT n, const void* i, D3DFORMAT f, const void* p,
                                                      UINT stride) {
  ++g_draws.count;
  return g_draws.drawIndexedPrimitiveUp(d, t, m, v, n, i, f, p, stride);
}

void CountDraws(IDirect3DDevice9* device) {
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
  g_draws.patched = table;
}

void UncountDraws() {
  IDirect3DDevice9Vtbl* table = g_draws.patched;
  if (!table) return;
  DWORD old;
  if (!VirtualProtect(table, sizeof *table, PAGE_READWRITE, &old)) return;
  table->DrawPrimitive = g_draws.drawPrimitive;
  table->DrawIndexedPrimitive = g_draws.drawIndexedPrimitive;
  table->DrawPrimitiveUP = g_draws.drawPrimitiveUp;
  table->DrawIndexedPrimitiveUP = g_draws.drawIndexedPrimitiveUp;
  VirtualProtect(table, sizeof *table, old, &old);
  g_draws.patched = nullptr;
}

double Milliseconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

}  // namespace

struct SceneHost::Records {
  std::vector<std::uint8_t> runHeader = std::vector<std::uint8_t>(run::kSize);
  std::vector<std::uint8_t> application = std::vector<std::uint8_t>(application::kSize);
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(frame::kSize);
  std::vector<std::uint8_t> layers;
  struct Object {
    std::vector<std::uint8_t> runData;
    std::vector<std::uint8_t> layerRecord = std::vector<std::uint8_t>(kLayerNumber + 4);
    std::vector<std::uint8_t> editData = std::vector<std::uint8_t>(kEditDataSize);
    bool alive = false;
  };
  std::vector<std::unique_ptr<Object>> objects;
  ActionRoutine* actions = nullptr;
  ExpressionRoutine* expressions = nullptr;
  std::int32_t runDataSize = 0;
  std::uint32_t background = 0;
  bool window = false;
  long blitsCounted = 0;
};

SceneHost::SceneHost(const simhost::ExtensionModule& module) : module_(module), records_(new Records) {}

SceneHost::~SceneHost() {
  for (std::size_t id = 0; id < records_->objects.size(); ++id) DestroyObject(static_cast<int>(id));
  UncountDraws();
  if (records_->window) Mmfs2Host_DestroyWindowSurface(kWindowId);
}

bool SceneHost::Start(int width, int height, std::uint32_t background, std::string* error) {
  Records& r = *records_;
  std::uint8_t runInfo[kRunInfoSize] = {};
  std::uint8_t services[0x200] = {};
  if (!module_->GetRunObjectInfos(services, runInfo)) {
    *error = "the extension's GetRunObjectInfos answered 0";
    return false;
  }
  r.actions = Get<ActionRoutine*>(runInfo, kRunInfoActions);
  r.expressions = Get<ExpressionRoutine*>(runInfo, kRunInfoExpressions);
  r.background = background;

  Put<std::uint32_t>(r.runHeader.data(), run::kWindowId, static_cast<std::uint32_t>(kWindowId));
  Put<void*>(r.runHeader.data(), run::kApplication, r.application.data());
  Put<void*>(r.runHeader.data(), run::kFrame, r.frame.data());
  Put<void*>(r.runHeader.data(), run::kFetchParameter, reinterpret_cast<void*>(&FetchParameter));
  Put<void*>(r.application.data(), application::kEnclosing, nullptr);
  Put<std::uint32_t>(r.application.data(), application::kOptions, 0);
  SetFrameSize(width, height);
  return RemakeWindow(error);
}

bool SceneHost::RemakeWindow(std::string* error) {
  Records& r = *records_;
  UncountDraws();
  if (r.window) Mmfs2Host_DestroyWindowSurface(kWindowId);
  r.window = Mmfs2Host_CreateWindowSurface(kWindowId, frameWidth(), frameHeight(), 5, 32) != 0;
  if (!r.window) {
    *error = std::string("the surface layer could not make a Direct3D 9 window: ") + Mmfs2Host_LastError();
    return false;
  }
  // Nothing here reads the surface layer's journal: keep it from filling with every frame.
  Mmfs2Host_JournalEnable(0);
  CountDraws(static_cast<IDirect3DDevice9*>(Mmfs2Host_Device()));
  return true;
}

void SceneHost::SetLayers(const std::vector<std::pair<float, float>>& coefficients) {
  Records& r = *records_;
  r.layers.assign(coefficients.size() * layer::kSize, 0);
  Put<void*>(r.frame.data(), frame::kLayers, r.layers.data());
  for (std::size_t i = 0; i < coefficients.size(); ++i)
    SetLayerCoefficient(static_cast<int>(i), coefficients[i].first, coefficients[i].second);
}

void SceneHost::SetLayerCoefficient(int index, float x, float y) {
  std::uint8_t* record = records_->layers.data() + static_cast<std::size_t>(index) * layer::kSize;
  Put<float>(record, layer::kCoefficientX, x);
  Put<float>(record, layer::kCoefficientY, y);
}

void SceneHost::SetScroll(int x, int y) {
  Put<std::int32_t>(records_->runHeader.data(), run::kScrollX, x);
  Put<std::int32_t>(records_->runHeader.data(), run::kScrollY, y);
}

void SceneHost::SetFrameSize(int width, int height) {
  Put<std::int32_t>(records_->frame.data(), frame::kWidth, width);
  Put<std::int32_t>(records_->frame.data(), frame::kHeight, height);
}

int SceneHost::frameWidth() const { return Get<std::int32_t>(records_->frame.data(), frame::kWidth); }
int SceneHost::frameHeight() const { return Get<std::int32_t>(records_->frame.data(), frame::kHeight); }

int SceneHost::CreateObject(int layerIndex, std::int32_t maxSprites, std::uint32_t inkEffect,
                            std::uint32_t inkParameter) {
  Records& r = *records_;
  auto object = std::make_unique<Records::Object>();
  std::int32_t size = module_->GetRunObjectDataSize(r.runHeader.data(), object->editData.data());
  object->runData.assign(static_cast<std::size_t>(size > 0 ? size : 528), 0);
  void* rd = object->runData.data();
  Put<void*>(rd, object::kRunHeader, r.runHeader.data());
  Put<std::int32_t>(object->layerRecord.data(), kLayerNumber, layerIndex);
  Put<void*>(rd, object::kLayerRecord, object->layerRecord.data());
  Put<std::uint32_t>(rd, object::kInkEffect, inkEffect);
  Put<std::uint32_t>(rd, object::kInkParameter, inkParameter);
  Put<std::int32_t>(object->editData.data(), kEditMaxSprites, maxSprites);
  module_->CreateRunObject(rd, object->editData.data(), nullptr);
  object->alive = true;
  r.objects.push_back(std::move(object));
  return static_cast<int>(r.objects.size()) - 1;
}

void SceneHost::DestroyObject(int id) {
  if (!Alive(id)) return;
  Records::Object& object = *records_->objects[id];
  module_->DestroyRunObject(object.runData.data(), 0);
  object.alive = false;
}

bool SceneHost::Alive(int id) const {
  return id >= 0 && id < static_cast<int>(records_->objects.size()) && records_->objects[id]->alive;
}

double SceneHost::HandleObject(int id) {
  LARGE_INTEGER from, to;
  QueryPerformanceCounter(&from);
  module_->HandleRunObject(records_->objects[id]->runData.data());
  QueryPerformanceCounter(&to);
  return Milliseconds(from, to);
}

double SceneHost::DisplayObject(int id) {
  LARGE_INTEGER from, to;
  QueryPerformanceCounter(&from);
  module_->DisplayRunObject(records_->objects[id]->runData.data());
  QueryPerformanceCounter(&to);
  return Milliseconds(from, to);
}

int SceneHost::RunAction(int id, int code, const std::vector<ParamWord>& params) {
  g_fetching = Fetching{&params, 0, 0};
  records_->actions[code](records_->objects[id]->runData.data(), 0, 0);
  int fetched = g_fetching.fetched;
  g_fetching = Fetching{};
  return fetched;
}

std::int32_t SceneHost::RunExpression(int id, int code) {
  g_fetching = Fetching{};
  return records_->expressions[code](records_->objects[id]->runData.data(), 0);
}

void SceneHost::ClearWindow() { Mmfs2Host_ClearWindow(kWindowId, 0xFF000000u | records_->background); }

void SceneHost::LoseDevice() { Mmfs2Host_LoseDevice(0); }

bool SceneHost::CaptureWindow(std::vector<std::uint32_t>* pixels, int* width, int* height) {
  void* window = Mmfs2Host_WindowSurface(kWindowId);
  if (!window || !Mmfs2Host_ReadSurfacePixels(window, nullptr, 0, width, height)) return false;
  pixels->resize(static_cast<std::size_t>(*width) * *height);
  return Mmfs2Host_ReadSurfacePixels(window, pixels->data(), static_cast<int>(pixels->size()), width, height) != 0;
}

bool SceneHost::SaveWindowPng(const std::string& path, std::string* error) {
  void* window = Mmfs2Host_WindowSurface(kWindowId);
  if (window && Mmfs2Host_SaveSurfacePng(window, Widen(path).c_str())) return true;
  *error = "cannot write " + path + ": " + Mmfs2Host_LastError();
  return false;
}

int SceneHost::TakeEffectDrawCalls() {
  Mmfs2Stats stats;
  Mmfs2Host_GetStats(&stats);
  long draws = g_draws.count - (stats.blits - records_->blitsCounted);
  g_draws.count = 0;
  records_->blitsCounted = stats.blits;
  return g_draws.patched ? static_cast<int>(draws) : -1;
}

}  // namespace player
