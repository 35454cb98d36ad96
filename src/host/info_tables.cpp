/*
 * Holds the word tables that describe actions and expressions to the host, and the routine arrays
 * that run them. The code ties the two together: an entry's code is also the index of its routine.
 * A new action therefore needs an entry at the table's end, its routine at the same position and a
 * higher count. Entries differ in length, so a lookup walks from header to header until it meets
 * the zero menu id.
 */
#include "host/info_tables.h"

#include "actions/routines.h"
#include "host/resource_ids.h"

namespace lumenfall {
namespace {

constexpr std::int16_t I = kParamInteger;
constexpr std::int16_t S = kParamString;

// clang-format off
// menu id, text id, code, flags, count, types..., titles...
constexpr std::int16_t kActionInfos[] = {
    IDM_LOAD_EFFECT_POOL, IDS_ACT_LOAD_EFFECT_POOL, 0, 0, 2, I, S,
        IDS_P_LOAD_POOL_ID, IDS_P_LOAD_FILENAME,
    IDM_PLAY_EFFECT, IDS_ACT_PLAY_EFFECT, 1, 0, 3, I, I, I,
        IDS_P_PLAY_POOL_ID, IDS_P_PLAY_X, IDS_P_PLAY_Y,
    IDM_SET_LOCATION, IDS_ACT_SET_LOCATION, 2, 0, 3, I, I, I,
        IDS_P_LOCATION_HANDLE, IDS_P_LOCATION_X, IDS_P_LOCATION_Y,
    IDM_SET_ROTATION, IDS_ACT_SET_ROTATION, 3, 0, 4, I, I, I, I,
        IDS_P_ROTATION_HANDLE, IDS_P_ROTATION_X, IDS_P_ROTATION_Y, IDS_P_ROTATION_Z,
    IDM_SET_SCALE, IDS_ACT_SET_SCALE, 4, 0, 4, I, I, I, I,
        IDS_P_SCALE_HANDLE, IDS_P_SCALE_X, IDS_P_SCALE_Y, IDS_P_SCALE_Z,
    IDM_SET_SPEED, IDS_ACT_SET_SPEED, 5, 0, 2, I, I,
        IDS_P_SPEED_HANDLE, IDS_P_SPEED,
    IDM_SET_PAUSED, IDS_ACT_SET_PAUSED, 6, 0, 2, I, I,
        IDS_P_PAUSED_HANDLE, IDS_P_PAUSED,
    IDM_SET_SHOWN, IDS_ACT_SET_SHOWN, 7, 0, 2, I, I,
        IDS_P_SHOWN_HANDLE, IDS_P_SHOWN,
    IDM_SET_ALL_COLOR, IDS_ACT_SET_ALL_COLOR, 8, 0, 2, I, I,
        IDS_P_COLOR_HANDLE, IDS_P_COLOR,
    IDM_STOP_EFFECT, IDS_ACT_STOP_EFFECT, 9, 0, 1, I,
        IDS_P_STOP_HANDLE,
    0,
};

constexpr std::int16_t kExpressionInfos[] = {
    IDM_LAST_PLAY_HANDLE, IDS_EXP_LAST_PLAY_HANDLE, 0, 0, 0,
    IDM_REST_INSTANCES_COUNT, IDS_EXP_REST_INSTANCES_COUNT, 1, 0, 0,
    0,
};
// clang-format on

constexpr std::int16_t kConditionInfos[] = {0};

// Each parameter adds a type word and a title word: three parameters give 5 + 2 * 3 = 11 words.
constexpr int EntryWords(const std::int16_t* entry) {
  return info_entry::kHeaderWords + 2 * entry[info_entry::kParamCount];
}

// A table is well formed when its entries carry codes 0, 1, ... in order, each
// entry lies inside the array and the closing zero word is the array's last word.
template <std::size_t N>
constexpr bool WellFormed(const std::int16_t (&table)[N], int count) {
  std::size_t at = 0;
  for (int code = 0; code < count; ++code) {
    // Comes before the header is read, since a wrong parameter count in the previous entry can
    // carry `at` past the array.
    if (at + info_entry::kHeaderWords > N) return false;
    if (table[at + info_entry::kMenuId] == 0) return false;
    if (table[at + info_entry::kCode] != code) return false;
    at += static_cast<std::size_t>(EntryWords(table + at));
  }
  // For the expressions, two entries of 5 words bring `at` to 10, the last index of an 11-word
  // array.
  return at == N - 1 && table[at] == 0;
}
// A code out of order, or a count constant that differs from the number of entries, stops the
// build here.
static_assert(WellFormed(kActionInfos, kActionCount));
static_assert(WellFormed(kExpressionInfos, kExpressionCount));
static_assert(WellFormed(kConditionInfos, kConditionCount));

}  // namespace

const std::int16_t* InfoTable(Table table) {
  switch (table) {
    case Table::kActions: return kActionInfos;
    case Table::kExpressions: return kExpressionInfos;
    case Table::kConditions: break;
  }
  // The conditions table is just the closing zero, so a walk over it ends at once.
  return kConditionInfos;
}

const std::int16_t* FindInfoEntry(const std::int16_t* table, std::int16_t code) {
  // `table` must point at the start of an entry, because the step relies on that entry's own
  // parameter count.
  for (const std::int16_t* entry = table; entry[info_entry::kMenuId] != 0; entry += EntryWords(entry)) {
    if (entry[info_entry::kCode] == code) return entry;
  }
  return nullptr;
}

std::int16_t ParameterTitleId(const std::int16_t* entry, int index) {
  const int count = entry[info_entry::kParamCount];
  if (index < 0 || index >= count) return 0;
  // Titles start after all the types: for three parameters, title 1 is word 5 + 3 + 1 = 9.
  return entry[info_entry::kTypes + count + index];
}

// Keep this in code order: the assertions above look at the info tables only, and a swapped pair
// here would still compile.
const ActionRoutine kActionRoutines[kActionCount + 1] = {
    LoadEffectPool, PlayEffect, SetLocation, SetRotation, SetScale, SetSpeed,
    SetPaused,      SetShown,   SetAllColor, StopEffect,  nullptr,
};
const ExpressionRoutine kExpressionRoutines[kExpressionCount + 1] = {
    getLastPlayHandle,
    getRestInstancesCount,
    nullptr,
};
const void* const kConditionRoutines[kConditionCount + 1] = {nullptr};

}  // namespace lumenfall
