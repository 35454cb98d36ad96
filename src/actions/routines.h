// The action and expression routines, one per row of actions/ace_table.h, in code
// order; the host calls them through the routine tables handed over in RunInfo.
#pragma once

#include <cstdint>

#include "actions/ace_table.h"
#include "records/host_records.h"

#define LUMENFALL_DECLARE_ACTION(code, routine, ...) \
  std::int32_t __stdcall routine(lumenfall::RunData* rd, std::int32_t, std::int32_t);
#define LUMENFALL_DECLARE_EXPRESSION(code, routine, ...) \
  std::int32_t __stdcall routine(lumenfall::RunData* rd, std::int32_t);
#define LUMENFALL_NO_DECLARATION(...)

extern "C" {
// Actions: (RunData, two ignored words) -> 0.
LUMENFALL_ACTIONS(LUMENFALL_DECLARE_ACTION, LUMENFALL_NO_DECLARATION)
// Expressions: (RunData, one ignored word) -> value.
LUMENFALL_EXPRESSIONS(LUMENFALL_DECLARE_EXPRESSION, LUMENFALL_NO_DECLARATION)
}

#undef LUMENFALL_DECLARE_ACTION
#undef LUMENFALL_DECLARE_EXPRESSION
#undef LUMENFALL_NO_DECLARATION
