/*
 * Builds the action and expression info tables at compile time from the catalog rows, and the
 * routine tables from the row macros. Static assertions walk the finished info tables, so a
 * misordered or mis-sized one stops the build. Lookups then step through a table by each entry's
 * parameter count.
 */
#include "host/info_tables.h"

#include <array>

#include "actions/routines.h"

namespace lumenfall {
namespace {

constexpr auto kActionInfos = InfosOf<InfoWords(ace::kActions, ace::kActionParams)>(ace::kActions, ace::kActionParams);
constexpr auto kExpressionInfos =
    InfosOf<InfoWords(ace::kExpressions, ace::kExpressionParams)>(ace::kExpressions, ace::kExpressionParams);

constexpr std::int16_t kConditionInfos[] = {0};

// With two parameters an entry takes 5 + 2 * 2 = 9 words.
constexpr int EntryWords(const std::int16_t* entry) {
  return info_entry::kHeaderWords + 2 * entry[info_entry::kParamCount];
}

// A table is well formed when its entries carry codes 0, 1, ... in order, each
// entry lies inside the array and the closing zero word is the array's last word.
template <std::size_t N>
constexpr bool WellFormed(const std::array<std::int16_t, N>& table, int count) {
  std::size_t at = 0;
  for (int code = 0; code < count; ++code) {
    if (at + info_entry::kHeaderWords > N) return false;
    // A zero menu id here would end FindInfoEntry's walk early and hide the entries after it.
    if (table[at + info_entry::kMenuId] == 0) return false;
    if (table[at + info_entry::kCode] != code) return false;
    at += static_cast<std::size_t>(EntryWords(table.data() + at));
  }
  // The position test comes first, so table[at] is read only inside the array.
  return at == N - 1 && table[at] == 0;
}
static_assert(WellFormed(kActionInfos, kActionCount));
static_assert(WellFormed(kExpressionInfos, kExpressionCount));
static_assert(kConditionInfos[0] == 0 && kConditionCount == 0);

}  // namespace

const std::int16_t* InfoTable(Table table) {
  switch (table) {
    case Table::kActions: return kActionInfos.data();
    case Table::kExpressions: return kExpressionInfos.data();
    case Table::kConditions: break;
  }
  // This table starts with its closing zero, so FindInfoEntry returns null at once.
  return kConditionInfos;
}

const std::int16_t* FindInfoEntry(const std::int16_t* table, std::int16_t code) {
  for (const std::int16_t* entry = table; entry[info_entry::kMenuId] != 0; entry += EntryWords(entry)) {
    if (entry[info_entry::kCode] == code) return entry;
  }
  return nullptr;
}

std::int16_t ParameterTitleId(const std::int16_t* entry, int index) {
  const int count = entry[info_entry::kParamCount];
  if (index < 0 || index >= count) return 0;
  // Titles follow all the types: with two parameters, index 1 is word 5 + 2 + 1 = 8.
  return entry[info_entry::kTypes + count + index];
}

// Keeps a row's routine and a trailing comma, which makes the row order the table order.
#define LUMENFALL_ROUTINE(code, routine, ...) routine,
#define LUMENFALL_NONE(...)
const ActionRoutine kActionRoutines[kActionCount + 1] = {LUMENFALL_ACTIONS(LUMENFALL_ROUTINE, LUMENFALL_NONE) nullptr};
const ExpressionRoutine kExpressionRoutines[kExpressionCount + 1] = {
    LUMENFALL_EXPRESSIONS(LUMENFALL_ROUTINE, LUMENFALL_NONE) nullptr};
#undef LUMENFALL_ROUTINE
#undef LUMENFALL_NONE
const void* const kConditionRoutines[kConditionCount + 1] = {nullptr};

}  // namespace lumenfall
