// The camera model: frame pixels to effect space. One effect-space unit is
// kPixelsPerUnit (20) pixels, effects stand at depth 2500, +x runs to the left of
// the screen and +y up.
// The projection and camera live in the shared renderer; the host values (frame
// size, window scroll, layer coefficients) are read afresh at every call.
#pragma once

#include <cstdint>

#include "Effekseer.h"
#include "EffekseerRendererDX9.h"
#include "LumenfallUnits.h"
#include "records/host_records.h"

namespace lumenfall {

constexpr float kEffectDepth = 2500.0f;

// What the camera reads of the host for one object.
struct CameraInputs {
  std::int32_t frameWidth = 0, frameHeight = 0;    // W, H
  std::int32_t scrollX = 0, scrollY = 0;           // SX, SY
  float coefficientX = 1.0f, coefficientY = 1.0f;  // CX, CY of the object's layer
};
CameraInputs ReadCameraInputs(const RunData* rd);

struct WorldPoint2 {
  float x, y;
};

// Orthographic projection 20 pixels per unit over the frame, camera at (0, 0, -1)
// looking at the origin.
void SetUpCamera(EffekseerRendererDX9::Renderer& renderer, std::int32_t frameWidth, std::int32_t frameHeight);

// A pixel of the display area (y down) to view space through the projection and
// the viewport of the current frame size.
WorldPoint2 ScreenToWorld(const Effekseer::Matrix44& projection, std::int32_t frameWidth, std::int32_t frameHeight,
                          float sx, float sy);

// An action's (x, y), exactly as fetched, to the position handed to the manager.
Effekseer::Vector3D ActionPointToWorld(const Effekseer::Matrix44& projection, const CameraInputs& in, std::int32_t x,
                                       std::int32_t y);
Effekseer::Vector3D ActionPointToWorld(const EffekseerRendererDX9::Renderer& renderer, const RunData* rd,
                                       std::int32_t x, std::int32_t y);

// Shifts the shared camera's translation for the object's layer and the window scroll.
void FollowLayerScroll(EffekseerRendererDX9::Renderer& renderer, const CameraInputs& in);
void FollowLayerScroll(EffekseerRendererDX9::Renderer& renderer, const RunData* rd);

// (float)value truncated toward zero to 32 bits; NaN and out-of-range values give
// INT32_MIN, as the processor's own truncation does.
std::int32_t TruncateToInt32(float value);

}  // namespace lumenfall
