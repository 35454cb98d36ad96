// The source format's single statement (tools/effect_compiler/source_format.h)
// against what is built from it, field by field: the compiler's behaviour (each
// default changes no byte, each limit is the one the compiler holds and its message
// says, each choice and node kind), the JSON Schema (titles, help, defaults,
// limits, choices, kinds, versions) and the field reference in
// docs/effect-format.md, which must be the generated one.
//
//   format_agreement DOC            check
//   format_agreement --write DOC    rewrite the doc's field reference
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "compile.h"
#include "source_format.h"

namespace {

using nlohmann::json;
namespace fmt = effect_compiler::format;

// Fail counts and returns instead of stopping, so one run lists the disagreements of many fields.
// main turns a count above zero into exit status 1.
int failures = 0;
void Fail(const std::string& what) {
  std::printf("FAIL: %s\n", what.c_str());
  ++failures;
}

// (The marker names no repository path: the doc ships in the release.)
const char kBegin[] =
    "<!-- The field reference below is generated from the source format's statement (format_agreement --write); "
    "edit that, not this. -->\n";
// Both markers end in a newline and the document is read in binary mode, so the search needs them
// at the end of a line with a plain line feed. A carriage return there would hide them.
const char kEnd[] = "<!-- End of the generated field reference. -->\n";

// Where an object's fields stand in a source: the source around a hole, the
// object's smallest content, and the hole's JSON pointer.
struct Place {
  // Takes the object under test and returns the whole source with that object in its position,
  // ready to dump and compile.
  std::function<json(const json&)> around;
  json base;
  // Points at the object, not at the field: callers append "/" and a field name. It is empty for
  // the effect, whose fields stand at the root, so "nodes" becomes "/nodes".
  std::string pointer;
};

// Chooses the surroundings by the object's name, and for a few objects by the field as well. An
// object it doesn't know is recorded as a failure and gets a bare place, so the run goes on. A new
// object in the format therefore needs a branch here.
Place PlaceOf(const fmt::Object& o, const fmt::Field& f) {
  // Builds a source of one node with the hole under key, next to any other fields the node needs.
  // For example, node("ring", {{"render", "ring"}}) around H gives {"nodes": [{"render": "ring",
  // "ring": H}]}.
  auto node = [](const char* key, json fields = json::object()) {
    return [key, fields](const json& hole) {
      json n = fields;
      n[key] = hole;
      return json{{"nodes", {n}}};
    };
  };
  const std::string name = o.name;
  if (name == "effect") return {[](const json& hole) { return hole; }, {{"nodes", {json::object()}}}, ""};
  // A child follows its parent: in a top-level node's children.
  if (name == "node" && std::string(f.name) == "follow")
    return {[](const json& hole) {
              return json{{"nodes", {{{"children", {hole}}}}}};
            },
            json::object(), "/nodes/0/children/0"};
  if (name == "node") return {[](const json& hole) { return json{{"nodes", {hole}}}; }, json::object(), "/nodes/0"};
  if (name == "spawn") return {node("spawn"), json::object(), "/nodes/0/spawn"};
  if (name == "random value") return {node("position"), json::object(), "/nodes/0/position"};
  if (name == "scale") return {node("scale"), json::object(), "/nodes/0/scale"};
  if (name == "color") return {node("color"), json::object(), "/nodes/0/color"};
  if (name == "alpha") return {node("alpha"), {{"curve", {{{"at", 0}, {"value", 1}}}}}, "/nodes/0/alpha"};
  if (name == "ring") return {node("ring", {{"render", "ring"}}), json::object(), "/nodes/0/ring"};
  if (name == "emission") {
    // A field that lists shapes is tried under the first of them, so that the emission has a shape
    // the field belongs to. The other fields are tried with "point".
    json base = {{"shape", f.shapes.empty() ? "point" : f.shapes[0]}};
    if (std::string(f.name) == "thickness") base["radius"] = 1000;
    return {node("emission"), base, "/nodes/0/emission"};
  }
  if (name == "direction") return {node("direction"), {{"speed", 1}}, "/nodes/0/direction"};
  if (name == "random look") return {node("random_look"), json::object(), "/nodes/0/random_look"};
  if (name == "stretch") return {node("stretch", {{"align_to_velocity", true}}), json::object(), "/nodes/0/stretch"};
  if (name == "flipbook")
    return {node("flipbook", {{"texture", "t.png"}}), {{"fps", 1}, {"columns", 64}, {"rows", 64}}, "/nodes/0/flipbook"};
  if (name == "speed over life")
    return {node("speed_over_life"), {{"curve", {{{"at", 0}, {"value", 1}}}}}, "/nodes/0/speed_over_life"};
  if (name == "turbulence") return {node("turbulence"), {{"strength", 0.01}}, "/nodes/0/turbulence"};
  if (name == "orbit") return {node("orbit"), json::object(), "/nodes/0/orbit"};
  if (name == "attraction") return {node("attraction"), {{"strength", 0.01}}, "/nodes/0/attraction"};
  const json floor = {{"point", {0, -5, 0}}, {"normal", {0, 1, 0}}};
  if (name == "collision") return {node("collision"), {{"lines", {floor}}}, "/nodes/0/collision"};
  // Keys and lines stand in a list, so the hole is wrapped in an array of one and the pointer ends
  // in /0. For example, key("scale", "curve", ...) gives {"nodes": [{"scale": {"curve": [hole]}}]}
  // and the pointer /nodes/0/scale/curve/0.
  auto key = [](const char* outer, const char* keys, json base) {
    return Place{[outer, keys](const json& hole) {
                   return json{{"nodes", {{{outer, {{keys, {hole}}}}}}}};
                 },
                 base, std::string("/nodes/0/") + outer + "/" + keys + "/0"};
  };
  if (name == "gradient key") return key("color", "gradient", {{"at", 0}, {"color", {1, 2, 3}}});
  if (name == "scale key") return key("scale", "curve", {{"at", 0}, {"value", 1}});
  if (name == "alpha key") return key("alpha", "curve", {{"at", 0}, {"value", 1}});
  if (name == "multiplier key") return key("speed_over_life", "curve", {{"at", 0}, {"value", 1}});
  if (name == "collision line") return key("collision", "lines", floor);
  Fail("no place for the object \"" + name + "\" in this check: add one");
  return {[](const json& hole) { return hole; }, json::object(), ""};
}

// A null value compiles the object without the field, erasing it even where the base holds it. Any
// other value replaces the one in the base.
effect_compiler::Result CompileWith(const Place& place, const fmt::Field& f, const json* value) {
  json hole = place.base;
  if (value)
    hole[f.name] = *value;
  else
    hole.erase(f.name);
  return effect_compiler::Compile(place.around(hole).dump(), "t.json", {});
}

// A value of the field's form that the compiler takes.
json Sample(const fmt::Field& f) {
  // An empty defaultJson means that the field has no default. A default is preferred as the
  // sample, so the forms below serve just the fields without one.
  if (f.defaultJson[0]) return json::parse(f.defaultJson);
  switch (f.form) {
    case fmt::Form::Text: return "x";
    case fmt::Form::Flag: return true;
    case fmt::Form::Choice: return f.choices[0].name;
    case fmt::Form::Path: return "p.png";
    case fmt::Form::Version: return 1700;
    case fmt::Form::Colour: return {1, 2, 3};
    case fmt::Form::Nodes: return {json::object()};
    case fmt::Form::Object: return PlaceOf(fmt::Get(f.object), f).base;
    case fmt::Form::Keys: {
      const fmt::Object& key = fmt::Get(f.object);
      // A list of one key in its smallest form, taken from the place of the key object itself.
      return {PlaceOf(key, key.fields[0]).base};
    }
    case fmt::Form::Integer:
    // The cast keeps the sample a JSON integer, where a double would be written as 1.0. An
    // inclusive minimum of 0 gives 0, an exclusive one gives 1, and no minimum gives 1.
    case fmt::Form::Count: return static_cast<long long>(f.hasMin ? f.min + (f.minExclusive ? 1 : 0) : 1);
    default: return f.hasMin ? json(f.min + (f.minExclusive ? 1 : 0)) : json(1);
  }
}

std::string Where(const fmt::Object& o, const fmt::Field& f) { return std::string(o.name) + "." + f.name; }

// All three must hold: the compile failed, the error points at exactly this place, and its message
// contains the text. A refusal for some other reason therefore doesn't pass as the expected one.
bool Refused(const effect_compiler::Result& r, const std::string& pointer, const std::string& says) {
  return !r.ok && r.error.pointer == pointer && r.error.message.find(says) != std::string::npos;
}

// Compiles variations of one field in its place and compares the outcome with what the format
// states. The sample goes first, since a refusal there explains many of the failures after it.
void CheckCompiler(const fmt::Object& o, const fmt::Field& f) {
  const Place place = PlaceOf(o, f);
  const std::string at = place.pointer + "/" + f.name;
  const json sample = Sample(f);
  effect_compiler::Result with = CompileWith(place, f, &sample);
  if (!with.ok) Fail(Where(o, f) + ": " + sample.dump() + " is refused: " + with.error.Text());

  // A default is what the runtime does without the field: the same bytes.
  if (f.defaultJson[0] && !f.feature) {
    json value = json::parse(f.defaultJson);
    effect_compiler::Result without = CompileWith(place, f, nullptr);
    // The default is written out here and left out above. A failure to compile either one counts
    // as a disagreement, just as differing bytes do.
    effect_compiler::Result given = CompileWith(place, f, &value);
    if (!without.ok || !given.ok || without.bytes != given.bytes)
      Fail(Where(o, f) + ": the default " + f.defaultJson + " is not what the compiler writes without the field");
  }

  // Limits: the edge is taken, a step past it refused at the field, saying the range.
  const bool numeric = f.form == fmt::Form::Number || f.form == fmt::Form::Integer || f.form == fmt::Form::Range ||
                       f.form == fmt::Form::Count;
  // Whole-number forms step by 1, so the value past a limit is still whole and is refused for its
  // range, not for having a fraction.
  const double step = f.form == fmt::Form::Integer || f.form == fmt::Form::Count ? 1 : 1e-3;
  if (numeric && f.hasMin) {
    // An exclusive limit is itself the first value to be refused, so it serves as past and the
    // edge test is skipped. For a Number with minimum 0, past is 0 when the limit is exclusive and
    // -0.001 when it is inclusive.
    json edge = f.min, past = f.minExclusive ? f.min : f.min - step;
    if (f.form == fmt::Form::Integer || f.form == fmt::Form::Count) edge = static_cast<long long>(f.min);
    if (!f.minExclusive && !CompileWith(place, f, &edge).ok)
      Fail(Where(o, f) + ": its minimum " + edge.dump() + " is refused");
    effect_compiler::Result r = CompileWith(place, f, &past);
    if (!Refused(r, at, fmt::RangeText(f)))
      Fail(Where(o, f) + ": " + past.dump() + " is not refused at " + at + " with \"" + fmt::RangeText(f) +
           "\": " + (r.ok ? "accepted" : r.error.Text()));
  }
  if (numeric && f.hasMax) {
    // The mirror of the minimum: with a maximum of 10, a Count tries 10 and then 11, and an
    // exclusive Number maximum of 10 must refuse 10 itself.
    json edge = f.max, past = f.maxExclusive ? f.max : f.max + step;
    if (f.form == fmt::Form::Integer || f.form == fmt::Form::Count) edge = static_cast<long long>(f.max);
    if (!f.maxExclusive && !CompileWith(place, f, &edge).ok)
      Fail(Where(o, f) + ": its maximum " + edge.dump() + " is refused");
    effect_compiler::Result r = CompileWith(place, f, &past);
    if (!Refused(r, at, fmt::RangeText(f)))
      Fail(Where(o, f) + ": " + past.dump() + " is not refused at " + at + " with \"" + fmt::RangeText(f) +
           "\": " + (r.ok ? "accepted" : r.error.Text()));
  }

  // Choices: each taken; another word refused with the whole list.
  if (f.form == fmt::Form::Choice) {
    // Grows with each choice into the quoted list that the compiler's message must contain, such
    // as "a", "b". It is complete only after the loop, where the wrong word is tried.
    std::string list;
    for (const fmt::Choice& c : f.choices) {
      json value = c.name;
      json hole = place.base;
      hole[f.name] = value;
      // The model choice is tried together with a model file, so that a refusal speaks about the
      // choice and not about an absent file.
      if (std::string(c.name) == "model") hole["model"] = "m.obj";
      if (!effect_compiler::Compile(place.around(hole).dump(), "t.json", {}).ok)
        Fail(Where(o, f) + ": the choice \"" + c.name + "\" is refused");
      list += (list.empty() ? "\"" : ", \"") + std::string(c.name) + "\"";
      for (const char* alias : c.aliases) {
        // An alias is not an accepted spelling. The compiler must refuse it and suggest the real
        // choice.
        json word = alias;
        effect_compiler::Result r = CompileWith(place, f, &word);
        if (!Refused(r, at, std::string("did you mean \"") + c.name + "\"?"))
          Fail(Where(o, f) + ": \"" + alias + "\" does not suggest \"" + c.name + "\"");
      }
    }
    json wrong = "zzzz";
    if (!Refused(CompileWith(place, f, &wrong), at, "expected one of " + list))
      Fail(Where(o, f) + ": a wrong choice is not refused with " + list);
  }

  // Node kinds: a node of another kind is warned that the field changes nothing.
  if (!f.kinds.empty() && std::string(o.name) == "node") {
    for (const fmt::Choice& kind : fmt::Get("node")["render"].choices) {
      json hole = place.base;
      // Sample returns a flag's default, which may be false. Setting true makes sure that the flag
      // is switched on when the warning is looked for.
      hole[f.name] = f.form == fmt::Form::Flag ? json(true) : sample;
      hole["render"] = kind.name;
      // A model node gets a file here unless the field under test is "model", whose own sample
      // must stay in place.
      if (std::string(kind.name) == "model" && std::string(f.name) != "model") hole["model"] = "m.obj";
      if (std::string(f.name) == "flipbook") hole["texture"] = "t.png";
      effect_compiler::Result r = effect_compiler::Compile(place.around(hole).dump(), "t.json", {});
      // Either of two messages at the field's own pointer counts: that it is never drawn, or the
      // text naming the kinds that use it. Warnings about other fields are passed over.
      bool warned = false;
      for (const auto& w : r.warnings)
        warned = warned || (w.pointer == at && w.message.find("never drawn") != std::string::npos) ||
                 (w.pointer == at && w.message.find(fmt::KindsText(f)) != std::string::npos);
      // A warning is due exactly when the kind is not among the field's kinds, so warned equal to
      // uses is the failure: warned although used, or silent although unused.
      bool uses = false;
      for (const char* k : f.kinds) uses = uses || std::string(k) == kind.name;
      if (!r.ok)
        Fail(Where(o, f) + " on a \"" + kind.name + "\" node is refused: " + r.error.Text());
      else if (warned == uses)
        Fail(Where(o, f) + " on a \"" + kind.name + "\" node: " + (uses ? "warned though it uses it" : "no warning"));
    }
  }
}

// Adds a field that the object doesn't have and expects a refusal that lists the ones it does. The
// first field just selects a place, so an object must have at least one field.
void CheckUnknown(const fmt::Object& o) {
  const Place place = PlaceOf(o, o.fields[0]);
  json hole = place.base;
  hole["zzzz"] = 1;
  effect_compiler::Result r = effect_compiler::Compile(place.around(hole).dump(), "t.json", {});
  std::vector<std::string> names = o.Names();
  std::string list;
  // Joins the names as the message does, with no comma before the last: three names give "a", "b"
  // and "c", and a single name stands alone.
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + ("\"" + names[i] + "\"");
  if (!Refused(r, place.pointer + "/zzzz", std::string("(") + o.what + " takes " + list + ")"))
    Fail(std::string(o.name) +
         ": an unknown field is not refused with its fields: " + (r.ok ? "accepted" : r.error.Text()));
}

// Compares one field's statement with its property in the generated schema. A property that is
// absent ends the check at once, as the later comparisons would have nothing to read.
void CheckSchema(const json& schema, const fmt::Object& o, const fmt::Field& f) {
  std::string def = o.name;
  // Definitions are named after the objects with underscores for spaces, so "random value" is
  // looked up as random_value. The effect has no definition: it is the schema's root.
  for (char& c : def)
    if (c == ' ') c = '_';
  const json& object = std::string(o.name) == "effect" ? schema : schema["$defs"][def];
  if (!object.contains("properties") || !object["properties"].contains(f.name)) {
    Fail(Where(o, f) + ": not in the schema");
    return;
  }
  const json& p = object["properties"][f.name];
  // The limits are searched for in this dump, so they are found even where they sit deeper than
  // the property's top level, such as inside an alternative.
  const std::string text = p.dump();
  if (!p.contains("title") || !p.contains("description"))
    Fail(Where(o, f) + ": the schema has no title or description");
  std::string help = f.help;
  // Drops the help's first and last characters before searching, so the description may differ
  // from it in its opening capital or closing mark.
  if (help.size() > 1 && p["description"].get<std::string>().find(help.substr(1, help.size() - 2)) == std::string::npos)
    Fail(Where(o, f) + ": the schema's description does not hold its help");
  if (f.defaultJson[0] && (!p.contains("default") || p["default"] != json::parse(f.defaultJson)))
    Fail(Where(o, f) + ": the schema's default is not " + f.defaultJson);
  // The value is dumped as a double, so a minimum of 0 is searched for as "minimum":0.0. The
  // opening quote keeps the keyword from matching the tail of a longer one.
  auto has = [&](const char* keyword, double value) {
    return text.find(std::string("\"") + keyword + "\":" + json(value).dump()) != std::string::npos;
  };
  if (f.hasMin && !has(f.minExclusive ? "exclusiveMinimum" : "minimum", f.min))
    Fail(Where(o, f) + ": the schema's minimum is not " + json(f.min).dump());
  if (f.hasMax && !has(f.maxExclusive ? "exclusiveMaximum" : "maximum", f.max))
    Fail(Where(o, f) + ": the schema's maximum is not " + json(f.max).dump());
  if (f.form == fmt::Form::Choice && p["enum"] != json(fmt::ChoiceNames(f)))
    Fail(Where(o, f) + ": the schema's choices are not the format's");
  // An absent annotation becomes an empty object. The lookups below then give null kinds, version
  // 0 and radians false, which agrees with a field that has none of them.
  const json x = p.value("x-lumenfall", json::object());
  if (!f.kinds.empty() && x.value("kinds", json()) != json(std::vector<std::string>(f.kinds.begin(), f.kinds.end())))
    Fail(Where(o, f) + ": the schema's kinds are not the format's");
  if (f.version && x.value("version", 0u) != f.version)
    Fail(Where(o, f) + ": the schema's version is not the format's");
  // Compared without a condition, so a radians flag that only the schema has is reported as well.
  if (f.radians != x.value("radians", false)) Fail(Where(o, f) + ": the schema's radians flag is not the format's");
  if (f.required) {
    bool listed = object.contains("required") && std::find(object["required"].begin(), object["required"].end(),
                                                           json(f.name)) != object["required"].end();
    if (!listed) Fail(Where(o, f) + ": required, but not in the schema's required list");
  }
}

// Returns false when the file can't be opened and leaves text as it was. Binary mode keeps the
// line ends as they are, which the exact comparison with the reference relies on.
bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool write = argc == 3 && std::string(argv[1]) == "--write";
  if (argc != 2 && !write) {
    std::fprintf(stderr, "usage: format_agreement [--write] docs/effect-format.md\n");
    return 2;
  }
  const std::string doc = argv[argc - 1];
  std::string text;
  if (!ReadFile(doc, text)) {
    std::fprintf(stderr, "format_agreement: cannot read %s\n", doc.c_str());
    return 2;
  }
  // Holds both markers, so replacing the whole marked span leaves the document ready for the next
  // run.
  const std::string reference = std::string(kBegin) + "\n" + fmt::ReferenceText() + kEnd;
  std::size_t begin = text.find(kBegin), end = text.find(kEnd);
  if (write) {
    // Without a pair of markers in order there is nothing to replace, so writing stops with status
    // 2 and leaves the document alone. The check below counts the same condition as a failure and
    // goes on to the fields.
    if (begin == std::string::npos || end == std::string::npos || end < begin) {
      std::fprintf(stderr, "format_agreement: %s has no generated field reference to replace (its markers)\n",
                   doc.c_str());
      return 2;
    }
    text.replace(begin, end + std::string(kEnd).size() - begin, reference);
    std::ofstream(doc, std::ios::binary) << text;
    return 0;
  }
  if (begin == std::string::npos || end == std::string::npos || end < begin)
    Fail(doc + ": no generated field reference (its markers are missing)");
  else if (text.compare(begin, end + std::string(kEnd).size() - begin, reference) != 0)
    Fail(doc + ": the field reference is not the one the format gives; rewrite it with format_agreement --write " +
         doc);

  const json schema = json::parse(fmt::SchemaText());
  int fields = 0;
  for (const fmt::Object& o : fmt::Objects()) {
    // Once per object, since the message lists all of its fields. The other two checks run once
    // per field.
    CheckUnknown(o);
    for (const fmt::Field& f : o.fields) {
      CheckCompiler(o, f);
      CheckSchema(schema, o, f);
      ++fields;
    }
  }
  if (failures) {
    std::printf("format agreement: %d failure(s)\n", failures);
    return 1;
  }
  std::printf("format agreement: %d fields of %zu objects agree in the compiler, the schema and %s\n", fields,
              fmt::Objects().size(), doc.c_str());
  return 0;
}
