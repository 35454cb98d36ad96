// What the event editor asks of the action, condition and expression tables: entries
// by code, codes by menu command, display texts and parameter titles.
#include <windows.h>

#include <cstdint>

#include "host/code_titles.h"
#include "host/host_services.h"
#include "host/info_tables.h"
#include "host/module.h"
#include "host/resource_ids.h"

namespace lumenfall {
namespace {

// The code of the entry with menu command `menuId` among the first `count` entries.
std::int16_t CodeFromMenu(Table table, int count, std::int16_t menuId) {
  // Walks the variable-length entries in table order. The walk ends at the count or at the first
  // entry whose menu id is 0, so entries behind such a one are not reached, and a menuId of 0
  // gives -1.
  const std::int16_t* entry = InfoTable(table);
  for (int i = 0; i < count && entry[info_entry::kMenuId] != 0; ++i) {
    if (entry[info_entry::kMenuId] == menuId) return entry[info_entry::kCode];
    // An entry takes its header plus two words per parameter, so one with 3 parameters is 6 words
    // longer than one with none. A wrong parameter count in the table would misalign every later
    // step.
    entry += info_entry::kHeaderWords + 2 * entry[info_entry::kParamCount];
  }
  return -1;
}

// Hands out a pointer into the table itself, starting at the entry's code word, or null for an
// unknown code.
const std::int16_t* InfosOf(Table table, std::int16_t code) {
  const std::int16_t* entry = FindInfoEntry(table, code);
  return entry ? entry + info_entry::kCode : nullptr;
}

// An incompatible host or an unknown code returns before any load, leaving the buffer as it was.
void DisplayText(const void* services, Table table, std::int16_t code, wchar_t* buffer, std::int16_t capacity) {
  if (!IsCompatibleHost(services)) return;
  if (const std::int16_t* entry = FindInfoEntry(table, code))
    LoadText(static_cast<std::uint16_t>(entry[info_entry::kTextId]), buffer, capacity);
}

// With 2 parameters, indices 0 and 1 pass; with none, no index does.
bool HasParameter(const std::int16_t* entry, int index) { return index >= 0 && index < entry[info_entry::kParamCount]; }

}  // namespace

void GetCodeTitle(const std::int16_t* table, std::int16_t code, int index, unsigned menuId, wchar_t* buffer,
                  std::int16_t capacity) {
  const std::int16_t* entry = FindInfoEntry(table, code);
  // The index is checked before the title is looked up, and the buffer before anything can write
  // to it.
  if (!entry || !HasParameter(entry, index) || !buffer || capacity < 1) return;
  if (std::int16_t title = ParameterTitleId(entry, index)) {
    // Table words are signed but resource ids are not: id 40000 is held as -25536, and without the
    // cast it would be sign-extended.
    LoadText(static_cast<std::uint16_t>(title), buffer, capacity);
    return;
  }
  // Reached only when the title id is 0, so the menu is loaded just for this fallback.
  HMENU menu = LoadMenuW(ModuleHandle(), MAKEINTRESOURCEW(menuId));
  if (!menu) return;
  GetMenuStringW(menu, static_cast<std::uint16_t>(entry[info_entry::kMenuId]), buffer, capacity, MF_BYCOMMAND);
  // The menu belongs to no window, so Windows would not free it along with one; each call must
  // destroy its own copy.
  DestroyMenu(menu);
}

}  // namespace lumenfall

using namespace lumenfall;

extern "C" {

std::int16_t __stdcall GetActionCodeFromMenu(void*, std::int16_t menuId) {
  return CodeFromMenu(Table::kActions, kActionCount, menuId);
}
// Gives the same -1 that CodeFromMenu returns for a command it cannot find, whatever the menu id.
std::int16_t __stdcall GetConditionCodeFromMenu(void*, std::int16_t) { return -1; }
std::int16_t __stdcall GetExpressionCodeFromMenu(void*, std::int16_t menuId) {
  return CodeFromMenu(Table::kExpressions, kExpressionCount, menuId);
}

const std::int16_t* __stdcall GetActionInfos(void*, std::int16_t code) { return InfosOf(Table::kActions, code); }
const std::int16_t* __stdcall GetConditionInfos(void*, std::int16_t code) { return InfosOf(Table::kConditions, code); }
const std::int16_t* __stdcall GetExpressionInfos(void*, std::int16_t code) {
  return InfosOf(Table::kExpressions, code);
}

void __stdcall GetActionString(void* services, std::int16_t code, wchar_t* buffer, std::int16_t capacity) {
  DisplayText(services, Table::kActions, code, buffer, capacity);
}
void __stdcall GetConditionString(void* services, std::int16_t code, wchar_t* buffer, std::int16_t capacity) {
  DisplayText(services, Table::kConditions, code, buffer, capacity);
}
void __stdcall GetExpressionString(void* services, std::int16_t code, wchar_t* buffer, std::int16_t capacity) {
  DisplayText(services, Table::kExpressions, code, buffer, capacity);
}

void __stdcall GetActionTitle(void*, std::int16_t code, std::int16_t index, wchar_t* buffer, std::int16_t capacity) {
  GetCodeTitle(InfoTable(Table::kActions), code, index, IDR_ACTION_MENU, buffer, capacity);
}
void __stdcall GetConditionTitle(void*, std::int16_t code, std::int16_t index, wchar_t* buffer, std::int16_t capacity) {
  GetCodeTitle(InfoTable(Table::kConditions), code, index, IDR_CONDITION_MENU, buffer, capacity);
}
// Expressions have no parameters, so no title is written for either of them.
void __stdcall GetExpressionTitle(void*, std::int16_t code, wchar_t* buffer, std::int16_t capacity) {
  // Index 0 fails the parameter check when an entry has no parameters, so the call returns before
  // loading the menu.
  GetCodeTitle(InfoTable(Table::kExpressions), code, 0, IDR_EXPRESSION_MENU, buffer, capacity);
}

// Always leaves a text: the parameter's title, or an empty text when there is none
// (no title id, no such parameter or no such code).
void __stdcall GetExpressionParam(void*, std::int16_t code, std::int16_t index, wchar_t* buffer,
                                  std::int16_t capacity) {
  if (!buffer || capacity < 1) return;
  const std::int16_t* entry = FindInfoEntry(Table::kExpressions, code);
  // An unknown code becomes title 0 here and so shares the path of a parameter without a title.
  const std::int16_t title = entry ? ParameterTitleId(entry, index) : 0;
  // Cleared before the load, so the buffer is already a valid empty text when no title follows.
  buffer[0] = 0;
  if (title) LoadText(static_cast<std::uint16_t>(title), buffer, capacity);
}

}  // extern "C"
