// What the extension offers, read from its own tables the way the editor reads
// them: names from the menus (codes through the code-from-menu entry points), and
// for codes that no menu offers, from their display texts; parameter counts and
// types from the info entries. A scene is checked against this before it runs.
#pragma once

#include <string>
#include <vector>

#include "actions/ace_catalog.h"
#include "runtime_records.h"
#include "scene.h"

namespace simhost {
class ExtensionModule;
}

namespace player {

// Parameter type codes, as the host declares them.
constexpr int kParamInteger = simhost::layout::infoentry::kParamInteger;  // integer expression
constexpr int kParamText = simhost::layout::infoentry::kParamString;      // string expression

struct CatalogEntry {
  int code = -1;
  std::string name;         // "LoadEffectPool"
  std::string menuText;     // "LoadEffectPool (global)", or "" when no menu offers it
  std::string displayText;  // "LoadEffectPool[%0] %1"
  std::vector<int> paramTypes;
  std::vector<std::string> paramTitles;
  std::vector<lumenfall::ace::Kind> paramKinds;  // from the extension's rows (ParamKind)
  std::vector<bool> paramFloatBits;              // the word is a float, asked for as one (FloatBitsWord)
  bool inert = false;                            // takes its parameters and changes nothing
};

// What parameter `param` of the action (or expression) `name` is, as the extension's
// own rows say (actions/ace_table.h): its tables cannot, as every parameter but a
// text is an integer expression (type 22), and the titles do not tell (SetScale's
// "x" and PlayEffect's "x" read alike). An integer for what the rows do not hold.
lumenfall::ace::Kind ParamKind(bool action, const std::string& name, std::size_t param);

// Whether parameter `param` of the action `action` is a word the extension asks
// for as a single-precision float (the float request): a float word of its rows.
bool FloatBitsWord(const std::string& action, std::size_t param);

struct Catalog {
  std::vector<CatalogEntry> actions;      // index = code
  std::vector<CatalogEntry> expressions;  // index = code
};

// Reads the catalog from a loaded extension; false with a reason when the
// extension does not describe itself (an incompatible or broken library).
bool ReadCatalog(const simhost::ExtensionModule& module, Catalog* catalog, std::string* error);

// The leading name of a menu or display text: "LoadEffectPool (global)" and
// "LoadEffectPool[%0] %1" both give "LoadEffectPool".
std::string LeadingName(const std::string& text);

// Checks every action and expression event of the scene against the catalog
// (names, parameter counts and kinds) and fills in their codes. Returns every
// refusal found, in run order; empty when the scene can run. Into `warnings` go
// the numbers the host cannot hand over as written: a fraction for a whole-number
// word (it goes toward zero).
std::vector<SceneError> ResolveScene(Scene& scene, const Catalog& catalog, std::vector<SceneError>* warnings = nullptr);

}  // namespace player
