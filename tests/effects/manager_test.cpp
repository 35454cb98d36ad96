// The manager: handle operations as a table, instance accounting, emission,
// determinism and what Draw hands the node renderers.
#include <cmath>
#include <cstring>
#include <functional>

#include "effects_support.h"

namespace effects_test {
namespace {

// One particle that moves one unit along x per frame, living 50 frames.
EffectData Mover() {
  // The first Update brings the clock to frame 1, where the particle is born at age 0, so after n
  // Updates at speed 1 it stands at x = n - 1. The tests below that look for x 1 rely on exactly
  // two Updates.
  NodeData node = StillSprite(50);
  node.velocity.value = {1, 0, 0};
  return OneNode(node);
}

// ---------------------------------------------------------------------------
// Operations on a handle the manager plays.

struct LiveCase {
  // The operation's name, shown in the trace of a failing case.
  const char* operation;
  // Runs between the two Updates, so it acts on an effect whose particle is already born and still
  // at the origin.
  std::function<void(Manager&, Handle)> apply;
  std::function<void(Scene&, Handle)> expect;  // after one more Update and a Draw
};

// One row for each operation and for the pairs that could add up instead of replacing. Two tests
// share the table: one checks what the operation does, the other that it leaves no trace on a
// later effect, so a new row is covered by both.
std::vector<LiveCase> LiveCases() {
  auto drawnAt = [](float x, float y, float z) {
    // Captures by copy, because the returned check outlives this call's parameters. The ASSERT
    // inside leaves only the check, before drawn[0] is read from an empty list, and the loop over
    // the table goes on.
    return [=](Scene& s, Handle) {
      std::vector<NodeInstance> drawn = s.DrawNow();
      ASSERT_EQ(drawn.size(), 1u);
      EXPECT_NEAR(Origin(drawn[0]).X, x, 1e-4f);
      EXPECT_NEAR(Origin(drawn[0]).Y, y, 1e-4f);
      EXPECT_NEAR(Origin(drawn[0]).Z, z, 1e-4f);
    };
  };
  return {
      // The particle is at x 1 of the effect after the second Update.
      {"nothing", [](Manager&, Handle) {}, drawnAt(1, 0, 0)},
      {"SetLocation", [](Manager& m, Handle h) { m.SetLocation(h, 5, 6, 7); }, drawnAt(6, 6, 7)},
      {"SetLocation replaces",
       [](Manager& m, Handle h) {
         // The second location must win outright: -1 plus the particle's own 1 gives x 0. Added
         // locations would give 5 - 1 + 1 = 5.
         m.SetLocation(h, 5, 6, 7);
         m.SetLocation(h, {-1, 0, 2});
       },
       drawnAt(0, 0, 2)},
      {"SetRotation about z", [](Manager& m, Handle h) { m.SetRotation(h, 0, 0, 1.57079633f); }, drawnAt(0, 1, 0)},
      {"SetRotation replaces",
       [](Manager& m, Handle h) {
         // Half a turn about y takes x 1 to -1 and leaves y at 0. Had the first turn about z
         // stayed, y would be off by sin(1), about 0.84.
         m.SetRotation(h, 0, 0, 1.0f);
         m.SetRotation(h, 0, 3.14159265f, 0);
       },
       drawnAt(-1, 0, 0)},
      {"SetScale", [](Manager& m, Handle h) { m.SetScale(h, 3, 1, 1); }, drawnAt(3, 0, 0)},
      {"SetScale replaces and keeps the location",
       [](Manager& m, Handle h) {
         // The last scale alone counts: x is 1 x 2 = 2, where multiplied scales would give 6. The
         // y of 10 shows that scaling neither clears nor stretches the location.
         m.SetLocation(h, 0, 10, 0);
         m.SetScale(h, 3, 1, 1);
         m.SetScale(h, 2, 2, 2);
       },
       drawnAt(2, 10, 0)},
      {"SetSpeed 2", [](Manager& m, Handle h) { m.SetSpeed(h, 2); }, drawnAt(2, 0, 0)},
      {"SetSpeed 0", [](Manager& m, Handle h) { m.SetSpeed(h, 0); }, drawnAt(0, 0, 0)},
      {"SetPaused", [](Manager& m, Handle h) { m.SetPaused(h, true); }, drawnAt(0, 0, 0)},
      {"SetPaused then resumed",
       [](Manager& m, Handle h) {
         // Both calls fall between two Updates, so no frame is lost and the particle still reaches
         // x 1.
         m.SetPaused(h, true);
         m.SetPaused(h, false);
       },
       drawnAt(1, 0, 0)},
      {"SetShown false hides but plays", [](Manager& m, Handle h) { m.SetShown(h, false); },
       [](Scene& s, Handle h) {
         // The order matters: nothing is drawn while hidden, then the effect is shown again with
         // no Update in between, so the x of 1 can only come from the Update that ran while it was
         // hidden.
         EXPECT_TRUE(s.DrawNow().empty());
         EXPECT_TRUE(s.manager->Exists(h));
         s.manager->SetShown(h, true);
         std::vector<NodeInstance> drawn = s.DrawNow();
         ASSERT_EQ(drawn.size(), 1u);
         EXPECT_NEAR(Origin(drawn[0]).X, 1.0f, 1e-4f);  // it went on moving while hidden
       }},
      {"StopEffect", [](Manager& m, Handle h) { m.StopEffect(h); },
       [](Scene& s, Handle h) {
         EXPECT_FALSE(s.manager->Exists(h));
         EXPECT_TRUE(s.DrawNow().empty());
         // Both the root and the particle must be given back, not only the particle.
         EXPECT_EQ(s.manager->GetRestInstancesCount(), s.manager->GetInstanceMax());
       }},
      {"StopEffect twice",
       [](Manager& m, Handle h) {
         // The second call meets a handle that is already gone. Comparing the free count with the
         // maximum for equality would also catch instances given back twice.
         m.StopEffect(h);
         m.StopEffect(h);
       },
       [](Scene& s, Handle h) {
         EXPECT_FALSE(s.manager->Exists(h));
         EXPECT_EQ(s.manager->GetRestInstancesCount(), s.manager->GetInstanceMax());
       }},
  };
}

// Each row gets a Scene of its own, so a stopped, paused or hidden effect cannot reach the next
// row. The steps are fixed: one Update for the birth, the operation, one Update for it to take
// effect, then the check.
TEST(ManagerHandles, OperationsOnAPlayingEffect) {
  for (const LiveCase& c : LiveCases()) {
    SCOPED_TRACE(c.operation);
    Scene s;
    EffectRef effect = MakeEffect(s.setting, Mover());
    Handle h = s.manager->Play(effect, 0, 0, 0);
    ASSERT_NE(h, kInvalidHandle);
    s.manager->Update();  // the particle is born at the origin
    c.apply(*s.manager, h);
    s.manager->Update();
    c.expect(s, h);
  }
}

// An effect played into the slot a stopped one left starts from the defaults: none
// of the operations on the one before shows on it.
TEST(ManagerHandles, AReusedSlotKeepsNothingOfTheEffectBefore) {
  // Runs the same operations on a first effect, ends it, and plays the same effect again. Kept
  // state would show in the second one: a pause gives x 0, speed 2 gives x 2, a hidden flag draws
  // nothing, and a location, turn or scale moves the particle.
  for (const LiveCase& c : LiveCases()) {
    SCOPED_TRACE(c.operation);
    Scene s;
    EffectRef effect = MakeEffect(s.setting, Mover());
    Handle before = s.manager->Play(effect, 0, 0, 0);
    ASSERT_NE(before, kInvalidHandle);
    s.manager->Update();
    c.apply(*s.manager, before);
    s.manager->Update();
    // In the StopEffect rows the handle has already ended here, so this call does nothing for
    // them. For the others it is what ends the effect.
    s.manager->StopEffect(before);
    s.manager->Update();
    ASSERT_FALSE(s.manager->Exists(before));
    Handle h = s.manager->Play(effect, 0, 0, 0);
    ASSERT_NE(h, kInvalidHandle);
    // Two Updates again: the birth, then one frame of travel to x 1.
    s.manager->Update();
    s.manager->Update();
    std::vector<NodeInstance> drawn = s.DrawNow();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_NEAR(Origin(drawn[0]).X, 1.0f, 1e-4f);
    EXPECT_NEAR(Origin(drawn[0]).Y, 0.0f, 1e-4f);
    EXPECT_NEAR(Origin(drawn[0]).Z, 0.0f, 1e-4f);
  }
}

// ---------------------------------------------------------------------------
// Every operation on a handle the manager does not know changes nothing.

enum class Unknown { Stopped, Finished, NeverIssued, Minus1, OtherManagers };

// One way for a handle to be unknown to the manager under test, with its name for the trace.
struct UnknownState {
  const char* name;
  Unknown state;
};

// The first two were valid once, the next two were not handed out here, and the last is valid in a
// different manager only.
const UnknownState kUnknownStates[] = {{"stopped", Unknown::Stopped},
                                       {"finished", Unknown::Finished},
                                       {"never issued", Unknown::NeverIssued},
                                       {"-1", Unknown::Minus1},
                                       {"another manager's", Unknown::OtherManagers}};

// The arguments are far from the defaults, so an operation that reached the wrong effect would
// show: a location of 9 moves it, a speed of 4 takes it to x 4, a scale of 5 changes its matrix.
const std::pair<const char*, std::function<void(Manager&, Handle)>> kOperations[] = {
    {"SetLocation", [](Manager& m, Handle h) { m.SetLocation(h, 9, 9, 9); }},
    {"SetRotation", [](Manager& m, Handle h) { m.SetRotation(h, 1, 1, 1); }},
    {"SetScale", [](Manager& m, Handle h) { m.SetScale(h, 5, 5, 5); }},
    {"SetSpeed", [](Manager& m, Handle h) { m.SetSpeed(h, 4); }},
    {"SetPaused", [](Manager& m, Handle h) { m.SetPaused(h, true); }},
    {"SetShown", [](Manager& m, Handle h) { m.SetShown(h, false); }},
    {"StopEffect", [](Manager& m, Handle h) { m.StopEffect(h); }},
};

// Crosses each kind of unknown handle with each operation, in fresh Scenes. The unknown handle is
// made first and the playing effect after it, so a stale handle that led to reused storage would
// hit the playing effect and be seen.
TEST(ManagerHandles, OperationsOnAnUnknownHandleDoNothing) {
  for (const UnknownState& state : kUnknownStates) {
    for (const auto& op : kOperations) {
      SCOPED_TRACE(std::string(op.first) + " on a " + state.name + " handle");
      Scene s;
      EffectRef mover = MakeEffect(s.setting, Mover());
      // Lives one frame: born in the first Update and dead in the second, so the three Updates of
      // the finished case are enough to end it.
      EffectRef brief = MakeEffect(s.setting, OneNode(StillSprite(1)));
      Scene other;
      Handle unknown = kInvalidHandle;
      switch (state.state) {
        case Unknown::Stopped:
          unknown = s.manager->Play(mover, 0, 0, 0);
          // Stopped before any Update, when only the root exists.
          s.manager->StopEffect(unknown);
          break;
        case Unknown::Finished:
          unknown = s.manager->Play(brief, 0, 0, 0);
          for (int i = 0; i < 3; ++i) s.manager->Update();
          break;
        // Handles count up from 0 in each manager, so this one is far beyond what a single Play
        // can reach.
        case Unknown::NeverIssued: unknown = 12345; break;
        case Unknown::Minus1: unknown = -1; break;
        case Unknown::OtherManagers:
          // This first Play uses up handle 0 in the other manager, so that the next one gets 1, a
          // number the manager under test does not hand out in this case.
          other.manager->Play(mover, 0, 0, 0);
          unknown = other.manager->Play(mover, 0, 0, 0);  // 1 here; the scene below has only 0... until it plays
          break;
      }
      ASSERT_FALSE(s.manager->Exists(unknown));
      Handle playing = s.manager->Play(mover, 0, 0, 0);
      if (state.state == Unknown::OtherManagers) {
        // Guards the setup of this case: with other numbers the foreign handle could equal the
        // playing one, and the operation would rightly take effect.
        ASSERT_EQ(playing, 0);
        ASSERT_EQ(unknown, 1);
      }
      s.manager->Update();
      // Taken after the birth, so the root and the particle are both counted: 100 - 2 = 98. The
      // later Update neither spawns nor kills, so a different count could only come from the
      // operation.
      int32_t rest = s.manager->GetRestInstancesCount();
      op.second(*s.manager, unknown);
      s.manager->Update();
      EXPECT_TRUE(s.manager->Exists(playing));
      EXPECT_EQ(s.manager->GetRestInstancesCount(), rest);
      std::vector<NodeInstance> drawn = s.DrawNow();
      ASSERT_EQ(drawn.size(), 1u);
      EXPECT_NEAR(Origin(drawn[0]).X, 1.0f, 1e-4f);  // the playing effect is untouched
      // A first matrix element of 1 rules out a scale or a turn that the position alone might
      // hide.
      EXPECT_NEAR(drawn[0].transform.Values[0][0], 1.0f, 1e-4f);
    }
  }
}

// Ten rounds run in a manager of 3 instances. A finished round takes a root and a particle, so the
// instances have to be used again and again, while each handle must still differ from the ones
// before it.
TEST(ManagerHandles, AreNeverReused) {
  Scene s(3);
  EffectRef effect = MakeEffect(s.setting, OneNode(StillSprite(1)));
  std::vector<Handle> seen;
  for (int round = 0; round < 10; ++round) {
    Handle h = s.manager->Play(effect, 0, 0, 0);
    ASSERT_NE(h, kInvalidHandle);
    for (Handle old : seen) EXPECT_NE(h, old);
    // Odd rounds stop the effect before its first Update, even ones let it run out, so both ways
    // of ending are covered.
    if (round % 2)
      s.manager->StopEffect(h);
    else
      for (int i = 0; i < 3; ++i) s.manager->Update();
    EXPECT_FALSE(s.manager->Exists(h));
    seen.push_back(h);
  }
}

// The second spawn, due at frame 2, is born in the third Update and dies three frames later in the
// sixth. That same Update removes the effect, with no extra one needed.
TEST(ManagerHandles, AFinishedEffectIsRemovedByUpdate) {
  Scene s;
  NodeData node = StillSprite(3);
  node.spawnCount = 2;
  node.spawnInterval = 2;  // spawns at frames 0 and 2, the second lives to frame 5
  EffectRef effect = MakeEffect(s.setting, OneNode(node));
  Handle h = s.manager->Play(effect, 0, 0, 0);
  int frames = 0;
  // The limit of 100 turns an effect that fails to end into a failed count instead of an endless
  // loop.
  while (s.manager->Exists(h) && frames < 100) {
    s.manager->Update();
    ++frames;
  }
  EXPECT_EQ(frames, 6);
  EXPECT_EQ(s.manager->GetRestInstancesCount(), 100);
}

// The test's own reference makes 1 and each Play adds one, hence 3 for two plays. Stopping gives
// one back at once, without waiting for an Update.
TEST(ManagerHandles, PlayHoldsAReferenceUntilTheEffectEnds) {
  Scene s;
  EffectRef effect = MakeEffect(s.setting, Mover());
  EXPECT_EQ(effect->GetRef(), 1);
  Handle a = s.manager->Play(effect, 0, 0, 0);
  Handle b = s.manager->Play(effect, 0, 0, 0);
  EXPECT_EQ(effect->GetRef(), 3);
  s.manager->StopEffect(a);
  EXPECT_EQ(effect->GetRef(), 2);
  // Leaves the Scene without a manager, so nothing may be called through s.manager after this
  // line.
  s.manager.Reset();  // the manager's end ends what it plays
  EXPECT_EQ(effect->GetRef(), 1);
  (void)b;
}

TEST(ManagerHandles, PlayWithoutAnEffectGivesMinusOne) {
  Scene s;
  EXPECT_EQ(s.manager->Play(nullptr, 0, 0, 0), kInvalidHandle);
  // The refused Play must not take an instance for a root either.
  EXPECT_EQ(s.manager->GetRestInstancesCount(), 100);
}

// ---------------------------------------------------------------------------
// Instance accounting

EffectData Burst(int32_t count, float life = 10) {
  // The spawns fall due together, so the first Update tries to make the full count.
  NodeData node = StillSprite(life);
  node.spawnCount = count;
  return OneNode(node);
}

// Play takes the root's instance at once and the particles take theirs at the first Update: 10 - 1
// - 4 = 5 left. The count of a handle includes its root, so it is also 5.
TEST(ManagerInstances, RootAndParticlesCountAgainstTheMaximum) {
  Scene s(10);
  EXPECT_EQ(s.manager->GetRestInstancesCount(), 10);
  Handle h = s.manager->Play(MakeEffect(s.setting, Burst(4)), 0, 0, 0);
  EXPECT_EQ(s.manager->GetRestInstancesCount(), 9);  // the root
  s.manager->Update();
  EXPECT_EQ(s.manager->GetRestInstancesCount(), 5);
  EXPECT_EQ(s.manager->GetInstanceCount(h), 5);
  EXPECT_EQ(s.manager->GetTotalInstanceCount(), 5);
  // The particles are born in Update 1 with a life of 10, so they die in Update 11. This loop ends
  // at Update 12, one to spare.
  for (int i = 0; i < 11; ++i) s.manager->Update();
  EXPECT_FALSE(s.manager->Exists(h));
  EXPECT_EQ(s.manager->GetRestInstancesCount(), 10);
}

// Of 20 spawns only 9 fit beside the root in 10 instances. The life of 3 ends those 9 in the
// fourth Update, and the effect with them; if the other 11 were still owed, they would fill the
// freed room and keep the handle alive.
TEST(ManagerInstances, EmissionsWithoutRoomAreSkippedNotPostponed) {
  Scene s(10);
  NodeData node = StillSprite(3);
  node.spawnCount = 20;
  Handle h = s.manager->Play(MakeEffect(s.setting, OneNode(node)), 0, 0, 0);
  s.manager->Update();
  EXPECT_EQ(s.manager->GetRestInstancesCount(), 0);
  EXPECT_EQ(s.DrawNow().size(), 9u);
  for (int i = 0; i < 3; ++i) s.manager->Update();
  EXPECT_FALSE(s.manager->Exists(h));  // the 11 skipped never come
  EXPECT_EQ(s.manager->GetRestInstancesCount(), 10);
}

// Two roots alone fill a manager of 2, as no Update runs here. Stopping the first frees its place
// at once, and the next handle being second + 1 shows that the failed Play used up no number.
TEST(ManagerInstances, PlayGivesMinusOneWhenNotEvenTheRootFitsAndSpendsNoHandle) {
  Scene s(2);
  EffectRef effect = MakeEffect(s.setting, Burst(1));
  Handle first = s.manager->Play(effect, 0, 0, 0);
  Handle second = s.manager->Play(effect, 0, 0, 0);
  EXPECT_EQ(s.manager->GetRestInstancesCount(), 0);
  EXPECT_EQ(s.manager->Play(effect, 0, 0, 0), kInvalidHandle);
  s.manager->StopEffect(first);
  EXPECT_EQ(s.manager->Play(effect, 0, 0, 0), second + 1);
}

TEST(ManagerInstances, ZeroOrNegativeMaximumPlaysNothing) {
  // Create still gives a manager for these values, and the free count reads 0 even for -5, not a
  // negative number.
  for (int32_t max : {0, -5}) {
    ManagerRef m = Manager::Create(max);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->GetRestInstancesCount(), 0);
    EXPECT_EQ(m->Play(MakeEffect(Setting::Create(), Burst(1)), 0, 0, 0), kInvalidHandle);
  }
}

// Spawn counts are per parent: 1 root + 3 parents = 4, then 3 x 2 = 6 children more makes 10.
// Children come one Update after their parents, because their spawn times run from the parent's
// birth.
TEST(ManagerInstances, ChildrenAreSpawnedPerParentInstance) {
  Scene s(100);
  EffectData data;
  NodeData parent = StillSprite(10);
  parent.spawnCount = 3;
  NodeData child = StillSprite(5);
  // An index into data.nodes; top-level nodes have a negative one, which the effect's root spawns.
  child.parent = 0;
  child.spawnCount = 2;
  child.position.value = {0, 1, 0};
  data.nodes = {parent, child};
  Handle h = s.manager->Play(MakeEffect(s.setting, data), 0, 0, 0);
  s.manager->Update();  // root spawns 3 parents
  EXPECT_EQ(s.manager->GetInstanceCount(h), 4);
  s.manager->Update();  // each parent spawns 2 children
  EXPECT_EQ(s.manager->GetInstanceCount(h), 10);
  EXPECT_EQ(s.manager->GetRestInstancesCount(), 90);
}

// The effect is made with the first Scene's setting, and only that Scene's manager plays it.
TEST(ManagerInstances, TwoManagersCountApart) {
  Scene a(10), b(10);
  EffectRef effect = MakeEffect(a.setting, Burst(4));
  a.manager->Play(effect, 0, 0, 0);
  a.manager->Update();
  EXPECT_EQ(a.manager->GetRestInstancesCount(), 5);
  EXPECT_EQ(b.manager->GetRestInstancesCount(), 10);
}

// Both runs last longer than a particle's life, 30 frames and then 15 against 10, so the counts
// are read when births balance deaths. Two a frame for ten frames gives 20, plus the root.
TEST(ManagerInstances, EndlessEmitterReachesASteadyState) {
  Scene s(1000);
  NodeData node = StillSprite(10);
  node.spawnCount = kSpawnInfinite;
  node.spawnInterval = 0.5f;  // two per frame, ten frames each
  Handle h = s.manager->Play(MakeEffect(s.setting, OneNode(node)), 0, 0, 0);
  for (int i = 0; i < 30; ++i) s.manager->Update();
  EXPECT_EQ(s.manager->GetInstanceCount(h), 1 + 20);
  s.manager->SetSpeed(h, 0.5f);
  for (int i = 0; i < 30; ++i) s.manager->Update();
  EXPECT_EQ(s.manager->GetInstanceCount(h), 1 + 20);  // half the rate, twice the frames
  EXPECT_TRUE(s.manager->Exists(h));
}

// A spawn due at frame n appears in the Update that takes the clock to n + 1, so it first shows at
// index n of the counts. The life of 100 keeps deaths out of them, and the 1 taken off is the
// root.
TEST(ManagerInstances, SpawnDelayAndIntervalFollowTheFrames) {
  Scene s;
  NodeData node = StillSprite(100);
  node.spawnCount = 3;
  node.spawnDelay = 2;
  node.spawnInterval = 3;  // spawns at frames 2, 5 and 8
  Handle h = s.manager->Play(MakeEffect(s.setting, OneNode(node)), 0, 0, 0);
  std::vector<int32_t> counts;
  for (int i = 0; i < 10; ++i) {
    s.manager->Update();
    counts.push_back(s.manager->GetInstanceCount(h) - 1);
  }
  EXPECT_EQ(counts, (std::vector<int32_t>{0, 0, 1, 1, 1, 2, 2, 2, 3, 3}));
}

// ---------------------------------------------------------------------------
// Time: speed and deltaFrame only change how the effect's clock is cut, never what
// the effect shows at a given time of its clock.

// Births at fractional times, children, deaths, random motion, spin and colours.
EffectData RandomTimeline() {
  // Spawns fall due at frames 1, 3.5 and 6, so some births lie between whole frames. The child
  // emits without end, but only while its parent lives, so the effect as a whole still ends.
  NodeData parent = StillSprite();
  parent.spawnCount = 3;
  parent.spawnInterval = 2.5f;
  parent.spawnDelay = 1;
  parent.lifeMin = 12;
  parent.lifeMax = 20;
  parent.position = {{0, 0, 0}, {2, 2, 1}};
  parent.velocity = {{0.1f, 0.2f, 0}, {0.3f, 0.3f, 0.1f}};
  parent.acceleration = {{0, -0.01f, 0}, {0.005f, 0.005f, 0}};
  parent.spin = {{0, 0, 0.05f}, {0.1f, 0.1f, 0.1f}};
  parent.scaleDeath = {2, 3, 1};
  parent.colorBirth = {255, 0, 40, 255};
  parent.colorDeath = {0, 255, 90, 0};
  NodeData child = StillSprite();
  child.parent = 0;
  child.kind = RenderKind::Ribbon;
  child.spawnCount = kSpawnInfinite;
  child.spawnInterval = 0.75f;
  child.lifeMin = 5;
  child.lifeMax = 9;
  child.velocity = {{0, 0, 0}, {0.2f, 0.2f, 0}};
  child.colorDeath = {0, 0, 255, 0};
  EffectData data;
  data.nodes = {parent, child};
  return data;
}

// The same shape with values whose sums are exact in float whatever the cut of
// the time: the states compare bit for bit even for fractional steps.
EffectData DyadicTimeline() {
  // Keeps the tree, the spawn times and the colours of the random timeline and replaces only what
  // would round. Its intervals of 2.5 and 0.75 are already sums of powers of two.
  EffectData data = RandomTimeline();
  for (NodeData& node : data.nodes) {
    // Fixed lives, 10 for the top-level node and 4 for its child, told apart by the parent index.
    node.lifeMin = node.lifeMax = node.parent < 0 ? 10.0f : 4.0f;
    node.position.random = node.velocity.random = node.acceleration.random = node.spin.random = {};
  }
  // Quarters, halves and eighths add up exactly in binary at these sizes, so a path walked in
  // steps of 0.25 ends on the same bits as one walked in whole frames.
  data.nodes[0].velocity.value = {0.25f, 0.5f, 0};
  data.nodes[0].acceleration.value = {0, -0.125f, 0};
  data.nodes[0].spin.value = {0, 0, 0.25f};
  data.nodes[1].velocity.value = {0.5f, 0, 0.25f};
  return data;
}

// The random timeline with features on both nodes, damping among them: whole-frame
// steps still compare bit for bit, fractional ones within rounding.
EffectData DampedTimeline() {
  // Starts from the random timeline, so births, lives and parentage are unchanged. The feature
  // bits are needed beside the settings: each node switches on only what its own mask names.
  EffectData data = RandomTimeline();
  NodeData& parent = data.nodes[0];
  parent.features = kFeatureDamping | kFeatureAlignToVelocity | kFeatureColorGradient | kFeatureEmission |
                    kFeatureDirection | kFeatureFlipbook;
  parent.damping = 0.05f;
  parent.colorGradient.keys = {{0.0f, {255, 0, 0, 255}}, {0.6f, {0, 255, 90, 128}}};
  parent.emission.shape = EmissionShape::Sphere;
  parent.emission.radius = 1.5f;
  parent.direction = {{1, 1, 0}, 0.6f, false, 0.1f, 0.3f};
  parent.flipbook = {4, 4, 16, FlipbookTiming::FramesPerSecond, true, true, 45.0f};
  NodeData& child = data.nodes[1];
  child.features = kFeatureDamping | kFeatureScaleCurve | kFeatureAlphaCurve;
  child.damping = 0.2f;
  child.acceleration.value = {0, -0.02f, 0};
  child.scaleCurve.keys = {{0.0f, 0.5f}, {1.0f, 2.0f}};
  child.alphaCurve = {{{0.0f, 1.0f}, {1.0f, 0.0f}}, true};
  return data;
}

// The widest tree a file can hold: one endless moving emitter and 255 children of
// it, one of them spawning. Each frame costs each emitter 255 spawn checks, so a
// huge speed gets 4000 / 256 = 15 frames per Update, not 1000 (which took seconds
// for a full manager).
EffectData WideTimeline() {
  // The emitter spawns one a frame with a life of 30, so there are living emitters to pay for
  // throughout the runs that are compared.
  NodeData emitter = StillSprite(30);
  emitter.spawnCount = kSpawnInfinite;
  emitter.spawnInterval = 1;
  emitter.velocity.value = {1, 0.5f, 0};
  EffectData data;
  data.nodes.push_back(emitter);
  for (int i = 1; i < 256; ++i) {
    NodeData child = StillSprite(4);
    child.parent = 0;
    // Only the first child spawns, once per emitter. The other 254 have a count of 0 and add
    // checking work without adding instances.
    child.spawnCount = i == 1 ? 1 : 0;
    data.nodes.push_back(child);
  }
  return data;
}

struct Timeline {
  std::vector<DrawCall> log;  // Draw after the last Update
  bool exists;
  int32_t instances, rest;
};

// Plays one effect in a Scene of its own. As the first play of a new manager it gets the same
// random sequence in each call, so two results differ only by how the time was cut.
Timeline RunTimeline(const EffectData& data, float speed, float deltaFrame, int updates) {
  Scene s(500);
  EffectRef effect = MakeEffect(s.setting, data);
  Handle h = s.manager->Play(effect, 1, 2, 3);
  s.manager->SetSpeed(h, speed);  // right after Play
  // Each Update moves the clock by speed x deltaFrame: speed 4 with a delta of 0.5 over 7 Updates
  // makes 14 frames.
  for (int i = 0; i < updates; ++i) s.manager->Update(deltaFrame);
  s.DrawNow();
  // The log is copied out, because the Scene ends with this function.
  return {s.log, s.manager->Exists(h), s.manager->GetInstanceCount(h), s.manager->GetRestInstancesCount()};
}

// One way of cutting the time and the number of plain frames it must match. Outside the capped
// rows, frames is speed x deltaFrame x updates, as in 1.5 x 1 x 8 = 12.
struct TimeCase {
  const char* effect;
  float speed, deltaFrame;
  int updates;
  int frames;         // the same clock time at speed 1, deltaFrame 1
  // Rows that leave this out are compared bit for bit; only fractional steps with rounding sums
  // set it to false.
  bool exact = true;  // else within float rounding
};

// Plays each row twice, once as the row cuts the time and once in single frames, and compares the
// handle's state, the instance counts and then the whole draw log, call by call.
TEST(ManagerTime, SpeedAndDeltaGiveThePictureOfTheFramesTheyAdvance) {
  const TimeCase cases[] = {
      // Whole-frame steps: any effect, compared bit for bit.
      {"random", 2.0f, 1.0f, 1, 2},
      {"random", 2.0f, 1.0f, 4, 8},
      {"random", 2.0f, 1.0f, 9, 18},
      {"random", 2.0f, 1.0f, 13, 26},
      {"random", 3.0f, 1.0f, 5, 15},
      {"random", 1.0f, 2.0f, 6, 12},
      {"random", 4.0f, 0.5f, 7, 14},
      {"random", 1e30f, 1.0f, 1, 1000},  // one Update advances 1000 frames at most
      {"wide", 1e30f, 1.0f, 1, 15},      // and fewer for wide trees
      {"wide", 1e30f, 1.0f, 2, 30},
      {"wide", 10.0f, 1.0f, 3, 30},  // below the bound: every frame asked for
      // Fractional steps that meet at whole frames.
      {"dyadic", 0.5f, 1.0f, 2, 1},
      {"dyadic", 0.5f, 1.0f, 10, 5},
      {"dyadic", 0.5f, 1.0f, 26, 13},
      {"dyadic", 0.25f, 1.0f, 36, 9},
      {"dyadic", 1.5f, 1.0f, 8, 12},
      {"dyadic", 1.0f, 0.25f, 20, 5},
      // The same with sums that round: the same births and deaths, nearly the same places.
      {"random", 0.5f, 1.0f, 26, 13, false},
      {"random", 0.3f, 1.0f, 30, 9, false},
      // Damping and the other features: whole frames bit for bit, fractional ones nearly.
      {"damped", 2.0f, 1.0f, 9, 18},
      {"damped", 3.0f, 1.0f, 5, 15},
      {"damped", 1.0f, 2.0f, 6, 12},
      {"damped", 1e30f, 1.0f, 1, 1000},
      {"damped", 0.5f, 1.0f, 26, 13, false},
      {"damped", 0.3f, 1.0f, 30, 9, false},
  };
  EffectData random = RandomTimeline(), dyadic = DyadicTimeline(), wide = WideTimeline(), damped = DampedTimeline();
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(std::string(c.effect) + " at speed " + std::to_string(c.speed) + ", deltaFrame " +
                 std::to_string(c.deltaFrame) + ", " + std::to_string(c.updates) + " updates against " +
                 std::to_string(c.frames) + " frames");
    const std::string name = c.effect;
    // A name other than random, wide or damped falls through to the dyadic timeline, so a new
    // effect needs its own branch here as well as a row.
    const EffectData& data = name == "random" ? random : name == "wide" ? wide : name == "damped" ? damped : dyadic;
    Timeline got = RunTimeline(data, c.speed, c.deltaFrame, c.updates);
    Timeline want = RunTimeline(data, 1.0f, 1.0f, c.frames);
    EXPECT_EQ(got.exists, want.exists);
    EXPECT_EQ(got.instances, want.instances);
    EXPECT_EQ(got.rest, want.rest);
    // An ASSERT, since the loop below indexes both logs by the length of the first.
    ASSERT_EQ(got.log.size(), want.log.size());
    for (std::size_t i = 0; i < got.log.size(); ++i) {
      SCOPED_TRACE("draw call " + std::to_string(i));
      EXPECT_EQ(got.log[i].call, want.log[i].call);
      EXPECT_EQ(got.log[i].kind, want.log[i].kind);
      EXPECT_EQ(got.log[i].count, want.log[i].count);
      const NodeInstance &g = got.log[i].instance, &w = want.log[i].instance;
      if (c.exact) {
        // Compares the raw bytes, which is stricter than comparing numbers: 0 and -0 would count
        // as different.
        EXPECT_EQ(std::memcmp(&g, &w, sizeof(NodeInstance)), 0)
            << "at " << Origin(g).X << " " << Origin(g).Y << ", want " << Origin(w).X << " " << Origin(w).Y;
        continue;
      }
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(g.transform.Values[r][k], w.transform.Values[r][k], 1e-3f);
      // One step of a colour channel is allowed, since a tiny difference in age can round to the
      // neighbouring value.
      EXPECT_NEAR(g.color.R, w.color.R, 1);
      EXPECT_NEAR(g.color.G, w.color.G, 1);
      EXPECT_NEAR(g.color.B, w.color.B, 1);
      EXPECT_NEAR(g.color.A, w.color.A, 1);
      // Held exactly, even in the rows that allow rounding elsewhere.
      EXPECT_EQ(g.frame, w.frame);
    }
  }
}

TEST(ManagerTime, TheTableDrawsSomethingAtTheTimesItCompares) {
  // The comparisons above would hold trivially for effects already gone.
  for (int frames : {8, 13, 26}) {
    // More than 3 instances means at least three beside the root, so the rows at these times
    // compare real drawings.
    EXPECT_TRUE(RunTimeline(RandomTimeline(), 1.0f, 1.0f, frames).exists) << frames;
    EXPECT_GT(RunTimeline(RandomTimeline(), 1.0f, 1.0f, frames).instances, 3) << frames;
  }
  EXPECT_GT(RunTimeline(DyadicTimeline(), 1.0f, 1.0f, 13).instances, 3);
  EXPECT_GT(RunTimeline(DampedTimeline(), 1.0f, 1.0f, 13).instances, 3);
  // Emitters that moved and children: 15 frames and 16 look different.
  for (int frames : {15, 30}) EXPECT_GT(RunTimeline(WideTimeline(), 1.0f, 1.0f, frames).instances, 10) << frames;
  // By frame 1000 the random effect has ended, so its capped row compares two finished effects.
  // The wide rows, whose emitter is endless, are the ones that show where the bound lies.
  EXPECT_FALSE(RunTimeline(RandomTimeline(), 1.0f, 1.0f, 1000).exists);
}

// Walks one particle through half-frame steps: no birth at clock 0.5, birth at 1, movement at 1.5,
// death at 3. Births and deaths wait for whole frames, while place and colour follow the fraction.
TEST(ManagerTime, BetweenWholeFramesInstancesMoveAndAgeButNoneIsBornOrDies) {
  Scene s;
  NodeData node = StillSprite(2);
  node.velocity.value = {1, 0, 0};
  node.colorBirth = {0, 0, 0, 255};
  node.colorDeath = {200, 0, 0, 255};
  Handle h = s.manager->Play(MakeEffect(s.setting, OneNode(node)), 0, 0, 0);
  s.manager->SetSpeed(h, 0.5f);
  s.manager->Update();  // clock 0.5: the spawn due at 0 is born at frame 1
  EXPECT_EQ(s.manager->GetInstanceCount(h), 1);
  s.manager->Update();  // clock 1: born at age 0
  std::vector<NodeInstance> drawn = s.DrawNow();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(Origin(drawn[0]).X, 0.0f);
  s.manager->Update();  // clock 1.5: half a frame on
  drawn = s.DrawNow();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(Origin(drawn[0]).X, 0.5f);
  // A quarter of the life has passed: 200 x 0.5 / 2 = 50.
  EXPECT_EQ(drawn[0].color.R, 50);  // age 0.5 of 2
  s.manager->Update();
  s.manager->Update();
  // The particle was born at clock 1 with a life of 2. The effect goes in the same Update as its
  // last particle.
  s.manager->Update();  // clock 3: age 2 reaches the life
  EXPECT_TRUE(s.DrawNow().empty());
  EXPECT_FALSE(s.manager->Exists(h));
}

// Zero, negative, not-a-number and infinite speeds leave the clock where it is. A huge but finite
// speed is different: 1e30 in the table above advances up to the bound.
TEST(ManagerTime, SpeedsThatDoNotAdvance) {
  for (float speed : {0.0f, -1.0f, std::nanf(""), INFINITY}) {
    SCOPED_TRACE(speed);
    Scene s;
    Handle h = s.manager->Play(MakeEffect(s.setting, Mover()), 0, 0, 0);
    s.manager->SetSpeed(h, speed);
    for (int i = 0; i < 3; ++i) s.manager->Update();
    // Only the root is counted; a single frame of advance would have added the particle.
    EXPECT_EQ(s.manager->GetInstanceCount(h), 1);  // not even the first spawn
  }
}

// ---------------------------------------------------------------------------
// Randomness and drawing

EffectData Scattered() {
  // Place, velocity and life are all random, so two sequences that differ would show in the
  // drawing.
  NodeData node = StillSprite(30);
  node.spawnCount = 20;
  node.velocity = {{0, 0, 0}, {1, 1, 1}};
  node.position = {{0, 0, 0}, {2, 2, 0}};
  node.lifeMax = 40;
  return OneNode(node);
}

// Builds a new Scene on each call, so equal results from two calls cannot come from shared state.
// Several plays in one call share a manager, which is what sets their sequences apart.
std::vector<NodeInstance> PlayScattered(int plays) {
  Scene s;
  EffectRef effect = MakeEffect(s.setting, Scattered());
  for (int i = 0; i < plays; ++i) s.manager->Play(effect, 0, 0, 0);
  for (int i = 0; i < 5; ++i) s.manager->Update();
  return s.DrawNow();
}

// Same number, same order and the same bytes. The sizes are compared first because the loop
// indexes both lists.
bool SameInstances(const std::vector<NodeInstance>& a, const std::vector<NodeInstance>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::memcmp(&a[i], &b[i], sizeof(NodeInstance)) != 0) return false;
  return true;
}

TEST(ManagerRandom, TheSameScenePlaysTheSameOnEveryRun) {
  EXPECT_TRUE(SameInstances(PlayScattered(2), PlayScattered(2)));
}

TEST(ManagerRandom, EachPlayedEffectHasItsOwnSequence) {
  std::vector<NodeInstance> drawn = PlayScattered(2);
  ASSERT_EQ(drawn.size(), 40u);
  // Effects are drawn in the order they were played, so the first 20 instances belong to the first
  // play and the rest to the second.
  std::vector<NodeInstance> first(drawn.begin(), drawn.begin() + 20), second(drawn.begin() + 20, drawn.end());
  EXPECT_FALSE(SameInstances(first, second));
  // Five Updates make an age of 4, so x stays within 2 + 4 x 1 = 6, inside the bound of 7.
  for (const NodeInstance& i : drawn) EXPECT_LE(std::fabs(Origin(i).X), 2.0f + 5.0f);
}

// Nodes are drawn one after the other in the order of the data, each as a Begin, a Render per
// instance and an End. The node of kind None stands between the other two to show that it leaves
// no calls, not even an empty pair.
TEST(ManagerDraw, DrivesEachVisibleNodeBeginRenderingEnd) {
  Scene s;
  EffectData data;
  NodeData sprite = StillSprite();
  sprite.spawnCount = 3;
  sprite.blend = AlphaBlend::Add;
  NodeData ring = StillSprite();
  ring.kind = RenderKind::Ring;
  ring.blend = AlphaBlend::Mul;
  NodeData hidden = StillSprite();
  hidden.kind = RenderKind::None;
  data.nodes = {sprite, hidden, ring};
  s.manager->Play(MakeEffect(s.setting, data), 0, 0, 0);
  s.manager->Update();
  s.DrawNow();
  std::vector<DrawCall::Kind> calls;
  for (const DrawCall& c : s.log) calls.push_back(c.call);
  using K = DrawCall;
  EXPECT_EQ(calls, (std::vector<DrawCall::Kind>{K::Begin, K::Render, K::Render, K::Render, K::End, K::Begin, K::Render,
                                                K::End}));
  EXPECT_EQ(s.log[0].count, 3);
  EXPECT_EQ(s.log[0].kind, RenderKind::Sprite);
  EXPECT_EQ(s.log[0].blend, AlphaBlend::Add);
  // Index 5 is the ring's Begin: the sprite node takes indices 0 to 4 with its Begin, three
  // Renders and End.
  EXPECT_EQ(s.log[5].count, 1);
  EXPECT_EQ(s.log[5].kind, RenderKind::Ring);
  EXPECT_EQ(s.log[5].blend, AlphaBlend::Mul);
  EXPECT_EQ(s.log[5].texture, nullptr);  // no texture loader: untextured
}

TEST(ManagerDraw, NodesWithoutARendererAreSkipped) {
  Scene s;
  // Must come before the Draw; with no sprite renderer the sprite node is passed over without
  // stopping the ring after it.
  s.manager->SetSpriteRenderer(nullptr);
  EffectData data;
  NodeData ring = StillSprite();
  ring.kind = RenderKind::Ring;
  data.nodes = {StillSprite(), ring};
  s.manager->Play(MakeEffect(s.setting, data), 0, 0, 0);
  s.manager->Update();
  s.DrawNow();
  // Begin, one Render and End, all of the ring.
  ASSERT_EQ(s.log.size(), 3u);
  EXPECT_EQ(s.log[0].kind, RenderKind::Ring);
}

// A strip node that emits one point a frame, each living 4 frames, moving along y.
NodeData EndlessStrip(RenderKind kind, float velocityY) {
  // One birth a frame and a life of 4 keep four points alive once the strip has filled up, at ages
  // 3, 2, 1 and 0.
  NodeData strip = StillSprite(4);
  strip.kind = kind;
  strip.spawnCount = kSpawnInfinite;
  strip.spawnInterval = 1;
  strip.velocity.value = {0, velocityY, 0};
  return strip;
}

// The points lie at y = 3, 2, 1 and 0, so a falling y means oldest first. A strip joins its points
// in this order, and another order would fold it.
TEST(ManagerDraw, StripPointsComeInSpawnOrder) {
  Scene s;
  s.manager->Play(MakeEffect(s.setting, OneNode(EndlessStrip(RenderKind::Ribbon, 1))), 0, 0, 0);
  for (int i = 0; i < 10; ++i) s.manager->Update();
  std::vector<NodeInstance> points = s.DrawNow();
  ASSERT_EQ(points.size(), 4u);
  for (std::size_t i = 1; i < points.size(); ++i)
    EXPECT_GT(Origin(points[i - 1]).Y, Origin(points[i]).Y);  // oldest first
}

// Ribbon points move up and track points down, so the sign of y tells which emitter a point came
// from, and its distance from 0 tells its age.
TEST(ManagerDraw, InterleavedNodesDrawGroupedAndOldestFirst) {
  // Two emitters born in turns: their instances alternate in the effect's list.
  Scene s;
  EffectData data;
  data.nodes = {EndlessStrip(RenderKind::Ribbon, 1), EndlessStrip(RenderKind::Track, -1)};
  s.manager->Play(MakeEffect(s.setting, data), 0, 0, 0);
  for (int i = 0; i < 10; ++i) s.manager->Update();
  s.DrawNow();
  // Two groups of six calls: a Begin, four Renders and an End each, so the second starts at index
  // 6.
  ASSERT_EQ(s.log.size(), 12u);
  for (std::size_t group : {0u, 6u}) {
    SCOPED_TRACE(group);
    EXPECT_EQ(s.log[group].call, DrawCall::Begin);
    EXPECT_EQ(s.log[group].kind, group == 0 ? RenderKind::Ribbon : RenderKind::Track);
    EXPECT_EQ(s.log[group].count, 4);
    for (std::size_t i = group + 1; i < group + 5; ++i) {
      EXPECT_EQ(s.log[i].call, DrawCall::Render);
      EXPECT_EQ(s.log[i].kind, s.log[group].kind);
      float y = Origin(s.log[i].instance).Y;
      EXPECT_TRUE(group == 0 ? y >= 0 : y <= 0) << y;  // the newest is born unmoved
      // The first point of a group has no older one to compare with; the call before it is the
      // Begin.
      if (i > group + 1) {
        float older = std::fabs(Origin(s.log[i - 1].instance).Y);
        EXPECT_GT(older, std::fabs(y));
      }
    }
    EXPECT_EQ(s.log[group + 5].call, DrawCall::End);
  }
}

TEST(ManagerDraw, ScaleAndColourGoFromBirthToDeath) {
  Scene s;
  NodeData node = StillSprite(4);
  node.scaleBirth = {1, 1, 1};
  node.scaleDeath = {3, 5, 1};
  node.colorBirth = {200, 0, 100, 255};
  node.colorDeath = {0, 200, 100, 0};
  s.manager->Play(MakeEffect(s.setting, OneNode(node)), 0, 0, 0);
  // The first of these three Updates only brings the birth, so the age is 2 and the values are
  // half way: scale (1 + 3) / 2 = 2 and (1 + 5) / 2 = 3, red 200 / 2 = 100.
  s.manager->Update();
  s.manager->Update();
  s.manager->Update();  // age 2 of 4
  std::vector<NodeInstance> drawn = s.DrawNow();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_NEAR(drawn[0].transform.Values[0][0], 2.0f, 1e-5f);
  EXPECT_NEAR(drawn[0].transform.Values[1][1], 3.0f, 1e-5f);
  EXPECT_EQ(drawn[0].color.R, 100);
  EXPECT_EQ(drawn[0].color.G, 100);
  EXPECT_EQ(drawn[0].color.B, 100);
  // Half of 255 is 127.5, which is rounded up, not cut off.
  EXPECT_EQ(drawn[0].color.A, 128);
}

// The angles cover single axes, a mix, negative values, many full turns and quarter turns. With
// scale 1 and the effect at the origin, the upper 3 x 3 part of the drawn matrix is the rotation
// alone.
TEST(ManagerDraw, InstanceRotationMatchesRotationXYZ) {
  const Vector3D angles[] = {{0.3f, 0, 0},
                             {0, -2.0f, 0},
                             {0, 0, 3.5f},
                             {1.0f, 2.0f, 3.0f},
                             {-7.0f, 12.5f, -0.7854f},
                             {100.0f, -250.0f, 1000.5f},
                             {1.5707964f, 3.1415927f, 4.712389f}};
  for (const Vector3D& a : angles) {
    Scene s;
    NodeData node = StillSprite();
    node.rotation.value = a;
    node.position.value = {1, 2, 3};
    s.manager->Play(MakeEffect(s.setting, OneNode(node)), 0, 0, 0);
    s.manager->Update();
    std::vector<NodeInstance> drawn = s.DrawNow();
    ASSERT_EQ(drawn.size(), 1u);
    Matrix44 expected;
    expected.RotationXYZ(a.X, a.Y, a.Z);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(drawn[0].transform.Values[r][c], expected.Values[r][c], 2e-5f) << a.X << " " << a.Y << " " << a.Z;
    // The node's place is applied after its turn, so the rotation must not move it.
    EXPECT_FLOAT_EQ(Origin(drawn[0]).Y, 2.0f);
  }
}

// The 2 passed to MakeEffect enlarges both the distance travelled, 1 to 2, and the size of the
// particle, 1 to 2.
TEST(ManagerDraw, MagnificationScalesTheDrawing) {
  Scene s;
  EffectRef effect = MakeEffect(s.setting, Mover(), 2.0f);
  s.manager->Play(effect, 0, 0, 0);
  s.manager->Update();
  s.manager->Update();
  std::vector<NodeInstance> drawn = s.DrawNow();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_NEAR(Origin(drawn[0]).X, 2.0f, 1e-5f);
  EXPECT_NEAR(drawn[0].transform.Values[0][0], 2.0f, 1e-5f);
}

// Only the drawn z changes sign; the effect is still played with the host's own coordinates.
TEST(ManagerDraw, LeftHandedMirrorsDepth) {
  Scene s;
  s.manager->SetCoordinateSystem(CoordinateSystem::LH);
  s.manager->Play(MakeEffect(s.setting, OneNode(StillSprite())), 0, 0, 2500);
  s.manager->Update();
  std::vector<NodeInstance> drawn = s.DrawNow();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_FLOAT_EQ(Origin(drawn[0]).Z, -2500.0f);
}

// The x of 1 and 2 serves as a label for the first and second play, so the order of the drawn list
// can be read from it.
TEST(ManagerDraw, OlderEffectsDrawFirst) {
  Scene s;
  EffectRef effect = MakeEffect(s.setting, OneNode(StillSprite()));
  s.manager->Play(effect, 1, 0, 0);
  s.manager->Play(effect, 2, 0, 0);
  s.manager->Update();
  std::vector<NodeInstance> drawn = s.DrawNow();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_FLOAT_EQ(Origin(drawn[0]).X, 1.0f);
  EXPECT_FLOAT_EQ(Origin(drawn[1]).X, 2.0f);
}

}  // namespace
}  // namespace effects_test
