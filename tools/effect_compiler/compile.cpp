#include "compile.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <utility>

#include "core/effect_format.h"
#include "json_lines.h"
#include "suggest.h"

namespace effect_compiler {

std::string Diagnostic::Text(bool warning) const {
  std::string text = file;
  if (line > 0) {
    text += ":" + std::to_string(line);
    if (column > 0) text += ":" + std::to_string(column);
  }
  text += ": ";
  if (warning) text += "warning: ";
  if (!field.empty()) text += field + ": ";
  return text + message;
}

namespace {

using nlohmann::json;
using tools::JsonLines;
using namespace Effekseer;

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// Thrown inside the reader, at the field (a JSON pointer) that is wrong.
struct Refusal {
  std::string pointer;
  std::string message;
};

[[noreturn]] void Refuse(const std::string& pointer, const std::string& message) { throw Refusal{pointer, message}; }

// Writes the value as dump() does, but stops once `out` holds more than `limit`
// characters: a deeply nested value then costs a bounded depth, not a stack
// overflow (each level writes a bracket before it descends).
void DumpPrefix(const json& value, std::string& out, std::size_t limit) {
  if (out.size() > limit) return;
  if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size() && out.size() <= limit; ++i) {
      if (i > 0) out += ',';
      DumpPrefix(value[i], out, limit);
    }
    out += ']';
  } else if (value.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = value.begin(); it != value.end() && out.size() <= limit; ++it) {
      if (!first) out += ',';
      first = false;
      out += json(it.key()).dump() + ':';
      DumpPrefix(it.value(), out, limit);
    }
    out += '}';
  } else {
    out += value.dump();
  }
}

// The value as the source could write it, cut to 40 characters.
std::string Describe(const json& value) {
  std::string text;
  DumpPrefix(value, text, 40);
  return text.size() > 40 ? text.substr(0, 37) + "..." : text;
}

std::string Decimal(double value) {
  std::ostringstream s;
  s << value;
  return s.str();
}

const char* RenderName(RenderKind kind) {
  switch (kind) {
    case RenderKind::None: return "none";
    case RenderKind::Sprite: return "sprite";
    case RenderKind::Ribbon: return "ribbon";
    case RenderKind::Ring: return "ring";
    case RenderKind::Track: return "track";
    case RenderKind::Model: return "model";
  }
  return "?";
}

// A value of the source with its JSON pointer, so that every refusal names its field.
class Field {
 public:
  Field(const json& value, std::string pointer) : value_(value), pointer_(std::move(pointer)) {}

  const json& value() const { return value_; }
  const std::string& pointer() const { return pointer_; }
  bool Has(const char* key) const { return value_.is_object() && value_.contains(key); }
  Field operator[](const char* key) const { return Field(value_.at(key), JsonLines::Child(pointer_, key)); }
  Field Item(std::size_t index) const { return Field(value_.at(index), JsonLines::Child(pointer_, index)); }
  std::string Child(const char* key) const { return JsonLines::Child(pointer_, key); }

  // An object holding only the allowed fields; `what` names it in the hint.
  void ExpectObject(const std::vector<std::string>& allowed, const char* what) const {
    if (!value_.is_object()) Refuse(pointer_, "expected an object, got " + Describe(value_));
    for (auto it = value_.begin(); it != value_.end(); ++it) {
      bool known = false;
      for (const std::string& name : allowed) known = known || name == it.key();
      if (!known)
        Refuse(JsonLines::Child(pointer_, it.key()), "unknown field \"" + it.key() + "\"" +
                                                         tools::DidYouMean(it.key(), allowed) + " (" + what +
                                                         " takes " + tools::QuotedList(allowed) + ")");
    }
  }

  long long Integer(long long low, long long high) const {
    bool inRange = false;
    long long v = 0;
    if (value_.is_number_unsigned()) {
      std::uint64_t u = value_.get<std::uint64_t>();
      inRange = high >= 0 && u <= static_cast<std::uint64_t>(high) && static_cast<long long>(u) >= low;
      v = inRange ? static_cast<long long>(u) : 0;
    } else if (value_.is_number_integer()) {
      v = value_.get<long long>();
      inRange = v >= low && v <= high;
    }
    if (!inRange)
      Refuse(pointer_, "expected an integer from " + std::to_string(low) + " to " + std::to_string(high) + ", got " +
                           Describe(value_));
    return v;
  }

  // A number as the file stores it: a 32-bit float of value x factor.
  float Stored(double factor = 1.0) const {
    if (!value_.is_number()) Refuse(pointer_, "expected a number, got " + Describe(value_));
    double v = value_.get<double>() * factor;
    if (!(std::fabs(v) <= FLT_MAX))
      Refuse(pointer_, "got " + Describe(value_) + (factor != 1.0 ? " degrees" : "") +
                           ", too large for the effect file (its numbers are 32-bit floats, up to about 3.4e38" +
                           (factor != 1.0 ? " radians)" : ")"));
    return static_cast<float>(v);
  }

  // A stored number >= low (or > low).
  float AtLeast(float low, bool inclusive = true) const {
    float v = Stored();
    if (inclusive ? v >= low : v > low) return v;
    double exact = value_.get<double>();
    std::string message =
        std::string("expected a number ") + (inclusive ? ">= " : "> ") + Decimal(low) + ", got " + Describe(value_);
    if (inclusive ? exact >= low : exact > low) message += " (" + Decimal(v) + " as the file's 32-bit float)";
    Refuse(pointer_, message);
  }

  std::string Text(const char* what) const {
    if (!value_.is_string()) Refuse(pointer_, std::string("expected ") + what + ", got " + Describe(value_));
    return value_.get<std::string>();
  }

  template <class T>
  T Choice(const std::vector<std::pair<const char*, T>>& choices) const {
    std::vector<std::string> names;
    for (const auto& c : choices) {
      if (value_.is_string() && value_.get<std::string>() == c.first) return c.second;
      names.push_back(c.first);
    }
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "\"" : ", \"") + name + "\"";
    Refuse(pointer_, "expected one of " + list + ", got " + Describe(value_) +
                         (value_.is_string() ? tools::DidYouMean(value_.get<std::string>(), names) : ""));
  }

 private:
  const json& value_;
  std::string pointer_;
};

// [x, y, z], or one number for all three.
Vector3D Vector(const Field& f, double factor = 1.0) {
  if (f.value().is_number()) {
    float v = f.Stored(factor);
    return {v, v, v};
  }
  if (!f.value().is_array() || f.value().size() != 3)
    Refuse(f.pointer(), "expected [x, y, z] or one number for all three, got " + Describe(f.value()));
  return {f.Item(0).Stored(factor), f.Item(1).Stored(factor), f.Item(2).Stored(factor)};
}

// [x, y, z] or {"value": [x, y, z], "random": [x, y, z]}.
RandomVector Random(const Field& f, double factor = 1.0) {
  RandomVector out;
  if (f.value().is_object()) {
    f.ExpectObject({"value", "random"}, "a random value");
    if (f.Has("value")) out.value = Vector(f["value"], factor);
    if (f.Has("random")) out.random = Vector(f["random"], factor);
  } else {
    out.value = Vector(f, factor);
  }
  return out;
}

Color Colour(const Field& f) {
  const json& v = f.value();
  if (!v.is_array() || (v.size() != 3 && v.size() != 4))
    Refuse(f.pointer(), "expected [r, g, b] or [r, g, b, a] with 0 to 255, got " + Describe(v));
  Color c;
  c.R = static_cast<std::uint8_t>(f.Item(0).Integer(0, 255));
  c.G = static_cast<std::uint8_t>(f.Item(1).Integer(0, 255));
  c.B = static_cast<std::uint8_t>(f.Item(2).Integer(0, 255));
  c.A = v.size() == 4 ? static_cast<std::uint8_t>(f.Item(3).Integer(0, 255)) : 255;
  return c;
}

std::string Path(const Field& f) {
  std::string path = f.Text("a path");
  if (path.size() > kMaxPathBytes)
    Refuse(f.pointer(), "a path of " + std::to_string(path.size()) + " bytes; the effect file holds at most 1024");
  if (path.find('\0') != std::string::npos) Refuse(f.pointer(), "a path with a NUL character");
  return path;
}

// A warning or a path before its line is known.
struct Pending {
  std::string pointer;
  std::string message;
};
struct PendingPath {
  Resource::Kind kind;
  std::string pointer;
  std::string path;
};

class Reader {
 public:
  Reader(const json& document, EffectData& effect) : root_(document, ""), effect_(effect) {}

  // Reads the whole source into effect_; a wrong field throws a Refusal.
  void Read(bool& container) {
    root_.ExpectObject({"comment", "version", "container", "nodes"}, "the top level");
    effect_.version = kPlainVersionMax;
    if (root_.Has("version"))
      effect_.version = static_cast<std::uint32_t>(root_["version"].Integer(0, kPlainVersionMax));
    if (root_.Has("container")) {
      const json& flag = root_["container"].value();
      if (!flag.is_boolean()) Refuse(root_.Child("container"), "expected true or false, got " + Describe(flag));
      container = flag.get<bool>();
    }
    if (!root_.Has("nodes") || !root_["nodes"].value().is_array() || root_["nodes"].value().empty())
      Refuse(root_.Child("nodes"), "expected a non-empty array of nodes");
    Field nodes = root_["nodes"];
    for (std::size_t i = 0; i < nodes.value().size(); ++i) ReadNode(nodes.Item(i), -1);
  }

  const std::vector<std::string>& nodePointers() const { return nodePointers_; }
  const std::vector<PendingPath>& resources() const { return resources_; }
  const std::vector<Pending>& warnings() const { return warnings_; }

 private:
  void ReadNode(const Field& f, std::int32_t parent) {
    f.ExpectObject({"name", "comment", "render", "blend", "texture", "model", "spawn", "life", "position", "velocity",
                    "acceleration", "rotation", "spin", "scale", "color", "ring", "strip_width", "children"},
                   "a node");
    if (effect_.nodes.size() >= kMaxNodes) Refuse(f.pointer(), "more than 256 nodes in the effect");
    NodeData node;
    node.parent = parent;
    if (f.Has("name")) f["name"].Text("a string");
    if (f.Has("render"))
      node.kind = f["render"].Choice<RenderKind>({{"none", RenderKind::None},
                                                  {"sprite", RenderKind::Sprite},
                                                  {"ribbon", RenderKind::Ribbon},
                                                  {"ring", RenderKind::Ring},
                                                  {"track", RenderKind::Track},
                                                  {"model", RenderKind::Model}});
    if (f.Has("blend"))
      node.blend = f["blend"].Choice<AlphaBlend>(
          {{"alpha", AlphaBlend::Blend}, {"add", AlphaBlend::Add}, {"sub", AlphaBlend::Sub}, {"mul", AlphaBlend::Mul}});
    if (f.Has("texture")) node.texturePath = Path(f["texture"]);
    if (f.Has("model")) node.modelPath = Path(f["model"]);
    if (node.kind == RenderKind::Model && node.modelPath.empty())
      Refuse(f.Child("model"), "a model node needs a model path");
    if (!node.texturePath.empty())
      resources_.push_back({Resource::Kind::Texture, f.Child("texture"), node.texturePath});
    if (!node.modelPath.empty()) resources_.push_back({Resource::Kind::Model, f.Child("model"), node.modelPath});

    if (f.Has("spawn")) ReadSpawn(f["spawn"], node);
    if (f.Has("life")) {
      Field life = f["life"];
      if (life.value().is_array()) {
        if (life.value().size() != 2)
          Refuse(life.pointer(), "expected frames or [min, max], got " + Describe(life.value()));
        node.lifeMin = life.Item(0).AtLeast(0, false);
        node.lifeMax = life.Item(1).AtLeast(node.lifeMin);
      } else {
        node.lifeMin = node.lifeMax = life.AtLeast(0, false);
      }
    }
    if (f.Has("position")) node.position = Random(f["position"]);
    if (f.Has("velocity")) node.velocity = Random(f["velocity"]);
    if (f.Has("acceleration")) node.acceleration = Random(f["acceleration"]);
    if (f.Has("rotation")) node.rotation = Random(f["rotation"], kDegree);
    if (f.Has("spin")) node.spin = Random(f["spin"], kDegree);
    if (f.Has("scale")) {
      Field scale = f["scale"];
      if (scale.value().is_object()) {
        scale.ExpectObject({"birth", "death"}, "scale");
        if (scale.Has("birth")) node.scaleBirth = node.scaleDeath = Vector(scale["birth"]);
        if (scale.Has("death")) node.scaleDeath = Vector(scale["death"]);
      } else {
        node.scaleBirth = node.scaleDeath = Vector(scale);
      }
    }
    if (f.Has("color")) {
      Field color = f["color"];
      if (color.value().is_object()) {
        color.ExpectObject({"birth", "death"}, "color");
        if (color.Has("birth")) node.colorBirth = node.colorDeath = Colour(color["birth"]);
        if (color.Has("death")) node.colorDeath = Colour(color["death"]);
      } else {
        node.colorBirth = node.colorDeath = Colour(color);
      }
    }
    if (f.Has("ring")) {
      Field ring = f["ring"];
      ring.ExpectObject({"inner", "segments"}, "ring");
      if (ring.Has("inner")) {
        float inner = ring["inner"].Stored();
        if (!(inner >= 0.0f && inner <= 1.0f))
          Refuse(ring.Child("inner"), "expected a ratio from 0 to 1, got " + Describe(ring["inner"].value()));
        node.ringInnerRatio = inner;
      }
      if (ring.Has("segments")) node.ringSegments = static_cast<std::int32_t>(ring["segments"].Integer(3, 256));
      if (node.kind != RenderKind::Ring) Unused(ring.pointer(), node.kind, "only a \"ring\" node uses it");
    }
    if (f.Has("strip_width")) {
      node.stripWidth = f["strip_width"].AtLeast(0);
      if (node.kind != RenderKind::Ribbon && node.kind != RenderKind::Track)
        Unused(f.Child("strip_width"), node.kind, "only \"ribbon\" and \"track\" nodes use it");
    }
    if (!node.modelPath.empty() && node.kind != RenderKind::Model)
      warnings_.push_back({f.Child("model"), std::string("this node draws \"") + RenderName(node.kind) +
                                                 "\": its model is loaded with the effect but never drawn "
                                                 "(only a \"model\" node draws one)"});

    std::int32_t index = static_cast<std::int32_t>(effect_.nodes.size());
    effect_.nodes.push_back(node);
    nodePointers_.push_back(f.pointer());
    if (f.Has("children")) {
      Field children = f["children"];
      if (!children.value().is_array())
        Refuse(children.pointer(), "expected an array of nodes, got " + Describe(children.value()));
      for (std::size_t i = 0; i < children.value().size(); ++i) ReadNode(children.Item(i), index);
    }
  }

  void ReadSpawn(const Field& spawn, NodeData& node) {
    spawn.ExpectObject({"count", "interval", "delay"}, "spawn");
    if (spawn.Has("count")) {
      const json& count = spawn["count"].value();
      if (count.is_string() && count.get<std::string>() == "infinite") {
        node.spawnCount = kSpawnInfinite;
      } else if (!count.is_number_integer() ||
                 (count.is_number_unsigned() && count.get<std::uint64_t>() > kSpawnCountMax) ||
                 count.get<long long>() < 0 || count.get<long long>() > kSpawnCountMax) {
        Refuse(spawn.Child("count"),
               "expected an integer from 0 to 1000000 or \"infinite\", got " + Describe(count) +
                   (count.is_string() ? tools::DidYouMean(count.get<std::string>(), {"infinite"}) : ""));
      } else {
        node.spawnCount = static_cast<std::int32_t>(count.get<long long>());
      }
    }
    if (spawn.Has("interval")) node.spawnInterval = spawn["interval"].AtLeast(0);
    if (spawn.Has("delay")) node.spawnDelay = spawn["delay"].AtLeast(0);
    if (node.spawnCount == kSpawnInfinite && !(node.spawnInterval > 0.0f))
      Refuse(spawn.Child("interval"), "an infinite spawn needs an interval above 0");
  }

  void Unused(const std::string& pointer, RenderKind kind, const char* who) {
    warnings_.push_back(
        {pointer, std::string("changes nothing: this node draws \"") + RenderName(kind) + "\" and " + who});
  }

  Field root_;
  EffectData& effect_;
  std::vector<std::string> nodePointers_;
  std::vector<PendingPath> resources_;
  std::vector<Pending> warnings_;
};

// Offset of the first byte that is not part of well-formed UTF-8, or npos.
std::size_t FirstNonUtf8(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    std::uint32_t least;
    if ((c & 0xE0) == 0xC0) {
      length = 2, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, least = 0x10000;
    } else {
      return i;
    }
    if (n - i < length) return i;
    std::uint32_t code = c & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return i;
      code = (code << 6) | (b & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return i;
    i += length;
  }
  return std::string::npos;
}

int LineAt(const std::string& text, std::size_t offset) {
  int line = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n') ++line;
  return line;
}

// What is wrong with the bytes themselves, before they are read as JSON; "" if nothing.
std::string ByteProblem(const std::string& text, int& line) {
  line = 0;
  if (text.compare(0, 4, "SKFE") == 0 || text.compare(0, 4, "EFKE") == 0)
    return "this is a compiled effect file (\"" + text.substr(0, 4) +
           "\"), not a JSON source: name the .json source first, then the output";
  if (text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF')))
    return "the file is UTF-16 text; save it as UTF-8";
  std::size_t nul = text.find('\0');
  std::size_t bad = FirstNonUtf8(text);
  if (nul != std::string::npos && (bad == std::string::npos || nul < bad)) {
    line = LineAt(text, nul);
    return "a NUL byte: this is a binary file, not a JSON source";
  }
  if (bad != std::string::npos) {
    line = LineAt(text, bad);
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(text[bad])));
    return std::string("byte ") + hex + " is not UTF-8 text: save the source as UTF-8";
  }
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    return "the file is empty; an effect source is a JSON object with a \"nodes\" array";
  return "";
}

// The parser's "number overflow parsing '1e400'" in the user's terms.
std::string SyntaxMessage(const std::string& message) {
  const std::string overflow = "number overflow parsing '";
  if (message.compare(0, overflow.size(), overflow) == 0 && message.size() > overflow.size()) {
    std::string number = message.substr(overflow.size(), message.size() - overflow.size() - 1);
    return "the number " + number +
           " is too large to read (the effect file's numbers are 32-bit floats, up to about 3.4e38)";
  }
  return "not valid JSON: " + message + tools::SyntaxHint(message);
}

}  // namespace

Result Compile(const std::string& text, const std::string& name, const Options& options) {
  Result result;
  result.error.file = name;
  int byteLine = 0;
  std::string byteProblem = ByteProblem(text, byteLine);
  if (!byteProblem.empty()) {
    result.error.line = byteLine;
    result.error.message = byteProblem;
    return result;
  }

  JsonLines lines;
  if (!lines.Scan(text, /*allowComments=*/true)) {
    const tools::JsonProblem& problem = lines.problem();
    result.error.line = problem.line;
    result.error.column = problem.column;
    result.error.field = problem.pointer.empty() ? "" : tools::FieldName(problem.pointer);
    // A problem without a column is the scanner's own (a key twice), not a syntax error.
    result.error.message = problem.column == 0 ? problem.message : SyntaxMessage(problem.message);
    return result;
  }
  json document = json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/true);
  auto locate = [&](Diagnostic& d, const std::string& pointer, const std::string& message) {
    d.file = name;
    d.line = lines.LineOf(pointer);
    d.field = tools::FieldName(pointer);
    d.message = message;
  };
  if (document.is_discarded()) {  // the scanner took what the parser refuses
    locate(result.error, "", "not valid JSON, though the line scanner read it whole");
    result.selfCheck = true;
    return result;
  }

  EffectData effect;
  bool container = false;
  Reader reader(document, effect);
  try {
    reader.Read(container);
  } catch (const Refusal& refusal) {
    locate(result.error, refusal.pointer, refusal.message);
    return result;
  }
  if (options.form != Form::FromSource) container = options.form == Form::Container;

  std::vector<std::uint8_t> body = WriteEffectBody(effect, effect.version);
  std::vector<std::uint8_t> bytes = container ? WriteEffectContainer(body) : body;
  // What is written must be what the runtime reads: every field was checked above,
  // so a refusal here is the compiler's own fault.
  EffectData check;
  std::string error;
  if (!ReadEffect(bytes.data(), bytes.size(), check, error)) {
    std::string pointer;
    std::size_t colon = error.find(':');
    if (error.compare(0, 5, "node ") == 0 && colon != std::string::npos && colon > 5 && colon - 5 <= 3) {
      std::size_t index = static_cast<std::size_t>(std::atoi(error.c_str() + 5));
      if (index < reader.nodePointers().size()) pointer = reader.nodePointers()[index];
    }
    locate(result.error, pointer, "the runtime's reader refused what the compiler wrote (" + error + ")");
    result.selfCheck = true;
    return result;
  }

  result.ok = true;
  result.bytes = std::move(bytes);
  result.container = container;
  std::map<std::pair<Resource::Kind, std::string>, std::size_t> seen;
  for (const PendingPath& use : reader.resources()) {
    auto found = seen.find({use.kind, use.path});
    if (found != seen.end()) {
      ++result.resources[found->second].uses;
      continue;
    }
    seen[{use.kind, use.path}] = result.resources.size();
    Resource resource;
    resource.kind = use.kind;
    resource.path = use.path;
    locate(resource.where, use.pointer, "");
    result.resources.push_back(resource);
  }
  for (const Pending& warning : reader.warnings()) {
    Diagnostic d;
    locate(d, warning.pointer, warning.message);
    result.warnings.push_back(d);
  }
  return result;
}

}  // namespace effect_compiler
