// The action, condition and expression info tables and the routine tables the host
// runs codes through.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "actions/ace_catalog.h"
#include "records/host_records.h"

namespace lumenfall {

// One InfoEntry is a run of signed 16-bit words: menu id, display-text id, code,
// flags, parameter count n, n type codes, n title ids; the next entry follows at
// 5 + 2n words. A table ends with one zero word where the next menu id would be.
namespace info_entry {
constexpr int kMenuId = 0, kTextId = 1, kCode = 2, kFlags = 3, kParamCount = 4, kTypes = 5;
constexpr int kHeaderWords = 5;
}  // namespace info_entry

// Parameter type codes.
constexpr std::int16_t kParamInteger = ace::kParamInteger;  // integer expression
constexpr std::int16_t kParamString = ace::kParamString;    // string expression

// The counts of actions/ace_table.h's rows.
constexpr int kActionCount = ace::kActionCount;
constexpr int kConditionCount = 0;
constexpr int kExpressionCount = ace::kExpressionCount;

// An info table made from rows of actions/ace_table.h at compile time: per entry its menu
// id, text id, code, flags (none), parameter count, the parameters' type codes and
// their title ids; a zero word closes the table.
template <std::size_t NE, std::size_t NP>
constexpr std::size_t InfoWords(const ace::Entry (&)[NE], const ace::Param (&)[NP]) {
  return NE * info_entry::kHeaderWords + 2 * (NP - 1) + 1;  // NP - 1: the closing row is no parameter
}

template <std::size_t W, std::size_t NE, std::size_t NP>
constexpr std::array<std::int16_t, W> InfosOf(const ace::Entry (&entries)[NE], const ace::Param (&params)[NP]) {
  std::array<std::int16_t, W> words{};
  std::size_t at = 0;
  for (const ace::Entry& entry : entries) {
    const ace::ParamRange list = ace::ParamsOf(params, entry.code);
    words[at++] = entry.menuId;
    words[at++] = entry.textId;
    words[at++] = static_cast<std::int16_t>(entry.code);
    words[at++] = 0;
    words[at++] = static_cast<std::int16_t>(list.count);
    for (int i = 0; i < list.count; ++i) words[at++] = ace::TypeCode(list[i].kind);
    for (int i = 0; i < list.count; ++i) words[at++] = list[i].titleId;
  }
  words[at] = 0;
  return words;
}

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
