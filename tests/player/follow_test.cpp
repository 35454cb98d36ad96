// Followers and trails by distance as a game sees them: scenes played through the
// built Lumenfall.mfx by the player, their frames read back. A follower turns with
// its spinning parent and keeps its offset to a moving one (a child born only at
// its parent's place does neither); when the parent dies it stays where it stood;
// a world follower goes with its parent instance, not with the effect that
// SetLocation moves. An effect moved with SetLocation leaves a dot each unit of its
// path with no gaps, and a jump starts the trail anew.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include "player_support.h"

namespace player {
namespace {

using namespace player_test;

constexpr double kPi = 3.14159265358979;

// The centroid of a frame's pixels lit in one channel (0 red, 1 green, 2 blue; 128
// or more) and no other, or count 0.
struct Spot {
  int count = 0;
  double x = 0, y = 0;
};
Spot SpotOf(const Frame& frame, int channel) {
  Spot spot;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const std::uint32_t pixel = frame.At(x, y);  // 0xRRGGBB
      bool only = true;
      for (int c = 0; c < 3; ++c) {
        const bool lit = ((pixel >> (8 * (2 - c))) & 0xFF) >= 128;
        only = only && lit == (c == channel);
      }
      if (!only) continue;
      ++spot.count;
      spot.x += x + 0.5;
      spot.y += y + 0.5;
    }
  if (spot.count) spot.x /= spot.count, spot.y /= spot.count;
  return spot;
}

std::vector<Frame> Played(const std::string& name, int frames, int x, int y, const std::string& events = "") {
  PlayTestEffect(name, frames, x, y, 640, 480, events);
  std::vector<Frame> read;
  for (int f = 0; f < frames; ++f) read.push_back(FrameOf(name, f));
  return read;
}

TEST(Follow, AMoteTurnsWithItsSpinningParentAndOneBornOnlyAtItsPlaceDoesNot) {
  const std::vector<Frame> frames = Played("follow_aura", 26, 320, 240);
  if (HasFatalFailure()) return;
  int turns = 0;
  double before = 0, turned = 0, sign = 0;
  Spot firstGreen;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    ASSERT_EQ(frames[f].width, 640);
    const Spot red = SpotOf(frames[f], 0), green = SpotOf(frames[f], 1);
    if (red.count == 0) continue;  // not born yet
    EXPECT_NEAR(std::hypot(red.x - 320, red.y - 240), 60, 1.5) << "the follower keeps its distance";
    const double angle = std::atan2(240 - red.y, red.x - 320) * 180 / kPi;
    if (turns++ > 0) {
      // 6 degrees a frame, always the same way (within a pixel of the 4-pixel mote).
      const double step = std::remainder(angle - before, 360.0);
      if (sign == 0) sign = step > 0 ? 1 : -1;
      turned += step * sign;
      EXPECT_NEAR(turned, 6.0 * (turns - 1), 1.0) << "it turns with its parent";
    }
    before = angle;
    ASSERT_GT(green.count, 0);
    if (firstGreen.count == 0) firstGreen = green;
    EXPECT_NEAR(green.x, firstGreen.x, 0.01) << "the child born only at its parent's place stays";
    EXPECT_NEAR(green.y, firstGreen.y, 0.01);
    EXPECT_NEAR(std::hypot(green.x - 320, green.y - 240), 60, 1.5);
  }
  EXPECT_GE(turns, 20);
}

TEST(Follow, AFollowerKeepsItsOffsetToAMovingParentAndStaysWhereItStoodWhenTheParentDies) {
  const std::vector<Frame> frames = Played("follow_move", 40, 200, 240);
  if (HasFatalFailure()) return;
  int followed = 0, held = 0;
  Spot lastBlue, firstHeld, firstGreen;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    ASSERT_EQ(frames[f].width, 640);
    const Spot red = SpotOf(frames[f], 0), green = SpotOf(frames[f], 1), blue = SpotOf(frames[f], 2);
    if (red.count == 0) continue;
    ASSERT_GT(green.count, 0);
    if (firstGreen.count == 0) firstGreen = green;
    EXPECT_NEAR(green.x, firstGreen.x, 0.01) << "the child born only at its parent's place stays";
    if (blue.count > 0) {
      ++followed;
      EXPECT_NEAR(red.x, blue.x, 0.6) << "right above its parent";
      EXPECT_NEAR(std::fabs(red.y - blue.y), 40, 1.0);
      lastBlue = blue;
      continue;
    }
    ++held;
    if (firstHeld.count == 0) {
      firstHeld = red;
      // The frame it stands in is its parent's at its death: one frame of flight on.
      EXPECT_GE(red.x, lastBlue.x - 0.5);
      EXPECT_LE(red.x, lastBlue.x + 10.5);
      EXPECT_NEAR(std::fabs(red.y - lastBlue.y), 40, 1.0);
    }
    EXPECT_NEAR(red.x, firstHeld.x, 0.01) << "it stays where it stood";
    EXPECT_NEAR(red.y, firstHeld.y, 0.01);
  }
  EXPECT_GE(followed, 15);
  EXPECT_GE(held, 15) << "the follower outlives its parent";
  EXPECT_GT(lastBlue.x, 350) << "the parent flew right";
}

TEST(Follow, AWorldFollowerGoesWithItsParentInstanceNotWithTheMovedEffect) {
  const std::vector<Frame> frames = Played(
      "follow_world", 40, 400, 140, R"({"frame": 0, "object": "a", "expression": "getLastPlayHandle", "store": "$h"},
 {"frame": 1, "object": "a", "move": "$h", "line": [[400, 140], [400, 340]], "speed": 5})");
  if (HasFatalFailure()) return;
  Spot firstBlue, firstGreen, lastGreen;
  int seen = 0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    ASSERT_EQ(frames[f].width, 640);
    const Spot red = SpotOf(frames[f], 0), green = SpotOf(frames[f], 1), blue = SpotOf(frames[f], 2);
    if (green.count) (firstGreen.count ? lastGreen : firstGreen) = green;
    if (red.count == 0 || blue.count == 0) continue;
    ++seen;
    if (firstBlue.count == 0) firstBlue = blue;
    EXPECT_NEAR(blue.y, firstBlue.y, 0.01) << "the world parent keeps its place as the effect moves down";
    EXPECT_NEAR(red.x, blue.x, 0.6) << "the follower stays with its parent";
    EXPECT_NEAR(std::fabs(red.y - blue.y), 40, 1.0);
  }
  EXPECT_GE(seen, 30);
  EXPECT_GT(lastGreen.y, firstGreen.y + 150) << "the effect moved down";
  EXPECT_GT(SpotOf(frames.back(), 2).x, firstBlue.x + 150) << "the parent flew right";
}

// The centres of the red dots along row y, left to right.
std::vector<double> DotsAlong(const Frame& frame, int y) {
  std::vector<double> dots;
  int start = -1;
  for (int x = 0; x <= frame.width; ++x) {
    const bool red = x < frame.width && ((frame.At(x, y) >> 16) & 0xFF) >= 128;
    if (red && start < 0) start = x;
    if (!red && start >= 0) {
      dots.push_back((start + x) / 2.0);
      start = -1;
    }
  }
  return dots;
}

TEST(SpawnByDistance, AMovedEffectLeavesADotEachUnitWithNoGapsAndAJumpStartsAnew) {
  // From x 1360 left to 1120 at 30 pixels a frame (a unit and a half), then a jump of
  // 1,060 pixels (past the 1,000 of a jump) to 60, and right to 240.
  PlayTestEffect("by_distance", 20, 1360, 40, 1400, 80,
                 R"({"frame": 0, "object": "a", "expression": "getLastPlayHandle", "store": "$h"},
 {"frame": 1, "object": "a", "move": "$h", "line": [[1360, 40], [1120, 40]], "speed": 30},
 {"frame": 10, "object": "a", "action": "SetLocation", "params": ["$h", 60, 40]},
 {"frame": 11, "object": "a", "move": "$h", "line": [[60, 40], [240, 40]], "speed": 30})");
  if (HasFatalFailure()) return;
  const Frame frame = FrameOf("by_distance", 19);
  ASSERT_EQ(frame.width, 1400);
  std::vector<double> left, right;
  for (double x : DotsAlong(frame, 40)) {
    EXPECT_TRUE(x < 250 || x > 1110) << "a dot in the jump's gap at x " << x;
    (x < 700 ? left : right).push_back(x);
  }
  ASSERT_GE(right.size(), 12u) << "a dot each 20 pixels of 240";
  ASSERT_GE(left.size(), 8u) << "the trail goes on after the jump";
  for (const std::vector<double>* run : {&left, &right})
    for (std::size_t k = 1; k < run->size(); ++k)
      EXPECT_NEAR((*run)[k] - (*run)[k - 1], 20, 1.01) << "dots a unit apart at " << (*run)[k];
  EXPECT_NEAR(right.front(), 1120, 1.01) << "the path's end";
  EXPECT_NEAR(right.back(), 1340, 1.01) << "a unit from where it started";
  EXPECT_NEAR(left.back(), 240, 1.01);
  EXPECT_GE(left.front(), 60) << "nothing before the jump's end";
}

}  // namespace
}  // namespace player
