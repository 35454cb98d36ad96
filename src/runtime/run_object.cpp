// The runtime object's lifecycle: creation with its own effect manager wired to the
// shared node renderers, the per-frame update, and destruction.
#include "runtime/run_object.h"

#include <windows.h>

#include <cstdlib>
#include <exception>

#include "engine/engine_state.h"
#include "records/mmfs2.h"
#include "runtime/device_loss.h"
#include "runtime/runtime_entry_points.h"

namespace lumenfall {

std::uintptr_t WindowIdOf(const RunData* rd) {
  return ReadField<std::uintptr_t>(RunHeaderOf(rd), offsets::run::kWindowId);
}

void* WindowSurfaceOf(std::uintptr_t windowId) { return LookUpWindowSurface(windowId, 0); }

std::int32_t FrameWidthOf(const RunData* rd) { return ReadField<std::int32_t>(FrameOf(rd), offsets::frame::kWidth); }
std::int32_t FrameHeightOf(const RunData* rd) { return ReadField<std::int32_t>(FrameOf(rd), offsets::frame::kHeight); }

void ReleaseManager(RunData* rd) {
  Effekseer::Manager* manager = rd->manager;
  rd->manager = nullptr;
  if (manager) manager->Release();
}

void FreeRenderSurface(RunData* rd) {
  void* surface = rd->renderSurface;
  if (!surface) return;
  rd->renderSurface = nullptr;
  Surface_Destruct(surface);
  std::free(surface);
}

std::uint64_t FreeAddressSpace() {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  auto* at = static_cast<const char*>(system.lpMinimumApplicationAddress);
  const auto* end = static_cast<const char*>(system.lpMaximumApplicationAddress);
  std::uint64_t free = 0;
  MEMORY_BASIC_INFORMATION region;
  while (at < end && VirtualQuery(at, &region, sizeof region) == sizeof region && region.RegionSize > 0) {
    if (region.State == MEM_FREE) free += region.RegionSize;
    at = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
  }
  return free;
}

namespace {

// The object's manager, wired to the shared node renderers; null when the engine
// cannot render or the manager cannot be made (the object then plays nothing). A
// manager that leaves the process less than kAddressSpaceReserve is given back: the
// host's Direct3D needs room of its own to draw, and fails fatally without it.
Effekseer::Manager* CreateManager(const EngineState* engine, std::int32_t maxSprites) {
  if (!CanRender(engine)) return nullptr;
  Effekseer::ManagerRef manager;
  try {
    manager = Effekseer::Manager::Create(maxSprites, true);
  } catch (const std::exception&) {  // storage the runtime cannot allocate for that number
    return nullptr;
  }
  if (!manager) return nullptr;
  if (FreeAddressSpace() < kAddressSpaceReserve) return nullptr;  // the reference goes with `manager`
  manager->SetSpriteRenderer(engine->spriteRenderer);
  manager->SetRibbonRenderer(engine->ribbonRenderer);
  manager->SetRingRenderer(engine->ringRenderer);
  manager->SetTrackRenderer(engine->trackRenderer);
  manager->SetModelRenderer(engine->modelRenderer);
  manager->SetCoordinateSystem(Effekseer::CoordinateSystem::RH);
  return manager.Detach();
}

EngineState* CreateEngineSafely(void* windowSurface, const RunData* rd) {
  try {
    return CreateEngine(windowSurface, rd->maxSprites, FrameWidthOf(rd), FrameHeightOf(rd));
  } catch (const std::exception&) {
    // Whatever was built stays in the record and goes with the last object.
    return Engine();
  }
}

// The frame-sized render target the object draws into, and its device-loss
// registration again (the host may have dropped it with the lost device).
void CreateRenderSurface(RunData* rd, void* windowSurface) {
  const int depth = Surface_QueryDepth(windowSurface);
  void* prototype = nullptr;
  MakeSurfacePrototype(&prototype, depth, mmfs2::kSurfaceTypeRenderTarget, mmfs2::kDriverDirect3D9);
  void* surface = std::malloc(mmfs2::kSurfaceObjectSize);
  if (!surface) return;  // tried again on the next update
  Surface_Construct(surface);
  rd->renderSurface = surface;
  Surface_CreateFromPrototype(surface, FrameWidthOf(rd), FrameHeightOf(rd), prototype);
  RegisterForDeviceLoss(rd, windowSurface);
}

}  // namespace
}  // namespace lumenfall

using namespace lumenfall;

extern "C" std::int32_t __stdcall CreateRunObject(RunData* rd, EditData* ed, void*) {
  rd->manager = nullptr;
  rd->renderSurface = nullptr;
  void* windowSurface = WindowSurfaceOf(WindowIdOf(rd));
  rd->maxSprites = ed->maxSprites;

  EngineState* engine = Engine();
  if (!engine) engine = CreateEngineSafely(windowSurface, rd);
  if (engine) CountIn(*engine);
  rd->manager = CreateManager(engine, rd->maxSprites);
  // The shared renderer holds device resources from now on: a loss before the
  // first update must reach them too.
  RegisterForDeviceLoss(rd, windowSurface);

  WriteField<std::int32_t>(rd->header, offsets::object::kX, 0);
  WriteField<std::int32_t>(rd->header, offsets::object::kY, 0);
  WriteField<std::int32_t>(rd->header, offsets::object::kHotSpotX, 0);
  WriteField<std::int32_t>(rd->header, offsets::object::kHotSpotY, 0);
  WriteField<std::int32_t>(rd->header, offsets::object::kWidth, FrameWidthOf(rd));
  WriteField<std::int32_t>(rd->header, offsets::object::kHeight, FrameHeightOf(rd));
  return 0;
}

extern "C" std::int32_t __stdcall HandleRunObject(RunData* rd) {
  void* windowSurface = WindowSurfaceOf(WindowIdOf(rd));
  EngineState* engine = Engine();
  // Without a window or a renderer there is no device to make a surface on.
  if (!rd->renderSurface && windowSurface && CanRender(engine)) {
    CreateRenderSurface(rd, windowSurface);
  }
  if (engine) RestoreAfterDeviceLoss(*engine);
  if (Effekseer::Manager* manager = ManagerOf(rd)) manager->Update(1.0f);

  const void* run = RunHeaderOf(rd);
  WriteField<std::int32_t>(rd->header, offsets::object::kX, ReadField<std::int32_t>(run, offsets::run::kScrollX));
  WriteField<std::int32_t>(rd->header, offsets::object::kY, ReadField<std::int32_t>(run, offsets::run::kScrollY));
  return 0;
}

extern "C" std::int32_t __stdcall DestroyRunObject(RunData* rd, std::int32_t) {
  ReleaseManager(rd);
  CountOutAndTearDown();
  UnregisterFromDeviceLoss(rd, WindowSurfaceOf(WindowIdOf(rd)));
  FreeRenderSurface(rd);
  return 0;
}
