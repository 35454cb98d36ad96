// The action, condition and expression info tables and the routine tables the host
// runs codes through.
#pragma once

#include <cstdint>

#include "host/host_records.h"

namespace lumenfall {

// One InfoEntry is a run of signed 16-bit words: menu id, display-text id, code,
// flags, parameter count n, n type codes, n title ids; the next entry follows at
// 5 + 2n words. A table ends with one zero word where the next menu id would be.
namespace info_entry {
constexpr int kMenuId = 0, kTextId = 1, kCode = 2, kFlags = 3, kParamCount = 4, kTypes = 5;
constexpr int kHeaderWords = 5;
}  // namespace info_entry

// Parameter type codes.
constexpr std::int16_t kParamInteger = 22;  // integer expression
constexpr std::int16_t kParamString = 45;   // string expression

constexpr int kActionCount = 10;
constexpr int kConditionCount = 0;
constexpr int kExpressionCount = 2;

enum class Table { kActions, kConditions, kExpressions };

// First word of a table.
const std::int16_t* InfoTable(Table table);

// The entry whose code is `code`, or null when the walk reaches the table's end
// (the zero word where the next menu id would be).
const std::int16_t* FindInfoEntry(const std::int16_t* table, std::int16_t code);
inline const std::int16_t* FindInfoEntry(Table table, std::int16_t code) {
  return FindInfoEntry(InfoTable(table), code);
}

// The title id of parameter `index` of `entry`, or 0 when the entry has no such
// parameter (the title ids of other entries are never read as its own).
std::int16_t ParameterTitleId(const std::int16_t* entry, int index);

// Routine tables in code order, each closed by a null entry.
extern const ActionRoutine kActionRoutines[kActionCount + 1];
extern const ExpressionRoutine kExpressionRoutines[kExpressionCount + 1];
extern const void* const kConditionRoutines[kConditionCount + 1];

}  // namespace lumenfall
