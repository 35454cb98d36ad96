// The motions with no closed form as a game sees them: scenes played through the
// built Lumenfall.mfx by the player, their frames read back. An orbit turns by its
// speed a frame counter-clockwise on screen; a drop bounces off a floor to the
// height its bounce gives and splashes at the hit; coins fly to the effect's point,
// moved with SetLocation, and die there, for particles of the world's space too;
// a world particle's floor of the world's space stays put while one of the
// effect's goes with it; turbulence pushes a sprite away from
// where it would be, within its strength's bound, the same on every run; speed over
// life slows a sprite as its curve says.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include "player_support.h"
#include "text_util.h"

namespace player {
namespace {

using namespace player_test;

constexpr double kPi = 3.14159265358979;
constexpr int kWidth = 640, kHeight = 480;
constexpr double kPlayX = 320, kPlayY = 240;  // where the scenes play their effect

// The lit pixels of a frame (a channel at 128 or more: 0 red, 1 green, 2 blue) inside
// a box.
struct Lit {
  int count = 0;
  double x = 0, y = 0;  // centroid
  std::vector<std::pair<int, int>> at;
};
Lit LitIn(const Frame& frame, int channel, int x0 = 0, int y0 = 0, int x1 = kWidth, int y1 = kHeight) {
  Lit lit;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (((frame.At(x, y) >> (8 * (2 - channel))) & 0xFF) >= 128) {
        ++lit.count;
        lit.x += x;
        lit.y += y;
        lit.at.push_back({x, y});
      }
  if (lit.count) {
    lit.x /= lit.count;
    lit.y /= lit.count;
  }
  return lit;
}

// Plays the effect at the frame's middle for `frames` frames (with extra events),
// and reads every frame back.
std::vector<Frame> Play(const std::string& effect, int frames, const std::string& events = "",
                        const std::string& out = "") {
  const std::string name = out.empty() ? effect : out;
  WriteText(Scratch() + "\\" + name + ".json", R"({"frame": {"width": 640, "height": 480}, "frames": )" +
                                                   std::to_string(frames) +
                                                   R"(, "objects": [{"name": "a"}], "events": [
  {"frame": 0, "object": "a", "action": "LoadEffectPool", "params": [0, "../player-tests/)" +
                                                   effect + R"(.efk"]},
  {"frame": 0, "object": "a", "action": "PlayEffect", "params": [0, 320, 240]},
  {"frame": 0, "object": "a", "expression": "getLastPlayHandle", "store": "$fx"})" +
                                                   events + "]}");
  Outcome outcome = RunPlayer("-q --out {s}\\" + name + " {s}\\" + name + ".json");
  EXPECT_EQ(outcome.code, 0u) << outcome.output;
  std::vector<Frame> read;
  for (int f = 0; f < frames; ++f) {
    char file[32];
    std::snprintf(file, sizeof file, "\\frame-%04d.png", f);
    read.push_back(LoadFrame(Scratch() + "\\" + name + file));
    EXPECT_EQ(read.back().width, kWidth) << file;
  }
  return read;
}

TEST(ForcesOnScreen, AnOrbitTurnsByItsSpeedEachFrameCounterClockwise) {
  const std::vector<Frame> frames = Play("orbit", 14);
  double before = 0;
  int turns = 0;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const Lit lit = LitIn(frames[f], 2);
    if (lit.count == 0) continue;                                       // not born yet
    const double u = lit.x + 0.5 - kPlayX, v = kPlayY - (lit.y + 0.5);  // y up
    EXPECT_NEAR(std::hypot(u, v), 120, 1.5) << "frame " << f;
    const double angle = std::atan2(v, u) * 180 / kPi;
    if (turns++ > 0) EXPECT_NEAR(std::remainder(angle - before, 360.0), 6.0, 0.5) << "frame " << f;
    before = angle;
  }
  EXPECT_GE(turns, 10);
}

TEST(ForcesOnScreen, ADropBouncesToTheHeightItsBounceGivesAndSplashesAtTheHit) {
  const std::vector<Frame> frames = Play("bounce", 70);
  // The floor is 4 units (80 pixels) below the middle: y 320; the drop starts 160
  // pixels above it and, keeping half its speed, climbs back a quarter: 40 pixels.
  const double floor = kPlayY + 80;
  double lowest = 0, apex = 1e9;
  bool bounced = false, splashed = false;
  double previous = -1;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const Lit drop = LitIn(frames[f], 2);
    const Lit red = LitIn(frames[f], 0);
    if (red.count > drop.count) {  // sparks beside the white drop (white lights red too)
      splashed = true;
      for (const auto& p : red.at)
        if (((frames[f].At(p.first, p.second)) & 0xFF) < 128) {
          EXPECT_NEAR(p.second + 0.5, floor, 4.0) << "a spark away from the floor, frame " << f;
          EXPECT_NEAR(p.first + 0.5, kPlayX, 4.0) << "frame " << f;
        }
    }
    if (drop.count == 0) continue;
    const double y = drop.y + 0.5;
    lowest = std::max(lowest, y);
    if (previous >= 0 && y < previous - 0.01) bounced = true;
    if (bounced) apex = std::min(apex, y);
    if (bounced && y > previous + 0.01 && apex < floor - 10) break;  // falling again
    previous = y;
  }
  EXPECT_TRUE(bounced);
  EXPECT_TRUE(splashed) << "no sparks at the hit";
  EXPECT_LE(lowest, floor + 0.5) << "the drop went through the floor";
  EXPECT_NEAR(floor - apex, 40.0, 4.0);
}

// Moved at frame 2 to (420, 200): coins of the effect's space go with the effect,
// coins of the world's stay on their ring about (320, 240); both fly on to the
// effect's point where it is now and die there.
TEST(ForcesOnScreen, CoinsFlyToTheEffectsPointMovedWithSetLocationAndDieThere) {
  struct Case {
    const char* effect;
    double ringX, ringY;  // the ring's middle two frames after the move
  };
  for (const Case& c : {Case{"attract", 420, 200}, Case{"attract_world", kPlayX, kPlayY}}) {
    SCOPED_TRACE(c.effect);
    const std::vector<Frame> frames =
        Play(c.effect, 60, R"(, {"frame": 2, "object": "a", "action": "SetLocation", "params": ["$fx", 420, 200]})");
    auto spread = [](const Lit& lit, double x, double y) {
      double sum = 0;
      for (const auto& p : lit.at) sum += std::hypot(p.first + 0.5 - x, p.second + 0.5 - y);
      return lit.count ? sum / lit.count : 0.0;
    };
    const Lit early = LitIn(frames[4], 2), end = LitIn(frames[59], 2);
    ASSERT_GT(early.count, 100);
    EXPECT_NEAR(spread(early, c.ringX, c.ringY), 120, 8) << "the ring, about " << c.ringX << ", " << c.ringY;
    // The last coins lit are on their way in, near the moved point.
    int last = 58;
    while (last > 4 && LitIn(frames[last], 2).count == 0) --last;
    const Lit arriving = LitIn(frames[last], 2);
    ASSERT_GT(last, 4) << "the coins died at once";
    EXPECT_LT(std::hypot(arriving.x + 0.5 - 420, arriving.y + 0.5 - 200), 30) << "frame " << last;
    EXPECT_LT(spread(arriving, 420, 200), spread(early, 420, 200) - 20) << "not pulled in, frame " << last;
    EXPECT_EQ(end.count, 0) << "the coins did not die on arrival";
  }
}

// Drops of the world's space, born 80 pixels above (320, 240) and stopped by a floor
// 80 pixels below where they play; the effect moved 60 pixels down before they land.
// The blue drop's floor is the world's and stays at y 320; the red one's is the
// effect's and goes with it to y 380.
TEST(ForcesOnScreen, AWorldFloorStaysPutAndAnEffectFloorMovesForWorldParticles) {
  const std::vector<Frame> frames = Play(
      "floors_world", 60, R"(, {"frame": 2, "object": "a", "action": "SetLocation", "params": ["$fx", 320, 300]})");
  const Lit red = LitIn(frames[59], 0), blue = LitIn(frames[59], 2);
  ASSERT_GT(red.count, 0);
  ASSERT_GT(blue.count, 0);
  EXPECT_NEAR(blue.x + 0.5, kPlayX - 60, 1.0) << "the blue drop left its place in the world";
  EXPECT_NEAR(blue.y + 0.5, kPlayY + 80, 1.0) << "the world's floor moved with the effect";
  EXPECT_NEAR(red.x + 0.5, kPlayX + 60, 1.0) << "the red drop left its place in the world";
  EXPECT_NEAR(red.y + 0.5, kPlayY + 140, 1.0) << "the effect's floor did not go with it";
  // Both still at rest there: stopped, not fallen through.
  EXPECT_NEAR(LitIn(frames[50], 2).y, blue.y, 0.01);
  EXPECT_NEAR(LitIn(frames[50], 0).y, red.y, 0.01);
}

TEST(ForcesOnScreen, TurbulencePushesWithinItsBoundTheSameOnEveryRun) {
  const std::vector<Frame> first = Play("turbulence", 32), second = Play("turbulence", 32, "", "turbulence-again");
  int moved = 0, born = -1;
  for (std::size_t f = 0; f < first.size(); ++f) {
    EXPECT_EQ(first[f].rgb, second[f].rgb) << "frame " << f << " differs between two runs";
    const Lit still = LitIn(first[f], 2, 0, 0, 320), swayed = LitIn(first[f], 2, 320, 0, 640);
    if (still.count == 0) continue;
    if (born < 0) born = static_cast<int>(f);
    // The still one ([6, 0, 0]) stays 120 pixels left of the middle.
    EXPECT_NEAR(still.x + 0.5, kPlayX - 120, 0.5) << "frame " << f;
    EXPECT_NEAR(still.y + 0.5, kPlayY, 0.5) << "frame " << f;
    // The pushed one: at most 0.01 x n^2 / 2 units (x 20 pixels) from its mirror place.
    const double n = static_cast<double>(static_cast<int>(f) - born);
    const double off = std::hypot(swayed.x + 0.5 - (kPlayX + 120), swayed.y + 0.5 - kPlayY);
    EXPECT_LE(off, 20 * 0.01 * n * n / 2 * std::sqrt(3.0) + 1.0) << "frame " << f;
    if (off > 3) ++moved;
  }
  EXPECT_GT(moved, 10) << "the field hardly moved it";
}

TEST(ForcesOnScreen, SpeedOverLifeSlowsAsItsCurveSays) {
  const std::vector<Frame> frames = Play("slowing", 40);
  std::vector<double> x;
  for (const Frame& frame : frames) {
    const Lit lit = LitIn(frame, 2);
    if (lit.count) x.push_back(lit.x + 0.5);
  }
  ASSERT_GT(x.size(), 30u);
  // Age j moves 10 pixels x (1 - j / 40) to the right: 10 a - a (a - 1) / 8 by age a
  // (sprites land on whole pixels).
  for (std::size_t a = 1; a < x.size(); ++a) {
    const double n = static_cast<double>(a);
    EXPECT_NEAR(x[a] - x[0], 10 * n - n * (n - 1) / 8, 1.01) << "age " << a;
  }
  EXPECT_LT(x.back() - x[x.size() - 2], 2.0) << "still fast near its end";
}

}  // namespace
}  // namespace player
