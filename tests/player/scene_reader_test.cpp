// The scene reader: a valid scene read into its model, and a table of malformed
// scenes with the file, line, field and message each one gives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "player_support.h"
#include "scene.h"

namespace player {
namespace {

// Lines are counted as written here: the raw strings start with a newline, so
// the opening brace is on line 2.
const char* const kValidScene = R"(
{
  "comment": "two objects, every kind of event",
  "frame": {"width": 320, "height": 200, "background": "#102030"},
  "frames": 12,
  "frameRate": 30,
  "layers": [
    {"name": "far", "coefficient": [0.5, 0.25]},
    {"name": "near"}
  ],
  "objects": [
    {"name": "smoke", "layer": "far", "maxSprites": 100, "ink": "additive"},
    {"name": "sparks", "layer": 1, "ink": 3, "inkParameter": 128, "blit": true}
  ],
  "events": [
    {"frame": 3, "object": "sparks", "action": "SetScale", "params": ["$h", 2.0, 1.5, 1]},
    {"frame": 0, "object": "smoke", "action": "LoadEffectPool", "params": [0, "fx/smoke.efk"]},
    {"frame": 1, "object": "smoke", "action": "PlayEffect", "params": [0, 160, -20]},
    {"frame": 1, "object": "smoke", "expression": "getLastPlayHandle", "store": "$h"},
    {"frame": 4, "scroll": [40, -8]},
    {"frame": 5, "layer": "near", "coefficient": 0.0},
    {"frame": 6, "frameSize": [400, 300]},
    {"frame": 7, "destroy": "smoke"},
    {"frame": 8, "deviceLoss": true},
    {"frame": 9, "nextGeneration": true},
    {"frame": 10, "object": "smoke", "action": "SetAllColor", "params": [4294967295, -1]}
  ]
}
)";

// The scene text is written out of frame order on purpose: events[0] sits at frame 3. The checks
// below index scene.events by run position, while index, where.line and where.field still say
// where an event was written.
TEST(SceneReader, ReadsEveryFieldOfAValidScene) {
  ReadResult read = ReadSceneText(kValidScene, "scenes/valid.json");
  // Fatal, because everything below reads the scene. The reader's own message is printed when the
  // text is refused.
  ASSERT_EQ(read.status, ReadStatus::Ok) << read.error.Text();
  const Scene& scene = read.scene;
  // The folder is the directory part of the path passed in with the text. No such file has to
  // exist, since ReadSceneText is handed the content.
  EXPECT_EQ(scene.folder, "scenes");
  EXPECT_EQ(scene.width, 320);
  EXPECT_EQ(scene.height, 200);
  // The background keeps the digit order of the text, so "#102030" has red 0x10 in the highest of
  // the three bytes and blue 0x30 in the lowest.
  EXPECT_EQ(scene.background, 0x102030u);
  EXPECT_EQ(scene.frames, 12);
  EXPECT_EQ(scene.frameRate, 30);
  ASSERT_EQ(scene.layers.size(), 2u);
  EXPECT_FLOAT_EQ(scene.layers[0].coefficientX, 0.5f);
  EXPECT_FLOAT_EQ(scene.layers[0].coefficientY, 0.25f);
  // The layer "near" is written without a coefficient, and 1.0 is the default it gets.
  EXPECT_FLOAT_EQ(scene.layers[1].coefficientX, 1.0f);
  ASSERT_EQ(scene.objects.size(), 2u);
  // A layer can be given by name or by index. "far" becomes 0 here, and the 1 written for "sparks"
  // stays as it is, so later code deals with indices.
  EXPECT_EQ(scene.objects[0].layer, 0);
  EXPECT_EQ(scene.objects[0].maxSprites, 100);
  EXPECT_EQ(scene.objects[0].InkEffectWord(), 2u);  // the surface layer's additive ink
  EXPECT_EQ(scene.objects[1].layer, 1);
  // "sparks" gives no maxSprites, so this is the default. The effect preview test below expects
  // the same 5000.
  EXPECT_EQ(scene.objects[1].maxSprites, 5000);
  // The low part is the ink number 3 as written, and bit 29 (0x20000000) is set as well. "smoke",
  // written without "blit", has a word of plain 2 above, so the bit goes with "blit": true.
  EXPECT_EQ(scene.objects[1].InkEffectWord(), 0x20000003u);
  EXPECT_EQ(scene.objects[1].inkParameter, 128u);

  // Run order: by frame, then as written.
  ASSERT_EQ(scene.events.size(), 11u);
  // The entries are written indices in run order. Event 0, at frame 3, falls behind events 1, 2
  // and 3, at frames 0, 1 and 1. Events 2 and 3 share frame 1 and must keep their written order:
  // the second stores the handle of the effect that the first starts.
  const int expectedOrder[] = {1, 2, 3, 0, 4, 5, 6, 7, 8, 9, 10};
  // The size was asserted to be 11 above, the length of expectedOrder, so the index stays inside
  // both.
  for (std::size_t i = 0; i < scene.events.size(); ++i)
    EXPECT_EQ(scene.events[i].index, expectedOrder[i]) << "run position " << i;

  // Run position 3 holds the event written first, which makes it the one that shows sorting has
  // not disturbed an event's own fields.
  const Event& scale = scene.events[3];
  EXPECT_EQ(scale.kind, Event::Kind::Action);
  EXPECT_EQ(scale.name, "SetScale");
  EXPECT_EQ(scale.object, 1);
  EXPECT_EQ(scale.where.line, 16);
  EXPECT_EQ(scale.where.field, "events[0]");
  ASSERT_EQ(scale.params.size(), 4u);
  EXPECT_EQ(scale.params[0].kind, Param::Kind::Variable);
  // The dollar sign stays part of the variable's name. The store side keeps it too
  // (events[2].variable below), so the two can be matched as they are.
  EXPECT_EQ(scale.params[0].text, "$h");
  EXPECT_EQ(scale.params[1].kind, Param::Kind::Float);  // 2.0: written with a fraction
  // An exact comparison is enough here, because 2.0 has an exact single-precision value.
  EXPECT_EQ(scale.params[1].real, 2.0f);
  EXPECT_EQ(scale.params[2].kind, Param::Kind::Float);
  EXPECT_EQ(scale.params[3].kind, Param::Kind::Integer);  // 1: an integer
  EXPECT_EQ(scale.params[3].integer, 1);

  EXPECT_EQ(scene.events[0].params[1].kind, Param::Kind::Text);
  EXPECT_EQ(scene.events[0].params[1].text, "fx/smoke.efk");
  // Event 2 as written, PlayEffect at a y of -20: positions above the frame are legal, so the sign
  // has to survive.
  EXPECT_EQ(scene.events[1].params[2].integer, -20);
  EXPECT_EQ(scene.events[2].kind, Event::Kind::Expression);
  EXPECT_EQ(scene.events[2].variable, "$h");
  // From run position 4 on, the run order and the written order are the same, so these indices can
  // be read straight off the text.
  EXPECT_EQ(scene.events[4].kind, Event::Kind::Scroll);
  EXPECT_EQ(scene.events[4].x, 40);
  EXPECT_EQ(scene.events[4].y, -8);
  EXPECT_EQ(scene.events[5].kind, Event::Kind::LayerCoefficient);
  EXPECT_EQ(scene.events[5].layer, 1);
  // The event gives a single number, 0.0, instead of a pair. Reading the Y side shows that one
  // number sets the vertical coefficient too, and does not leave it at some default.
  EXPECT_FLOAT_EQ(scene.events[5].coefficientY, 0.0f);
  EXPECT_EQ(scene.events[6].kind, Event::Kind::FrameSize);
  EXPECT_EQ(scene.events[6].x, 400);
  EXPECT_EQ(scene.events[7].kind, Event::Kind::Destroy);
  // Destroy names its object in the text and holds the index here: "smoke" is object 0. The action
  // on "smoke" at frame 10 is still accepted because a nextGeneration at frame 9 lies between. The
  // table below has a use after a destroy without one, and that is refused.
  EXPECT_EQ(scene.events[7].object, 0);
  EXPECT_EQ(scene.events[8].kind, Event::Kind::DeviceLoss);
  EXPECT_EQ(scene.events[9].kind, Event::Kind::NextGeneration);
  // 4294967295 and -1 have the same 32-bit pattern, yet must stay apart here, so the parameter is
  // held in something wider than 32 bits and keeps the sign as written.
  EXPECT_EQ(scene.events[10].params[0].integer, 4294967295ll);  // the colour word, unsigned
  EXPECT_EQ(scene.events[10].params[1].integer, -1);
}

// A move is a SetLocation a frame along its path, at the event's place in the
// order of the frame's events.
TEST(SceneReader, MoveIsOneSetLocationAFrameAlongItsPath) {
  // The moves are mixed with ordinary events to show where the generated steps go. The SetSpeed at
  // frame 3 is written after the first move, so that move's step for frame 3 must run before it.
  const char* const scene = R"({"frame": {"width": 640, "height": 480}, "frames": 30,
    "objects": [{"name": "a"}],
    "events": [
      {"frame": 1, "object": "a", "expression": "getLastPlayHandle", "store": "$h"},
      {"frame": 2, "object": "a", "move": "$h", "line": [[100, 240], [110, 240]], "speed": 4},
      {"frame": 3, "object": "a", "action": "SetSpeed", "params": ["$h", 2.0]},
      {"frame": 10, "object": "a", "move": 7, "speed": 15.707963, "frames": 3,
       "circle": {"center": [320, 240], "radius": 10, "startAngle": 90, "turn": "counterclockwise"}},
      {"frame": 28, "object": "a", "move": 7, "speed": 1, "line": [[0, 0], [0, 100]]}
    ]})";
  ReadResult read = ReadSceneText(scene, "move.json");
  // Fatal for the same reason as in the first test: with a refused text there would be no events
  // to compare.
  ASSERT_EQ(read.status, ReadStatus::Ok) << read.error.Text();
  // One expected event in run order. For events other than SetLocation, x and y are written as 0
  // and are not compared.
  struct Step {
    int frame;
    const char* name;
    long long x, y;
  };
  // The line: 10 px at 4 a frame is the start, 4, 8 and the end. The circle: a
  // quarter turn a frame (speed = radius x pi/2), from below the centre, turning
  // counterclockwise on screen: below, right, above. The last line stops at the
  // scene's end.
  const Step expected[] = {{1, "getLastPlayHandle", 0, 0}, {2, "SetLocation", 100, 240},  {3, "SetLocation", 104, 240},
                           {3, "SetSpeed", 0, 0},          {4, "SetLocation", 108, 240},  {5, "SetLocation", 110, 240},
                           {10, "SetLocation", 320, 250},  {11, "SetLocation", 330, 240}, {12, "SetLocation", 320, 230},
                           {28, "SetLocation", 0, 0},      {29, "SetLocation", 0, 1}};
  // One written move becomes several events, so the 5 entries of the text turn into 11 here: 4
  // steps for the first line, 3 for the circle, 2 for the last line, and the 2 ordinary events.
  const std::vector<Event>& events = read.scene.events;
  // Equal sizes are required before the loop, which indexes both lists with one counter. A step
  // too many at the end of a path, or one past the last frame, shows up here first: the last line
  // would need 100 more frames, but a scene of 30 frames ends at frame 29.
  ASSERT_EQ(events.size(), std::size(expected));
  for (std::size_t i = 0; i < events.size(); ++i) {
    // The failing checks in the loop share the same source lines, so the run position is added to
    // their messages.
    SCOPED_TRACE("run position " + std::to_string(i));
    EXPECT_EQ(events[i].frame, expected[i].frame);
    EXPECT_EQ(events[i].name, expected[i].name);
    // The expression and the SetSpeed have other parameters than a handle and a position, so they
    // are compared by frame and name alone.
    if (events[i].name != "SetLocation") continue;
    EXPECT_EQ(events[i].kind, Event::Kind::Action);
    // The parameters are the handle, x and y. The size check is fatal because the next two lines
    // index into the list.
    ASSERT_EQ(events[i].params.size(), 3u);
    // Positions are whole pixels. The circle's speed, 15.707963, is a decimal cut of 10 x pi/2, so
    // the turned points are computed only very near whole numbers and must still come out as
    // exactly 330, 240 and so on.
    EXPECT_EQ(events[i].params[1].integer, expected[i].x);
    EXPECT_EQ(events[i].params[2].integer, expected[i].y);
  }
  // The reader passes the variable through unresolved: the handle it stands for exists only once
  // the scene runs.
  EXPECT_EQ(events[1].params[0].kind, Param::Kind::Variable);
  EXPECT_EQ(events[1].params[0].text, "$h");
  // A move can also be given a handle as a plain number, which reaches the generated steps as an
  // integer parameter.
  EXPECT_EQ(events[6].params[0].integer, 7);
  // Run position 6 is the first step of the circle. Generated steps carry the place of the move
  // they come from, so a message about a step leads to a line that is really in the scene.
  EXPECT_EQ(events[6].where.field, "events[3]");
}

struct Malformed {
  const char* label;
  // A plain C string, so it ends at the first NUL. Scenes that contain NUL bytes belong in the
  // NotText table, which keeps a length.
  const char* text;
  // Counted from 1, with 0 for the empty file, which has no line to name. A bad value gives its
  // own line, a missing field the line where the object that lacks it opens, and a duplicate key
  // the line of its second appearance.
  int line;
  const char* field;
  const char* message;  // a part of the message
};

// A minimal valid scene is
//   {"frame": {"width": 64, "height": 64}, "frames": 2, "objects": [{"name": "a"}]}
// and each case breaks one thing.
const Malformed kMalformed[] = {
    {"empty file", "\n", 0, "(document)", "the file is empty"},
    {"syntax error", "{\n  \"frame\": {\"width\": 64,\n  \"height\": 64}}\n  \"frames\": 2\n}", 4, "(document)",
     "not valid JSON"},
    {"missing comma in a list",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2,\n \"objects\": [\n {\"name\": \"a\"}\n "
     "{\"name\": \"b\"}]}",
     4, "objects[0]", "expected ']' (a comma missing before it?)"},
    {"comma with nothing after it",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2,\n \"objects\": [{\"name\": \"a\"},\n ]}", 3,
     "objects[0]", "(a comma with nothing after it?)"},
    {"comma before the end of an object",
     "{\"frame\": {\"width\": 64, \"height\": 64,\n }, \"frames\": 2, \"objects\": [{\"name\": \"a\"}]}", 2,
     "frame.height", "(a comma with nothing after it?)"},
    {"duplicate key", "{\"frame\": {\"width\": 64, \"height\": 64},\n \"frames\": 2,\n \"frames\": 3}", 3, "frames",
     "appears twice"},
    {"not an object", "[1, 2]", 1, "(document)", "expected an object, found a list"},
    {"unknown top-level field with a hint",
     "{\"frame\": {\"width\": 64, \"height\": 64},\n \"frmaes\": 2, \"objects\": [{\"name\": \"a\"}]}", 2, "frmaes",
     "unknown field \"frmaes\", did you mean \"frames\"?"},
    {"frame rate of no frames",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2,\n \"frameRate\": 0, \"objects\": [{\"name\": "
     "\"a\"}]}",
     2, "frameRate", "expected an integer from 1 to 1000, found 0"},
    {"missing frame", "{\n \"frames\": 2, \"objects\": [{\"name\": \"a\"}]}", 1, "(document)",
     "the field \"frame\" is missing"},
    {"width of the wrong type",
     "{\"frame\": {\n \"width\": \"64\", \"height\": 64}, \"frames\": 2, \"objects\": [{\"name\": \"a\"}]}", 2,
     "frame.width", "expected an integer, found a text"},
    {"height out of range",
     "{\"frame\": {\"width\": 64,\n \"height\": 0}, \"frames\": 2, \"objects\": [{\"name\": \"a\"}]}", 2,
     "frame.height", "from 1 to 8192, found 0"},
    {"bad background",
     "{\"frame\": {\"width\": 64, \"height\": 64,\n \"background\": \"red\"}, \"frames\": 2, \"objects\": "
     "[{\"name\": \"a\"}]}",
     2, "frame.background", "\"#RRGGBB\""},
    {"no objects", "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2,\n \"objects\": []}", 2, "objects",
     "at least one object"},
    {"two objects with one name",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"objects\": [{\"name\": \"a\"},\n "
     "{\"name\": \"a\"}]}",
     2, "objects[1].name", "a second object named \"a\""},
    {"unknown layer name",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"layers\": [{\"name\": \"back\"}],\n "
     "\"objects\": [{\"name\": \"a\", \"layer\": \"bakc\"}]}",
     2, "objects[0].layer", "no layer is named \"bakc\", did you mean \"back\"?"},
    {"layer name in a scene without layers",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2,\n "
     "\"objects\": [{\"name\": \"a\", \"layer\": \"front\"}]}",
     2, "objects[0].layer",
     "no layer is named \"front\": the scene has no \"layers\", so its one layer is layer 0: give \"layer\": 0, or "
     "name the layers in \"layers\""},
    {"layer name among layers without names",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"layers\": [{}, {}],\n "
     "\"objects\": [{\"name\": \"a\", \"layer\": \"front\"}]}",
     2, "objects[0].layer",
     "no layer is named \"front\": the scene's layers have no names: give a layer by its index, 0 to 1, or name it in "
     "\"layers\""},
    {"layer index past the end",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"objects\": [{\"name\": \"a\",\n "
     "\"layer\": 1}]}",
     2, "objects[0].layer", "from 0 to 0, found 1"},
    {"max sprites not positive",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"objects\": [{\"name\": \"a\",\n "
     "\"maxSprites\": 0}]}",
     2, "objects[0].maxSprites", "from 1 to 1000000"},
    {"unknown ink name",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"objects\": [{\"name\": \"a\",\n "
     "\"ink\": \"additiv\"}]}",
     2, "objects[0].ink", "no ink is named \"additiv\", did you mean \"additive\"?"},
    {"ink named as Fusion's ink effect",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"objects\": [{\"name\": \"a\",\n "
     "\"ink\": \"add\"}]}",
     2, "objects[0].ink", "no ink is named \"add\", did you mean \"additive\"?"},
    {"blit not a flag",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"objects\": [{\"name\": \"a\",\n "
     "\"blit\": 1}]}",
     2, "objects[0].blit", "expected true or false"},
    {"event at a frame past the end",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [\n {\"frame\": 2, \"scroll\": [0, 0]}]}",
     3, "events[0].frame", "from 0 to 1, found 2"},
    {"event of no kind",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [\n {\"frame\": 0}]}",
     3, "events[0]", "says what happens with one of"},
    {"misspelt event kind",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [\n {\"frame\": 0, \"object\": \"a\", \"acton\": \"StopEffect\", \"params\": [1]}]}",
     3, "events[0].acton", "unknown field \"acton\", did you mean \"action\"?"},
    {"event of two kinds",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [\n {\"frame\": 0, \"scroll\": [0, 0], \"deviceLoss\": true}]}",
     3, "events[0]", "this one has \"scroll\" and \"deviceLoss\""},
    {"action on an unknown object",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [{\"frame\": 0, \"action\": \"StopEffect\",\n \"object\": \"b\", \"params\": [1]}]}",
     3, "events[0].object", "no object is named \"b\""},
    {"misspelt field of an action",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [{\"frame\": 0, \"action\": \"StopEffect\", \"object\": \"a\",\n \"parms\": [1]}]}",
     3, "events[0].parms", "did you mean \"params\"?"},
    {"parameter of no usable kind",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [{\"frame\": 0, \"action\": \"StopEffect\", \"object\": \"a\", \"params\": [\n true]}]}",
     3, "events[0].params[0]", "found true/false"},
    {"integer parameter beyond 32 bits",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [{\"frame\": 0, \"action\": \"StopEffect\", \"object\": \"a\", \"params\": [\n "
     "4294967296]}]}",
     3, "events[0].params[0]", "to 4294967295, found 4294967296"},
    {"variable read before it is stored",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [\n {\"frame\": 1, \"object\": \"a\", \"expression\": \"getLastPlayHandle\", \"store\": "
     "\"$fire\"},\n {\"frame\": 0, \"action\": \"StopEffect\", \"object\": \"a\", \"params\": [\"$fire\"]}]}",
     4, "events[1].params[0]", "the variable \"$fire\" has no value yet"},
    {"store name without a dollar",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [{\"frame\": 1, \"object\": \"a\", \"expression\": \"getLastPlayHandle\",\n \"store\": "
     "\"fire\"}]}",
     3, "events[0].store", "starts with \"$\""},
    {"object used after it was destroyed",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 3, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [{\"frame\": 0, \"destroy\": \"a\"},\n {\"frame\": 1, \"action\": \"StopEffect\", "
     "\"object\": \"a\", \"params\": [1]}]}",
     3, "events[1]", "destroyed by event 0"},
    {"device loss written false",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 3, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [{\"frame\": 0,\n \"deviceLoss\": false}]}",
     3, "events[0].deviceLoss", "write \"deviceLoss\": true"},
    {"frame taller than the player plays",
     "{\"frame\": {\"width\": 64,\n \"height\": 8193}, \"frames\": 2, \"objects\": [{\"name\": \"a\"}]}", 2,
     "frame.height", "from 1 to 8192, found 8193: the player plays frames of at most 8192 x 8192 pixels"},
    {"frame size event past the largest",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 3, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [{\"frame\": 0,\n \"frameSize\": [640, 8200]}]}",
     3, "events[0].frameSize[1]", "from 1 to 8192, found 8200: the player plays frames of at most 8192 x 8192"},
    {"frame of more pixels than the player plays",
     "{\"frames\": 2, \"objects\": [{\"name\": \"a\"}],\n \"frame\": {\"width\": 6000, \"height\": 6000}}", 2, "frame",
     "a frame of 6000 x 6000 is 36000000 pixels, more than the player plays: at most 33554432"},
    {"frame size event of more pixels than the player plays",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 3, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [{\"frame\": 0,\n \"frameSize\": [8192, 8192]}]}",
     3, "events[0].frameSize", "a frame of 8192 x 8192 is 67108864 pixels"},
    {"frame size event of no width",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 3, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [{\"frame\": 0,\n \"frameSize\": [0, 64]}]}",
     3, "events[0].frameSize[0]", "expected an integer from 1 to 8192, found 0"},
    {"frame size event not a pair",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 3, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [{\"frame\": 0,\n \"frameSize\": [64]}]}",
     3, "events[0].frameSize", "expected a list of two integers [width, height]"},
    {"error after comments",
     "{\n// the frame\n \"frame\": {\"width\": 64, /* wide */\n \"height\": 0}, \"frames\": 2, \"objects\": "
     "[{\"name\": \"a\"}]}",
     4, "frame.height", "from 1 to 8192, found 0"},
    {"comment never closed",
     "{\"frame\": {\"width\": 64, \"height\": 64},\n /* \"frames\": 2, \"objects\": [{\"name\": \"a\"}]}", 2, "frame",
     "not valid JSON: syntax error while parsing object key - invalid comment; missing closing '*/'"},
    {"layer coefficient beyond a float",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 2, \"layers\": [{\"coefficient\":\n "
     "[1, 1e39]}], \"objects\": [{\"name\": \"a\"}]}",
     2, "layers[0].coefficient[1]", "the number does not fit a single-precision float (-3.4e38 to 3.4e38)"},
    {"layer event coefficient beyond a float",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 3, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [{\"frame\": 0, \"layer\": 0,\n \"coefficient\": -4e38}]}",
     3, "events[0].coefficient", "the number does not fit a single-precision float (-3.4e38 to 3.4e38)"},
    {"move without a path",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 3, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [{\"frame\": 0, \"object\": \"a\", \"move\": 1, \"speed\": 2}]}",
     2, "events[0]", "a move follows a path: \"line\""},
    {"move on two paths",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 3, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [{\"frame\": 0, \"object\": \"a\", \"move\": 1, \"speed\": 2, \"line\": [[0, 0], [9, 9]],"
     " \"circle\": {\"center\": [0, 0], \"radius\": 4}}]}",
     2, "events[0]", "not both"},
    {"move at no speed",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 3, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [{\"frame\": 0, \"object\": \"a\", \"move\": 1, \"line\": [[0, 0], [9, 9]],\n \"speed\": 0}]}",
     3, "events[0].speed", "expected pixels a frame, more than 0"},
    {"move round a circle of no radius",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 3, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [{\"frame\": 0, \"object\": \"a\", \"move\": 1, \"speed\": 1, \"circle\": {\"center\": [0, 0],"
     "\n \"radius\": -1}}]}",
     3, "events[0].circle.radius", "more than 0"},
    {"move of a variable never stored",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 3, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [{\"frame\": 0, \"object\": \"a\",\n \"move\": \"$h\", \"speed\": 1, \"line\": [[0, 0], [9, 0]]}]}",
     3, "events[0].move", "the variable \"$h\" has no value yet"},
    {"scroll not a pair",
     "{\"frame\": {\"width\": 64, \"height\": 64}, \"frames\": 3, \"objects\": [{\"name\": \"a\"}],\n "
     "\"events\": [{\"frame\": 0,\n \"scroll\": [1, 2, 3]}]}",
     3, "events[0].scroll", "a list of two integers"},
};

// The fixture has no state of its own; it exists to give TEST_P its parameter type.
class MalformedScene : public testing::TestWithParam<Malformed> {};

// The checks apply in both directions of a mistake: a case fails when the reader accepts the
// scene, and also when it refuses it at another place. Validation follows run order, as one case
// shows: a store at frame 1 written above a read at frame 0 is still "no value yet", reported at
// the read.
TEST_P(MalformedScene, IsRefusedWithLineFieldAndMessage) {
  const Malformed& c = GetParam();
  ReadResult read = ReadSceneText(c.text, "bad.json");
  // Fatal, since an accepted scene has no error worth comparing. The label is printed to find the
  // row.
  ASSERT_EQ(read.status, ReadStatus::Malformed) << c.label;
  EXPECT_EQ(read.error.file, "bad.json");
  EXPECT_EQ(read.error.where.line, c.line) << read.error.Text();
  EXPECT_EQ(read.error.where.field, c.field) << read.error.Text();
  // A search for a part, so a row can pin the words that matter, such as the suggested spelling,
  // without repeating the whole sentence.
  EXPECT_NE(read.error.message.find(c.message), std::string::npos) << read.error.Text();
  std::string text = read.error.Text();
  // rfind with position 0 can match only at the very start, which makes it a starts-with test. The
  // full text has to begin with the file's name.
  EXPECT_EQ(text.rfind("bad.json", 0), 0u) << text;
}

// The last argument makes the test names. gtest wants them unique within the suite and made of
// letters, digits and underscores, so a new row needs a label of its own.
INSTANTIATE_TEST_SUITE_P(Table, MalformedScene, testing::ValuesIn(kMalformed), player_test::LabelName());

// Comments must be skipped without losing the line count, and comment signs inside a JSON text
// must be left alone. The scene has both, with a block comment over two lines before the first
// field.
TEST(SceneReader, TakesLineAndBlockComments) {
  const char* text = R"(// a scene with comments
{
  /* over
     two lines */
  "frame": {"width": 64, "height": 64},  // the frame
  "frames": 2,
  "objects": [{"name": "a"}],
  "events": [
    {"frame": 1, "scroll": [1, 2]}, /* between events */
    {"frame": 0, "object": "a", "action": "LoadEffectPool", "params": [0, "fx//a.efk /* kept */"]}
  ]
}
)";
  ReadResult read = ReadSceneText(text, "c.json");
  ASSERT_EQ(read.status, ReadStatus::Ok) << read.error.Text();
  ASSERT_EQ(read.scene.events.size(), 2u);
  EXPECT_EQ(read.scene.events[0].where.line, 10);
  EXPECT_EQ(read.scene.events[1].where.line, 9);
  EXPECT_EQ(read.scene.events[0].params[1].text, "fx//a.efk /* kept */");  // inside a text, no comment
  EXPECT_EQ(read.scene.frameRate, 60);                                     // none written: Fusion's default
}

// A row for input that is not a text at all. Such a file is refused as a whole, so there is no
// line or field to expect.
struct NotText {
  const char* label;
  // A std::string and not a C string, because the bytes include NULs that must reach the reader.
  std::string bytes;
  // The part of the message that says what the file seems to be, or which byte gave it away.
  const char* says;
};

// The lengths are given by hand because the constructor without one would stop at the first NUL.
// They have to be kept in step with the bytes: the PNG row is 8 signature bytes, 4 more and
// "IHDR", 16 in all. Byte numbers in the messages count from 0: {"frame": and a space fill bytes 0
// to 9, so the NUL is byte 10.
const NotText kNotText[] = {
    {"PNG picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "and this is a PNG picture"},
    {"compiled effect", std::string("SKFE\x4a\x06\0\0", 8),
     "and this is a compiled effect (preview one with --effect)"},
    {"Windows program", std::string("MZ\x90\0\x03\0", 6), "and this is a Windows program or DLL"},
    {"UTF-16 text", std::string("\xFF\xFE{\0\n\0", 6), "and this is a UTF-16 text: save it as UTF-8"},
    {"a NUL byte", std::string("{\"frame\": \0}", 12), "and it holds binary bytes (byte 10 is \\x00)"},
    {"an escape byte", std::string("{\n\x1b[31m}", 8), "and it holds binary bytes (byte 2 is \\x1b)"},
};

// Separate from MalformedScene because the parameter type differs.
class NotTextScene : public testing::TestWithParam<NotText> {};

TEST_P(NotTextScene, IsRefusedAsNoTextWithoutEchoingItsBytes) {
  const NotText& c = GetParam();
  ReadResult read = ReadSceneText(c.bytes, "bad.json");
  ASSERT_EQ(read.status, ReadStatus::Malformed);
  std::string text = read.error.Text();
  // The sentence follows the file name directly, with no line, column or field between, unlike the
  // errors of a scene that can be read as text.
  EXPECT_EQ(text.rfind("bad.json: not a text file: a scene is a JSON text (UTF-8), ", 0), 0u) << text;
  EXPECT_NE(text.find(c.says), std::string::npos) << text;
  // Only printable ASCII may appear, so neither raw input bytes nor a line break gets into the
  // message. Where char is signed, bytes from 0x80 up are negative and fail the first comparison;
  // where it is unsigned they fail the second.
  for (char byte : text) EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << text;
}

INSTANTIATE_TEST_SUITE_P(Table, NotTextScene, testing::ValuesIn(kNotText), player_test::LabelName());

// A lone 0xE9 is "é" in Latin-1 but an incomplete sequence in UTF-8. Unlike the binary files
// above, this input is still treated as a scene and gets a line number.
TEST(SceneReader, SaysBytesThatAreNoUtf8AsEscapes) {
  ReadResult read = ReadSceneText("{\"frame\": {\"width\": 64, \"height\": 64},\n \"caf\xE9\": 1}", "l.json");
  ASSERT_EQ(read.status, ReadStatus::Malformed);
  std::string text = read.error.Text();
  EXPECT_EQ(text.rfind("l.json:2:", 0), 0u) << text;
  // The C++ literal is four characters: a backslash, x, e and 9. The byte is spelled out, not
  // copied.
  EXPECT_NE(text.find("\\xe9"), std::string::npos) << text;
  for (char byte : text) EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << text;
}

// A preview builds its scene in code, but the result is an ordinary Scene with the same defaults
// as a written one.
TEST(SceneReader, EffectPreviewIsOneEffectAtTheMiddleOfA640x480Frame) {
  Scene scene = EffectPreview("fx/sparks.efk", 30);
  // The effect's own path stands in the place of a scene file, and its directory becomes the
  // folder that effects are loaded from.
  EXPECT_EQ(scene.file, "fx/sparks.efk");
  EXPECT_EQ(scene.folder, "fx");
  EXPECT_EQ(scene.width, 640);
  EXPECT_EQ(scene.height, 480);
  EXPECT_EQ(scene.frames, 30);
  ASSERT_EQ(scene.layers.size(), 1u);
  ASSERT_EQ(scene.objects.size(), 1u);
  EXPECT_EQ(scene.objects[0].maxSprites, 5000);
  ASSERT_EQ(scene.events.size(), 2u);
  // Load and play share frame 0, so their order in the list is what puts the load first. A play of
  // a slot not yet loaded would start nothing.
  const Event& load = scene.events[0];
  EXPECT_EQ(load.frame, 0);
  EXPECT_EQ(load.name, "LoadEffectPool");
  ASSERT_EQ(load.params.size(), 2u);
  EXPECT_EQ(load.params[0].integer, 0);
  EXPECT_EQ(load.params[1].kind, Param::Kind::Text);
  EXPECT_EQ(load.params[1].text, "sparks.efk");  // from the effect's own folder
  const Event& play = scene.events[1];
  EXPECT_EQ(play.frame, 0);
  EXPECT_EQ(play.name, "PlayEffect");
  ASSERT_EQ(play.params.size(), 3u);
  EXPECT_EQ(play.params[0].integer, 0);
  // Half of the 640 x 480 frame: 320 across and 240 down.
  EXPECT_EQ(play.params[1].integer, 320);
  EXPECT_EQ(play.params[2].integer, 240);
}

TEST(SceneReader, SyntaxErrorGivesLineAndColumn) {
  ReadResult read = ReadSceneText("{\n  \"frames\": 2,\n  \"frame\": {\"width\": 6 4}\n}", "s.json");
  ASSERT_EQ(read.status, ReadStatus::Malformed);
  EXPECT_EQ(read.error.where.line, 3);
  EXPECT_EQ(read.error.column, 24);
  // The 6 had already been read as the width, so the error is placed at that field.
  EXPECT_EQ(read.error.where.field, "frame.width");
  // The printed form is file, line, column and field, each followed by a colon, and then the
  // message.
  EXPECT_EQ(read.error.Text().rfind("s.json:3:24: frame.width: not valid JSON: ", 0), 0u) << read.error.Text();
}

// A file that cannot be opened has a status of its own, apart from Malformed. Its text has no line
// or field, since nothing was read, and ends with the system's reason.
TEST(SceneReader, MissingFileIsUnreadableAndNamed) {
  ReadResult read = ReadSceneFile("no/such/scene.json");
  EXPECT_EQ(read.status, ReadStatus::Unreadable);
  EXPECT_EQ(read.error.Text(), "no/such/scene.json: cannot open the scene file: No such file or directory");
}

}  // namespace
}  // namespace player
