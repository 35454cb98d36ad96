// effect_compiler: turns a readable JSON effect source into a binary effect file
// (docs/effect-format.md), bare ("SKFE") or in the container form ("EFKE").
//
//   effect_compiler [--container | --bare] <source.json> <output>
//
// Every failure names the source file and the field, e.g.
//   effect_compiler: fire.json: nodes[0].spawn.count: expected an integer from -1 to 1000000 or "infinite"
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/effect_format.h"

using nlohmann::json;
using namespace Effekseer;

namespace {

// Factor from degrees to radians. ReadNode passes it for rotation and spin alone, so 90 in the
// source is stored as about 1.5708; the other vectors keep the default factor of 1.
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// A failure at one field of the source.
struct SourceError : std::runtime_error {
  // The field goes in front of the text, giving "nodes[0].life: expected ...". main adds the
  // program and source names before it, so a thrower supplies just these two parts.
  SourceError(const std::string& field, const std::string& what) : std::runtime_error(field + ": " + what) {}
};

// Writes the value as dump() does, but stops once `out` holds more than `limit`
// characters: a deeply nested value then costs a bounded depth, not a stack
// overflow (each level writes a bracket before it descends).
void DumpPrefix(const json& value, std::string& out, std::size_t limit) {
  if (out.size() > limit) return;
  if (value.is_array()) {
    out += '[';
    // The limit is tested again for each element, so a long flat array stops early too, not just a
    // deep one.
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
      // Going through json(...).dump() quotes and escapes the key. Keys and scalars are written
      // whole, so `out` can end well past the limit; Describe does the exact cut.
      out += json(it.key()).dump() + ':';
      DumpPrefix(it.value(), out, limit);
    }
    out += '}';
  } else {
    out += value.dump();
  }
}

// DumpPrefix stops only once the text is longer than 40, so a result of 40 or fewer is the
// complete value. A longer one is cut to 37 characters plus "...", which makes 40 again.
std::string Describe(const json& value) {
  std::string text;
  DumpPrefix(value, text, 40);
  return text.size() > 40 ? text.substr(0, 37) + "..." : text;
}

// Refusing unknown keys turns a misspelt field into an error instead of a silent default. It also
// proves that `object` is an object, which callers rely on before they use contains() and []. The
// const operator[] must not be given an absent key, so each optional read sits behind contains().
void CheckKeys(const json& object, const std::string& field, const std::set<std::string>& allowed) {
  if (!object.is_object()) throw SourceError(field, "expected an object, got " + Describe(object));
  for (auto it = object.begin(); it != object.end(); ++it)
    if (!allowed.count(it.key())) throw SourceError(field + "." + it.key(), "unknown field");
}

double Number(const json& value, const std::string& field) {
  // The type is tested before get<double>(), which would otherwise throw the JSON library's own
  // error, without the field's name.
  if (!value.is_number()) throw SourceError(field, "expected a number, got " + Describe(value));
  double v = value.get<double>();
  if (!std::isfinite(v)) throw SourceError(field, "expected a finite number");
  return v;
}

// With inclusive false the bound itself is refused: a life of 0 fails, while a spawn interval of 0
// passes.
double NumberAtLeast(const json& value, const std::string& field, double low, bool inclusive = true) {
  double v = Number(value, field);
  if (inclusive ? v < low : v <= low) {
    std::ostringstream s;
    s << "expected a number " << (inclusive ? ">= " : "> ") << low << ", got " << Describe(value);
    throw SourceError(field, s.str());
  }
  return v;
}

// A number written as 3.0 is refused, because JSON reads it as a float. The range is compared as
// long long before narrowing, since long has 32 bits on Windows: 3000000000 for a colour channel
// fails here rather than wrapping. An unsigned value too large for long long turns negative and
// falls below `low`, which is 0 or more in every call.
long Integer(const json& value, const std::string& field, long low, long high) {
  if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high) {
    std::ostringstream s;
    s << "expected an integer from " << low << " to " << high << ", got " << Describe(value);
    throw SourceError(field, s.str());
  }
  return static_cast<long>(value.get<long long>());
}

// [x, y, z], or one number for all three.
Vector3D Vector(const json& value, const std::string& field, double factor = 1.0) {
  if (value.is_number()) {
    // The product is taken in double and rounded to float once. A scale of 2 gives {2, 2, 2}.
    float v = static_cast<float>(Number(value, field) * factor);
    return {v, v, v};
  }
  if (!value.is_array() || value.size() != 3) throw SourceError(field, "expected [x, y, z], got " + Describe(value));
  // Braced values are evaluated left to right, so the first bad component is the one reported, as
  // "[0]", "[1]" or "[2]".
  return {static_cast<float>(Number(value[0], field + "[0]") * factor),
          static_cast<float>(Number(value[1], field + "[1]") * factor),
          static_cast<float>(Number(value[2], field + "[2]") * factor)};
}

// [x, y, z] or {"value": [x, y, z], "random": [x, y, z]}.
RandomVector Random(const json& value, const std::string& field, double factor = 1.0) {
  // Either half of the object form may be left out and then keeps the RandomVector default. The
  // plain form sets `value` only and, through Vector, accepts a lone number as well. `factor`
  // applies to both halves, so a random spread of rotation is in degrees like its base.
  RandomVector out;
  if (value.is_object()) {
    CheckKeys(value, field, {"value", "random"});
    if (value.contains("value")) out.value = Vector(value["value"], field + ".value", factor);
    if (value.contains("random")) out.random = Vector(value["random"], field + ".random", factor);
  } else {
    out.value = Vector(value, field, factor);
  }
  return out;
}

// Three channels mean opaque: [255, 128, 0] is stored with A = 255. Integer has already limited
// each channel to 0..255, so the casts to a byte lose nothing.
Color Colour(const json& value, const std::string& field) {
  if (!value.is_array() || (value.size() != 3 && value.size() != 4))
    throw SourceError(field, "expected [r, g, b] or [r, g, b, a] with 0 to 255, got " + Describe(value));
  Color c;
  c.R = static_cast<std::uint8_t>(Integer(value[0], field + "[0]", 0, 255));
  c.G = static_cast<std::uint8_t>(Integer(value[1], field + "[1]", 0, 255));
  c.B = static_cast<std::uint8_t>(Integer(value[2], field + "[2]", 0, 255));
  c.A = value.size() == 4 ? static_cast<std::uint8_t>(Integer(value[3], field + "[3]", 0, 255)) : 255;
  return c;
}

// Looks for an exact, case-sensitive match and collects the names on the way; the list is complete
// by the time no choice has matched, which is when the error needs it. Callers spell out T because
// it can't be deduced from a braced list.
template <class T>
T Choice(const json& value, const std::string& field, const std::vector<std::pair<const char*, T>>& choices) {
  std::string names;
  for (const auto& c : choices) {
    if (value.is_string() && value.get<std::string>() == c.first) return c.second;
    names += names.empty() ? std::string("\"") + c.first + "\"" : std::string(", \"") + c.first + "\"";
  }
  throw SourceError(field, "expected one of " + names + ", got " + Describe(value));
}

std::string Path(const json& value, const std::string& field) {
  if (!value.is_string()) throw SourceError(field, "expected a path, got " + Describe(value));
  std::string path = value.get<std::string>();
  if (path.size() > kMaxPathBytes) throw SourceError(field, "path longer than 1024 bytes");
  if (path.find('\0') != std::string::npos) throw SourceError(field, "path with a NUL character");
  return path;
}

// Appends one node and then its subtree, parents before children. A root with two children
// followed by a second root gives indices 0, 1, 2, 3 with parents -1, 0, 0, -1. `fields` grows in
// step with out.nodes, so fields[i] is the source location of node i, which Compile needs for its
// errors. Each level adds a node before it descends, so the node limit also bounds the recursion.
void ReadNode(const json& source, const std::string& field, int32_t parent, EffectData& out,
              std::vector<std::string>& fields) {
  CheckKeys(source, field, {"name", "comment", "render", "blend", "texture", "model", "spawn", "life", "position",
                            "velocity", "acceleration", "rotation", "spin", "scale", "color", "ring", "strip_width",
                            "children"});
  // `out` is shared by the whole tree, so this counts the nodes of all roots and levels together.
  if (out.nodes.size() >= kMaxNodes) throw SourceError(field, "more than 256 nodes in the effect");
  NodeData node;
  node.parent = parent;
  // The name is checked for type but not stored in the node; "comment" is accepted with any value.
  if (source.contains("name") && !source["name"].is_string()) throw SourceError(field + ".name", "expected a string");
  if (source.contains("render"))
    node.kind = Choice<RenderKind>(source["render"], field + ".render",
                                   {{"none", RenderKind::None}, {"sprite", RenderKind::Sprite}, {"ribbon", RenderKind::Ribbon},
                                    {"ring", RenderKind::Ring}, {"track", RenderKind::Track}, {"model", RenderKind::Model}});
  if (source.contains("blend"))
    node.blend = Choice<AlphaBlend>(source["blend"], field + ".blend",
                                    {{"alpha", AlphaBlend::Blend}, {"add", AlphaBlend::Add}, {"sub", AlphaBlend::Sub},
                                     {"mul", AlphaBlend::Mul}});
  if (source.contains("texture")) node.texturePath = Path(source["texture"], field + ".texture");
  if (source.contains("model")) node.modelPath = Path(source["model"], field + ".model");
  // Waits until both render and model have been read, so the order of fields in the source has no
  // effect. A model path on a node of another kind is kept without complaint.
  if (node.kind == RenderKind::Model && node.modelPath.empty()) throw SourceError(field + ".model", "a model node needs a model path");

  if (source.contains("spawn")) {
    const json& spawn = source["spawn"];
    std::string f = field + ".spawn";
    CheckKeys(spawn, f, {"count", "interval", "delay"});
    if (spawn.contains("count")) {
      const json& count = spawn["count"];
      // "infinite" is the one way to ask for an endless spawn. Any other string falls into the
      // next branch, as does a negative number. The range test comes before the cast to int32_t,
      // so 5000000000 is refused rather than wrapped.
      if (count.is_string() && count.get<std::string>() == "infinite") {
        node.spawnCount = kSpawnInfinite;
      } else if (!count.is_number_integer() || count.get<long long>() < 0 || count.get<long long>() > kSpawnCountMax) {
        throw SourceError(f + ".count", "expected an integer from 0 to 1000000 or \"infinite\", got " + Describe(count));
      } else {
        node.spawnCount = static_cast<int32_t>(count.get<long long>());
      }
    }
    if (spawn.contains("interval")) node.spawnInterval = static_cast<float>(NumberAtLeast(spawn["interval"], f + ".interval", 0));
    if (spawn.contains("delay")) node.spawnDelay = static_cast<float>(NumberAtLeast(spawn["delay"], f + ".delay", 0));
    // Comes after all three fields, because it compares count with interval. It tests the stored
    // float: an interval of 1e-50 passes the check above but rounds to 0 and is refused here.
    if (node.spawnCount == kSpawnInfinite && !(node.spawnInterval > 0))
      throw SourceError(f + ".interval", "an infinite spawn needs an interval above 0");
  }
  if (source.contains("life")) {
    const json& life = source["life"];
    if (life.is_array()) {
      if (life.size() != 2) throw SourceError(field + ".life", "expected frames or [min, max]");
      node.lifeMin = static_cast<float>(NumberAtLeast(life[0], field + ".life[0]", 0, false));
      node.lifeMax = static_cast<float>(NumberAtLeast(life[1], field + ".life[1]", node.lifeMin));
    } else {
      // A single number sets both ends, so 60 means a range from 60 to 60. Zero is refused.
      node.lifeMin = node.lifeMax = static_cast<float>(NumberAtLeast(life, field + ".life", 0, false));
    }
  }
  if (source.contains("position")) node.position = Random(source["position"], field + ".position");
  if (source.contains("velocity")) node.velocity = Random(source["velocity"], field + ".velocity");
  if (source.contains("acceleration")) node.acceleration = Random(source["acceleration"], field + ".acceleration");
  // Rotation and spin are the two vectors written in degrees and stored in radians.
  if (source.contains("rotation")) node.rotation = Random(source["rotation"], field + ".rotation", kDegree);
  if (source.contains("spin")) node.spin = Random(source["spin"], field + ".spin", kDegree);
  if (source.contains("scale")) {
    const json& scale = source["scale"];
    if (scale.is_object()) {
      CheckKeys(scale, field + ".scale", {"birth", "death"});
      // Birth sets both ends and must be read before death, which then replaces the second. With
      // birth 2 alone the scale stays 2; with death 0 added it goes from 2 to 0. With death alone,
      // birth keeps its default.
      if (scale.contains("birth")) node.scaleBirth = node.scaleDeath = Vector(scale["birth"], field + ".scale.birth");
      if (scale.contains("death")) node.scaleDeath = Vector(scale["death"], field + ".scale.death");
    } else {
      node.scaleBirth = node.scaleDeath = Vector(scale, field + ".scale");
    }
  }
  if (source.contains("color")) {
    const json& color = source["color"];
    if (color.is_object()) {
      CheckKeys(color, field + ".color", {"birth", "death"});
      // Same rule as for scale: birth fills both ends, then death overrides its own.
      if (color.contains("birth")) node.colorBirth = node.colorDeath = Colour(color["birth"], field + ".color.birth");
      if (color.contains("death")) node.colorDeath = Colour(color["death"], field + ".color.death");
    } else {
      node.colorBirth = node.colorDeath = Colour(color, field + ".color");
    }
  }
  if (source.contains("ring")) {
    const json& ring = source["ring"];
    CheckKeys(ring, field + ".ring", {"inner", "segments"});
    if (ring.contains("inner")) {
      double inner = Number(ring["inner"], field + ".ring.inner");
      if (inner < 0 || inner > 1) throw SourceError(field + ".ring.inner", "expected a ratio from 0 to 1");
      node.ringInnerRatio = static_cast<float>(inner);
    }
    if (ring.contains("segments")) node.ringSegments = static_cast<int32_t>(Integer(ring["segments"], field + ".ring.segments", 3, 256));
  }
  if (source.contains("strip_width")) node.stripWidth = static_cast<float>(NumberAtLeast(source["strip_width"], field + ".strip_width", 0));

  // The size before push_back is this node's index, and it becomes the parent of the nodes read
  // below. Reading the children first would break the parent-before-child order.
  int32_t index = static_cast<int32_t>(out.nodes.size());
  out.nodes.push_back(node);
  // Must stay paired with the push_back above; a gap would shift the locations of all later nodes.
  fields.push_back(field);
  if (source.contains("children")) {
    const json& children = source["children"];
    if (!children.is_array()) throw SourceError(field + ".children", "expected an array of nodes");
    for (std::size_t i = 0; i < children.size(); ++i)
      ReadNode(children[i], field + ".children[" + std::to_string(i) + "]", index, out, fields);
  }
}

struct Compiled {
  std::vector<std::uint8_t> bytes;
};

// Builds the node list, writes it as bytes and reads those bytes back before returning them.
// `container` comes in from the command line, and the source can switch it on but not off: with
// --container, "container": false still gives the container form.
Compiled Compile(const json& source, bool& container) {
  CheckKeys(source, "(top)", {"comment", "version", "container", "nodes"});
  // Without a "version" field the highest supported version is written.
  std::uint32_t version = kEffectVersionMax;
  if (source.contains("version")) version = static_cast<std::uint32_t>(Integer(source["version"], "version", 0, kEffectVersionMax));
  if (source.contains("container")) {
    if (!source["container"].is_boolean()) throw SourceError("container", "expected true or false");
    container = container || source["container"].get<bool>();
  }
  // The tests run left to right, so "nodes" is not indexed until it is known to exist.
  if (!source.contains("nodes") || !source["nodes"].is_array() || source["nodes"].empty())
    throw SourceError("nodes", "expected a non-empty array of nodes");
  EffectData effect;
  std::vector<std::string> fields;
  // A parent of -1 marks a root. All roots go into the same effect and the same `fields` list.
  for (std::size_t i = 0; i < source["nodes"].size(); ++i)
    ReadNode(source["nodes"][i], "nodes[" + std::to_string(i) + "]", -1, effect, fields);

  std::vector<std::uint8_t> body = WriteEffectBody(effect, version);
  Compiled out;
  out.bytes = container ? WriteEffectContainer(body) : body;
  // What we write must be what the runtime reads.
  EffectData check;
  std::string error;
  // A reader error such as "node 3: bad value" has its colon at 6, so substr(5, 1) gives "3" and
  // the error is reported at fields[3], for instance "nodes[0].children[2]". The text after the
  // colon brings its own space. Errors without that prefix, or with an index past the list, are
  // reported for the whole effect.
  if (!ReadEffect(out.bytes.data(), out.bytes.size(), check, error)) {
    std::size_t colon = error.find(':');
    if (error.compare(0, 5, "node ") == 0 && colon != std::string::npos) {
      std::size_t index = std::stoul(error.substr(5, colon - 5));
      if (index < fields.size()) throw SourceError(fields[index], "refused by the runtime:" + error.substr(colon + 1));
    }
    throw SourceError("(effect)", "refused by the runtime: " + error);
  }
  return out;
}

// Returns 2 so that main can tell a wrong command line apart from a failed compile or write, which
// gives 1.
int Usage() {
  std::cerr << "usage: effect_compiler [--container | --bare] <source.json> <output>\n";
  return 2;
}

}  // namespace

// The effect is compiled completely in memory before the output is opened, so a faulty source
// leaves an existing output file untouched.
int main(int argc, char** argv) {
  bool container = false, bare = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Options may stand before, between or after the file names. A lone "-" counts as a file name
    // because of the size test.
    if (arg == "--container") container = true;
    else if (arg == "--bare") bare = true;
    else if (arg.size() > 1 && arg[0] == '-') { std::cerr << "effect_compiler: unknown option " << arg << "\n"; return Usage(); }
    else files.push_back(arg);
  }
  if (files.size() != 2 || (container && bare)) return Usage();
  const std::string& input = files[0];
  const std::string& output = files[1];

  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::cerr << "effect_compiler: " << input << ": cannot open the source\n";
    return 1;
  }
  json source;
  try {
    // The arguments mean no callback, exceptions on, and comments in the source skipped.
    source = json::parse(in, nullptr, true, /*ignore_comments=*/true);
  } catch (const json::parse_error& e) {
    std::cerr << "effect_compiler: " << input << ": not valid JSON (" << e.what() << ")\n";
    return 1;
  }
  Compiled compiled;
  try {
    // --bare works by removing the field, so Compile sees neither its value nor its type. Erasing
    // by key throws on anything but an object; such a source is left for CheckKeys to report.
    if (bare && source.is_object()) source.erase("container");
    compiled = Compile(source, container);
  } catch (const SourceError& e) {
    std::cerr << "effect_compiler: " << input << ": " << e.what() << "\n";
    return 1;
  } catch (const json::exception& e) {
    std::cerr << "effect_compiler: " << input << ": " << e.what() << "\n";
    return 1;
  }
  std::FILE* out = std::fopen(output.c_str(), "wb");
  if (!out) {
    std::cerr << "effect_compiler: " << output << ": cannot create the output\n";
    return 1;
  }
  bool written = std::fwrite(compiled.bytes.data(), 1, compiled.bytes.size(), out) == compiled.bytes.size();
  // fclose stands first so that the file is closed even after a short write. It also flushes
  // buffered bytes, so a full disk may show up only here.
  written = std::fclose(out) == 0 && written;
  if (!written) {
    std::cerr << "effect_compiler: " << output << ": cannot write the output\n";
    // Removes the partial file so that a later step can't take it for a finished effect.
    std::remove(output.c_str());
    return 1;
  }
  return 0;
}
