// The motions with no closed form as the manager plays them: whole-frame steps
// that do not depend on how the time is cut, the plain path kept without forces,
// speed over life and the greatest speed, turbulence within its bound and the same
// for the same play, orbits, attraction with death on arrival, and collision lines
// (bounce, stop, die, children spawned at hits, the world's space or the effect's).
#include <cmath>

#include "effects_support.h"

namespace effects_test {
namespace {

// The positions drawn after each Update of one played effect.
struct Frames {
  std::vector<std::vector<Vector3D>> frames;
  std::vector<Vector3D> Last() const { return frames.back(); }
};
Frames Track(const EffectData& data, int updates, float speed = 1.0f, Vector3D at = {0, 0, 0}, int32_t max = 1000) {
  Scene s(max);
  const Handle h = s.manager->Play(MakeEffect(s.setting, data), at.X, at.Y, at.Z);
  s.manager->SetSpeed(h, speed);
  Frames run;
  for (int i = 0; i < updates; ++i) {
    s.manager->Update();
    std::vector<Vector3D> drawn;
    for (const NodeInstance& n : s.DrawNow()) drawn.push_back(Origin(n));
    run.frames.push_back(drawn);
  }
  return run;
}

// One particle, born at the first whole frame at `position`, with `velocity`.
NodeData Dropped(Vector3D position, Vector3D velocity = {0, 0, 0}, float life = 1000.0f) {
  NodeData node = StillSprite(life);
  node.position.value = position;
  node.velocity.value = velocity;
  return node;
}

Collision Floor(float y, HitResponse response, float bounce = 0.5f, CollisionSpace space = CollisionSpace::World) {
  Collision c;
  c.count = 1;
  c.lines[0] = {{0.0f, y, 0.0f}, {0.0f, 1.0f, 0.0f}};
  c.response = response;
  c.bounce = bounce;
  c.space = space;
  return c;
}

// A node with every whole-frame feature, spawning one a frame from a spread of places.
NodeData Busy() {
  NodeData node = StillSprite(90);
  node.spawnCount = kSpawnInfinite;
  node.spawnInterval = 1;
  node.position = {{0, 2, 0}, {3, 1, 0}};
  node.velocity = {{0, 0.05f, 0}, {0.1f, 0.05f, 0}};
  node.acceleration.value = {0, -0.004f, 0};
  node.features = kFeatureSpeedCurve | kFeatureGreatestSpeed | kFeatureTurbulence | kFeatureOrbit | kFeatureAttraction |
                  kFeatureCollision | kFeatureDamping;
  node.damping = 0.02f;
  node.speedCurve.keys = {{0, 1}, {1, 0.3f}};
  node.greatestSpeed = 0.3f;
  node.turbulence = {0.004f, 1.5f, 0.02f, {{{0, 1}}, false}};
  node.orbit = {0.01f, 0.001f, 0.0005f};
  node.attraction = {{1, 1, 0}, 0.001f, 0.5f, false};
  node.collision = Floor(-1.0f, HitResponse::Bounce, 0.6f);
  node.collision.friction = 0.2f;
  return node;
}

TEST(WholeFrameSteps, WhatAClockTimeShowsDoesNotDependOnHowTheTimeWasCut) {
  const EffectData data = OneNode(Busy());
  const Frames one = Track(data, 60), quarter = Track(data, 248, 0.25f), half = Track(data, 124, 0.5f),
               two = Track(data, 30, 2.0f);
  for (int k = 1; k <= 30; ++k) {
    SCOPED_TRACE("frame " + std::to_string(2 * k));
    const std::vector<Vector3D>& at = one.frames[2 * k - 1];
    ASSERT_GT(at.size(), 0u);
    for (const Frames* other : {&quarter, &half, &two}) {
      const std::vector<Vector3D>& same = other == &quarter ? quarter.frames[8 * k - 1]
                                          : other == &half  ? half.frames[4 * k - 1]
                                                            : two.frames[k - 1];
      ASSERT_EQ(same.size(), at.size());
      for (std::size_t i = 0; i < at.size(); ++i) {
        EXPECT_EQ(same[i].X, at[i].X) << i;
        EXPECT_EQ(same[i].Y, at[i].Y) << i;
      }
    }
    // Half a frame on, in two quarters or one half: the same bits.
    const std::vector<Vector3D>&a = quarter.frames[8 * k + 1], &b = half.frames[4 * k];
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].X, b[i].X) << i;
  }
}

TEST(WholeFrameSteps, WithoutForcesANodeKeepsThePlainPath) {
  NodeData plain = Dropped({1, 2, 0}, {0.05f, 0.1f, 0});
  plain.acceleration.value = {0.001f, -0.01f, 0};
  NodeData stepped = plain;
  stepped.features = kFeatureGreatestSpeed;
  stepped.greatestSpeed = 1e6f;  // never reached
  for (float speed : {1.0f, 0.5f}) {
    const Frames a = Track(OneNode(plain), 80, speed), b = Track(OneNode(stepped), 80, speed);
    for (std::size_t f = 0; f < a.frames.size(); ++f) {
      ASSERT_EQ(b.frames[f].size(), a.frames[f].size());
      if (a.frames[f].empty()) continue;  // not born yet
      EXPECT_NEAR(b.frames[f][0].X, a.frames[f][0].X, 1e-4f) << f;
      EXPECT_NEAR(b.frames[f][0].Y, a.frames[f][0].Y, 1e-4f) << f;
    }
  }
}

TEST(SpeedOverLife, TheCurveScalesEachFramesTravelAndTheGreatestSpeedCapsIt) {
  NodeData node = Dropped({0, 0, 0}, {0.1f, 0, 0}, 100.0f);
  node.features = kFeatureSpeedCurve;
  node.speedCurve.keys = {{0, 1}, {1, 0}};
  // Frame n moves 0.1 x (1 - n / 100): 50 frames, 0.1 x (50 - 49 x 50 / 200).
  EXPECT_NEAR(Track(OneNode(node), 51).Last()[0].X, 0.1 * (50 - 1225.0 / 100), 0.01);
  // Slowing as the curve says: each frame's travel below the one before.
  const Frames run = Track(OneNode(node), 90);
  for (int f = 3; f < 90; ++f) {
    const float before = run.frames[f - 1][0].X - run.frames[f - 2][0].X,
                now = run.frames[f][0].X - run.frames[f - 1][0].X;
    EXPECT_LE(now, before + 1e-6f) << f;
    EXPECT_NEAR(now, 0.1f * (1.0f - (f - 1) / 100.0f), 0.002f) << f;
  }
  NodeData falling = Dropped({0, 0, 0});
  falling.acceleration.value = {0, -0.05f, 0};
  falling.features = kFeatureGreatestSpeed;
  falling.greatestSpeed = 0.2f;
  const Frames capped = Track(OneNode(falling), 40);
  for (int f = 2; f < 40; ++f) EXPECT_LE(capped.frames[f - 1][0].Y - capped.frames[f][0].Y, 0.2f + 1e-6f) << f;
  EXPECT_NEAR(capped.frames[39][0].Y - capped.frames[38][0].Y, -0.2f, 1e-6f);
}

TEST(Turbulence, MovesParticlesWithinItsBoundAndTheSamePlayGivesTheSameFrames) {
  NodeData still = StillSprite(1000);
  still.spawnCount = 40;
  still.position.random = {6, 6, 0};
  NodeData moved = still;
  moved.features = kFeatureTurbulence;
  moved.turbulence = {0.01f, 2.0f, 0.05f, {{{0, 1}}, false}};
  constexpr int kFrames = 30;
  const std::vector<Vector3D> before = Track(OneNode(still), kFrames + 1).Last();
  const std::vector<Vector3D> after = Track(OneNode(moved), kFrames + 1).Last();
  ASSERT_EQ(after.size(), before.size());
  // n frames of pushes of at most s per axis move at most s n^2 / 2.
  const float bound = 0.01f * kFrames * kFrames / 2;
  int far = 0;
  for (std::size_t i = 0; i < after.size(); ++i) {
    const float dx = after[i].X - before[i].X, dy = after[i].Y - before[i].Y;
    EXPECT_LE(std::fabs(dx), bound * 1.001f) << i;
    EXPECT_LE(std::fabs(dy), bound * 1.001f) << i;
    if (std::hypot(dx, dy) > 0.1f * bound) ++far;
  }
  EXPECT_GT(far, 30) << "the field hardly moves them";
  // Again: the same frames; another play of the same scene's manager: another field.
  const std::vector<Vector3D> again = Track(OneNode(moved), kFrames + 1).Last();
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(again[i].X, after[i].X) << i;
  // Two plays in one manager: each its own field (the pushes differ, not only the places).
  auto twoPlays = [&](const NodeData& node) {
    Scene s;
    EffectRef effect = MakeEffect(s.setting, OneNode(node));
    s.manager->Play(effect, 0, 0, 0);
    s.manager->Play(effect, 0, 0, 0);
    for (int i = 0; i < kFrames + 1; ++i) s.manager->Update();
    std::vector<Vector3D> at;
    for (const NodeInstance& n : s.DrawNow()) at.push_back(Origin(n));
    return at;
  };
  const std::vector<Vector3D> placed = twoPlays(still), pushed = twoPlays(moved);
  ASSERT_EQ(pushed.size(), 2 * after.size());
  float gap = 0;
  for (std::size_t i = 0; i < after.size(); ++i) {
    const std::size_t j = after.size() + i;
    gap += std::fabs((pushed[i].X - placed[i].X) - (pushed[j].X - placed[j].X));
  }
  EXPECT_GT(gap, 0.1f * bound * after.size()) << "two plays share one field";
  // Four at a time and one alone push alike: five at one place stay together.
  NodeData together = moved;
  together.spawnCount = 5;
  together.position = {{2.5f, -1.25f, 0}, {0, 0, 0}};
  const std::vector<Vector3D> five = Track(OneNode(together), kFrames + 1).Last();
  ASSERT_EQ(five.size(), 5u);
  EXPECT_NE(five[0].X, 2.5f);
  for (const Vector3D& p : five) {
    EXPECT_EQ(p.X, five[0].X);
    EXPECT_EQ(p.Y, five[0].Y);
  }
  // No influence, no push.
  moved.turbulence.influence.keys = {{0, 0}};
  const std::vector<Vector3D> calm = Track(OneNode(moved), kFrames + 1).Last();
  for (std::size_t i = 0; i < calm.size(); ++i) EXPECT_EQ(calm[i].X, before[i].X) << i;
}

TEST(Orbit, TurnsByItsSpeedEachFrameClockwiseInTheEffectsPlane) {
  NodeData node = Dropped({2, 0, 0});
  node.features = kFeatureOrbit;
  node.orbit.speed = 0.1f;
  const Frames run = Track(OneNode(node), 21);
  for (int k = 0; k <= 20; ++k) {
    const Vector3D p = run.frames[k][0];
    // Counter-clockwise on screen, whose x runs the other way: the angle falls.
    EXPECT_NEAR(std::atan2(p.Y, p.X), std::remainder(-0.1 * k, 2 * 3.14159265358979), 1e-4) << k;
    EXPECT_NEAR(std::hypot(p.X, p.Y), 2.0, 1e-4) << k;
  }
  // Half way between two frames (4.5 frames after the birth), half the turn.
  const Vector3D mid = Track(OneNode(node), 11, 0.5f).Last()[0];
  EXPECT_NEAR(std::atan2(mid.Y, mid.X), -0.1 * 4.5, 1e-4);
  // Radial acceleration: away, r = 2 + a n^2 / 2 for a still start.
  node.orbit = {0.0f, 0.01f, 0.0f};
  EXPECT_NEAR(std::hypot(Track(OneNode(node), 11).Last()[0].X, 0.0f), 2.0 + 0.01 * 100 / 2, 1e-3);
  // Tangential acceleration: along the turn, clockwise in the effect's plane.
  node.orbit = {0.0f, 0.0f, 0.01f};
  EXPECT_LT(Track(OneNode(node), 11).Last()[0].Y, -0.4f);
}

TEST(Attraction, PullsToTheEffectsPointAndKillsOnArrivalWhenAsked) {
  NodeData node = Dropped({5, 0, 0});
  node.features = kFeatureAttraction;
  node.attraction = {{0, 1, 0}, 0.01f, 0.3f, true};
  const Frames run = Track(OneNode(node), 80);
  float nearest = 1e9f;
  int diedAt = -1;
  for (int f = 0; f < 80 && diedAt < 0; ++f) {
    if (run.frames[f].empty()) {
      diedAt = f;
      break;
    }
    const Vector3D p = run.frames[f][0];
    const float d = std::hypot(p.X, p.Y - 1);
    if (f > 0) {
      EXPECT_LT(d, nearest + 1e-6f) << f;
    }
    nearest = std::min(nearest, d);
  }
  EXPECT_GT(diedAt, 10);
  // The constant pull of 0.01 covers about 5.1 units in sqrt(2 x 5.1 / 0.01) = 32 frames.
  EXPECT_LT(diedAt, 40);
  // Without dying, it stays about the point (damped: it settles there).
  node.attraction.dieOnArrival = false;
  node.features |= kFeatureDamping;
  node.damping = 0.1f;
  const Vector3D settled = Track(OneNode(node), 400).Last()[0];
  EXPECT_NEAR(settled.X, 0.0f, 0.05f);
  EXPECT_NEAR(settled.Y, 1.0f, 0.05f);
}

TEST(Collision, AFloorBouncesStopsOrKillsAsAsked) {
  NodeData node = Dropped({0, 0, 0});
  node.spawnCount = 5;  // four at a time and one alone: the same path
  node.acceleration.value = {0, -0.01f, 0};
  node.features = kFeatureCollision;
  // Dropped 4 units onto y = -4: the bounce of b keeps b of the speed, so it climbs
  // back b^2 x 4.
  for (float bounce : {1.0f, 0.5f}) {
    SCOPED_TRACE("bounce " + std::to_string(bounce));
    node.collision = Floor(-4.0f, HitResponse::Bounce, bounce);
    const Frames run = Track(OneNode(node), 160);
    float lowest = 0, peak = -1e9f;
    bool up = false;
    for (std::size_t f = 1; f < run.frames.size(); ++f) {
      const float y = run.frames[f][0].Y, before = run.frames[f - 1][0].Y;
      ASSERT_EQ(run.frames[f].size(), 5u);
      for (const Vector3D& other : run.frames[f]) EXPECT_NEAR(other.Y, y, 1e-6f) << f;
      lowest = std::min(lowest, y);
      if (y > before) up = true;
      if (up && y < before) break;  // the top of the first climb
      if (up) peak = std::max(peak, y);
    }
    EXPECT_GE(lowest, -4.0f);
    EXPECT_NEAR(peak + 4.0f, bounce * bounce * 4.0f, 0.15f);
  }
  node.collision = Floor(-4.0f, HitResponse::Stop);
  const Frames stopped = Track(OneNode(node), 60);
  EXPECT_NEAR(stopped.frames[40][0].Y, -4.0f, 1e-5f);
  EXPECT_NEAR(stopped.frames[59][0].Y, -4.0f, 1e-5f);
  node.collision = Floor(-4.0f, HitResponse::Die);
  const Frames killed = Track(OneNode(node), 60);
  // 4 units at 0.01 a frame^2 take 28 frames (0.005 n (n + 1) >= 4).
  EXPECT_EQ(killed.frames[27].size(), 5u);
  EXPECT_TRUE(killed.frames[30].empty());
}

TEST(Collision, AHitSpawnsItsChildrenAtTheHitPointOrSkipsThemWithoutRoom) {
  EffectData data;
  NodeData drop = Dropped({1, 0, 0}, {0.02f, 0, 0});
  drop.acceleration.value = {0, -0.05f, 0};
  drop.features = kFeatureCollision;
  drop.collision = Floor(-3.0f, HitResponse::Die);
  NodeData splash = StillSprite(5);
  splash.parent = 0;
  splash.spawnCount = 3;
  splash.features = kFeatureSpawnAtHit;
  data.nodes = {drop, splash};
  LinkEffectNodes(data);
  const Frames run = Track(data, 20);
  int hitAt = -1;
  for (std::size_t f = 0; f < run.frames.size() && hitAt < 0; ++f)
    if (run.frames[f].size() == 3) hitAt = static_cast<int>(f);
  ASSERT_GE(hitAt, 0) << "no splash";
  for (const Vector3D& p : run.frames[hitAt]) {
    EXPECT_NEAR(p.Y, -3.0f, 1e-5f);
    EXPECT_GT(p.X, 1.0f);
  }
  // Only the drop was there before the hit; the splash lives its 5 frames.
  EXPECT_EQ(run.frames[hitAt - 1].size(), 1u);
  EXPECT_TRUE(run.frames[hitAt + 5].empty());
  // A manager of 2 instances (the root and the drop) has no room for the splash.
  const Frames full = Track(data, 20, 1.0f, {0, 0, 0}, 2);
  for (const std::vector<Vector3D>& f : full.frames) EXPECT_LE(f.size(), 1u);
}

TEST(Collision, LinesInTheWorldStayWhereTheyAreAndTheEffectsMoveWithIt) {
  NodeData node = Dropped({0, 0, 0});
  node.acceleration.value = {0, -0.05f, 0};
  node.features = kFeatureCollision;
  node.collision = Floor(2.0f, HitResponse::Stop, 0.5f, CollisionSpace::World);
  // Played at y = 5: the world's floor y = 2 is 3 below it, the effect's 2 above.
  EXPECT_NEAR(Track(OneNode(node), 60, 1.0f, {0, 5, 0}).Last()[0].Y, 2.0f, 1e-5f);
  node.collision.space = CollisionSpace::Effect;
  node.collision.lines[0].point.Y = -2.0f;
  EXPECT_NEAR(Track(OneNode(node), 60, 1.0f, {0, 5, 0}).Last()[0].Y, 3.0f, 1e-5f);
}

}  // namespace
}  // namespace effects_test
