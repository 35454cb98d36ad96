/*
 * Reads a scene's JSON text into a Scene, and builds a small scene in code to preview a single
 * effect. ReadSceneText turns away what is no text, scans the rest for line numbers, parses it and
 * lets SceneReader fill the Scene. Values travel as Nodes that know their JSON pointer; a refusal
 * is thrown with that pointer and caught at the top, where pointers become lines and field names.
 * Layers, objects and events are read in that order because later parts name earlier ones. The
 * events end up sorted by frame, on which the timeline check and the player rely.
 */
#include "scene.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "json_lines.h"
#include "json_reader.h"
#include "mmfs2_host.h"
#include "suggest.h"
#include "text_util.h"

namespace player {

using tools::DidYouMean;
using tools::Printable;
using tools::QuotedList;

using nlohmann::json;
using tools::FieldName;
using tools::JsonLines;
using tools::JsonProblem;
using tools::SyntaxHint;

// The whole line passes through Printable, because the message can quote text from the scene.
std::string SceneError::Text() const {
  return Printable(tools::LocatedText(file, where.line, column, where.field, message));
}

namespace {

// Thrown inside the reader; turned into a ReadResult at its top.
using Refusal = tools::JsonRefusal;

const char* TypeName(const json& value) { return tools::KindName(value); }

// Being noreturn, it lets a function that returns a value end in a refusal.
[[noreturn]] void Refuse(const std::string& pointer, const std::string& message) { tools::RefuseAt(pointer, message); }

// A value of the document with its pointer (the tools' reading layer), with the
// forms of a scene; a refused value is named by its kind ("found a list").
class Node : public tools::JsonField {
 public:
  Node(const json& value, std::string pointer) : JsonField(value, std::move(pointer), tools::Shown::Kind) {}
  // Left implicit, so that what the base class returns for a child becomes a Node without a cast.
  Node(const JsonField& field) : JsonField(field) {}  // NOLINT: the same value, with the scene's forms

  bool Has(const char* key) const { return value().contains(key); }
  // A missing field has no place of its own, so the refusal points at the object that should hold
  // it. Optional fields are asked for with Has first.
  Node operator[](const char* key) const {
    if (!value().contains(key)) Refuse(pointer(), std::string("the field \"") + key + "\" is missing");
    return At(key);
  }
  Node Item(std::size_t index) const { return JsonField::Item(index); }

  void ExpectObject(const std::vector<std::string>& allowed) const { JsonField::ExpectObject(allowed, "this object"); }
  void ExpectArray() const {
    if (!value().is_array()) Expected("a list");
  }
  // Takes only numbers written as integers: 3 passes, 3.0 is refused. The bounds are inclusive.
  long long Integer(long long low, long long high) const {
    if (!value().is_number_integer()) Expected("an integer");
    // A huge unsigned value is cut to the largest long long, so that the range test refuses it. A
    // plain cast would turn 18446744073709551615 into -1, which some ranges allow.
    long long v = value().is_number_unsigned()
                      ? static_cast<long long>(std::min<std::uint64_t>(value().get<std::uint64_t>(),
                                                                       std::numeric_limits<long long>::max()))
                      : value().get<long long>();
    if (v < low || v > high)
      Refuse(pointer(), "expected an integer from " + std::to_string(low) + " to " + std::to_string(high) + ", found " +
                            std::to_string(v));
    return v;
  }
  // A number the host is handed as a float: one past the float's range would be
  // read as an infinity.
  float Number() const {
    if (!value().is_number()) Expected("a number");
    double d = value().get<double>();
    // Written as a negated range so that a NaN, for which both comparisons are false, would be
    // refused too.
    if (!(d >= -3.4e38 && d <= 3.4e38))
      Refuse(pointer(), "the number does not fit a single-precision float (-3.4e38 to 3.4e38)");
    return static_cast<float>(d);
  }
  std::string Text() const {
    if (!value().is_string()) Expected("a text");
    return value().get<std::string>();
  }
  bool Flag() const {
    if (!value().is_boolean()) Expected("true or false");
    return value().get<bool>();
  }
  // A pair written [x, y]; a single number stands for both when allowSingle.
  std::pair<float, float> NumberPair(bool allowSingle) const {
    if (allowSingle && value().is_number()) return {Number(), Number()};
    if (!value().is_array() || value().size() != 2)
      Expected(std::string(allowSingle ? "a number or " : "") + "a list of two numbers [x, y]");
    // The length is checked before the items are touched; a bad item is then refused at its own
    // pointer, not the list's.
    return {Item(0).Number(), Item(1).Number()};
  }
  std::pair<int, int> IntegerPair(long long low, long long high) const {
    if (!value().is_array() || value().size() != 2) Expected("a list of two integers [x, y]");
    // The casts lose nothing as long as callers give bounds within an int.
    return {static_cast<int>(Item(0).Integer(low, high)), static_cast<int>(Item(1).Integer(low, high))};
  }
};

// Both forms give the same value with red in the high byte: "#FF8000" and [255, 128, 0] are
// 0xFF8000.
std::uint32_t ReadColour(const Node& node) {
  const json& v = node.value();
  if (v.is_string()) {
    std::string text = v.get<std::string>();
    // Length and digits are checked before the conversion, so std::stoul has no reason to throw.
    // The search starts at 1 to pass over the '#'.
    if (text.size() == 7 && text[0] == '#' && text.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos)
      return static_cast<std::uint32_t>(std::stoul(text.substr(1), nullptr, 16));
    Refuse(node.pointer(), "expected a colour written \"#RRGGBB\" or [r, g, b], found \"" + text + "\"");
  }
  if (v.is_array() && v.size() == 3) {
    std::uint32_t colour = 0;
    for (std::size_t i = 0; i < 3; ++i)
      colour = (colour << 8) | static_cast<std::uint32_t>(node.Item(i).Integer(0, 255));
    return colour;
  }
  Refuse(node.pointer(), std::string("expected a colour written \"#RRGGBB\" or [r, g, b], found ") + TypeName(v));
}

// Fills the caller's Scene in place, so after a refusal the Scene holds whatever was read before
// it.
class SceneReader {
 public:
  SceneReader(const json& document, Scene& scene) : root_(document, ""), scene_(scene) {}

  // The order is needed: events are checked against the number of frames, objects look up layers,
  // and events look up both. The timeline can be checked only when the events are complete and
  // sorted.
  void Read() {
    root_.ExpectObject({"comment", "frame", "frames", "frameRate", "layers", "objects", "events"});
    ReadFrame();
    scene_.frames = static_cast<int>(root_["frames"].Integer(1, kMaxFrames));
    if (root_.Has("frameRate")) scene_.frameRate = static_cast<int>(root_["frameRate"].Integer(1, kMaxFrameRate));
    ReadLayers();
    ReadObjects();
    ReadEvents();
    CheckTimeline();
  }

 private:
  void ReadFrame() {
    Node frame = root_["frame"];
    frame.ExpectObject({"comment", "width", "height", "background"});
    scene_.width = FrameSide(frame["width"]);
    scene_.height = FrameSide(frame["height"]);
    CheckFrameArea(frame, scene_.width, scene_.height);
    if (frame.Has("background")) scene_.background = ReadColour(frame["background"]);
  }

  // A frame's width or height; past the largest the player's window and surfaces
  // hold, the message says that limit.
  static int FrameSide(const Node& node) {
    const json& v = node.value();
    // An unsigned value is compared as unsigned, so that one past the long long range gets this
    // message too. Zero and negative values fall through to the ordinary range check below.
    bool over = v.is_number_unsigned() ? v.get<std::uint64_t>() > static_cast<std::uint64_t>(kMaxFrameSide)
                                       : v.is_number_integer() && v.get<long long>() > kMaxFrameSide;
    if (over)
      Refuse(node.pointer(), "expected an integer from 1 to " + std::to_string(kMaxFrameSide) + ", found " + v.dump() +
                                 ": the player plays frames of at most " + std::to_string(kMaxFrameSide) + " x " +
                                 std::to_string(kMaxFrameSide) + " pixels");
    return static_cast<int>(node.Integer(1, kMaxFrameSide));
  }

  // Both sides can be allowed while their product is not: 8192 x 8192 is twice the 8192 x 4096
  // that the message names. The product is taken in 64 bits, so it cannot overflow before the
  // comparison.
  static void CheckFrameArea(const Node& node, int width, int height) {
    long long area = static_cast<long long>(width) * height;
    if (area > kMaxFrameArea)
      Refuse(node.pointer(), "a frame of " + std::to_string(width) + " x " + std::to_string(height) + " is " +
                                 std::to_string(area) + " pixels, more than the player plays: at most " +
                                 std::to_string(kMaxFrameArea) + " (8192 x 4096, 4096 x 8192 or 5792 x 5792)");
  }

  void ReadLayers() {
    // A scene that says nothing of layers gets one unnamed layer with coefficient 1, so that index
    // 0 is valid for objects and events.
    if (!root_.Has("layers")) {
      scene_.layers.push_back(Layer{"", 1.0f, 1.0f});
      return;
    }
    Node layers = root_["layers"];
    layers.ExpectArray();
    if (layers.size() == 0) Refuse(layers.pointer(), "a frame has at least one layer");
    for (std::size_t i = 0; i < layers.size(); ++i) {
      Node node = layers.Item(i);
      node.ExpectObject({"comment", "name", "coefficient"});
      Layer layer;
      if (node.Has("name")) {
        // Names must differ because objects and events look layers up by them; unnamed layers may
        // repeat. The layer joins the list after the check, so it is not compared with itself.
        layer.name = node["name"].Text();
        for (const Layer& other : scene_.layers)
          if (!layer.name.empty() && other.name == layer.name)
            Refuse(node["name"].pointer(), "a second layer named \"" + layer.name + "\"");
      }
      if (node.Has("coefficient")) {
        auto [x, y] = node["coefficient"].NumberPair(true);
        layer.coefficientX = x;
        layer.coefficientY = y;
      }
      scene_.layers.push_back(layer);
    }
  }

  // A layer by name or by 0-based index.
  int LayerOf(const Node& node) const {
    // A text is looked up as a name even when it is made of digits: "0" is a name, 0 an index.
    if (node.value().is_string()) {
      std::string name = node.Text();
      std::vector<std::string> names;
      for (std::size_t i = 0; i < scene_.layers.size(); ++i) {
        if (scene_.layers[i].name == name) return static_cast<int>(i);
        if (!scene_.layers[i].name.empty()) names.push_back(scene_.layers[i].name);
      }
      std::string none;
      if (names.empty())
        none = root_.Has("layers") ? ": the scene's layers have no names: give a layer by its index, 0 to " +
                                         std::to_string(scene_.layers.size() - 1) + ", or name it in \"layers\""
                                   : ": the scene has no \"layers\", so its one layer is layer 0: give \"layer\": 0, "
                                     "or name the layers in \"layers\"";
      Refuse(node.pointer(), "no layer is named \"" + name + "\"" + DidYouMean(name, names) +
                                 (names.empty() ? none : " (layers: " + QuotedList(names) + ")"));
    }
    // The list holds at least one layer by now, so the range is never empty.
    return static_cast<int>(node.Integer(0, static_cast<long long>(scene_.layers.size()) - 1));
  }

  void ReadObjects() {
    Node objects = root_["objects"];
    objects.ExpectArray();
    if (objects.size() == 0) Refuse(objects.pointer(), "a scene needs at least one object to play effects on");
    for (std::size_t i = 0; i < objects.size(); ++i) {
      Node node = objects.Item(i);
      node.ExpectObject({"comment", "name", "layer", "maxSprites", "ink", "inkParameter", "blit"});
      SceneObject object;
      // The name is the one field an object must have; for the others SceneObject's defaults
      // stand. It must be unique, as events refer to objects by it.
      object.name = node["name"].Text();
      if (object.name.empty()) Refuse(node["name"].pointer(), "an object's name cannot be empty");
      for (const SceneObject& other : scene_.objects)
        if (other.name == object.name) Refuse(node["name"].pointer(), "a second object named \"" + object.name + "\"");
      if (node.Has("layer")) object.layer = LayerOf(node["layer"]);
      if (node.Has("maxSprites"))
        object.maxSprites = static_cast<std::int32_t>(node["maxSprites"].Integer(1, kMaxSprites));
      if (node.Has("ink")) object.inkOperation = InkOf(node["ink"]);
      if (node.Has("inkParameter"))
        object.inkParameter = static_cast<std::uint32_t>(node["inkParameter"].Integer(0, 0xFFFFFFFFll));
      if (node.Has("blit")) object.blit = node["blit"].Flag();
      scene_.objects.push_back(object);
    }
  }

  // An ink operation by the surface layer's name for it, or by its code.
  static std::uint16_t InkOf(const Node& node) {
    static const std::pair<const char*, int> kInks[] = {
        {"copy", kMmfs2InkCopy},         {"semiTransparent", kMmfs2InkSemiTransparent},
        {"additive", kMmfs2InkAdditive}, {"subtractive", kMmfs2InkSubtractive},
        {"multiply", kMmfs2InkMultiply}, {"invert", kMmfs2InkInvert},
    };
    // A code is taken as it is, without comparing it with the named inks, so one that has no name
    // here can still be given.
    if (!node.value().is_string()) return static_cast<std::uint16_t>(node.Integer(0, 0xFFFF));
    std::string name = node.Text();
    std::vector<std::string> names;
    for (const auto& [known, code] : kInks) {
      if (name == known) return static_cast<std::uint16_t>(code);
      names.push_back(known);
    }
    Refuse(node.pointer(), "no ink is named \"" + name + "\"" + DidYouMean(name, names) +
                               " (inks: " + QuotedList(names) + ", or a code from 0 to 65535)");
  }

  // Returns the object's position in the scene, which the player later uses as the index of its
  // host ids. The names passed on the way are kept for the refusal.
  int ObjectOf(const Node& node) const {
    std::string name = node.Text();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < scene_.objects.size(); ++i) {
      if (scene_.objects[i].name == name) return static_cast<int>(i);
      names.push_back(scene_.objects[i].name);
    }
    Refuse(node.pointer(),
           "no object is named \"" + name + "\"" + DidYouMean(name, names) + " (objects: " + QuotedList(names) + ")");
  }

  // For now the field holds the JSON pointer and the line is 0. CheckTimeline still refuses by
  // that pointer; LocateAll puts in the line and the readable name afterwards.
  Location Where(const Node& node) const { return Location{0, node.pointer()}; }

  Param ReadParam(const Node& node) const {
    Param param;
    param.where = Where(node);
    const json& v = node.value();
    // The spelling decides the kind: 3 is an integer, 3.0 a float.
    if (v.is_number_integer()) {
      param.kind = Param::Kind::Integer;
      // The range joins signed and unsigned 32 bits, -2147483648 to 4294967295, so that a value
      // such as 0xFF000000 can be given as a positive number.
      param.integer = node.Integer(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::uint32_t>::max());
    } else if (v.is_number_float()) {
      param.kind = Param::Kind::Float;
      param.real = node.Number();
    } else if (v.is_string()) {
      param.text = v.get<std::string>();
      // A "$" alone stays a text; with at least one character after it, it names a variable.
      param.kind = param.text.size() > 1 && param.text[0] == '$' ? Param::Kind::Variable : Param::Kind::Text;
    } else {
      Refuse(node.pointer(), std::string("a parameter is an integer, a number with a fraction, a text or "
                                         "a \"$variable\"; found ") +
                                 TypeName(v));
    }
    return param;
  }

  // The key that tells what an event does. A kind added here needs its own branch in ReadEvents,
  // or it falls into the last one, which expects true as the value.
  static const std::vector<std::string>& Kinds() {
    static const std::vector<std::string> kinds = {"action",    "expression", "move",           "scroll",    "layer",
                                                   "frameSize", "destroy",    "nextGeneration", "deviceLoss"};
    return kinds;
  }

  void ReadEvents() {
    if (!root_.Has("events")) return;
    Node events = root_["events"];
    events.ExpectArray();
    for (std::size_t i = 0; i < events.size(); ++i) {
      Node node = events.Item(i);
      if (!node.value().is_object())
        Refuse(node.pointer(), std::string("an event is an object, found ") + TypeName(node.value()));
      std::vector<std::string> kinds;
      // All the kinds present are gathered, not just the first, so that the refusal can list them.
      for (const std::string& kind : Kinds())
        if (node.Has(kind.c_str())) kinds.push_back(kind);
      if (kinds.empty()) {
        // An event without a kind probably has it misspelt. The first key that belongs to no form
        // of event is named with a suggestion, as "acton" for "action"; if there is none, the
        // general message below follows.
        static const std::vector<std::string> kOthers = {"comment",     "frame", "object", "params", "store",
                                                         "coefficient", "line",  "circle", "speed",  "frames"};
        for (auto it = node.value().begin(); it != node.value().end(); ++it)
          if (std::find(kOthers.begin(), kOthers.end(), it.key()) == kOthers.end())
            Refuse(JsonLines::Child(node.pointer(), it.key()),
                   "unknown field \"" + it.key() + "\"" + DidYouMean(it.key(), Kinds()) +
                       " (an event says what happens with one of " + QuotedList(Kinds()) + ")");
      }
      if (kinds.size() != 1)
        Refuse(node.pointer(), kinds.empty() ? "an event says what happens with one of " + QuotedList(Kinds())
                                             : "an event does one thing, this one has " + QuotedList(kinds));
      Event event;
      // The position in the file. It survives the sort, so messages can still name the event by
      // it.
      event.index = static_cast<int>(i);
      event.where = Where(node);
      // The upper bound is the last frame, so an accepted event always falls within the play.
      event.frame = static_cast<int>(node["frame"].Integer(0, scene_.frames - 1));
      const std::string& kind = kinds[0];
      if (kind == "action") {
        node.ExpectObject({"comment", "frame", "action", "object", "params"});
        event.kind = Event::Kind::Action;
        event.object = ObjectOf(node["object"]);
        event.name = node["action"].Text();
        event.nameWhere = Where(node["action"]);
        // Without parameters, a complaint about them points at the event itself.
        event.paramsWhere = event.where;
        if (node.Has("params")) {
          Node params = node["params"];
          params.ExpectArray();
          event.paramsWhere = Where(params);
          for (std::size_t p = 0; p < params.size(); ++p) event.params.push_back(ReadParam(params.Item(p)));
        }
      } else if (kind == "expression") {
        node.ExpectObject({"comment", "frame", "expression", "object", "store"});
        event.kind = Event::Kind::Expression;
        event.object = ObjectOf(node["object"]);
        event.name = node["expression"].Text();
        event.nameWhere = Where(node["expression"]);
        event.variable = node["store"].Text();
        // The same rule as for a parameter that reads a variable; a shorter name could be stored
        // but never read back.
        if (event.variable.size() < 2 || event.variable[0] != '$')
          Refuse(node["store"].pointer(), "a variable's name starts with \"$\", as in \"$handle\"");
      } else if (kind == "move") {
        // A move has added its own events, one a frame, so the single push at the end of the loop
        // is skipped.
        ReadMove(node, event);
        continue;
      } else if (kind == "scroll") {
        node.ExpectObject({"comment", "frame", "scroll"});
        event.kind = Event::Kind::Scroll;
        auto [x, y] = node["scroll"].IntegerPair(-1000000, 1000000);
        event.x = x;
        event.y = y;
      } else if (kind == "layer") {
        node.ExpectObject({"comment", "frame", "layer", "coefficient"});
        event.kind = Event::Kind::LayerCoefficient;
        event.layer = LayerOf(node["layer"]);
        auto [x, y] = node["coefficient"].NumberPair(true);
        event.coefficientX = x;
        event.coefficientY = y;
      } else if (kind == "frameSize") {
        node.ExpectObject({"comment", "frame", "frameSize"});
        event.kind = Event::Kind::FrameSize;
        Node size = node["frameSize"];
        // Checked here and not by IntegerPair, so that a side that is too large gets FrameSide's
        // message with the player's limit.
        if (!size.value().is_array() || size.size() != 2)
          Refuse(size.pointer(),
                 std::string("expected a list of two integers [width, height], found ") + TypeName(size.value()));
        event.x = FrameSide(size.Item(0));
        event.y = FrameSide(size.Item(1));
        CheckFrameArea(size, event.x, event.y);
      } else if (kind == "destroy") {
        node.ExpectObject({"comment", "frame", "destroy"});
        event.kind = Event::Kind::Destroy;
        event.object = ObjectOf(node["destroy"]);
      } else {
        node.ExpectObject({"comment", "frame", kind});
        // These two kinds carry nothing but true. A false would describe an event that does not
        // happen, so it is refused instead of passed over.
        if (!node[kind.c_str()].Flag())
          Refuse(node[kind.c_str()].pointer(), "write \"" + kind + "\": true, or leave the event out");
        event.kind = kind == "deviceLoss" ? Event::Kind::DeviceLoss : Event::Kind::NextGeneration;
      }
      scene_.events.push_back(std::move(event));
    }
    // A move adds steps for later frames before the events written after it are read, so the list
    // is not in order yet. The sort must be stable: within a frame the file's order holds, and an
    // event may store a variable that the next one reads.
    std::stable_sort(scene_.events.begin(), scene_.events.end(),
                     [](const Event& a, const Event& b) { return a.frame < b.frame; });
  }

  // A move: the effect's position carried along a path at a speed, as the
  // SetLocation of a game's event each frame. From the event's frame on, one
  // SetLocation a frame, the first at the path's start: along a line until its end
  // (or for "frames" frames, stopping at the end), round a circle for "frames"
  // frames (or to the scene's end). Positions are whole pixels, as SetLocation's.
  void ReadMove(const Node& node, Event base) {
    // The base event arrives with its index, frame and place set, and the steps are copies of it;
    // a problem in a step therefore leads back to the move in the file.
    node.ExpectObject({"comment", "frame", "object", "move", "line", "circle", "speed", "frames"});
    base.kind = Event::Kind::Action;
    base.object = ObjectOf(node["object"]);
    base.name = "SetLocation";
    base.nameWhere = base.paramsWhere = Where(node["move"]);
    // Kept as a parameter and not resolved: a variable is read when a step runs, so a later store
    // changes the handle of the steps after it.
    const Param handle = ReadParam(node["move"]);
    const bool line = node.Has("line"), circle = node.Has("circle");
    // The flags are equal when both paths are given or neither is; either of them then tells
    // which.
    if (line == circle)
      Refuse(node.pointer(), line ? "a move follows one path: \"line\" or \"circle\", not both"
                                  : "a move follows a path: \"line\": [[x, y], [x, y]] or \"circle\": "
                                    "{\"center\": [x, y], \"radius\": r}");
    const float speed = node["speed"].Number();
    // Besides making no sense as a move, a speed of 0 would be a divisor further down.
    if (!(speed > 0.0f && speed <= kMaxMoveSpeed))
      Refuse(node["speed"].pointer(),
             "expected pixels a frame, more than 0 and at most " + std::to_string(static_cast<int>(kMaxMoveSpeed)));
    // A move never runs past the scene: from frame 50 of 60 at most 10 frames are left, even if
    // "frames" asks for more.
    int frames = scene_.frames - base.frame;
    if (node.Has("frames")) frames = std::min(frames, static_cast<int>(node["frames"].Integer(1, kMaxFrames)));

    // position(k): where the effect is k frames after the event's frame.
    std::function<std::pair<double, double>(int)> position;
    // The offset of the last step, counted from 0: ten frames give offsets 0 to 9.
    int last = frames - 1;
    if (line) {
      Node ends = node["line"];
      if (!ends.value().is_array() || ends.size() != 2) ends.Expected("a list of two points [[x, y], [x, y]]");
      const std::pair<float, float> from = ends.Item(0).NumberPair(false), to = ends.Item(1).NumberPair(false);
      const double x0 = from.first, y0 = from.second, x1 = to.first, y1 = to.second;
      const double length = std::hypot(x1 - x0, y1 - y0);
      // Rounded up, so that a last, shorter step reaches the end. A length of 100 at speed 30
      // gives 4: the steps lie at 0, 30, 60, 90 and 100. A line without length gives 0, a single
      // step.
      const int travel = length > 0 ? static_cast<int>(std::ceil(length / speed)) : 0;
      last = std::min(last, travel);
      // Captured by value, because the function is called after this branch's variables are gone;
      // the circle does the same.
      position = [=](int k) {
        // The cap puts the last step exactly on the end point. A line without length skips the
        // division and stands at its end.
        double t = length > 0 ? std::min(1.0, k * double(speed) / length) : 1.0;
        return std::pair<double, double>{x0 + (x1 - x0) * t, y0 + (y1 - y0) * t};
      };
    } else {
      Node round = node["circle"];
      round.ExpectObject({"comment", "center", "radius", "startAngle", "turn"});
      const std::pair<float, float> center = round["center"].NumberPair(false);
      const double cx = center.first, cy = center.second;
      const float radius = round["radius"].Number();
      if (!(radius > 0.0f)) Refuse(round["radius"].pointer(), "expected a radius in pixels, more than 0");
      // In degrees; 0 starts to the right of the centre.
      const double start = round.Has("startAngle") ? round["startAngle"].Number() : 0.0;
      double sense = 1.0;  // clockwise on screen: y grows downwards
      if (round.Has("turn")) {
        std::string turn = round["turn"].Text();
        if (turn != "clockwise" && turn != "counterclockwise")
          Refuse(round["turn"].pointer(), "expected \"clockwise\" or \"counterclockwise\" (as seen on screen)");
        if (turn == "counterclockwise") sense = -1.0;
      }
      constexpr double kDegree = 3.14159265358979323846 / 180.0;
      position = [=](int k) {
        // The speed is an arc length, and arc divided by radius is an angle in radians. Speed 5 on
        // radius 100 turns 0.05 a frame, about 126 frames for a full round.
        double angle = start * kDegree + sense * k * double(speed) / radius;
        return std::pair<double, double>{cx + radius * std::cos(angle), cy + radius * std::sin(angle)};
      };
    }
    auto whole = [&base](double v) {
      Param param;
      // Brought into the signed 32-bit range before rounding, since the scene's floats can lie far
      // outside it. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
      param.integer = std::llround(std::clamp(v, -2147483648.0, 2147483647.0));
      param.where = base.nameWhere;
      return param;
    };
    // Both ends are included. The frames left are at least 1, so even the shortest move gives one
    // step.
    for (int k = 0; k <= last; ++k) {
      Event step = base;
      step.frame = base.frame + k;
      auto [x, y] = position(k);
      step.params = {handle, whole(x), whole(y)};
      scene_.events.push_back(std::move(step));
    }
  }

  // What the order of events decides: a variable is read only after an
  // expression stored it, an object is used only while it lives.
  void CheckTimeline() const {
    std::map<std::string, int> stored;  // variable -> index of the event that stores it
    std::map<int, int> destroyed;       // object -> index of the destroy event
    // The events must be sorted already: at each one the two maps describe the state that the play
    // will have reached there.
    for (const Event& event : scene_.events) {
      // Objects come back with a generation, but stored variables stay, just as the player keeps
      // their values.
      if (event.kind == Event::Kind::NextGeneration) destroyed.clear();
      // A negative index means that the event concerns no object. As the test comes before this
      // event's own destroy is noted, destroying an object twice is refused, but the first time is
      // not.
      if (event.object >= 0) {
        auto gone = destroyed.find(event.object);
        if (gone != destroyed.end())
          Refuse(event.where.field, "the object \"" + scene_.objects[event.object].name + "\" was destroyed by event " +
                                        std::to_string(gone->second) + " and comes back only with the next generation");
      }
      for (const Param& param : event.params) {
        if (param.kind == Param::Kind::Variable && !stored.count(param.text)) {
          std::vector<std::string> names;
          for (const auto& entry : stored) names.push_back(entry.first);
          Refuse(param.where.field, "the variable \"" + param.text +
                                        "\" has no value yet: an earlier \"expression\" event must store it" +
                                        DidYouMean(param.text, names));
        }
      }
      // Only whether the variable has been stored is asked, so a second store may leave the first
      // entry in place.
      if (event.kind == Event::Kind::Expression) stored.emplace(event.variable, event.index);
      if (event.kind == Event::Kind::Destroy) destroyed[event.object] = event.index;
    }
  }

  Node root_;
  Scene& scene_;
};

// "scenes/a.json" gives "scenes", a bare "a.json" gives ".", and "/a.json" gives "/", where
// cutting before the slash would leave nothing.
std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

void Locate(SceneError& error, const JsonLines& lines) {
  // The line must be looked up first: the next statement overwrites the pointer that the lookup
  // needs.
  error.where.line = lines.LineOf(error.where.field);
  error.where.field = FieldName(error.where.field);
}

// Runs once, after the whole scene is read and checked, because it replaces pointers that refusals
// depend on. A second run would look up readable names as if they were pointers.
void LocateAll(Scene& scene, const JsonLines& lines) {
  auto locate = [&](Location& where) {
    where.line = lines.LineOf(where.field);
    where.field = FieldName(where.field);
  };
  for (Event& event : scene.events) {
    locate(event.where);
    locate(event.nameWhere);
    locate(event.paramsWhere);
    for (Param& param : event.params) locate(param.where);
  }
}

// What a file that is no text is, from its first bytes; "" for a text. A JSON
// text holds no control characters but tabs and line ends.
std::string NotText(const std::string& text) {
  // A text shorter than the mark simply does not match, so an empty file passes all these tests.
  auto starts = [&text](const char* magic, std::size_t size) { return text.compare(0, size, magic, size) == 0; };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return "this is a PNG picture";
  if (starts("SKFE", 4) || starts("EFKE", 4)) return "this is a compiled effect (preview one with --effect)";
  if (starts("MZ", 2)) return "this is a Windows program or DLL";
  if (starts("\xFF\xFE", 2) || starts("\xFE\xFF", 2)) return "this is a UTF-16 text: save it as UTF-8";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Read as unsigned: where char is signed, bytes from 0x80 up would be negative and count as
    // control characters. They pass, being parts of UTF-8 characters.
    auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') || byte == 0x7F)
      return "it holds binary bytes (byte " + std::to_string(i) + " is " + Printable(std::string(1, text[i])) + ")";
  }
  return "";
}

}  // namespace

// Refusals and the JSON library's exceptions become a Malformed result here. The caller must look
// at the status before the scene, which may be partly filled. The test for binary content comes
// first, so that a picture is called a picture and not bad JSON.
ReadResult ReadSceneText(const std::string& text, const std::string& name) {
  ReadResult result;
  result.scene.file = name;
  result.scene.folder = FolderOf(name);
  result.error.file = name;
  std::string binary = NotText(text);
  if (!binary.empty()) {
    result.status = ReadStatus::Malformed;
    result.error.message = "not a text file: a scene is a JSON text (UTF-8), and " + binary;
    return result;
  }
  JsonLines lines;
  // The scan accepts comments and the parse below ignores them; the two settings must agree, or a
  // text would pass one and fail the other.
  if (!lines.Scan(text, /*allowComments=*/true)) {
    result.status = ReadStatus::Malformed;
    const JsonProblem& problem = lines.problem();
    result.error.where = Location{problem.line, FieldName(problem.pointer)};
    result.error.column = problem.column;
    // For an empty or blank text the position of the syntax problem says nothing, so the error is
    // moved to the file as a whole.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
      result.error.where = Location{0, FieldName("")};
      result.error.column = 0;
      result.error.message = "the file is empty; a scene is a JSON object";
    } else {
      result.error.message = "not valid JSON: " + Printable(problem.message) + SyntaxHint(problem.message);
    }
    return result;
  }
  try {
    json document = json::parse(text, nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/true);
    SceneReader(document, result.scene).Read();
    // Reached only when the reading raised no refusal; a refusal has its own place located in the
    // handler.
    LocateAll(result.scene, lines);
  } catch (const Refusal& refusal) {
    result.status = ReadStatus::Malformed;
    result.error.where.field = refusal.pointer;
    result.error.message = refusal.message;
    Locate(result.error, lines);
  } catch (const json::exception& e) {
    // Such an exception brings no JSON pointer, so the error gets a message but no line. A number
    // too large for a double is one that the library reports this way.
    result.status = ReadStatus::Malformed;
    result.error.message = e.what();
  }
  return result;
}

// Builds by hand what the reader would make of a scene with one layer, one object and two events.
// Nothing here is checked, so the values must already keep the reader's rules.
Scene EffectPreview(const std::string& effectPath, int frames) {
  Scene scene;
  scene.file = effectPath;
  scene.folder = FolderOf(effectPath);
  std::size_t slash = effectPath.find_last_of("/\\");
  // The folder part is cut off because the scene's folder is the effect's own, and effect paths
  // resolve against it during the play.
  std::string name = slash == std::string::npos ? effectPath : effectPath.substr(slash + 1);
  scene.width = kPreviewWidth;
  scene.height = kPreviewHeight;
  scene.frames = frames;
  scene.layers.push_back(Layer{"", 1.0f, 1.0f});
  SceneObject object;
  object.name = "effect";
  scene.objects.push_back(object);

  // There is no file to point into, so messages about these events say "preview" and no line.
  const Location here{0, "preview"};
  auto integer = [&here](std::int64_t value) {
    Param param;
    param.integer = value;
    param.where = here;
    return param;
  };
  Param file;
  file.kind = Param::Kind::Text;
  file.text = name;
  file.where = here;
  Event load;
  load.where = load.nameWhere = load.paramsWhere = here;
  load.object = 0;
  load.name = "LoadEffectPool";
  load.params = {integer(0), file};
  // Copied from the load event to share its object, frame and places; only the index, name and
  // parameters differ.
  Event play = load;
  play.index = 1;
  play.name = "PlayEffect";
  // Both events use 0 as their first parameter, which ties the play to the effect just loaded. The
  // other two are the middle of the preview's frame.
  play.params = {integer(0), integer(kPreviewWidth / 2), integer(kPreviewHeight / 2)};
  // Both belong to one frame, where the list's order is the order of running: the load has to
  // stand first.
  scene.events = {load, play};
  return scene;
}

}  // namespace player
