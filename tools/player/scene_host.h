// The host's side of a played scene: the runtime records the extension reads (run
// header, frame, layers, application, object headers) laid out at the host's byte
// offsets, the parameter-fetch routine, the window surface of the stand-in surface
// library, and the calls of the extension's runtime entry points and routines.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace simhost {
class ExtensionModule;
}

namespace player {

// One parameter word as the fetch routine hands it out, with the text it points to.
struct ParamWord {
  std::uint32_t word = 0;
  bool isText = false;
  std::wstring text;
};

class SceneHost {
 public:
  explicit SceneHost(const simhost::ExtensionModule& module);
  ~SceneHost();
  SceneHost(const SceneHost&) = delete;
  SceneHost& operator=(const SceneHost&) = delete;

  // Reads the routine tables and makes the window surface (frame size, Direct3D 9).
  bool Start(int width, int height, std::uint32_t background, std::string* error);
  // Remakes the window at the frame's current size; only while no object lives.
  bool RemakeWindow(std::string* error);

  void SetLayers(const std::vector<std::pair<float, float>>& coefficients);
  void SetLayerCoefficient(int layer, float x, float y);
  void SetScroll(int x, int y);
  void SetFrameSize(int width, int height);
  int frameWidth() const;
  int frameHeight() const;

  // Runtime objects; the returned id stays valid until DestroyObject.
  int CreateObject(int layer, std::int32_t maxSprites, std::uint32_t inkEffect, std::uint32_t inkParameter);
  void DestroyObject(int id);
  bool Alive(int id) const;
  // Milliseconds spent in the entry point.
  double HandleObject(int id);
  double DisplayObject(int id);

  // Runs action `code` on the object with these parameter words. Returns how many
  // words the routine fetched (the caller compares it with what it gave).
  int RunAction(int id, int code, const std::vector<ParamWord>& params);
  std::int32_t RunExpression(int id, int code);

  void ClearWindow();
  void LoseDevice();
  // The window's pixels as 0xAARRGGBB, rows top-down; false when they cannot be read.
  bool CaptureWindow(std::vector<std::uint32_t>* pixels, int* width, int* height);
  bool SaveWindowPng(const std::string& path, std::string* error);

  // Direct3D draw calls since the last call (blits of the surface layer excluded).
  int TakeEffectDrawCalls();

 private:
  struct Records;
  const simhost::ExtensionModule& module_;
  std::unique_ptr<Records> records_;
};

}  // namespace player
