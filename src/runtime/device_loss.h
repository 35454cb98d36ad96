// Device loss: objects give up their RenderSurfaces when the host's Direct3D device
// is lost, the shared renderer and pooled effects drop their device resources once
// per loss, and the next update of any object brings them back.
#pragma once

#include <cstdint>

namespace lumenfall {

struct EngineState;

// Registered with the host for each object that has a RenderSurface; the user
// value is the object's RunData.
extern "C" void __stdcall DeviceLostCallback(std::uint32_t hostWord, std::uintptr_t userValue);

// The shared restore after a loss; does nothing when the engine is not lost.
void RestoreAfterDeviceLoss(EngineState& engine);

}  // namespace lumenfall
