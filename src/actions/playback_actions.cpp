// The actions that start pooled effects in the object's own manager and change
// them by handle. Every action fetches all its parameters first; without an engine
// or a manager it then does nothing. Handles are never tested here: the manager
// ignores those it does not know.
#include "actions/playback_actions.h"

#include "actions/parameter_fetch.h"
#include "actions/routines.h"
#include "engine/camera.h"
#include "engine/effect_pool.h"
#include "engine/engine_state.h"
#include "runtime/run_object.h"

namespace lumenfall {
namespace {

Effekseer::Manager* PlayingManager(const RunData* rd) { return Engine() ? ManagerOf(rd) : nullptr; }

}  // namespace

// SSE2 arithmetic: a host whose Direct3D device did not preserve the FPU state runs
// the x87 unit in single precision, which would round the double product.
__attribute__((target("sse2,fpmath=sse"))) float DegreesToRadians(std::int32_t degrees) {
  return static_cast<float>(static_cast<double>(degrees) * 3.1415926535 / 180.0);
}

}  // namespace lumenfall

using namespace lumenfall;

extern "C" std::int32_t __stdcall PlayEffect(RunData* rd, std::int32_t, std::int32_t) {
  const ActionParameters<ace::ActionCode("PlayEffect")> p(rd);
  const std::int32_t slot = p.Word<0>(), x = p.Word<1>(), y = p.Word<2>();

  EngineState* engine = Engine();
  Effekseer::Manager* manager = PlayingManager(rd);
  const Effekseer::EffectRef* effect = PoolSlot(slot);
  if (!manager || !effect || !engine->renderer) return 0;
  const Effekseer::Vector3D at = ActionPointToWorld(*engine->renderer, rd, x, y);
  engine->lastPlayHandle = manager->Play(*effect, at.X, at.Y, at.Z);
  return 0;
}

extern "C" std::int32_t __stdcall SetLocation(RunData* rd, std::int32_t, std::int32_t) {
  const ActionParameters<ace::ActionCode("SetLocation")> p(rd);
  const Effekseer::Handle handle = p.Word<0>();
  const std::int32_t x = p.Word<1>(), y = p.Word<2>();

  EngineState* engine = Engine();
  Effekseer::Manager* manager = PlayingManager(rd);
  if (!manager || !engine->renderer) return 0;
  const Effekseer::Vector3D at = ActionPointToWorld(*engine->renderer, rd, x, y);
  manager->SetLocation(handle, at.X, at.Y, at.Z);
  return 0;
}

extern "C" std::int32_t __stdcall SetRotation(RunData* rd, std::int32_t, std::int32_t) {
  const ActionParameters<ace::ActionCode("SetRotation")> p(rd);
  const Effekseer::Handle handle = p.Word<0>();
  const std::int32_t x = p.Word<1>(), y = p.Word<2>(), z = p.Word<3>();
  if (Effekseer::Manager* manager = PlayingManager(rd)) {
    manager->SetRotation(handle, DegreesToRadians(x), DegreesToRadians(y), DegreesToRadians(z));
  }
  return 0;
}

extern "C" std::int32_t __stdcall SetScale(RunData* rd, std::int32_t, std::int32_t) {
  const ActionParameters<ace::ActionCode("SetScale")> p(rd);
  const Effekseer::Handle handle = p.Word<0>();
  const float x = p.Float<1>(), y = p.Float<2>(), z = p.Float<3>();
  if (Effekseer::Manager* manager = PlayingManager(rd)) manager->SetScale(handle, x, y, z);
  return 0;
}

extern "C" std::int32_t __stdcall SetSpeed(RunData* rd, std::int32_t, std::int32_t) {
  const ActionParameters<ace::ActionCode("SetSpeed")> p(rd);
  const Effekseer::Handle handle = p.Word<0>();
  const float speed = p.Float<1>();
  if (Effekseer::Manager* manager = PlayingManager(rd)) manager->SetSpeed(handle, speed);
  return 0;
}

extern "C" std::int32_t __stdcall SetPaused(RunData* rd, std::int32_t, std::int32_t) {
  const ActionParameters<ace::ActionCode("SetPaused")> p(rd);
  const Effekseer::Handle handle = p.Word<0>();
  const bool paused = p.Word<1>() != 0;
  if (Effekseer::Manager* manager = PlayingManager(rd)) manager->SetPaused(handle, paused);
  return 0;
}

extern "C" std::int32_t __stdcall SetShown(RunData* rd, std::int32_t, std::int32_t) {
  const ActionParameters<ace::ActionCode("SetShown")> p(rd);
  const Effekseer::Handle handle = p.Word<0>();
  const bool shown = p.Word<1>() != 0;
  if (Effekseer::Manager* manager = PlayingManager(rd)) manager->SetShown(handle, shown);
  return 0;
}

// Colour changes are not offered: the parameters are taken and nothing changes.
extern "C" std::int32_t __stdcall SetAllColor(RunData* rd, std::int32_t, std::int32_t) {
  const ActionParameters<ace::ActionCode("SetAllColor")> taken(rd);
  return 0;
}

extern "C" std::int32_t __stdcall StopEffect(RunData* rd, std::int32_t, std::int32_t) {
  const Effekseer::Handle handle = ActionParameters<ace::ActionCode("StopEffect")>(rd).Word<0>();
  if (Effekseer::Manager* manager = PlayingManager(rd)) manager->StopEffect(handle);
  return 0;
}
