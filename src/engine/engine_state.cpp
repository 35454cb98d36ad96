#include "engine/engine_state.h"

#include <windows.h>

#include <new>

#include "engine/camera.h"
#include "engine/effect_pool.h"
#include "records/mmfs2.h"

namespace lumenfall {
namespace {

EngineState* gEngine = nullptr;

// Where the record goes when the heap cannot give it: every object must be counted
// in an engine, or its destruction would count out another object's.
alignas(EngineState) unsigned char gReservedEngine[sizeof(EngineState)];

EngineState* AllocateEngine() {
  if (EngineState* engine = new (std::nothrow) EngineState()) return engine;
  return new (gReservedEngine) EngineState();
}

void FreeEngine(EngineState* engine) {
  if (engine == reinterpret_cast<EngineState*>(gReservedEngine)) {
    engine->~EngineState();
  } else {
    delete engine;
  }
}

constexpr wchar_t kNoDirect3D9Caption[] = L"Error";
constexpr wchar_t kNoDirect3D9Text[] = L"DirectX9を取得できません[Lumenfall_EXT]";

// The host's Direct3D 9 device behind the window surface, or null (after telling
// the user once for this attempt when the driver is another one).
IDirect3DDevice9* QueryDevice(void* windowSurface) {
  D3DInfoRoom record{};
  record.info.words[0] = sizeof(D3DInfo);
  Surface_QueryDirect3DInfo(windowSurface, &record.info);
  if (Surface_QueryDriverKind(windowSurface) == mmfs2::kDriverDirect3D9) {
    return reinterpret_cast<IDirect3DDevice9*>(static_cast<std::uintptr_t>(record.info.words[kD3DInfoDeviceWord]));
  }
  MessageBoxW(nullptr, kNoDirect3D9Text, kNoDirect3D9Caption, MB_OK);
  return nullptr;
}

}  // namespace

EngineState* Engine() { return gEngine; }

bool CanRender(const EngineState* engine) {
  return engine && engine->renderer && engine->spriteRenderer && engine->ribbonRenderer && engine->ringRenderer &&
         engine->trackRenderer && engine->modelRenderer;
}

EngineState* CreateEngine(void* windowSurface, std::int32_t maxSprites, std::int32_t frameWidth,
                          std::int32_t frameHeight) {
  EngineState* engine = AllocateEngine();
  gEngine = engine;

  if (windowSurface) engine->device = QueryDevice(windowSurface);

  engine->renderer = EffekseerRendererDX9::Renderer::Create(engine->device, maxSprites);
  // Everything below draws or loads for the renderer; without one the engine stays
  // a bare record and its objects stay inert.
  if (!engine->renderer) return engine;

  engine->setting = Effekseer::Setting::Create();
  if (engine->setting) {
    engine->setting->SetCoordinateSystem(Effekseer::CoordinateSystem::RH);
    engine->setting->SetEffectLoader(Effekseer::MakeRefPtr<Effekseer::DefaultEffectLoader>());
    engine->setting->SetTextureLoader(engine->renderer->CreateTextureLoader());
    engine->setting->SetModelLoader(engine->renderer->CreateModelLoader());
  }

  engine->spriteRenderer = engine->renderer->CreateSpriteRenderer();
  engine->ribbonRenderer = engine->renderer->CreateRibbonRenderer();
  engine->ringRenderer = engine->renderer->CreateRingRenderer();
  engine->trackRenderer = engine->renderer->CreateTrackRenderer();
  engine->modelRenderer = engine->renderer->CreateModelRenderer();

  SetUpCamera(*engine->renderer, frameWidth, frameHeight);
  if (engine->setting) engine->effectPool = new (std::nothrow) EffectPool();
  return engine;
}

void CountIn(EngineState& engine) { ++engine.objectCount; }

void CountOutAndTearDown() {
  EngineState* engine = gEngine;
  if (!engine) return;
  if (--engine->objectCount > 0) return;

  if (engine->effectPool) {
    for (auto& slot : engine->effectPool->slots) slot.Reset();
    delete engine->effectPool;
    engine->effectPool = nullptr;
  }
  engine->renderer.Reset();
  engine->setting.Reset();
  engine->modelRenderer.Reset();
  engine->trackRenderer.Reset();
  engine->ringRenderer.Reset();
  engine->ribbonRenderer.Reset();
  engine->spriteRenderer.Reset();
  FreeEngine(engine);
  gEngine = nullptr;
}

}  // namespace lumenfall
