// The node features as the manager plays them (what it hands the node
// renderers): colour gradient and curves over life, emission shapes, the
// direction cone, damping against its closed form, flipbook frames, alignment to
// velocity, and the random draws of plain nodes left as they were.
#include <cmath>
#include <cstring>
#include <functional>

#include "effects_support.h"

namespace effects_test {
namespace {

constexpr float kPi = 3.14159265f;

// The instances drawn after `updates` Updates of one played node.
std::vector<NodeInstance> Play(const NodeData& node, int updates, float speed = 1.0f, int32_t max = 1000) {
  Scene s(max);
  Handle h = s.manager->Play(MakeEffect(s.setting, OneNode(node)), 0, 0, 0);
  s.manager->SetSpeed(h, speed);
  for (int i = 0; i < updates; ++i) s.manager->Update();
  return s.DrawNow();
}

// A burst of n still particles at the origin, tiny and long-lived.
NodeData Burst(int n) {
  NodeData node = StillSprite(1000);
  node.spawnCount = n;
  node.scaleBirth = node.scaleDeath = {0.1f, 0.1f, 0.1f};
  return node;
}

float Length(const Vector3D& v) { return std::sqrt(v.X * v.X + v.Y * v.Y + v.Z * v.Z); }

// ---------------------------------------------------------------------------
// Colour, scale and alpha over life: from the keys, through the baked tables.

TEST(FeatureLooks, ColourScaleAndAlphaFollowTheirKeysOverLife) {
  NodeData node = StillSprite(256);  // age a is t = a / 256: table entries exactly
  node.spawnCount = 5;
  node.features = kFeatureColorGradient | kFeatureScaleCurve | kFeatureAlphaCurve;
  node.colorGradient.keys = {{0.0f, {255, 0, 0, 255}}, {0.5f, {0, 255, 0, 255}}, {1.0f, {0, 0, 255, 255}}};
  node.scaleBirth = {2, 1, 1};
  node.scaleCurve.keys = {{0.25f, 1.0f}, {0.75f, 3.0f}};
  node.scaleCurve.smooth = true;
  node.alphaCurve.keys = {{0.0f, 1.0f}, {1.0f, 0.0f}};
  const struct {
    int age;
    Color color;
    float scale;  // the curve's multiplier
  } cases[] = {
      {0, {255, 0, 0, 255}, 1.0f},       // before the first scale key: its value
      {64, {128, 128, 0, 191}, 1.0f},    // a quarter: red to green half way
      {96, {64, 191, 0, 159}, 1.3125f},  // smoothstep(0.25) = 0.15625 of the way from 1 to 3
      {128, {0, 255, 0, 128}, 2.0f},     // the middle key
      {192, {0, 128, 128, 64}, 3.0f},    // after the last scale key: its value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("age " + std::to_string(c.age));
    std::vector<NodeInstance> drawn = Play(node, c.age + 1);
    ASSERT_EQ(drawn.size(), 5u);
    for (const NodeInstance& i : drawn) {  // four at a time, and one
      EXPECT_NEAR(i.color.R, c.color.R, 1);
      EXPECT_NEAR(i.color.G, c.color.G, 1);
      EXPECT_NEAR(i.color.B, c.color.B, 1);
      EXPECT_NEAR(i.color.A, c.color.A, 1);
      EXPECT_NEAR(i.transform.Values[0][0], 2.0f * c.scale, 1e-5f);
      EXPECT_NEAR(i.transform.Values[1][1], 1.0f * c.scale, 1e-5f);
    }
  }
}

TEST(FeatureLooks, AnAlphaCurveAloneKeepsTheBirthToDeathColour) {
  NodeData plain = StillSprite(10);
  plain.colorBirth = {200, 0, 100, 255};
  plain.colorDeath = {0, 200, 100, 55};
  NodeData faded = plain;
  faded.features = kFeatureAlphaCurve;
  faded.alphaCurve.keys = {{0.0f, 0.5f}};
  for (int updates : {1, 4, 8}) {
    const NodeInstance want = Play(plain, updates)[0], got = Play(faded, updates)[0];
    EXPECT_EQ(got.color.R, want.color.R) << updates;
    EXPECT_EQ(got.color.G, want.color.G) << updates;
    EXPECT_EQ(got.color.B, want.color.B) << updates;
    EXPECT_NEAR(got.color.A, want.color.A * 0.5f, 1.0f) << updates;
    EXPECT_EQ(std::memcmp(&got.transform, &want.transform, sizeof want.transform), 0);
  }
}

// ---------------------------------------------------------------------------
// Emission: every spawn position inside the shape, spread over it uniformly.

TEST(FeatureEmission, SpawnPositionsLieInTheShapeUniformly) {
  using Test = std::function<bool(const Vector3D&)>;
  auto planar = [](const Vector3D& p) { return std::hypot(p.X, p.Y); };
  const struct {
    const char* name;
    EmissionShape shape;
    bool surface;
    float radius, thickness;
    Vector3D extents;
    Test inside;  // with float rounding
    Test inner;   // the inner part whose share is known
    double share;
  } cases[] = {
      {"point",
       EmissionShape::Point,
       false,
       5,
       0,
       {},
       [](const Vector3D& p) { return Length(p) == 0.0f; },
       [](const Vector3D&) { return true; },
       1.0},
      {"ball",
       EmissionShape::Sphere,
       false,
       2,
       0,
       {},
       [](const Vector3D& p) { return Length(p) <= 2.0001f; },
       [](const Vector3D& p) { return Length(p) <= 1.0f; },
       1.0 / 8},
      {"sphere",
       EmissionShape::Sphere,
       true,
       2,
       0,
       {},
       [](const Vector3D& p) { return std::fabs(Length(p) - 2.0f) < 1e-4f; },
       [](const Vector3D& p) { return p.Z > 1.0f; },
       1.0 / 4},  // a zone's area goes with its height
      {"disc",
       EmissionShape::Circle,
       false,
       2,
       0,
       {},
       [&](const Vector3D& p) { return p.Z == 0.0f && planar(p) <= 2.0001f; },
       [&](const Vector3D& p) { return planar(p) <= 1.0f; },
       1.0 / 4},
      {"circle",
       EmissionShape::Circle,
       true,
       2,
       0,
       {},
       [&](const Vector3D& p) { return p.Z == 0.0f && std::fabs(planar(p) - 2.0f) < 1e-4f; },
       [](const Vector3D& p) { return p.X > 0.0f; },
       1.0 / 2},
      {"ring",
       EmissionShape::Ring,
       false,
       2,
       1,
       {},
       [&](const Vector3D& p) { return p.Z == 0.0f && planar(p) >= 0.9999f && planar(p) <= 2.0001f; },
       [&](const Vector3D& p) { return planar(p) <= 1.5f; },
       (2.25 - 1.0) / (4.0 - 1.0)},
      {"box",
       EmissionShape::Box,
       false,
       0,
       0,
       {1, 2, 0.5f},
       [](const Vector3D& p) { return std::fabs(p.X) <= 1 && std::fabs(p.Y) <= 2 && std::fabs(p.Z) <= 0.5f; },
       [](const Vector3D& p) { return std::fabs(p.Y) <= 1.0f; },
       1.0 / 2},
      {"line",
       EmissionShape::Line,
       false,
       0,
       0,
       {1, 2, -0.5f},
       [](const Vector3D& p) {
         return std::fabs(p.X) <= 1 && std::fabs(p.Y - 2 * p.X) < 1e-5f && std::fabs(p.Z + 0.5f * p.X) < 1e-5f;
       },
       [](const Vector3D& p) { return std::fabs(p.X) <= 0.25f; },
       1.0 / 4},
  };
  constexpr int kCount = 600;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NodeData node = Burst(kCount);
    node.position.value = {10, 0, 0};  // the offset still applies
    node.features = kFeatureEmission;
    node.emission.shape = c.shape;
    node.emission.surface = c.surface;
    node.emission.radius = c.radius;
    node.emission.thickness = c.thickness;
    node.emission.extents = c.extents;
    std::vector<NodeInstance> drawn = Play(node, 1);
    ASSERT_EQ(drawn.size(), static_cast<std::size_t>(kCount));
    int inner = 0, outside = 0;
    for (const NodeInstance& i : drawn) {
      Vector3D p = Origin(i);
      p.X -= 10;
      if (!c.inside(p)) ++outside;
      if (c.inner(p)) ++inner;
    }
    EXPECT_EQ(outside, 0);
    EXPECT_NEAR(static_cast<double>(inner) / kCount, c.share, 0.06);
  }
}

// ---------------------------------------------------------------------------
// Direction: a velocity inside the cone (or the flat fan), uniform over it, at a
// speed of the range, added to the node's own velocity.

TEST(FeatureDirection, VelocitiesLieInTheConeAtASpeedOfTheRange) {
  const struct {
    const char* name;
    Vector3D vector;
    float spread;
    bool flat;
    float speedMin, speedMax;
  } cases[] = {
      {"narrow cone", {0, 2, 0}, 0.5f, false, 1.0f, 2.0f},
      {"wide cone about a slant", {1, 1, 1}, 2.0f, false, 0.5f, 0.5f},
      {"every way", {0, 0, -1}, kPi, false, 1.0f, 1.0f},
      {"flat fan", {1, 1, 5}, 0.8f, true, 1.0f, 3.0f},
      {"along the vector", {3, 0, 4}, 0.0f, false, 2.0f, 2.0f},
  };
  constexpr int kCount = 600;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NodeData node = Burst(kCount);
    node.velocity.value = {0, 0, 0.5f};  // the drawn velocity adds to the node's
    node.features = kFeatureDirection;
    node.direction = {c.vector, c.spread, c.flat, c.speedMin, c.speedMax};
    std::vector<NodeInstance> drawn = Play(node, 2);  // born, then one frame of motion
    ASSERT_EQ(drawn.size(), static_cast<std::size_t>(kCount));
    Vector3D axis = c.vector;
    if (c.flat) axis.Z = 0;
    const float axisLength = Length(axis);
    int outside = 0, slow = 0, inner = 0;
    float widest = 0;
    for (const NodeInstance& i : drawn) {
      Vector3D v = Origin(i);
      v.Z -= 0.5f;
      const float speed = Length(v);
      if (speed < c.speedMin * 0.9999f || speed > c.speedMax * 1.0001f) ++slow;
      const float cosine = (v.X * axis.X + v.Y * axis.Y + v.Z * axis.Z) / (speed * axisLength);
      const float angle = std::acos(std::max(-1.0f, std::min(1.0f, cosine)));
      if (angle > c.spread + 2e-3f || (c.flat && v.Z != 0.0f)) ++outside;
      widest = std::max(widest, angle);
      // Half the cap's area lies within cos = (1 + cos spread) / 2; half the fan within spread / 2.
      if (c.flat ? angle <= c.spread / 2 : cosine >= (1 + std::cos(c.spread)) / 2) ++inner;
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(slow, 0);
    EXPECT_GE(widest, 0.9f * c.spread);
    if (c.spread > 0) EXPECT_NEAR(static_cast<double>(inner) / kCount, 0.5, 0.06);
  }
}

// Vectors whose squared length overflows or underflows a float: the velocity is
// the speed along their unit vector, as for the same direction written plainly.
TEST(FeatureDirection, AVectorOfAnyMagnitudeGivesItsUnitVector) {
  const struct {
    const char* name;
    Vector3D vector;
    bool flat;
    Vector3D unit;
  } cases[] = {
      {"huge", {0, 1e20f, 0}, false, {0, 1, 0}},
      {"huge with a small part", {-1e30f, 1, 0}, false, {-1, 0, 0}},
      {"tiny", {0, 1e-30f, 0}, false, {0, 1, 0}},
      {"denormal", {1e-45f, 0, 0}, false, {1, 0, 0}},
      {"largest floats", {3e38f, -3e38f, 3e38f}, false, {0.57735027f, -0.57735027f, 0.57735027f}},
      {"flat and huge", {1e25f, 1e25f, 1e38f}, true, {0.70710678f, 0.70710678f, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    float unit[3];
    ASSERT_TRUE(UnitDirection(c.vector, c.flat, unit));
    EXPECT_NEAR(unit[0], c.unit.X, 1e-6f);
    EXPECT_NEAR(unit[1], c.unit.Y, 1e-6f);
    EXPECT_NEAR(unit[2], c.unit.Z, 1e-6f);
    NodeData node = Burst(4);
    node.features = kFeatureDirection;
    node.direction = {c.vector, 0.0f, c.flat, 2.0f, 2.0f};
    const std::vector<NodeInstance> drawn = Play(node, 2);
    ASSERT_EQ(drawn.size(), 4u);
    for (const NodeInstance& i : drawn) {
      const Vector3D v = Origin(i);
      EXPECT_NEAR(v.X, 2 * c.unit.X, 1e-4f);
      EXPECT_NEAR(v.Y, 2 * c.unit.Y, 1e-4f);
      EXPECT_NEAR(v.Z, 2 * c.unit.Z, 1e-4f);
    }
  }
  float unit[3];
  for (const Vector3D& none : {Vector3D{0, 0, 0}, Vector3D{0, 0, 5}}) {  // the second flat
    EXPECT_FALSE(UnitDirection(none, none.Z != 0, unit));
  }
  EXPECT_FALSE(UnitDirection({std::nanf(""), 1, 0}, false, unit));
}

// ---------------------------------------------------------------------------
// Damping: the distance travelled against the closed form of v' = a - lambda v,
// at whole frames however the time is cut.

TEST(FeatureDamping, DistanceFollowsTheClosedForm) {
  NodeData node = StillSprite(5000);
  node.velocity.value = {0.5f, 0, 0};
  node.acceleration.value = {0, -0.02f, 0};
  node.features = kFeatureDamping;
  node.damping = 0.1f;
  const double lambda = -std::log(1.0 - 0.1);
  const struct {
    float speed;
    int frames;
    float tolerance;  // relative
  } cases[] = {{1.0f, 10, 1e-5f}, {1.0f, 60, 2e-5f},  {1.0f, 200, 5e-5f},
               {0.5f, 30, 1e-4f}, {0.25f, 60, 1e-4f}, {2.0f, 41, 2e-5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE("speed " + std::to_string(c.speed) + ", " + std::to_string(c.frames) + " frames");
    // Born at the first whole frame, then `frames` frames of motion.
    std::vector<NodeInstance> drawn = Play(node, static_cast<int>((c.frames + 1) / c.speed + 0.5f), c.speed);
    ASSERT_EQ(drawn.size(), 1u);
    const double t = c.frames, g = (1.0 - std::exp(-lambda * t)) / lambda;
    // The velocity kept at birth is v0 + a / 2 (the undamped path's), then damped.
    const double x = 0.5 * g, y = -0.01 * g + -0.02 * (t - g) / lambda;
    EXPECT_NEAR(Origin(drawn[0]).X, x, std::fabs(x) * c.tolerance);
    EXPECT_NEAR(Origin(drawn[0]).Y, y, std::fabs(y) * c.tolerance);
  }
  // The velocity is lost by the damping's share each frame: 0.5 x (1 - 0.9^n) / lambda
  // approaches 0.5 / lambda and never passes it.
  const float far = Origin(Play(node, 2000)[0]).X;
  EXPECT_NEAR(far, 0.5 / lambda, 1e-4);
}

// ---------------------------------------------------------------------------
// Flipbook: the frame shown at an age, by its timing, looping or held, from a
// random start where asked.

TEST(FeatureFlipbook, FrameFollowsTheAgeOrTheLife) {
  const struct {
    FlipbookTiming timing;
    float fps;
    bool loop;
    int age;
    int frame;
  } cases[] = {
      {FlipbookTiming::FramesPerSecond, 30, true, 0, 0},   {FlipbookTiming::FramesPerSecond, 30, true, 3, 1},
      {FlipbookTiming::FramesPerSecond, 30, true, 11, 5},  {FlipbookTiming::FramesPerSecond, 30, true, 12, 0},
      {FlipbookTiming::FramesPerSecond, 30, true, 27, 1},  {FlipbookTiming::FramesPerSecond, 30, false, 27, 5},
      {FlipbookTiming::FramesPerSecond, 120, false, 2, 4}, {FlipbookTiming::OverLife, 0, false, 0, 0},
      {FlipbookTiming::OverLife, 0, false, 11, 1},         {FlipbookTiming::OverLife, 0, true, 35, 3},
      {FlipbookTiming::OverLife, 0, false, 59, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("timing " + std::to_string(static_cast<int>(c.timing)) + " fps " + std::to_string(c.fps) +
                 (c.loop ? " loop" : " once") + " age " + std::to_string(c.age));
    NodeData node = StillSprite(60);
    node.features = kFeatureFlipbook;
    node.flipbook.columns = 4;
    node.flipbook.rows = 2;
    node.flipbook.frames = 6;
    node.flipbook.timing = c.timing;
    node.flipbook.fps = c.fps;
    node.flipbook.loop = c.loop;
    std::vector<NodeInstance> drawn = Play(node, c.age + 1);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].frame, c.frame);
  }
}

TEST(FeatureFlipbook, RandomStartsCoverTheFramesAndPlayOnFromThere) {
  NodeData node = Burst(300);
  node.features = kFeatureFlipbook;
  node.flipbook = {3, 3, 7, FlipbookTiming::FramesPerSecond, true, true, 60.0f};
  Scene s(1000);
  s.manager->Play(MakeEffect(s.setting, OneNode(node)), 0, 0, 0);
  s.manager->Update();
  const std::vector<NodeInstance> born = s.DrawNow();
  for (int i = 0; i < 3; ++i) s.manager->Update();
  const std::vector<NodeInstance> later = s.DrawNow();
  ASSERT_EQ(born.size(), 300u);
  ASSERT_EQ(later.size(), 300u);
  std::vector<int> seen(7, 0);
  for (std::size_t i = 0; i < born.size(); ++i) {
    ASSERT_GE(born[i].frame, 0);
    ASSERT_LT(born[i].frame, 7);
    ++seen[born[i].frame];
    EXPECT_EQ(later[i].frame, (born[i].frame + 3) % 7);
  }
  for (int f = 0; f < 7; ++f) EXPECT_GT(seen[f], 20) << "frame " << f;
}

TEST(FeatureFlipbook, NodesThatAreNotSpritesGetNoFrames) {
  NodeData node = StillSprite(60);
  node.kind = RenderKind::Ring;
  node.features = kFeatureFlipbook;
  node.flipbook = {2, 2, 4, FlipbookTiming::FramesPerSecond, true, false, 60.0f};
  EXPECT_EQ(Play(node, 3)[0].frame, 0);
}

// ---------------------------------------------------------------------------
// Alignment: the x axis along the velocity in the x-y plane, the z rotation an
// offset; a stop keeps the last heading; never moving keeps the plain rotation.

TEST(FeatureAlign, TheXAxisFollowsTheVelocity) {
  const struct {
    const char* name;
    Vector3D velocity, acceleration;
    float rotation, damping;
    int frames;  // of motion
    float angle;
  } cases[] = {
      {"up", {0, 1, 0}, {}, 0, 0, 3, kPi / 2},
      {"up, turned by the rotation", {0, 1, 0}, {}, 0.5f, 0, 3, kPi / 2 + 0.5f},
      {"slanted, out of the plane too", {-1, -1, 5}, {}, 0, 0, 3, -3 * kPi / 4},
      {"damped, the same way", {0.5f, -0.5f, 0}, {}, 0, 0.3f, 20, -kPi / 4},
      // Kept velocity 1 - 0.25 n in x (v0 + a / 2 = 1): 0 after 4 frames, then backwards.
      {"slowing", {1.125f, 0, 0}, {-0.25f, 0, 0}, 0, 0, 2, 0},
      {"stopped: the last heading", {1.125f, 0, 0}, {-0.25f, 0, 0}, 0, 0, 4, 0},
      {"backwards", {1.125f, 0, 0}, {-0.25f, 0, 0}, 0, 0, 6, kPi},
      {"never moved: the plain rotation", {0, 0, 2}, {}, 0.3f, 0, 3, 0.3f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NodeData node = StillSprite(100);
    node.velocity.value = c.velocity;
    node.acceleration.value = c.acceleration;
    node.rotation.value = {0, 0, c.rotation};
    node.scaleBirth = node.scaleDeath = {2, 2, 2};
    node.features = kFeatureAlignToVelocity | (c.damping > 0 ? kFeatureDamping : 0u);
    node.damping = c.damping;
    for (int run = 0; run < 2; ++run) {  // one instance, then 9 (four at a time)
      NodeData n = node;
      n.spawnCount = run == 0 ? 1 : 9;
      std::vector<NodeInstance> drawn = Play(n, c.frames + 1);
      ASSERT_FALSE(drawn.empty());
      for (const NodeInstance& i : drawn) {
        EXPECT_NEAR(i.transform.Values[0][0], 2 * std::cos(c.angle), 1e-4f);
        EXPECT_NEAR(i.transform.Values[0][1], 2 * std::sin(c.angle), 1e-4f);
        EXPECT_NEAR(i.transform.Values[1][0], -2 * std::sin(c.angle), 1e-4f);
      }
    }
  }
}

TEST(FeatureAlign, StripsKeepTheirEdges) {
  for (RenderKind kind : {RenderKind::Ribbon, RenderKind::Track}) {
    NodeData node = StillSprite(100);
    node.kind = kind;
    node.velocity.value = {0, 1, 0};
    node.features = kFeatureAlignToVelocity;
    std::vector<NodeInstance> drawn = Play(node, 3);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(drawn[0].transform.Values[0][0], 1.0f) << static_cast<int>(kind);
    EXPECT_FLOAT_EQ(drawn[0].transform.Values[0][1], 0.0f) << static_cast<int>(kind);
  }
}

// ---------------------------------------------------------------------------
// The features' random draws follow a plain node's: a node with features that
// do not move it draws the instance a plain node draws.

TEST(FeatureRandom, PlainDrawsComeFirst) {
  NodeData plain = StillSprite(50);
  plain.lifeMin = 20;
  plain.position = {{0, 0, 0}, {2, 2, 2}};
  plain.velocity = {{0, 0, 0}, {0.3f, 0.3f, 0.3f}};
  plain.rotation = {{0, 0, 0}, {1, 1, 1}};
  plain.spin = {{0, 0, 0}, {0.1f, 0.1f, 0.1f}};
  NodeData featured = plain;
  featured.features = kFeatureColorGradient | kFeatureFlipbook | kFeatureEmission | kFeatureDirection;
  featured.colorGradient.keys = {{0.0f, {1, 2, 3, 4}}};
  featured.flipbook = {2, 2, 4, FlipbookTiming::OverLife, true, true, 0.0f};
  featured.emission.shape = EmissionShape::Point;
  featured.direction = {{0, 1, 0}, 1.0f, false, 0.0f, 0.0f};
  for (int updates : {1, 7}) {
    const NodeInstance want = Play(plain, updates)[0], got = Play(featured, updates)[0];
    EXPECT_EQ(std::memcmp(&got.transform, &want.transform, sizeof want.transform), 0) << updates;
  }
}

}  // namespace
}  // namespace effects_test
