// The playback actions and the expressions, end to end: what they do to the picture
// read back from the window, and to the handles and instance counts.
#include <gtest/gtest.h>

#include <cstring>

#include "rt_host.h"

namespace {

using rt::Box;
using rt::Host;

// Copies the bits instead of converting the value: 0.5f becomes 0x3F000000, where a cast would
// give 0.
std::uint32_t Word(float value) {
  std::uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  return word;
}
// Negative numbers keep their two's complement pattern, so -1 travels as 0xFFFFFFFF.
std::uint32_t U(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// Google Test builds a new fixture for each test, so hosts and handles never carry over. The usual
// course is to load an effect into slot 0, start it, run an action on its handle and then measure
// the lit area of the window.
class Playback : public ::testing::Test {
 protected:
  // Starts slot 0 on the object at (x, y); its handle.
  std::int32_t Start(void* rd, std::int32_t x = 320, std::int32_t y = 240) {
    host_.Play(rd, 0, x, y);
    // The handle comes from the shared last-play value, so it has to be read before another object
    // plays something.
    return host_.Expr(rd, rt::kGetLastPlayHandle);
  }
  // Runs one frame before measuring, so each call also advances the effects. Tests that count
  // frames must include it, and the box encloses whatever is lit, not one chosen effect.
  Box Picture() {
    host_.Frame();
    return rt::LitBox(host_.WindowPixels());
  }

  Host host_;
  std::wstring square_ = rt::WriteSpriteEffect("play_square", {});
  // The motion is to the left, so the tests expect x to fall.
  std::wstring mover_ = rt::WriteSpriteEffect("play_mover", {1.0f, 100000.0f, 0.1f});  // 2 px a frame
  // Short enough to be over within the ten frames the tests let pass before they expect the full
  // instance count back.
  std::wstring brief_ = rt::WriteSpriteEffect("play_brief", {1.0f, 3.0f});
};

TEST_F(Playback, SetLocationMovesTheEffectToAnotherFramePoint) {
  void* rd = host_.Create();
  host_.Load(rd, 0, square_);
  const std::int32_t h = Start(rd);
  host_.Act(rd, rt::kSetLocation, {U(h), 100, 400});
  const Box moved = Picture();
  EXPECT_NEAR(moved.centerX(), 100.0f, 1.0f);
  EXPECT_NEAR(moved.centerY(), 400.0f, 1.0f);
  host_.SetScroll(50, 20);  // a frame point: it scrolls with the frame
  host_.Act(rd, rt::kSetLocation, {U(h), 320, 240});
  // With the scroll at (50, 20), frame point (320, 240) shows at 320 - 50 = 270 and 240 - 20 = 220
  // in the window.
  const Box scrolled = Picture();
  EXPECT_NEAR(scrolled.centerX(), 270.0f, 1.0f);
  EXPECT_NEAR(scrolled.centerY(), 220.0f, 1.0f);
}

TEST_F(Playback, SetScaleTakesFloatWords) {
  void* rd = host_.Create();
  host_.Load(rd, 0, square_);
  const std::int32_t h = Start(rd);
  const struct {
    std::uint32_t x, y;
    int width, height;
  } cases[] = {
      {0x40000000, 0x40000000, 40, 40},  // 2.0
      {0x3F800000, 0x3F800000, 20, 20},  // 1.0
      {0x40000000, 0x3F800000, 40, 20},
      {Word(0.5f), Word(3.0f), 10, 60},
  };
  // The square is 20 pixels wide at scale 1.0, so 0.5 gives 10 and 3.0 gives 60. One effect goes
  // through the cases in turn, which also shows that a scale replaces the one before: 1.0 after
  // 2.0 must give 20, not 40. The centre must stay put throughout.
  for (const auto& c : cases) {
    host_.Act(rd, rt::kSetScale, {U(h), c.x, c.y, 0x3F800000});
    const Box box = Picture();
    EXPECT_NEAR(box.width(), c.width, 1) << std::hex << c.x;
    EXPECT_NEAR(box.height(), c.height, 1) << std::hex << c.y;
    EXPECT_NEAR(box.centerX(), 320.0f, 1.0f);
    EXPECT_NEAR(box.centerY(), 240.0f, 1.0f);
  }
}

// Each action fetches each of its parameters once, in order, with the request word
// of its kind in the table: a float word with the float request (2), every other
// one with the generic request. Every row of the table is called, so a new action
// is checked without a line here.
TEST_F(Playback, EveryActionFetchesEachParameterWithTheRequestOfItsKind) {
  using lumenfall::ace::Kind;
  using simhost::Param;
  constexpr std::uint32_t kAny = 0xFFFFFFFFu, kFloat = 2u;
  void* rd = host_.Create();
  for (const lumenfall::ace::Entry& entry : lumenfall::ace::kActions) {
    const lumenfall::ace::ParamRange rows = lumenfall::ace::ActionParams(entry.code);
    std::vector<Param> params;
    std::vector<std::uint32_t> requests;
    for (int i = 0; i < rows.count; ++i) {
      const Kind kind = rows[i].kind;
      // A text parameter gets the path of a real effect file, while the integers are just their
      // positions. No effect is started first, because only the fetches are compared.
      params.push_back(kind == Kind::kText        ? Param::Text(square_)
                       : kind == Kind::kFloatWord ? Param::Float(0.5f)
                                                  : Param::Int(i));
      requests.push_back(kind == Kind::kFloatWord ? kFloat : kAny);
    }
    const simhost::ActionReport report =
        host_.runtime().CallAction(host_.IdOf(rd), static_cast<rt::Action>(entry.code), params);
    // Comparing whole lists catches a missing or an extra fetch as well as a wrong request word.
    EXPECT_EQ(report.requests, requests) << entry.name;
  }
}

// What a scene writes as 2 and as 2.0 both reach the effect as the float 2.0.
TEST_F(Playback, SetScaleAndSetSpeedTakeTwoAndTwoPointZeroAlike) {
  using simhost::Param;
  // Each round destroys its objects before the next begins, since a leftover effect would widen
  // the measured box.
  for (const Param& two : {Param::Int(2), Param::Float(2.0f)}) {
    SCOPED_TRACE(two.kind == Param::Kind::Float ? "2.0" : "2");
    void* rd = host_.Create();
    host_.Load(rd, 0, square_);
    const std::int32_t h = Start(rd);
    host_.ActParams(rd, rt::kSetScale, {Param::Int(h), two, two, two});
    const Box doubled = Picture();
    EXPECT_NEAR(doubled.width(), 40, 1);
    EXPECT_NEAR(doubled.height(), 40, 1);
    host_.Destroy(rd);

    void* moving = host_.Create();
    host_.Load(moving, 0, mover_);
    const std::int32_t m = Start(moving);
    // This frame lets the particle come into being before the speed is set; the first update would
    // not be scaled.
    host_.Frame();
    const Box before = Picture();
    host_.ActParams(moving, rt::kSetSpeed, {Param::Int(m), two});
    const int frames = 10;
    // Nine frames here and the one inside Picture make ten. At 4 pixels a frame the effect moves
    // 40 to the left, which is the 2.0f * 2 * frames expected below.
    for (int i = 0; i < frames - 1; ++i) host_.Frame();
    const Box after = Picture();
    ASSERT_FALSE(after.empty());
    EXPECT_NEAR(before.centerX() - after.centerX(), 2.0f * 2 * frames, 1.5f) << "4 px a frame, twice 2";
    host_.Destroy(moving);
  }
}

TEST_F(Playback, SetRotationTurnsByWholeDegreesWithoutWrapping) {
  void* rd = host_.Create();
  host_.Load(rd, 0, square_);
  const std::int32_t h = Start(rd);
  // The sides must differ for a turn to show in the box: a quarter turn swaps 60 x 20 into 20 x
  // 60, while a plain square would measure the same.
  host_.Act(rd, rt::kSetScale, {U(h), Word(3.0f), 0x3F800000, 0x3F800000});  // 60 x 20
  const struct {
    std::int32_t x, y, z;
    int width, height;
  } cases[] = {
      {0, 0, 90, 20, 60},  {0, 0, 360, 60, 20}, {0, 0, -90, 20, 60},
      {0, 0, 450, 20, 60}, {0, 0, 0, 60, 20},   {0, 0, 180, 60, 20},
  };
  // Angles are absolute, not added up: 360 follows 90 and must give 60 x 20, where a sum of 450
  // would give 20 x 60. The box cannot tell 90 from -90, nor 0 from 180.
  for (const auto& c : cases) {
    host_.Act(rd, rt::kSetRotation, {U(h), U(c.x), U(c.y), U(c.z)});
    const Box box = Picture();
    EXPECT_NEAR(box.width(), c.width, 2) << c.z;
    EXPECT_NEAR(box.height(), c.height, 2) << c.z;
  }
}

TEST_F(Playback, SetShownHidesAndShowsWithAnyNonZeroAsTrue) {
  void* rd = host_.Create();
  host_.Load(rd, 0, square_);
  const std::int32_t h = Start(rd);
  // A 0 comes before each non-zero flag after the first, so those start from a hidden effect and
  // must really show it again. INT32_MIN has only its top bit set, so a test of the low bits alone
  // would take it for false.
  const struct {
    std::int32_t flag;
    bool visible;
  } cases[] = {
      {0, false}, {1, true}, {0, false}, {2, true}, {0, false}, {-1, true}, {INT32_MIN, true},
  };
  for (const auto& c : cases) {
    host_.Act(rd, rt::kSetShown, {U(h), U(c.flag)});
    EXPECT_EQ(!Picture().empty(), c.visible) << c.flag;
  }
  // An object created without a number has 5000 instances, so a lower rest means the hidden effect
  // still holds some.
  EXPECT_LT(host_.Expr(rd, rt::kGetRestInstancesCount), 5000) << "hidden is not stopped";
}

TEST_F(Playback, SetPausedFreezesWithAnyNonZeroAsTrue) {
  void* rd = host_.Create();
  host_.Load(rd, 0, mover_);
  const std::int32_t h = Start(rd);
  // Gives the particle a frame to appear before the first pause.
  Picture();
  for (std::int32_t flag : {1, 2, -1}) {
    host_.Act(rd, rt::kSetPaused, {U(h), U(flag)});
    Picture();
    const mmfs2host::Pixels frozen = host_.WindowPixels();
    const Box second = Picture();
    // Two successive paused frames must match pixel for pixel, which is stricter than comparing
    // boxes with their tolerance.
    EXPECT_EQ(host_.WindowPixels().data, frozen.data) << flag;
    ASSERT_FALSE(second.empty());
    // Resuming here means the next flag again meets a moving effect, so its pause is a real
    // change.
    host_.Act(rd, rt::kSetPaused, {U(h), 0});
    const Box third = Picture();
    EXPECT_NEAR(third.left, second.left - 2, 1) << "moves again after " << flag;
  }
}

// The speed is set once the particle exists: the runtime starts what an update
// spawns on the next update, whatever the step, so the first update is not scaled.
TEST_F(Playback, SpeedTwoReachesInNFramesThePictureOfTwoNFrames) {
  const int n = 12;
  void* slow = host_.Create();
  host_.Load(slow, 0, mover_);
  const std::int32_t hs = Start(slow);
  host_.Frame();
  host_.Act(slow, rt::kSetSpeed, {U(hs), 0x3F800000});  // 1.0
  // One frame has passed, 2 * 12 - 1 = 23 follow here and Picture adds the last: 24 in total at
  // speed 1.0. The fast run below takes 1 + 11 + 1 = 12 frames at speed 2.0 to reach the same
  // place.
  for (int i = 0; i < 2 * n - 1; ++i) host_.Frame();
  const Box atOne = Picture();
  // Must go before the fast run is measured, or both effects would share one box.
  host_.Destroy(slow);

  void* fast = host_.Create();
  host_.Load(fast, 0, mover_);
  const std::int32_t h = Start(fast);
  host_.Frame();
  host_.Act(fast, rt::kSetSpeed, {U(h), 0x40000000});  // 2.0
  for (int i = 0; i < n - 1; ++i) host_.Frame();
  const Box atTwo = Picture();
  ASSERT_FALSE(atOne.empty());
  EXPECT_NEAR(atTwo.centerX(), atOne.centerX(), 1.0f);
  EXPECT_NEAR(atTwo.centerY(), atOne.centerY(), 1.0f);
  // Two effects that never moved would also agree, so this requires a centre left of 320 - 24 =
  // 296.
  EXPECT_LT(atOne.centerX(), 320.0f - 2 * n) << "it did move";
}

TEST_F(Playback, StopEffectRemovesItAndASecondStopChangesNothing) {
  void* rd = host_.Create();
  host_.Load(rd, 0, square_);
  const std::int32_t first = Start(rd, 200, 240);
  const std::int32_t second = Start(rd, 440, 240);
  ASSERT_FALSE(Picture().empty());
  host_.Act(rd, rt::kStopEffect, {U(first)});
  const Box left = Picture();
  // With both effects lit the box would centre near (200 + 440) / 2 = 320, so 440 shows that the
  // first is gone.
  EXPECT_NEAR(left.centerX(), 440.0f, 1.0f) << "only the other one is left";
  const std::int32_t rest = host_.Expr(rd, rt::kGetRestInstancesCount);
  host_.Act(rd, rt::kStopEffect, {U(first)});
  EXPECT_EQ(host_.Expr(rd, rt::kGetRestInstancesCount), rest);
  host_.Act(rd, rt::kSetLocation, {U(first), 100, 100});  // a stopped handle: nothing
  EXPECT_NEAR(Picture().centerX(), 440.0f, 1.0f);
  host_.Act(rd, rt::kStopEffect, {U(second)});
  EXPECT_TRUE(Picture().empty());
  // With both effects stopped, the full capacity is free again.
  EXPECT_EQ(host_.Expr(rd, rt::kGetRestInstancesCount), 5000);
}

TEST_F(Playback, SetAllColorTakesItsParametersAndChangesNothing) {
  void* rd = host_.Create();
  host_.Load(rd, 0, square_);
  const std::int32_t h = Start(rd);
  host_.Frame();
  const mmfs2host::Pixels before = host_.WindowPixels();
  host_.Act(rd, rt::kSetAllColor, {U(h), 0x00FF0000});
  host_.Frame();
  // The two pictures are a frame apart, so an exact match relies on the square looking the same
  // from one frame to the next.
  EXPECT_EQ(host_.WindowPixels().data, before.data);
}

// Looks at a single point, because a box around several effects cannot say which of them is still
// there. The mask drops the top byte, so a black pixel with only that byte set counts as unlit.
bool Lit(const mmfs2host::Pixels& pixels, int x, int y) { return (pixels.At(x, y) & 0xFFFFFF) != 0; }

TEST_F(Playback, TheLastHandleIsSharedAndActionsUseTheRunningObjectsManager) {
  void* a = host_.Create();
  void* b = host_.Create();
  // Loaded through a alone, yet b plays slot 0 below: effect slots are shared between objects,
  // while managers are not.
  host_.Load(a, 0, square_);
  EXPECT_EQ(host_.Expr(a, rt::kGetLastPlayHandle), -1);
  const std::int32_t ha = Start(a, 200, 240);
  const std::int32_t hb = Start(b, 440, 240);
  EXPECT_EQ(host_.Expr(a, rt::kGetLastPlayHandle), hb) << "b's handle, read on a";
  EXPECT_EQ(host_.Expr(b, rt::kGetLastPlayHandle), hb);
  // The stops below depend on this: the same number has to name one effect in a's manager and
  // another in b's.
  ASSERT_EQ(ha, hb) << "each manager numbers its own effects";
  const std::int32_t hb2 = Start(b, 440, 100);
  // This one must be a number that a's manager has not given out, so that stopping it on a finds
  // nothing.
  ASSERT_NE(hb2, ha);
  // Played -1 or empty slots keep the last handle.
  host_.Play(a, -1, 0, 0);
  host_.Play(a, 255, 0, 0);
  host_.Play(a, 3, 0, 0);
  EXPECT_EQ(host_.Expr(a, rt::kGetLastPlayHandle), hb2);

  // On a's events the numbers go to a's manager: b's second handle names nothing
  // there, and b's first names a's own effect.
  host_.Act(a, rt::kStopEffect, {U(hb2)});
  host_.Frame();
  mmfs2host::Pixels pixels = host_.WindowPixels();
  EXPECT_TRUE(Lit(pixels, 200, 240));
  EXPECT_TRUE(Lit(pixels, 440, 240));
  EXPECT_TRUE(Lit(pixels, 440, 100));
  host_.Act(a, rt::kStopEffect, {U(hb)});
  host_.Frame();
  pixels = host_.WindowPixels();
  EXPECT_FALSE(Lit(pixels, 200, 240)) << "a's effect stopped";
  EXPECT_TRUE(Lit(pixels, 440, 240)) << "b's effect of the same number plays on";
  EXPECT_TRUE(Lit(pixels, 440, 100));
  EXPECT_EQ(host_.Expr(a, rt::kGetRestInstancesCount), 5000);
}

TEST_F(Playback, ThePlayHandleIsStoredEvenWhenTheManagerStartsNothing) {
  void* rd = host_.Create(1);  // room for one effect's root only
  host_.Load(rd, 0, square_);
  EXPECT_NE(Start(rd), -1);
  // The first effect has used up the single instance. Start reads the stored value, so getting -1
  // shows that the failed play replaced the earlier valid handle.
  EXPECT_EQ(Start(rd, 100, 100), -1) << "the manager's answer, stored as it is";
}

TEST_F(Playback, AnEndedEffectsHandleMovesNothing) {
  void* rd = host_.Create(100);
  host_.Load(rd, 0, brief_);
  const std::int32_t h = Start(rd);
  host_.Frames(10);
  // Without this the test could pass a live handle below and would prove nothing about ended ones.
  ASSERT_EQ(host_.Expr(rd, rt::kGetRestInstancesCount), 100) << "the effect has ended";
  host_.Act(rd, rt::kSetLocation, {U(h), 100, 100});
  EXPECT_TRUE(Picture().empty());
  EXPECT_EQ(host_.Expr(rd, rt::kGetRestInstancesCount), 100);
}

TEST_F(Playback, RestInstancesCountTheObjectsOwnManagerOnly) {
  void* a = host_.Create(100);
  void* b = host_.Create(300);
  host_.Load(a, 0, brief_);
  EXPECT_EQ(host_.Expr(a, rt::kGetRestInstancesCount), 100);
  host_.Play(a, 0, 320, 240);
  host_.Frame();
  // Taken while a's effect is running. The next frame must leave it unchanged although b starts
  // five effects in between.
  const std::int32_t playing = host_.Expr(a, rt::kGetRestInstancesCount);
  EXPECT_LT(playing, 100);
  for (int i = 0; i < 5; ++i) host_.Play(b, 0, 100 + 20 * i, 100);
  host_.Frame();
  EXPECT_EQ(host_.Expr(a, rt::kGetRestInstancesCount), playing) << "b's effects are not a's";
  EXPECT_LT(host_.Expr(b, rt::kGetRestInstancesCount), 300);
  // Both counts return to their own capacities, 100 and 300, so ended effects give back their
  // instances in each manager separately.
  host_.Frames(10);  // the effects end
  EXPECT_EQ(host_.Expr(a, rt::kGetRestInstancesCount), 100);
  EXPECT_EQ(host_.Expr(b, rt::kGetRestInstancesCount), 300);
}

}  // namespace
