// Actions that do nothing they were asked to, which the extension cannot say: each
// is a warning naming the event and its cause. A table of small scenes played
// through the built Lumenfall.mfx, each with the exact warnings it must give, the
// showcase with none; and the player's own output for one of them.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "address_space.h"
#include "catalog.h"
#include "diagnosis.h"
#include "exit_codes.h"
#include "extension_module.h"
#include "player_support.h"
#include "text_util.h"
#include "runner.h"
#include "scene.h"

namespace player {
namespace {

using namespace player_test;
using tools::DisplayPath;

// One small scene and the complete list of warnings it must give. The test writes the scene to a
// file, plays it and compares the whole list, so a case with an empty list asserts that the scene
// gives no warning.
struct WarningCase {
  const char* label;
  const char* objects;  // the scene's "objects" array
  // Has to be larger than the last event's frame, or the reader refuses the scene. It can matter
  // beyond that: the case about ended effects runs 40 frames so that its last event meets an
  // effect that is over.
  int frames;
  std::vector<const char*> events;  // one a line: events[i] is on line i + 3
  // Placeholders: {e3} the file, line and field of events[3], {scratch} and {effects}
  // the folders (as the system writes them) of the scene and of the sample effects.
  std::vector<const char*> warnings;
};

// No maxSprites, so the object gets the default of 5000. The "million particles" case counts on
// it: one instance goes to the effect's root, 4999 are left for particles, and 1000000 - 4999 =
// 995001 find no room.
const char kOne[] = R"([{"name": "a"}])";
const char kTwo[] = R"([{"name": "a"}, {"name": "b"}])";
// Room for a single instance, so one started effect already fills the manager.
const char kTiny[] = R"([{"name": "tiny", "maxSprites": 1}])";

// Warnings are listed in the order they are given, which need not be event order: in the full
// manager case {e2} comes before {e1}, because the capped effect is judged when it ends. Grouping
// counts a cause, not neighbours: of the six plays of slot 3 three are said, the play of pool id
// 300 stays between them, and the other three become the "3 more" in frames 4, 5 and 7.
const WarningCase kCases[] = {
    {"slot never loaded",
     kOne,
     2,
     {R"({"frame": 1, "object": "a", "action": "PlayEffect", "params": [3, 10, 10]})"},
     {"{e0}: PlayEffect on \"a\" started nothing: slot 3 was never loaded: load it with LoadEffectPool first"}},
    {"slot whose load failed",
     kOne,
     2,
     {R"({"frame": 0, "object": "a", "action": "LoadEffectPool", "params": [1, "../effects/absent.efk"]})",
      R"({"frame": 1, "object": "a", "action": "PlayEffect", "params": [1, 10, 10]})"},
     {"{e0}: LoadEffectPool loaded nothing into slot 1 from \"../effects/absent.efk\": the file does not exist; it "
      "was looked for in {effects}\\",
      "{e1}: PlayEffect on \"a\" started nothing: slot 1 is empty: the LoadEffectPool at {e0} loaded nothing into it"}},
    // One cause met again and again: three said, then how many more and their frames;
    // a warning of another kind keeps its place.
    {"the same cause at many events, grouped",
     kOne,
     8,
     {R"({"frame": 1, "object": "a", "action": "PlayEffect", "params": [3, 10, 10]})",
      R"({"frame": 2, "object": "a", "action": "PlayEffect", "params": [300, 10, 10]})",
      R"({"frame": 2, "object": "a", "action": "PlayEffect", "params": [3, 10, 10]})",
      R"({"frame": 3, "object": "a", "action": "PlayEffect", "params": [3, 10, 10]})",
      R"({"frame": 4, "object": "a", "action": "PlayEffect", "params": [3, 10, 10]})",
      R"({"frame": 5, "object": "a", "action": "PlayEffect", "params": [3, 10, 10]})",
      R"({"frame": 7, "object": "a", "action": "PlayEffect", "params": [3, 10, 10]})"},
     {"{e0}: PlayEffect on \"a\" started nothing: slot 3 was never loaded: load it with LoadEffectPool first",
      "{e1}: PlayEffect on \"a\" started nothing: the pool id 300 is outside 0 to 254",
      "{e2}: PlayEffect on \"a\" started nothing: slot 3 was never loaded: load it with LoadEffectPool first",
      "{e3}: PlayEffect on \"a\" started nothing: slot 3 was never loaded: load it with LoadEffectPool first",
      "and 3 more like the one above, in frames 4, 5, 7"}},
    {"pool id out of range",
     kOne,
     2,
     {R"({"frame": 1, "object": "a", "action": "PlayEffect", "params": [300, 10, 10]})"},
     {"{e0}: PlayEffect on \"a\" started nothing: the pool id 300 is outside 0 to 254"}},
    {"slot of the last generation",
     kOne,
     6,
     {R"({"frame": 0, "object": "a", "action": "LoadEffectPool", "params": [2, "../effects/sparks.efk"]})",
      R"({"frame": 1, "object": "a", "action": "PlayEffect", "params": [2, 10, 10]})",
      R"({"frame": 3, "nextGeneration": true})",
      R"({"frame": 4, "object": "a", "action": "PlayEffect", "params": [2, 10, 10]})"},
     {"{e3}: PlayEffect on \"a\" started nothing: slot 2 was loaded at frame 0 in generation 0; the pool starts "
      "empty in each generation: load it again after the nextGeneration at frame 3"}},
    // One instance: the first effect's root takes it, so the second finds the manager
    // full and the first has no room for its 61 sparks. getLastPlayHandle then says -1.
    {"full manager, capped sparks, and the -1 it leaves",
     kTiny,
     3,
     {R"({"frame": 0, "object": "tiny", "action": "LoadEffectPool", "params": [0, "../effects/sparks.efk"]})",
      R"({"frame": 0, "object": "tiny", "action": "PlayEffect", "params": [0, 10, 10]})",
      R"({"frame": 0, "object": "tiny", "action": "PlayEffect", "params": [0, 20, 20]})",
      R"({"frame": 0, "object": "tiny", "expression": "getLastPlayHandle", "store": "$h"})",
      R"({"frame": 1, "object": "tiny", "action": "SetLocation", "params": ["$h", 30, 30]})"},
     {"{e2}: PlayEffect on \"tiny\" started nothing: its manager is full (Max Sprite Number 1, 1 instance live); "
      "give the object a larger maxSprites or let its effects end first",
      // The first effect ends at its first update, with nothing spawned: warned then.
      "{e1}: PlayEffect on \"tiny\" started the effect of slot 0, but the object's Max Sprite Number, 1, capped its "
      "particles: it spawned 0 of the 61 it asked for (61 found no room); give the object a larger maxSprites or "
      "play fewer effects at once",
      "{e4}: SetLocation on \"tiny\" changed nothing: handle -1 from $h names no effect: $h was stored by the "
      "getLastPlayHandle at {e3} after the PlayEffect at {e2} started nothing"}},
    {"a million particles on 5000",
     kOne,
     8,
     {R"({"frame": 0, "object": "a", "action": "LoadEffectPool", "params": [0, "../player-tests/capped.efk"]})",
      R"({"frame": 0, "object": "a", "action": "PlayEffect", "params": [0, 10, 10]})"},
     {"{e1}: PlayEffect on \"a\" started the effect of slot 0, but the object's Max Sprite Number, 5000, capped its "
      "particles: it spawned 4999 of the 1000000 it asked for (995001 found no room); give the object a larger "
      "maxSprites or play fewer effects at once"}},
    {"handle kept before anything started",
     kOne,
     2,
     {R"({"frame": 0, "object": "a", "expression": "getLastPlayHandle", "store": "$h"})",
      R"({"frame": 1, "object": "a", "action": "SetScale", "params": ["$h", 2.0, 2.0, 1.0]})"},
     {"{e1}: SetScale on \"a\" changed nothing: handle -1 from $h names no effect: $h was stored by the "
      "getLastPlayHandle at {e0}, before any effect had started in its generation"}},
    {"another object's handle",
     kTwo,
     3,
     {R"({"frame": 0, "object": "a", "action": "LoadEffectPool", "params": [0, "../effects/sparks.efk"]})",
      R"({"frame": 0, "object": "a", "action": "PlayEffect", "params": [0, 10, 10]})",
      R"({"frame": 0, "object": "b", "expression": "getLastPlayHandle", "store": "$h"})",
      R"({"frame": 1, "object": "b", "action": "SetPaused", "params": ["$h", 1]})"},
     {"{e3}: SetPaused on \"b\" is given handle 0 from $h, which the PlayEffect at {e1} started on \"a\": each "
      "object's manager numbers its own effects, so on \"b\" it names another effect or none"}},
    {"the last generation's handle",
     kOne,
     4,
     {R"({"frame": 0, "object": "a", "action": "LoadEffectPool", "params": [0, "../effects/sparks.efk"]})",
      R"({"frame": 0, "object": "a", "action": "PlayEffect", "params": [0, 10, 10]})",
      R"({"frame": 0, "object": "a", "expression": "getLastPlayHandle", "store": "$h"})",
      R"({"frame": 2, "nextGeneration": true})",
      R"({"frame": 2, "object": "a", "action": "LoadEffectPool", "params": [0, "../effects/sparks.efk"]})",
      R"({"frame": 2, "object": "a", "action": "PlayEffect", "params": [0, 10, 10]})",
      R"({"frame": 3, "object": "a", "action": "StopEffect", "params": ["$h"]})"},
     {"{e6}: StopEffect on \"a\" is given handle 0 from $h, which the PlayEffect at {e1} started in generation 0: "
      "the objects of each generation have new managers, whose handles start again at 0, so it names another "
      "effect or none"}},
    {"handle never given out",
     kOne,
     3,
     {R"({"frame": 0, "object": "a", "action": "LoadEffectPool", "params": [0, "../effects/sparks.efk"]})",
      R"({"frame": 0, "object": "a", "action": "SetSpeed", "params": [0, 2.0]})",
      R"({"frame": 0, "object": "a", "action": "PlayEffect", "params": [0, 10, 10]})",
      R"({"frame": 1, "object": "a", "action": "SetShown", "params": [7, 0]})"},
     {"{e1}: SetSpeed on \"a\" changed nothing: its manager has not given out handle 0 (it has started no effect "
      "yet)",
      "{e3}: SetShown on \"a\" changed nothing: its manager has not given out handle 7 (it has started 1 effect, "
      "handles 0 to 0)"}},
    // Not mistakes: a finished effect's handle, a stopped one stopped again.
    {"handles of ended effects",
     kOne,
     40,
     {R"({"frame": 0, "object": "a", "action": "LoadEffectPool", "params": [0, "../effects/sparks.efk"]})",
      R"({"frame": 0, "object": "a", "action": "PlayEffect", "params": [0, 10, 10]})",
      R"({"frame": 0, "object": "a", "expression": "getLastPlayHandle", "store": "$h"})",
      R"({"frame": 1, "object": "a", "action": "StopEffect", "params": ["$h"]})",
      R"({"frame": 2, "object": "a", "action": "StopEffect", "params": ["$h"]})",
      R"({"frame": 2, "object": "a", "action": "PlayEffect", "params": [0, 10, 10]})",
      R"({"frame": 39, "object": "a", "action": "SetLocation", "params": [1, 5, 5]})"},
     {}},
    // The effect's resources are read from its own folder: fx/ beside the scene.
    {"textures and model missing beside the effect",
     kOne,
     2,
     {R"({"frame": 0, "object": "a", "action": "LoadEffectPool", "params": [4, "fx/broken.efk"]})"},
     {"{e0}: LoadEffectPool loaded nothing into slot 4 from \"fx/broken.efk\": the texture \"textures/absent.png\" "
      "of nodes 0 and 1 did not load from {scratch}\\fx\\textures\\absent.png (cannot open the file); an effect's "
      "textures and models are read from the effect's own folder, {scratch}\\fx",
      "{e0}: LoadEffectPool loaded nothing into slot 4 from \"fx/broken.efk\": the model \"models/absent.obj\" of "
      "node 2 did not load from {scratch}\\fx\\models\\absent.obj (cannot open the file); an effect's textures and "
      "models are read from the effect's own folder, {scratch}\\fx",
      "{e0}: LoadEffectPool loaded nothing into slot 4 from \"fx/broken.efk\": the texture \"textures/bogus.png\" "
      "of node 3 did not load from {scratch}\\fx\\textures\\bogus.png (not a PNG image stb_image can read); an "
      "effect's textures and models are read from the effect's own folder, {scratch}\\fx"}},
};

// Replaces in place and goes on behind the inserted text, so a replacement that itself contains
// the placeholder is not expanded again. The searched text must not be empty, since an empty one
// is found at every position.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// The extension is loaded once for a whole suite and shared by its tests, together with the
// catalog read from it. Tests differ by the scene file they write into the scratch folder, so
// their file names must not collide.
class Warnings : public testing::TestWithParam<WarningCase> {
 protected:
  // gtest treats the table (Table/Warnings) and the plain TEST_F cases (Warnings) as two suites,
  // so this runs once for each of them. It therefore has to cope with the folders and files left
  // by the first run.
  static void SetUpTestSuite() {
    std::string error;
    // The pointer is taken out of its owner because a static member keeps it until
    // TearDownTestSuite deletes it.
    module_ = simhost::ExtensionModule::Load(L"Lumenfall.mfx", &error).release();
    ASSERT_NE(module_, nullptr) << error;
    catalog_ = new Catalog;
    // The catalog is read from the loaded module, so the module must come first.
    ASSERT_TRUE(ReadCatalog(*module_, catalog_, &error)) << error;
    // The broken effect in a folder of the scene's, with a texture that is not a PNG.
    CreateDirectoryA((Scratch() + "\\fx").c_str(), nullptr);
    // CreateDirectoryA makes only the last part of a path, so fx has to be there before
    // fx\textures. The results are not checked, as a folder that already exists is fine.
    CreateDirectoryA((Scratch() + "\\fx\\textures").c_str(), nullptr);
    // FALSE lets the copy overwrite one from an earlier run. The source path is relative, so the
    // tests have to be started in the folder that contains examples.
    ASSERT_TRUE(CopyFileA("examples\\player-tests\\broken.efk", (Scratch() + "\\fx\\broken.efk").c_str(), FALSE));
    // This file exists but is no image, which gives the "not a PNG image" reason. absent.png and
    // absent.obj are never written, and give "cannot open the file" instead.
    WriteText(Scratch() + "\\fx\\textures\\bogus.png", "not a picture");
  }
  // The catalog goes before the module it was read from, the reverse of the order in which they
  // were made.
  static void TearDownTestSuite() {
    delete catalog_;
    delete module_;
  }
  // The way a scene takes from file to result: read, make its folder absolute, resolve against the
  // catalog, run. The checks are EXPECT because gtest's ASSERT macros return without a value and
  // cannot be used in a function that returns one.
  static RunResult Play(const std::string& path, int every = 0) {
    ReadResult read = ReadSceneFile(path);
    EXPECT_EQ(read.status, ReadStatus::Ok) << read.error.Text();
    // Done before resolving and running, so that effect files are looked for from a full path and
    // the folders in the warnings do not depend on the current directory.
    read.scene.folder = FullPath(read.scene.folder);
    // The returned list must be empty even for the cases that name an effect file which does not
    // exist. That is left to the run, which gives the warning under test.
    EXPECT_TRUE(ResolveScene(read.scene, *catalog_).empty());
    RunOptions options;
    // Each scene gets an output folder named after its own file, so that plays do not write over
    // each other's results.
    options.outFolder = FullPath(path + ".out");
    options.every = every;
    options.sheetCount = 1;
    return RunScene(read.scene, *module_, *catalog_, options, nullptr);
  }
  static simhost::ExtensionModule* module_;
  static Catalog* catalog_;
};
// Static members declared in the class still need a definition outside it. They stay null until
// SetUpTestSuite runs.
simhost::ExtensionModule* Warnings::module_ = nullptr;
Catalog* Warnings::catalog_ = nullptr;

// Builds the scene around the case's events, plays it in this process and compares the warnings
// with the case's list after filling in the placeholders.
TEST_P(Warnings, EachCauseIsOneWarningNamingTheEvent) {
  const WarningCase& c = GetParam();
  // The file is named after the label, so two cases must not have labels that give the same name.
  std::string path = Scratch() + "\\" + CaseName(c.label) + ".json";
  // The line breaks here decide the line numbers in the warnings: one after the objects and one
  // after the opening bracket put events[i] on line i + 3. A change to this text needs the same
  // change in the placeholder loop below.
  std::string text = R"({"frame": {"width": 64, "height": 48}, "frames": )" + std::to_string(c.frames) +
                     R"(, "objects": )" + c.objects + ",\n \"events\": [\n";
  // One event a line, with a comma after all but the last, because the scene reader refuses a
  // comma with nothing after it.
  for (std::size_t i = 0; i < c.events.size(); ++i)
    text += std::string("  ") + c.events[i] + (i + 1 < c.events.size() ? ",\n" : "\n");
  text += "]}\n";
  WriteText(path, text);
  RunResult result = Play(path);
  // Warnings do not make a run fail: also with a list of them the exit code is the one for
  // success.
  ASSERT_EQ(result.exitCode, exit_code::kOk) << result.error;
  std::vector<std::string> expected;
  for (const char* warning : c.warnings) {
    std::string line = warning;
    // An expected line may name several events, so the placeholder of each event is tried. With a
    // scene at path, {e1} becomes "path:4: events[1]". The closing brace is part of the search, so
    // {e1} cannot match inside {e10}.
    for (std::size_t i = 0; i < c.events.size(); ++i)
      ReplaceAll(line, "{e" + std::to_string(i) + "}",
                 path + ":" + std::to_string(i + 3) + ": events[" + std::to_string(i) + "]");
    // The warnings show folders in the form DisplayPath gives, so the expected text goes through
    // the same function.
    ReplaceAll(line, "{scratch}", DisplayPath(Scratch()));
    // The cases load from "../effects/", seen from the scene in the scratch folder, so the effects
    // folder is the scratch folder's neighbour.
    ReplaceAll(line, "{effects}", DisplayPath(Scratch() + "\\..\\effects"));
    expected.push_back(line);
  }
  // The whole lists are compared, so an extra, a missing or a misplaced warning fails as much as a
  // wrong word.
  EXPECT_EQ(result.warnings, expected);
}

// As in the scene reader's tables, the last argument names the tests, and the labels must stay
// distinct.
INSTANTIATE_TEST_SUITE_P(Table, Warnings, testing::ValuesIn(kCases), LabelName());

// Objects that get no manager play nothing, and each is warned: with the address
// space nearly full, any manager would leave the process less than the room the
// extension keeps for drawing.
TEST_F(Warnings, EachObjectWithoutAManagerIsWarned) {
  // The two objects are at opposite ends on purpose: 10 sprites and 1000000. Both must be refused,
  // so the size asked for is not what decides here.
  const std::string path = Scratch() + "\\no-manager.json";
  WriteText(
      path,
      "{\"frame\": {\"width\": 64, \"height\": 48}, \"frames\": 2,\n"
      " \"objects\": [{\"name\": \"small\", \"maxSprites\": 10}, {\"name\": \"huge\", \"maxSprites\": 1000000}],\n"
      " \"events\": [\n"
      "  {\"frame\": 0, \"object\": \"small\", \"action\": \"LoadEffectPool\", \"params\": [0, "
      "\"../effects/sparks.efk\"]},\n"
      "  {\"frame\": 1, \"object\": \"huge\", \"action\": \"PlayEffect\", \"params\": [0, 10, 10]}\n"
      "]}\n");
  // Declared outside the block so that the result outlives the squeeze.
  RunResult result;
  {
    // 200 MiB is already below the 256 MiB that the warnings name, so even the smallest manager is
    // too much. The block keeps the squeeze to the play alone; the comparison and its strings come
    // after it.
    harness::AddressSpaceSqueeze squeeze(200 * harness::kMiB);
    result = Play(path);
  }
  ASSERT_EQ(result.exitCode, exit_code::kOk) << result.error;
  const std::vector<std::string> expected = {
      path +
          ": objects[0]: \"small\" has no effect manager: one of Max Sprite Number 10 would leave the process "
          "less than 256 MiB of address space, which the extension keeps for drawing; the object plays nothing: "
          "give the objects smaller maxSprites",
      path +
          ": objects[1]: \"huge\" has no effect manager: one of Max Sprite Number 1000000 would leave the process "
          "less than 256 MiB of address space, which the extension keeps for drawing; the object plays nothing: "
          "give the objects smaller maxSprites",
      path +
          ":5: events[1]: PlayEffect on \"huge\" started nothing: \"huge\" has no effect manager (one would leave "
          "the process less than 256 MiB of address space, kept for drawing)"};
  EXPECT_EQ(result.warnings, expected);
}

// After a device loss, a pooled effect whose resources do not all come back is
// warned at the loss, naming the effect, the file and the reason, from the journal
// lines the effect runtime writes then (tests/runtime: DeviceLoss).
TEST_F(Warnings, AResourceThatDoesNotComeBackAfterADeviceLossIsWarnedAtTheLoss) {
  // This scene is never played. It supplies the two events that the diagnosis will name, and the
  // journal lines are fed in by hand below, so fx/glow.efk need not exist.
  ReadResult read = ReadSceneText(
      "{\"frame\": {\"width\": 64, \"height\": 48}, \"frames\": 3, \"objects\": [{\"name\": \"a\"}],\n"
      " \"events\": [\n"
      "  {\"frame\": 0, \"object\": \"a\", \"action\": \"LoadEffectPool\", \"params\": [4, \"fx/glow.efk\"]},\n"
      "  {\"frame\": 1, \"deviceLoss\": true}\n"
      "]}\n",
      "reload.json");
  ASSERT_EQ(read.status, ReadStatus::Ok) << read.error.Text();
  ASSERT_TRUE(ResolveScene(read.scene, *catalog_).empty());
  // Events are in run order, here the same as the written one: the load at frame 0, then the loss
  // at frame 1.
  const Event& load = read.scene.events[0];
  const Event& loss = read.scene.events[1];
  // The journal gives the full path of the file, while the expected warning shows the folder
  // through DisplayPath, so the diagnosis has to turn one into the other.
  const std::string file = FullScratch() + "\\fx\\glow.png";
  // In the first case three journal lines make one warning. The loader's line has the file and the
  // reason, the effect's line has the node and the path, and the last has the identity @00000abc
  // that leads back to slot 4. The last case reloads without a failure and must stay silent.
  const struct {
    const char* name;
    std::vector<std::string> reload;  // the journal of the update after the loss
    std::vector<std::string> warnings;
  } cases[] = {
      {"a texture removed",
       {"TextureLoader::Load failed file=\"" + file + "\" reason=cannot open the file",
        "Effect::LoadResource failed kind=texture node=0 path=\"glow.png\" file=\"" + file + "\"",
        "Effect::ReloadResources @00000abc failed reason=missing resource path=glow.png"},
       {"reload.json:4: events[1]: after the device loss, the effect of slot 4 (\"fx/glow.efk\", loaded at "
        "reload.json:3: events[0]) came back without its texture \"glow.png\" of node 0: it did not load from " +
        DisplayPath(Scratch()) + "\\fx\\glow.png (cannot open the file); it plays on without it"}},
      {"an allocation refused",
       {"Effect::ReloadResources @00000abc failed reason=out of memory"},
       {"reload.json:4: events[1]: after the device loss, the effect of slot 4 (\"fx/glow.efk\", loaded at "
        "reload.json:3: events[0]) did not get its resources back (out of memory); it plays on with what it has"}},
      {"everything back", {"Effect::ReloadResources @00000abc"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> warnings;
    // The diagnosis appends to the vector it is given, so the vector is declared first and
    // outlives it. Both are new for each case, since what was learnt about slot 4 in one must not
    // reach the next.
    Diagnosis diagnosis(read.scene, *catalog_, warnings);
    // The order of calls copies a real run. The journal line with @00000abc has to arrive between
    // ActionRunning and ActionDone, because that is what ties this identity to the load at
    // events[0].
    diagnosis.ActionRunning(load);
    diagnosis.Take("Effect::Create @00000abc nodes=1");
    diagnosis.ActionDone(load, 4);
    diagnosis.OtherCall();
    diagnosis.DeviceLost(loss);
    // Unloading is a normal part of a device loss, so this line must not lead to a warning.
    diagnosis.Take("Effect::UnloadResources @00000abc");
    diagnosis.OtherCall();
    // The reload lines come in a later call than the loss itself, yet the expected warnings name
    // events[1], the loss. The diagnosis has to remember which event caused the reload.
    for (const std::string& line : c.reload) diagnosis.Take(line);
    // Compared in full, so a failure that is said once for each of its journal lines would not
    // pass.
    EXPECT_EQ(warnings, c.warnings);
  }
}

// The bundled showcase uses every action, handles included, rightly: no warning.
TEST_F(Warnings, TheShowcaseGivesNone) {
  // The path is relative to the current directory, like the examples copied in SetUpTestSuite.
  RunResult result = Play("examples\\scenes\\showcase.json");
  ASSERT_EQ(result.exitCode, exit_code::kOk) << result.error;
  // Compared with an empty list instead of asking empty(), so that a failure prints the warnings
  // that were given.
  EXPECT_EQ(result.warnings, std::vector<std::string>());
}

// As a user sees it: on the error stream, prefixed, and the run still succeeds.
TEST_F(Warnings, ThePlayerPrintsThemAndExitsZero) {
  // The event is on the second line of this text, which is the ":2:" expected in the output.
  WriteText(Scratch() + "\\never.json",
            "{\"frame\": {\"width\": 64, \"height\": 48}, \"frames\": 2, \"objects\": [{\"name\": \"a\"}],\n"
            " \"events\": [{\"frame\": 1, \"object\": \"a\", \"action\": \"PlayEffect\", \"params\": [3, 1, 1]}]}");
  // Runs the player itself and takes its output and exit code, where the table above calls
  // RunScene directly. {s} stands for the scratch folder.
  Outcome outcome = RunPlayer("--quiet --out {s}\\never {s}\\never.json");
  EXPECT_EQ(outcome.code, static_cast<DWORD>(exit_code::kOk)) << outcome.output;
  // A search in the output, since the player may print other lines around the warning.
  EXPECT_NE(outcome.output.find("lumenfall-player: warning: " + FullScratch() +
                                "\\never.json:2: events[0]: PlayEffect on \"a\" started nothing: slot 3 was never "
                                "loaded: load it with LoadEffectPool first"),
            std::string::npos)
      << outcome.output;
}

// A JSON source named in a scene is said as --check says it (not "unknown magic"),
// and a compiled effect other than what its changed source beside it compiles to is
// warned of, in a play and in a check alike.
TEST_F(Warnings, ASourceForAnEffectAndAnEffectOlderThanItsSourceAreSaid) {
  // A source with no compiled effect of its name made here. The scene names the .json directly, as
  // someone might by mistake.
  WriteText(Scratch() + "\\glow.json", R"({"nodes": [{"render": "sprite"}]})");
  // old.efk is a copy of the compiled sparks effect, and the old.json written next is a different,
  // one-node effect. The two share a name and a folder but cannot match.
  ASSERT_TRUE(CopyFileA("examples\\effects\\sparks.efk", (Scratch() + "\\old.efk").c_str(), FALSE));
  WriteText(Scratch() + "\\old.json", R"({"nodes": [{"render": "sprite"}]})");
  // Newer by a minute, whatever the file system's clock resolution.
  HANDLE json =
      CreateFileA((Scratch() + "\\old.json").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // CopyFileA keeps the last write time of the file it copies, so old.efk may be nearly as new as
  // old.json. The time is therefore set ahead explicitly.
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // The two halves of the FILETIME are joined into one 64-bit number, so that the addition can
  // carry from the low half into the high one.
  ULARGE_INTEGER later{{now.dwLowDateTime, now.dwHighDateTime}};
  // FILETIME counts in steps of 100 nanoseconds, so 600000000 steps are 60 seconds.
  later.QuadPart += 600000000ull;
  FILETIME written{later.LowPart, later.HighPart};
  // Only the last write time is set; the null arguments leave the creation and access times alone.
  // This needs the FILE_WRITE_ATTRIBUTES access the file was opened with.
  SetFileTime(json, nullptr, nullptr, &written);
  // Opened without sharing, so the handle has to be closed before the player can read the file.
  CloseHandle(json);
  WriteText(Scratch() + "\\sources.json",
            R"({"frame": {"width": 64, "height": 48}, "frames": 2, "objects": [{"name": "a"}],
 "events": [{"frame": 0, "object": "a", "action": "LoadEffectPool", "params": [0, "glow.json"]},
            {"frame": 0, "object": "a", "action": "LoadEffectPool", "params": [1, "old.efk"]}]})");
  const std::string stale = "warning: " + FullScratch() +
                            "\\sources.json:3: events[1].params[1]: event 1: the effect file \"old.efk\" is not what "
                            "its source \"old.json\" beside it compiles to now (the source was changed after it "
                            "was compiled), so the play shows the effect as it was last compiled: compile it again, "
                            "with ./dev compile old.json (or effect_compiler old.json old.efk)";
  // Both problems are in one scene, and neither stops the run: the bad source leaves slot 0 empty,
  // and the stale effect plays as it was last compiled.
  Outcome played = RunPlayer("--quiet --every 0 --out {s}\\sources {s}\\sources.json");
  EXPECT_EQ(played.code, static_cast<DWORD>(exit_code::kOk)) << played.output;
  EXPECT_NE(played.output.find("warning: " + FullScratch() +
                               "\\sources.json:2: events[0]: LoadEffectPool loaded nothing into slot 0 from "
                               "\"glow.json\": the file is an effect source (JSON), not a compiled effect: compile it "
                               "first"),
            std::string::npos)
      << played.output;
  // The general message for a file with a wrong start must not appear beside or instead of the
  // specific one.
  EXPECT_EQ(played.output.find("unknown magic"), std::string::npos) << played.output;
  EXPECT_NE(played.output.find(stale), std::string::npos) << played.output;
  // Here just the text about the stale effect is checked, not the exit code, since the same scene
  // also names a JSON source where an effect belongs.
  Outcome checked = RunPlayer("--check {s}\\sources.json");
  EXPECT_NE(checked.output.find(stale), std::string::npos) << checked.output;
}

// A cause met at 500 events is said three times, then once as "and 497 more", on the
// error stream and in the report alike.
TEST_F(Warnings, ManyAlikeAreGroupedOnTheErrorStreamAndInTheReport) {
  // The closing bracket is added when the file is written, after the loop has put in the events.
  std::string scene = R"({"frame": {"width": 64, "height": 48}, "frames": 250, "objects": [{"name": "a"}],
 "events": [)";
  // Two events a frame, as i / 2 runs from 0 to 249 and fills the 250 frames. The separator goes
  // in front of each event but the first, which avoids a comma after the last.
  for (int i = 0; i < 500; ++i)
    scene += std::string(i ? ",\n  " : "\n  ") + R"({"frame": )" + std::to_string(i / 2) +
             R"(, "object": "a", "action": "PlayEffect", "params": [3, 1, 1]})";
  WriteText(Scratch() + "\\many.json", scene + "]}\n");
  Outcome outcome = RunPlayer("--quiet --every 0 --out {s}\\many {s}\\many.json");
  EXPECT_EQ(outcome.code, static_cast<DWORD>(exit_code::kOk)) << outcome.output;
  // Counts the places where the part begins, moving on by one character after each hit. The texts
  // counted here cannot overlap themselves, so each occurrence counts once.
  auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  // Three full warnings and the line that sums up the rest, which carries the same prefix.
  EXPECT_EQ(count(outcome.output, "lumenfall-player: warning: "), 4u) << outcome.output;
  // The summing-up line does not repeat the cause, so the cause itself is found three times and
  // not four.
  EXPECT_EQ(count(outcome.output, "slot 3 was never loaded"), 3u);
  // The three that are said are events 0, 1 and 2, at frames 0, 0 and 1. The other 497 start with
  // event 3, also at frame 1, and end with event 499 at frame 249. A run of frames without a gap
  // is written as a range.
  EXPECT_NE(outcome.output.find("lumenfall-player: warning: and 497 more like the one above, in frames 1 to 249"),
            std::string::npos)
      << outcome.output;
  // The report lies in the folder given with --out. It has to show the same grouping, three
  // warnings and one line for the rest, and not the 500 single ones.
  const std::string report = ReadText(Scratch() + "\\many\\report.html");
  EXPECT_EQ(count(report, "slot 3 was never loaded"), 3u);
  EXPECT_EQ(count(report, "and 497 more like the one above"), 1u);
}

}  // namespace
}  // namespace player
