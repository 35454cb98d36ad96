// A short scene played end to end through the built Lumenfall.mfx and the surface
// layer, its frames checked against the pixels the scene must give; and the
// player's exit codes and messages as a script sees them.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include "player_support.h"
#include "text_util.h"

#include "catalog.h"
#include "exit_codes.h"
#include "extension_module.h"
#include "output.h"
#include "runner.h"
#include "scene.h"

// The effect runtime asks the executable whether an operation is to fail.
namespace {
int gManagerRefusals = 0;  // Manager::Create calls still to refuse
}  // namespace
extern "C" __declspec(dllexport) int LumenfallEffectFailure(const char* operation) {
  if (gManagerRefusals <= 0 || std::string(operation) != "Manager::Create") return 0;
  --gManagerRefusals;
  return 1;
}

namespace player {
namespace {

using namespace player_test;
using tools::DisplayPath;

// Two shockwaves at (100, 60) and (360, 60) of the frame, one on a layer that does not
// scroll and one on a layer that does. In frame 3 the window scrolls by 80 and the
// second ring is moved to (360, 70) of the frame through its handle, kept from an
// expression; the device is lost in frame 5,
// the first object destroyed in frame 6, and in frame 7 the frame is resized and a new
// generation starts. Slot 1 is loaded from a file that does not exist.
const char kScene[] = R"({
  "frame": {"width": 480, "height": 120, "background": "#102030"},
  "frames": 8,
  "layers": [{"name": "fixed", "coefficient": 0.0}, {"name": "world", "coefficient": 1.0}],
  "objects": [
    {"name": "still", "layer": "fixed", "ink": "additive"},
    {"name": "moving", "layer": "world", "ink": "additive", "maxSprites": 300}
  ],
  "events": [
    {"frame": 0, "object": "still", "action": "LoadEffectPool", "params": [0, "../effects/shockwave.efk"]},
    {"frame": 0, "object": "still", "action": "LoadEffectPool", "params": [1, "../effects/no-such-effect.efk"]},
    {"frame": 1, "object": "still", "action": "PlayEffect", "params": [0, 100, 60]},
    {"frame": 1, "object": "moving", "action": "PlayEffect", "params": [0, 360, 60]},
    {"frame": 1, "object": "moving", "action": "PlayEffect", "params": [1, 240, 60]},
    {"frame": 1, "object": "moving", "expression": "getLastPlayHandle", "store": "$ring"},
    {"frame": 3, "scroll": [80, 0]},
    {"frame": 3, "object": "moving", "action": "SetLocation", "params": ["$ring", 360, 70]},
    {"frame": 5, "deviceLoss": true},
    {"frame": 6, "destroy": "still"},
    {"frame": 7, "frameSize": [320, 96]},
    {"frame": 7, "nextGeneration": true}
  ]
})";

class ScenePlay : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    WriteText(Scratch() + "\\two-layers.json", kScene);
    std::string error;
    module_ = simhost::ExtensionModule::Load(L"Lumenfall.mfx", &error).release();
    ASSERT_NE(module_, nullptr) << error;
    Catalog catalog;
    ASSERT_TRUE(ReadCatalog(*module_, &catalog, &error)) << error;
    ReadResult read = ReadSceneFile(Scratch() + "\\two-layers.json");
    ASSERT_EQ(read.status, ReadStatus::Ok) << read.error.Text();
    read.scene.folder = FullPath(read.scene.folder);
    ASSERT_TRUE(ResolveScene(read.scene, catalog).empty());
    options_.outFolder = FullPath(Scratch() + "\\two-layers");
    result_ = new RunResult(RunScene(read.scene, *module_, catalog, options_, nullptr));
  }
  static void TearDownTestSuite() {
    delete result_;
    delete module_;
  }
  static Frame FrameAt(int n) { return LoadFrame(FramePath(options_.outFolder, n)); }

  static simhost::ExtensionModule* module_;
  static RunOptions options_;
  static RunResult* result_;
};
simhost::ExtensionModule* ScenePlay::module_ = nullptr;
RunOptions ScenePlay::options_;
RunResult* ScenePlay::result_ = nullptr;

TEST_F(ScenePlay, PlaysEveryFrameAndWritesSheetAndSummary) {
  ASSERT_EQ(result_->exitCode, exit_code::kOk) << result_->error;
  EXPECT_EQ(result_->framesWritten, 8);
  EXPECT_EQ(result_->stats.size(), 8u);
  Frame sheet = LoadFrame(result_->sheetPath);
  EXPECT_GT(sheet.width, 0);
  std::string summary = ReadText(result_->summaryPath);
  EXPECT_NE(summary.find("still.live still.rest moving.live moving.rest draws"), std::string::npos) << summary;
}

TEST_F(ScenePlay, FramesShowEachEffectWhereItsLayerPutsIt) {
  ASSERT_EQ(result_->exitCode, exit_code::kOk) << result_->error;
  struct Expected {
    int frame;
    int width, height;
    bool still, moving;                       // which rings are drawn
    double stillX, stillY, movingX, movingY;  // their centroids, frame pixels
  };
  // Played in frame 1's events after the update: first drawn in frame 2. Frame 3's
  // scroll moves only the ring on the scrolling layer, by -80; SetLocation's point is
  // a frame position too, so (360, 70) shows at (280, 70) of the scrolled window. Frame 5 loses the device (nothing
  // drawn); frame 6 has lost the first object; frame 7 is a new generation in a window of the new frame size.
  const Expected expected[] = {
      {0, 480, 120, false, false, 0, 0, 0, 0},     {1, 480, 120, false, false, 0, 0, 0, 0},
      {2, 480, 120, true, true, 100, 60, 360, 60}, {3, 480, 120, true, true, 100, 60, 280, 70},
      {4, 480, 120, true, true, 100, 60, 280, 70}, {5, 480, 120, false, false, 0, 0, 0, 0},
      {6, 480, 120, false, true, 0, 0, 280, 70},   {7, 320, 96, false, false, 0, 0, 0, 0},
  };
  for (const Expected& e : expected) {
    Frame frame = FrameAt(e.frame);
    ASSERT_EQ(frame.width, e.width) << "frame " << e.frame;
    ASSERT_EQ(frame.height, e.height) << "frame " << e.frame;
    // With the first object gone, the second ring may grow across the middle.
    Blob still = frame.Half(0, frame.width / 2);
    Blob moving = e.still ? frame.Half(frame.width / 2, frame.width) : frame.Half(0, frame.width);
    if (!e.still) still = Blob{};
    EXPECT_EQ(still.count > 0, e.still) << "frame " << e.frame;
    EXPECT_EQ(moving.count > 0, e.moving) << "frame " << e.frame;
    if (e.still) {
      EXPECT_GT(still.count, 500) << "frame " << e.frame;
      EXPECT_NEAR(still.x, e.stillX, 1.5) << "frame " << e.frame;
      EXPECT_NEAR(still.y, e.stillY, 1.5) << "frame " << e.frame;
    }
    if (e.moving) {
      EXPECT_GT(moving.count, 500) << "frame " << e.frame;
      EXPECT_NEAR(moving.x, e.movingX, 1.5) << "frame " << e.frame;
      EXPECT_NEAR(moving.y, e.movingY, 1.5) << "frame " << e.frame;
    }
    // The same effect from the same seed: while both rings are whole, one picture.
    if (e.still && e.moving && e.frame == 2) {
      EXPECT_EQ(still.count, moving.count);
    }
    EXPECT_EQ(frame.At(0, 0), kBackground) << "frame " << e.frame;
    EXPECT_EQ(frame.At(frame.width - 1, frame.height - 1), kBackground) << "frame " << e.frame;
  }
}

TEST_F(ScenePlay, SummaryCountsInstancesDrawsAndGenerations) {
  ASSERT_EQ(result_->exitCode, exit_code::kOk) << result_->error;
  const std::vector<FrameStats>& stats = result_->stats;
  EXPECT_EQ(stats[0].liveInstances, (std::vector<int>{0, 0}));
  EXPECT_EQ(stats[0].restInstances, (std::vector<int>{5000, 300}));
  EXPECT_GT(stats[2].liveInstances[0], 0);
  EXPECT_EQ(stats[2].liveInstances[0], stats[2].liveInstances[1]);
  EXPECT_EQ(stats[2].restInstances[1], 300 - stats[2].liveInstances[1]);
  EXPECT_EQ(stats[0].drawCalls, 0);
  EXPECT_GT(stats[2].drawCalls, 0);
  EXPECT_EQ(stats[5].drawCalls, 0);          // every RenderSurface was given up
  EXPECT_EQ(stats[6].liveInstances[0], -1);  // destroyed
  EXPECT_EQ(stats[6].restInstances[0], -1);
  EXPECT_EQ(stats[6].generation, 0);
  EXPECT_EQ(stats[7].generation, 1);
  EXPECT_EQ(stats[7].liveInstances, (std::vector<int>{0, 0}));  // new managers, nothing playing
}

TEST_F(ScenePlay, MissingEffectFileIsAWarningNamingTheEvent) {
  ASSERT_EQ(result_->exitCode, exit_code::kOk) << result_->error;
  ASSERT_EQ(result_->warnings.size(), 2u);
  const std::string& warning = result_->warnings[0];
  EXPECT_NE(warning.find("two-layers.json:11: events[1]: LoadEffectPool loaded nothing into slot 1 from "
                         "\"../effects/no-such-effect.efk\""),
            std::string::npos)
      << warning;
  // Where a relative path was looked for: from the scene's own folder.
  EXPECT_NE(warning.find(": the file does not exist; it was looked for in "), std::string::npos) << warning;
  EXPECT_NE(warning.find(DisplayPath(Scratch() + "\\..\\effects")), std::string::npos) << warning;
  // And the PlayEffect on that slot, which started nothing.
  EXPECT_NE(result_->warnings[1].find("two-layers.json:14: events[4]: PlayEffect on \"moving\" started nothing: slot 1 "
                                      "is empty: the LoadEffectPool at " +
                                      Scratch() + "\\two-layers.json:11: events[1] loaded nothing into it"),
            std::string::npos)
      << result_->warnings[1];
}

// An object whose manager the effect runtime could not make: its summary counts
// nothing alive (the expression answers 0 remaining, which is not a full manager).
TEST(ObjectWithoutManager, CountsNoLiveInstances) {
  WriteText(Scratch() + "\\no-manager.json", R"({
  "frame": {"width": 64, "height": 48}, "frames": 3,
  "objects": [{"name": "bare", "maxSprites": 40}, {"name": "full", "maxSprites": 40}],
  "events": [
    {"frame": 0, "object": "full", "action": "LoadEffectPool", "params": [0, "../effects/sparks.efk"]},
    {"frame": 0, "object": "full", "action": "PlayEffect", "params": [0, 30, 20]},
    {"frame": 0, "object": "bare", "action": "PlayEffect", "params": [0, 30, 20]}
  ]
})");
  std::string error;
  auto module = simhost::ExtensionModule::Load(L"Lumenfall.mfx", &error);
  ASSERT_NE(module, nullptr) << error;
  Catalog catalog;
  ASSERT_TRUE(ReadCatalog(*module, &catalog, &error)) << error;
  ReadResult read = ReadSceneFile(Scratch() + "\\no-manager.json");
  ASSERT_EQ(read.status, ReadStatus::Ok) << read.error.Text();
  read.scene.folder = FullPath(read.scene.folder);
  ASSERT_TRUE(ResolveScene(read.scene, catalog).empty());
  RunOptions options;
  options.outFolder = FullPath(Scratch() + "\\no-manager");
  gManagerRefusals = 1;  // the first object's
  const RunResult result = RunScene(read.scene, *module, catalog, options, nullptr);
  gManagerRefusals = 0;
  ASSERT_EQ(result.exitCode, exit_code::kOk) << result.error;
  ASSERT_EQ(result.stats.size(), 3u);
  for (const FrameStats& row : result.stats) {
    EXPECT_EQ(row.liveInstances[0], 0) << "frame " << row.frame;
    EXPECT_EQ(row.restInstances[0], 0) << "frame " << row.frame;
  }
  // The other object plays: max minus rest.
  EXPECT_GT(result.stats[2].liveInstances[1], 0);
  EXPECT_EQ(result.stats[2].liveInstances[1] + result.stats[2].restInstances[1], 40);
  ASSERT_FALSE(result.warnings.empty());
  EXPECT_NE(result.warnings[0].find("\"bare\" has no effect manager"), std::string::npos) << result.warnings[0];
  const std::string summary = ReadText(result.summaryPath);
  EXPECT_NE(summary.find("\n    2   0 0 0 "), std::string::npos) << summary;
}

class PlayerExit : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* frame =
        "{\"frame\": {\"width\": 64, \"height\": 48}, \"frames\": 3,\n \"objects\": [{\"name\": \"a\"}]";
    WriteText(Scratch() + "\\good.json",
              std::string(frame) +
                  ",\n \"events\": [{\"frame\": 0, \"object\": \"a\", \"action\": \"LoadEffectPool\", "
                  "\"params\": [0, \"../effects/sparks.efk\"]}]}");
    WriteText(Scratch() + "\\malformed.json",
              "{\"frame\": {\"width\": 64,\n \"height\": -3}, \"frames\": 3, \"objects\": [{\"name\": \"a\"}]}");
    WriteText(Scratch() + "\\refused.json",
              std::string(frame) +
                  ",\n \"events\": [{\"frame\": 0, \"object\": \"a\", \"action\": \"PlayEfect\", "
                  "\"params\": [0, 1, 2]}]}");
    WriteText(Scratch() + "\\a-file.txt", "not a folder");
    // A player copied without mmfs2.dll beside it.
    CreateDirectoryA((Scratch() + "\\alone").c_str(), nullptr);
    CopyFileA("lumenfall-player.exe", (Scratch() + "\\alone\\lumenfall-player.exe").c_str(), FALSE);
  }
};

struct ExitCase {
  const char* label;
  const char* args;
  int code;
  const char* says;
  const char* program = "lumenfall-player.exe";  // run in its own folder; {s}: the scratch folder
};

const ExitCase kExitCases[] = {
    {"bad option", "--bogus", exit_code::kUsage, "unknown option --bogus"},
    {"missing scene", "{s}\\absent.json", exit_code::kSceneUnreadable, "absent.json: cannot open the scene file"},
    {"malformed scene", "{s}\\malformed.json", exit_code::kSceneMalformed,
     "malformed.json:2: frame.height: expected an integer from 1 to 8192, found -3"},
    {"refused scene", "{s}\\refused.json", exit_code::kSceneRefused,
     "refused.json:3: events[0].action: event 0: the extension has no action named \"PlayEfect\", did you mean "
     "\"PlayEffect\"?"},
    {"missing extension", "--mfx absent.mfx {s}\\good.json", exit_code::kExtensionMissing, "absent.mfx does not exist"},
    {"library that is not the extension", "--mfx mmfs2.dll {s}\\good.json", exit_code::kExtensionMissing,
     "lacks the entry points"},
    {"output folder is a file", "--out {s}\\a-file.txt {s}\\good.json", exit_code::kOutputNotWritable,
     "is a file, not a folder"},
    {"output folder under a file", "--out {s}\\a-file.txt\\frames {s}\\good.json", exit_code::kOutputNotWritable,
     "a-file.txt is a file, not a folder"},
    {"scene is a folder", "{s}", exit_code::kSceneUnreadable, "this is a folder; name a scene file"},
    {"surface library missing beside the player", "{s}\\good.json", exit_code::kExtensionMissing,
     "mmfs2.dll, the simulated host's surface library, is missing", "{s}\\alone\\lumenfall-player.exe"},
    {"check only", "--check {s}\\good.json", exit_code::kOk, "matches the extension's tables"},
    {"played", "--out {s}\\good {s}\\good.json", exit_code::kOk, "3 frames, 3 PNG frames in"},
    {"played writing no frames", "--every 0 --out {s}\\none {s}\\good.json", exit_code::kOk,
     "3 frames, 0 PNG frames in"},
    {"bad frame step", "--every x {s}\\good.json", exit_code::kUsage, "--every takes a whole number"},
};

class PlayerExitCase : public PlayerExit, public testing::WithParamInterface<ExitCase> {};

TEST_P(PlayerExitCase, ExitsWithItsCodeAndSaysWhy) {
  const ExitCase& c = GetParam();
  Outcome outcome = RunPlayer(c.args, c.program);
  EXPECT_EQ(outcome.code, static_cast<DWORD>(c.code)) << outcome.output;
  EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
  // Not a terminal: no progress line.
  EXPECT_EQ(outcome.output.find("playing "), std::string::npos) << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(Table, PlayerExitCase, testing::ValuesIn(kExitCases), player_test::LabelName());

// Sparks aligned to their velocity, through the built Lumenfall.mfx as a game shows
// them: eight streaks (tests/player/effects/compass.json) flying out from the middle
// of the frame, each drawn along its flight. The line a streak's pixels lie on is
// measured (their principal axis): a mirrored streak, at 180 degrees less its
// flight, lies across it.
TEST(AlignedStreaks, LieAlongTheirFlightInThePlayersFrame) {
  WriteText(Scratch() + "\\compass.json",
            R"({"frame": {"width": 640, "height": 480}, "frames": 3, "objects": [{"name": "a"}],
 "events": [{"frame": 0, "object": "a", "action": "LoadEffectPool", "params": [0, "../player-tests/compass.efk"]},
            {"frame": 0, "object": "a", "action": "PlayEffect", "params": [0, 320, 240]}]})");
  Outcome outcome = RunPlayer("-q --out {s}\\compass {s}\\compass.json");
  ASSERT_EQ(outcome.code, static_cast<DWORD>(exit_code::kOk)) << outcome.output;
  Frame frame = LoadFrame(Scratch() + "\\compass\\frame-0002.png");
  ASSERT_EQ(frame.width, 640);
  constexpr double kPi = 3.14159265358979;
  for (int degrees = 20; degrees < 360; degrees += 45) {
    SCOPED_TRACE("flying at " + std::to_string(degrees) + " degrees on screen");
    const double a = degrees * kPi / 180;
    // 4 units (80 pixels) out, and a frame of flight further.
    const double cx = 320 + 80.8 * std::cos(a), cy = 240 - 80.8 * std::sin(a);
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int y = static_cast<int>(cy) - 30; y <= static_cast<int>(cy) + 30; ++y)
      for (int x = static_cast<int>(cx) - 30; x <= static_cast<int>(cx) + 30; ++x) {
        if ((frame.At(x, y) & 0xFF) < 128) continue;
        const double u = x - cx, v = cy - y;  // y up
        n += 1;
        sx += u;
        sy += v;
        sxx += u * u;
        syy += v * v;
        sxy += u * v;
      }
    ASSERT_GT(n, 100) << "no streak where it flies";
    const double mx = sx / n, my = sy / n;
    const double axis = 0.5 * std::atan2(2 * (sxy / n - mx * my), (sxx / n - mx * mx) - (syy / n - my * my));
    const double off = std::remainder(axis - a, kPi) * 180 / kPi;
    EXPECT_LE(std::fabs(off), 3.0) << "the streak lies at " << axis * 180 / kPi << " degrees";
  }
}

// A trail through the built Lumenfall.mfx: an effect moved 10 pixels a frame with
// SetLocation (a move event) leaves its world instances where each was born (red:
// a dot every 10 pixels from where it started to where it is), while its effect's
// instances move with it (green: all at its place now).
TEST(WorldSpace, AMovedEffectLeavesItsWorldInstancesWhereTheyWereBorn) {
  PlayTestEffect("trail", 31, 100, 240, 640, 480,
                 R"({"frame": 0, "object": "a", "expression": "getLastPlayHandle", "store": "$h"},
 {"frame": 1, "object": "a", "move": "$h", "line": [[100, 240], [400, 240]], "speed": 10})");
  if (HasFatalFailure()) return;
  Frame frame = FrameOf("trail", 30);
  ASSERT_EQ(frame.width, 640);
  // The effect stands at x = 390 when frame 30 is drawn (moved at frames 1 to 30,
  // after each frame's update): its last world dot was born in that update, at 380.
  int redLeft = 640, redRight = -1, greenLeft = 640, greenRight = -1, redDots = 0;
  bool inDot = false;
  for (int x = 0; x < 640; ++x) {
    const std::uint32_t pixel = frame.At(x, 240);
    const bool red = ((pixel >> 16) & 0xFF) > 128, green = ((pixel >> 8) & 0xFF) > 128;  // 0xRRGGBB
    if (red) redLeft = std::min(redLeft, x), redRight = std::max(redRight, x);
    if (green) greenLeft = std::min(greenLeft, x), greenRight = std::max(greenRight, x);
    if (red && !inDot) ++redDots;
    inDot = red;
  }
  EXPECT_LE(redLeft, 100) << "the first world dot is where the effect started";
  EXPECT_GE(redRight, 378) << "the last world dot is where the effect was a frame ago";
  EXPECT_LE(redRight, 383);
  EXPECT_GE(redDots, 25) << "a dot left every 10 pixels of the way";
  EXPECT_GE(greenLeft, 384) << "the effect's own dots moved with it";
  EXPECT_LE(greenRight, 396);
}

// A spawn at death through the built Lumenfall.mfx: a drop flies 100 pixels to the
// right and dies; its splash appears where it died, and stays.
TEST(SpawnAtDeath, TheSplashAppearsWhereTheDropDied) {
  PlayTestEffect("splash", 30, 100, 240, 640, 480);
  if (HasFatalFailure()) return;
  for (int at : {5, 29}) {
    SCOPED_TRACE("frame " + std::to_string(at));
    Frame frame = FrameOf("splash", at);
    ASSERT_EQ(frame.width, 640);
    int redLeft = 640, redRight = -1, greenLeft = 640, greenRight = -1;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) {
        const std::uint32_t pixel = frame.At(x, y);  // 0xRRGGBB
        if (((pixel >> 16) & 0xFF) > 128) redLeft = std::min(redLeft, x), redRight = std::max(redRight, x);
        if (((pixel >> 8) & 0xFF) > 128) greenLeft = std::min(greenLeft, x), greenRight = std::max(greenRight, x);
      }
    if (at == 5) {
      EXPECT_GE(redLeft, 130) << "the drop flies";
      EXPECT_LE(redRight, 160);
      EXPECT_EQ(greenRight, -1) << "no splash before the drop dies";
    } else {
      EXPECT_EQ(redRight, -1) << "the drop is gone";
      EXPECT_GE(greenLeft, 192) << "the splash is where the drop died, 100 pixels on";
      EXPECT_LE(greenRight, 208);
    }
  }
}

// A prewarm through the built Lumenfall.mfx: the first frame of rain prewarmed by
// 30 frames is, pixel for pixel, frame 31 of the same rain without it.
TEST(Prewarm, TheFirstFrameIsTheUnwarmedEffectsFrameN) {
  for (const char* name : {"rain", "warm_rain"}) PlayTestEffect(name, 32, 160, 120, 320, 240);
  if (HasFatalFailure()) return;
  const Frame warm = FrameOf("warm_rain", 1), cold = FrameOf("rain", 31), coldFirst = FrameOf("rain", 1);
  ASSERT_EQ(warm.width, 320);
  ASSERT_EQ(warm.rgb.size(), cold.rgb.size());
  EXPECT_TRUE(warm.rgb == cold.rgb) << "the prewarmed first frame is the cold rain's frame 31";
  EXPECT_FALSE(warm.rgb == coldFirst.rgb) << "and not its first";
}

// A stretched spark through the built Lumenfall.mfx: at 10 pixels a frame and a
// factor of 3 it is 30 pixels long along its flight, its height untouched.
TEST(Stretch, ASparksLengthIsItsSpeedTimesTheFactorInPixels) {
  PlayTestEffect("streak", 6, 100, 120, 320, 240);
  if (HasFatalFailure()) return;
  const Frame frame = FrameOf("streak", 5);
  ASSERT_EQ(frame.width, 320);
  int left = 320, right = -1, top = 240, bottom = -1;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      if ((frame.At(x, y) & 0xFF) > 128) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  EXPECT_NEAR(right - left + 1, 30, 2) << "speed 10 pixels a frame times 3";
  EXPECT_NEAR(bottom - top + 1, 4, 1);
  EXPECT_NEAR((left + right) / 2.0, 140, 3) << "where four frames of flight took it";
}

}  // namespace
}  // namespace player
