// The host's parameter fetch: one call per parameter, in declared order, each with
// the request of its kind in actions/ace_table.h.
#pragma once

#include <cstdint>
#include <cstring>

#include "actions/ace_catalog.h"
#include "records/host_records.h"

namespace lumenfall {

inline std::int32_t FetchWord(RunData* rd, std::uint32_t request) {
  const auto fetch = ReadField<FetchParameterRoutine>(RunHeaderOf(rd), offsets::run::kFetchParameter);
  return fetch(rd, request, 0);
}

// A parameter word taken bit for bit as a single-precision number.
inline float FloatFromWord(std::int32_t word) {
  float value;
  std::memcpy(&value, &word, sizeof value);
  return value;
}

// The request a parameter of this kind is fetched with: a float word asked for as a
// float (a host that ignores the request word hands the same word as the generic
// request), every other kind with the generic request.
constexpr std::uint32_t RequestOf(ace::Kind kind) {
  return kind == ace::Kind::kFloatWord ? kFetchFloatParameter : kFetchAnyParameter;
}

// An action's parameters, all fetched on construction in its rows' order, each with
// the request of its kind. Reading one as a kind its row does not have does not compile.
template <int Code>
class ActionParameters {
 public:
  static constexpr ace::ParamRange kParams = ace::ActionParams(Code);
  static_assert(Code >= 0 && Code < ace::kActionCount, "no such action in actions/ace_table.h");

  explicit ActionParameters(RunData* rd) {
    for (int i = 0; i < kParams.count; ++i) words_[i] = FetchWord(rd, RequestOf(kParams[i].kind));
  }

  // An integer, handle, slot or flag word.
  template <int I>
  std::int32_t Word() const {
    static_assert(Has<I>() && kParams[I].kind != ace::Kind::kFloatWord && kParams[I].kind != ace::Kind::kText,
                  "the parameter is no integer word in actions/ace_table.h");
    return words_[I];
  }
  // A float word, taken bit for bit as a single-precision number.
  template <int I>
  float Float() const {
    static_assert(Has<I>() && kParams[I].kind == ace::Kind::kFloatWord,
                  "the parameter is no float word in actions/ace_table.h");
    return FloatFromWord(words_[I]);
  }
  // A text: the host's zero-terminated UTF-16 text, valid during the action.
  template <int I>
  const wchar_t* Text() const {
    static_assert(Has<I>() && kParams[I].kind == ace::Kind::kText, "the parameter is no text in actions/ace_table.h");
    return reinterpret_cast<const wchar_t*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(words_[I])));
  }

 private:
  template <int I>
  static constexpr bool Has() {
    return I >= 0 && I < kParams.count;
  }
  std::int32_t words_[kParams.count > 0 ? kParams.count : 1] = {};
};

}  // namespace lumenfall
