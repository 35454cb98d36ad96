// The host's parameter fetch: one call per parameter, in declared order.
#pragma once

#include <cstdint>

#include "records/host_records.h"

namespace lumenfall {

inline std::int32_t FetchWord(RunData* rd, std::uint32_t request) {
  const auto fetch = ReadField<FetchParameterRoutine>(RunHeaderOf(rd), offsets::run::kFetchParameter);
  return fetch(rd, request, 0);
}

inline std::int32_t FetchInteger(RunData* rd) { return FetchWord(rd, kFetchAnyParameter); }

// A float word, asked for as a float; a host that ignores the request word hands
// the same word as the generic request.
inline std::int32_t FetchFloatWord(RunData* rd) { return FetchWord(rd, kFetchFloatParameter); }

// A text parameter: the host's zero-terminated UTF-16 text, valid during the action.
inline const wchar_t* FetchText(RunData* rd) {
  return reinterpret_cast<const wchar_t*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(FetchInteger(rd))));
}

}  // namespace lumenfall
