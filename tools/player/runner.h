// Plays a checked scene through the simulated host and the loaded extension, one
// frame at a time, as the host drives its objects: every object's update, then the
// frame's events, then every object's display; then the window is captured. What
// surely went wrong without the extension saying so becomes a warning (diagnosis.h).
#pragma once

#include <functional>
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
  int every = 1;          // write every Nth frame as PNG; 0 writes none
  int sheetCount = 12;    // thumbnails on the contact sheet
  int sheetColumns = 4;
  int sheetThumbWidth = 320;
};

struct RunResult {
  int exitCode = 0;
  std::string error;                  // when exitCode is not 0
  std::vector<std::string> warnings;  // the scene went on regardless
  std::vector<FrameStats> stats;
  std::string sheetPath;
  std::string summaryPath;
  int framesWritten = 0;
};

// Called after each frame with (frames done, frames in all).
using Progress = std::function<void(int, int)>;

RunResult RunScene(const Scene& scene, const simhost::ExtensionModule& module, const Catalog& catalog,
                   const RunOptions& options, const Progress& progress);

}  // namespace player
