// Followers as the manager plays them: a follower is drawn through its parent
// instance's frame as it is at the drawn time (place, turn and size), however the
// time was cut into Updates; when its parent dies it keeps the frame it stood in;
// a non-following child of a follower is born where the follower stands; a world
// follower goes with its parent, not with the effect; a node that may not follow
// takes its place at birth only.
#include <algorithm>
#include <cmath>

#include "effects_support.h"

namespace effects_test {
namespace {

void ExpectSame(const Matrix44& a, const Matrix44& b, float tolerance = 1e-4f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.Values[r][c], b.Values[r][c], tolerance) << "[" << r << "][" << c << "]";
}

// A parent that flies along x, spinning about z and growing; one child 2 units out
// along its x that follows it (or not), with a spin of its own.
EffectData Spinner(float parentLife, bool follow) {
  NodeData parent = StillSprite(parentLife);
  parent.velocity.value = {0.5f, 0, 0};
  parent.spin.value = {0, 0, 0.1f};
  parent.scaleBirth = {1, 1, 1};
  parent.scaleDeath = {2, 2, 2};
  NodeData child = StillSprite(1000);
  child.parent = 0;
  child.position.value = {2, 0, 0};
  child.spin.value = {0, 0, 0.05f};
  child.scaleBirth = child.scaleDeath = {0.5f, 0.5f, 0.5f};
  if (follow) child.features |= kFeatureFollow;
  EffectData data;
  data.nodes = {parent, child};
  return data;
}

TEST(Follow, AFollowerIsDrawnThroughItsParentsFrameHoweverTheTimeWasCut) {
  // Whole frames, halves, and speed 2: the same transforms at frames 3.5 and 7.
  auto play = [](int cut, float until) {
    Scene s;
    Handle h = s.manager->Play(MakeEffect(s.setting, Spinner(20, true)), 1, 0, 0);
    if (cut == 0)
      for (float t = 0; t < until; t += 0.5f) s.manager->Update(0.5f);
    else if (cut == 1)
      for (float t = 0; t + 1 <= until; t += 1) s.manager->Update(1.0f);
    else {
      s.manager->SetSpeed(h, 2.0f);
      for (float t = 0; t + 2 <= until; t += 2) s.manager->Update();
    }
    if (cut == 1 && std::fmod(until, 1.0f) != 0) s.manager->Update(0.5f);
    return s.DrawNow();
  };
  for (float until : {4.0f, 8.0f}) {
    SCOPED_TRACE("frame " + std::to_string(until));
    const std::vector<NodeInstance> halves = play(0, until), wholes = play(1, until), fast = play(2, until);
    ASSERT_EQ(halves.size(), 2u);
    ASSERT_EQ(wholes.size(), 2u);
    ASSERT_EQ(fast.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      ExpectSame(wholes[i].transform, halves[i].transform);
      ExpectSame(fast[i].transform, halves[i].transform);
    }
    // The child: its own size and turn, then its parent's frame as drawn, then the
    // effect's place.
    const Matrix44& parent = halves[0].transform;
    Matrix44 own, step, expected;
    // Born a frame after its parent, whose age its size (1 to 2 over 20 frames) tells.
    const float size = std::hypot(parent.Values[0][0], parent.Values[0][1]);
    const float age = (size - 1.0f) * 20.0f - 1.0f;
    own.Scaling(0.5f, 0.5f, 0.5f);
    Matrix44::Mul(own, own, step.RotationXYZ(0, 0, 0.05f * age));
    Matrix44::Mul(own, own, step.Translation(2, 0, 0));
    Matrix44::Mul(expected, own, parent);
    ExpectSame(halves[1].transform, expected);
  }
}

TEST(Follow, AFollowerOfADeadParentKeepsTheFrameItStoodIn) {
  Scene s;
  s.manager->Play(MakeEffect(s.setting, Spinner(6, true)), 0, 0, 0);
  std::vector<NodeInstance> drawn;
  Vector3D before;
  bool both = false;
  for (int i = 0; i < 12; ++i) {  // until the parent dies
    s.manager->Update();
    drawn = s.DrawNow();
    if (drawn.size() < 2 && both) break;
    both = drawn.size() == 2;
    if (both) before = Origin(drawn[1]);
  }
  ASSERT_EQ(drawn.size(), 1u);
  const Matrix44 atDeath = drawn[0].transform;
  // Where it stands: one more frame of its parent's flight, turn and growth on.
  const float moved = std::hypot(Origin(drawn[0]).X - before.X, Origin(drawn[0]).Y - before.Y);
  EXPECT_GT(moved, 0.3f);
  EXPECT_LT(moved, 1.5f);
  for (int i = 0; i < 10; ++i) s.manager->Update();
  drawn = s.DrawNow();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_NEAR(Origin(drawn[0]).X, atDeath.Values[3][0], 1e-4f) << "it stays where it stood";
  EXPECT_NEAR(Origin(drawn[0]).Y, atDeath.Values[3][1], 1e-4f);
  // Its own spin goes on in that frame.
  const float turned = std::atan2(drawn[0].transform.Values[0][1], drawn[0].transform.Values[0][0]) -
                       std::atan2(atDeath.Values[0][1], atDeath.Values[0][0]);
  EXPECT_NEAR(std::remainder(turned, 2 * 3.14159265f), 0.5f, 1e-3f);
}

TEST(Follow, FollowersThatDieLeaveTheOthersOnTheirParent) {
  // Followers born every frame, of lives from 2 to 12 frames: the dead leave from
  // between the living, who stay 2 units (times the parent's size) from it.
  EffectData data = Spinner(100, true);
  data.nodes[0].scaleDeath = data.nodes[0].scaleBirth;
  data.nodes[1].spawnCount = kSpawnInfinite;
  data.nodes[1].spawnInterval = 1;
  data.nodes[1].lifeMin = 2;
  data.nodes[1].lifeMax = 12;
  Scene s;
  s.manager->Play(MakeEffect(s.setting, data), 0, 0, 0);
  std::size_t most = 0;
  for (int frame = 0; frame < 30; ++frame) {
    s.manager->Update();
    const std::vector<NodeInstance> drawn = s.DrawNow();
    ASSERT_FALSE(drawn.empty());
    most = std::max(most, drawn.size());
    for (std::size_t i = 1; i < drawn.size(); ++i)
      EXPECT_NEAR(std::hypot(Origin(drawn[i]).X - Origin(drawn[0]).X, Origin(drawn[i]).Y - Origin(drawn[0]).Y), 2,
                  1e-4f)
          << "follower " << i << " at frame " << frame;
  }
  EXPECT_GT(most, 5u);
}

TEST(Follow, FollowersOfManyDeadParentsStayWhereTheyStoodAndEndWithTheirParentWhenNoFrameIsLeftToHold) {
  // A parent born every frame, at a random height, lives 2 frames, flying and spinning; each has
  // `children` followers. A manager of that many instances holds 64 frames, one
  // for the followers of each dead parent: short-lived followers give theirs back
  // (150 parents die), long-lived ones keep them, and those of the 65th and later
  // dead parents end with them.
  struct Case {
    const char* name;
    std::int32_t instances, children;
    float life;
    std::size_t fewest, most;  // followers drawn at the last frame
  };
  const Case cases[] = {{"frames come back", 200, 1, 30, 29, 31}, {"all held", 400, 4, 1000, 64 * 4, 64 * 4 + 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EffectData data = Spinner(2, true);
    data.nodes[0].scaleDeath = data.nodes[0].scaleBirth;
    data.nodes[0].spawnCount = kSpawnInfinite;
    data.nodes[0].spawnInterval = 1;
    data.nodes[0].position.random = {0, 1000, 0};
    data.nodes[1].spawnCount = c.children;
    data.nodes[1].lifeMin = data.nodes[1].lifeMax = c.life;
    Scene s(c.instances);
    s.manager->Play(MakeEffect(s.setting, data), 0, 0, 0);
    std::vector<Vector3D> before;
    std::size_t followers = 0;
    for (int frame = 0; frame < 150; ++frame) {
      s.manager->Update();
      std::vector<Vector3D> now;
      for (const NodeInstance& i : s.DrawNow())  // the followers are half the parents' size
        if (std::hypot(i.transform.Values[0][0], i.transform.Values[0][1]) < 0.75f) now.push_back(Origin(i));
      std::size_t moved = 0, apart = 0;
      for (std::size_t k = 0; k < now.size(); ++k) {
        const auto near = [&](const Vector3D& p) { return std::hypot(p.X - now[k].X, p.Y - now[k].Y) < 1e-4f; };
        moved += std::none_of(before.begin(), before.end(), near);
        apart += std::none_of(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(k), near);
      }
      if (frame > 0) EXPECT_LE(moved, 3u * c.children) << "frame " << frame << ": only those of living parents move";
      EXPECT_GE(apart * c.children, now.size()) << "frame " << frame << ": each parent's stand where it stood";
      before = now;
      followers = now.size();
    }
    EXPECT_GE(followers, c.fewest);
    EXPECT_LE(followers, c.most);
  }
}

TEST(Follow, WithoutFollowTheChildKeepsOnlyItsBirthPlace) {
  Scene s;
  s.manager->Play(MakeEffect(s.setting, Spinner(20, false)), 0, 0, 0);
  s.manager->Update();
  s.manager->Update();
  const Vector3D born = Origin(s.DrawNow()[1]);
  for (int i = 0; i < 5; ++i) s.manager->Update();
  const std::vector<NodeInstance> drawn = s.DrawNow();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_NEAR(Origin(drawn[1]).X, born.X, 1e-5f);
  EXPECT_NEAR(Origin(drawn[1]).Y, born.Y, 1e-5f);
}

TEST(Follow, AChildOfAFollowerIsBornWhereTheFollowerStands) {
  EffectData data = Spinner(100, true);
  NodeData grandchild = StillSprite(100);
  grandchild.parent = 1;
  grandchild.spawnDelay = 2;
  data.nodes.push_back(grandchild);
  Scene s;
  s.manager->Play(MakeEffect(s.setting, data), 0, 0, 0);
  std::vector<NodeInstance> drawn;
  for (int i = 0; i < 8 && drawn.size() < 3; ++i) {
    s.manager->Update();
    drawn = s.DrawNow();
  }
  // Drawn in the frame of its birth, the grandchild (still) is where the follower is.
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_GT(std::fabs(Origin(drawn[1]).Y), 0.1f) << "the follower turned with its parent";
  EXPECT_NEAR(Origin(drawn[2]).X, Origin(drawn[1]).X, 1e-4f);
  EXPECT_NEAR(Origin(drawn[2]).Y, Origin(drawn[1]).Y, 1e-4f);
}

TEST(Follow, AWorldFollowerGoesWithItsParentNotWithTheEffect) {
  EffectData data = Spinner(100, true);
  for (NodeData& node : data.nodes) {
    node.features |= kFeatureSpace;
    node.space.space = NodeSpace::World;
  }
  Scene s;
  Handle h = s.manager->Play(MakeEffect(s.setting, data), 0, 0, 0);
  for (int i = 0; i < 3; ++i) s.manager->Update();
  s.manager->SetLocation(h, 0, 50, 0);
  s.manager->SetRotation(h, 0, 0, 1.0f);
  for (int i = 0; i < 3; ++i) s.manager->Update();
  const std::vector<NodeInstance> drawn = s.DrawNow();
  ASSERT_EQ(drawn.size(), 2u);
  const float d = std::hypot(Origin(drawn[1]).X - Origin(drawn[0]).X, Origin(drawn[1]).Y - Origin(drawn[0]).Y);
  EXPECT_NEAR(d, 2 * (1 + 5.0f / 100), 1e-3f) << "2 units out, times the parent's size";
  EXPECT_LT(Origin(drawn[0]).Y, 1.0f) << "the world parent stays";
}

TEST(Follow, ANodeThatMayNotFollowTakesItsPlaceAtBirthOnly) {
  // A top-level node, and a child in another space than its parent's.
  EffectData top = OneNode(StillSprite(100));
  top.nodes[0].features |= kFeatureFollow;
  EffectData spaces = Spinner(100, true);
  spaces.nodes[1].features |= kFeatureSpace;
  spaces.nodes[1].space.space = NodeSpace::World;
  Scene s;
  EffectRef a = MakeEffect(s.setting, top), b = MakeEffect(s.setting, spaces);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(a->GetData().nodes[0].follows);
  EXPECT_FALSE(b->GetData().nodes[1].follows);
  EXPECT_TRUE(MakeEffect(s.setting, Spinner(100, true))->GetData().nodes[1].follows);
}

}  // namespace
}  // namespace effects_test
