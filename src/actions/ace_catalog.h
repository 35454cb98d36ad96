// The rows of actions/ace_table.h as C++ constants: what the extension's tables are
// made from at compile time (host/info_tables.cpp), and what the player and the
// test hosts know of each action and expression (its code by name, its parameters
// and their kinds). Header only, with no dependency on the extension's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "actions/ace_table.h"

namespace lumenfall::ace {

// Parameter type codes of the info tables.
constexpr std::int16_t kParamInteger = 22;  // integer expression
constexpr std::int16_t kParamString = 45;   // string expression

enum class Kind { kInteger, kFloatWord, kText, kEffectHandle, kPoolSlot, kFlag };
enum class Place { kTop, kManage, kNone };  // where the menu offers it

struct Param {
  int code;  // the entry's; -1 closes a list
  Kind kind;
  std::int16_t titleId;
  const char* title;
};

struct Entry {
  int code;
  const char* name;  // the routine's name, as scenes name it
  std::int16_t menuId, textId;
  Place place;
  bool inert;  // takes its parameters and changes nothing
  const char* menuText;
  const char* displayText;
};

// The word a parameter of this kind is declared as in the info tables.
constexpr std::int16_t TypeCode(Kind kind) { return kind == Kind::kText ? kParamString : kParamInteger; }

namespace rows {
constexpr Kind INTEGER = Kind::kInteger, FLOAT_WORD = Kind::kFloatWord, TEXT = Kind::kText,
               EFFECT_HANDLE = Kind::kEffectHandle, POOL_SLOT = Kind::kPoolSlot, FLAG = Kind::kFlag;
constexpr Place TOP = Place::kTop, MANAGE = Place::kManage, NONE = Place::kNone;
constexpr bool ACTS = false, INERT = true;
}  // namespace rows

// Row macros for LUMENFALL_ACTIONS and LUMENFALL_EXPRESSIONS (or a table made like
// them): an Entry, a Param, or nothing per row. A list of parameters closes with
// LUMENFALL_ACE_END.
#define LUMENFALL_ACE_ENTRY(code, routine, menuId, textId, place, effect, menuText, displayText)           \
  ::lumenfall::ace::Entry{                                                                                 \
      code,     #routine,   menuId, textId, ::lumenfall::ace::rows::place, ::lumenfall::ace::rows::effect, \
      menuText, displayText},
#define LUMENFALL_ACE_PARAM(code, kind, titleId, title) \
  ::lumenfall::ace::Param{code, ::lumenfall::ace::rows::kind, titleId, title},
#define LUMENFALL_ACE_NONE(...)
#define LUMENFALL_ACE_END \
  ::lumenfall::ace::Param { -1, ::lumenfall::ace::Kind::kInteger, 0, nullptr }

inline constexpr Entry kActions[] = {LUMENFALL_ACTIONS(LUMENFALL_ACE_ENTRY, LUMENFALL_ACE_NONE)};
inline constexpr Param kActionParams[] = {LUMENFALL_ACTIONS(LUMENFALL_ACE_NONE, LUMENFALL_ACE_PARAM) LUMENFALL_ACE_END};
inline constexpr Entry kExpressions[] = {LUMENFALL_EXPRESSIONS(LUMENFALL_ACE_ENTRY, LUMENFALL_ACE_NONE)};
inline constexpr Param kExpressionParams[] = {LUMENFALL_EXPRESSIONS(LUMENFALL_ACE_NONE, LUMENFALL_ACE_PARAM)
                                                  LUMENFALL_ACE_END};

constexpr int kActionCount = static_cast<int>(std::size(kActions));
constexpr int kExpressionCount = static_cast<int>(std::size(kExpressions));

// An entry's parameters within a list: the first, and how many.
struct ParamRange {
  const Param* first;
  int count;
  constexpr const Param& operator[](int i) const { return first[i]; }
};

template <std::size_t N>
constexpr ParamRange ParamsOf(const Param (&params)[N], int code) {
  std::size_t at = 0;
  while (at < N && params[at].code != code && params[at].code != -1) ++at;
  int count = 0;
  while (at + count < N && params[at + count].code == code) ++count;
  return {params + at, count};
}
constexpr ParamRange ActionParams(int code) { return ParamsOf(kActionParams, code); }
constexpr ParamRange ExpressionParams(int code) { return ParamsOf(kExpressionParams, code); }

// The code of the action or expression with the routine `name`; -1 for none.
template <std::size_t N>
constexpr int CodeOf(const Entry (&entries)[N], std::string_view name) {
  for (const Entry& entry : entries)
    if (name == entry.name) return entry.code;
  return -1;
}
constexpr int ActionCode(std::string_view name) { return CodeOf(kActions, name); }
constexpr int ExpressionCode(std::string_view name) { return CodeOf(kExpressions, name); }

// The rows are well formed: codes 0, 1, ... in order, each entry's parameters
// together, in entry order, and none belonging to no entry.
template <std::size_t NE, std::size_t NP>
constexpr bool WellFormed(const Entry (&entries)[NE], const Param (&params)[NP]) {
  for (std::size_t i = 0; i < NE; ++i)
    if (entries[i].code != static_cast<int>(i)) return false;
  for (std::size_t i = 0; i + 1 < NP; ++i)
    if (params[i].code < 0 || params[i].code >= static_cast<int>(NE) || (i > 0 && params[i].code < params[i - 1].code))
      return false;
  return params[NP - 1].code == -1;
}
static_assert(WellFormed(kActions, kActionParams), "actions/ace_table.h: the action rows are out of order");
static_assert(WellFormed(kExpressions, kExpressionParams), "actions/ace_table.h: the expression rows are out of order");

}  // namespace lumenfall::ace
