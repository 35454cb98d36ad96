/*
 * Checks the raw value a device-loss notification carries against a list of live objects before
 * treating it as a RunData pointer. A loss is handled at two levels: an object's own surface goes
 * with its own notification, while the shared renderer and pooled effects are released by the
 * first one, which sets the engine's deviceLost flag. The restore clears that flag, and so readies
 * the shared release for the next loss.
 */
#include "runtime/device_loss.h"

#include <algorithm>
#include <new>
#include <vector>

#include "engine/effect_pool.h"
#include "engine/engine_state.h"
#include "records/mmfs2.h"
#include "runtime/run_object.h"

namespace lumenfall {
namespace {

// The objects registered with the host, so that a value the host hands back is
// used only when it is one of them.
std::vector<RunData*>& Registered() {
  static std::vector<RunData*> objects;
  return objects;
}

bool IsRegistered(const RunData* rd) {
  const auto& objects = Registered();
  return rd && std::find(objects.begin(), objects.end(), rd) != objects.end();
}

void Forget(const RunData* rd) {
  auto& objects = Registered();
  objects.erase(std::remove(objects.begin(), objects.end(), rd), objects.end());
}

}  // namespace

extern "C" void __stdcall DeviceLostCallback(std::uint32_t, std::uintptr_t userValue) {
  auto* rd = reinterpret_cast<RunData*>(userValue);
  // The lookup compares addresses without dereferencing, so a stale or null value stops here.
  if (!IsRegistered(rd)) return;
  FreeRenderSurface(rd);

  EngineState* engine = Engine();
  // With two registered objects, the second notification still frees its own surface above, then
  // stops here.
  if (!engine || engine->deviceLost) return;
  if (engine->renderer) engine->renderer->OnLostDevice();
  if (engine->effectPool) {
    for (auto& slot : engine->effectPool->slots) {
      if (slot) slot->UnloadResources();
    }
  }
  engine->deviceLost = true;
}

void RegisterForDeviceLoss(RunData* rd, void* windowSurface) {
  if (!windowSurface) return;
  if (!IsRegistered(rd)) {
    try {
      Registered().push_back(rd);
    } catch (const std::bad_alloc&) {
      // Leaving before the handler is added keeps the host from holding a value the lookup would
      // refuse.
      return;  // tried again on the next update
    }
  }
  const auto user = reinterpret_cast<std::uintptr_t>(rd);
  Surface_RemoveDeviceLostHandler(windowSurface, DeviceLostCallback, user);
  Surface_AddDeviceLostHandler(windowSurface, DeviceLostCallback, user);
}

void UnregisterFromDeviceLoss(RunData* rd, void* windowSurface) {
  if (windowSurface) {
    Surface_RemoveDeviceLostHandler(windowSurface, DeviceLostCallback, reinterpret_cast<std::uintptr_t>(rd));
  }
  Forget(rd);
  // Erasing keeps the vector's capacity; swapping with an empty temporary gives it back.
  if (Registered().empty()) std::vector<RunData*>().swap(Registered());  // nothing held between generations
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
