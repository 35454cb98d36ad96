// The action and expression routines, in code order; the host calls them through
// the routine tables handed over in RunInfo.
#pragma once

#include <cstdint>

#include "host/host_records.h"

extern "C" {
// Actions: (RunData, two ignored words) -> 0.
std::int32_t __stdcall LoadEffectPool(lumenfall::RunData* rd, std::int32_t, std::int32_t);  // 0
std::int32_t __stdcall PlayEffect(lumenfall::RunData* rd, std::int32_t, std::int32_t);      // 1
std::int32_t __stdcall SetLocation(lumenfall::RunData* rd, std::int32_t, std::int32_t);     // 2
std::int32_t __stdcall SetRotation(lumenfall::RunData* rd, std::int32_t, std::int32_t);     // 3
std::int32_t __stdcall SetScale(lumenfall::RunData* rd, std::int32_t, std::int32_t);        // 4
std::int32_t __stdcall SetSpeed(lumenfall::RunData* rd, std::int32_t, std::int32_t);        // 5
std::int32_t __stdcall SetPaused(lumenfall::RunData* rd, std::int32_t, std::int32_t);       // 6
std::int32_t __stdcall SetShown(lumenfall::RunData* rd, std::int32_t, std::int32_t);        // 7
std::int32_t __stdcall SetAllColor(lumenfall::RunData* rd, std::int32_t, std::int32_t);     // 8
std::int32_t __stdcall StopEffect(lumenfall::RunData* rd, std::int32_t, std::int32_t);      // 9
// Expressions: (RunData, one ignored word) -> value.
std::int32_t __stdcall getLastPlayHandle(lumenfall::RunData* rd, std::int32_t);      // 0
std::int32_t __stdcall getRestInstancesCount(lumenfall::RunData* rd, std::int32_t);  // 1
}
