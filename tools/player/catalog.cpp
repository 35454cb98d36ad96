/*
 * Asks a loaded extension what actions and expressions it has, then matches a scene's events
 * against the answer. ReadCatalog gets the two counts and runs ReadTable once for each table, with
 * small callbacks that hide which entry points are used. ResolveScene needs a catalog filled that
 * way: it finds events by name, writes the codes into the scene and gathers refusals instead of
 * stopping at the first. The kinds of parameters come from the lumenfall::ace rows by name, not
 * from the extension's answers.
 */
#include "catalog.h"

#include <windows.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include "editor_host.h"
#include "editor_menus.h"
#include "extension_module.h"
#include "param_fetch.h"
#include "suggest.h"
#include "text_util.h"

namespace player {

using tools::DidYouMean;
using tools::Narrow;
using tools::QuotedList;

namespace {

namespace runinfo = simhost::layout::runinfo;
namespace infoentry = simhost::layout::infoentry;

// Every command item of a menu and its submenus: (command id, text).
void CollectCommands(const std::vector<simhost::MenuItem>& items, std::vector<std::pair<int, std::string>>& out) {
  // Walks depth first and appends in menu order; items that are neither a submenu nor a command
  // are passed over.
  for (const simhost::MenuItem& item : items) {
    if (item.kind == simhost::MenuItem::Kind::kSubmenu) CollectCommands(item.children, out);
    if (item.kind == simhost::MenuItem::Kind::kCommand) out.emplace_back(static_cast<int>(item.id), Narrow(item.text));
  }
}

using MenuFn = std::function<HMENU()>;
using CodeFn = std::function<int(int menuId)>;
using TextFn = std::function<std::string(int code)>;
using InfoFn = std::function<const std::int16_t*(int code)>;
using TitleFn = std::function<std::string(int code, int param)>;

// Fills one table in two passes: the menu gives texts to the codes it offers, then every code from
// 0 to count - 1 is completed from the other callbacks. The order matters, as the second pass
// derives the name from the menu text. On false, `error` is set and `entries` is left partly
// filled.
bool ReadTable(int count, const MenuFn& menu, const CodeFn& codeOf, const TextFn& textOf, const InfoFn& infoOf,
               const TitleFn& titleOf, const char* what, std::vector<CatalogEntry>* entries, std::string* error) {
  entries->assign(static_cast<std::size_t>(count), CatalogEntry{});
  // A null menu is no error: the names then come from the display texts.
  if (HMENU built = menu()) {
    std::vector<std::pair<int, std::string>> commands;
    CollectCommands(simhost::ReadMenu(built), commands);
    DestroyMenu(built);  // the host's from now on
    for (const auto& [id, text] : commands) {
      int code = codeOf(id);
      // Items that lead to no code of this table are ignored. If two items give the same code, the
      // later text stays.
      if (code < 0 || code >= count) continue;
      (*entries)[code].menuText = text;
    }
  }
  for (int code = 0; code < count; ++code) {
    CatalogEntry& entry = (*entries)[code];
    entry.code = code;
    entry.displayText = textOf(code);
    entry.name = LeadingName(entry.menuText.empty() ? entry.displayText : entry.menuText);
    // Without a name no scene could refer to the entry and its rows could not be looked up, so the
    // whole read fails.
    if (entry.name.empty()) {
      *error = std::string("the extension gives ") + what + " " + std::to_string(code) +
               " neither a menu item nor a display text";
      return false;
    }
    // `what` is both the word in the messages and the switch for the action-only lookups, so the
    // caller must pass exactly "action". An expression keeps row -1, which stops the test below
    // before the action table is indexed.
    const bool isAction = std::strcmp(what, "action") == 0;
    const int row = isAction ? lumenfall::ace::ActionCode(entry.name) : -1;
    entry.inert = row >= 0 && lumenfall::ace::kActions[row].inert;
    // The entry must repeat the code it was asked for; a different one means that the counts and
    // types after it belong to something else.
    const std::int16_t* info = infoOf(code);
    if (!info || info[infoentry::kCode] != code) {
      *error = std::string("the extension has no info entry for ") + what + " " + std::to_string(code);
      return false;
    }
    int params = info[infoentry::kParamCount];
    // The four parameter lists grow together, so one index fits all of them. A count of zero
    // leaves them empty.
    for (int p = 0; p < params; ++p) {
      entry.paramTypes.push_back(info[infoentry::kTypes + p]);
      entry.paramTitles.push_back(titleOf(code, p));
      const lumenfall::ace::Kind kind = ParamKind(isAction, entry.name, static_cast<std::size_t>(p));
      entry.paramKinds.push_back(kind);
      entry.paramFloatBits.push_back(kind == lumenfall::ace::Kind::kFloatWord);
    }
  }
  return true;
}

// Lets an entry point write into a fixed buffer and returns the text narrowed. The buffer starts
// zeroed, so a callback that writes nothing gives an empty string, and the last place is zeroed
// again to end a text that fills all 256 places; at most 255 characters are kept.
std::string Buffered(const std::function<void(wchar_t*, std::int16_t)>& fill) {
  wchar_t buffer[256] = {};
  fill(buffer, 256);
  buffer[255] = 0;
  return Narrow(buffer);
}

}  // namespace

// Looks the name up in the rows of its own table, since actions and expressions are numbered
// separately. An unknown name and a parameter past the end of the row both give kInteger, so
// callers need no check of their own.
lumenfall::ace::Kind ParamKind(bool action, const std::string& name, std::size_t param) {
  namespace ace = lumenfall::ace;
  const int code = action ? ace::ActionCode(name) : ace::ExpressionCode(name);
  if (code < 0) return ace::Kind::kInteger;
  const ace::ParamRange params = action ? ace::ActionParams(code) : ace::ExpressionParams(code);
  return param < static_cast<std::size_t>(params.count) ? params[static_cast<int>(param)].kind : ace::Kind::kInteger;
}

bool FloatBitsWord(const std::string& action, std::size_t param) {
  return ParamKind(true, action, param) == lumenfall::ace::Kind::kFloatWord;
}

// Stops at the first character that is not a letter, a digit or an underscore. A text that starts
// with such a character gives "", which ReadTable refuses. The cast is needed because isalnum is
// undefined for negative char values.
std::string LeadingName(const std::string& text) {
  std::size_t end = 0;
  while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
  return text.substr(0, end);
}

// The actions are read first, so a failure in the expressions leaves `catalog->actions` filled.
// `editor` must outlive both reads, as its services are handed to every entry point.
bool ReadCatalog(const simhost::ExtensionModule& module, Catalog* catalog, std::string* error) {
  simhost::EditorHost editor;
  void* host = editor.services();
  const simhost::EntryPoints& e = module.entry();

  alignas(4) std::uint8_t runInfo[runinfo::kSize] = {};
  if (!e.GetRunObjectInfos(host, runInfo)) {
    *error = "the extension refuses to describe its runtime (GetRunObjectInfos answered 0)";
    return false;
  }
  const auto actionCount = simhost::Get<std::int16_t>(runInfo, runinfo::kActionCount);
  const auto expressionCount = simhost::Get<std::int16_t>(runInfo, runinfo::kExpressionCount);
  // Checked before ReadTable because a negative count, converted to std::size_t there, would ask
  // for an enormous table. The upper limit also keeps each code within the 16 bits the entry
  // points take.
  if (actionCount < 0 || actionCount > 1000 || expressionCount < 0 || expressionCount > 1000) {
    *error = "the extension gives impossible counts of actions and expressions";
    return false;
  }

  // The callbacks capture locals by reference, which holds because ReadTable calls them only
  // before it returns.
  bool ok = ReadTable(
      actionCount, [&] { return e.GetActionMenu(host, nullptr, nullptr); },
      [&](int id) { return static_cast<int>(e.GetActionCodeFromMenu(host, static_cast<std::int16_t>(id))); },
      [&](int code) {
        return Buffered(
            [&](wchar_t* b, std::int16_t n) { e.GetActionString(host, static_cast<std::int16_t>(code), b, n); });
      },
      [&](int code) { return e.GetActionInfos(host, static_cast<std::int16_t>(code)); },
      [&](int code, int p) {
        return Buffered([&](wchar_t* b, std::int16_t n) {
          e.GetActionTitle(host, static_cast<std::int16_t>(code), static_cast<std::int16_t>(p), b, n);
        });
      },
      "action", &catalog->actions, error);
  if (!ok) return false;
  return ReadTable(
      expressionCount, [&] { return e.GetExpressionMenu(host, nullptr, nullptr); },
      [&](int id) { return static_cast<int>(e.GetExpressionCodeFromMenu(host, static_cast<std::int16_t>(id))); },
      [&](int code) {
        return Buffered(
            [&](wchar_t* b, std::int16_t n) { e.GetExpressionString(host, static_cast<std::int16_t>(code), b, n); });
      },
      [&](int code) { return e.GetExpressionInfos(host, static_cast<std::int16_t>(code)); },
      [&](int code, int p) {
        return Buffered([&](wchar_t* b, std::int16_t n) {
          e.GetExpressionParam(host, static_cast<std::int16_t>(code), static_cast<std::int16_t>(p), b, n);
        });
      },
      "expression", &catalog->expressions, error);
}

namespace {

std::vector<std::string> NamesOf(const std::vector<CatalogEntry>& entries) {
  std::vector<std::string> names;
  for (const CatalogEntry& entry : entries) names.push_back(entry.name);
  return names;
}

// The first entry of that name wins. The pointer leads into `entries` and is valid only while that
// vector is unchanged.
const CatalogEntry* Find(const std::vector<CatalogEntry>& entries, const std::string& name) {
  for (const CatalogEntry& entry : entries)
    if (entry.name == name) return &entry;
  return nullptr;
}

// Gives the start of a sentence without a full stop; ResolveScene adds what the event did instead.
std::string Signature(const CatalogEntry& entry) {
  std::string text = entry.name + " takes " + std::to_string(entry.paramTypes.size()) +
                     (entry.paramTypes.size() == 1 ? " parameter" : " parameters");
  if (!entry.paramTitles.empty()) text += " (" + QuotedList(entry.paramTitles) + ")";
  return text;
}

// Also builds the warnings, which have the same shape and differ only in the list they go to.
SceneError Refusal(const Scene& scene, const Location& where, const std::string& message) {
  SceneError error;
  error.file = scene.file;
  error.where = where;
  error.message = message;
  return error;
}

// The fewest digits (two at least) that read back as the same float; a whole
// number keeps a ".0", as a scene writes a float.
std::string FloatText(float value) {
  char text[32];
  // Nine significant digits are enough for any finite float, so the loop ends with an exact text:
  // 1.25 fails with two digits and passes with three.
  for (int digits = 2; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtof(text, nullptr) == value) break;
  }
  std::string shown = text;
  // The letters catch exponents, "nan" and "inf" besides the decimal point, so 3 becomes "3.0"
  // while 100, printed as "1e+02", stays as it is.
  if (shown.find_first_of(".eni") == std::string::npos) shown += ".0";
  return shown;
}

// The tail of a warning for a number the host cannot hand over as the scene wrote
// it ("" when it can): a number with a fraction for a whole-number word goes as
// the integer toward zero. A float word (FloatBitsWord) is asked for as a float and
// takes 2 and 2.0 alike.
std::string NumberKindWarning(const Param& param, bool floatBits) {
  if (floatBits || param.kind != Param::Kind::Float) return "";
  const float real = param.real;
  const double whole = std::trunc(static_cast<double>(real));
  // A float such as 2.0 loses nothing as an integer if it fits in 32 bits. The comparison is made
  // in double because a float cannot hold 2147483647 exactly.
  if (whole == real && whole >= -2147483648.0 && whole <= 2147483647.0) return "";
  const std::int32_t becomes = simhost::AnswerNumber(simhost::Param::Float(real), simhost::kFetchAny);
  // The two whole numbers on either side are offered: 2.5 gives "2 or 3", and -1.5 gives "-2 or
  // -1".
  double below = std::floor(real), above = std::ceil(real);
  char instead[64];
  std::snprintf(instead, sizeof instead, "%.0f or %.0f", below, above);
  return " as a whole number: " + FloatText(real) + " goes as the integer " + std::to_string(becomes) +
         " (the fraction is dropped); write " + instead;
}

}  // namespace

// Changes the scene in place and goes on after each refusal, so one run reports the problems of
// all events. An event with a known name gets its code even if its parameters are then refused, so
// a filled code does not mean the event can run; only an empty result does. A null `warnings`
// skips the number checks.
std::vector<SceneError> ResolveScene(Scene& scene, const Catalog& catalog, std::vector<SceneError>* warnings) {
  std::vector<SceneError> refusals;
  for (Event& event : scene.events) {
    bool action = event.kind == Event::Kind::Action;
    if (!action && event.kind != Event::Kind::Expression) continue;
    const std::vector<CatalogEntry>& table = action ? catalog.actions : catalog.expressions;
    const char* kind = action ? "action" : "expression";
    std::string prefix = "event " + std::to_string(event.index) + ": ";
    const CatalogEntry* entry = Find(table, event.name);
    if (!entry) {
      refusals.push_back(Refusal(scene, event.nameWhere,
                                 prefix + "the extension has no " + kind + " named \"" + event.name + "\"" +
                                     DidYouMean(event.name, NamesOf(table)) + " (its " + kind +
                                     "s: " + QuotedList(NamesOf(table)) + ")"));
      continue;
    }
    event.code = entry->code;
    // An expression event has nowhere to give parameters, so only expressions that take none can
    // be used.
    if (!action) {
      if (!entry->paramTypes.empty())
        refusals.push_back(
            Refusal(scene, event.where, prefix + Signature(*entry) + ", an expression event passes none"));
      continue;
    }
    // Equal counts are required before the loop below, which indexes the entry's types by the
    // event's parameters.
    if (event.params.size() != entry->paramTypes.size()) {
      refusals.push_back(
          Refusal(scene, event.paramsWhere,
                  prefix + Signature(*entry) + ", the event gives " + std::to_string(event.params.size())));
      continue;
    }
    for (std::size_t p = 0; p < event.params.size(); ++p) {
      const Param& param = event.params[p];
      // Every type other than text counts as a number here. A variable is not a text either, so it
      // passes for a number and is refused where a text is wanted.
      bool wantsText = entry->paramTypes[p] == kParamText;
      bool isText = param.kind == Param::Kind::Text;
      // A missing or empty title is replaced by the position, counted from 0: the first one reads
      // "parameter 0".
      std::string title = p < entry->paramTitles.size() && !entry->paramTitles[p].empty()
                              ? "\"" + entry->paramTitles[p] + "\""
                              : "parameter " + std::to_string(p);
      if (wantsText != isText) {
        refusals.push_back(Refusal(
            scene, param.where,
            prefix + entry->name + " takes " + title + " as " +
                (wantsText ? "a text (a file name in quotes)"
                           : "a number (an integer, a number with a fraction or a \"$variable\")") +
                ", the event gives " +
                (isText                                ? "the text \"" + param.text + "\""
                 : param.kind == Param::Kind::Variable ? "the variable \"" + param.text + "\" (variables hold numbers)"
                                                       : std::string("a number"))));
        // Only this parameter is given up; the next ones are still checked, so one event can bring
        // several refusals.
        continue;
      }
      if (!warnings || wantsText) continue;
      // An index past the list counts as a whole-number word, the kind for which a fraction draws
      // a warning.
      bool floatBits = p < entry->paramFloatBits.size() && entry->paramFloatBits[p];
      std::string warning = NumberKindWarning(param, floatBits);
      if (!warning.empty())
        warnings->push_back(Refusal(scene, param.where, prefix + entry->name + " takes " + title + warning));
    }
  }
  return refusals;
}

}  // namespace player
