// The simulated host runtime: lays out the host's records, creates the extension's
// objects, and runs frames the way the host's main loop does (update every object,
// run the frame's events, draw every object onto the cleared window, present).
//
//   auto host = simhost::Runtime::Create(*extension, {}, &error);
//   simhost::ObjectId fx = host->CreateObject();
//   host->QueueAction(fx, 1, {Param::Int(0), Param::Int(320), Param::Int(240)});
//   simhost::FrameReport frame = host->RunFrame();
//   simhost::Capture picture = host->CaptureWindow();
//
// See docs/simulated-host.md.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture_image.h"
#include "extension_module.h"
#include "param_fetch.h"
#include "runtime_message_box.h"

namespace simhost {

using ObjectId = int;  // 1, 2, ... in order of creation; never reused within a Runtime

struct RuntimeOptions {
  std::uintptr_t windowId = 1;
  int windowWidth = 640, windowHeight = 480;
  int driverKind = 5;                   // 5: Direct3D 9; another kind: a window without a device
  int depth = 32;                       // what the window surface answers for its depth
  int frameWidth = 0, frameHeight = 0;  // 0: the window's size
  int layerCount = 4;
  // Nonzero: the application runs inside an enclosing application that has a window
  // of its own (same size) with this identifier; see SetEnclosingApplication.
  std::uintptr_t enclosingWindowId = 0;
  std::uint32_t background = 0xFF000000u;  // the window's colour before objects draw
  bool present = true;                     // present the window(s) at the end of a frame
};

struct ObjectSetup {
  std::int32_t maxSprites = 5000;  // EditData's Max Sprite Number
  int layer = 0;
  std::uint32_t ink = 0;  // ink effect word: bits 0-15 operation, bit 29 blit flag
  std::uint32_t inkParameter = 0;
};

struct ActionReport {
  ObjectId object;
  int code;
  int given;    // parameters queued
  int fetched;  // parameters the routine fetched
  std::int32_t result;
  std::vector<std::uint32_t> requests;  // the request word of each fetch, in order
};
struct ExpressionReport {
  ObjectId object;
  int code;
  int fetched;
  std::int32_t result;
};
struct FrameReport {
  int frame = 0;                              // frame number of the host's current frame (NextFrame counts it)
  int tick = 0;                               // RunFrame calls since the Runtime was made
  std::vector<ActionReport> actions;          // in the order they ran
  std::vector<ExpressionReport> expressions;  // in the order they ran
};

// What the object header says after the extension wrote it.
struct ObjectPlacement {
  std::int32_t x, y, hotSpotX, hotSpotY, width, height;
};

class Runtime {
 public:
  // Makes the window surface(s) in mmfs2.dll, lays out the records and reads the
  // routine tables (GetRunObjectInfos). Null, with the reason in `error`, on failure.
  static std::unique_ptr<Runtime> Create(const ExtensionModule& extension, const RuntimeOptions& options,
                                         std::string* error);
  ~Runtime();  // ends the frame (every object destroyed), then removes the windows
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // --- objects ---
  // Allocates RunData (GetRunObjectDataSize bytes, the extension's part garbage),
  // fills the object header and calls CreateRunObject. 0 when the RunData size is
  // smaller than the object header (reported as a failure).
  ObjectId CreateObject(const ObjectSetup& setup = {});
  void DestroyObject(ObjectId object);  // DestroyRunObject, then the RunData is freed
  void EndFrame();                      // destroys every object, in creation order
  void NextFrame();                     // EndFrame, then the next frame number; scroll 0
  bool Alive(ObjectId object) const;
  int ObjectCount() const;
  void* RunData(ObjectId object) const;
  std::int32_t CreateResult(ObjectId object) const;
  ObjectPlacement Placement(ObjectId object) const;
  void SetInk(ObjectId object, std::uint32_t ink, std::uint32_t inkParameter);

  // --- events ---
  // Queued for the next RunFrame, run between the updates and the drawing.
  void QueueAction(ObjectId object, int code, std::vector<Param> params = {});
  void QueueExpression(ObjectId object, int code, std::vector<Param> params = {});
  // Run at once, outside a frame.
  ActionReport CallAction(ObjectId object, int code, std::vector<Param> params = {});
  ExpressionReport CallExpression(ObjectId object, int code, std::vector<Param> params = {});

  // --- frames ---
  // HandleRunObject for each object; the queued events; the window(s) cleared to the
  // background; DisplayRunObject for each object; present.
  FrameReport RunFrame();

  // --- host state, changed between frames ---
  void ScrollTo(int x, int y);
  void SetLayerCoefficients(int layer, float x, float y);
  void SetFrameSize(int width, int height);
  // `linked`: the application record links the enclosing application's record;
  // `drawToEnclosing`: option bit 0x4000000. Needs options.enclosingWindowId.
  void SetEnclosingApplication(bool linked, bool drawToEnclosing);
  // Every device-lost handler is called with `hostWord`, then the device is reset.
  // True when the reset succeeded.
  bool LoseDevice(std::uint32_t hostWord = 0);

  // --- observation ---
  Capture CaptureWindow() const;           // the application's own window
  Capture CaptureEnclosingWindow() const;  // the enclosing application's window
  void* WindowSurface() const;             // the application's window surface in mmfs2
  const std::vector<MessageBoxRecord>& messageBoxes() const { return catcher_.records(); }
  bool catchesMessageBoxes() const { return catcher_.installed(); }
  void ClearMessageBoxes() { catcher_.Clear(); }
  int frameNumber() const { return frameNumber_; }
  int actionCount() const { return actionCount_; }
  int expressionCount() const { return expressionCount_; }
  const RuntimeOptions& options() const { return options_; }
  const ExtensionModule& extension() const { return extension_; }

  // The records, for tests that check a field.
  void* runHeader() { return runHeader_.data(); }
  void* application() { return application_.data(); }
  void* enclosingApplication() { return enclosing_.data(); }
  void* frame() { return frame_.data(); }
  void* layers() { return layers_.data(); }

 private:
  struct Object;
  struct Event {
    bool action;
    ObjectId object;
    int code;
    std::vector<Param> params;
  };
  Runtime(const ExtensionModule& extension, const RuntimeOptions& options);
  bool Start(std::string* error);
  Object* Find(ObjectId object) const;
  Object* FindOrFail(ObjectId object, const char* what) const;
  ActionReport RunAction(Object& object, int code, const std::vector<Param>& params);
  ExpressionReport RunExpression(Object& object, int code, const std::vector<Param>& params);

  const ExtensionModule& extension_;
  RuntimeOptions options_;
  std::vector<std::uint8_t> runHeader_, application_, enclosing_, frame_, layers_, services_;
  std::vector<std::unique_ptr<Object>> objects_;  // live objects, in creation order
  std::vector<Event> events_;
  using Routine = void*;
  const Routine* actions_ = nullptr;
  const Routine* expressions_ = nullptr;
  int actionCount_ = 0, expressionCount_ = 0;
  ObjectId nextObject_ = 1;
  int frameNumber_ = 1, tick_ = 0;
  bool windowsMade_ = false, enclosingMade_ = false, started_ = false;
  MessageBoxCatcher catcher_;
};

}  // namespace simhost
