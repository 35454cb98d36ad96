// Values a source may hold that no game could show: a move of more than a frame's
// width in one frame, a size of more than ten frames, a spin faster than half a turn
// a frame, more instances than an object holds, a path that is only on this
// computer. Each is a warning (the effect is written); the bounds are in pixels at
// the camera's 20 px a unit, as docs/effect-format.md lists them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "effect_format.h"
#include "source_format.h"

namespace effect_compiler {

// The frame the bounds are measured against: a 1920-pixel-wide frame, in units.
constexpr double kBoundFrameWidthPx = 1920.0;
constexpr double kBoundMovePerFrame = kBoundFrameWidthPx / format::kPixelsPerUnit;  // 96 units a frame
constexpr double kBoundSize = 10.0 * kBoundMovePerFrame;                            // 960 units
constexpr double kBoundSpinDegrees = 180.0;                                         // a frame
constexpr double kBoundLiveInstances = 1000000.0;                                   // the largest Max Sprite Number

struct BoundWarning {
  std::string pointer;  // the field's JSON pointer ("/nodes/0/velocity")
  std::string message;
};

// node i's pointer in the source is nodePointers[i]; has(pointer) tells whether the
// source writes that field (else the warning is put at the node).
std::vector<BoundWarning> ScreenBoundWarnings(const Effekseer::EffectData& effect,
                                              const std::vector<std::string>& nodePointers,
                                              const std::function<bool(const std::string&)>& has);

}  // namespace effect_compiler
