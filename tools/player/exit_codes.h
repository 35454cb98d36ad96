// The player's exit codes, for scripts (docs/player.md lists them). 5 is left out:
// under wine, a crashed program exits with 5.
#pragma once

namespace player::exit_code {
constexpr int kOk = 0;                 // played (warnings such as an effect that loaded nothing included)
constexpr int kInternal = 1;           // the player itself failed
constexpr int kUsage = 2;              // bad command line
constexpr int kSceneUnreadable = 3;    // the scene file is missing or cannot be read
constexpr int kSceneMalformed = 4;     // not valid JSON, or a field is wrong
constexpr int kSceneRefused = 6;       // names or parameters the extension does not have
constexpr int kExtensionMissing = 7;   // Lumenfall.mfx missing, not loadable or incomplete
constexpr int kOutputNotWritable = 8;  // the output folder cannot be created or written
constexpr int kHostFailed = 9;         // the simulated host could not start (no Direct3D 9 device, ...)
constexpr int kEffectProblem = 10;     // --check or --effect: an effect file is missing, a JSON source,
                                       // refused by the effect reader, or lacks a texture or model
constexpr int kNoWindow = 11;          // --live: no window can be shown (no display)
}  // namespace player::exit_code
