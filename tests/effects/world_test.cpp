// Nodes in the world's space as the manager plays them: births keep the placement
// the effect had when they were born, between two Updates the one between, the cut
// of time into Updates changes nothing, a part of the effect's motion is inherited,
// children of world instances are born where those are, and the epochs that keep
// old placements are given back as their instances die.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects_support.h"

namespace effects_test {
namespace {

// One still dot a frame, in the world or in the effect.
NodeData Dots(bool world, float life = 1000) {
  NodeData node = StillSprite(life);
  node.spawnCount = kSpawnInfinite;
  node.spawnInterval = 1;
  if (world) {
    node.features |= kFeatureSpace;
    node.space.space = NodeSpace::World;
  }
  return node;
}

void ExpectSame(const Matrix44& a, const Matrix44& b, float tolerance = 1e-5f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.Values[r][c], b.Values[r][c], tolerance) << "[" << r << "][" << c << "]";
}

Matrix44 PlacementOf(Vector3D location, Vector3D rotation, Vector3D scale) {
  Matrix44 m, step;
  m.Scaling(scale.X, scale.Y, scale.Z);
  Matrix44::Mul(m, m, step.RotationXYZ(rotation.X, rotation.Y, rotation.Z));
  Matrix44::Mul(m, m, step.Translation(location.X, location.Y, location.Z));
  return m;
}

TEST(WorldSpace, BirthsKeepThePlacementOfTheirFrameWhileEffectNodesFollowTheEffect) {
  EffectData data;
  data.nodes = {Dots(true), Dots(false)};
  Scene s;
  Handle h = s.manager->Play(MakeEffect(s.setting, data), 1, 2, 0);
  s.manager->Update();  // a dot of each, born with the effect at (1, 2, 0)
  s.manager->SetLocation(h, 10, 0, 0);
  s.manager->SetRotation(h, 0, 0, 0.5f);
  s.manager->SetScale(h, 2, 2, 2);
  s.manager->Update();  // a second of each, with the effect moved, turned and scaled
  std::vector<NodeInstance> drawn = s.DrawNow();
  ASSERT_EQ(drawn.size(), 4u);
  const Matrix44 now = PlacementOf({10, 0, 0}, {0, 0, 0.5f}, {2, 2, 2});
  SCOPED_TRACE("world: the first dot where it was born, the second as the effect is now");
  ExpectSame(drawn[0].transform, PlacementOf({1, 2, 0}, {}, {1, 1, 1}));
  ExpectSame(drawn[1].transform, now);
  SCOPED_TRACE("effect: both as the effect is now");
  ExpectSame(drawn[2].transform, now);
  ExpectSame(drawn[3].transform, now);
}

// What the effect shows at a clock time does not depend on how the time was cut:
// a move of 2d before one Update of two frames, moves of d before each of two
// Updates of a frame, and the same at speed 2.
TEST(WorldSpace, TheCutOfTimeIntoUpdatesChangesNothing) {
  auto play = [](int cut) {
    NodeData node = Dots(true);
    node.velocity.value = {0.25f, 0.5f, 0};
    Scene s;
    Handle h = s.manager->Play(MakeEffect(s.setting, OneNode(node)), 0, 0, 0);
    for (int step = 1; step <= 4; ++step) {
      if (cut == 1) {
        s.manager->SetLocation(h, 2.0f * step, 0, 0);
        s.manager->SetRotation(h, 0, 0, 0.25f * step);
        s.manager->Update();
      } else if (step % 2 == 0) {
        s.manager->SetLocation(h, 2.0f * step, 0, 0);
        s.manager->SetRotation(h, 0, 0, 0.25f * step);
        if (cut == 2) {
          s.manager->Update(2.0f);
        } else {
          s.manager->SetSpeed(h, 2.0f);
          s.manager->Update();
        }
      }
    }
    return s.DrawNow();
  };
  const std::vector<NodeInstance> byFrame = play(1), byTwo = play(2), atSpeedTwo = play(3);
  ASSERT_EQ(byFrame.size(), 4u);
  ASSERT_EQ(byTwo.size(), byFrame.size());
  ASSERT_EQ(atSpeedTwo.size(), byFrame.size());
  for (std::size_t i = 0; i < byFrame.size(); ++i) {
    SCOPED_TRACE("dot " + std::to_string(i));
    ExpectSame(byTwo[i].transform, byFrame[i].transform);
    ExpectSame(atSpeedTwo[i].transform, byFrame[i].transform);
  }
  // And the dots were born turned as the effect was at their frame.
  EXPECT_NEAR(std::atan2(byFrame[0].transform.Values[0][1], byFrame[0].transform.Values[0][0]), 0.25f, 1e-5f);
  EXPECT_NEAR(std::atan2(byFrame[3].transform.Values[0][1], byFrame[3].transform.Values[0][0]), 1.0f, 1e-5f);
}

TEST(WorldSpace, InheritedVelocityIsAPartOfTheEffectsMoveAFrame) {
  NodeData node = StillSprite(100);
  node.features |= kFeatureSpace;
  node.space = {NodeSpace::World, 0.5f};
  Scene s;
  Handle h = s.manager->Play(MakeEffect(s.setting, OneNode(node)), 0, 0, 0);
  s.manager->SetLocation(h, 6, 0, 0);
  s.manager->Update(2.0f);  // 3 units a frame: born at frame 1 at x = 3, moving 1.5 a frame
  s.manager->SetLocation(h, 6, 0, 0);
  for (int i = 0; i < 4; ++i) s.manager->Update();
  std::vector<NodeInstance> drawn = s.DrawNow();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_NEAR(Origin(drawn[0]).X, 3 + 1.5f * 5, 1e-4f);
}

// A child of a world instance is born where its parent is in the world, whatever
// the effect did since the parent's birth; an effect-space child is then kept in
// the effect's coordinates.
TEST(WorldSpace, ChildrenOfWorldInstancesAreBornWhereTheParentIs) {
  for (bool worldChild : {true, false}) {
    SCOPED_TRACE(worldChild ? "a world child" : "an effect child");
    EffectData data;
    NodeData parent = StillSprite(100);
    parent.features |= kFeatureSpace;
    parent.space.space = NodeSpace::World;
    NodeData child = StillSprite(100);
    child.parent = 0;
    child.spawnDelay = 2;
    if (worldChild) {
      child.features |= kFeatureSpace;
      child.space.space = NodeSpace::World;
    }
    data.nodes = {parent, child};
    Scene s;
    Handle h = s.manager->Play(MakeEffect(s.setting, data), 5, 0, 0);
    s.manager->Update();  // the parent, at (5, 0, 0)
    s.manager->SetLocation(h, 0, 3, 0);
    s.manager->SetScale(h, 2, 2, 2);
    for (int i = 0; i < 3; ++i) s.manager->Update();  // the child, two frames after its parent
    std::vector<NodeInstance> drawn = s.DrawNow();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_NEAR(Origin(drawn[1]).X, 5, 1e-5f);
    EXPECT_NEAR(Origin(drawn[1]).Y, 0, 1e-5f);
    s.manager->SetLocation(h, 0, 0, 0);
    drawn = s.DrawNow();
    EXPECT_NEAR(Origin(drawn[1]).X, worldChild ? 5.0f : 5.0f - 0.0f, 1e-5f);
    EXPECT_NEAR(Origin(drawn[1]).Y, worldChild ? 0.0f : -3.0f, 1e-5f) << "an effect child moves with the effect";
  }
}

// An effect turned every frame begins an epoch a frame; those of the dead are given
// back, so a long play never runs out and every birth takes its own frame's turn.
TEST(WorldSpace, EpochsOfTheDeadAreGivenBack) {
  Scene s(2000);
  Handle h = s.manager->Play(MakeEffect(s.setting, OneNode(Dots(true, 10))), 0, 0, 0);
  for (int frame = 1; frame <= 5000; ++frame) {
    s.manager->SetRotation(h, 0, 0, 0.001f * frame);
    s.manager->Update();
  }
  std::vector<NodeInstance> drawn = s.DrawNow();
  ASSERT_EQ(drawn.size(), 10u);
  for (std::size_t i = 0; i < drawn.size(); ++i)
    EXPECT_NEAR(std::remainder(std::atan2(drawn[i].transform.Values[0][1], drawn[i].transform.Values[0][0]) -
                                   0.001 * (4991 + static_cast<double>(i)),
                               2 * 3.14159265358979),
                0.0, 1e-4)
        << "dot " << i;
}

// Spawned at the parent's death: the count at once, where each parent died, with
// the asked part of its velocity and its colour at death; nothing before.
TEST(SpawnAtDeath, ChildrenAppearWhereEachParentDiedWithAPartOfItsVelocityAndItsColour) {
  EffectData data;
  NodeData parent = StillSprite(5);
  parent.spawnCount = 2;
  parent.velocity = {{1, 0, 0}, {0, 1, 0}};  // two parents, y velocity drawn in [-1, 1]
  parent.colorBirth = {255, 255, 255, 255};
  parent.colorDeath = {255, 0, 0, 128};
  NodeData child = StillSprite(100);
  child.parent = 0;
  child.spawnCount = 3;
  child.spawnInterval = 50;  // counts not at death
  child.spawnDelay = 50;
  child.features |= kFeatureSpawnAtDeath;
  child.atDeath = {0.5f, true};
  child.colorBirth = child.colorDeath = {255, 255, 255, 200};
  data.nodes = {parent, child};
  Scene s;
  s.manager->Play(MakeEffect(s.setting, data), 0, 0, 0);
  for (int i = 0; i < 5; ++i) s.manager->Update();  // the parents at ages 0 to 4: alive
  std::vector<NodeInstance> drawn = s.DrawNow();
  ASSERT_EQ(drawn.size(), 2u) << "nothing spawned while the parents live";
  std::vector<Vector3D> last = {Origin(drawn[0]), Origin(drawn[1])};
  s.manager->Update();  // age 5: they die, their children are born where they were
  s.manager->Update();  // and move a frame
  drawn = s.DrawNow();
  ASSERT_EQ(drawn.size(), 6u);
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    SCOPED_TRACE("child " + std::to_string(i));
    // The parent's velocity from its path (born at the origin, 4 frames of motion
    // by then); it died a frame later, at 5 v, and its child moved 0.5 v since.
    const Vector3D v = {last[i / 3].X / 4, last[i / 3].Y / 4, 0};
    const Vector3D at = Origin(drawn[i]);
    EXPECT_NEAR(at.X, 5.5f * v.X, 1e-4f);
    EXPECT_NEAR(at.Y, 5.5f * v.Y, 1e-4f);
    EXPECT_EQ(drawn[i].color.R, 255);
    EXPECT_EQ(drawn[i].color.G, 0);
    EXPECT_EQ(drawn[i].color.A, 100) << "200 x 128 / 255";
  }
}

// A random look: each instance's size factor in [min, max] and its colour between
// the two (its hue turned by up to the variation), times the node's; they differ.
TEST(RandomLook, SizesAndColoursStayInTheirBoundsAndDiffer) {
  for (float hue : {0.0f, 1.0f}) {
    SCOPED_TRACE("hue variation " + std::to_string(hue));
    NodeData node = StillSprite(100);
    node.spawnCount = 200;
    node.scaleBirth = node.scaleDeath = {2, 2, 2};
    node.colorBirth = node.colorDeath = {255, 255, 255, 128};
    node.features |= kFeatureRandomLook;
    node.randomLook = {0.5f, 1.5f, {255, 0, 0, 255}, {0, 0, 255, 255}, hue};
    Scene s(1000);
    s.manager->Play(MakeEffect(s.setting, OneNode(node)), 0, 0, 0);
    s.manager->Update();
    std::vector<NodeInstance> drawn = s.DrawNow();
    ASSERT_EQ(drawn.size(), 200u);
    float smallest = 1e9f, largest = 0;
    int reddish = 0, bluish = 0, greenish = 0;
    for (const NodeInstance& i : drawn) {
      const float size = i.transform.Values[0][0];
      EXPECT_NEAR(i.transform.Values[1][1], size, 1e-6f) << "one factor for every axis";
      smallest = std::min(smallest, size);
      largest = std::max(largest, size);
      EXPECT_EQ(i.color.A, 128) << "255 x 128 / 255";
      if (hue == 0.0f) EXPECT_EQ(i.color.G, 0) << "between red and blue";
      if (hue == 0.0f) EXPECT_NEAR(i.color.R + i.color.B, 255, 1);
      reddish += i.color.R > 200;
      bluish += i.color.B > 200;
      greenish += i.color.G > 30;
    }
    EXPECT_GE(smallest, 1.0f);
    EXPECT_LE(largest, 3.0f);
    EXPECT_LT(smallest, 1.2f) << "sizes spread over the range";
    EXPECT_GT(largest, 2.8f);
    EXPECT_GT(reddish, 20);
    EXPECT_GT(bluish, 20);
    if (hue > 0.0f) EXPECT_GT(greenish, 5) << "a turned hue leaves the red-blue line";
  }
}

// A prewarm of N frames: the state after the first Update is the un-prewarmed
// effect's N frames later, births and deaths and randomness alike; past the
// Update's cap, the rest follows in the next Updates.
TEST(Prewarm, TheFirstUpdateShowsWhatTheEffectShowsNFramesLater) {
  NodeData node = StillSprite(40);
  node.spawnCount = kSpawnInfinite;
  node.spawnInterval = 2;
  node.velocity = {{0, -0.1f, 0}, {0.05f, 0.02f, 0}};
  node.colorDeath = {255, 0, 0, 0};
  EffectData plain = OneNode(node), warm = plain;
  warm.prewarm = 300;
  auto after = [](const EffectData& data, int updates) {
    Scene s(1000);
    s.manager->Play(MakeEffect(s.setting, data), 1, 2, 0);
    for (int i = 0; i < updates; ++i) s.manager->Update();
    return s.DrawNow();
  };
  const std::vector<NodeInstance> prewarmed = after(warm, 1), later = after(plain, 301);
  ASSERT_EQ(prewarmed.size(), later.size());
  ASSERT_GT(prewarmed.size(), 10u);
  for (std::size_t i = 0; i < later.size(); ++i) {
    SCOPED_TRACE("instance " + std::to_string(i));
    ExpectSame(prewarmed[i].transform, later[i].transform, 0.0f);
    EXPECT_EQ(std::memcmp(&prewarmed[i].color, &later[i].color, sizeof(Color)), 0);
  }
  EffectData read;
  ReadError error;
  std::vector<std::uint8_t> bytes = Body(warm);
  ASSERT_TRUE(ReadEffect(bytes.data(), bytes.size(), read, error)) << error.Text();
  EXPECT_EQ(read.prewarm, 300);
  EXPECT_EQ(read.version, kEffectWordVersion);
  warm.prewarm = kMaxPrewarmFrames + 1;
  bytes = Body(warm);
  EXPECT_FALSE(ReadEffect(bytes.data(), bytes.size(), read, error));
  EXPECT_EQ(error.refusal, Refusal::Prewarm);
}

// A life of for ever: the instance outlives any play (here 200,000 frames) and its
// effect never finishes; it keeps its look at birth; StopEffect ends it.
TEST(InfiniteLife, AnInstanceLivesUntilItsEffectIsStopped) {
  NodeData node = StillSprite(kLifeForever);
  node.colorBirth = {255, 0, 0, 255};
  node.colorDeath = {0, 0, 255, 0};
  Scene s;
  Handle h = s.manager->Play(MakeEffect(s.setting, OneNode(node)), 0, 0, 0);
  for (int i = 0; i < 200; ++i) s.manager->Update(1000.0f);
  ASSERT_TRUE(s.manager->Exists(h));
  std::vector<NodeInstance> drawn = s.DrawNow();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].color.R, 255) << "still the birth colour";
  s.manager->StopEffect(h);
  EXPECT_TRUE(s.DrawNow().empty());
}

// A stretch: an aligned sprite's x axis is its x scale times its speed times the
// factor, kept between the least and greatest lengths; its y axis is untouched.
TEST(Stretch, AnAlignedSpritesLengthIsItsSpeedTimesTheFactor) {
  const struct {
    const char* name;
    float speed, factor, least, greatest, length;
  } cases[] = {
      {"speed times factor", 0.5f, 3, 0, 1000, 1.5f},
      {"held at the greatest", 0.5f, 10, 0, 2, 2.0f},
      {"held at the least", 0.05f, 3, 0.4f, 1000, 0.4f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NodeData node = StillSprite(100);
    node.spawnCount = 5;
    node.velocity.value = {0, c.speed, 0};
    node.scaleBirth = node.scaleDeath = {1, 0.2f, 1};
    node.features = kFeatureAlignToVelocity | kFeatureStretch;
    node.stretch = {c.factor, c.least, c.greatest};
    Scene s;
    s.manager->Play(MakeEffect(s.setting, OneNode(node)), 0, 0, 0);
    s.manager->Update();
    s.manager->Update();
    for (const NodeInstance& i : s.DrawNow()) {
      const auto& m = i.transform.Values;
      EXPECT_NEAR(std::hypot(m[0][0], m[0][1]), c.length, 1e-5f);
      EXPECT_NEAR(std::atan2(m[0][1], m[0][0]), 3.14159265f / 2, 1e-5f) << "along the flight";
      EXPECT_NEAR(std::hypot(m[1][0], m[1][1]), 0.2f, 1e-6f);
    }
  }
}

// Spawning by distance: one birth each 1 / perUnit of the effect's path, placed
// along the frame's move, the same however the moves were cut into Updates; a jump
// starts the trail anew. A child of a moving instance: along the instance's path.
TEST(SpawnByDistance, BirthsLieAlongThePathAtTheirSpacing) {
  NodeData node = StillSprite(1000);
  node.features |= kFeatureSpace | kFeatureSpawnByDistance;
  node.space.space = NodeSpace::World;
  node.perUnit = 2;
  auto xs = [](const std::vector<NodeInstance>& drawn) {
    std::vector<float> out;
    for (const NodeInstance& i : drawn) out.push_back(Origin(i).X);
    return out;
  };
  std::vector<float> once, cut;
  for (int updates : {1, 2}) {
    Scene s;
    Handle h = s.manager->Play(MakeEffect(s.setting, OneNode(node)), 0, 0, 0);
    if (updates == 1) {
      s.manager->SetLocation(h, 5, 0, 0);
      s.manager->Update(2.0f);
    } else {
      s.manager->SetLocation(h, 2.5f, 0, 0);
      s.manager->Update();
      s.manager->SetLocation(h, 5, 0, 0);
      s.manager->Update();
    }
    (updates == 1 ? once : cut) = xs(s.DrawNow());
    if (updates == 2) {
      s.manager->SetLocation(h, 105, 0, 0);  // a jump: nothing between
      s.manager->Update();
      s.manager->SetLocation(h, 106, 0, 0);
      s.manager->Update();
      const std::vector<float> after = xs(s.DrawNow());
      ASSERT_EQ(after.size(), cut.size() + 2);
      EXPECT_NEAR(after[after.size() - 2], 105.5f, 1e-4f);
      EXPECT_NEAR(after.back(), 106.0f, 1e-4f);
      EXPECT_TRUE(s.manager->Exists(h)) << "a trail's effect lives while it may still move";
    }
  }
  ASSERT_EQ(once.size(), 10u);
  for (std::size_t i = 0; i < once.size(); ++i) EXPECT_NEAR(once[i], 0.5f * (i + 1), 1e-4f) << i;
  ASSERT_EQ(cut.size(), once.size());
  for (std::size_t i = 0; i < once.size(); ++i) EXPECT_NEAR(cut[i], once[i], 1e-4f) << i;

  // A child of an instance that moves a unit a frame: two a frame, half a unit apart.
  EffectData data;
  NodeData parent = StillSprite(100);
  parent.velocity.value = {1, 0, 0};
  NodeData child = StillSprite(1000);
  child.parent = 0;
  child.features |= kFeatureSpawnByDistance;
  child.perUnit = 2;
  data.nodes = {parent, child};
  Scene s;
  s.manager->Play(MakeEffect(s.setting, data), 0, 0, 0);
  for (int i = 0; i < 4; ++i) s.manager->Update();  // the parent: born, then 3 frames of motion
  std::vector<float> trail = xs(s.DrawNow());
  ASSERT_GE(trail.size(), 2u);
  trail.erase(trail.begin());  // the parent itself
  std::vector<float> expected;
  for (float x = 0.5f; x <= 3.0f; x += 0.5f) expected.push_back(x);
  ASSERT_EQ(trail.size(), expected.size());
  for (std::size_t i = 0; i < trail.size(); ++i) EXPECT_NEAR(trail[i], expected[i], 1e-4f) << i;
}

TEST(WorldSpace, ReadAndWrittenInTheSpacesVersionOnly) {
  NodeData node = Dots(true);
  node.space.inheritVelocity = 1.5f;
  EffectData data = OneNode(node);
  EXPECT_EQ(VersionFor(data), VersionOf(kFeatureSpace));
  EXPECT_GT(VersionOf(kFeatureSpace), kFeaturesVersion);
  EffectData read;
  std::string error;
  std::vector<std::uint8_t> bytes = Body(data);
  ASSERT_TRUE(ReadEffect(bytes.data(), bytes.size(), read, error)) << error;
  EXPECT_EQ(read.nodes[0].space.space, NodeSpace::World);
  EXPECT_EQ(read.nodes[0].space.inheritVelocity, 1.5f);
  EXPECT_TRUE(read.world);

  bytes = Body(data, kFeaturesVersion);
  EXPECT_FALSE(ReadEffect(bytes.data(), bytes.size(), read, error)) << "a 1700 body holds no space";
  for (float inherit : {-0.5f, 2.5f, NAN}) {
    node.space.inheritVelocity = inherit;
    bytes = Body(OneNode(node));
    EXPECT_FALSE(ReadEffect(bytes.data(), bytes.size(), read, error)) << inherit;
    EXPECT_EQ(error, "node 0: space out of range") << inherit;
  }
}

}  // namespace
}  // namespace effects_test
