// Device loss: objects give up their RenderSurfaces when the host's Direct3D device
// is lost, the shared renderer and pooled effects drop their device resources once
// per loss, and the next update of any object brings them back.
//
// Each object is registered from its creation, since the shared renderer holds
// device resources from then on: a loss heard by any registered object releases
// them, whether or not that object has drawn yet, so the host's reset can succeed.
#pragma once

#include <cstdint>

namespace lumenfall {

struct EngineState;
struct RunData;

// Registered with the host for each object; the user value is the object's RunData.
// Values that are no registered object are ignored.
extern "C" void __stdcall DeviceLostCallback(std::uint32_t hostWord, std::uintptr_t userValue);

// The object's one registration on the window surface (an earlier one is removed
// first, whatever the host does with a repeated one), and its removal.
void RegisterForDeviceLoss(RunData* rd, void* windowSurface);
void UnregisterFromDeviceLoss(RunData* rd, void* windowSurface);

// The shared restore after a loss; does nothing when the engine is not lost.
void RestoreAfterDeviceLoss(EngineState& engine);

}  // namespace lumenfall
