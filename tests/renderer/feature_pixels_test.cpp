// The node features on screen: effects played by a manager through the Direct3D 9
// backend (as in end_to_end_test.cpp), their pixels read back: the colour
// gradient and scale curve at three ages, emission shapes and the spread cone
// (every lit pixel inside, the shape filled), flipbook cells, and damping against
// its closed form.
#include <cmath>
#include <functional>

#include "effect_format.h"
#include "renderer_fixture.h"

namespace renderer_test {
namespace {

using Effekseer::AlphaBlend;
using Effekseer::NodeData;
using Effekseer::RenderKind;

// 8 x 8: red, green in the top half, blue, white below (RGBA bytes, little-endian):
// as a 2 x 2 flipbook, cells 0 to 3 are red, green, blue, white.
std::vector<uint32_t> Quadrants() {
  std::vector<uint32_t> image(64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      image[y * 8 + x] = y < 4 ? (x < 4 ? 0xFF0000FF : 0xFF00FF00) : (x < 4 ? 0xFFFF0000 : 0xFFFFFFFF);
  return image;
}
const Rgb kCellColours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

// The effect-space point a pixel's centre shows (PixelX and PixelY undone).
float PointX(int px) { return (kWidth / 2 - (px + 0.5f)) / kPixelsPerUnit; }
float PointY(int py) { return (kHeight / 2 - (py + 0.5f)) / kPixelsPerUnit; }

class FeaturePixelsTest : public RendererFixture {
 protected:
  void SetUp() override {
    RendererFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    renderer_ = MakeRenderer(kSquares);
    ASSERT_NE(renderer_, nullptr);
    setting_ = Effekseer::Setting::Create();
    setting_->SetTextureLoader(renderer_->CreateTextureLoader());
    manager_ = Effekseer::Manager::Create(2000);
    manager_->SetSpriteRenderer(renderer_->CreateSpriteRenderer());
  }
  void TearDown() override {
    manager_.Reset();
    setting_.Reset();
    RendererFixture::TearDown();
  }

  // One sprite node, still, white, long-lived, at the middle of the target.
  static NodeData Sprite(float scale = 1.0f) {
    NodeData node;
    node.kind = RenderKind::Sprite;
    node.lifeMin = node.lifeMax = 1000;
    node.scaleBirth = node.scaleDeath = {scale, scale, scale};
    return node;
  }
  Effekseer::EffectRef Make(const NodeData& node, const std::u16string& folder = u"") {
    Effekseer::EffectData data;
    data.nodes.push_back(node);
    const auto body = Effekseer::WriteEffectBody(data);
    return Effekseer::Effect::Create(setting_, body.data(), static_cast<int32_t>(body.size()), 1.0f,
                                     folder.empty() ? nullptr : folder.c_str());
  }
  // Plays the effect for `updates` Updates at the middle, draws it, and stops it.
  void Show(const Effekseer::EffectRef& effect, int updates) {
    ASSERT_NE(effect, nullptr);
    const Effekseer::Handle h = manager_->Play(effect, 0, 0, kDepth);
    for (int i = 0; i < updates; ++i) manager_->Update();
    DrawFrame(*renderer_, [&] { manager_->Draw(); });
    manager_->StopEffect(h);
  }
  // The lit pixels, as the effect-space points they show.
  std::vector<std::pair<float, float>> Lit() const {
    std::vector<std::pair<float, float>> out;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (!IsBackground(x, y)) out.push_back({PointX(x), PointY(y)});
    return out;
  }

  Effekseer::SettingRef setting_;
  Effekseer::ManagerRef manager_;
};
INSTANTIATE_TEST_SUITE_P(Devices, FeaturePixelsTest,
                         testing::Values(VertexProcessing::Hardware, VertexProcessing::Software), VertexProcessingName);

TEST_P(FeaturePixelsTest, GradientAndScaleCurveShowAtThreeAges) {
  NodeData node = Sprite();
  node.lifeMin = node.lifeMax = 100;
  node.features = Effekseer::kFeatureColorGradient | Effekseer::kFeatureScaleCurve;
  node.colorGradient.keys = {{0.0f, MakeColor(255, 0, 0)}, {0.5f, MakeColor(0, 255, 0)}, {1.0f, MakeColor(0, 0, 255)}};
  node.scaleCurve.keys = {{0.0f, 0.5f}, {1.0f, 1.5f}};
  const auto effect = Make(node);
  const struct {
    int age;
    Rgb colour;
    int width;  // pixels: 20 per unit of scale
  } cases[] = {{0, {255, 0, 0}, 10}, {50, {0, 255, 0}, 20}, {75, {0, 128, 128}, 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE("age " + std::to_string(c.age));
    Show(effect, c.age + 1);
    EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), c.colour)) << Pixel(kWidth / 2, kHeight / 2);
    int width = 0;
    for (int x = 0; x < kWidth; ++x) width += IsBackground(x, kHeight / 2) ? 0 : 1;
    EXPECT_NEAR(width, c.width, 1);
  }
}

TEST_P(FeaturePixelsTest, EmissionShapesLightOnlyTheirShape) {
  using Inside = std::function<bool(float x, float y, float margin)>;
  auto radius = [](float x, float y) { return std::hypot(x, y); };
  const struct {
    const char* name;
    Effekseer::EmissionShape shape;
    bool surface;
    float radius, thickness;
    Effekseer::Vector3D extents;
    Inside inside;
    float spanX, spanY;  // the lit pixels reach this far from the middle, both ways
  } cases[] = {
      {"disc",
       Effekseer::EmissionShape::Circle,
       false,
       1.0f,
       0,
       {},
       [&](float x, float y, float m) { return radius(x, y) <= 1.0f + m; },
       0.9f,
       0.9f},
      {"circle",
       Effekseer::EmissionShape::Circle,
       true,
       1.0f,
       0,
       {},
       [&](float x, float y, float m) { return std::fabs(radius(x, y) - 1.0f) <= m; },
       0.9f,
       0.9f},
      {"ring",
       Effekseer::EmissionShape::Ring,
       false,
       1.1f,
       0.5f,
       {},
       [&](float x, float y, float m) { return radius(x, y) >= 0.6f - m && radius(x, y) <= 1.1f + m; },
       1.0f,
       1.0f},
      {"ball",
       Effekseer::EmissionShape::Sphere,
       false,
       1.0f,
       0,
       {},
       [&](float x, float y, float m) { return radius(x, y) <= 1.0f + m; },
       0.8f,
       0.8f},
      {"box",
       Effekseer::EmissionShape::Box,
       false,
       0,
       0,
       {1.2f, 0.6f, 3.0f},
       [](float x, float y, float m) { return std::fabs(x) <= 1.2f + m && std::fabs(y) <= 0.6f + m; },
       1.1f,
       0.5f},
      {"line",
       Effekseer::EmissionShape::Line,
       false,
       0,
       0,
       {1.2f, 0.6f, 0.0f},
       // The segment from (-1.2, -0.6) to (1.2, 0.6): y = x / 2.
       [](float x, float y, float m) { return std::fabs(x) <= 1.2f + m && std::fabs(y - 0.5f * x) <= 1.2f * m; },
       1.1f,
       0.5f},
  };
  // Each particle lights about its own pixel: a sprite of a pixel, plus the pixel's reach.
  constexpr float kMargin = 0.1f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NodeData node = Sprite(0.05f);
    node.spawnCount = 600;
    node.features = Effekseer::kFeatureEmission;
    node.emission.shape = c.shape;
    node.emission.surface = c.surface;
    node.emission.radius = c.radius;
    node.emission.thickness = c.thickness;
    node.emission.extents = c.extents;
    Show(Make(node), 1);
    const auto lit = Lit();
    EXPECT_GT(lit.size(), 50u);  // the line has some 60 pixels
    int outside = 0;
    float left = 0, right = 0, low = 0, high = 0;
    for (const auto& [x, y] : lit) {
      if (!c.inside(x, y, kMargin)) ++outside;
      left = std::min(left, x);
      right = std::max(right, x);
      low = std::min(low, y);
      high = std::max(high, y);
    }
    EXPECT_EQ(outside, 0);
    EXPECT_LE(left, -c.spanX);
    EXPECT_GE(right, c.spanX);
    EXPECT_LE(low, -c.spanY);
    EXPECT_GE(high, c.spanY);
  }
}

TEST_P(FeaturePixelsTest, SpreadConeLightsOnlyItsWedge) {
  const struct {
    const char* name;
    bool flat;
    float spread;  // radians
  } cases[] = {{"flat fan of 30 degrees", true, 0.5236f}, {"cone of 45 degrees", false, 0.7854f}};
  constexpr float kMargin = 0.1f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NodeData node = Sprite(0.05f);
    node.spawnCount = 600;
    node.position.value = {0, -1.1f, 0};
    node.features = Effekseer::kFeatureDirection;
    node.direction = {{0, 1, 0}, c.spread, c.flat, 0.1f, 0.1f};
    Show(Make(node), 21);  // born, then 20 frames: 2 units from (0, -1.1)
    const auto lit = Lit();
    EXPECT_GT(lit.size(), 30u);
    int outside = 0, leftEdge = 0, rightEdge = 0;
    for (const auto& [x, y] : lit) {
      const float dx = x, dy = y + 1.1f, distance = std::hypot(dx, dy);
      // Within the wedge's angle and at 2 units (within them, for a cone seen from its side).
      const float angle = std::atan2(dx, dy);
      const bool reached = c.flat ? std::fabs(distance - 2.0f) <= kMargin : distance <= 2.0f + kMargin;
      if (!reached || std::fabs(angle) > c.spread + kMargin / distance) ++outside;
      if (angle > 0.8f * c.spread) ++leftEdge;
      if (angle < -0.8f * c.spread) ++rightEdge;
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(leftEdge, 0);
    EXPECT_GT(rightEdge, 0);
  }
}

TEST_P(FeaturePixelsTest, FlipbookShowsTheCellOfItsAge) {
  const std::u16string png = WriteTempPng("sheet.png", 8, 8, Quadrants());
  const std::u16string folder = png.substr(0, png.find_last_of(u'\\'));
  const struct {
    Effekseer::FlipbookTiming timing;
    bool loop;
    int age;
    int cell;
  } cases[] = {
      {Effekseer::FlipbookTiming::FramesPerSecond, true, 0, 0},
      {Effekseer::FlipbookTiming::FramesPerSecond, true, 1, 1},
      {Effekseer::FlipbookTiming::FramesPerSecond, true, 2, 2},
      {Effekseer::FlipbookTiming::FramesPerSecond, true, 3, 3},
      {Effekseer::FlipbookTiming::FramesPerSecond, true, 4, 0},
      {Effekseer::FlipbookTiming::FramesPerSecond, false, 6, 3},
      {Effekseer::FlipbookTiming::OverLife, false, 3, 1},
      {Effekseer::FlipbookTiming::OverLife, false, 7, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("timing " + std::to_string(static_cast<int>(c.timing)) + (c.loop ? " loop" : " once") + " age " +
                 std::to_string(c.age));
    NodeData node = Sprite();
    node.lifeMin = node.lifeMax = 8;
    node.texturePath = "sheet.png";
    node.features = Effekseer::kFeatureFlipbook;
    node.flipbook = {2, 2, 4, c.timing, c.loop, false, 60.0f};
    Show(Make(node, folder), c.age + 1);
    EXPECT_TRUE(Near(Pixel(kWidth / 2, kHeight / 2), kCellColours[c.cell])) << Pixel(kWidth / 2, kHeight / 2);
  }
}

// The sprite renderer alone: a batch's frames pick each sprite's cell, four at a
// time and one at a time alike; without frames the whole texture shows.
TEST_P(FeaturePixelsTest, BatchFramesPickEachSpritesCell) {
  auto texture = renderer_->CreateTextureLoader()->Load(WriteTempPng("cells.png", 8, 8, Quadrants()).c_str());
  ASSERT_NE(texture, nullptr);
  auto sprite = renderer_->CreateSpriteRenderer();
  constexpr int kCount = 6;
  const float xs[kCount] = {1.3f, 0.8f, 0.3f, -0.2f, -0.7f, -1.2f};
  const std::uint16_t frames[kCount] = {3, 0, 2, 1, 1, 9};  // past the last cell: the last
  const int cells[kCount] = {3, 0, 2, 1, 1, 3};
  float rows[4][3][kCount] = {};
  Effekseer::Color colours[kCount];
  for (int k = 0; k < kCount; ++k) {
    rows[0][0][k] = rows[1][1][k] = rows[2][2][k] = 0.4f;
    rows[3][0][k] = xs[k];
    rows[3][2][k] = kDepth;
    colours[k] = MakeColor(255, 255, 255);
  }
  Effekseer::NodeInstanceBatch batch;
  batch.count = kCount;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) batch.rows[r][c] = rows[r][c];
  batch.colors = colours;
  Effekseer::NodeRenderParameter parameter;
  parameter.texture = texture.Get();
  parameter.flipbookColumns = parameter.flipbookRows = 2;
  for (bool withFrames : {true, false}) {
    batch.frames = withFrames ? frames : nullptr;
    DrawFrame(*renderer_, [&] {
      sprite->BeginRendering(parameter, kCount);
      sprite->Rendering(parameter, batch);
      sprite->EndRendering(parameter);
    });
    for (int k = 0; k < kCount; ++k) {
      const int x = PixelX(xs[k]), y = kHeight / 2;
      if (withFrames)
        EXPECT_TRUE(Near(Pixel(x, y), kCellColours[cells[k]])) << "sprite " << k << ": " << Pixel(x, y);
      else  // the middle of the whole texture: a mix of the four
        EXPECT_FALSE(Near(Pixel(x - 3, y - 3), Pixel(x + 3, y + 3))) << "sprite " << k;
    }
  }
}

TEST_P(FeaturePixelsTest, DampedSpriteStopsWhereTheClosedFormSays) {
  NodeData node = Sprite(0.1f);
  node.velocity.value = {0.1f, 0, 0};
  node.features = Effekseer::kFeatureDamping;
  node.damping = 0.05f;
  const auto effect = Make(node);
  const double lambda = -std::log(0.95);
  for (int frames : {5, 10, 20, 30}) {
    SCOPED_TRACE(std::to_string(frames) + " frames");
    Show(effect, frames + 1);
    const double x = 0.1 * (1.0 - std::pow(0.95, frames)) / lambda;  // undamped: 0.1 x frames
    double sum = 0;
    int lit = 0;
    for (int px = 0; px < kWidth; ++px)
      if (!IsBackground(px, kHeight / 2)) {
        sum += PointX(px);
        ++lit;
      }
    ASSERT_GT(lit, 0);
    EXPECT_NEAR(sum / lit, x, 0.05);  // a pixel is 0.05
  }
}

// Alignment as the camera shows it: streaks flying in twelve directions on screen,
// each with the head of its texture (green) ahead of its tail (red) along its
// flight. Sprites and models by that head, a sprite's picture unmirrored too (its
// top edge, blue, on the counter-clockwise side of its flight); rings (a disc, its
// first half-turn red) by the line between the halves, which is the x axis. One instance at a time and
// four at a time (the draw walk's and the sprite renderer's two paths each), in an
// effect placed as played and in one turned about z (a placement that rotates),
// through the extension's camera (which mirrors effect space), one rolled in its
// plane and one that does not mirror.
TEST_P(FeaturePixelsTest, AlignedStreaksLieAlongTheirFlightOnScreen) {
  // 8 x 8: red where u < 0.5, green beyond, the top quarter (v < 0.25) blue.
  std::vector<uint32_t> halves(64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) halves[y * 8 + x] = y < 2 ? 0xFFFF0000 : x < 4 ? 0xFF0000FF : 0xFF00FF00;
  const std::u16string png = WriteTempPng("halves.png", 8, 8, halves);
  const std::u16string folder = png.substr(0, png.find_last_of(u'\\'));
  // A unit square in the x-y plane, u along x.
  const char obj[] =
      "v -0.5 -0.5 0\nv 0.5 -0.5 0\nv 0.5 0.5 0\nv -0.5 0.5 0\n"
      "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n";
  WriteTempFile("streak.obj", obj, sizeof obj - 1);
  setting_->SetModelLoader(renderer_->CreateModelLoader());
  manager_->SetModelRenderer(renderer_->CreateModelRenderer());
  manager_->SetRingRenderer(renderer_->CreateRingRenderer());

  constexpr float kPi = 3.14159265f;
  constexpr float kToleranceDegrees = 4.0f;
  const struct {
    const char* name;
    RenderKind kind;
    Effekseer::Vector3D scale;
  } kinds[] = {{"sprite", RenderKind::Sprite, {2.0f, 0.5f, 1.0f}},
               {"model", RenderKind::Model, {2.0f, 0.5f, 1.0f}},
               {"ring", RenderKind::Ring, {2.0f, 2.0f, 1.0f}}};
  // Cameras in the x-y plane: their right and up in effect space (the view
  // matrix's first two columns) and their back, z.
  const float roll = 30.0f * kPi / 180.0f;
  const struct {
    const char* name;
    float right[2], up[2], back;
  } cameras[] = {
      {"the extension's camera", {-1.0f, 0.0f}, {0.0f, 1.0f}, -1.0f},
      {"a camera rolled 30 degrees", {-std::cos(roll), std::sin(roll)}, {std::sin(roll), std::cos(roll)}, -1.0f},
      {"a camera that does not mirror", {1.0f, 0.0f}, {0.0f, 1.0f}, 1.0f}};
  for (const auto& camera : cameras)
    for (const auto& kind : kinds)
      for (float turn : {0.0f, 0.6f})  // the effect's own rotation about z, radians
        for (int count : {1, 4})
          for (int step = 0; step < 12; ++step) {
            const float flight = (15.0f + 30.0f * step) * kPi / 180.0f;  // on screen, counter-clockwise from right
            SCOPED_TRACE(std::string(camera.name) + ", " + kind.name + ", effect turned " + std::to_string(turn) +
                         ", " + std::to_string(count) + " at once, flying at " + std::to_string(15 + 30 * step) +
                         " degrees on screen");
            Effekseer::Matrix44 view;
            for (int a = 0; a < 2; ++a) {
              view.Values[a][0] = camera.right[a];
              view.Values[a][1] = camera.up[a];
            }
            view.Values[2][2] = camera.back;
            view.Values[3][2] = camera.back < 0 ? -1.0f : -2.0f * kDepth;  // the effect in front of it
            renderer_->SetCameraMatrix(view);
            // The effect-space velocity whose flight, once the effect is turned,
            // shows at that angle: along the camera's right and up.
            const float ex = std::cos(flight) * camera.right[0] + std::sin(flight) * camera.up[0];
            const float ey = std::cos(flight) * camera.right[1] + std::sin(flight) * camera.up[1];
            const float vx = ex * std::cos(turn) + ey * std::sin(turn), vy = -ex * std::sin(turn) + ey * std::cos(turn);
            NodeData node = Sprite();
            node.kind = kind.kind;
            node.spawnCount = count;
            node.scaleBirth = node.scaleDeath = kind.scale;
            node.velocity.value = {0.01f * vx, 0.01f * vy, 0};
            node.features = Effekseer::kFeatureAlignToVelocity;
            node.texturePath = "halves.png";
            if (kind.kind == RenderKind::Model) node.modelPath = "streak.obj";
            if (kind.kind == RenderKind::Ring) node.ringInnerRatio = 0.0f;
            const auto effect = Make(node, folder);
            ASSERT_NE(effect, nullptr);
            const Effekseer::Handle h = manager_->Play(effect, 0, 0, kDepth);
            manager_->SetRotation(h, 0, 0, turn);
            manager_->Update();
            manager_->Update();
            DrawFrame(*renderer_, [&] { manager_->Draw(); });
            manager_->StopEffect(h);
            manager_->Update();
            // Centroids of the red, the green and the blue pixels, screen x right and y up.
            double sum[3][2] = {}, n[3] = {};
            for (int y = 0; y < kHeight; ++y)
              for (int x = 0; x < kWidth; ++x) {
                const Rgb p = Pixel(x, y);
                const int which = Near(p, {255, 0, 0}, 40)   ? 0
                                  : Near(p, {0, 255, 0}, 40) ? 1
                                  : Near(p, {0, 0, 255}, 40) ? 2
                                                             : -1;
                if (which < 0) continue;
                sum[which][0] += x;
                sum[which][1] -= y;
                ++n[which];
              }
            ASSERT_GT(n[0], 20);
            ASSERT_GT(n[1], 20);
            const double dx = sum[1][0] / n[1] - sum[0][0] / n[0], dy = sum[1][1] / n[1] - sum[0][1] / n[0];
            double shown = std::atan2(dy, dx);
            // A ring's halves lie either side of its x axis: the axis is across the
            // line from red to green, its sense depending on the mirror.
            if (kind.kind == RenderKind::Ring) shown += kPi / 2;
            const double period = kind.kind == RenderKind::Ring ? kPi : 2 * kPi;
            double off = std::remainder(shown - flight, period);
            EXPECT_LE(std::fabs(off) * 180.0 / kPi, kToleranceDegrees)
                << "drawn at " << shown * 180.0 / kPi << " degrees";
            if (kind.kind != RenderKind::Sprite) continue;
            ASSERT_GT(n[2], 5);
            const double bx = sum[2][0] / n[2] - (sum[0][0] / n[0] + sum[1][0] / n[1]) / 2;
            const double by = sum[2][1] / n[2] - (sum[0][1] / n[0] + sum[1][1] / n[1]) / 2;
            EXPECT_GT(dx * by - dy * bx, 0.0) << "the picture is mirrored: its top edge is on the clockwise side";
          }
}

// The turns of "Units and axes": the effect's SetRotation about z turns its
// particles' places clockwise on screen, a node's rotation turns its sprites
// counter-clockwise, and so does the effect's SetRotation a sprite's own picture.
TEST_P(FeaturePixelsTest, SetRotationTurnsPlacesClockwiseAndANodesRotationTurnsSpritesCounterClockwise) {
  std::vector<uint32_t> halves(64);  // red where u < 0.5, green beyond
  for (int i = 0; i < 64; ++i) halves[i] = i % 8 < 4 ? 0xFF0000FF : 0xFF00FF00;
  const std::u16string png = WriteTempPng("turns.png", 8, 8, halves);
  const std::u16string folder = png.substr(0, png.find_last_of(u'\\'));
  constexpr float kQuarter = 1.5707963f;
  const struct {
    const char* name;
    float place;  // the particle's x in effect space
    float scale;
    float nodeTurn;    // the node's rotation about z
    float effectTurn;  // SetRotation about z
    int dx, dy;        // where it shows, pixels from the middle (y down)
    bool greenOnTop;   // the texture's right edge at the top: its x axis turned counter-clockwise
  } cases[] = {
      {"a place, unturned: to the left", 1.0f, 0.2f, 0, 0, -20, 0, false},
      {"a place, the effect turned a quarter: above (clockwise)", 1.0f, 0.2f, 0, kQuarter, 0, -20, false},
      {"a sprite, the node turned a quarter: counter-clockwise", 0, 1.5f, kQuarter, 0, 0, 0, true},
      {"a sprite, the effect turned a quarter: counter-clockwise too", 0, 1.5f, 0, kQuarter, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NodeData node = Sprite(c.scale);
    node.position.value = {c.place, 0, 0};
    node.rotation.value = {0, 0, c.nodeTurn};
    node.texturePath = "turns.png";
    const auto effect = Make(node, folder);
    ASSERT_NE(effect, nullptr);
    const Effekseer::Handle h = manager_->Play(effect, 0, 0, kDepth);
    manager_->SetRotation(h, 0, 0, c.effectTurn);
    manager_->Update();
    DrawFrame(*renderer_, [&] { manager_->Draw(); });
    manager_->StopEffect(h);
    manager_->Update();
    double sum[2][2] = {}, n[2] = {};  // red, green: x, y
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const Rgb p = Pixel(x, y);
        const int which = Near(p, {255, 0, 0}, 40) ? 0 : Near(p, {0, 255, 0}, 40) ? 1 : -1;
        if (which < 0) continue;
        sum[which][0] += x + 0.5;
        sum[which][1] += y + 0.5;
        ++n[which];
      }
    ASSERT_GT(n[0] + n[1], 0);
    const double cx = (sum[0][0] + sum[1][0]) / (n[0] + n[1]), cy = (sum[0][1] + sum[1][1]) / (n[0] + n[1]);
    EXPECT_NEAR(cx - kWidth / 2, c.dx, 1.5);
    EXPECT_NEAR(cy - kHeight / 2, c.dy, 1.5);
    if (c.scale > 1.0f) {
      ASSERT_GT(n[0], 20);
      ASSERT_GT(n[1], 20);
      EXPECT_EQ(sum[1][1] / n[1] < sum[0][1] / n[0], c.greenOnTop)
          << "green at y " << sum[1][1] / n[1] << ", red at " << sum[0][1] / n[0];
      EXPECT_NEAR(sum[1][0] / n[1], sum[0][0] / n[0], 1.0) << "not a quarter turn";
    }
  }
}

// Damping's travel: a particle of speed v stalls at v / -ln(1 - d) from where it
// started, as "Units and axes" says.
TEST_P(FeaturePixelsTest, DampedSpriteStallsAtItsStallDistance) {
  const struct { float speed, damping; } cases[] = {{-0.05f, 0.05f}, {-0.2f, 0.3f}};
  for (const auto& c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed) + ", damping " + std::to_string(c.damping));
    NodeData node = Sprite(0.1f);
    node.velocity.value = {c.speed, 0, 0};
    node.features = Effekseer::kFeatureDamping;
    node.damping = c.damping;
    Show(Make(node), 600);
    const double stall = c.speed / -std::log(1.0 - c.damping);
    double sum = 0;
    int lit = 0;
    for (int px = 0; px < kWidth; ++px)
      if (!IsBackground(px, kHeight / 2)) {
        sum += PointX(px);
        ++lit;
      }
    ASSERT_GT(lit, 0);
    EXPECT_NEAR(sum / lit, stall, 0.05);  // a pixel is 0.05
  }
}

}  // namespace
}  // namespace renderer_test
