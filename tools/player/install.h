// Where the player runs from, for the files it finds beside itself and for what its
// messages tell the user to do. Two places: a checkout's build (the player in build/bin,
// below the build's CMakeCache.txt), whose user has ./dev; or a release unpacked into
// Fusion 2.5's folder (the player in Tools\Lumenfall\, the extension in
// Data\Runtime\Unicode\, the samples in Examples\Lumenfall\), whose user has only the zip.
#pragma once

#include <string>

namespace player {

// The folder of the running player.
std::string PlayerFolder();

// True when the player runs in a checkout's build folder.
bool FromCheckout();

// The files the player ships with, in the build's layout or else the release's. When
// neither has it, the place it belongs, for the message.
std::string ShippedExtension();    // Lumenfall.mfx
std::string ShippedShowcase();     // the showcase scene
std::string ShippedChartScript();  // chart.min.js, beside the player in both

// Who puts a missing shipped file there, and what to do: "the build puts it there
// (run ./dev build)", or the zip's words.
std::string RestoreAdvice();

// How to compile the effect source `source` into `compiled`, for "compile it first, with ...".
std::string CompileCommand(const std::string& source, const std::string& compiled);

// How to play the scene `scene`, for "play a scene as it is (...)".
std::string PlayCommand(const std::string& scene);

}  // namespace player
