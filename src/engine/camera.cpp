// Single precision throughout, on SSE: the x87 unit would keep intermediates in
// extended precision (or, after a host's Direct3D device changed its control word,
// in whatever precision it was left), and the truncations below could land on
// another integer.
#pragma GCC target("sse2,fpmath=sse")

#include "engine/camera.h"

#include <cmath>

namespace lumenfall {
namespace {

using Effekseer::Matrix44;

// The layer number is a 0-based index scaled by the record size, so layer 2 starts 192 bytes into
// the frame's array. It is not range-checked here: it has to name a layer the frame really has.
const std::uint8_t* LayerRecordOf(const RunData* rd) {
  const void* holder = ReadField<const void*>(rd->header, offsets::object::kLayerRecord);
  const std::int32_t layer = ReadField<std::int32_t>(holder, offsets::object::kLayerNumber);
  const auto* layers = ReadField<const std::uint8_t*>(FrameOf(rd), offsets::frame::kLayers);
  return layers + static_cast<std::ptrdiff_t>(layer) * static_cast<std::ptrdiff_t>(offsets::layer::kSize);
}

// Integer subtraction as the processor does it (wrapping), without undefined behaviour.
std::int32_t WrappingSubtract(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

// Every link from the object to its run header, frame and layer record is followed without a null
// test, so rd must already be attached to a frame.
CameraInputs ReadCameraInputs(const RunData* rd) {
  CameraInputs in;
  const void* run = RunHeaderOf(rd);
  const void* frame = FrameOf(rd);
  in.frameWidth = ReadField<std::int32_t>(frame, offsets::frame::kWidth);
  in.frameHeight = ReadField<std::int32_t>(frame, offsets::frame::kHeight);
  in.scrollX = ReadField<std::int32_t>(run, offsets::run::kScrollX);
  in.scrollY = ReadField<std::int32_t>(run, offsets::run::kScrollY);
  const std::uint8_t* layer = LayerRecordOf(rd);
  in.coefficientX = ReadField<float>(layer, offsets::layer::kCoefficientX);
  in.coefficientY = ReadField<float>(layer, offsets::layer::kCoefficientY);
  return in;
}

std::int32_t TruncateToInt32(float value) {
  // 2^31 is exactly representable; everything in [-2^31, 2^31) truncates cleanly.
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
  // The range test above is what makes this cast defined. The fraction is dropped toward zero: 3.7
  // gives 3 and -3.7 gives -3.
  return static_cast<std::int32_t>(value);
}

void SetUpCamera(EffekseerRendererDX9::Renderer& renderer, std::int32_t frameWidth, std::int32_t frameHeight) {
  Matrix44 projection;
  // A 640 by 480 frame becomes 32 by 24 units. The depth range of 5000 has to keep kEffectDepth
  // inside it, or effects would be clipped.
  projection.OrthographicRH(static_cast<float>(frameWidth) / kPixelsPerUnit,
                            static_cast<float>(frameHeight) / kPixelsPerUnit, 0.0f, 5000.0f);
  renderer.SetProjectionMatrix(projection);
  Matrix44 camera;
  // Looking along +z with +y up in a right-handed system puts +x on the left, which is why
  // ActionPointToWorld mirrors x.
  camera.LookAtRH(Effekseer::Vector3D(0.0f, 0.0f, -1.0f), Effekseer::Vector3D(0.0f, 0.0f, 0.0f),
                  Effekseer::Vector3D(0.0f, 1.0f, 0.0f));
  renderer.SetCameraMatrix(camera);
}

// Undoes the viewport, then the projection. In a 640 by 480 frame, pixel (480, 120) becomes (0.5,
// 0.5) in clip space and (8, 6) in units.
WorldPoint2 ScreenToWorld(const Matrix44& projection, std::int32_t frameWidth, std::int32_t frameHeight, float sx,
                          float sy) {
  Matrix44 inverseProjection;
  Matrix44::Inverse(inverseProjection, projection);

  const float w = static_cast<float>(frameWidth);
  const float h = static_cast<float>(frameHeight);
  Matrix44 viewport;
  // Only the cells that differ from the identity are set; the others must come from the
  // constructor. Width and height must be nonzero, or the matrix has no inverse.
  viewport.Values[0][0] = w * 0.5f;
  // The negative scale turns y over: pixel row 0 maps to +1 and row h to -1.
  viewport.Values[1][1] = h * -0.5f;
  viewport.Values[3][0] = w * 0.5f;
  viewport.Values[3][1] = h * 0.5f;
  Matrix44::Inverse(viewport, viewport);

  Matrix44 toWorld;
  // Row vectors are multiplied from the left, so the viewport's inverse has to come first.
  Matrix44::Mul(toWorld, viewport, inverseProjection);
  Matrix44 point;
  point.Translation(sx, sy, 0.0f);
  Matrix44::Mul(point, point, toWorld);
  // The translation row is the transformed point. An orthographic projection leaves w at 1, so no
  // divide is needed.
  return {point.Values[3][0], point.Values[3][1]};
}

Effekseer::Vector3D ActionPointToWorld(const Matrix44& projection, const CameraInputs& in, std::int32_t x,
                                       std::int32_t y) {
  // Exactly 1.0 keeps the point; any other value, NaN included, takes the adjustment.
  if (!(in.coefficientX == 1.0f)) {
    // With x 10, scroll 25 and coefficient 0.5 the result is -2.5, truncated to -2.
    x = TruncateToInt32(static_cast<float>(x) - static_cast<float>(in.scrollX) * in.coefficientX);
  }
  if (!(in.coefficientY == 1.0f)) {
    y = TruncateToInt32(static_cast<float>(y) - static_cast<float>(in.scrollY) * in.coefficientY);
  }
  // Mirrors x for the camera's leftward axis: in a 640-pixel frame, 75 becomes 565, which is 12.25
  // units. The subtraction must wrap because truncation can yield INT32_MIN.
  const float sx = static_cast<float>(WrappingSubtract(in.frameWidth, x));
  const float sy = static_cast<float>(y);
  const WorldPoint2 world = ScreenToWorld(projection, in.frameWidth, in.frameHeight, sx, sy);
  return Effekseer::Vector3D(world.x, world.y, kEffectDepth);
}

Effekseer::Vector3D ActionPointToWorld(const EffekseerRendererDX9::Renderer& renderer, const RunData* rd,
                                       std::int32_t x, std::int32_t y) {
  return ActionPointToWorld(renderer.GetProjectionMatrix(), ReadCameraInputs(rd), x, y);
}

void FollowLayerScroll(EffekseerRendererDX9::Renderer& renderer, const CameraInputs& in) {
  // Unlike action points, the centre stays fractional. Width 640, scroll 100 and coefficient 1
  // give 220, hence a translation of -5 units.
  const float cx = static_cast<float>(in.frameWidth) * 0.5f - static_cast<float>(in.scrollX) * in.coefficientX;
  const float cy = static_cast<float>(in.frameHeight) * 0.5f - static_cast<float>(in.scrollY) * in.coefficientY;
  const WorldPoint2 t = ScreenToWorld(renderer.GetProjectionMatrix(), in.frameWidth, in.frameHeight, cx, cy);
  // Only x and y of the translation are replaced, so rotation and depth survive and repeated calls
  // do not accumulate.
  Matrix44 camera = renderer.GetCameraMatrix();
  camera.Values[3][0] = t.x;
  camera.Values[3][1] = t.y;
  renderer.SetCameraMatrix(camera);
}

void FollowLayerScroll(EffekseerRendererDX9::Renderer& renderer, const RunData* rd) {
  FollowLayerScroll(renderer, ReadCameraInputs(rd));
}

}  // namespace lumenfall
