// Adding an action is one row of actions/ace_table.h (with its parameters' rows) and
// one routine: a table made like LUMENFALL_ACTIONS with one more row gives the info
// table with one more entry after today's, the routine table with its routine, and
// the kinds and counts the player and the test hosts read, with nothing else to edit.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "actions/ace_catalog.h"
#include "actions/routines.h"
#include "host/info_tables.h"

namespace {

using namespace lumenfall;

std::int32_t __stdcall SetColour(RunData*, std::int32_t, std::int32_t) { return 0; }

// Today's rows and one more: SetColour(effect handle, colour) in "Manage Effect".
// clang-format off
#define ONE_MORE_ACTION(ENTRY, PARAM) \
  LUMENFALL_ACTIONS(ENTRY, PARAM) \
  ENTRY(10, SetColour, 25010, 5010, MANAGE, ACTS, "SetColour", "SetColour{%0}( %1 )") \
    PARAM(10, EFFECT_HANDLE, 5526, "effect handle") \
    PARAM(10, FLOAT_WORD, 5527, "hue")
// clang-format on

constexpr ace::Entry kEntries[] = {ONE_MORE_ACTION(LUMENFALL_ACE_ENTRY, LUMENFALL_ACE_NONE)};
constexpr ace::Param kParams[] = {ONE_MORE_ACTION(LUMENFALL_ACE_NONE, LUMENFALL_ACE_PARAM) LUMENFALL_ACE_END};
static_assert(ace::WellFormed(kEntries, kParams));
constexpr auto kInfos = InfosOf<InfoWords(kEntries, kParams)>(kEntries, kParams);

#define ROUTINE_OF(code, routine, ...) routine,
const ActionRoutine kRoutines[] = {ONE_MORE_ACTION(ROUTINE_OF, LUMENFALL_ACE_NONE) nullptr};
#undef ROUTINE_OF

TEST(TableRows, OneMoreRowIsOneMoreEntryAfterTodaysTable) {
  // Today's table, word for word, then the new entry and the closing zero.
  const std::int16_t* today = InfoTable(Table::kActions);
  std::size_t todayWords = 0;
  while (today[todayWords] != 0) todayWords += 5 + 2 * today[todayWords + info_entry::kParamCount];
  ASSERT_EQ(kInfos.size(), todayWords + 5 + 2 * 2 + 1);
  for (std::size_t i = 0; i < todayWords; ++i) EXPECT_EQ(kInfos[i], today[i]) << "word " << i;
  const std::vector<std::int16_t> added(kInfos.begin() + static_cast<std::ptrdiff_t>(todayWords), kInfos.end());
  EXPECT_EQ(added, (std::vector<std::int16_t>{25010, 5010, 10, 0, 2, kParamInteger, kParamInteger, 5526, 5527, 0}));
  EXPECT_NE(FindInfoEntry(kInfos.data(), 10), nullptr);
  EXPECT_EQ(ParameterTitleId(FindInfoEntry(kInfos.data(), 10), 1), 5527);
}

TEST(TableRows, OneMoreRowIsOneMoreRoutineInCodeOrder) {
  ASSERT_EQ(std::size(kRoutines), static_cast<std::size_t>(kActionCount) + 2);
  for (int code = 0; code < kActionCount; ++code) EXPECT_EQ(kRoutines[code], kActionRoutines[code]) << code;
  EXPECT_EQ(kRoutines[kActionCount], &SetColour);
  EXPECT_EQ(kRoutines[kActionCount + 1], nullptr);
}

TEST(TableRows, OneMoreRowGivesItsNameKindsAndCount) {
  EXPECT_EQ(ace::CodeOf(kEntries, "SetColour"), 10);
  const ace::ParamRange params = ace::ParamsOf(kParams, 10);
  ASSERT_EQ(params.count, 2);
  EXPECT_EQ(params[0].kind, ace::Kind::kEffectHandle);
  EXPECT_EQ(params[1].kind, ace::Kind::kFloatWord);
  EXPECT_STREQ(params[1].title, "hue");
  // Today's rows keep theirs: the kinds the player's warnings and the soak go by.
  EXPECT_EQ(ace::ParamsOf(kParams, ace::ActionCode("SetScale")).count, 4);
  EXPECT_EQ(ace::ParamsOf(kParams, ace::ActionCode("SetSpeed"))[1].kind, ace::Kind::kFloatWord);
  EXPECT_EQ(ace::ParamsOf(kParams, ace::ActionCode("LoadEffectPool"))[1].kind, ace::Kind::kText);
}

}  // namespace
