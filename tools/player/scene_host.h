// The host's side of a played scene, on the simulated host runtime: its records,
// parameter fetch, objects and device loss. The player drives the frame itself, so
// that it can time each object's update and display and run a frame's events in the
// order the scene writes them (host changes such as a scroll or a lost device among
// the actions).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture_image.h"
#include "param_fetch.h"

namespace simhost {
class ExtensionModule;
class Runtime;
}  // namespace simhost

namespace player {

class SceneHost {
 public:
  explicit SceneHost(const simhost::ExtensionModule& module);
  ~SceneHost();
  SceneHost(const SceneHost&) = delete;
  SceneHost& operator=(const SceneHost&) = delete;

  // Makes the window (frame size, Direct3D 9) and the frame's layers.
  bool Start(int width, int height, std::uint32_t background, const std::vector<std::pair<float, float>>& layers,
             std::string* error);
  // Ends the frame (every object destroyed) and starts the next one, unscrolled,
  // with these layer coefficients; the window follows the frame's size.
  bool NextFrame(const std::vector<std::pair<float, float>>& layers, std::string* error);

  void SetLayerCoefficient(int layer, float x, float y);
  void SetScroll(int x, int y);
  void SetFrameSize(int width, int height);

  // Runtime objects; ids are never reused.
  int CreateObject(int layer, std::int32_t maxSprites, std::uint32_t inkEffect, std::uint32_t inkParameter);
  void DestroyObject(int id);
  bool Alive(int id) const;
  // Milliseconds spent in the entry point.
  double HandleObject(int id);
  double DisplayObject(int id);
  // A time to measure from, then the milliseconds since it until the device has
  // finished the work given to it so far (an event query); -1 when it cannot tell.
  static std::int64_t Now();
  double DeviceFinishedMs(std::int64_t since);
  // How the device transforms vertices, "hardware" or "software"; "" without one.
  std::string VertexProcessing() const;

  // Runs action `code` on the object; returns how many parameters it fetched.
  int RunAction(int id, int code, const std::vector<simhost::Param>& params);
  std::int32_t RunExpression(int id, int code);

  void ClearWindow();
  void PresentWindow();
  void LoseDevice();
  simhost::Capture CaptureWindow() const;

  // Direct3D draw calls since the last call, the surface layer's blits left out;
  // -1 when they cannot be counted.
  int TakeEffectDrawCalls();

 private:
  bool Make(std::string* error);

  std::uintptr_t windowId_ = 1;
  const simhost::ExtensionModule& module_;
  std::unique_ptr<simhost::Runtime> runtime_;
  int frameWidth_ = 0, frameHeight_ = 0;
  int layerCount_ = 1;
  std::uint32_t background_ = 0;
  long blitsCounted_ = 0;
};

}  // namespace player
