/*
 * Holds the source format as one table of objects and fields, and derives from it the JSON Schema,
 * the Markdown reference and the lookups by name. The table is built on the first call of Objects,
 * with many defaults and limits read from the runtime's own structs so that they stay in step.
 * SchemaText and ReferenceText then walk it in order, so the order of objects and fields shows in
 * the output. Objects refer to each other by name, and those names must match exactly. Text the
 * table points to must live as long as the program: a literal, or a string handed to Keep.
 */
#include "source_format.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <type_traits>

#include "effect_format.h"
#include "format_items.h"
#include "suggest.h"

namespace effect_compiler::format {

namespace {

using Effekseer::kMaxCurveKeys;
using Effekseer::kMaxFlipbookSide;
using Effekseer::kMaxPathBytes;
using Effekseer::kPlainVersionMax;
using Effekseer::kSpawnCountMax;
using nlohmann::ordered_json;

// Shorthands for the table below.
Field Limits(Field f, double low, double high) {
  // Takes a field by value and returns the changed copy, so calls can wrap a field as it is
  // written. The flags for exclusive ends are left alone; a caller that must refuse an end sets
  // them afterwards, as the random look's size does with 0.
  f.hasMin = f.hasMax = true;
  f.min = low;
  f.max = high;
  return f;
}
// Sets the lower end only. With exclusive the end itself is refused: a life of 0 is not allowed,
// while a strip width of 0 is.
Field AtLeast(Field f, double low, bool exclusive = false) {
  f.hasMin = true;
  f.min = low;
  f.minExclusive = exclusive;
  return f;
}

// The runtime's node without any field of the source: the defaults come from it.
const Effekseer::NodeData kNode;

// A default as the source writes it, kept for the field's pointer (a deque keeps
// its strings in place).
const char* Keep(std::string json) {
  static std::deque<std::string> kept;
  // A vector would move its strings as it grows, and a short string keeps its characters inside
  // the string object, so pointers given out earlier would dangle. Entries are never removed for
  // the same reason.
  kept.push_back(std::move(json));
  return kept.back().c_str();
}
// Nine significant digits are enough for a float to be read back as the same float, and short
// values stay short: 0.5 is written as 0.5.
std::string Decimal(double v) {
  std::ostringstream s;
  s.precision(9);
  s << v;
  return s.str();
}
const char* Json(double v) { return Keep(Decimal(v)); }
const char* Json(bool v) { return v ? "true" : "false"; }
// Integers need an overload of their own, since an int converts equally well to double and to bool
// and the call would be ambiguous. bool is left to the overload above, which writes true or false.
template <class Integer, std::enable_if_t<std::is_integral_v<Integer> && !std::is_same_v<Integer, bool>, int> = 0>
const char* Json(Integer v) {
  return Keep(std::to_string(v));
}
// The enum's value is the index into the name table, so the names must stand in the enum's order.
// The quotes are part of the result because a default is kept as JSON text that is parsed later.
const char* Json(Effekseer::RenderKind kind) {
  return Keep("\"" + std::string(Effekseer::items::kRenderKindNames[static_cast<int>(kind)]) + "\"");
}
const char* Json(Effekseer::AlphaBlend blend) {
  return Keep("\"" + std::string(Effekseer::items::kBlendNames[static_cast<int>(blend)]) + "\"");
}
// One number when the axes agree.
const char* Json(const Effekseer::Vector3D& v) {
  // An exact comparison is enough, as the short form is only used when it means the same: (1, 1,
  // 1) becomes 1 and (0, 1, 0) becomes [0, 1, 0]. A source may write a vector either way.
  if (v.X == v.Y && v.Y == v.Z) return Json(v.X);
  return Keep("[" + Decimal(v.X) + ", " + Decimal(v.Y) + ", " + Decimal(v.Z) + "]");
}
// Writes the four channels even when alpha is at its highest. to_string prints a channel as a
// number, also when its type is as small as a byte.
const char* Json(const Effekseer::Color& c) {
  return Keep("[" + std::to_string(c.R) + ", " + std::to_string(c.G) + ", " + std::to_string(c.B) + ", " +
              std::to_string(c.A) + "]");
}

// A node field that is a feature's one number or vector: its form, help, unit,
// limits, version and default (0) from the feature's row (core/node_features.h).
Field FeatureField(const char* name) {
  // The name is one written in this file, so a missing row is a mistake in the program and not in
  // a source. It shows as soon as the table is first built.
  const Effekseer::FeatureInfo* row = Effekseer::FeatureOfSource(name);
  if (!row) throw std::logic_error(std::string("no feature row has the source field ") + name);
  std::string help = row->item.what;
  // The cast to unsigned char matters: toupper is undefined for a negative char other than EOF.
  help[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(help[0])));
  const Effekseer::Limits& limits = row->item.limits;
  // The help is left null here and filled by the next statement, because the finished sentence has
  // to be kept first.
  Field f{name, row->vector ? Form::Vector : Form::Number, nullptr, Effekseer::InfoOf(row->item.quantity).unit};
  f.help = Keep(help + ".");
  // A limit at the float's own end stands for no limit. Its number is still copied, but the texts
  // and the schema look at hasMin and hasMax first.
  f.hasMin = limits.min > -FLT_MAX;
  f.hasMax = limits.max < FLT_MAX;
  f.min = limits.min;
  f.max = limits.max;
  f.minExclusive = limits.minOpen;
  f.maxExclusive = limits.maxOpen;
  // These quantities are written in degrees and stored in radians, and the flag tells so.
  f.radians =
      row->item.quantity == Effekseer::Quantity::Angle || row->item.quantity == Effekseer::Quantity::AngularSpeed;
  f.defaultJson = "0";  // the member is value-initialised
  f.version = row->version;
  f.feature = true;
  return f;
}

// A number a feature's object or its switch holds (0 when absent), within its
// limits, which its range message explains.
Field FeatureNumber(const char* name, const char* help, const char* unit, double low, double high,
                    Effekseer::NodeFeature feature) {
  // The version comes from the feature bit, so a field follows its feature if that moves to
  // another version. The caller passes the bit of the feature that holds the number, which need
  // not have the field's name.
  Field f = Limits({name, Form::Number, help, unit}, low, high);
  f.explainRange = true;
  f.defaultJson = "0";
  f.version = Effekseer::VersionOf(feature);
  f.feature = true;
  f.step = 0.1;
  return f;
}

// Builds the whole table. The top level must be pushed first, because SchemaText takes the first
// object as the root and puts the rest under $defs. Objects hold copies of the fields, so changing
// a local field after its push has no effect on the table.
std::vector<Object> MakeObjects() {
  std::vector<Object> all;

  // The top level.
  Field version{"version", Form::Version,
                "The effect file's format version: 0 to 1610 for a plain effect, 1700 for one with features; "
                "absent, the oldest that holds the effect."};
  version.step = 1;
  Field nodes{"nodes", Form::Nodes, "The nodes the effect's root spawns, drawn in this order."};
  nodes.required = true;
  // The top level needs at least one node, while a node's children list, which sets no minimum,
  // may be empty.
  nodes.minItems = 1;
  nodes.object = "node";
  Field container{"container", Form::Flag,
                  "Write the container form (EFKE, for .efkefc files) instead of the bare body; an output "
                  "named .efk or .efkefc chooses the form itself."};
  container.defaultJson = "false";
  Field prewarm = Limits({"prewarm", Form::Integer,
                          "Frames the effect has already played when it is first drawn: rain and snow already "
                          "falling.",
                          "frames"},
                         0, Effekseer::kMaxPrewarmFrames);
  prewarm.defaultJson = "0";
  prewarm.explainRange = true;
  prewarm.step = 1;
  prewarm.version = Effekseer::kEffectWordVersion;
  prewarm.feature = true;
  // The schema refuses keys it does not list, so the key that points an editor to the schema has
  // to be a field of the table too.
  Field schema{"$schema", Form::Text,
               "The JSON Schema that editors check the source against; the compiler ignores it."};
  all.push_back({"effect",
                 "the top level",
                 "A Lumenfall effect source: compiled by effect_compiler into an .efk or .efkefc file.",
                 {schema,
                  {"comment", Form::Text, "A note for readers of the source; the compiler ignores it."},
                  version,
                  container,
                  prewarm,
                  nodes}});

  // A node.
  Field render{"render", Form::Choice, "What each instance of the node draws."};
  // The entries carry no names of their own: they are matched to kRenderKindNames by position, so
  // a new render kind needs its help at the same place in this list.
  render.choices = Named(Effekseer::items::kRenderKindNames,
                         {{"Nothing: the node only spawns its children."},
                          {"A square facing the camera, 1 unit at scale 1."},
                          {"A strip through the node's instances, edges along each one's x axis."},
                          {"A flat ring of segments, 1 unit across at scale 1."},
                          {"A strip through the node's instances, edges turned to the camera."},
                          {"The node's model (a Wavefront OBJ file)."}});
  render.defaultJson = Json(kNode.kind);
  Field blend{"blend", Form::Choice, "How the node's pixels mix with what is drawn behind them."};
  // The second part of an entry lists other words people may write for the mode. They must be in
  // lower case, since AliasOf lowers the word it is given but not the alias.
  blend.choices =
      Named(Effekseer::items::kBlendNames, {{"Mixed by the colour's alpha.", {"blend", "normal", "alpha blend"}},
                                            {"Added: light on light.", {"additive", "addition", "plus"}},
                                            {"Subtracted from what is behind.", {"subtract", "subtractive", "minus"}},
                                            {"Multiplied with what is behind.", {"multiply", "multiplicative"}}});
  blend.defaultJson = Json(kNode.blend);
  Field texture{"texture", Form::Path,
                "A PNG image, relative to the compiled effect's folder; without one the node draws white."};
  texture.control = "texture";
  Field model{"model", Form::Path, "A Wavefront OBJ model, relative to the compiled effect's folder."};
  model.control = "model";
  model.kinds = {"model"};
  Field spawn{"spawn", Form::Object, "How many instances the node spawns per parent instance, and when."};
  spawn.object = "spawn";
  Field life = AtLeast(
      {"life", Form::Range,
       "How long each instance lives: frames, or [min, max] drawn per instance, or \"infinite\" (until its effect "
       "is stopped).",
       "frames"},
      0, true);
  life.defaultJson = Json(kNode.lifeMin);
  life.step = 1;
  // Lets the schema accept the word as a third form beside a number and a pair.
  life.infinite = true;
  Field position{"position", Form::RandomVector, "The offset from the parent's position at birth.", "units"};
  position.object = "random value";
  position.defaultJson = "0";
  position.step = 0.1;
  // Each of the next four fields starts as a copy of an earlier one and overwrites what differs.
  // What is not overwritten passes on: velocity keeps the object "random value" and the default 0,
  // and spin keeps the radians flag from rotation. A change to position therefore reaches them
  // all.
  Field velocity = position;
  velocity.name = "velocity";
  velocity.help = "The velocity at birth.";
  velocity.unit = "units/frame";
  velocity.step = 0.01;
  Field acceleration = velocity;
  acceleration.name = "acceleration";
  acceleration.help = "Added to the velocity every frame.";
  acceleration.unit = "units/frame2";
  acceleration.step = 0.001;
  Field rotation = position;
  rotation.name = "rotation";
  rotation.help = "The angle at birth about x, then y, then z.";
  rotation.unit = "degrees";
  rotation.radians = true;
  rotation.step = 1;
  Field spin = rotation;
  spin.name = "spin";
  spin.help = "Added to the angle every frame.";
  spin.unit = "degrees/frame";
  spin.step = 0.1;
  Field scale{"scale", Form::Vector,
              "The size: one number or [x, y, z], birth and death, or a base value and a curve over the life.",
              "multiplier"};
  // Naming an object on a vector field makes both forms valid: the plain vector, or the object of
  // that name further down.
  scale.object = "scale";
  scale.defaultJson = Json(kNode.scaleBirth);
  scale.step = 0.1;
  Field color{"color", Form::Colour,
              "The colour: [r, g, b] or [r, g, b, a], birth and death, or a gradient over the life.", "0-255"};
  color.object = "color";
  color.defaultJson = Json(kNode.colorBirth);
  Field alpha{"alpha", Form::Object, "A curve over the life that multiplies the colour's alpha."};
  alpha.object = "alpha";
  alpha.version = Effekseer::VersionOf(Effekseer::kFeatureAlphaCurve);
  alpha.feature = true;
  Field ring{"ring", Form::Object, "The ring's shape."};
  ring.object = "ring";
  ring.kinds = {"ring"};
  Field strip = AtLeast({"strip_width", Form::Number, "The width of a ribbon or track.", "units"}, 0);
  strip.defaultJson = Json(kNode.stripWidth);
  strip.kinds = {"ribbon", "track"};
  strip.step = 0.1;
  Field emission{"emission", Form::Object, "A shape in which instances are born, around the parent's position."};
  emission.object = "emission";
  emission.version = Effekseer::VersionOf(Effekseer::kFeatureEmission);
  emission.feature = true;
  Field direction{"direction", Form::Object, "A velocity added at birth along a direction inside a cone."};
  direction.object = "direction";
  direction.version = Effekseer::VersionOf(Effekseer::kFeatureDirection);
  direction.feature = true;
  Field perUnit = FeatureField("spawn_per_unit");
  perUnit.explainRange = true;
  perUnit.step = 0.1;
  Field damping = FeatureField("damping");
  damping.explainRange = true;
  damping.step = 0.01;
  Field flipbook{"flipbook", Form::Object, "The texture as a sheet of frames that play over time."};
  flipbook.object = "flipbook";
  flipbook.kinds = {"sprite"};
  // The singular and plural wordings are parted by a bar; KindsText picks one by the number of
  // kinds.
  flipbook.kindsVerb = "plays a flipbook|play a flipbook";
  flipbook.version = Effekseer::VersionOf(Effekseer::kFeatureFlipbook);
  flipbook.feature = true;
  Field align{"align_to_velocity", Form::Flag, "Turn each instance so that its x axis lies along its velocity."};
  align.defaultJson = "false";
  align.kinds = {"sprite", "ring", "model"};
  align.kindsVerb = "turns along its velocity|turn along their velocity";
  align.version = Effekseer::VersionOf(Effekseer::kFeatureAlignToVelocity);
  Field space{"space", Form::Choice, "Where the node's instances live once born."};
  // The names come from the runtime by index, so the text of each entry must describe what that
  // index means there.
  space.choices = {{Effekseer::kSpaceNames[0],
                    "In the effect: they move, turn and scale with it (SetLocation, SetRotation, SetScale)."},
                   {Effekseer::kSpaceNames[1],
                    "In the world: each keeps the place, turn and size the effect had at its birth, so a moving "
                    "effect leaves them behind (trails, smoke)."}};
  // A default is JSON text, so a word needs its quotes inside the string.
  space.defaultJson = "\"effect\"";
  space.version = Effekseer::VersionOf(Effekseer::kFeatureSpace);
  space.feature = true;
  Field follow{"follow", Form::Choice, "How a child node's instances take their parent instance's place."};
  follow.choices = {{Effekseer::kFollowNames[0],
                     "At birth: born at the parent's place, then on their own (a parent's turn or move later "
                     "leaves them)."},
                    {Effekseer::kFollowNames[1],
                     "Always: they move, turn and scale with their parent instance while both live (an aura's "
                     "motes around a spinning ring); when it dies they stay where they stand and go on."}};
  follow.defaultJson = "\"birth\"";
  follow.version = Effekseer::VersionOf(Effekseer::kFeatureFollow);
  follow.feature = true;
  // This number belongs to the world space feature, so it takes that feature's version instead of
  // having one of its own.
  Field inherit = FeatureNumber("inherit_velocity",
                                "The part of the effect's own motion (its moves between frames) that a world "
                                "instance takes at birth.",
                                "multiplier", 0, Effekseer::kMaxInheritVelocity, Effekseer::kFeatureSpace);
  Field randomLook{"random_look", Form::Object,
                   "A size factor and a colour drawn for each instance at its birth: sparks of many sizes, coins "
                   "of many golds."};
  randomLook.object = "random look";
  randomLook.version = Effekseer::VersionOf(Effekseer::kFeatureRandomLook);
  randomLook.feature = true;
  Field stretch{"stretch", Form::Object,
                "With align_to_velocity: the sprite's length along its flight grows with its speed (sparks, "
                "rain)."};
  stretch.object = "stretch";
  stretch.kinds = {"sprite"};
  stretch.kindsVerb = "stretches with its speed|stretch with their speed";
  stretch.version = Effekseer::VersionOf(Effekseer::kFeatureStretch);
  stretch.feature = true;
  // The motions with no closed form: stepped in whole frames (core/forces.cpp).
  auto featureObject = [](const char* name, const char* help, Effekseer::NodeFeature bit) {
    Field f{name, Form::Object, help};
    // The object's name is the field's with spaces: "speed_over_life" refers to the object "speed
    // over life". An object of exactly that name must be pushed below, or the reference in the
    // schema leads nowhere. The field holds a bare pointer, so the new string goes through Keep.
    std::string object = name;
    std::replace(object.begin(), object.end(), '_', ' ');
    f.object = Keep(object);
    f.version = Effekseer::VersionOf(bit);
    f.feature = true;
    return f;
  };
  Field speedOverLife = featureObject("speed_over_life", "A curve over the life that multiplies the speed.",
                                      Effekseer::kFeatureSpeedCurve);
  Field greatestSpeed = FeatureField("greatest_speed");
  greatestSpeed.step = 0.01;
  Field turbulence = featureObject("turbulence", "A push from a smooth noise field that changes over time.",
                                   Effekseer::kFeatureTurbulence);
  Field orbit =
      featureObject("orbit", "A turn and accelerations about the parent's position at birth, in the x-y plane.",
                    Effekseer::kFeatureOrbit);
  Field attraction =
      featureObject("attraction", "A pull towards the effect's current position.", Effekseer::kFeatureAttraction);
  Field collision = featureObject("collision", "Lines (a floor, a wall, a ceiling) that the instances hit.",
                                  Effekseer::kFeatureCollision);
  Field spawnAtHit{"spawn_at_hit", Form::Flag,
                   "Spawn this node where its parent hits a collision line: its count at each hit, in place of its "
                   "interval and delay."};
  spawnAtHit.defaultJson = "false";
  spawnAtHit.version = Effekseer::VersionOf(Effekseer::kFeatureSpawnAtHit);
  Field children{"children", Form::Nodes, "Nodes spawned by every instance of this node."};
  children.object = "node";
  // The order of this list is the order of the schema's properties, of keyOrder and of the
  // reference's rows. The rule at its end makes a node that draws a model name one. Its "required"
  // inside the "if" is needed: "properties" alone also holds when the key is absent, and then a
  // node without "render" would have to name a model.
  all.push_back({"node",
                 "a node",
                 "One kind of particle: what it draws, how many are spawned, how they move and change.",
                 {{"name", Form::Text, "A name for readers and messages."},
                  {"comment", Form::Text, "A note for readers of the source; the compiler ignores it."},
                  render,
                  blend,
                  texture,
                  model,
                  spawn,
                  perUnit,
                  life,
                  position,
                  velocity,
                  acceleration,
                  rotation,
                  spin,
                  scale,
                  color,
                  alpha,
                  ring,
                  strip,
                  emission,
                  direction,
                  damping,
                  flipbook,
                  align,
                  space,
                  inherit,
                  follow,
                  randomLook,
                  stretch,
                  speedOverLife,
                  greatestSpeed,
                  turbulence,
                  orbit,
                  attraction,
                  collision,
                  spawnAtHit,
                  children},
                 {},
                 "",
                 R"({"if": {"properties": {"render": {"const": "model"}}, "required": ["render"]},
                     "then": {"required": ["model"]}})"});

  // The limits apply to the number only; the Count form adds the word "infinite" beside it.
  Field count = Limits({"count", Form::Count, "Instances spawned per parent instance, or \"infinite\" while it lives."},
                       0, kSpawnCountMax);
  count.defaultJson = Json(kNode.spawnCount);
  count.unit = "instances";
  count.control = "integer";
  Field interval = AtLeast({"interval", Form::Number, "Frames between two spawns; 0 spawns all at once.", "frames"}, 0);
  interval.defaultJson = Json(kNode.spawnInterval);
  interval.step = 1;
  Field delay =
      AtLeast({"delay", Form::Number, "Frames after the parent's birth before the first spawn.", "frames"}, 0);
  delay.defaultJson = Json(kNode.spawnDelay);
  delay.step = 1;
  Field atDeath{"at_parent_death", Form::Flag,
                "Spawn the count at once when each parent instance dies, where it died (interval and delay do "
                "not count): the splash of a raindrop, the smoke after an explosion."};
  atDeath.defaultJson = "false";
  atDeath.version = Effekseer::VersionOf(Effekseer::kFeatureSpawnAtDeath);
  atDeath.feature = true;
  // This field and the colour flag after it carry the version of the spawn-at-death feature, so
  // using either asks for the same format version as at_parent_death.
  Field parentVelocity =
      FeatureNumber("parent_velocity",
                    "With at_parent_death: the part of the parent's velocity at its death each "
                    "birth takes.",
                    "multiplier", 0, Effekseer::kMaxInheritVelocity, Effekseer::kFeatureSpawnAtDeath);
  Field parentColor{"parent_color", Form::Flag,
                    "With at_parent_death: tint the births by the parent's colour at its death."};
  parentColor.defaultJson = "false";
  parentColor.version = atDeath.version;
  parentColor.feature = true;
  // The rule asks for an interval above 0 when the count is infinite: an interval of 0 spawns
  // everything at once, which has no end for an endless count.
  all.push_back({"spawn",
                 "spawn",
                 "How many instances a node spawns per parent instance, and when.",
                 {count, interval, delay, atDeath, parentVelocity, parentColor},
                 {},
                 "",
                 R"({"if": {"properties": {"count": {"const": "infinite"}}, "required": ["count"]},
                     "then": {"required": ["interval"], "properties": {"interval": {"type": "number", "exclusiveMinimum": 0}}}})"});

  // One object serves positions, speeds and angles, so its two fields have no unit; the unit
  // stands on the node's field that uses the object.
  Field value{"value", Form::Vector, "The value before the random part.", ""};
  value.defaultJson = "0";
  Field random{"random", Form::Vector, "A random part drawn per axis from -random to +random.", ""};
  random.defaultJson = "0";
  all.push_back({"random value", "a random value", "A value with a random part drawn per instance.", {value, random}});

  Field birth{"birth", Form::Vector, "The scale at birth.", "multiplier"};
  birth.defaultJson = Json(kNode.scaleBirth);
  birth.step = 0.1;
  Field death = birth;
  death.name = "death";
  death.help = "The scale at death (the birth scale when absent).";
  // An empty default means that none is written. The value used when death is absent is the birth
  // scale of the same source, which no constant can state.
  death.defaultJson = "";
  Field base = birth;
  base.name = "value";
  base.help = "The base scale that the curve multiplies.";
  Field curve{"curve", Form::Keys, "Multipliers of the base scale over the life.", ""};
  // The object named here describes one key of the list, not the list. The limits on its length
  // stand on this field.
  curve.object = "scale key";
  curve.version = Effekseer::VersionOf(Effekseer::kFeatureScaleCurve);
  curve.feature = true;
  curve.control = "curve";
  curve.minItems = 1;
  curve.maxItems = kMaxCurveKeys;
  // The same field is put into each object with a curve or gradient below, so a change of its
  // wording or default reaches all of them.
  Field smoothScale{"smooth", Form::Flag, "Ease between the keys with a smoothstep instead of a straight line."};
  smoothScale.defaultJson = "false";
  // The list after the fields names the keys of the second form. Where one of them is present,
  // birth and death are refused, so {"value": 2, "curve": [...]} is valid and {"birth": 2,
  // "curve": [...]} is not.
  all.push_back({"scale",
                 "scale",
                 "A scale from birth to death, or a base value and a curve over the life.",
                 {birth, death, base, curve, smoothScale},
                 {"value", "curve", "smooth"},
                 "curve form"});

  Field colorBirth{"birth", Form::Colour, "The colour at birth.", "0-255"};
  colorBirth.defaultJson = Json(kNode.colorBirth);
  // Copied with form and unit, then without a default for the same reason as the scale's death:
  // the birth colour stands in.
  Field colorDeath = colorBirth;
  colorDeath.name = "death";
  colorDeath.help = "The colour at death (the birth colour when absent).";
  colorDeath.defaultJson = "";
  Field gradient{"gradient", Form::Keys, "Colours over the life.", ""};
  gradient.object = "gradient key";
  gradient.version = Effekseer::VersionOf(Effekseer::kFeatureColorGradient);
  gradient.feature = true;
  gradient.control = "gradient";
  gradient.minItems = 1;
  gradient.maxItems = kMaxCurveKeys;
  all.push_back({"color",
                 "color",
                 "A colour from birth to death, or a gradient over the life.",
                 {colorBirth, colorDeath, gradient, smoothScale},
                 {"gradient", "smooth"},
                 "gradient form"});

  // Starts from the scale's curve and keeps its control and key counts. The curve is required here
  // because the alpha object has no other form to fall back on.
  Field alphaCurve = curve;
  alphaCurve.help = "Alpha multipliers (0 to 1) over the life.";
  alphaCurve.object = "alpha key";
  alphaCurve.required = true;
  // Cleared because the node's "alpha" field already carries the feature and its version; the
  // curve inside needs no mark of its own.
  alphaCurve.version = 0;
  alphaCurve.feature = false;
  all.push_back(
      {"alpha", "alpha", "A curve over the life that multiplies the colour's alpha.", {alphaCurve, smoothScale}});

  Field inner = Limits({"inner", Form::Number, "The hole's diameter as a part of the ring's.", "0-1"},
                       Effekseer::kRingInnerRatio.min, Effekseer::kRingInnerRatio.max);
  inner.noun = "a ratio";
  inner.defaultJson = Json(kNode.ringInnerRatio);
  inner.step = 0.01;
  Field segments = Limits({"segments", Form::Integer, "The ring's segments around.", "segments"},
                          Effekseer::kRingSegmentsMin, Effekseer::kRingSegmentsMax);
  segments.defaultJson = Json(kNode.ringSegments);
  all.push_back({"ring", "ring", "A ring's shape.", {inner, segments}});

  Field shape{"shape", Form::Choice, "Where in the shape instances are born."};
  // Matched to kEmissionShapeNames by position, like the render kinds. Some entries have a third
  // part, a short note on how the shape reads its extents.
  shape.choices = Named(Effekseer::kEmissionShapeNames,
                        {{"At the parent's position."},
                         {"In a ball of \"radius\", or on its surface."},
                         {"In a disc of \"radius\" in the x-y plane, or on its edge."},
                         {"In the box from -extents to +extents.", {}, " (half sizes)"},
                         {"In the x-y plane between radius - thickness and radius."},
                         {"On the segment from -extents to +extents.", {}, " (the segment's half)"}});
  shape.required = true;
  Field radius = AtLeast({"radius", Form::Number, "The sphere's, circle's or ring's radius.", "units"}, 0);
  radius.defaultJson = Json(kNode.emission.radius);
  // Lists the shapes that use the field. The words must be spelt as in kEmissionShapeNames, since
  // they are passed on as plain text in the schema's annotations.
  radius.shapes = {"sphere", "circle", "ring"};
  radius.step = 0.1;
  Field surface{"surface", Form::Flag, "Born on the sphere's surface or the circle's edge only."};
  surface.defaultJson = Json(kNode.emission.surface);
  surface.shapes = {"sphere", "circle"};
  // The upper end is the value of another field, which a fixed table cannot hold. Only the 0 is
  // set here, and LimitsText words the rest for the reference.
  Field thickness =
      AtLeast({"thickness", Form::Number, "The ring's width inwards from its radius (0 to the radius).", "units"}, 0);
  thickness.defaultJson = Json(kNode.emission.thickness);
  thickness.shapes = {"ring"};
  thickness.step = 0.1;
  Field extents{"extents", Form::Vector, "The box's half sizes, or the line's half: [x, y, z] or one number.", "units"};
  extents.defaultJson = Json(kNode.emission.extents);
  extents.shapes = {"box", "line"};
  extents.step = 0.1;
  all.push_back(
      {"emission", "emission", "A shape in which instances are born.", {shape, radius, surface, thickness, extents}});

  // VectorSchema looks for a field of this name and refuses a zero vector for it, as a cone needs
  // an axis. Renaming the field would lose that rule without an error.
  Field vector{"vector", Form::Vector, "The cone's axis (not zero).", ""};
  vector.defaultJson = Json(kNode.direction.vector);
  vector.step = 0.1;
  // Written in degrees: 180 is the reader's pi as the file's float holds it.
  static_assert(static_cast<float>(180.0 * (3.14159265358979323846 / 180.0)) == Effekseer::kSpread.max);
  Field spread = Limits({"spread", Form::Number, "The cone's half-angle.", "degrees"}, Effekseer::kSpread.min, 180);
  spread.noun = "an angle";
  spread.radians = true;
  spread.defaultJson = Json(kNode.direction.spread);
  spread.step = 1;
  Field flat{"flat", Form::Flag, "Keep the directions in the x-y plane."};
  flat.defaultJson = Json(kNode.direction.flat);
  Field speed = AtLeast({"speed", Form::Range,
                         "The speed along the direction: a number, or [min, max] drawn per instance.", "units/frame"},
                        0);
  speed.step = 0.01;
  all.push_back({"direction",
                 "direction",
                 "A velocity added at birth along a direction inside a cone.",
                 {vector, spread, flat, speed}});

  // rows is copied from columns below, so both sides of the sheet share one limit and one default.
  Field columns = Limits({"columns", Form::Integer, "The sheet's frames across.", "cells"}, 1, kMaxFlipbookSide);
  columns.defaultJson = Json(kNode.flipbook.columns);
  Field rows = columns;
  rows.name = "rows";
  rows.help = "The sheet's frames down.";
  Field frames =
      AtLeast({"frames", Form::Integer, "How many of the sheet's frames play (1 to columns x rows).", "cells"}, 1);
  frames.hasMax = true;
  // The largest count any sheet could have. The true limit is the sheet's own: 4 columns and 2
  // rows allow 8 frames, which a single number in the table cannot say.
  frames.max = kMaxFlipbookSide * kMaxFlipbookSide;
  // Exclusive, as a rate of 0 would never reach the next frame. At 30, each sheet frame shows for
  // two of the effect's sixty frames a second.
  Field fps =
      AtLeast({"fps", Form::Number, "Sheet frames per second of the effect's 60-frame second.", "fps"}, 0, true);
  fps.step = 1;
  Field overLife{"over_life", Form::Flag, "Play the sheet once over each instance's life (in place of \"fps\")."};
  overLife.defaultJson = "false";
  Field loop{"loop", Form::Flag, "Start the sheet again after its last frame (else hold the last frame)."};
  loop.defaultJson = Json(kNode.flipbook.loop);
  Field randomStart{"random_start", Form::Flag, "Start each instance at a random frame."};
  randomStart.defaultJson = Json(kNode.flipbook.randomStart);
  // The rule makes the two ways of timing exclude each other: with over_life true, fps is refused;
  // with over_life false or absent, fps is required.
  all.push_back({"flipbook",
                 "flipbook",
                 "The node's texture as a sheet of frames, read row by row from the top left.",
                 {columns, rows, frames, fps, overLife, loop, randomStart},
                 {},
                 "",
                 R"({"if": {"properties": {"over_life": {"const": true}}, "required": ["over_life"]},
                     "then": {"not": {"required": ["fps"]}}, "else": {"required": ["fps"]}})"});

  Field lookSize =
      Limits({"size", Form::Range, "A factor of the scale on every axis: a number, or [min, max] drawn per instance.",
              "multiplier"},
             0, Effekseer::kMaxSizeFactor);
  // Set after Limits, which leaves the flag alone. A factor of 0 would draw nothing, so it is
  // refused while any value above it up to the maximum is allowed.
  lookSize.minExclusive = true;
  lookSize.defaultJson = "1";
  lookSize.step = 0.1;
  Field colorA{"color_a", Form::Colour,
               "One end of the colours drawn per instance; the drawn colour multiplies the node's.", "0-255"};
  colorA.defaultJson = "[255, 255, 255, 255]";
  Field colorB = colorA;
  colorB.name = "color_b";
  colorB.help = "The other end (color_a when absent).";
  // No default is given, because an absent color_b takes the value of color_a from the same
  // source.
  colorB.defaultJson = "";
  Field hue =
      Limits({"hue", Form::Number, "The drawn colour turned in hue by up to this, either way.", "degrees"}, 0, 180);
  hue.radians = true;
  hue.explainRange = true;
  hue.defaultJson = "0";
  hue.step = 1;
  all.push_back({"random look",
                 "random look",
                 "What each instance draws at its birth for its look.",
                 {lookSize, colorA, colorB, hue}});

  Field stretchFactor = Limits({"factor", Form::Number,
                                "The length along the flight per unit of speed: a speed of 0.5 units a frame "
                                "(10 pixels) and a factor of 3 give 1.5 units (30 pixels) at x scale 1.",
                                "frames"},
                               0, Effekseer::kMaxStretch);
  stretchFactor.defaultJson = "0";
  stretchFactor.step = 0.1;
  Field stretchMin =
      Limits({"min", Form::Number, "The least length, times the x scale.", "units"}, 0, Effekseer::kMaxStretch);
  stretchMin.defaultJson = "0";
  stretchMin.step = 0.1;
  // Shares the range of min through the copy. That max must not be below min compares two fields,
  // so the table tells it in the help only.
  Field stretchMax = stretchMin;
  stretchMax.name = "max";
  stretchMax.help = "The greatest length, times the x scale (at least min).";
  stretchMax.defaultJson = "1000";
  all.push_back(
      {"stretch", "stretch", "An aligned sprite's length from its speed.", {stretchFactor, stretchMin, stretchMax}});
  // Has no version or feature mark, because the node fields that lead to this curve already carry
  // them.
  Field multipliers{"curve", Form::Keys, "Multipliers of the speed over the life.", ""};
  multipliers.object = "multiplier key";
  multipliers.control = "curve";
  multipliers.minItems = 1;
  multipliers.maxItems = kMaxCurveKeys;
  multipliers.required = true;
  all.push_back({"speed over life",
                 "speed over life",
                 "A curve over the life that multiplies the speed.",
                 {multipliers, smoothScale}});

  // A default-built runtime struct, used only to read its defaults, so the schema shows the
  // numbers that the runtime starts from.
  const Effekseer::Turbulence kTurbulence;
  Field strength = AtLeast({"strength", Form::Number, "The greatest push per axis.", "units/frame2"}, 0);
  strength.defaultJson = Json(kTurbulence.strength);
  strength.step = 0.001;
  // The cell size must be above 0, whereas strength and speed may be 0: a field without a push or
  // one that stands still is still a valid field.
  Field cell =
      AtLeast({"scale", Form::Number, "The size of the field's cells: how far apart pushes differ.", "units"}, 0, true);
  cell.defaultJson = Json(kTurbulence.scale);
  cell.step = 0.1;
  Field change = AtLeast({"speed", Form::Number, "How fast the field changes: its cells a frame.", "cells/frame"}, 0);
  change.defaultJson = Json(kTurbulence.speed);
  change.step = 0.001;
  // The same curve as for the speed, but optional: without it the strength stays the same over the
  // life.
  Field influence = multipliers;
  influence.name = "influence";
  influence.help = "Multipliers of the strength over the life (1 when absent).";
  influence.required = false;
  all.push_back({"turbulence",
                 "turbulence",
                 "A push from a smooth noise field, seeded per play: the same scene gives the same pixels.",
                 {strength, cell, change, influence, smoothScale}});

  // No limits are set, since the sign has a meaning: a negative turn goes clockwise on screen. The
  // same holds for the two accelerations that follow.
  Field turn{"speed", Form::Number, "The turn a frame: positive counter-clockwise on screen.", "degrees/frame"};
  turn.radians = true;
  turn.defaultJson = "0";
  turn.step = 0.1;
  Field radial{"radial", Form::Number, "The acceleration away from the point (negative: towards it).", "units/frame2"};
  radial.defaultJson = "0";
  radial.step = 0.001;
  Field tangential{"tangential", Form::Number, "The acceleration along the turn: positive counter-clockwise on screen.",
                   "units/frame2"};
  tangential.defaultJson = "0";
  tangential.step = 0.001;
  all.push_back({"orbit",
                 "orbit",
                 "A turn and accelerations about the parent's position at the instance's birth, in the x-y plane.",
                 {turn, radial, tangential}});

  Field offset{"offset", Form::Vector, "The point's offset from the effect's position, in the effect's space.",
               "units"};
  offset.defaultJson = "0";
  offset.step = 0.1;
  // Left without limits, because a negative strength is a push away and not an error.
  Field pull{"strength", Form::Number, "The pull's acceleration (negative: a push away).", "units/frame2"};
  pull.defaultJson = "0";
  pull.step = 0.001;
  Field arrival = AtLeast(
      {"radius", Form::Number, "The distance of arrival: inside it the pull weakens with the distance.", "units"}, 0);
  // With a radius of 0 there is no zone in which the pull weakens.
  arrival.defaultJson = "0";
  arrival.step = 0.1;
  Field dieOnArrival{"die_on_arrival", Form::Flag, "An instance that arrives dies there."};
  dieOnArrival.defaultJson = "false";
  all.push_back({"attraction",
                 "attraction",
                 "A pull towards the effect's current position (moved with SetLocation), or a point offset from it.",
                 {offset, pull, arrival, dieOnArrival}});

  const Effekseer::Collision kCollision;
  Field lines{"lines", Form::Keys, "The lines: 1 to 4, each a point and a normal.", ""};
  lines.object = "collision line";
  lines.control = "lines";
  lines.minItems = 1;
  lines.maxItems = Effekseer::kMaxCollisionLines;
  lines.required = true;
  Field lineSpace{"space", Form::Choice, "The space the lines are in."};
  lineSpace.choices =
      Named(Effekseer::kCollisionSpaceNames,
            {{"The world's: the lines stay where they are when the effect moves."},
             {"The effect's: the lines move, turn and scale with it (its +x is to the screen's left)."}});
  // Taken from the first name of the runtime's list, so the text follows a rename there. Being
  // built at run time, it has to be kept.
  lineSpace.defaultJson = Keep("\"" + std::string(Effekseer::kCollisionSpaceNames[0]) + "\"");
  Field hit{"hit", Form::Choice, "What a hit does."};
  hit.choices = Named(Effekseer::kHitResponseNames, {{"The instance bounces off the line."},
                                                     {"The instance stops on the line."},
                                                     {"The instance dies on the line."}});
  hit.defaultJson = Keep("\"" + std::string(Effekseer::kHitResponseNames[0]) + "\"");
  // With a bounce of 0.5, an instance that meets the line at 2 units a frame leaves it at 1; with
  // 0 none of the speed into the line is given back.
  Field bounce = Limits({"bounce", Form::Number, "The share of the speed into the line kept, out of it.", "0-1"}, 0, 1);
  bounce.noun = "a ratio";
  bounce.defaultJson = Json(kCollision.bounce);
  bounce.step = 0.05;
  // Counts what is lost, the reverse of bounce: with 0.25, a speed of 2 along the line becomes
  // 1.5.
  Field friction =
      Limits({"friction", Form::Number, "The share of the speed along the line lost at a hit.", "0-1"}, 0, 1);
  friction.noun = "a ratio";
  friction.defaultJson = Json(kCollision.friction);
  friction.step = 0.05;
  all.push_back({"collision",
                 "collision",
                 "Lines that the instances hit, in the world's space or the effect's.",
                 {lines, lineSpace, hit, bounce, friction}});
  Field point{"point", Form::Vector, "A point of the line.", "units"};
  point.required = true;
  point.step = 0.1;
  Field normal{"normal", Form::Vector, "The line's normal, towards the side the instances fly in (x or y not zero).",
               ""};
  normal.required = true;
  normal.step = 0.1;
  all.push_back({"collision line", "a line", "A line that instances hit: a point and a normal.", {point, normal}});

  // Shared by the four kinds of key below, so a key's place in the life is written and limited in
  // the same way for each curve.
  Field at = Limits({"at", Form::Number, "The key's place in the life: 0 at birth, 1 at death.", "0-1"}, 0, 1);
  at.required = true;
  at.step = 0.01;
  Field keyColor{"color", Form::Colour, "The colour at this key.", "0-255"};
  keyColor.required = true;
  all.push_back({"gradient key", "a key", "A colour at a point of the life.", {at, keyColor}});
  // The scale multiplier has no limits, unlike the alpha multiplier, which is kept from 0 to 1,
  // and the general one, which may not be negative.
  Field keyScale{"value", Form::Number, "The multiplier at this key.", "multiplier"};
  keyScale.required = true;
  keyScale.step = 0.1;
  all.push_back({"scale key", "a key", "A scale multiplier at a point of the life.", {at, keyScale}});
  Field keyAlpha = Limits({"value", Form::Number, "The alpha multiplier at this key.", "0-1"}, 0, 1);
  keyAlpha.required = true;
  keyAlpha.step = 0.01;
  all.push_back({"alpha key", "a key", "An alpha multiplier at a point of the life.", {at, keyAlpha}});
  Field keyMultiplier = AtLeast({"value", Form::Number, "The multiplier at this key.", "multiplier"}, 0);
  keyMultiplier.required = true;
  keyMultiplier.step = 0.1;
  all.push_back({"multiplier key", "a key", "A multiplier at a point of the life.", {at, keyMultiplier}});
  return all;
}

// Fifteen digits keep whole numbers whole: 1000000 prints as such, where the stream's usual six
// digits would give 1e+06. Values such as 0.05 still print in their short form.
std::string Number(double value) {
  std::ostringstream s;
  s.precision(15);
  s << value;
  return s.str();
}

}  // namespace

// Returns null for an unknown name, which makes it the lookup for keys that come from a source.
// The pointer stays valid as long as the object does.
const Field* Object::Find(const std::string& field) const {
  for (const Field& f : fields)
    if (field == f.name) return &f;
  return nullptr;
}

// For names written in the program itself: an unknown one is a programming mistake and throws, so
// the caller need not test the result.
const Field& Object::operator[](const std::string& field) const {
  const Field* f = Find(field);
  if (!f) throw std::logic_error("the source format has no field " + std::string(name) + "." + field);
  return *f;
}

std::vector<std::string> Object::Names() const {
  std::vector<std::string> names;
  // "$schema" is the editors' key, not the effect's: accepted, never suggested.
  for (const Field& f : fields)
    if (f.name[0] != '$') names.push_back(f.name);
  return names;
}

const std::vector<Object>& Objects() {
  // Built once, on the first call, and kept to the program's end, so references and pointers into
  // it stay valid. It should not be asked for from another file's static initialiser, because
  // kNode, from which the defaults come, might not be constructed by then.
  static const std::vector<Object> all = MakeObjects();
  return all;
}

// Object names are the ones with spaces, such as "random value", not the schema's form with
// underscores. An unknown name throws, as it can only come from the program.
const Object& Get(const std::string& name) {
  for (const Object& o : Objects())
    if (name == o.name) return o;
  throw std::logic_error("the source format has no object " + name);
}

// The ids must equal the unit strings of the fields letter for letter. A field whose unit is not
// in this list gets no unit in the schema, its description or the reference.
const std::vector<Unit>& Units() {
  static const std::vector<Unit> units = [] {
    // A distance (the runtime's quantities that magnification scales) is shown in
    // pixels too: "units" as "px", "units/frame" as "px/frame".
    auto unit = [](std::string id, std::string label) {
      std::string pixels;
      // The unit has to belong to a distance among the runtime's quantities and begin with
      // "units". What follows those five letters is kept, so "units/frame2" gives "px/frame2". For
      // other units the pixel label stays empty.
      for (const Effekseer::QuantityInfo& q : Effekseer::kQuantities)
        if (q.distance && id == q.unit && id.compare(0, 5, "units") == 0) pixels = "px" + id.substr(5);
      // Turns the plain 2 at the end into a raised one: "px/frame2" becomes "px/frame²". The new
      // sign takes more than one byte, which is why a piece of the string is replaced and not a
      // single char.
      if (!pixels.empty() && pixels.back() == '2') pixels.replace(pixels.size() - 1, 1, "²");
      return Unit{id, label, pixels};
    };
    return std::vector<Unit>{
        unit("frames", "frames"),
        unit("units", "units (" + Number(kPixelsPerUnit) + " px)"),
        unit("units/frame", "units/frame"),
        unit("units/frame2", "units/frame²"),
        unit("degrees", "°"),
        unit("degrees/frame", "°/frame"),
        unit("0-255", "0–255"),
        unit("0-1", "0–1"),
        unit("multiplier", "×"),
        unit("instances", "instances"),
        unit("segments", "segments"),
        unit("cells", "frames of the sheet"),
        unit("fps", "sheet frames/s"),
        unit("cells/frame", "cells/frame"),
    };
  }();
  return units;
}

// An empty id gives null at once, so callers can pass a field's unit without looking whether it
// has one.
const Unit* FindUnit(const std::string& id) {
  for (const Unit& u : Units())
    if (!id.empty() && id == u.id) return &u;
  return nullptr;
}

std::vector<std::string> ChoiceNames(const Field& field) {
  std::vector<std::string> names;
  for (const Choice& c : field.choices) names.push_back(c.name);
  return names;
}

// Finds the proper name for a word a writer might use instead: "Plus" as a blend leads to the
// choice that adds light. The choices' own names are not compared here, and an empty result means
// that no alias fits.
std::string AliasOf(const Field& field, const std::string& word) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const Choice& c : field.choices)
    for (const char* alias : c.aliases)
      if (lower(word) == alias) return c.name;
  return "";
}

// Writes the limits as they fit into a sentence: "from 0 to 180" for the hue, "> 0" for a life,
// ">= 0" for a strip width. A field without limits gives an empty text, which callers test before
// adding words around it.
std::string RangeText(const Field& f) {
  if (f.hasMin && f.hasMax)
    return "from " + Number(f.min) + (f.maxExclusive ? " up to but not including " : " to ") + Number(f.max);
  if (f.hasMin) return std::string(f.minExclusive ? "> " : ">= ") + Number(f.min);
  if (f.hasMax) return std::string(f.maxExclusive ? "< " : "<= ") + Number(f.max);
  return "";
}

// The field must have at least one kind. For the flipbook this gives: only a "sprite" node plays a
// flipbook. A verb without a bar serves both numbers, since a failed find returns npos and npos +
// 1 wraps to 0, so either call of substr returns the whole text.
std::string KindsText(const Field& f) {
  std::string verbs = f.kindsVerb;
  std::size_t bar = verbs.find('|');
  std::vector<std::string> kinds(f.kinds.begin(), f.kinds.end());
  if (kinds.size() == 1) return "only a \"" + kinds[0] + "\" node " + verbs.substr(0, bar);
  return "only " + tools::QuotedList(kinds) + " nodes " + verbs.substr(bar + 1);
}

// --- The JSON Schema ------------------------------------------------------------

namespace {

// References, definitions and keyOrder must spell an object's name alike, so each of them goes
// through here: "random value" becomes "random_value".
std::string DefName(const std::string& object) {
  std::string name = object;
  for (char& c : name)
    if (c == ' ') c = '_';
  return name;
}

ordered_json Ref(const std::string& object) { return {{"$ref", "#/$defs/" + DefName(object)}}; }

// In this draft of JSON Schema an exclusive limit is a keyword with its own number, not a flag
// beside the inclusive one, so exactly one of the two keys is written for each end.
void PutLimits(ordered_json& s, const Field& f) {
  if (f.hasMin) s[f.minExclusive ? "exclusiveMinimum" : "minimum"] = f.min;
  if (f.hasMax) s[f.maxExclusive ? "exclusiveMaximum" : "maximum"] = f.max;
}

ordered_json NumberSchema(const Field& f, bool limits = true) {
  ordered_json s = {{"type", "number"}};
  if (limits) PutLimits(s, f);
  return s;
}

// Accepts one number for all axes or exactly three. Limits on a vector field are not put on the
// axes; they appear in the field's description.
ordered_json VectorSchema(const Field& f) {
  ordered_json number = {{"type", "number"}};
  ordered_json s = {{"anyOf", {number, {{"type", "array"}, {"items", number}, {"minItems", 3}, {"maxItems", 3}}}}};
  // Both ways of writing a zero vector are excluded, the single 0 and [0, 0, 0].
  if (std::string(f.name) == "vector") s["not"] = {{"enum", {0, {0, 0, 0}}}};
  return s;
}

// Three to four whole numbers, as alpha may be left out.
ordered_json ColourSchema() {
  ordered_json channel = {{"type", "integer"}, {"minimum", 0}, {"maximum", kChannelMax}};
  return {{"type", "array"}, {"items", channel}, {"minItems", 3}, {"maxItems", 4}};
}

// Used when a field names no control of its own. The switch has no default case, so a compiler can
// point to a form that was added without one here. Objects and node lists give an empty text, and
// then no control is written.
const char* DefaultControl(const Field& f) {
  switch (f.form) {
    case Form::Text: return "text";
    case Form::Flag: return "flag";
    case Form::Choice: return "choice";
    case Form::Integer: return "integer";
    case Form::Number: return "number";
    case Form::Path: return "text";
    case Form::Range: return "range";
    case Form::Vector:
    case Form::RandomVector: return "vector3";
    case Form::Colour: return "color";
    case Form::Count: return "integer";
    case Form::Version: return "integer";
    case Form::Keys: return "keys";
    case Form::Object:
    case Form::Nodes: return "";
  }
  return "";
}

// The feature bodies' versions: one, or the list of them.
ordered_json FeatureVersionsSchema() {
  ordered_json versions = ordered_json::array();
  // Drops a version only when it equals the one just before it, so rows of the same version must
  // stand together in kFeatureInfo: A, A, B gives A, B.
  for (const Effekseer::FeatureInfo& f : Effekseer::kFeatureInfo)
    if (versions.empty() || versions.back() != f.version) versions.push_back(f.version);
  if (versions.size() == 1) return {{"const", versions[0]}};
  return {{"enum", versions}};
}

// Gives the part of a field's schema that checks its value; titles, defaults and annotations are
// added by Annotated. Where a form can be written in several ways, the ways become the branches of
// an anyOf.
ordered_json FieldSchema(const Field& f) {
  ordered_json s;
  switch (f.form) {
    case Form::Text: s = {{"type", "string"}}; break;
    case Form::Flag: s = {{"type", "boolean"}}; break;
    case Form::Choice: {
      s = {{"type", "string"}, {"enum", ordered_json::array()}};
      for (const Choice& c : f.choices) s["enum"].push_back(c.name);
      break;
    }
    case Form::Integer:
      s = {{"type", "integer"}};
      PutLimits(s, f);
      break;
    case Form::Number: s = NumberSchema(f); break;
    case Form::Path: s = {{"type", "string"}, {"minLength", 1}, {"maxLength", kMaxPathBytes}}; break;
    case Form::Range: {
      ordered_json one = NumberSchema(f);
      // The second of [min, max] is checked against the first by the compiler.
      ordered_json low = NumberSchema(f);
      ordered_json high = NumberSchema(f);
      // The two length limits are needed beside prefixItems, which by itself would also accept a
      // shorter or a longer array.
      s = {{"anyOf", {one, {{"type", "array"}, {"prefixItems", {low, high}}, {"minItems", 2}, {"maxItems", 2}}}}};
      if (f.infinite) s["anyOf"].push_back({{"const", "infinite"}});
      break;
    }
    case Form::Vector:
      s = VectorSchema(f);
      // Only a field that names an object gets the second branch, so the plain vectors inside
      // "scale" or "emission" stay plain.
      if (f.object[0]) s = {{"anyOf", {s, Ref(f.object)}}};
      break;
    // The object is not optional for this form: a field of it must name one, or the reference
    // would be broken.
    case Form::RandomVector: s = {{"anyOf", {VectorSchema(f), Ref(f.object)}}}; break;
    case Form::Colour:
      s = ColourSchema();
      if (f.object[0]) s = {{"anyOf", {s, Ref(f.object)}}};
      break;
    case Form::Count: {
      ordered_json integer = {{"type", "integer"}};
      PutLimits(integer, f);
      s = {{"anyOf", {integer, {{"const", "infinite"}}}}};
      break;
    }
    case Form::Version:
      // Two separate sets: the plain versions are a continuous range, the feature versions a list
      // of single numbers, and what lies between them is refused.
      s = {{"anyOf", {{{"type", "integer"}, {"minimum", 0}, {"maximum", kPlainVersionMax}}, FeatureVersionsSchema()}}};
      break;
    case Form::Object: s = Ref(f.object); break;
    case Form::Keys:
      s = {{"type", "array"}, {"items", Ref(f.object)}, {"minItems", f.minItems}, {"maxItems", f.maxItems}};
      break;
    case Form::Nodes:
      // The nodes are given by reference, so a node can hold nodes to any depth while the schema
      // itself stays finite.
      s = {{"type", "array"}, {"items", Ref(f.object)}};
      if (f.minItems) s["minItems"] = f.minItems;
      break;
  }
  return s;
}

}  // namespace

namespace {

// Makes a heading of a name or a phrase: "align_to_velocity" becomes "Align to velocity". Text
// that starts with a sign, such as ">= 0", passes unchanged.
std::string Title(const std::string& name) {
  std::string title = name;
  for (char& c : title)
    if (c == '_') c = ' ';
  if (!title.empty()) title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
  return title;
}

std::string Description(const Field& f) {
  std::string text = f.help;
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  // Each field must have help text, because the last character is read without asking whether
  // there is one.
  if (text.back() != '.') text += '.';
  if (const Unit* unit = FindUnit(f.unit)) {
    text += std::string(" Unit: ") + unit->label;
    if (f.radians) text += " (stored as radians)";
    text += '.';
  }
  std::string range = RangeText(f);
  // For a field that takes a pair the limits are left out of the sentence; its schema body still
  // holds them for each number.
  if (!range.empty() && f.form != Form::Range) text += " " + Title(range) + ".";
  if (!f.kinds.empty()) {
    std::vector<std::string> kinds(f.kinds.begin(), f.kinds.end());
    text += " Used by " + tools::QuotedList(kinds) + " nodes.";
  }
  if (f.version) text += " Needs format version " + std::to_string(f.version) + ".";
  return text;
}

// Puts the readable keys first and merges the checking part in after them; ordered_json writes
// keys in the order they were added, so the output does not shuffle. In this draft a $ref may have
// other keywords beside it, which lets a field that is only a reference keep its own title and
// description.
ordered_json Annotated(const Field& f) {
  ordered_json s = {{"title", Title(f.name)}, {"description", Description(f)}};
  ordered_json body = FieldSchema(f);
  for (auto it = body.begin(); it != body.end(); ++it) s[it.key()] = it.value();
  // The text must be valid JSON, since parse throws otherwise. An empty one means that the field
  // has no default to show.
  if (f.defaultJson[0]) s["default"] = ordered_json::parse(f.defaultJson);
  ordered_json x = ordered_json::object();
  std::string control = f.control[0] ? f.control : DefaultControl(f);
  if (!control.empty()) x["control"] = control;
  if (const Unit* unit = FindUnit(f.unit)) {
    x["unit"] = unit->id;
    x["unitLabel"] = unit->label;
    if (!unit->pixels.empty()) x["pixelUnit"] = unit->pixels;
  }
  // A step that is not above 0 counts as not set and is left out.
  if (f.step > 0) x["step"] = f.step;
  if (f.radians) x["radians"] = true;
  if (!f.kinds.empty()) x["kinds"] = f.kinds;
  if (f.version) x["version"] = f.version;
  if (f.form == Form::Choice) {
    ordered_json help = ordered_json::object();
    for (const Choice& c : f.choices) help[c.name] = c.help;
    x["choices"] = help;
  }
  if (!f.shapes.empty()) x["shapes"] = f.shapes;
  // Editor hints sit under one key of their own, apart from the keywords that a validator acts on.
  if (!x.empty()) s["x-lumenfall"] = x;
  return s;
}

ordered_json ObjectSchema(const Object& o) {
  ordered_json s = {{"title", Title(o.name)}, {"description", o.help}, {"type", "object"}};
  ordered_json properties = ordered_json::object();
  ordered_json required = ordered_json::array();
  for (const Field& f : o.fields) {
    properties[f.name] = Annotated(f);
    if (f.required) required.push_back(f.name);
  }
  s["properties"] = properties;
  // Turns a misspelt key into an error in the editor. A new field therefore has to be added to the
  // table before a source may use it.
  s["additionalProperties"] = false;
  if (!required.empty()) s["required"] = required;
  // A birth-to-death form and the form that replaces it, never both.
  if (!o.replacing.empty()) {
    ordered_json any = ordered_json::array();
    for (const char* key : o.replacing) any.push_back({{"required", {key}}});
    ordered_json dependent = ordered_json::object();
    // Reads as: if this key is present, none of the replacing keys may be. The two key names are
    // fixed here, so an object with a replacing list must call its first form's fields "birth" and
    // "death".
    for (const char* key : {"birth", "death"}) dependent[key] = {{"not", {{"anyOf", any}}}};
    s["dependentSchemas"] = dependent;
  }
  if (o.rules[0]) {
    // The rules are merged at the object's top level, so a key that already stands there would be
    // overwritten. The rules in the table use "if", "then" and "else", which do not clash with the
    // keys above.
    ordered_json rules = ordered_json::parse(o.rules);
    for (auto it = rules.begin(); it != rules.end(); ++it) s[it.key()] = it.value();
  }
  return s;
}

}  // namespace

std::string SchemaText() {
  const Object& effect = Objects().front();
  ordered_json root = {{"$schema", "https://json-schema.org/draft/2020-12/schema"}, {"$id", "effect.schema.json"}};
  // The first object is written straight into the root and not under $defs, so that the schema
  // checks a whole source file. Its title is then replaced by one that names the format.
  ordered_json body = ObjectSchema(effect);
  body["title"] = "Lumenfall effect source";
  for (auto it = body.begin(); it != body.end(); ++it) root[it.key()] = it.value();
  ordered_json defs = ordered_json::object();
  // Starts at 1, as the top level is already in the root. No field refers to that object, so it
  // needs no definition.
  for (std::size_t i = 1; i < Objects().size(); ++i) defs[DefName(Objects()[i].name)] = ObjectSchema(Objects()[i]);
  root["$defs"] = defs;
  // Gives the table's field order as arrays, because a reader of JSON need not keep the order of
  // an object's keys. The top level is included here.
  ordered_json keyOrder = ordered_json::object();
  for (const Object& o : Objects()) {
    ordered_json names = ordered_json::array();
    for (const Field& f : o.fields) names.push_back(f.name);
    keyOrder[DefName(o.name)] = names;
  }
  root["x-lumenfall"] = {{"pixelsPerUnit", kPixelsPerUnit},
                         {"nodeKinds", ChoiceNames(Get("node")["render"])},
                         {"keyOrder", keyOrder},
                         {"formatVersion", Effekseer::kEffectVersionMax}};
  return root.dump(2) + "\n";
}

namespace {

// Says in words for the reference what FieldSchema says in schema terms, so a change to one form
// belongs in both.
std::string FormText(const Field& f) {
  switch (f.form) {
    case Form::Text: return "string";
    case Form::Flag: return "bool";
    case Form::Choice: {
      std::string list;
      // The opening backtick goes before the first name and the closing one after the loop, so the
      // whole list is a single piece of code in Markdown.
      for (const Choice& c : f.choices) list += (list.empty() ? "`\"" : " \"") + std::string(c.name) + "\"";
      return list + "`";
    }
    case Form::Integer: return "integer";
    case Form::Number: return "number";
    case Form::Path: return "path (at most " + std::to_string(kMaxPathBytes) + " bytes)";
    case Form::Range: return f.infinite ? "number, `[min, max]` or `\"infinite\"`" : "number, or `[min, max]`";
    case Form::Vector:
      return f.object[0] ? "`[x, y, z]` or one number, or " + Title(f.object) + " (below)"
                         : "`[x, y, z]` or one number";
    case Form::RandomVector: return "`[x, y, z]` or one number, or `{\"value\": …, \"random\": …}`";
    case Form::Colour:
      return f.object[0] ? "`[r, g, b]` / `[r, g, b, a]`, or " + Title(f.object) + " (below)"
                         : "`[r, g, b]` / `[r, g, b, a]`";
    case Form::Count: return "integer or `\"infinite\"`";
    case Form::Version: return "integer";
    case Form::Object: return Title(f.object) + " (below)";
    // The lower count is written as a fixed 1, which matches the minimum of the key lists in the
    // table.
    case Form::Keys: return "1 to " + std::to_string(f.maxItems) + " keys: " + Title(f.object) + " (below)";
    case Form::Nodes: return f.minItems ? "non-empty array of nodes" : "array of nodes";
  }
  return "";
}

std::string LimitsText(const Field& f) {
  // Versions and colour channels have limits that are not held in min and max, so they are
  // answered before RangeText is asked.
  if (f.form == Form::Version)
    return "0 to " + std::to_string(kPlainVersionMax) + ", or " + Effekseer::FeatureVersionsText();
  if (f.form == Form::Colour) return "0 to " + std::to_string(kChannelMax);
  std::string text = RangeText(f);
  // Replaces the table's number by the relation that really bounds the field. The match is by
  // field name alone, so a field called "frames" in another object would get this text too.
  if (std::string(f.name) == "frames") text = "1 to columns × rows";
  if (std::string(f.name) == "thickness") text = "0 to `radius`";
  return text;
}

}  // namespace

// Writes one Markdown section with a table for each object, in table order. Text that goes into a
// cell must not hold a bar or a line break, as either would split the row.
std::string ReferenceText() {
  std::string out;
  for (const Object& o : Objects()) {
    out += "#### " + Title(o.name) + "\n\n" + o.help + "\n\n";
    out += "| field | form | unit | limits | default | used by, version | help |\n|---|---|---|---|---|---|---|\n";
    for (const Field& f : o.fields) {
      const Unit* unit = FindUnit(f.unit);
      // Gathers up to three parts joined by semicolons, the node kinds, the shapes and the
      // version; each part adds the separator only when something stands before it.
      std::string where;
      if (!f.kinds.empty()) {
        std::vector<std::string> kinds(f.kinds.begin(), f.kinds.end());
        where = tools::QuotedList(kinds);
      }
      if (!f.shapes.empty()) {
        std::vector<std::string> shapes(f.shapes.begin(), f.shapes.end());
        where += (where.empty() ? "" : "; ") + tools::QuotedList(shapes) + " shapes";
      }
      // Version 0 means that the field has no format version of its own to ask for.
      if (f.version) where += (where.empty() ? "" : "; ") + std::string("version ") + std::to_string(f.version);
      std::string help = f.help;
      if (!help.empty()) help[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(help[0])));
      // A field without a known unit, limits or default leaves its cell empty, but the bars are
      // still written so that the columns stay aligned with the heading.
      out += "| `" + std::string(f.name) + "`" + (f.required ? " (required)" : "") + " | " + FormText(f) + " | " +
             (unit ? std::string(unit->label) + (f.radians ? " (stored as radians)" : "") : "") + " | " +
             LimitsText(f) + " | " + (f.defaultJson[0] ? "`" + std::string(f.defaultJson) + "`" : "") + " | " + where +
             " | " + help + " |\n";
    }
    out += "\n";
  }
  return out;
}

}  // namespace effect_compiler::format
