// A scene: what the simulated host plays through the extension, frame by frame.
// The reader checks everything that can be checked without the extension; the
// names of actions and expressions are checked against the extension's own tables
// afterwards (catalog.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace player {

// Frames a second of a scene that names none: Fusion's own default.
constexpr int kDefaultFrameRate = 60;
constexpr int kMaxFrameRate = 1000;

struct Location {
  int line = 0;       // 0 when unknown
  std::string field;  // as a user reads it: events[3].params[1]
};

struct Layer {
  std::string name;
  float coefficientX = 1.0f;
  float coefficientY = 1.0f;
};

struct SceneObject {
  std::string name;
  int layer = 0;  // index into Scene::layers
  std::int32_t maxSprites = 5000;
  std::uint16_t inkOperation = 0;
  std::uint32_t inkParameter = 0;
  bool blit = false;  // bit 29 of the ink effect word
  std::uint32_t InkEffectWord() const { return inkOperation | (blit ? 0x20000000u : 0u); }
};

// One parameter of an action as the scene writes it.
struct Param {
  enum class Kind { Integer, Float, Text, Variable };
  Kind kind = Kind::Integer;
  std::int64_t integer = 0;  // Integer: fits a 32-bit word (signed or unsigned)
  float real = 0.0f;         // Float: a number with a fraction
  std::string text;          // Text: UTF-8; Variable: the name, "$" included
  Location where;
};

struct Event {
  enum class Kind {
    Action,            // run an action routine on an object
    Expression,        // run an expression routine, keep the result in a variable
    Scroll,            // set the window scroll position
    LayerCoefficient,  // change a layer's scroll coefficients
    FrameSize,         // change the frame's size
    Destroy,           // destroy one object
    NextGeneration,    // end the frame: destroy every object, create them all anew
    DeviceLoss,        // the Direct3D device is lost
  };
  Kind kind = Kind::Action;
  int index = 0;  // position in the scene's "events" array
  int frame = 0;
  Location where;    // the event itself
  int object = -1;   // Action, Expression, Destroy: index into Scene::objects
  std::string name;  // Action, Expression: as the scene writes it
  int code = -1;     // Action, Expression: the routine's code, once resolved
  Location nameWhere;
  std::vector<Param> params;  // Action
  Location paramsWhere;
  std::string variable;  // Expression: "$name"
  int x = 0, y = 0;      // Scroll: position; FrameSize: width, height
  int layer = -1;        // LayerCoefficient
  float coefficientX = 1.0f, coefficientY = 1.0f;
};

struct Scene {
  std::string file;    // the path it was read from, as given
  std::string folder;  // the folder relative effect paths resolve against
  int width = 640, height = 480;
  std::uint32_t background = 0x000000;  // 0xRRGGBB
  std::vector<Layer> layers;
  std::vector<SceneObject> objects;
  int frames = 1;
  int frameRate = kDefaultFrameRate;  // frames a second: a live play's pace, the preview's
  std::vector<Event> events;          // in run order: by frame, then as written
};

struct SceneError {
  std::string file;
  Location where;
  int column = 0;
  std::string message;
  // "scene.json:12: events[3].params: message"
  std::string Text() const;
};

enum class ReadStatus { Ok, Unreadable, Malformed };

struct ReadResult {
  ReadStatus status = ReadStatus::Ok;
  Scene scene;
  SceneError error;
};

// Reads and checks a scene file (UTF-8 path).
ReadResult ReadSceneFile(const std::string& path);
// The same for a text in memory; name stands for the file in messages.
ReadResult ReadSceneText(const std::string& text, const std::string& name);

// The scene --effect plays: a kPreviewWidth x kPreviewHeight frame, one object
// (Max Sprite Number 5000), the effect loaded into pool slot 0 and played at the
// middle of the frame on frame 0, for `frames` frames. It is read as a scene
// beside the effect file would be: its folder is the effect's.
Scene EffectPreview(const std::string& effectPath, int frames);
constexpr int kPreviewWidth = 640, kPreviewHeight = 480;
constexpr int kPreviewFrames = 120;

// Limits the reader holds a scene to. The window, device and object surfaces of a
// frame of 8192 x 8192 fit the player's (large-address-aware) 32-bit process, but
// not with what a run keeps of its frames (the contact sheet's, the PNG being
// written): 8192 x 4096 is the largest area measured to play through with the
// default output. docs/scenes.md gives the figures.
constexpr int kMaxFrameSide = 8192;
constexpr long long kMaxFrameArea = 8192LL * 4096;
constexpr int kMaxFrames = 100000;
constexpr std::int32_t kMaxSprites = 1000000;
constexpr float kMaxMoveSpeed = 100000.0f;  // pixels a frame along a move's path

}  // namespace player
