// The preview: a compiled effect played by the built Lumenfall.mfx through the
// simulated host, exactly as the player's --effect plays one (its ScenePlay, the
// runtime and Direct3D 9 renderer inside the extension, the mmfs2 stand-in), on a
// thread of its own that owns the device. Each frame it draws is sent as a PNG on
// the event stream, at the effect's frame rate while playing.
//
// The extension loads effects from files only, and reads an effect's textures
// relative to the effect file's folder. So the effect being previewed is written,
// with a copy of each texture and model it names at the same relative path, into
// a folder of the editor's own under the system's temporary folder. The runtime
// loads the effect again at every loop of the preview: with the copies, the last
// effect that could be played plays on with its textures when one is deleted from
// the effect's folder, as the live window's last good effect does.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace simhost {
class ExtensionModule;
}

namespace player {
struct Catalog;
}

namespace editor {

class EventHub;

// One preview for each page (its "view": its own effect, playback and frames, sent
// to that page's streams only), all played on the one thread; "" is the view of a
// client that names no page.
class PreviewEngine {
 public:
  PreviewEngine(const simhost::ExtensionModule& module, const player::Catalog& catalog, const std::string& folder,
                int frameRate, EventHub& hub, std::function<void(const std::string&)> complain);
  ~PreviewEngine();  // stops the thread
  PreviewEngine(const PreviewEngine&) = delete;
  PreviewEngine& operator=(const PreviewEngine&) = delete;

  // A texture or model the effect names: its path as the source writes it, its bytes.
  struct File {
    std::string path;
    std::string bytes;
  };

  // Plays this effect in the page's view from its current frame position (within
  // its life); request `id`. The view is made at its first effect; false when
  // kMaxViews are there already.
  static constexpr std::size_t kMaxViews = 16;
  bool Show(const std::string& page, int id, std::vector<std::uint8_t> bytes, int life, std::vector<File> files);

  enum class Action { Play, Pause, Restart, Step, Seek, Speed };
  // speed: <= 0 leaves it as it is.
  void Playback(const std::string& page, Action action, int frame, double speed);

  // How the page's preview moves the effect: still at its play point (a drag of the
  // point carries it there frame by frame), or carried along a line across the point
  // or round a circle about it at `speed` pixels a frame, as a scene's move event is.
  enum class Path { Still, Line, Circle };
  void Move(const std::string& page, Path path, double speed);
  // The play point, in the frame's pixels (the middle at first).
  void Place(const std::string& page, int x, int y);
  static constexpr int kLineReach = 200, kCircleRadius = 120;  // pixels from the play point
  static constexpr double kMaxMoveSpeed = 100;

  // The effect's folder from now on (New from into a folder inside), for the views made
  // after: the runtime's messages name it.
  void SetFolder(const std::string& folder);

  // The page is gone: its view ends.
  void Close(const std::string& page);

  void Stop();

  static constexpr double kMinSpeed = 0.05, kMaxSpeed = 8.0;

 private:
  void Run();

  struct View;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::thread thread_;
};

// The frames an effect source plays before every instance is gone, for the
// preview's loop: from the source's spawn timings and lifetimes (children after
// their parents); an endless node gives kEndlessLife. Between kMinLife and kMaxLife.
constexpr int kEndlessLife = 240, kMinLife = 30, kMaxLife = 1200;
int EffectLife(const std::string& sourceText);

std::string Base64(const std::string& bytes);

}  // namespace editor
