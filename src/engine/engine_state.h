// The process-wide engine shared by every object of the extension: one renderer on
// the host's Direct3D 9 device, its five node renderers, one setting with its
// loaders and the effect pool. Reached through one global pointer that is null
// while no object exists; the first object of a generation builds it and the last
// one tears it down.
#pragma once

#include <cstdint>

#include "Effekseer.h"
#include "EffekseerRendererDX9.h"

struct IDirect3DDevice9;

namespace lumenfall {

struct EffectPool;

struct EngineState {
  IDirect3DDevice9* device = nullptr;  // lent by the host: never AddRef'd nor released
  EffekseerRendererDX9::RendererRef renderer;
  Effekseer::SpriteRendererRef spriteRenderer;
  Effekseer::RibbonRendererRef ribbonRenderer;
  Effekseer::RingRendererRef ringRenderer;
  Effekseer::TrackRendererRef trackRenderer;
  Effekseer::ModelRendererRef modelRenderer;
  Effekseer::SettingRef setting;
  EffectPool* effectPool = nullptr;
  std::int32_t lastPlayHandle = -1;
  std::int32_t objectCount = 0;
  bool deviceLost = false;
};

// The global pointer; null while no object exists.
EngineState* Engine();

// Builds the engine for the generation that starts now. windowSurface may be null
// (no device is queried then); frameWidth and frameHeight size the camera. Without
// a device or a renderer the engine still exists but has no renderer, setting or
// pool: objects then play and draw nothing. Returns the engine (the record itself
// never fails: without heap it takes a reserved block).
EngineState* CreateEngine(void* windowSurface, std::int32_t maxSprites, std::int32_t frameWidth,
                          std::int32_t frameHeight);

// Counts one object in.
void CountIn(EngineState& engine);

// Counts one object out; the last one releases everything the engine owns, in the
// order pool slots 0..254, renderer, setting, model, track, ring, ribbon and sprite
// renderers, and resets the global pointer. Does nothing when no engine exists.
void CountOutAndTearDown();

// True when the engine can play and draw: it has a renderer and its node renderers.
bool CanRender(const EngineState* engine);

}  // namespace lumenfall
