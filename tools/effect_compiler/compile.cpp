/*
 * Turns the JSON source of an effect into the bytes of a binary effect file, or into one located
 * error. Compile checks the raw bytes, scans the text for line positions, parses it and has Reader
 * fill an EffectData, which is then written and read back with the runtime's reader. Field pairs a
 * JSON value with its pointer; a failed check throws a refusal carrying that pointer, so the first
 * wrong field ends the reading. Reader collects warnings, resource paths and node places by
 * pointer, and Compile turns them into lines afterwards. A version stated in the source must be
 * known before the nodes are read, because Use compares features with it.
 */
#include "compile.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <type_traits>
#include <utility>

#include "effect_format.h"
#include "format_items.h"
#include "json_lines.h"
#include "json_reader.h"
#include "screen_bounds.h"
#include "source_format.h"
#include "suggest.h"

namespace effect_compiler {

std::string Diagnostic::Text(bool warning) const {
  return tools::LocatedText(file, line, column, field, message, warning);
}

namespace {

using nlohmann::json;
using tools::JsonLines;
using namespace Effekseer;
namespace fmt = format;

// Radians per degree, kept in double so that rounding to a 32-bit float happens once, after the
// multiplication in Stored.
constexpr double kDegree = 3.14159265358979323846 / 180.0;

using Refusal = tools::JsonRefusal;

// Throws the refusal that Compile catches, and so does not return. Functions such as Choice and
// Path rely on that: they have no return value after a refusal.
[[noreturn]] void Refuse(const std::string& pointer, const std::string& message) { tools::RefuseAt(pointer, message); }

// The value as the source could write it, cut to 40 characters.
std::string Describe(const json& value) { return tools::QuotedValue(value); }

// Uses the stream's default six significant digits: 0.1 stays "0.1", while 1234567 becomes
// "1.23457e+06". It is meant for messages and not for values that are read again.
std::string Decimal(double value) {
  std::ostringstream s;
  s << value;
  return s.str();
}

// Indexes the name table with the enumerator's value, so the order of the table has to match that
// of RenderKind.
const char* RenderName(RenderKind kind) { return items::kRenderKindNames[static_cast<std::size_t>(kind)]; }

// "a", "b" or "c"
std::string OrList(const std::vector<std::string>& items) {
  std::string list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) list += i + 1 == items.size() ? " or " : ", ";
    list += "\"" + items[i] + "\"";
  }
  return list;
}

// A value of the source with its JSON pointer (the tools' reading layer), with the
// forms of an effect source; a refused value is quoted ("got [1,2]").
class Field : public tools::JsonField {
 public:
  Field(const json& value, std::string pointer) : JsonField(value, std::move(pointer), tools::Shown::Value) {}
  Field(const JsonField& field) : JsonField(field) {}  // NOLINT: the same value, with the source's forms

  Field operator[](const char* key) const { return At(key); }
  Field Item(std::size_t index) const { return JsonField::Item(index); }

  // An object holding only the fields the format gives it ("$schema" is taken, never
  // suggested).
  void ExpectObject(const fmt::Object& object) const {
    std::vector<std::string> also;
    for (const fmt::Field& f : object.fields)
      if (f.name[0] == '$') also.push_back(f.name);
    JsonField::ExpectObject(object.Names(), also, object.what);
  }

  // An integer within the field's limits.
  long long Integer(const fmt::Field& def) const {
    return Integer(static_cast<long long>(def.min), static_cast<long long>(def.max));
  }

  // Unsigned values are tested first, because the library's is_number_integer is true for them as
  // well and a huge one would turn negative as a long long. With high 255, 18446744073709551615
  // fails the unsigned comparison and is refused. The test high >= 0 keeps a negative limit from
  // becoming a huge unsigned one. A number written as 1.0 is a float in the library and is refused
  // too.
  long long Integer(long long low, long long high) const {
    bool inRange = false;
    long long v = 0;
    if (value().is_number_unsigned()) {
      std::uint64_t u = value().get<std::uint64_t>();
      inRange = high >= 0 && u <= static_cast<std::uint64_t>(high) && static_cast<long long>(u) >= low;
      v = inRange ? static_cast<long long>(u) : 0;
    } else if (value().is_number_integer()) {
      v = value().get<long long>();
      inRange = v >= low && v <= high;
    }
    if (!inRange)
      Refuse(pointer(), "expected an integer from " + std::to_string(low) + " to " + std::to_string(high) + ", got " +
                            Describe(value()));
    return v;
  }

  // A number as the file stores it: a 32-bit float of value x factor.
  float Stored(double factor = 1.0) const {
    if (!value().is_number()) Refuse(pointer(), "expected a number, got " + Describe(value()));
    double v = value().get<double>() * factor;
    // The size is judged after the factor is applied: 1e39 is refused as a plain number, but as
    // degrees it becomes about 1.7e37 radians and fits. The negated comparison also refuses a NaN.
    if (!(std::fabs(v) <= FLT_MAX))
      Refuse(pointer(), "got " + Describe(value()) + (factor != 1.0 ? " degrees" : "") +
                            ", too large for the effect file (its numbers are 32-bit floats, up to about 3.4e38" +
                            (factor != 1.0 ? " radians)" : ")"));
    return static_cast<float>(v);
  }

  // A stored number above the field's lower limit.
  float AtLeast(const fmt::Field& def) const { return AtLeast(static_cast<float>(def.min), !def.minExclusive); }

  // A stored number >= low (or > low).
  float AtLeast(float low, bool inclusive = true) const {
    // The limit is applied to the float that will be stored, since that is what the runtime gets.
    float v = Stored();
    if (inclusive ? v >= low : v > low) return v;
    double exact = value().get<double>();
    std::string message =
        std::string("expected a number ") + (inclusive ? ">= " : "> ") + Decimal(low) + ", got " + Describe(value());
    // Explains a refusal that the source alone would not show: with a limit of "> 0", 1e-50 is
    // above 0 as written but becomes 0 as a float, so the message adds "(0 as the file's 32-bit
    // float)".
    if (inclusive ? exact >= low : exact > low) message += " (" + Decimal(v) + " as the file's 32-bit float)";
    Refuse(pointer(), message);
  }

  std::string Text(const char* what) const {
    if (!value().is_string()) Refuse(pointer(), std::string("expected ") + what + ", got " + Describe(value()));
    return value().get<std::string>();
  }

  // One of the field's choices, as its index.
  std::size_t Choice(const fmt::Field& def) const {
    // Callers cast the returned index straight to an enumeration, so the choices in the format
    // description must stand in the order of its enumerators.
    const std::vector<std::string> names = fmt::ChoiceNames(def);
    for (std::size_t i = 0; i < names.size(); ++i)
      if (value().is_string() && value().get<std::string>() == names[i]) return i;
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "\"" : ", \"") + name + "\"";
    std::string hint;
    if (value().is_string()) {
      // A close spelling among the real names is offered first; the alias is used only when there
      // is none.
      hint = tools::DidYouMean(value().get<std::string>(), names);
      std::string alias = fmt::AliasOf(def, value().get<std::string>());
      if (hint.empty() && !alias.empty()) hint = ", did you mean \"" + alias + "\"?";
    }
    Refuse(pointer(), "expected one of " + list + ", got " + Describe(value()) + hint);
  }

  // A stored number within the field's limits (degrees stored as radians compared
  // as stored), refused as "expected a ratio from 0 to 1, got 2".
  float Within(const fmt::Field& def) const {
    const double factor = def.radians ? kDegree : 1.0;
    float v = Stored(factor);
    // The limits as the file's floats hold them (180 degrees is pi as a float).
    auto inside = [&](double x, double low, double high) {
      return (!def.hasMin || (def.minExclusive ? x > low : x >= low)) &&
             (!def.hasMax || (def.maxExclusive ? x < high : x <= high));
    };
    // Value and limits are rounded the same way before they are compared. The float of pi is about
    // 3.14159274, slightly above the double 3.14159265, so against a double limit an angle of
    // exactly 180 degrees would be refused.
    if (inside(v, static_cast<float>(def.min * factor), static_cast<float>(def.max * factor))) return v;
    std::string message = std::string("expected ") + (def.noun[0] ? def.noun : "a number") + " " + fmt::RangeText(def) +
                          (std::string(def.unit) == "degrees" ? " degrees" : "");
    if (def.explainRange) {
      // The field's help sentence becomes a clause in brackets: first letter in lower case, final
      // full stop removed. A field with explainRange therefore needs a help text that is not
      // empty.
      std::string help = def.help;
      help[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(help[0])));
      if (help.back() == '.') help.pop_back();
      message += " (" + help + ")";
    }
    message += ", got " + Describe(value());
    // Here the source's own number meets the limits in the source's unit, so the note appears only
    // if rounding caused the refusal. With an open upper limit of 1, 0.99999999999 is inside as
    // written but is stored as 1.
    if (def.explainRange && inside(value().get<double>(), def.min, def.max))
      message += " (" + Decimal(v) + " as the file's 32-bit float)";
    Refuse(pointer(), message);
  }
};

// [x, y, z], or one number for all three, each number read by `read`.
template <class Read>
Vector3D Axes(const Field& f, Read read) {
  // A single number is read once, under the field's own pointer. In an array each axis is read
  // through Item, so a refusal names the element that is wrong.
  if (f.value().is_number()) {
    float v = read(f);
    return {v, v, v};
  }
  if (!f.value().is_array() || f.value().size() != 3)
    Refuse(f.pointer(), "expected [x, y, z] or one number for all three, got " + Describe(f.value()));
  return {read(f.Item(0)), read(f.Item(1)), read(f.Item(2))};
}

// [x, y, z], or one number for all three.
Vector3D Vector(const Field& f, double factor = 1.0) {
  return Axes(f, [factor](const Field& axis) { return axis.Stored(factor); });
}

// A number, or a vector of numbers, each within the field's limits.
template <class Value>
Value Within(const Field& f, const fmt::Field& def);
// The general template is declared without a body; a value type other than the two specialised
// here does not link, so a new kind of feature value needs its own version.
template <>
float Within<float>(const Field& f, const fmt::Field& def) {
  return f.Within(def);
}
template <>
Vector3D Within<Vector3D>(const Field& f, const fmt::Field& def) {
  return Axes(f, [&def](const Field& axis) { return axis.Within(def); });
}

// [x, y, z] or {"value": [x, y, z], "random": [x, y, z]}.
RandomVector Random(const Field& f, double factor = 1.0) {
  RandomVector out;
  // The object form fills just the parts it names, and the rest keep RandomVector's defaults. A
  // bare number or array sets the value alone and leaves the random part as it was.
  if (f.value().is_object()) {
    f.ExpectObject(fmt::Get("random value"));
    if (f.Has("value")) out.value = Vector(f["value"], factor);
    if (f.Has("random")) out.random = Vector(f["random"], factor);
  } else {
    out.value = Vector(f, factor);
  }
  return out;
}

// The channel description is built once, on the first call, so that channels go through the same
// Integer check and message as other fields. That check comes before the narrowing to a byte.
Color Colour(const Field& f) {
  static const fmt::Field kChannel = [] {
    fmt::Field channel{"channel", fmt::Form::Integer, ""};
    channel.hasMin = channel.hasMax = true;
    channel.max = fmt::kChannelMax;
    return channel;
  }();
  const json& v = f.value();
  if (!v.is_array() || (v.size() != 3 && v.size() != 4))
    Refuse(f.pointer(), "expected [r, g, b] or [r, g, b, a] with 0 to 255, got " + Describe(v));
  Color c;
  c.R = static_cast<std::uint8_t>(f.Item(0).Integer(kChannel));
  c.G = static_cast<std::uint8_t>(f.Item(1).Integer(kChannel));
  c.B = static_cast<std::uint8_t>(f.Item(2).Integer(kChannel));
  // Three channels mean full opacity: [255, 128, 0] is stored with an alpha of 255.
  c.A = v.size() == 4 ? static_cast<std::uint8_t>(f.Item(3).Integer(kChannel)) : 255;
  return c;
}

// Length is counted in bytes of UTF-8 and not in characters. The message spells out 1024, so it
// has to follow any change of kMaxPathBytes. NUL is looked for before the other control characters
// because it has a message of its own.
std::string Path(const Field& f) {
  std::string path = f.Text("a path");
  if (path.size() > kMaxPathBytes)
    Refuse(f.pointer(), "a path of " + std::to_string(path.size()) + " bytes; the effect file holds at most 1024");
  if (path.find('\0') != std::string::npos) Refuse(f.pointer(), "a path with a NUL character");
  // "textures\flame.png" reads as "textures", a form feed, "lame.png".
  for (char c : path)
    if (static_cast<unsigned char>(c) < 0x20)
      Refuse(f.pointer(), "a path with a control character in it (byte " + std::to_string(static_cast<int>(c)) +
                              "): in JSON text a single backslash starts an escape (\\f, \\n, \\t); write the path "
                              "with / (\"textures/flame.png\") or with each backslash doubled "
                              "(\"textures\\\\flame.png\")");
  return path;
}

// A warning or a path before its line is known.
struct Pending {
  std::string pointer;
  std::string message;
};
// One entry for each use of a file, repeats included; Compile merges entries with the same kind
// and path.
struct PendingPath {
  Resource::Kind kind;
  std::string pointer;
  std::string path;
};

// Walks the parsed document once, depth first, and fills the caller's EffectData as it goes. After
// a refusal that data is only partly filled and must not be written. The document and the effect
// both have to outlive the reader.
class Reader {
 public:
  Reader(const json& document, EffectData& effect) : root_(document, ""), effect_(effect) {}

  // Reads the whole source into effect_; a wrong field throws a Refusal.
  void Read(bool& container) {
    root_.ExpectObject(fmt::Get("effect"));
    if (root_.Has("$schema")) root_["$schema"].Text("a string (the schema's path or URL)");
    // A provisional value. When the source has no "version" it stands until the nodes are read and
    // VersionFor replaces it, so until then it says nothing about what the effect needs.
    effect_.version = kPlainVersionMax;
    explicitVersion_ = root_.Has("version");
    if (explicitVersion_) effect_.version = Version(root_["version"]);
    if (root_.Has("container")) {
      // The caller's flag is changed only if the source has the field, so the default is the
      // caller's.
      const json& flag = root_["container"].value();
      if (!flag.is_boolean()) Refuse(root_.Child("container"), "expected true or false, got " + Describe(flag));
      container = flag.get<bool>();
    }
    if (root_.Has("prewarm")) {
      Field prewarm = root_["prewarm"];
      effect_.prewarm = static_cast<std::uint16_t>(prewarm.Integer(fmt::Get("effect")["prewarm"]));
      // Prewarm belongs to the effect and not to a node, so it cannot go through Use and repeats
      // the version test here. A prewarm of 0 needs no newer version.
      if (effect_.prewarm > 0 && explicitVersion_ && effect_.version < Effekseer::kEffectWordVersion)
        Refuse(prewarm.pointer(), "needs version " + std::to_string(Effekseer::kEffectWordVersion) +
                                      ", but the source's \"version\" is " + std::to_string(effect_.version) +
                                      ": set it to " + std::to_string(Effekseer::kEffectWordVersion) +
                                      ", or remove it and the compiler picks the version");
    }
    if (!root_.Has("nodes") || !root_["nodes"].value().is_array() || root_["nodes"].value().empty())
      Refuse(root_.Child("nodes"), "expected a non-empty array of nodes");
    Field nodes = root_["nodes"];
    for (std::size_t i = 0; i < nodes.value().size(); ++i) ReadNode(nodes.Item(i), -1);
    // Without a "version", the oldest that holds the effect: a plain source stays 1610.
    if (!explicitVersion_) effect_.version = VersionFor(effect_);
  }

  const std::vector<std::string>& nodePointers() const { return nodePointers_; }
  const std::vector<PendingPath>& resources() const { return resources_; }
  const std::vector<Pending>& warnings() const { return warnings_; }

 private:
  void ReadNode(const Field& f, std::int32_t parent) {
    // The order of the steps matters. Parent and render kind are set first because the later
    // readers test them, the space precedes the velocity it inherits, and "follow" comes after the
    // spawn features it excludes. Fields missing from the source keep NodeData's defaults.
    const fmt::Object& def = fmt::Get("node");
    f.ExpectObject(def);
    // Tested before the node is built: once kMaxNodes nodes are stored, the next is refused at its
    // own place. A node is stored before its children are read, so nested nodes count as well. The
    // number in the message must match kMaxNodes.
    if (effect_.nodes.size() >= kMaxNodes) Refuse(f.pointer(), "more than 256 nodes in the effect");
    NodeData node;
    node.parent = parent;
    // The name is checked to be a string and then dropped; the compiled node has no use for it
    // here.
    if (f.Has("name")) f["name"].Text("a string");
    if (f.Has("render")) node.kind = static_cast<RenderKind>(f["render"].Choice(def["render"]));
    if (f.Has("blend")) node.blend = static_cast<AlphaBlend>(f["blend"].Choice(def["blend"]));
    if (f.Has("texture")) node.texturePath = Path(f["texture"]);
    if (f.Has("model")) node.modelPath = Path(f["model"]);
    // Refused at the "model" field even if the source lacks it, so that the message points to what
    // has to be added.
    if (node.kind == RenderKind::Model && node.modelPath.empty())
      Refuse(f.Child("model"), "a model node needs a model path");
    if (!node.texturePath.empty())
      resources_.push_back({Resource::Kind::Texture, f.Child("texture"), node.texturePath});
    if (!node.modelPath.empty()) resources_.push_back({Resource::Kind::Model, f.Child("model"), node.modelPath});

    if (f.Has("spawn")) ReadSpawn(f["spawn"], node);
    if (f.Has("life")) {
      Field life = f["life"];
      if (life.value().is_string() && life.value().get<std::string>() == "infinite") {
        node.lifeMin = node.lifeMax = Effekseer::kLifeForever;
      } else if (life.value().is_array()) {
        if (life.value().size() != 2)
          Refuse(life.pointer(), "expected frames or [min, max], got " + Describe(life.value()));
        // The stored minimum becomes the lower limit of the maximum, so [30, 20] is refused at its
        // second element with "expected a number >= 30, got 20". Equal values are allowed.
        node.lifeMin = life.Item(0).AtLeast(def["life"]);
        node.lifeMax = life.Item(1).AtLeast(node.lifeMin);
      } else {
        node.lifeMin = node.lifeMax = life.AtLeast(def["life"]);
      }
    }
    if (f.Has("position")) node.position = Random(f["position"]);
    if (f.Has("velocity")) node.velocity = Random(f["velocity"]);
    if (f.Has("acceleration")) node.acceleration = Random(f["acceleration"]);
    // The source gives angles in degrees and the effect holds radians, so 180 is stored as pi.
    // Spin is converted the same way.
    if (f.Has("rotation")) node.rotation = Random(f["rotation"], kDegree);
    if (f.Has("spin")) node.spin = Random(f["spin"], kDegree);
    if (f.Has("scale")) ReadScale(f["scale"], node);
    if (f.Has("color")) ReadColor(f["color"], node);
    if (f.Has("alpha")) {
      Field alpha = f["alpha"];
      const fmt::Object& alphaSpec = fmt::Get("alpha");
      alpha.ExpectObject(alphaSpec);
      if (alphaSpec["curve"].required && !alpha.Has("curve"))
        Refuse(alpha.pointer(), "an alpha needs a \"curve\": [{\"at\": 0, \"value\": 1}, ...]");
      const fmt::Field& alphaValue = fmt::Get("alpha key")["value"];
      // The lambda decides how a key's value is read, here with the limits of the alpha key; Keys
      // itself handles the count, the required fields and the order of positions.
      node.alphaCurve.keys = Keys<CurveKey>(alpha["curve"], alphaSpec["curve"], "value", "0 to 1",
                                            [&](const Field& v) { return v.Within(alphaValue); });
      if (alpha.Has("smooth")) node.alphaCurve.smooth = Flag(alpha["smooth"]);
      Use(node, kFeatureAlphaCurve, alpha.pointer());
    }
    if (f.Has("ring")) {
      Field ring = f["ring"];
      const fmt::Object& ringSpec = fmt::Get("ring");
      ring.ExpectObject(ringSpec);
      if (ring.Has("inner")) node.ringInnerRatio = ring["inner"].Within(ringSpec["inner"]);
      if (ring.Has("segments"))
        node.ringSegments = static_cast<std::int32_t>(ring["segments"].Integer(ringSpec["segments"]));
      // Kinds only warns: a ring on a node of another kind is still stored in the compiled effect.
      Kinds(def["ring"], node.kind, ring.pointer());
    }
    if (f.Has("strip_width")) {
      node.stripWidth = f["strip_width"].AtLeast(def["strip_width"]);
      Kinds(def["strip_width"], node.kind, f.Child("strip_width"));
    }
    if (f.Has("emission")) ReadEmission(f["emission"], node);
    if (f.Has("direction")) ReadDirection(f["direction"], node);
    // The features that are one number or vector, each from its own source field.
    items::ForEachFeature(node, [&](NodeFeature bit, const FeatureInfo& info, auto& member, auto) {
      using Value = std::decay_t<decltype(member)>;
      // Must be a compile-time test, since Within exists for these two types alone. Features with
      // a structure or a curve as their member are skipped here and read by their own code.
      if constexpr (std::is_same_v<Value, float> || std::is_same_v<Value, Vector3D>) {
        // An empty source name marks a feature that has no single field in the source. The return
        // ends this call of the lambda and not ReadNode.
        if (!info.source[0] || !f.Has(info.source)) return;
        Field field = f[info.source];
        const fmt::Field& described = def[info.source];
        member = Within<Value>(field, described);
        Use(node, bit, field.pointer());
        Kinds(described, node.kind, field.pointer());
      }
    });
    if (f.Has("flipbook")) ReadFlipbook(f["flipbook"], node);
    // A false value acts like a missing field: no feature bit is set, so no newer version is asked
    // for.
    if (f.Has("align_to_velocity") && Flag(f["align_to_velocity"])) {
      std::string pointer = f.Child("align_to_velocity");
      Use(node, kFeatureAlignToVelocity, pointer);
      Kinds(def["align_to_velocity"], node.kind, pointer);
    }
    if (f.Has("random_look")) ReadRandomLook(f["random_look"], node);
    if (f.Has("stretch")) {
      Field st = f["stretch"];
      const fmt::Object& stDef = fmt::Get("stretch");
      st.ExpectObject(stDef);
      Effekseer::Stretch& out = node.stretch;
      if (st.Has("factor")) out.factor = st["factor"].Within(stDef["factor"]);
      if (st.Has("min")) out.minLength = st["min"].Within(stDef["min"]);
      if (st.Has("max")) out.maxLength = st["max"].Within(stDef["max"]);
      // Compared after both fields are read, with defaults in place of missing ones, so a "min"
      // above the default greatest length is refused even without a "max".
      if (out.maxLength < out.minLength)
        Refuse(st.Child("max"), "the greatest length is below the least (" + Decimal(out.minLength) + ")");
      Use(node, Effekseer::kFeatureStretch, st.pointer());
      Kinds(def["stretch"], node.kind, st.pointer());
      // A direct comparison is enough, because Flag has already refused a value that is not a
      // boolean.
      if (!(f.Has("align_to_velocity") && f["align_to_velocity"].value() == true))
        warnings_.push_back({st.pointer(),
                             "a stretch counts only on a sprite aligned to its flight: add "
                             "\"align_to_velocity\": true"});
    }
    if (f.Has("space")) {
      node.space.space = static_cast<Effekseer::NodeSpace>(f["space"].Choice(def["space"]));
      // Only the world's space sets the feature bit; a node that names the other space explicitly
      // compiles like one that says nothing.
      if (node.space.space == Effekseer::NodeSpace::World) Use(node, kFeatureSpace, f.Child("space"));
    }
    if (f.Has("inherit_velocity")) {
      Field inherit = f["inherit_velocity"];
      node.space.inheritVelocity = inherit.Within(def["inherit_velocity"]);
      // Depends on the space read just above. The value is still range-checked, then set to 0
      // outside the world's space; a warning is given only if something other than 0 is lost.
      if (node.space.space != Effekseer::NodeSpace::World) {
        if (node.space.inheritVelocity != 0.0f)
          warnings_.push_back({inherit.pointer(),
                               "only a node in the world's space inherits the effect's velocity: "
                               "add \"space\": \"world\" (left out of the compiled effect)"});
        node.space.inheritVelocity = 0.0f;
      }
    }
    ReadSteppedMotions(f, node, parent);
    // The first choice sets nothing; only the second asks for following. The call must come after
    // ReadSteppedMotions, which may set the hit-spawn bit that ReadFollow refuses.
    if (f.Has("follow") && f["follow"].Choice(def["follow"]) == 1) ReadFollow(f, node, parent);
    if (!node.modelPath.empty() && !UsedBy(def["model"], node.kind))
      warnings_.push_back({f.Child("model"), std::string("this node draws \"") + RenderName(node.kind) +
                                                 "\": its model is loaded with the effect but never drawn "
                                                 "(only a \"model\" node draws one)"});

    // The index is taken before the node is appended, and the node is complete by then. Children
    // get the index and not a reference, because the vector may move its elements as it grows.
    // They also look up the parent's features and space there, so the parent has to be stored
    // first.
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

  // "follow": "always": a child born at its parent's place, in its parent's space.
  void ReadFollow(const Field& f, NodeData& node, std::int32_t parent) {
    const std::string pointer = f.Child("follow");
    if (parent < 0)
      Refuse(pointer,
             "a top-level node has no parent instance to follow (its \"space\" says whether it moves "
             "with the effect)");
    // The parent is already in the list, and nothing is appended while this reference is in use.
    const NodeData& up = effect_.nodes[static_cast<std::size_t>(parent)];
    if (up.InWorld() != node.InWorld())
      Refuse(pointer, std::string("a follower lives in its parent's space: give it \"space\": \"") +
                          Effekseer::kSpaceNames[up.InWorld() ? 1 : 0] + "\" as its parent has");
    // These bits were set by the spawn, single-value and stepped-motion steps of the same node. If
    // one of those steps moved behind this test, the conflict would pass unnoticed.
    if (node.Has(Effekseer::kFeatureSpawnAtDeath) || node.Has(kFeatureSpawnAtHit) ||
        node.Has(Effekseer::kFeatureSpawnByDistance))
      Refuse(pointer, "a follower is born at its living parent's place: not at its death, its hits or by distance");
    Use(node, Effekseer::kFeatureFollow, pointer);
  }

  // An object's required field, refused by name when absent.
  static Field Needed(const Field& object, const fmt::Object& def, const char* name, const char* example) {
    if (!object.Has(name))
      Refuse(object.pointer(), std::string("a ") + def.name + " needs a \"" + name + "\": " + example);
    return object[name];
  }

  // Multipliers over the life, 1 to 8 keys of values >= 0.
  static Curve Multipliers(const Field& keys, const fmt::Field& described) {
    // The description of a single key is found through the object name in the list's own
    // description, and its "value" field supplies the lower limit. There is no upper limit except
    // the range of a 32-bit float.
    const fmt::Field& value = fmt::Get(described.object)["value"];
    Curve curve;
    curve.keys =
        Keys<CurveKey>(keys, described, "value", "a multiplier >= 0", [&](const Field& v) { return v.AtLeast(value); });
    return curve;
  }

  // The motions with no closed form (stepped in whole frames by the runtime).
  void ReadSteppedMotions(const Field& f, NodeData& node, std::int32_t parent) {
    if (f.Has("speed_over_life")) {
      Field speed = f["speed_over_life"];
      const fmt::Object& def = fmt::Get("speed over life");
      speed.ExpectObject(def);
      // Needed returns the field it has checked, so a missing curve is refused before Multipliers
      // starts to read keys.
      node.speedCurve = Multipliers(Needed(speed, def, "curve", "[{\"at\": 0, \"value\": 1}, ...]"), def["curve"]);
      if (speed.Has("smooth")) node.speedCurve.smooth = Flag(speed["smooth"]);
      Use(node, kFeatureSpeedCurve, speed.pointer());
    }
    if (f.Has("turbulence")) {
      Field t = f["turbulence"];
      const fmt::Object& def = fmt::Get("turbulence");
      t.ExpectObject(def);
      Turbulence& out = node.turbulence;
      // Each part is optional and keeps its default when missing, yet the feature is marked as
      // used in any case; an empty object asks for turbulence with default values.
      if (t.Has("strength")) out.strength = t["strength"].AtLeast(def["strength"]);
      if (t.Has("scale")) out.scale = t["scale"].AtLeast(def["scale"]);
      if (t.Has("speed")) out.speed = t["speed"].AtLeast(def["speed"]);
      if (t.Has("influence")) out.influence = Multipliers(t["influence"], def["influence"]);
      if (t.Has("smooth")) out.influence.smooth = Flag(t["smooth"]);
      Use(node, kFeatureTurbulence, t.pointer());
    }
    if (f.Has("orbit")) {
      Field o = f["orbit"];
      o.ExpectObject(fmt::Get("orbit"));
      // Only the speed is an angle and is converted to radians. The three numbers are read with
      // Stored and have no lower limit, so negative values are accepted.
      if (o.Has("speed")) node.orbit.speed = o["speed"].Stored(kDegree);
      if (o.Has("radial")) node.orbit.radial = o["radial"].Stored();
      if (o.Has("tangential")) node.orbit.tangential = o["tangential"].Stored();
      Use(node, kFeatureOrbit, o.pointer());
    }
    if (f.Has("attraction")) {
      Field a = f["attraction"];
      const fmt::Object& def = fmt::Get("attraction");
      a.ExpectObject(def);
      Attraction& out = node.attraction;
      if (a.Has("strength")) out.strength = a["strength"].Stored();
      if (a.Has("offset")) out.offset = Vector(a["offset"]);
      if (a.Has("radius")) out.radius = a["radius"].AtLeast(def["radius"]);
      if (a.Has("die_on_arrival")) out.dieOnArrival = Flag(a["die_on_arrival"]);
      Use(node, kFeatureAttraction, a.pointer());
    }
    if (f.Has("collision")) ReadCollision(f["collision"], node);
    if (f.Has("spawn_at_hit") && Flag(f["spawn_at_hit"])) {
      const std::string pointer = f.Child("spawn_at_hit");
      // The parent is looked up in the list, where its features are already final. A collision on
      // the node itself does not count, and a top-level node fails the first test, which also
      // keeps -1 from being used as an index.
      if (parent < 0 || !effect_.nodes[static_cast<std::size_t>(parent)].Has(kFeatureCollision))
        Refuse(pointer, "a node spawned at hits needs a parent node with a \"collision\"");
      Use(node, kFeatureSpawnAtHit, pointer);
    }
  }

  void ReadCollision(const Field& c, NodeData& node) {
    const fmt::Object& def = fmt::Get("collision");
    c.ExpectObject(def);
    Collision& out = node.collision;
    Field lines = Needed(c, def, "lines", "[{\"point\": [0, -5, 0], \"normal\": [0, 1, 0]}]");
    const fmt::Field& linesSpec = def["lines"];
    const json& list = lines.value();
    // This limit is what keeps the index k below within bounds, so maxItems in the format
    // description must not exceed the number of lines a Collision can hold.
    if (!list.is_array() || list.empty() || list.size() > linesSpec.maxItems)
      Refuse(lines.pointer(), "expected an array of 1 to " + std::to_string(linesSpec.maxItems) +
                                  " lines {\"point\": [x, y, z], \"normal\": [x, y, z]}, got " +
                                  (list.is_array() ? std::to_string(list.size()) + " lines" : Describe(list)));
    const fmt::Object& lineSpec = fmt::Get(linesSpec.object);
    out.count = static_cast<std::uint16_t>(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
      Field line = lines.Item(k);
      line.ExpectObject(lineSpec);
      out.lines[k].point = Vector(Needed(line, lineSpec, "point", "[x, y, z]"));
      Field normal = Needed(line, lineSpec, "normal", "[x, y, z], x or y not zero");
      out.lines[k].normal = Vector(normal);
      // Tests the stored floats, so parts too small for a float count as zero. A normal of [0, 0,
      // 1] is refused, while [1, 0, 5] passes.
      if (out.lines[k].normal.X == 0.0f && out.lines[k].normal.Y == 0.0f)
        Refuse(normal.pointer(),
               "expected a normal with an x or y part (a line across the x-y plane), got " + Describe(normal.value()));
    }
    if (c.Has("space")) out.space = static_cast<CollisionSpace>(c["space"].Choice(def["space"]));
    if (c.Has("hit")) out.response = static_cast<HitResponse>(c["hit"].Choice(def["hit"]));
    if (c.Has("bounce")) out.bounce = c["bounce"].Within(def["bounce"]);
    if (c.Has("friction")) out.friction = c["friction"].Within(def["friction"]);
    Use(node, kFeatureCollision, c.pointer());
  }

  void ReadSpawn(const Field& spawn, NodeData& node) {
    const fmt::Object& def = fmt::Get("spawn");
    spawn.ExpectObject(def);
    if (spawn.Has("count")) {
      const json& count = spawn["count"].value();
      const fmt::Field& countSpec = def["count"];
      // The condition below compares an unsigned count with this limit before reading it as a
      // signed number; otherwise a huge value could wrap to a small or negative one and pass.
      const auto high = static_cast<long long>(countSpec.max);
      if (count.is_string() && count.get<std::string>() == "infinite") {
        node.spawnCount = kSpawnInfinite;
      } else if (!count.is_number_integer() ||
                 (count.is_number_unsigned() && count.get<std::uint64_t>() > static_cast<std::uint64_t>(high)) ||
                 count.get<long long>() < static_cast<long long>(countSpec.min) || count.get<long long>() > high) {
        Refuse(spawn.Child("count"),
               "expected an integer " + fmt::RangeText(countSpec) + " or \"infinite\", got " + Describe(count) +
                   (count.is_string() ? tools::DidYouMean(count.get<std::string>(), {"infinite"}) : ""));
      } else {
        node.spawnCount = static_cast<std::int32_t>(count.get<long long>());
      }
    }
    if (spawn.Has("interval")) node.spawnInterval = spawn["interval"].AtLeast(def["interval"]);
    if (spawn.Has("delay")) node.spawnDelay = spawn["delay"].AtLeast(def["delay"]);
    // The count must have been read already, because a spawn at the parent's death is refused with
    // an infinite one. A false value is the same as leaving the field out.
    const bool atDeath = spawn.Has("at_parent_death") && Flag(spawn["at_parent_death"]);
    if (atDeath) {
      if (node.spawnCount == kSpawnInfinite)
        Refuse(spawn.Child("count"), "a spawn at the parent's death is a number of instances, not \"infinite\"");
      // Only a warning: the node is valid and is compiled, although it will not show.
      if (node.parent < 0)
        warnings_.push_back({spawn.Child("at_parent_death"),
                             "the effect's root never dies: a node of the top level spawned at its parent's death "
                             "never appears; put it among a node's \"children\""});
      Use(node, Effekseer::kFeatureSpawnAtDeath, spawn.Child("at_parent_death"));
    }
    for (const char* part : {"parent_velocity", "parent_color"}) {
      if (!spawn.Has(part) || atDeath) continue;
      warnings_.push_back({spawn.Child(part), std::string("\"") + part +
                                                  "\" counts only with \"at_parent_death\": true (left out of the "
                                                  "compiled effect)"});
    }
    // Both parts are read even when they do not count, so a value of the wrong type is refused and
    // not just warned about. The reset two lines down then keeps them out of the effect.
    if (spawn.Has("parent_velocity")) node.atDeath.velocity = spawn["parent_velocity"].Within(def["parent_velocity"]);
    if (spawn.Has("parent_color")) node.atDeath.color = Flag(spawn["parent_color"]);
    if (!atDeath) node.atDeath = {};
    // Checked last, when count and interval are both settled, so an infinite count without an
    // "interval" is judged by the default interval.
    if (node.spawnCount == kSpawnInfinite && !(node.spawnInterval > 0.0f))
      Refuse(spawn.Child("interval"), "an infinite spawn needs an interval above 0");
  }

  // The top level's "version": a plain layout (0 to 1610) or a feature layout
  // (1700, or a later feature's version).
  static std::uint32_t Version(const Field& f) {
    const json& v = f.value();
    // A value is tested against kEffectVersionMax in its own signedness before it is narrowed, so
    // neither a negative nor a huge number can pass as a small version. KnownVersion then refuses
    // numbers in range that are no version.
    bool known = (v.is_number_unsigned() && v.get<std::uint64_t>() <= kEffectVersionMax) ||
                 (v.is_number_integer() && !v.is_number_unsigned() && v.get<long long>() >= 0 &&
                  v.get<long long>() <= kEffectVersionMax);
    if (known && KnownVersion(static_cast<std::uint32_t>(v.get<long long>())))
      return static_cast<std::uint32_t>(v.get<long long>());
    Refuse(f.pointer(), "expected an integer from 0 to 1610 (plain effects), or " + FeatureVersionsText() +
                            " (effects with features), got " + Describe(v));
  }

  // Marks the node as using a feature, which only a body of its version or later holds.
  void Use(NodeData& node, NodeFeature feature, const std::string& pointer) const {
    const std::string needs = std::to_string(VersionOf(feature));
    // Applies only to a version stated in the source. Without one, effect_.version is still
    // provisional and the feature is simply recorded; VersionFor finds the fitting version later.
    // A source that says 1610 and uses a feature of version 1700 is refused here.
    if (explicitVersion_ && effect_.version < VersionOf(feature))
      Refuse(pointer, "needs version " + needs + ", but the source's \"version\" is " +
                          std::to_string(effect_.version) + ": set it to " + needs +
                          ", or remove it and the compiler picks the version");
    node.features |= feature;
  }

  static bool Flag(const Field& f) {
    // Only JSON's true and false are taken; 1, 0 and "true" are refused.
    if (!f.value().is_boolean()) Refuse(f.pointer(), "expected true or false, got " + Describe(f.value()));
    return f.value().get<bool>();
  }

  // " (1 as the file's 32-bit float)" when the source's own number was in range but
  // its 32-bit float is not.
  static std::string StoredAs(float stored, bool exactInRange) {
    return exactInRange ? " (" + Decimal(stored) + " as the file's 32-bit float)" : "";
  }

  // 1 to 8 keys {"at": 0 to 1, "<valueName>": ...}, positions not decreasing.
  template <class Key, class ReadValue>
  static std::vector<Key> Keys(const Field& f, const fmt::Field& def, const char* valueName, const char* valueForm,
                               ReadValue readValue) {
    // Both texts are prepared before the first check because several refusals share them.
    const std::string form = std::string("{\"at\": 0 to 1, \"") + valueName + "\": " + valueForm + "}";
    const std::string counts =
        "expected an array of " + std::to_string(def.minItems) + " to " + std::to_string(def.maxItems) + " keys ";
    if (!f.value().is_array() || f.value().empty()) Refuse(f.pointer(), counts + form + ", got " + Describe(f.value()));
    if (f.value().size() > def.maxItems)
      Refuse(f.pointer(), counts + form + ", got " + std::to_string(f.value().size()) + " keys (a " + def.name +
                              " holds at most " + std::to_string(def.maxItems) + ")");
    const fmt::Object& keySpec = fmt::Get(def.object);
    std::vector<Key> keys(f.value().size());
    // Starts at 0, so the first key cannot lie below 0. After that it holds the previous key's
    // stored position: 0, 0.5, 0.5, 1 is accepted, while 0.4 after 0.5 is refused with "expected a
    // number from 0.5 to 1".
    float before = 0.0f;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      Field key = f.Item(i);
      key.ExpectObject(keySpec);
      bool complete = true;
      // All required fields are checked before one of them is read, so a key that lacks something
      // gets one message showing the whole form.
      for (const fmt::Field& field : keySpec.fields) complete = complete && (!field.required || key.Has(field.name));
      if (!complete) Refuse(key.pointer(), "a key needs \"at\" and \"" + std::string(valueName) + "\": " + form);
      Field at = key["at"];
      keys[i].at = at.Stored();
      if (!(keys[i].at >= before && keys[i].at <= 1.0f))
        Refuse(at.pointer(),
               "expected a number from " + Decimal(before) + " to 1" +
                   (i > 0 ? " (keys in order: not before the previous key)" : "") + ", got " + Describe(at.value()) +
                   StoredAs(keys[i].at, at.value().get<double>() >= before && at.value().get<double>() <= 1));
      before = keys[i].at;
      // Assign is overloaded on the key type and picks the member to fill, which lets this one
      // template read number keys and colour keys.
      Assign(keys[i], readValue(key[valueName]));
    }
    return keys;
  }
  static void Assign(CurveKey& key, float value) { key.value = value; }
  static void Assign(ColorKey& key, const Color& color) { key.color = color; }

  // A birth-to-death form, or the form that replaces it; never both.
  static void OneForm(const Field& f, const fmt::Object& def) {
    // Without "birth" or "death" there is nothing to exclude. Otherwise the first replacing field
    // found is refused, and the message lists the whole other form.
    if (!f.Has("birth") && !f.Has("death")) return;
    std::string names;
    for (const char* key : def.replacing) names += (names.empty() ? "\"" : ", \"") + std::string(key) + "\"";
    for (const char* key : def.replacing)
      if (f.Has(key))
        Refuse(f.Child(key), std::string("\"") + key + "\" is part of the " + def.replacingName + " (" + names +
                                 "), which replaces \"birth\" and \"death\": use one form or the other");
  }

  void ReadScale(const Field& scale, NodeData& node) {
    // A bare number or array is a constant scale, so both ends of the life get it.
    if (!scale.value().is_object()) {
      node.scaleBirth = node.scaleDeath = Vector(scale);
      return;
    }
    const fmt::Object& def = fmt::Get("scale");
    scale.ExpectObject(def);
    OneForm(scale, def);
    // Birth sets both ends, and death then overwrites the second; the order must stay. With birth
    // 1 and death 2 the ends are 1 and 2, with birth 1 alone both are 1, and reversed steps would
    // lose the death value.
    if (scale.Has("birth")) node.scaleBirth = node.scaleDeath = Vector(scale["birth"]);
    if (scale.Has("death")) node.scaleDeath = Vector(scale["death"]);
    if (scale.Has("value")) node.scaleBirth = node.scaleDeath = Vector(scale["value"]);
    if (scale.Has("curve")) {
      // Read with Stored and not AtLeast, so a scale multiplier may be negative.
      node.scaleCurve.keys = Keys<CurveKey>(scale["curve"], def["curve"], "value", "a multiplier",
                                            [](const Field& v) { return v.Stored(); });
      Use(node, kFeatureScaleCurve, scale.Child("curve"));
    }
    if (scale.Has("smooth")) {
      node.scaleCurve.smooth = Flag(scale["smooth"]);
      // The flag is stored but sets no feature bit; only a curve does. Hence the warning when it
      // stands alone.
      if (!scale.Has("curve"))
        warnings_.push_back({scale.Child("smooth"),
                             "changes nothing: it eases between the keys of a \"curve\", "
                             "and this scale has none"});
    }
  }

  void ReadColor(const Field& color, NodeData& node) {
    if (!color.value().is_object()) {
      node.colorBirth = node.colorDeath = Colour(color);
      return;
    }
    const fmt::Object& def = fmt::Get("color");
    color.ExpectObject(def);
    OneForm(color, def);
    // Same order rule as in ReadScale: birth fills both ends, then death replaces the second.
    if (color.Has("birth")) node.colorBirth = node.colorDeath = Colour(color["birth"]);
    if (color.Has("death")) node.colorDeath = Colour(color["death"]);
    if (color.Has("gradient")) {
      node.colorGradient.keys =
          Keys<ColorKey>(color["gradient"], def["gradient"], "color", "[r, g, b] or [r, g, b, a]", Colour);
      // Plain readers of the record see the gradient's ends.
      node.colorBirth = node.colorGradient.keys.front().color;
      // Taking the first and last key needs no test for emptiness, because Keys refuses an empty
      // array.
      node.colorDeath = node.colorGradient.keys.back().color;
      Use(node, kFeatureColorGradient, color.Child("gradient"));
    }
    if (color.Has("smooth")) {
      node.colorGradient.smooth = Flag(color["smooth"]);
      if (!color.Has("gradient"))
        warnings_.push_back({color.Child("smooth"),
                             "changes nothing: it eases between the keys of a \"gradient\", "
                             "and this color has none"});
    }
  }

  void ReadEmission(const Field& e, NodeData& node) {
    const fmt::Object& def = fmt::Get("emission");
    e.ExpectObject(def);
    const fmt::Field& shape = def["shape"];
    if (shape.required && !e.Has("shape"))
      Refuse(e.pointer(), "an emission needs a \"shape\": " + OrList(fmt::ChoiceNames(shape)));
    Emission& out = node.emission;
    // The index that Choice returns serves twice: as the enumerator, and below to find the
    // choice's description with its name and note.
    out.shape = static_cast<EmissionShape>(e["shape"].Choice(shape));
    if (e.Has("radius")) out.radius = e["radius"].AtLeast(def["radius"]);
    if (e.Has("surface")) out.surface = Flag(e["surface"]);
    if (e.Has("thickness")) {
      Field thickness = e["thickness"];
      out.thickness = thickness.AtLeast(def["thickness"]);
      // The radius is read before this test, so the limit is the source's radius or, if it gives
      // none, the default. A radius of 2 with a thickness of 3 is refused with "expected a number
      // from 0 to the radius (2), got 3".
      if (out.thickness > out.radius)
        Refuse(thickness.pointer(), "expected a number from 0 to the radius (" + Decimal(out.radius) + "), got " +
                                        Describe(thickness.value()));
    }
    if (e.Has("extents")) out.extents = Vector(e["extents"]);
    // What the shape reads; the other fields are written but change nothing.
    const fmt::Choice& chosen = shape.choices[static_cast<std::size_t>(out.shape)];
    // Collects the fields whose list of shapes names the chosen one. The warnings below are built
    // from this, so a field added to the description needs its shapes stated there and no change
    // here.
    std::vector<std::string> reads;
    for (const fmt::Field& field : def.fields)
      for (const char* name : field.shapes)
        if (std::string(name) == chosen.name) reads.push_back(field.name);
    const std::string says =
        reads.empty() ? "uses none of them" : "uses only " + tools::QuotedList(reads) + chosen.note;
    // A field with an empty list of shapes is not tied to a shape and gets no warning. Each of the
    // others that the source gives and the shape does not read gets one.
    for (const fmt::Field& field : def.fields)
      if (!field.shapes.empty() && e.Has(field.name) &&
          std::find(reads.begin(), reads.end(), field.name) == reads.end())
        warnings_.push_back(
            {e.Child(field.name), std::string("changes nothing: a \"") + chosen.name + "\" emission " + says});
    Use(node, kFeatureEmission, e.pointer());
  }

  void ReadDirection(const Field& d, NodeData& node) {
    const fmt::Object& def = fmt::Get("direction");
    d.ExpectObject(def);
    Direction& out = node.direction;
    // Read before the vector whatever the order in the source, since the checks of the vector
    // depend on it.
    if (d.Has("flat")) out.flat = Flag(d["flat"]);
    if (d.Has("vector")) {
      Field vector = d["vector"];
      out.vector = Vector(vector);
      // Comes before the UnitDirection test so that a plain zero vector gets the simpler message.
      if (out.vector.X == 0.0f && out.vector.Y == 0.0f && out.vector.Z == 0.0f)
        Refuse(vector.pointer(), "expected a direction that is not zero, got " + Describe(vector.value()));
    }
    if (out.flat && out.vector.X == 0.0f && out.vector.Y == 0.0f)
      Refuse(d.Child("vector"),
             "with \"flat\": true the vector needs an x or y part (the direction turns in the x-y "
             "plane), got " +
                 Describe(d["vector"].value()));
    float unit[3];
    // Only the answer matters: the computed unit vector is thrown away and the vector is stored as
    // the source wrote it.
    if (d.Has("vector") && !UnitDirection(out.vector, out.flat, unit))
      Refuse(d.Child("vector"), "expected a direction that has a unit vector, got " + Describe(d["vector"].value()));
    if (d.Has("spread")) {
      out.spread = d["spread"].Within(def["spread"]);
    }
    if (d.Has("speed")) {
      Field speed = d["speed"];
      if (speed.value().is_array()) {
        if (speed.value().size() != 2)
          Refuse(speed.pointer(), "expected a speed or [min, max] (units per frame), got " + Describe(speed.value()));
        out.speedMin = speed.Item(0).AtLeast(def["speed"]);
        // The maximum is held against the stored minimum, as for "life"; equal values are fine and
        // give one fixed speed.
        out.speedMax = speed.Item(1).AtLeast(out.speedMin);
      } else {
        out.speedMin = out.speedMax = speed.AtLeast(def["speed"]);
      }
    } else {
      // The direction is still marked as used and is written, so the message is a warning and not
      // a refusal.
      warnings_.push_back({d.pointer(), "changes nothing: without a \"speed\" the direction adds no velocity"});
    }
    Use(node, kFeatureDirection, d.pointer());
  }

  void ReadRandomLook(const Field& r, NodeData& node) {
    const fmt::Object& def = fmt::Get("random look");
    r.ExpectObject(def);
    Effekseer::RandomLook& out = node.randomLook;
    if (r.Has("size")) {
      Field size = r["size"];
      if (size.value().is_array()) {
        if (size.value().size() != 2) Refuse(size.pointer(), "expected [min, max], got " + Describe(size.value()));
        out.sizeMin = size.Item(0).Within(def["size"]);
        out.sizeMax = size.Item(1).Within(def["size"]);
        // Each end has passed its own limits by now; this tests their order. The pointer "1" names
        // the second element of the array.
        if (out.sizeMax < out.sizeMin)
          Refuse(size.Child("1"), "the max is below the min (" + Decimal(out.sizeMin) + ")");
      } else {
        out.sizeMin = out.sizeMax = size.Within(def["size"]);
      }
    }
    // The first colour fills both ends, so "color_a" alone leaves no range between two colours.
    // "color_b" has to be read after it, or its value would be overwritten.
    if (r.Has("color_a")) out.colorA = out.colorB = Colour(r["color_a"]);
    if (r.Has("color_b")) out.colorB = Colour(r["color_b"]);
    if (r.Has("hue")) out.hue = r["hue"].Within(def["hue"]);  // radians, as the field says
    Use(node, Effekseer::kFeatureRandomLook, r.pointer());
  }

  void ReadFlipbook(const Field& fb, NodeData& node) {
    const fmt::Object& def = fmt::Get("flipbook");
    fb.ExpectObject(def);
    Flipbook& out = node.flipbook;
    if (fb.Has("columns")) out.columns = static_cast<std::uint16_t>(fb["columns"].Integer(def["columns"]));
    if (fb.Has("rows")) out.rows = static_cast<std::uint16_t>(fb["rows"].Integer(def["rows"]));
    // Multiplied as long long, but the result is stored in 16 bits below, so the limits of columns
    // and rows in the format description must keep the product within 65535. A sheet of 4 by 4 has
    // 16 cells; these are all used by default, and "frames" then accepts 1 to 16.
    const long long cells = static_cast<long long>(out.columns) * out.rows;
    out.frames = static_cast<std::uint16_t>(cells);
    if (fb.Has("frames")) {
      Field frames = fb["frames"];
      const json& v = frames.value();
      long long n = 0;
      // An unsigned number above the cell count becomes 0, which the test below refuses; this
      // avoids converting a value too large for a long long.
      if (v.is_number_unsigned())
        n = v.get<std::uint64_t>() <= static_cast<std::uint64_t>(cells) ? v.get<long long>() : 0;
      else if (v.is_number_integer())
        n = v.get<long long>();
      if (n < 1 || n > cells)
        Refuse(frames.pointer(),
               "expected an integer from 1 to " + std::to_string(cells) + " (columns x rows), got " + Describe(v));
      out.frames = static_cast<std::uint16_t>(n);
    }
    bool overLife = fb.Has("over_life") && Flag(fb["over_life"]);
    // Together with the next test this demands exactly one timing. An "over_life" of false counts
    // as absent, so it may stand beside "fps" but cannot replace it.
    if (overLife && fb.Has("fps"))
      Refuse(fb.Child("fps"),
             "\"fps\" and \"over_life\": true exclude each other: the frames play at a rate, or once "
             "over the life");
    if (!overLife && !fb.Has("fps"))
      Refuse(fb.pointer(), "a flipbook needs \"fps\" (frames of the sheet per second) or \"over_life\": true");
    out.timing = overLife ? FlipbookTiming::OverLife : FlipbookTiming::FramesPerSecond;
    if (fb.Has("fps")) out.fps = fb["fps"].AtLeast(def["fps"]);
    if (fb.Has("loop")) out.loop = Flag(fb["loop"]);
    if (fb.Has("random_start")) out.randomStart = Flag(fb["random_start"]);
    // Kinds returns true if it has just warned about this flipbook, and the missing texture is
    // then not mentioned as well. One field gets one "changes nothing" message.
    if (!Kinds(fmt::Get("node")["flipbook"], node.kind, fb.pointer()) && node.texturePath.empty())
      warnings_.push_back({fb.pointer(), "changes nothing: this node has no \"texture\" to cut into frames"});
    Use(node, kFeatureFlipbook, fb.pointer());
  }

  static bool UsedBy(const fmt::Field& def, RenderKind kind) {
    // An empty list of kinds means the field is not tied to a kind, so it counts as used.
    if (def.kinds.empty()) return true;
    for (const char* name : def.kinds)
      if (std::string(name) == RenderName(kind)) return true;
    return false;
  }

  // Warns when a node of this kind draws nothing of the field; true when it warned.
  bool Kinds(const fmt::Field& def, RenderKind kind, const std::string& pointer) {
    if (UsedBy(def, kind)) return false;
    warnings_.push_back({pointer, std::string("changes nothing: this node draws \"") + RenderName(kind) + "\" and " +
                                      fmt::KindsText(def)});
    return true;
  }

  Field root_;
  EffectData& effect_;
  // Set once in Read, before the nodes, and tested by Use for each feature.
  bool explicitVersion_ = false;
  // Runs parallel to the effect's node list: entry i is the place of node i in the source. Compile
  // depends on this to locate a node that the runtime's reader refuses.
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
      // The variable least is the smallest code that needs this many bytes. It serves to refuse
      // overlong forms such as C0 80, which decodes to 0 although two bytes start at 0x80.
      length = 2, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, least = 0x10000;
    } else {
      // Reached by a continuation byte without a leading one (0x80 to 0xBF) and by 0xF8 and above,
      // which start no sequence.
      return i;
    }
    // A sequence cut off by the end of the text is reported at its first byte. Subtracting from n
    // keeps the comparison free of overflow and the loop below within the text.
    if (n - i < length) return i;
    // Keeps the payload bits of the first byte: the mask is 0x1F for two bytes, 0x0F for three and
    // 0x07 for four. Each following byte then adds six bits.
    std::uint32_t code = c & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char b = static_cast<unsigned char>(text[i + k]);
      if ((b & 0xC0) != 0x80) return i;
      code = (code << 6) | (b & 0x3Fu);
    }
    // Besides overlong forms this refuses codes above 10FFFF and the surrogates D800 to DFFF,
    // which UTF-8 does not allow.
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
  if (text.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0)
    return "this is a PNG picture, not an effect's JSON source: a picture is a node's \"texture\"; name the .json "
           "source first, then the output";
  if (text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF')))
    return "the file is UTF-16 text; save it as UTF-8";
  std::size_t nul = text.find('\0');
  std::size_t bad = FirstNonUtf8(text);
  // Whichever comes first in the file is reported: with a NUL at offset 10 and a bad byte at
  // offset 4, the message is about the bad byte.
  if (nul != std::string::npos && (bad == std::string::npos || nul < bad)) {
    line = LineAt(text, nul);
    return "a NUL byte: this is a binary file, not a JSON source";
  }
  if (bad != std::string::npos) {
    line = LineAt(text, bad);
    char hex[8];
    // The cast through unsigned char keeps a byte such as 0x89 from being sign-extended and
    // printed as a number of eight digits.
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
    // Cuts away the fixed beginning and the closing quote: in the message for '1e400' that is 31
    // characters minus 25 minus 1, which leaves the five of 1e400. It depends on the library's
    // wording; another text falls through to the general message below.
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
  // Has to come before the JSON scan, so that a binary or wrongly encoded file is named as such
  // and not reported as a syntax error.
  std::string byteProblem = ByteProblem(text, byteLine);
  if (!byteProblem.empty()) {
    result.error.line = byteLine;
    result.error.message = byteProblem;
    // Set when the text could not be read as JSON at all. A well-formed source with a wrong field
    // leaves it alone and only fills in the error.
    result.unreadable = true;
    return result;
  }

  JsonLines lines;
  // The scan does two jobs: it finds syntax errors with their line and column, and it records
  // where each pointer stands. The lambda locate needs the latter, so it is usable only after a
  // successful scan. Comments are allowed here and in the parse below, and the two settings must
  // agree.
  if (!lines.Scan(text, /*allowComments=*/true)) {
    const tools::JsonProblem& problem = lines.problem();
    result.error.line = problem.line;
    result.error.column = problem.column;
    result.error.field = problem.pointer.empty() ? "" : tools::FieldName(problem.pointer);
    result.error.pointer = problem.pointer;
    // A problem without a column is the scanner's own (a key twice), not a syntax error.
    result.error.message = problem.column == 0 ? problem.message : SyntaxMessage(problem.message);
    result.unreadable = true;
    return result;
  }
  // Exceptions are switched off, so a failure shows as a discarded value and not as a throw.
  json document = json::parse(text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/true);
  auto locate = [&](Diagnostic& d, const std::string& pointer, const std::string& message) {
    d.file = name;
    d.line = lines.LineOf(pointer);
    d.field = tools::FieldName(pointer);
    d.pointer = pointer;
    d.message = message;
  };
  if (document.is_discarded()) {  // the scanner took what the parser refuses
    locate(result.error, "", "not valid JSON, though the line scanner read it whole");
    result.unreadable = true;
    // Marks a disagreement between the compiler's own parts, as opposed to a mistake in the
    // source; the read-back check below sets it too.
    result.selfCheck = true;
    return result;
  }

  // Caught before Reader starts, so that a source which is just the list of nodes gets advice on
  // how to wrap it and not a general message about its type.
  if (document.is_array()) {
    locate(result.error, "",
           "the source is an array; an effect source is an object that holds its nodes: "
           "{\"nodes\": [ ... ]}, with the array inside the braces");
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
  // A form chosen by the caller overrides the source's "container"; FromSource keeps what the
  // reader found, or false if the source says nothing.
  if (options.form != Form::FromSource) container = options.form == Form::Container;

  // The version is settled by now, either stated or chosen by VersionFor. The container form wraps
  // the same body, so both forms carry the same effect.
  std::vector<std::uint8_t> body = WriteEffectBody(effect, effect.version);
  std::vector<std::uint8_t> bytes = container ? WriteEffectContainer(body) : body;
  // What is written must be what the runtime reads: every field was checked above,
  // so a refusal here is the compiler's own fault.
  EffectData check;
  ReadError error;
  if (!ReadEffect(bytes.data(), bytes.size(), check, error)) {
    std::string pointer;
    // A negative node means the refusal concerns no particular node. The pointer then stays empty
    // and the error is placed at the document as a whole.
    if (error.node >= 0 && static_cast<std::size_t>(error.node) < reader.nodePointers().size())
      pointer = reader.nodePointers()[static_cast<std::size_t>(error.node)];
    locate(result.error, pointer, "the runtime's reader refused what the compiler wrote (" + error.Text() + ")");
    result.selfCheck = true;
    return result;
  }

  // Reached only after the bytes were read back successfully; the earlier returns leave without
  // setting it or handing out bytes.
  result.ok = true;
  result.bytes = std::move(bytes);
  result.container = container;
  if (document.contains("container")) {
    // Changed only if the source has the field, so the caller can tell a stated false from
    // silence. Reading it as a boolean needs no check, because Reader refused other types.
    result.containerField = document["container"].get<bool>() ? 1 : 0;
    locate(result.containerWhere, "/container", "");
    // Warns only if the output's name decided the form and the source says otherwise. A form that
    // the caller picked in another way overrides the source without a warning.
    if (options.formFromName && options.form != Form::FromSource && (result.containerField == 1) != container) {
      Diagnostic d;
      locate(d, "/container",
             std::string("changes nothing: ") +
                 (container ? "an .efkefc file holds the container form" : "an .efk file holds the bare body") +
                 ", which the output's name chooses; remove it, or name the output " +
                 (result.containerField == 1 ? ".efkefc" : ".efk"));
      result.warnings.insert(result.warnings.begin(), d);
    }
  }
  // Maps a kind and path to its position in result.resources; a position stays valid while that
  // vector grows. The first use supplies the reported place, and later ones only raise the count.
  // The same path used as a texture and as a model gives two entries.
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
  // Reader could only note pointers; here, with the scan at hand, they get their lines. The order
  // of the source's reading is kept.
  for (const Pending& warning : reader.warnings()) {
    Diagnostic d;
    locate(d, warning.pointer, warning.message);
    result.warnings.push_back(d);
  }
  // Lets the bounds check ask whether the source itself contains a field, which the filled-in
  // effect cannot tell because defaults look the same there.
  auto has = [&document](const std::string& pointer) { return document.contains(json::json_pointer(pointer)); };
  for (const BoundWarning& warning : ScreenBoundWarnings(effect, reader.nodePointers(), has)) {
    Diagnostic d;
    locate(d, warning.pointer, warning.message);
    result.warnings.push_back(d);
  }
  return result;
}

}  // namespace effect_compiler
