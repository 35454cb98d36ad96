// Plays a checked scene through the simulated host and the loaded extension, one
// frame at a time, as the host drives its objects: every object's update, then the
// frame's events, then every object's display; then the window is captured. What
// surely went wrong without the extension saying so becomes a warning (diagnosis.h).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output.h"
#include "scene.h"

namespace simhost {
class ExtensionModule;
}

namespace player {

struct Catalog;

struct RunOptions {
  std::string outFolder;  // absolute or relative to the folder the player started in
  bool force = false;     // write into an output folder that holds other files than a run's
  int every = 1;          // write every Nth frame as PNG; 0 writes none
  int sheetCount = 12;    // thumbnails on the contact sheet
  int sheetColumns = 4;
  int sheetThumbWidth = 320;
  std::string chartScript;                 // Chart.js, copied beside report.html; "": a page without plots
  std::string previewEncoder;              // the program that writes preview.webp (preview.h); "": no preview
  std::vector<std::string> sceneWarnings;  // said before the run, shown in the report too
};

struct RunResult {
  int exitCode = 0;
  std::string error;                  // when exitCode is not 0
  std::vector<std::string> warnings;  // the scene went on regardless
  std::vector<FrameStats> stats;
  std::string sheetPath;
  std::string summaryPath;
  std::string csvPath;
  std::string reportPath;
  std::string previewPath;       // "" when the preview could not be made (a warning says why)
  std::string vertexProcessing;  // the device's: "hardware" or "software"
  int framesWritten = 0;
};

// One play of a scene, a frame at a time: Start makes the host's window and the
// objects, each Step plays the next frame as the host does (updates, the frame's
// events, displays, present). RunScene plays one through and writes its files; the
// live window plays one after another. The current directory must be the scene's
// folder while it plays (effect paths resolve against it).
class ScenePlay {
 public:
  ScenePlay(const Scene& scene, const simhost::ExtensionModule& module, const Catalog& catalog,
            std::vector<std::string>& warnings);
  ~ScenePlay();
  ScenePlay(const ScenePlay&) = delete;
  ScenePlay& operator=(const ScenePlay&) = delete;

  bool Start();
  // Plays frame next(); its figures go into `stats`. False on a failure of the host.
  // With show false, the objects are updated and the frame's events run, but nothing
  // is drawn: a play brought forward to a frame (the editor's preview) that shows
  // only the last one.
  bool Step(FrameStats* stats, bool show = true);
  // Plays the scene again from frame 0 on the same window and device: every object
  // destroyed and made again, as the end of a frame does (the editor's preview).
  bool Restart();
  // The window as the last frame left it; empty when it cannot be read back.
  simhost::Capture Picture() const;
  // How the device transforms vertices ("hardware", "software"); "" before Start.
  std::string VertexProcessing() const;
  // Destroys the objects left, as the end of a run does.
  void Finish();
  int next() const;
  bool done() const;
  int exitCode() const;  // when Start or Step failed
  const std::string& error() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// What each frame's events do, in words ("PlayEffect on front"), one list per frame.
std::vector<std::vector<std::string>> FrameEvents(const Scene& scene);

// Warnings of one kind (the same text but for its numbers: one cause met again at
// other events or frames) past the first kAlikeShown are left out, and a line after
// the last one shown says how many more there were and in which frames (frames[i]
// is warning i's). Warnings of other kinds stay as and where they are.
constexpr std::size_t kAlikeShown = 3;
std::vector<std::string> GroupWarnings(const std::vector<std::string>& warnings, const std::vector<int>& frames);
// A warning's kind: its text with every run of digits as one '#'.
std::string WarningKind(const std::string& text);
// "in frame 3", "in frames 3, 7 to 9, 12": the frames in order, runs joined; past
// the eighth piece, "...".
std::string InFrames(std::vector<int> frames);

// Called after each frame with (frames done, frames in all).
using Progress = std::function<void(int, int)>;

RunResult RunScene(const Scene& scene, const simhost::ExtensionModule& module, const Catalog& catalog,
                   const RunOptions& options, const Progress& progress);

}  // namespace player
