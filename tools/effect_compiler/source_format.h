// The effect source format stated once: every object of a JSON effect source, its
// fields with their forms, units, limits, defaults, the node kinds and format
// version they belong to, and a sentence of help. The compiler reads sources by it
// (allowed fields, choices, limits, hints, "changes nothing" warnings), the JSON
// Schema (`effect_compiler --schema`) and the field reference of
// docs/effect-format.md are written from it, and the effect editor builds its
// controls from that schema.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "LumenfallUnits.h"

namespace effect_compiler::format {

// How a field is written in the source.
enum class Form {
  Text,          // a string
  Flag,          // true or false
  Choice,        // one of the choices' names
  Integer,       // an integer from min to max
  Number,        // a number within the limits
  Path,          // a texture or model path (a string of at most 1024 bytes)
  Range,         // a number, or [min, max] (the second not below the first)
  Vector,        // [x, y, z], or one number for all three
  RandomVector,  // a Vector, or the object "a random value" ({"value", "random"})
  Colour,        // [r, g, b] or [r, g, b, a], 0 to 255 each
  Count,         // an integer from min to max, or "infinite"
  Version,       // 0 to 1610, or 1700
  Object,        // the object named by `object`
  Keys,          // an array of 1 to 8 objects named by `object`, "at" not decreasing
  Nodes,         // an array of nodes
};

struct Choice {
  const char* name;
  const char* help;
  // Words a user may write for it (another tool's name for the same thing): the
  // did-you-mean hint suggests this choice for them.
  std::vector<const char*> aliases = {};
  // Said after the fields an emission shape reads ("(half sizes)").
  const char* note = "";
};

// A choice without its name: the names come from the runtime's table of the kind
// (include/format_items.h), in file order.
struct ChoiceHelp {
  const char* help;
  std::vector<const char*> aliases = {};
  const char* note = "";
};
// The choices of names[i] with helps[i]; both lists have the same length.
template <std::size_t N>
std::vector<Choice> Named(const char* const (&names)[N], const ChoiceHelp (&helps)[N]) {
  std::vector<Choice> choices;
  for (std::size_t i = 0; i < N; ++i) choices.push_back({names[i], helps[i].help, helps[i].aliases, helps[i].note});
  return choices;
}

struct Unit {
  std::string id;      // "frames", "units", "degrees", ...
  std::string label;   // as shown to people: "frames", "units (20 px)", "°"
  std::string pixels;  // a distance's unit on screen: "px", "px/frame", ...; "" for the others
};

struct Field {
  const char* name;
  Form form;
  const char* help;         // one sentence
  const char* unit = "";    // a Unit's id; "" when the value has none
  const char* object = "";  // Object, Keys: the object; Vector or Colour: the object that may stand instead
  std::vector<Choice> choices = {};
  bool hasMin = false, hasMax = false;
  double min = 0, max = 0;
  bool minExclusive = false, maxExclusive = false;
  const char* noun = "";                // the range message's noun ("a ratio", "an angle"); "" for "a number"
  const char* defaultJson = "";         // the value the runtime uses when the field is absent, as JSON; "" if none
  std::vector<const char*> kinds = {};  // node kinds that use it (the "render" choices); empty: all
  // With kinds: "uses it|use it" (one kind | several), for "only a "ring" node uses it".
  const char* kindsVerb = "uses it|use it";
  std::vector<const char*> shapes = {};  // emission fields: the shapes that read it
  std::uint32_t version = 0;             // the first format version with it (0: every version)
  bool feature = false;                  // its presence turns on a feature of the node (version 1700)
  bool required = false;
  bool radians = false;       // written in degrees, stored in radians
  bool infinite = false;      // a range that may also be "infinite"
  bool explainRange = false;  // its range message says what the value is (the help, lowered)
  double step = 0;            // the editor's step; 0: its own choice
  const char* control = "";   // the editor's control ("range", "gradient", ...); "" from the form
  std::size_t maxItems = 0;   // Keys: at most; Nodes: 0
  std::size_t minItems = 0;
};

struct Object {
  const char* name;  // "node", "spawn", ...
  const char* what;  // in messages: "a node", "spawn", "the top level"
  const char* help;
  std::vector<Field> fields;
  // Fields of a form that replaces "birth" and "death" (never both in one object),
  // and its name in messages ("curve form").
  std::vector<const char*> replacing = {};
  const char* replacingName = "";
  // What the schema says beyond the fields (a rule across fields), as JSON members.
  const char* rules = "";

  const Field* Find(const std::string& field) const;
  const Field& operator[](const std::string& field) const;  // a field it must have
  std::vector<std::string> Names() const;
};

// Every object, the effect (the top level) first.
const std::vector<Object>& Objects();
const Object& Get(const std::string& name);
const std::vector<Unit>& Units();
const Unit* FindUnit(const std::string& id);

// Pixels per unit at Lumenfall's default camera.
constexpr double kPixelsPerUnit = lumenfall::kPixelsPerUnit;
// A colour channel (Form::Colour) is an integer from 0 to this.
constexpr int kChannelMax = 255;

// The choices' names of a Choice field.
std::vector<std::string> ChoiceNames(const Field& field);
// The choice a word stands for by one of its aliases (case ignored); "" if none.
std::string AliasOf(const Field& field, const std::string& word);

// The range as the messages say it: "from 0 to 1", ">= 0", "> 0",
// "from 0 up to but not including 1"; "" when the field has no limits.
std::string RangeText(const Field& field);

// "only a "ring" node uses it" / "only "ribbon" and "track" nodes use it".
std::string KindsText(const Field& field);

// The JSON Schema (draft 2020-12) of an effect source, with the editor's
// "x-lumenfall" annotations; pretty-printed, ending in a newline.
std::string SchemaText();

// The field reference of docs/effect-format.md (Markdown tables, one per object).
std::string ReferenceText();

}  // namespace effect_compiler::format
