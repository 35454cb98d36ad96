// Placeholder bodies until the actions are built: each routine fetches its declared
// parameters in order and does nothing else.
#include "actions/routines.h"

namespace {
// Each action takes its parameters from the host through the routine pointer in the run header,
// one call per parameter, drops the values and returns 0. The counts passed below are the only
// difference between the actions. The two expressions fetch nothing and answer with constants.
void FetchParameters(lumenfall::RunData* rd, int count) {
  auto fetch = lumenfall::ReadField<lumenfall::FetchParameterRoutine>(
      lumenfall::RunHeaderOf(rd), lumenfall::offsets::run::kFetchParameter);
  for (int i = 0; i < count; ++i) fetch(rd, lumenfall::kFetchAnyParameter, 0);
}
}  // namespace

extern "C" {
// The path is text, yet it is fetched like a number: the host delivers its address in the same
// 32-bit word.
std::int32_t __stdcall LoadEffectPool(lumenfall::RunData* rd, std::int32_t, std::int32_t) { FetchParameters(rd, 2); return 0; }
std::int32_t __stdcall PlayEffect(lumenfall::RunData* rd, std::int32_t, std::int32_t) { FetchParameters(rd, 3); return 0; }
std::int32_t __stdcall SetLocation(lumenfall::RunData* rd, std::int32_t, std::int32_t) { FetchParameters(rd, 3); return 0; }
// Four fetches: the effect handle, then one value for each axis.
std::int32_t __stdcall SetRotation(lumenfall::RunData* rd, std::int32_t, std::int32_t) { FetchParameters(rd, 4); return 0; }
std::int32_t __stdcall SetScale(lumenfall::RunData* rd, std::int32_t, std::int32_t) { FetchParameters(rd, 4); return 0; }
std::int32_t __stdcall SetSpeed(lumenfall::RunData* rd, std::int32_t, std::int32_t) { FetchParameters(rd, 2); return 0; }
std::int32_t __stdcall SetPaused(lumenfall::RunData* rd, std::int32_t, std::int32_t) { FetchParameters(rd, 2); return 0; }
std::int32_t __stdcall SetShown(lumenfall::RunData* rd, std::int32_t, std::int32_t) { FetchParameters(rd, 2); return 0; }
std::int32_t __stdcall SetAllColor(lumenfall::RunData* rd, std::int32_t, std::int32_t) { FetchParameters(rd, 2); return 0; }
std::int32_t __stdcall StopEffect(lumenfall::RunData* rd, std::int32_t, std::int32_t) { FetchParameters(rd, 1); return 0; }
// Nothing is played here, so the answer is -1 whatever actions ran before.
std::int32_t __stdcall getLastPlayHandle(lumenfall::RunData*, std::int32_t) { return -1; }
std::int32_t __stdcall getRestInstancesCount(lumenfall::RunData*, std::int32_t) { return 0; }
}
