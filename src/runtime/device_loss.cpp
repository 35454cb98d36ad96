/*
 * Splits a device loss into a release and a later restore, joined by the engine's `deviceLost`
 * flag.
 */
#include "runtime/device_loss.h"

#include "engine/effect_pool.h"
#include "engine/engine_state.h"
#include "runtime/run_object.h"

namespace lumenfall {

extern "C" void __stdcall DeviceLostCallback(std::uint32_t, std::uintptr_t userValue) {
  auto* rd = reinterpret_cast<RunData*>(userValue);
  if (!rd || !rd->renderSurface) return;
  // Done before the flag is tested, because each object owns its surface while the renderer and
  // effects are shared.
  FreeRenderSurface(rd);

  EngineState* engine = Engine();
  // With three registered objects, only the first callback releases the shared resources.
  if (!engine || engine->deviceLost) return;
  if (engine->renderer) engine->renderer->OnLostDevice();
  if (engine->effectPool) {
    for (auto& slot : engine->effectPool->slots) {
      if (slot) slot->UnloadResources();
    }
  }
  engine->deviceLost = true;
}

void RestoreAfterDeviceLoss(EngineState& engine) {
  if (!engine.deviceLost) return;
  if (engine.renderer) engine.renderer->OnResetDevice();
  if (engine.effectPool) {
    for (auto& slot : engine.effectPool->slots) {
      if (slot) slot->ReloadResources(nullptr, 0, nullptr);
    }
  }
  engine.deviceLost = false;
}

}  // namespace lumenfall
