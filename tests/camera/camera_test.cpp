// The camera model against the frame/scroll/layer values a host can hold, through
// a renderer that only keeps its two matrices.
#include "engine/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Effekseer::Matrix44;
using lumenfall::CameraInputs;

// Keeps the projection and camera; draws nothing.
class MatrixRenderer : public EffekseerRendererDX9::Renderer {
 public:
  // The factories can return null and the device can be null because no test here draws; the tests
  // exchange just the two matrices with the renderer, so they need no Direct3D device.
  Effekseer::TextureLoaderRef CreateTextureLoader(Effekseer::FileInterfaceRef) override { return nullptr; }
  Effekseer::ModelLoaderRef CreateModelLoader(Effekseer::FileInterfaceRef) override { return nullptr; }
  Effekseer::SpriteRendererRef CreateSpriteRenderer() override { return nullptr; }
  Effekseer::RibbonRendererRef CreateRibbonRenderer() override { return nullptr; }
  Effekseer::RingRendererRef CreateRingRenderer() override { return nullptr; }
  Effekseer::TrackRendererRef CreateTrackRenderer() override { return nullptr; }
  Effekseer::ModelRendererRef CreateModelRenderer() override { return nullptr; }
  const Matrix44& GetProjectionMatrix() const override { return projection; }
  void SetProjectionMatrix(const Matrix44& m) override { projection = m; }
  const Matrix44& GetCameraMatrix() const override { return camera; }
  void SetCameraMatrix(const Matrix44& m) override { camera = m; }
  bool BeginRendering() override { return true; }
  bool EndRendering() override { return true; }
  void OnLostDevice() override {}
  void OnResetDevice() override {}
  int32_t GetSquareMaxCount() const override { return 0; }
  int32_t GetDrawCallCount() const override { return 0; }
  void ResetDrawCallCount() override {}
  IDirect3DDevice9* GetDevice() const override { return nullptr; }
  // Public so that the tests can compare single matrix elements and multiply the two matrices
  // directly.
  Matrix44 projection, camera;
};

// Host records at their byte offsets: object header, run header, frame, layers.
struct HostRecords {
  // The vectors own the memory that the records point to. Their addresses are stored in one
  // another, so resizing one, or copying the whole struct, leaves pointers to the old buffers.
  lumenfall::RunData rd{};
  std::vector<std::uint8_t> run = std::vector<std::uint8_t>(0x400);
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(0x960);
  std::vector<std::uint8_t> layerHolder = std::vector<std::uint8_t>(0x88);
  // Room for three layer records of 96 bytes, numbered 0 to 2.
  std::vector<std::uint8_t> layers = std::vector<std::uint8_t>(3 * 96);

  // Links the records into the chain that the camera code follows: object header to run header to
  // frame to layers, and object header to layer holder. The buffers start zeroed, so scroll, layer
  // number and coefficients are 0 until a test sets them.
  HostRecords() {
    using namespace lumenfall;
    WriteField<void*>(rd.header, offsets::object::kRunHeader, run.data());
    WriteField<void*>(rd.header, offsets::object::kLayerRecord, layerHolder.data());
    WriteField<void*>(run.data(), offsets::run::kFrame, frame.data());
    WriteField<void*>(frame.data(), offsets::frame::kLayers, layers.data());
    SetFrame(640, 480);
  }
  // Changes the host's frame alone; the renderer's projection stays as SetUpCamera made it, which
  // is how the tests imitate a frame resized after set-up.
  void SetFrame(int w, int h) {
    lumenfall::WriteField<std::int32_t>(frame.data(), lumenfall::offsets::frame::kWidth, w);
    lumenfall::WriteField<std::int32_t>(frame.data(), lumenfall::offsets::frame::kHeight, h);
  }
  void SetScroll(int sx, int sy) {
    lumenfall::WriteField<std::int32_t>(run.data(), lumenfall::offsets::run::kScrollX, sx);
    lumenfall::WriteField<std::int32_t>(run.data(), lumenfall::offsets::run::kScrollY, sy);
  }
  // Moves the object to layer `number` and sets that layer's coefficients; the records of other
  // layers keep their values. The number is not checked and must be 0 to 2, or the writes land
  // outside `layers`.
  void SetLayer(int number, float cx, float cy) {
    lumenfall::WriteField<std::int32_t>(layerHolder.data(), lumenfall::offsets::object::kLayerNumber, number);
    lumenfall::WriteField<float>(layers.data() + number * 96, lumenfall::offsets::layer::kCoefficientX, cx);
    lumenfall::WriteField<float>(layers.data() + number * 96, lumenfall::offsets::layer::kCoefficientY, cy);
  }
};

class CameraTest : public ::testing::Test {
 protected:
  // Each test starts with a new fixture: scroll 0, layer 1 with coefficients of 1, and a
  // projection for 640 x 480.
  void SetUp() override {
    host.SetLayer(1, 1.0f, 1.0f);
    lumenfall::SetUpCamera(*renderer, 640, 480);
  }
  void TearDown() override { renderer.Reset(); }

  // Window pixel at which an effect-space point shows through camera x projection.
  std::pair<float, float> WindowPixel(const Effekseer::Vector3D& p, int w, int h) const {
    Matrix44 viewProjection;
    // Vectors are rows here, with the translation in row 3, so the camera comes first in the
    // product. The projection's last column is 0, 0, 0, 1, so no divide by w is needed.
    Matrix44::Mul(viewProjection, renderer->camera, renderer->projection);
    const Effekseer::Vector3D ndc = viewProjection.Transform(p);
    // Maps -1..1 to 0..w, and flips Y because window pixels count downward. With w = 640, an X of
    // -0.3125 gives 0.6875 * 320 = 220.
    return {(ndc.X + 1.0f) * 0.5f * static_cast<float>(w), (1.0f - ndc.Y) * 0.5f * static_cast<float>(h)};
  }

  Effekseer::RefPtr<MatrixRenderer> renderer{new MatrixRenderer()};
  HostRecords host;
};

TEST_F(CameraTest, SetUpGivesTwentyPixelsPerUnitAndTheCameraAtMinusOne) {
  const Matrix44& p = renderer->projection;
  // 40 / 640 makes 16 units reach the edge of the view, so 32 units span 640 pixels: 20 pixels per
  // unit. The height gives the same scale, 24 units over 480 pixels.
  const float expected[4][4] = {{40.0f / 640, 0, 0, 0}, {0, 40.0f / 480, 0, 0}, {0, 0, -0.0002f, 0}, {0, 0, 0, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(p.Values[r][c], expected[r][c], 1e-7f) << r << "," << c;
  // The -1 entries for X and Z are a half turn about the Y axis, so positive world X appears on
  // the left of the window. ActionPointToWorld has to mirror X to make up for it.
  const float camera[4][4] = {{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, -1, 1}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(renderer->camera.Values[r][c], camera[r][c], 1e-6f) << r << "," << c;
}

// A pixel (sx, sy) of a w x h frame and the world point (wx, wy) expected for it.
struct ScreenCase {
  int w, h;  // current frame
  float sx, sy, wx, wy;
};

// Worked example: pixel (100, 50) gives (200/640 - 1) * 16 = -11 and (1 - 100/480) * 12 = 9.5. The
// camera plays no part here, so the left edge is -16, not mirrored.
TEST_F(CameraTest, ScreenToWorldMapsPixelsOfTheFrame) {
  const ScreenCase cases[] = {
      {640, 480, 0, 0, -16, 12},
      {640, 480, 320, 240, 0, 0},
      {640, 480, 640, 480, 16, -12},
      {640, 480, 100, 50, -11, 9.5f},
      // Frame grown since set-up: the projection keeps the set-up size.
      {800, 600, 800, 600, 16, -12},
      {800, 600, 400, 300, 0, 0},
      {800, 600, 0, 0, -16, 12},
  };
  for (const ScreenCase& c : cases) {
    const auto world = lumenfall::ScreenToWorld(renderer->projection, c.w, c.h, c.sx, c.sy);
    EXPECT_NEAR(world.x, c.wx, 1e-4f) << c.w << "x" << c.h << " (" << c.sx << "," << c.sy << ")";
    EXPECT_NEAR(world.y, c.wy, 1e-4f) << c.w << "x" << c.h << " (" << c.sx << "," << c.sy << ")";
  }
}

TEST_F(CameraTest, ScreenToWorldAgreesWithTheClosedFormsAfterASizeChange) {
  const int sizes[][2] = {{640, 480}, {800, 600}, {320, 200}, {1920, 1080}};
  for (const auto& size : sizes) {
    const float w = static_cast<float>(size[0]), h = static_cast<float>(size[1]);
    // The range runs past the frame on both sides, so clamping to the window would fail the test,
    // and the steps also give fractional pixels.
    for (float sx = -100; sx <= w + 100; sx += w / 7) {
      for (float sy = -50; sy <= h + 50; sy += h / 5) {
        const auto world = lumenfall::ScreenToWorld(renderer->projection, size[0], size[1], sx, sy);
        // The pixel is scaled by the current frame size, but the units come from the 640 x 480
        // projection: 640/40 and 480/40 are the reciprocals of its diagonal.
        const float wx = (2.0f * sx / w - 1.0f) * 640.0f / 40.0f;
        const float wy = (1.0f - 2.0f * sy / h) * 480.0f / 40.0f;
        // The tolerance grows with the expected value, since float rounding error does too.
        EXPECT_NEAR(world.x, wx, 1e-5f * (1 + std::fabs(wx)) * 4) << w << " " << sx;
        EXPECT_NEAR(world.y, wy, 1e-5f * (1 + std::fabs(wy)) * 4) << h << " " << sy;
      }
    }
  }
}

// With scroll 0 the product of scroll and coefficient is 0, so even a negative coefficient must
// not move the point.
TEST_F(CameraTest, ActionPointWithoutScrollIgnoresTheCoefficients) {
  const float coefficients[] = {1.0f, 0.5f, 0.0f, 2.0f, -3.0f};
  host.SetScroll(0, 0);
  for (float k : coefficients) {
    host.SetLayer(1, k, k);
    const auto middle = lumenfall::ActionPointToWorld(*renderer, &host.rd, 320, 240);
    EXPECT_NEAR(middle.X, 0, 1e-5f) << k;
    EXPECT_NEAR(middle.Y, 0, 1e-5f) << k;
    EXPECT_EQ(middle.Z, 2500.0f);
    const auto corner = lumenfall::ActionPointToWorld(*renderer, &host.rd, 0, 0);
    // Host pixel 0 gives +16 because X is mirrored: 640 - 0 = 640 converts to the right edge, and
    // the camera's half turn shows it at the left.
    EXPECT_NEAR(corner.X, 16, 1e-5f) << k;
    EXPECT_NEAR(corner.Y, 12, 1e-5f) << k;
    EXPECT_EQ(corner.Z, 2500.0f);
  }
}

// One layer coefficient, used for both axes, with the results expected at each stage.
struct ScrollCase {
  float coefficient;
  float wx, wy;  // ActionPointToWorld of (320, 240)
  float tx, ty;  // camera translation after FollowLayerScroll
  float px, py;  // window pixel of the effect's origin
};

// Scroll acts twice, in the action point and in the camera. At 0.5 each moves the effect 50 pixels
// left, so 320 becomes 220. At exactly 1.0 the action point is left alone and the camera moves it
// the full 100, again 220. At 2.0 both move it 200, giving -80.
TEST_F(CameraTest, ScrollTableWithScroll100By50) {
  const ScrollCase cases[] = {
      {1.0f, 0, 0, -5, 2.5f, 220, 190},
      {0.5f, 2.5f, 1.25f, -2.5f, 1.25f, 220, 190},
      {0.0f, 0, 0, 0, 0, 320, 240},
      {2.0f, 10, 5, -10, 5, -80, 40},
  };
  host.SetScroll(100, 50);
  for (const ScrollCase& c : cases) {
    host.SetLayer(1, c.coefficient, c.coefficient);
    const auto world = lumenfall::ActionPointToWorld(*renderer, &host.rd, 320, 240);
    EXPECT_NEAR(world.X, c.wx, 1e-5f) << c.coefficient;
    EXPECT_NEAR(world.Y, c.wy, 1e-5f) << c.coefficient;
    EXPECT_EQ(world.Z, 2500.0f);
    // The translation is replaced, not added to: the second case expects -2.5 although the first
    // left -5 in the same camera.
    lumenfall::FollowLayerScroll(*renderer, &host.rd);
    EXPECT_NEAR(renderer->camera.Values[3][0], c.tx, 1e-5f) << c.coefficient;
    EXPECT_NEAR(renderer->camera.Values[3][1], c.ty, 1e-5f) << c.coefficient;
    EXPECT_NEAR(renderer->camera.Values[3][2], -1.0f, 1e-6f);
    const auto pixel = WindowPixel(world, 640, 480);
    EXPECT_NEAR(pixel.first, c.px, 1e-3f) << c.coefficient;
    EXPECT_NEAR(pixel.second, c.py, 1e-3f) << c.coefficient;
  }
}

// Different coefficients and scrolls per axis expose a mix-up of X and Y that equal values would
// hide.
TEST_F(CameraTest, EachAxisTakesItsOwnCoefficientAndScroll) {
  const struct {
    float cx, cy, wx, wy;
  } cases[] = {
      {1.0f, 0.5f, 0, 1.25f},  // y: 240 - 50 * 0.5 = 215
      {0.5f, 1.0f, 2.5f, 0},   // x: 320 - 100 * 0.5 = 270
      {0.0f, 2.0f, 0, 5},      // y: 240 - 100 = 140
      {2.0f, 0.0f, 10, 0},     // x: 320 - 200 = 120
  };
  host.SetScroll(100, 50);
  for (const auto& c : cases) {
    host.SetLayer(1, c.cx, c.cy);
    const auto world = lumenfall::ActionPointToWorld(*renderer, &host.rd, 320, 240);
    EXPECT_NEAR(world.X, c.wx, 1e-5f) << c.cx << "," << c.cy;
    EXPECT_NEAR(world.Y, c.wy, 1e-5f) << c.cx << "," << c.cy;
    lumenfall::FollowLayerScroll(*renderer, &host.rd);
    // Pixels become units at 20 per unit. The signs differ because world Y points up while host Y
    // points down.
    EXPECT_NEAR(renderer->camera.Values[3][0], -100 * c.cx / 20, 1e-5f) << c.cx << "," << c.cy;
    EXPECT_NEAR(renderer->camera.Values[3][1], 50 * c.cy / 20, 1e-5f) << c.cx << "," << c.cy;
  }
}

TEST_F(CameraTest, FollowLayerScrollKeepsTheRestOfTheCamera) {
  Matrix44 before = renderer->camera;
  host.SetScroll(-37, 1234);
  host.SetLayer(2, 0.25f, 3.0f);
  lumenfall::FollowLayerScroll(*renderer, &host.rd);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // Skips the X and Y translation, which the call should change; the Z translation and the
      // rotation must stay bit for bit the same.
      if (r == 3 && c < 2) continue;
      EXPECT_EQ(renderer->camera.Values[r][c], before.Values[r][c]) << r << "," << c;
    }
  EXPECT_NEAR(renderer->camera.Values[3][0], 37 * 0.25f / 20, 1e-5f);
  // The expected value is 185.1, where neighbouring floats are about 1.5e-5 apart, so a tolerance
  // of 1e-5 would be too tight.
  EXPECT_NEAR(renderer->camera.Values[3][1], 1234 * 3.0f / 20, 1e-4f);
}

struct AdjustmentCase {
  std::int32_t x, scroll;
  float coefficient;
  std::int32_t adjusted;  // x after the adjustment
};

// The adjusted value is x - scroll * coefficient, cut toward zero. NaN does not compare equal to
// 1.0, so it is not skipped, and its conversion gives INT32_MIN.
TEST_F(CameraTest, AdjustmentTruncatesTowardZeroAndOnlyExactlyOneSkipsIt) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const AdjustmentCase cases[] = {
      {10, 101, 0.5f, -40},     // -40.5 truncates to -40, not -41
      {10, -101, 0.5f, 60},     // 60.5 -> 60
      {300, 12345, 1.0f, 300},  // exactly 1.0: untouched whatever the scroll
      {300, -99999, 1.0f, 300}, {300, 100, 0.25f, 275}, {-7, 3, 0.5f, -8},  // -8.5 -> -8
      {0, 7, -1.0f, 7},         {5, 3, nan, INT32_MIN},                     // NaN takes the adjustment
  };
  for (const AdjustmentCase& c : cases) {
    CameraInputs in;
    in.frameWidth = 640;
    in.frameHeight = 480;
    in.scrollX = c.scroll;
    in.coefficientX = c.coefficient;
    // A coefficient of exactly 1 leaves Y at 240, the middle of the frame, so the expected world Y
    // is 0.
    in.coefficientY = 1.0f;
    const auto world = lumenfall::ActionPointToWorld(renderer->projection, in, c.x, 240);
    // Mirrors X in unsigned arithmetic because 640 - INT32_MIN overflows a signed int; wrapped, it
    // gives -2147483008.
    const std::int32_t sx = static_cast<std::int32_t>(640u - static_cast<std::uint32_t>(c.adjusted));
    const auto expected = lumenfall::ScreenToWorld(renderer->projection, 640, 480, static_cast<float>(sx), 240);
    // Exact equality is possible because both sides convert the same whole pixel; a truncation off
    // by one would show as 0.05 units.
    EXPECT_EQ(world.X, expected.x) << c.x << " " << c.scroll << " " << c.coefficient;
    EXPECT_NEAR(world.Y, 0.0f, 1e-5f);
  }
}

// 2147483520 is the largest float below 2^31 and still converts; 2^31 itself does not. A plain C++
// cast is undefined for out-of-range values and NaN, so the INT32_MIN result has to be pinned down
// here.
TEST(TruncateToInt32, TowardZeroAndIndefiniteOutsideTheRange) {
  const struct {
    float in;
    std::int32_t out;
  } cases[] = {
      {-40.5f, -40},
      {40.5f, 40},
      {-0.9f, 0},
      {2147483520.0f, 2147483520},
      {2147483648.0f, INT32_MIN},
      {-2147483648.0f, INT32_MIN},
      {-3e9f, INT32_MIN},
      {std::numeric_limits<float>::infinity(), INT32_MIN},
      {std::numeric_limits<float>::quiet_NaN(), INT32_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(lumenfall::TruncateToInt32(c.in), c.out) << c.in;
}

TEST_F(CameraTest, HostValuesAreReadAtEveryCall) {
  host.SetScroll(0, 0);
  host.SetLayer(0, 1.0f, 1.0f);
  EXPECT_NEAR(lumenfall::ActionPointToWorld(*renderer, &host.rd, 320, 240).X, 0.0f, 1e-5f);
  host.SetFrame(800, 600);  // the frame grows; the projection stays
  // (400, 300) is the centre of the new frame. Had the old width of 640 been remembered, X would
  // come out as (2 * 240/640 - 1) * 16 = -4.
  const auto moved = lumenfall::ActionPointToWorld(*renderer, &host.rd, 400, 300);
  EXPECT_NEAR(moved.X, 0.0f, 1e-5f);
  EXPECT_NEAR(moved.Y, 0.0f, 1e-5f);
  host.SetLayer(2, 0.5f, 0.5f);  // another layer with the same object
  host.SetScroll(100, 50);
  lumenfall::FollowLayerScroll(*renderer, &host.rd);
  // cx = 400 - 50 = 350 of 800 -> (2*350/800 - 1) * 16 = -2
  EXPECT_NEAR(renderer->camera.Values[3][0], -2.0f, 1e-5f);
}

}  // namespace
