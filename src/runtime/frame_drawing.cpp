// Drawing an object: its manager's effects rendered into its RenderSurface with the
// shared renderer and camera, then the surface blitted onto the window with the
// object's ink.
#include "engine/camera.h"
#include "engine/engine_state.h"
#include "records/mmfs2.h"
#include "runtime/run_object.h"
#include "runtime/runtime_entry_points.h"

namespace lumenfall {
namespace {

constexpr std::uint32_t kInkOperationMask = 0xFFFFu;
constexpr std::uint32_t kInkBlitFlagBit = 0x20000000u;

// The frame's own window, or the enclosing application's when the game runs
// inside one and asks for its drawing to go there.
std::uintptr_t DestinationWindowId(const RunData* rd) {
  const void* run = RunHeaderOf(rd);
  std::uintptr_t windowId = ReadField<std::uintptr_t>(run, offsets::run::kWindowId);
  const void* application = ReadField<const void*>(run, offsets::run::kApplication);
  if (!application) return windowId;
  const void* enclosing = ReadField<const void*>(application, offsets::application::kEnclosing);
  const auto options = ReadField<std::uint32_t>(application, offsets::application::kOptions);
  if (enclosing && (options & offsets::application::kDrawToEnclosingWindow)) {
    windowId = ReadField<std::uintptr_t>(enclosing, offsets::application::kWindowId);
  }
  return windowId;
}

}  // namespace
}  // namespace lumenfall

using namespace lumenfall;

extern "C" std::int32_t __stdcall DisplayRunObject(RunData* rd) {
  EngineState* engine = Engine();
  void* surface = rd->renderSurface;
  if (!surface || !engine) return 0;

  void* destination = WindowSurfaceOf(DestinationWindowId(rd));

  Effekseer::Manager* manager = ManagerOf(rd);
  if (manager && engine->renderer) {
    // The camera must follow this object's layer before BeginRendering takes it.
    FollowLayerScroll(*engine->renderer, rd);
    Surface_BeginRendering(surface, 1, mmfs2::kClearColor);
    engine->renderer->BeginRendering();
    manager->Draw(Effekseer::Manager::DrawParameter());
    engine->renderer->EndRendering();
    Surface_EndRendering(surface);
  }

  if (!destination) return 0;
  const auto ink = ReadField<std::uint32_t>(rd->header, offsets::object::kInkEffect);
  const auto inkParameter = ReadField<std::uint32_t>(rd->header, offsets::object::kInkParameter);
  Surface_Blit(surface, destination, 0, 0, 0, static_cast<int>(ink & kInkOperationMask), inkParameter,
               (ink & kInkBlitFlagBit) ? 1u : 0u);
  return 0;
}
