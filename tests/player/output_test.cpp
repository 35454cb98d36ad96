// A write of the player's output that fails (a full disk, a name taken by a folder)
// stops the run with the system's reason and leaves no partial file: every file
// left in the output folder is whole.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "output.h"
#include "player_support.h"
#include "text_util.h"

namespace player {
namespace {

using namespace player_test;
using tools::DisplayPath;

std::string SystemText(DWORD code) {
  char text[512] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                           sizeof text, nullptr);
  std::string message(text, n);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
    message.pop_back();
  return message;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Every file in the folder is whole: PNGs decode, the summary has a line per frame
// and ends with one; no temporary is left. `gone` is absent.
void ExpectOnlyWholeFiles(const std::string& folder, const std::string& gone, int frames) {
  for (const std::string& name : FolderNames(folder)) {
    std::string path = folder + "\\" + name;
    EXPECT_NE(name, gone) << "the file whose write failed is left behind";
    EXPECT_FALSE(EndsWith(name, ".partial")) << name;
    EXPECT_NE(name.rfind(".lumenfall-partial-", 0), 0u) << name;
    if (EndsWith(name, ".png")) {
      EXPECT_GT(LoadFrame(path).width, 0) << name << " is not a whole PNG";
    } else if (name == "summary.txt") {
      std::string summary = ReadText(path);
      std::size_t lines = 0;
      bool lineStart = true;
      for (char c : summary) {
        if (lineStart && c != '#') ++lines;  // a header and a line a frame; comments aside
        lineStart = c == '\n';
      }
      EXPECT_EQ(lines, static_cast<std::size_t>(frames) + 1) << summary;
      EXPECT_TRUE(EndsWith(summary, "\n"));
    }
  }
}

const char kSparks[] =
    R"({"frame": {"width": 320, "height": 240}, "frames": 20, "objects": [{"name": "a"}],
 "events": [{"frame": 0, "object": "a", "action": "LoadEffectPool", "params": [0, "../effects/sparks.efk"]},
            {"frame": 0, "object": "a", "action": "PlayEffect", "params": [0, 160, 120]}]})";
const char kLong[] = R"({"frame": {"width": 64, "height": 48}, "frames": 400, "objects": [{"name": "a"}]})";

class OutputFailure : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    WriteText(Scratch() + "\\sparks.json", kSparks);
    WriteText(Scratch() + "\\long.json", kLong);
  }
};

struct FailureCase {
  const char* label;
  const char* scene;  // in the scratch folder
  int frames;
  const char* options;
  const char* failing;  // the output file whose write fails
  int tmpfsKiB;         // the size of the full disk
};

// With the name taken by a folder, the file is written whole under a temporary name,
// and replacing the folder with it fails.
const FailureCase kTakenNames[] = {
    {"frame", "sparks.json", 20, "--sheet 2", "frame-0003.png", 0},
    {"summary", "sparks.json", 20, "--every 0", "summary.txt", 0},
    {"contact sheet", "sparks.json", 20, "--every 5", "contact-sheet.png", 0},
};

class NameTakenByAFolder : public OutputFailure, public testing::WithParamInterface<FailureCase> {};

TEST_P(NameTakenByAFolder, StopsWithTheReasonAndLeavesNoTemporary) {
  const FailureCase& c = GetParam();
  std::string out = Scratch() + "\\taken-" + c.failing;
  CreateDirectoryA(out.c_str(), nullptr);
  CreateDirectoryA((out + "\\" + c.failing).c_str(), nullptr);
  // --force: the folder in the way is not a run's.
  Outcome outcome = RunPlayer(std::string(c.options) + " --force --out " + FullPath(out) + " {s}\\" + c.scene);
  EXPECT_EQ(outcome.code, static_cast<DWORD>(exit_code::kOutputNotWritable)) << outcome.output;
  std::string says = "cannot write " + DisplayPath(out + "\\" + c.failing) + ": ";
  std::size_t at = outcome.output.find(says);
  ASSERT_NE(at, std::string::npos) << outcome.output;
  std::string reason = outcome.output.substr(at + says.size());
  reason = reason.substr(0, reason.find_first_of("\r\n"));
  EXPECT_FALSE(reason.empty()) << "no reason given: " << outcome.output;
  RemoveDirectoryA((out + "\\" + c.failing).c_str());
  ExpectOnlyWholeFiles(out, c.failing, c.frames);
}

// A small tmpfs filled by the run (mounting one needs root: skipped otherwise).
const FailureCase kFullDisks[] = {
    {"frame", "sparks.json", 20, "--sheet 1", "", 16},
    {"summary", "long.json", 400, "--every 0 --sheet 1", "summary.txt", 8},
    {"contact sheet", "sparks.json", 20, "--every 0", "contact-sheet.png", 16},
};

// A tmpfs mounted for one test, unmounted at its end.
class SmallDisk {
 public:
  SmallDisk(const std::string& folder, int kib) : folder_(folder) {
    CreateDirectoryA(folder.c_str(), nullptr);
    std::string output;
    int status = -1;
    if (!RunUnixShell("mount -t tmpfs -o size=" + std::to_string(kib) + "k lumenfall-test '" + UnixPath(folder) + "'",
                      &output, &status)) {
      skip_ = "no Unix shell answered (not under wine)";
    } else if (status != 0) {
      skip_ = "cannot mount a small tmpfs to fill (needs root): " + output;
    }
  }
  ~SmallDisk() {
    std::string output;
    int status = 0;
    if (skip_.empty()) RunUnixShell("umount '" + UnixPath(folder_) + "'", &output, &status);
  }
  const std::string& skip() const { return skip_; }

 private:
  std::string folder_;
  std::string skip_;
};

class FullDisk : public OutputFailure, public testing::WithParamInterface<FailureCase> {};

TEST_P(FullDisk, StopsWithTheSystemsReasonAndLeavesOnlyWholeFiles) {
  const FailureCase& c = GetParam();
  std::string disk = Scratch() + "\\disk-" + CaseName(c.label);
  SmallDisk mounted(disk, c.tmpfsKiB);
  if (!mounted.skip().empty()) GTEST_SKIP() << mounted.skip();
  std::string out = disk + "\\out";
  Outcome outcome = RunPlayer(std::string(c.options) + " --out " + FullPath(out) + " {s}\\" + c.scene);
  EXPECT_EQ(outcome.code, static_cast<DWORD>(exit_code::kOutputNotWritable)) << outcome.output;
  std::string failing = c.failing;
  if (failing.empty()) {  // the frame that did not fit
    std::size_t at = outcome.output.find("\\frame-");
    ASSERT_NE(at, std::string::npos) << outcome.output;
    failing = outcome.output.substr(at + 1, 14);
  }
  EXPECT_NE(
      outcome.output.find("cannot write " + DisplayPath(out + "\\" + failing) + ": " + SystemText(ERROR_DISK_FULL)),
      std::string::npos)
      << outcome.output;
  ExpectOnlyWholeFiles(out, failing, c.frames);
}

// ---------------------------------------------------------------------------
// Whose folder --out names: a run's outputs are known by the marker the player
// writes first; a run into a folder of the player's replaces the last run whole
// (its frames too), and a folder holding other files is refused unless --force.

// What a folder holds before the run: files (name, text; text "" for a run's
// outputs made by playing `before` frames first).
struct OwnerCase {
  const char* label;
  int before;                                              // frames of an earlier run into the folder (0: none)
  std::vector<std::pair<const char*, const char*>> files;  // written after that run
  bool unmark;  // the marker removed after that run: an earlier player's folder
  const char* options;
  DWORD code;
  const char* says;               // part of what the player says ("" : nothing in particular)
  std::vector<const char*> kept;  // files of the user's still there, unchanged
};

const OwnerCase kOwners[] = {
    {"a new folder", 0, {}, false, "", exit_code::kOk, "", {}},
    {"an empty folder", 0, {{"", ""}}, false, "", exit_code::kOk, "", {}},
    {"the last run of more frames", 12, {}, false, "", exit_code::kOk, "", {}},
    {"the last run, and a file of the user's added",
     12,
     {{"notes.md", "mine"}},
     false,
     "",
     exit_code::kOk,
     "",
     {"notes.md"}},
    {"an earlier player's run without the marker", 12, {}, true, "", exit_code::kOk, "", {}},
    {"the user's summary and report",
     0,
     {{"summary.txt", "my summary"}, {"report.html", "<p>mine</p>"}},
     false,
     "",
     exit_code::kOutputNotWritable,
     "already holds files that are not a run of the player's (report.html, summary.txt), which a run would replace "
     "or mix with its own: choose another folder with --out DIR (a new or empty one), or give --force",
     {"summary.txt", "report.html"}},
    {"a run's names beside another file",
     12,
     {{"notes.md", "mine"}},
     true,
     "",
     exit_code::kOutputNotWritable,
     "choose another folder with --out DIR",
     {"notes.md", "summary.txt"}},
    {"the user's files with --force",
     0,
     {{"summary.txt", "my summary"}, {"notes.md", "mine"}},
     false,
     "--force",
     exit_code::kOk,
     "",
     {"notes.md"}},
};

class OutputOwner : public testing::TestWithParam<OwnerCase> {};

TEST_P(OutputOwner, AFolderOfTheRunsIsReplacedWholeAndOneOfOtherFilesIsRefused) {
  const OwnerCase& c = GetParam();
  const std::string out = Scratch() + "\\owner-" + CaseName(c.label);
  auto scene = [](int frames) {
    const std::string path = Scratch() + "\\frames-" + std::to_string(frames) + ".json";
    WriteText(path, R"({"frame": {"width": 64, "height": 48}, "frames": )" + std::to_string(frames) +
                        R"(, "objects": [{"name": "a"}]})");
    return FullPath(path);
  };
  if (c.before > 0) {
    Outcome first = RunPlayer("-q --out \"" + FullPath(out) + "\" \"" + scene(c.before) + "\"");
    ASSERT_EQ(first.code, 0u) << first.output;
    ASSERT_TRUE(Exists(out + "\\.lumenfall-player"));
    ASSERT_TRUE(Exists(out + "\\frame-0011.png"));
    if (c.unmark) DeleteFileA((out + "\\.lumenfall-player").c_str());
  }
  if (!c.files.empty()) CreateDirectoryA(out.c_str(), nullptr);
  for (const auto& [name, text] : c.files)
    if (*name) WriteText(out + "\\" + name, text);
  std::vector<std::string> keptBefore;
  for (const char* name : c.kept) keptBefore.push_back(ReadText(out + "\\" + name));

  Outcome outcome = RunPlayer("-q " + std::string(c.options) + " --out \"" + FullPath(out) + "\" \"" + scene(3) + "\"");
  EXPECT_EQ(outcome.code, c.code) << outcome.output;
  EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
  for (std::size_t i = 0; i < c.kept.size(); ++i)
    EXPECT_EQ(ReadText(out + "\\" + c.kept[i]), keptBefore[i]) << c.kept[i] << " was changed";
  std::vector<std::string> frames;
  for (const std::string& name : FolderNames(out))
    if (name.rfind("frame-", 0) == 0) frames.push_back(name);
  std::sort(frames.begin(), frames.end());
  if (c.code == exit_code::kOk) {
    // This run's three frames and nothing of the last run's.
    EXPECT_EQ(frames, (std::vector<std::string>{"frame-0000.png", "frame-0001.png", "frame-0002.png"}));
    EXPECT_TRUE(Exists(out + "\\.lumenfall-player"));
    EXPECT_NE(ReadText(out + "\\summary.txt").find("# One line per frame."), std::string::npos);
    ExpectOnlyWholeFiles(out, "", 3);
  } else {
    EXPECT_EQ(frames.size(), c.before > 0 ? 12u : 0u) << "the refused run wrote or removed frames";
    EXPECT_EQ(Exists(out + "\\.lumenfall-player"), false);
  }
}
INSTANTIATE_TEST_SUITE_P(Table, OutputOwner, testing::ValuesIn(kOwners), LabelName());

// Planted files at the names of a run's outputs (a run with --force into the folder):
// nothing outside the output folder changes, whatever stands there.
struct PlantCase {
  const char* label;
  const char* name;   // in the output folder
  const char* plant;  // Unix shell command; $OUT the output file, $FAR the file outside
  DWORD code;
  const char* says;
};
const PlantCase kPlants[] = {
    {"a hard link as the summary", "summary.txt", "ln \"$FAR\" \"$OUT\"", exit_code::kOk, ""},
    // (Not removed: wine's DeleteFile would remove the file it names.)
    {"a link out as a frame", "frame-0000.png", "ln -s \"$FAR\" \"$OUT\"", exit_code::kOutputNotWritable,
     "frame-0000.png, the last run's, from the output folder: it is a link to "},
    {"a link out at a temporary's name", ".lumenfall-partial-0123456789abcdef.tmp",
     "ln -s \"$FAR\" \"$OUT\" && touch -h -d '1 minute ago' \"$OUT\" && touch -d '1 minute ago' \"$FAR\"",
     exit_code::kOk, ""},
    {"a hard link at the old temporary name", "summary.txt.partial", "ln \"$FAR\" \"$OUT\"", exit_code::kOk, ""},
    {"a read-only report", "report.html", "echo mine > \"$OUT\" && chmod 444 \"$OUT\"", exit_code::kOutputNotWritable,
     "report.html"},
};

class PlantedOutput : public testing::TestWithParam<PlantCase> {};

TEST_P(PlantedOutput, NothingOutsideTheFolderChanges) {
  const PlantCase& c = GetParam();
  const std::string out = Scratch() + "\\planted-" + CaseName(c.label);
  const std::string outside = Scratch() + "\\far-" + CaseName(c.label) + ".txt";
  CreateDirectoryA(out.c_str(), nullptr);
  WriteText(outside, "outside the folder");
  WriteText(out + "\\notes.md", "mine");
  std::string said;
  int status = -1;
  ASSERT_TRUE(RunUnixShell("OUT='" + UnixPath(out) + "/" + c.name + "' FAR='" + UnixPath(outside) + "'; " + c.plant,
                           &said, &status));
  ASSERT_EQ(status, 0) << said;
  const std::string scene = Scratch() + "\\planted-frames.json";
  WriteText(scene, R"({"frame": {"width": 64, "height": 48}, "frames": 3, "objects": [{"name": "a"}]})");
  Outcome outcome = RunPlayer("-q --force --out \"" + FullPath(out) + "\" \"" + FullPath(scene) + "\"");
  EXPECT_EQ(outcome.code, c.code) << outcome.output;
  EXPECT_NE(outcome.output.find(c.says), std::string::npos) << outcome.output;
  EXPECT_EQ(ReadText(outside), "outside the folder");
  EXPECT_EQ(ReadText(out + "\\notes.md"), "mine");
  // A planted link at a temporary's name is left (removing it would remove what it names).
  if (std::string(c.name).rfind(".lumenfall-partial-", 0) == 0)
    RunUnixShell("rm '" + UnixPath(out) + "/" + c.name + "'", &said, &status);
  if (c.code == exit_code::kOk) ExpectOnlyWholeFiles(out, "", 3);
  RunUnixShell("chmod -R u+w '" + UnixPath(out) + "'", &said, &status);
}
INSTANTIATE_TEST_SUITE_P(Table, PlantedOutput, testing::ValuesIn(kPlants), LabelName());

// Two frames, each a white square on the background, on a sheet of two columns of
// half-size thumbnails: each square shows shrunk where its frame has it, with the
// frame's label in the thumbnail's corner, and the gaps between stay dark.
TEST(ContactSheet, ThumbnailsShowEachFrameShrunkInPlaceWithItsLabel) {
  struct Square {
    int frame, x, y;  // its top-left corner in the 200 x 100 frame; 20 x 20
  };
  const Square squares[] = {{0, 100, 50}, {37, 150, 64}};
  std::vector<SheetFrame> frames;
  for (const Square& square : squares) {
    simhost::Capture image;
    image.width = 200;
    image.height = 100;
    image.pixels.assign(200 * 100, 0xFF000000u | kBackground);
    for (int y = square.y; y < square.y + 20; ++y)
      for (int x = square.x; x < square.x + 20; ++x) image.pixels[y * 200 + x] = 0xFFFFFFFFu;
    frames.push_back({square.frame, image});
  }
  simhost::Capture sheet = ContactSheet(frames, 2, 100);
  const int gap = 6;
  ASSERT_EQ(sheet.width, gap + 2 * (100 + gap));
  ASSERT_EQ(sheet.height, gap + 50 + gap);
  auto channelsNear = [](std::uint32_t a, std::uint32_t b) {
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 1) return false;
    return true;
  };
  for (int i = 0; i < 2; ++i) {
    int left = gap + i * (100 + gap), top = gap;
    // The square, away from the label: bright pixels and their centre.
    int bright = 0;
    double cx = 0, cy = 0;
    for (int y = top + 16; y < top + 50; ++y)
      for (int x = left; x < left + 100; ++x)
        if (((sheet.At(x, y) >> 8) & 0xFF) > 0x80) {
          ++bright;
          cx += x - left;
          cy += y - top;
        }
    ASSERT_GT(bright, 0) << "thumbnail " << i;
    EXPECT_NEAR(bright, 100, 12) << "thumbnail " << i;  // 10 x 10, give or take its edges
    EXPECT_NEAR(cx / bright, squares[i].x / 2 + 4.5, 0.6) << "thumbnail " << i;
    EXPECT_NEAR(cy / bright, squares[i].y / 2 + 4.5, 0.6) << "thumbnail " << i;
    EXPECT_TRUE(channelsNear(sheet.At(left + 99, top + 49), kBackground)) << std::hex << sheet.At(left + 99, top + 49);
    EXPECT_EQ(sheet.At(left + 99, top + 49) >> 24, 0xFFu);  // opaque
    // The label: white glyph pixels on a black box in the corner.
    int white = 0;
    for (int y = top; y < top + 16; ++y)
      for (int x = left; x < left + 40; ++x) white += (sheet.At(x, y) & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_GT(white, 20) << "thumbnail " << i;
    EXPECT_EQ(sheet.At(left + 1, top + 1) & 0xFFFFFF, 0u);
    EXPECT_EQ(sheet.At(left - 1, top + 20) & 0xFFFFFF, 0x181818u);  // the gap
  }
}

// A frame 4 pixels wide and 8192 tall: its thumbnail fits a cell twice as tall as wide
// instead of running 655,360 pixels down the sheet, and the frame's white still shows.
TEST(ContactSheet, ATallNarrowFrameIsShrunkIntoItsCell) {
  simhost::Capture image;
  image.width = 4;
  image.height = 8192;
  image.pixels.assign(4 * 8192, 0xFFFFFFFFu);
  simhost::Capture sheet = ContactSheet({{0, image}, {1, image}}, 2, 320);
  const int gap = 6;
  EXPECT_EQ(sheet.width, gap + 2 * (320 + gap));
  ASSERT_EQ(sheet.height, gap + 640 + gap);
  EXPECT_GT((sheet.At(gap, gap + 600) >> 8) & 0xFF, 0x80u);         // the frame, in its cell
  EXPECT_EQ(sheet.At(gap + 100, gap + 600) & 0xFFFFFF, 0x181818u);  // beside it, the sheet
}

INSTANTIATE_TEST_SUITE_P(Table, NameTakenByAFolder, testing::ValuesIn(kTakenNames), LabelName());
INSTANTIATE_TEST_SUITE_P(Table, FullDisk, testing::ValuesIn(kFullDisks), LabelName());

}  // namespace
}  // namespace player
