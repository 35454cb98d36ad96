// A live play: the scene (or one effect) in a window on the desktop, in real time at
// the scene's frame rate and looping, with its files watched. When the scene, a
// compiled effect it loads or that effect's JSON source changes on disk, a changed
// source is compiled again in this process (the effect compiler's Compile), the
// scene read again and restarted from frame 0. A source the compiler refuses keeps
// the last good compiled effect playing and its message on the window's strip and
// the error stream. Keys: space pauses, right arrow steps a frame while paused, R
// restarts, Escape (or closing the window) quits. Nothing is written but the
// compiled effects.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace simhost {
class ExtensionModule;
}

namespace player {

struct Catalog;

struct LiveSetup {
  std::string scene;   // the scene file; "" with effect
  std::string effect;  // a compiled effect or its JSON source, played as --effect plays one
  int frames = 120;    // the effect's loop
  // Folders holding the sources of compiled effects that have none beside them
  // (a compiled sample of the build: its source is in the checkout's examples/effects).
  std::vector<std::string> sources;
};

using Message = std::function<void(const std::string&)>;

// Plays until Escape; returns the exit code (exit_codes.h): 0, or kNoWindow when no
// window can be opened, or what stops a scene before it plays the first time.
int PlayLive(const LiveSetup& setup, const simhost::ExtensionModule& module, const Catalog& catalog, const Message& say,
             const Message& complain);

}  // namespace player
