// The expressions: the last handle started by any object, and what the object's
// own manager can still create.
#include "actions/routines.h"
#include "engine/engine_state.h"
#include "runtime/run_object.h"

using namespace lumenfall;

extern "C" std::int32_t __stdcall getLastPlayHandle(RunData*, std::int32_t) {
  const EngineState* engine = Engine();
  return engine ? engine->lastPlayHandle : Effekseer::kInvalidHandle;
}

extern "C" std::int32_t __stdcall getRestInstancesCount(RunData* rd, std::int32_t) {
  const Effekseer::Manager* manager = Engine() ? ManagerOf(rd) : nullptr;
  return manager ? manager->GetRestInstancesCount() : 0;
}
